// Saves one PNG, JPG or BMP photo of the frame a tile shows, on its own
// short-lived thread; a raw photo is handed to the tile's capture thread,
// which writes the next frame unchanged.
//
// The saver takes what it needs when it is made, on the caller's thread:
// the frame the tile shows (sharing its pixels), the photo settings and the
// clock. Its thread then converts and writes with nothing but its own
// members, so a saver that does not finish in time at shut-down can be left
// running (`abandon`) while the renderer, the camera and the application
// go. The photo is written under a temporary name in its folder and renamed
// once whole: a file named like a photo is always a whole one.
#pragma once

#include <QString>
#include <QThread>

#include <mutex>

#include "CameraCaptureThread.h"
#include "CameraFrameRenderer.h"
#include "CaptureFiles.h"
#include "FrameConvert.h"

class PhotoSaverThread : public QThread {
  Q_OBJECT

 public:
  PhotoSaverThread(CameraCaptureThread* captureThread, CameraFrameRenderer* renderer, int cameraIdx,
                   capturefiles::WallClock clock = capturefiles::systemClock(), QObject* parent = nullptr);
  // Waits for the thread.
  ~PhotoSaverThread() override;

  // For a saver still running when it may no longer be waited for: asks it
  // to stop, removes the temporary file it may be writing, and makes sure
  // it creates and names no file afterwards. The saver must then be left to
  // the end of the process, never deleted.
  void abandon();

 protected:
  void run() override;

 private:
  // Writes `image` in `writerFormat` under a temporary name and renames it
  // to the photo's name; false, with no file left behind, on any failure or
  // once abandoned.
  bool writeFile(const QImage& image, const char* writerFormat, const QString& suffix);
  // Whether `abandon` was called.
  bool stopped();

  CameraCaptureThread* const captureThread_;
  const int cameraIdx_;
  const capturefiles::WallClock clock_;
  const int imageFormat_;
  const QString folder_;
  // Released once converted.
  frameconvert::ShownFrame shown_;
  // Guards the temporary file's creation, rename and removal against
  // `abandon`.
  std::mutex fileMutex_;
  bool abandoned_ = false;
  QString temporary_;
};
