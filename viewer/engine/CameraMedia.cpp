// Photo and recording requests of a tile's camera. The files themselves are
// written by the photo saver and, for raw photos and videos, by the capture
// thread; here the folder is checked and the request handed on.
#include <QDir>

#include "Camera.h"
#include "CaptureFiles.h"
#include "PhotoSaverThread.h"

namespace {

QString folderNotFound(const QString& folder) { return QStringLiteral("Folder not found: ") + folder; }

}  // namespace

void Camera::takePhoto() {
  if (!captureThread->isRunning()) return;
  const QString folder = capturefiles::imageFolder();
  if (!QDir(folder).exists()) {
    emit alert(folderNotFound(folder),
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
    emit alert(folderNotFound(folder),
               QStringLiteral("Please configure in the Tools > File > Options > Video."));
    emit recordBroke();
    return;
  }
  // The capture thread opens the file at its next frame; a start it cannot
  // take comes back as recordBroke.
  captureThread->setRecordStart();
}

void Camera::stopTakeVideo() { captureThread->setRecordStop(); }
