/*
 * Runs a blocking loop that requests one frame at a time, passes good frames through display,
 * photo and recording in that order, and maps negative results to either a retry or the end of the
 * run. Other threads steer it through atomic flags that are read between requests, so a stop or
 * close takes effect once the pending request returns. Recording is a small state machine changed
 * by compare-and-exchange: callers post requests and the loop acts on them at the next good frame.
 * However the loop ends, the same closing step finishes an open video and then shuts the stream or
 * the camera.
 */
#include "CameraCaptureThread.h"

#include <spdlog/spdlog.h>

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <chrono>

namespace {
constexpr uint16_t kFrameTimeoutMs = 3000;
// Returned for a frame request the binding cannot make (the name was
// missing from the library): the stream ends as on any other failure.
constexpr int kNoFrameFunction = -3;
}  // namespace

// The handle, adapter and renderer are raw pointers that are not deleted here, and fps is kept as
// a reference, so the objects behind them must outlive the run.
CameraCaptureThread::CameraCaptureThread(utils::OptavoCam* handle, OptavosdkAdapter* adapter,
                                         CameraFrameRenderer* renderer, QStringList formatNames,
                                         std::atomic<double>& fps, int cameraIdx)
    : cameraIdx_(cameraIdx),
      handle_(handle),
      videoSaver_(std::make_unique<VideoSaver>(cameraIdx)),
      adapter_(adapter),
      renderer_(renderer),
      formatNames_(std::move(formatNames)),
      fps_(fps) {}

CameraCaptureThread::~CameraCaptureThread() = default;

void CameraCaptureThread::setClock(capturefiles::WallClock clock) {
  // Copied before the move on the next line, which may leave the argument empty.
  clock_ = clock;
  videoSaver_->setClock(std::move(clock));
}

void CameraCaptureThread::setCameraClose() { close_ = true; }
void CameraCaptureThread::setCameraStop() { stop_ = true; }
void CameraCaptureThread::setPhotoStart() { photo_ = true; }
void CameraCaptureThread::setCameraInfo(bool isOptavoCam) { isOptavoCam_ = isOptavoCam; }
void CameraCaptureThread::setFormat(utils::OpFormat format) { format_ = format; }

// A failed exchange reloads the current state and the switch decides again, so a change made by
// the capture thread in between is respected.
void CameraCaptureThread::setRecordStart() {
  RecordState current = recordState_.load();
  for (;;) {
    switch (current) {
      case RecordState::Idle:
      case RecordState::StopRequested:
        // After a stop the capture thread closes the previous file before it
        // opens the next one.
        if (!recordState_.compare_exchange_weak(current, RecordState::StartRequested)) continue;
        spdlog::info("Start push frame to video file");
        return;
      case RecordState::Closed:
        spdlog::error("[{}] Can't record: the camera is not streaming", cameraIdx_);
        emit RecordBroke();
        return;
      case RecordState::StartRequested:
      case RecordState::Recording:
        spdlog::warn("[{}] A recording is already running", cameraIdx_);
        return;
    }
  }
}

// A start that no frame has picked up yet goes straight back to Idle and opens no file; a running
// recording is only marked, because the capture thread has to close it. In other states there is
// nothing to stop.
void CameraCaptureThread::setRecordStop() {
  RecordState current = recordState_.load();
  for (;;) {
    RecordState next;
    if (current == RecordState::Recording)
      next = RecordState::StopRequested;
    else if (current == RecordState::StartRequested)
      next = RecordState::Idle;
    else
      return;
    if (recordState_.compare_exchange_weak(current, next)) return;
  }
}

int CameraCaptureThread::requestFrame(const std::shared_ptr<uint8_t[]>& buffer) {
  // The library writes the byte count of the frame to frameSize_, which run() reads only after a
  // non-negative result.
  return OptavosdkAdapter::callOr(kNoFrameFunction, adapter_->fpOcGetRawImageCapture, handle_, buffer.get(),
                                  &frameSize_, kFrameTimeoutMs);
}

void CameraCaptureThread::run() {
  // Cleared here so that flags left from an earlier run do not end this one at its first pass.
  photo_ = false;
  stop_ = false;
  close_ = false;
  started_ = false;
  recordState_ = RecordState::Idle;
  averagePeriod_ = 0;
  lastResult_ = 0;
  reportedStatus_.reset();
  // One copy serves the whole run, so the buffer size and the format given to the renderer and
  // saver stay in step; a later setFormat() counts from the next run.
  const utils::OpFormat format = format_;
  // Three bytes per pixel: 1280 x 720 gives 2,764,800 bytes. The cast comes first so that the
  // product is computed as size_t.
  const size_t bufferBytes = static_cast<size_t>(format.width) * format.height * 3;

  for (;;) {
    const auto t0 = std::chrono::steady_clock::now();
    if (stop_ || close_) {
      reportStatus(utils::OP_CAM_LOADING);
      break;
    }
    // A new buffer for each pass, since shared ownership lets a receiver hold on to a frame while
    // the next one is being filled.
    const std::shared_ptr<uint8_t[]> buffer(new uint8_t[bufferBytes]);
    // The first request of a run is a warm-up: its result is ignored, CameraInit follows whatever
    // it was, and the request below reuses the buffer.
    if (!started_) {
      requestFrame(buffer);
      emit CameraInit();
      started_ = true;
    }
    lastResult_ = requestFrame(buffer);
    if (lastResult_ < 0) {
      if (!handleCaptureError(lastResult_)) break;
      continue;
    }
    // A stop or close that arrived during the request suppresses this report, though the frame
    // itself is still processed.
    if (!stop_ && !close_) reportStatus(utils::OP_CAM_STREAMING);
    processFrame(buffer, format, frameSize_);
    // The measured time covers the request and the processing; failed passes skip this line and
    // leave the last rate standing.
    fps_.store(utils::calFps(averagePeriod_, std::chrono::steady_clock::now() - t0));
  }
  finalizeCapture();
}

void CameraCaptureThread::reportStatus(utils::OP_CAM_STATUS status) {
  // An empty optional equals no status, so the first report of a run gets through.
  if (reportedStatus_ == status) return;
  reportedStatus_ = status;
  emit CameraStatusChanged(status);
}

// Returns true when the loop should try again. A run of timeouts logs each one but emits a single
// status change, because reportStatus() drops repeats.
bool CameraCaptureThread::handleCaptureError(int result) {
  bool goOn = false;
  switch (result) {
    case -1:
      spdlog::warn("[{}] Can't get image capture(timeout)", cameraIdx_);
      reportStatus(utils::OP_CAM_TIMEOUT);
      goOn = true;
      break;
#ifndef OPTAVO_DEMO_BUILD
    // The demo retries only a timeout: a damaged buffer ends its stream.
    case -5:
      spdlog::warn("[{}] Can't get image capture(buffer corrupted)", cameraIdx_);
      reportStatus(utils::OP_CAM_TIMEOUT);
      goOn = true;
      break;
#endif
    case -2:
      spdlog::info("[{}] Stop read image capture(Other app using camera already)", cameraIdx_);
      reportStatus(utils::OP_CAM_OCCUPIED);
      break;
    default:
      spdlog::error("[{}] Stop read image capture(Can't get image capture)", cameraIdx_);
      reportStatus(utils::OP_CAM_STOP);
      break;
  }
  // Done for retried failures too, not just when the stream ends.
  renderer_->freeVideoFrame();
  return goOn;
}

void CameraCaptureThread::processFrame(const std::shared_ptr<uint8_t[]>& buffer,
                                       const utils::OpFormat& format, int size) {
  renderer_->pushFrame(buffer, format.width, format.height, format.format, static_cast<size_t>(size));
  // Requests made before the same frame merge into one photo.
  if (photo_) saveRawImage(buffer, size, format.format);
  handleRecording(buffer, size, format);
}

void CameraCaptureThread::saveRawImage(const std::shared_ptr<uint8_t[]>& buffer, int size,
                                       utils::OP_IMAGE_FORMAT format) {
#ifdef OPTAVO_DEMO_BUILD
  // The demo takes the folder from the viewer's settings store.
  const QString folder = QSettings(QStringLiteral("Korvalin"), QStringLiteral("OptavoViewer"))
                             .value(QStringLiteral("imagePath"),
                                    QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
                             .toString();
#else
  const QString folder = capturefiles::imageFolder();
#endif
  QFile file;
  const QString base = capturefiles::timeText(clock_(), QStringLiteral("yyyy-MM-ddhh_mm_ss_zzz"));
  // An MJPG frame is already JPEG data, so its bytes are written unchanged; other formats are
  // dumped as raw bytes.
  const QString suffix = format == OP_FORMAT_MJPG ? QStringLiteral("jpg") : QStringLiteral("raw");
  bool saved = capturefiles::createNewFile(file, folder, base, suffix, cameraIdx_);
  if (saved) {
    saved = file.write(reinterpret_cast<const char*>(buffer.get()), size) == size;
    file.close();
    // QFile buffers writes, so a full disk may show only when close() flushes; the error is
    // therefore checked after closing.
    saved = saved && file.error() == QFileDevice::NoError;
    // A cut photo is no photo.
    if (!saved) file.remove();
  }
#ifdef OPTAVO_DEMO_BUILD
  // The demo's line names the folder.
  if (saved) spdlog::info("[{}] Save image to {}", cameraIdx_, folder.toStdString());
#else
  if (saved) spdlog::info("[{}] Save image to {}", cameraIdx_, file.fileName().toStdString());
#endif
  else
    spdlog::error("[{}] Failed to save image to {}", cameraIdx_, file.fileName().toStdString());
  // Cleared after a failure as well, so a failed photo is not retried on the next frame.
  photo_ = false;
}

void CameraCaptureThread::handleRecording(const std::shared_ptr<uint8_t[]>& buffer, int size,
                                          const utils::OpFormat& format) {
  RecordState state = recordState_.load();
  if (state == RecordState::StartRequested) {
    // A stop and a new start between two frames: the previous file first.
    if (videoSaver_->isRecording()) flushVideo();
    videoSaver_->setInit(format);
    // On failure the request is withdrawn to Idle, otherwise every following frame would try to
    // open a file again.
    if (videoSaver_->createVideoType() < 0) {
      reportRecordBroke();
      recordState_.compare_exchange_strong(state, RecordState::Idle);
      return;
    }
    // Fails when setRecordStop() moved the state to Idle while the file was being opened; the new
    // file is then closed at once.
    if (!recordState_.compare_exchange_strong(state, RecordState::Recording)) {
      // Stopped before its first frame.
      flushVideo();
      return;
    }
    state = RecordState::Recording;
  }
  if (state == RecordState::Recording) {
    if (videoSaver_->pushFrame(buffer, size) < 0) {
      // The file is closed playable at the next frame or the end of the run.
      reportRecordBroke();
      // If the user has already stopped the recording, the exchange fails and the newer state
      // stands.
      recordState_.compare_exchange_strong(state, RecordState::StopRequested);
    }
    return;
  }
  // A file can still be open in Idle: stop, start and stop again between two frames goes
  // StopRequested, StartRequested, Idle, and the first file is closed here.
  if (videoSaver_->isRecording()) flushVideo();
  // A start requested during the flush makes this exchange fail, so that request survives for the
  // next frame.
  if (state == RecordState::StopRequested) recordState_.compare_exchange_strong(state, RecordState::Idle);
}

void CameraCaptureThread::reportRecordBroke() {
#ifndef OPTAVO_DEMO_BUILD
  // The demo's capture loop reports no failed recording step: its log lines
  // are all the user gets.
  emit RecordBroke();
#endif
}

void CameraCaptureThread::flushVideo() {
  spdlog::info("[{}] Flush video file", cameraIdx_);
  videoSaver_->finish();
  videoSaver_->free();
}

void CameraCaptureThread::finalizeCapture() {
  renderer_->freeVideoFrame();
  // Must come before the state becomes Closed, while this thread still owns the saver's work.
  if (videoSaver_->isRecording()) flushVideo();
  // From here on a start is refused; one asked for and never opened is
  // reported as broken.
  if (recordState_.exchange(RecordState::Closed) == RecordState::StartRequested) emit RecordBroke();
  // Stop wins when both flags are set. The other branch serves a close request and also a stream
  // ended by an error, where the status reported by handleCaptureError() remains the last one.
  if (stop_) {
#ifndef OPTAVO_DEMO_BUILD
    // The demo leaves the pipeline running on a stop request.
    if (OptavosdkAdapter::callOr(-1, adapter_->fpOcGstClose, handle_) >= 0)
      spdlog::info("[{}] GST Close streaming", cameraIdx_);
    else
      spdlog::error("[{}] Can't turn off camera", cameraIdx_);
#endif
    spdlog::info("[{}] Stop streaming camera", cameraIdx_);
    reportStatus(utils::OP_CAM_PAUSED);
  } else {
    if (OptavosdkAdapter::callOr(-1, adapter_->fpOcClose, handle_) >= 0)
      spdlog::info("[{}] Turn off camera", cameraIdx_);
    else
      spdlog::error("[{}] Can't turn off camera", cameraIdx_);
  }
}
