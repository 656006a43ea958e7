// Photo and recording requests of a tile's camera. The files themselves are
// written by the photo saver and, for raw photos and videos, by the capture
// thread; here the folder is checked and the request handed on.
#include <spdlog/spdlog.h>

#include <QDir>

#include "Camera.h"
#include "CaptureFiles.h"
#include "PhotoSaverThread.h"

namespace {

// The alert of a missing folder. The folder comes from the settings and may
// be of any length: the alert shows it elided, the log holds it whole.
void alertFolderNotFound(Camera& camera, const QString& folder, const QString& content) {
  const QString title = QStringLiteral("Folder not found: ") + folder;
  spdlog::warn("[{}] {} {}", camera.index(), title.toStdString(), content.toStdString());
  emit camera.alert(utils::elideMiddle(title, utils::kAlertTextLimit),
                    utils::elideMiddle(content, utils::kAlertTextLimit));
}

}  // namespace

void Camera::takePhoto() {
  if (!captureThread->isRunning()) return;
  const QString folder = capturefiles::imageFolder();
  if (!QDir(folder).exists()) {
    alertFolderNotFound(*this, folder,
                        QStringLiteral("Please configure in the Tools > File > Options > Image."));
    return;
  }
  auto* saver = new PhotoSaverThread(captureThread, renderer, cameraIdx);
  saver->setObjectName(QStringLiteral("photo-%1").arg(cameraIdx));
  connect(saver, &QThread::finished, saver, &QObject::deleteLater);
  saver->start(QThread::InheritPriority);
}

void Camera::takeVideo() {
  const QString folder = capturefiles::videoFolder();
  if (!QDir(folder).exists()) {
    alertFolderNotFound(*this, folder,
                        QStringLiteral("Please configure in the Tools > File > Options > Video."));
    emit recordBroke();
    return;
  }
  // The capture thread opens the file at its next frame; a start it cannot
  // take comes back as recordBroke.
  captureThread->setRecordStart();
}

void Camera::stopTakeVideo() { captureThread->setRecordStop(); }
