// Saves one PNG, JPG or BMP photo of the frame a tile shows, on its own
// short-lived thread; a raw photo is handed to the tile's capture thread,
// which writes the next frame unchanged.
#pragma once

#include <QThread>

#include "CameraCaptureThread.h"
#include "CameraFrameRenderer.h"
#include "CaptureFiles.h"

class PhotoSaverThread : public QThread {
  Q_OBJECT

 public:
  PhotoSaverThread(CameraCaptureThread* captureThread, CameraFrameRenderer* renderer, int cameraIdx,
                   capturefiles::WallClock clock = capturefiles::systemClock());
  ~PhotoSaverThread() override;

 protected:
  void run() override;

 private:
  CameraFrameRenderer* const renderer_;
  CameraCaptureThread* const captureThread_;
  const int cameraIdx_;
  const capturefiles::WallClock clock_;
};
