// A tile's capture machinery around a scripted camera: the binding filled
// with FakeSdk, a renderer with an offscreen video sink, the capture thread,
// a settable clock, and one ordered list of what happened (statuses,
// CameraInit, RecordBroke, frames and blank-outs reaching the sink).
//
// The scripted OcGetRawImageCapture answers from a list: 0 copies the frame
// set with setFrame; after the list it answers -4 (end of stream). The first
// answer belongs to the run's first, unused request. In stepped mode every
// later request waits until step() lets it through, so a test can act
// between two frames; step() returns once the frame has been handled.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QVideoSink>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>

#include "CameraCaptureThread.h"
#include "CameraFrameRenderer.h"
#include "FakeSdk.h"
#include "FrameSamples.h"
#include "OptavosdkAdapter.h"
#include "WaitLimit.h"

namespace harness {

// A stream format at 30 frames per second.
inline utils::OpFormat streamFormat(utils::OP_IMAGE_FORMAT pixelFormat, int width, int height) {
  utils::OpFormat format;
  format.width = static_cast<uint16_t>(width);
  format.height = static_cast<uint16_t>(height);
  format.framerate = 30;
  format.format = pixelFormat;
  return format;
}

// Hands `frame` to the renderer as the capture thread does.
inline void push(CameraFrameRenderer& renderer, const QByteArray& frame, utils::OP_IMAGE_FORMAT format,
                 int width, int height) {
  renderer.pushFrame(samples::captureBuffer(frame, width, height), static_cast<uint16_t>(width),
                     static_cast<uint16_t>(height), format, static_cast<size_t>(frame.size()));
}

inline QString statusName(utils::OP_CAM_STATUS status) {
  switch (status) {
    case utils::OP_CAM_STOP:
      return QStringLiteral("STOP");
    case utils::OP_CAM_STREAMING:
      return QStringLiteral("STREAMING");
    case utils::OP_CAM_LOADING:
      return QStringLiteral("LOADING");
    case utils::OP_CAM_OCCUPIED:
      return QStringLiteral("OCCUPIED");
    case utils::OP_CAM_PAUSED:
      return QStringLiteral("PAUSED");
    case utils::OP_CAM_TIMEOUT:
      return QStringLiteral("TIMEOUT");
  }
  return QStringLiteral("?");
}

class Capture {
 public:
  explicit Capture(utils::OpFormat format, int tile = 0)
      : sdk(adapter), renderer(tile), thread(doubles::FakeSdk::handle(), &adapter, &renderer, {}, fps, tile) {
    thread.setFormat(format);
    thread.setClock([this] { return now(); });
    renderer.setVideoSink(&sink);
    QObject::connect(&thread, &CameraCaptureThread::CameraStatusChanged,
                     [this](utils::OP_CAM_STATUS status) { add(statusName(status)); });
    QObject::connect(&thread, &CameraCaptureThread::CameraInit, [this] { add(QStringLiteral("init")); });
    QObject::connect(&thread, &CameraCaptureThread::RecordBroke, [this] { add(QStringLiteral("broke")); });
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, [this](const QVideoFrame& frame) {
      add(frame.isValid() ? QStringLiteral("shown") : QStringLiteral("blank"));
    });
    sdk.script<&OptavosdkAdapter::fpOcGetRawImageCapture>(
        [this](OptavoCam*, uint8_t* buffer, int* size, uint16_t) { return answer(buffer, size); });
  }

  ~Capture() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stepped_ = false;
      permits_ = 1 << 20;
    }
    changed_.notify_all();
    thread.setCameraClose();
    thread.wait();
  }

  void setFrame(QByteArray frame) { setFrames({std::move(frame)}); }
  // Frames in turn, one per answer.
  void setFrames(QList<QByteArray> frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_ = std::move(frames);
  }
  void setResults(QList<int> results) {
    std::lock_guard<std::mutex> lock(mutex_);
    results_ = std::move(results);
  }
  void setStepped(bool stepped) {
    std::lock_guard<std::mutex> lock(mutex_);
    stepped_ = stepped;
  }
  // Runs before every answer, on the capture thread, with the request's index.
  void setOnRequest(std::function<void(int)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    onRequest_ = std::move(hook);
  }

  // Stepped mode: lets one request through and waits until the capture
  // thread has handled its frame (it asks for the next one) or has ended.
  bool step() {
    std::unique_lock<std::mutex> lock(mutex_);
    const int target = entered_ + 1;
    ++permits_;
    changed_.notify_all();
    return changed_.wait_for(lock, optavo_test::waitLimit(std::chrono::seconds(20)),
                             [&] { return entered_ >= target || ended_; });
  }
  // Waits until the first stepped request is waiting.
  bool waitForFirstRequest() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, optavo_test::waitLimit(std::chrono::seconds(20)),
                             [&] { return entered_ >= 1; });
  }

  void start() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      index_ = 0;
      entered_ = 0;
      ended_ = false;
    }
    QObject::connect(&thread, &QThread::finished, [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
    thread.start();
  }

  // Lets every further request through and waits for the run to end.
  bool finish(int ms = 20000) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stepped_ = false;
    }
    changed_.notify_all();
    return thread.wait(ms);
  }

  QStringList events() const {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    return events_;
  }
  void add(const QString& event) {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    events_.append(event);
  }

  std::chrono::system_clock::time_point now() const {
    return std::chrono::system_clock::time_point(std::chrono::microseconds(clockUs.load()));
  }

  OptavosdkAdapter adapter;
  doubles::FakeSdk sdk;
  std::atomic<double> fps{0};
  QVideoSink sink;
  CameraFrameRenderer renderer;
  CameraCaptureThread thread;
  // The clock, in microseconds since the epoch.
  std::atomic<int64_t> clockUs{1767322800000000};
  // How far the clock moves with every frame: one frame time at 30 fps.
  std::atomic<int64_t> clockStepUs{33333};

 private:
  int answer(uint8_t* buffer, int* size) {
    std::unique_lock<std::mutex> lock(mutex_);
    const int index = index_++;
    if (index > 0) {
      ++entered_;
      changed_.notify_all();
      if (stepped_) {
        changed_.wait(lock, [&] { return permits_ > 0 || !stepped_; });
        if (permits_ > 0) --permits_;
      }
    }
    const int result = index < results_.size() ? results_[index] : -4;
    std::function<void(int)> hook = onRequest_;
    const QByteArray frame = frames_.isEmpty() ? QByteArray() : frames_[index % frames_.size()];
    lock.unlock();
    if (hook) hook(index);
    if (index > 0) clockUs += clockStepUs.load();
    if (result == 0) {
      std::memcpy(buffer, frame.constData(), static_cast<size_t>(frame.size()));
      *size = static_cast<int>(frame.size());
    }
    return result;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  QList<QByteArray> frames_;
  QList<int> results_;
  bool stepped_ = false;
  int permits_ = 0;
  int index_ = 0;
  int entered_ = 0;
  bool ended_ = false;
  std::function<void(int)> onRequest_;

  mutable std::mutex eventsMutex_;
  QStringList events_;
};

}  // namespace harness
