// Photo and recording requests of a tile's camera. The files themselves are
// written by the photo saver and, for raw photos and videos, by the capture
// thread; here the folder is checked and the request handed on.
#include <spdlog/spdlog.h>

#include <QDir>

#include <algorithm>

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
  auto* saver = new PhotoSaverThread(captureThread, renderer, cameraIdx, capturefiles::systemClock(), this);
  saver->setObjectName(QStringLiteral("photo-%1").arg(cameraIdx));
  photoSavers.push_back(saver);
  // On the GUI thread; a saver that finishPhotos deleted first takes its
  // pending call with it.
  connect(
      saver, &QThread::finished, saver,
      [this, saver] {
        photoSavers.erase(std::remove(photoSavers.begin(), photoSavers.end(), saver), photoSavers.end());
        saver->deleteLater();
      },
      Qt::QueuedConnection);
  saver->start(QThread::InheritPriority);
}

void Camera::finishPhotos(QDeadlineTimer deadline) {
  std::vector<PhotoSaverThread*> savers;
  savers.swap(photoSavers);
  for (PhotoSaverThread* saver : savers) {
    if (!saver->wait(deadline)) {
      spdlog::warn("[{}] Photo did not finish in time, stopping it", cameraIdx);
      saver->terminate();
      saver->wait();
      saver->discardUnfinished();
    }
    delete saver;
  }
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
