// Saves one PNG, JPG or BMP photo of the frame a tile shows, on its own
// short-lived thread; a raw photo is handed to the tile's capture thread,
// which writes the next frame unchanged. The tile's camera owns the thread
// and waits for it before the renderer and the application go.
#pragma once

#include <QString>
#include <QThread>

#include <mutex>

#include "CameraCaptureThread.h"
#include "CameraFrameRenderer.h"
#include "CaptureFiles.h"

class PhotoSaverThread : public QThread {
  Q_OBJECT

 public:
  PhotoSaverThread(CameraCaptureThread* captureThread, CameraFrameRenderer* renderer, int cameraIdx,
                   capturefiles::WallClock clock = capturefiles::systemClock(), QObject* parent = nullptr);
  ~PhotoSaverThread() override;

  // After the thread was terminated: removes the file it was writing, if
  // any, so that no cut photo stays behind. Call only once it has ended.
  void discardUnfinished();

 protected:
  void run() override;

 private:
  CameraFrameRenderer* const renderer_;
  CameraCaptureThread* const captureThread_;
  const int cameraIdx_;
  const capturefiles::WallClock clock_;
  // The file being written, from its creation until it is whole or removed.
  std::mutex unfinishedMutex_;
  QString unfinished_;
};
