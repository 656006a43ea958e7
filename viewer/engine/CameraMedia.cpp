// Photo and recording requests of a tile's camera. The files themselves are
// written by the photo saver and, for raw photos and videos, by the capture
// thread; here the folder is checked and the request handed on.
#include <spdlog/spdlog.h>

#include <QDir>

#include "Camera.h"
#include "CaptureFiles.h"
#include "PhotoQueue.h"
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
  // One photo at a time per tile, waiting or being saved: a click while
  // there is one is refused, so that clicks faster than photos are saved
  // cost nothing.
  if (photoSaver) {
    spdlog::warn("[{}] A photo is still being saved, this one is skipped", cameraIdx);
    return;
  }
  // No parent: a saver left running at shut-down must outlive the camera.
  auto* saver = new PhotoSaverThread(captureThread, renderer, cameraIdx, capturefiles::systemClock());
  saver->setObjectName(QStringLiteral("photo-%1").arg(cameraIdx));
  photoSaver = saver;
  // On the GUI thread; a saver that finishPhotos deleted first takes its
  // pending call with it.
  connect(
      saver, &QThread::finished, saver,
      [this, saver] {
        PhotoQueue::shared().remove(saver);
        if (photoSaver != saver) return;
        photoSaver = nullptr;
        saver->deleteLater();
      },
      Qt::QueuedConnection);
  // Started now or, while other tiles' photos are saved, in its turn.
  PhotoQueue::shared().add(saver);
}

void Camera::finishPhotos(QDeadlineTimer deadline) {
  PhotoSaverThread* saver = photoSaver;
  photoSaver = nullptr;
  if (!saver) return;
  // A photo still waiting for its turn is saved now: it was accepted.
  PhotoQueue::shared().startNow(saver);
  const bool finished = saver->wait(deadline);
  PhotoQueue::shared().remove(saver);
  if (finished) {
    delete saver;
    return;
  }
  // Never killed: a thread stopped mid-call may hold a lock (the loader's,
  // the allocator's) that nothing would release again.
  spdlog::warn("[{}] Photo did not finish in time, stopping it", cameraIdx);
  saver->disconnect();
  saver->abandon();
  utils::noteThreadLeftRunning();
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
