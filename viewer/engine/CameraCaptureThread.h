// The capture thread of one tile: pulls frames from the library for as long
// as the stream lasts, hands each to the renderer, writes raw-frame photos
// and feeds the video saver, turns the library's results into stream states
// and measures the capture rate.
#pragma once

#include <QStringList>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "CameraFrameRenderer.h"
#include "CaptureFiles.h"
#include "OptavosdkAdapter.h"
#include "Utils.h"
#include "VideoSaver.h"

class CameraCaptureThread : public QThread {
  Q_OBJECT

 public:
  // The recording as the capture thread and the GUI thread share it. The GUI
  // thread only asks (a start or a stop); the capture thread opens, writes,
  // finishes and frees the file at its frames, so the saver is never touched
  // by two threads.
  enum class RecordState {
    Closed,          // no run: a start is refused
    Idle,            // no recording
    StartRequested,  // the next frame opens a file
    Recording,       // frames go to the file
    StopRequested,   // the next frame, or the end of the run, closes the file
  };

  CameraCaptureThread(utils::OptavoCam* handle, OptavosdkAdapter* adapter, CameraFrameRenderer* renderer,
                      QStringList formatNames, std::atomic<double>& fps, int cameraIdx);
  ~CameraCaptureThread() override;

  // The clock of raw-photo and video file names and of the video's frame
  // times.
  void setClock(capturefiles::WallClock clock);
  RecordState recordState() const { return recordState_.load(); }

 signals:
  void CameraInit();
  void CameraStatusChanged(utils::OP_CAM_STATUS status);
  void RecordBroke();

 public slots:
  void setCameraClose();
  void setCameraStop();
  void setRecordStop();
  void setPhotoStart();
  void setRecordStart();
  void setCameraInfo(bool isOptavoCam);
  void setFormat(utils::OpFormat format);

 protected:
  void run() override;

 private:
  int requestFrame(const std::shared_ptr<uint8_t[]>& buffer);
  bool handleCaptureError(int result);
  void processFrame(const std::shared_ptr<uint8_t[]>& buffer, const utils::OpFormat& format, int size);
  void saveRawImage(const std::shared_ptr<uint8_t[]>& buffer, int size, utils::OP_IMAGE_FORMAT format);
  void handleRecording(const std::shared_ptr<uint8_t[]>& buffer, int size, const utils::OpFormat& format);
  void flushVideo();
  // Tells the camera that a recording step failed (the viewer only).
  void reportRecordBroke();
  void finalizeCapture();
  // Emits CameraStatusChanged when the state differs from the one this run
  // reported last: every report is a queued call on the GUI thread, relayed
  // again from there, and a stream would otherwise report itself streaming
  // once a frame.
  void reportStatus(utils::OP_CAM_STATUS status);

  std::atomic<RecordState> recordState_{RecordState::Closed};
  std::atomic<bool> photo_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> close_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> isOptavoCam_{false};
  int frameSize_ = 0;
  int lastResult_ = 0;
  // The state this run reported last; none at the start of a run.
  std::optional<utils::OP_CAM_STATUS> reportedStatus_;
  const int cameraIdx_;
  utils::OptavoCam* const handle_;
  utils::OpFormat format_{};
  std::unique_ptr<VideoSaver> videoSaver_;
  OptavosdkAdapter* const adapter_;
  CameraFrameRenderer* const renderer_;
  const QStringList formatNames_;
  std::atomic<double>& fps_;
  float averagePeriod_ = 0;
  capturefiles::WallClock clock_ = capturefiles::systemClock();
};
