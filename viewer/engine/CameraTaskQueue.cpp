#include "CameraTaskQueue.h"

#include <QThread>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>

#include "Utils.h"

CameraTaskQueue::~CameraTaskQueue() {
  std::unique_lock<std::mutex> lock(mutex_);
  queue_.clear();
  idle_.wait(lock, [this] { return !running_; });
}

void CameraTaskQueue::run(std::function<void()> task) {
  if (!task) return;
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(task));
  if (!running_) {
    running_ = true;
    runNext();
  }
}

bool CameraTaskQueue::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_ || !queue_.empty();
}

void CameraTaskQueue::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return !running_ && queue_.empty(); });
}

void CameraTaskQueue::clearQueued() {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.clear();
}

QThreadPool& CameraTaskQueue::pool() {
  static QThreadPool instance;
  static const bool configured = [] {
    instance.setObjectName(QStringLiteral("camera-tasks"));
    // A thread per tile: each task may block one for seconds (a close waits
    // up to 1500 ms for the stream to stop, a firmware preparation longer).
    instance.setMaxThreadCount(std::max(utils::kTiles, QThread::idealThreadCount()));
    return true;
  }();
  (void)configured;
  return instance;
}

void CameraTaskQueue::runNext() {
  std::function<void()> task = std::move(queue_.front());
  queue_.pop_front();
  // One task per pool job rather than one job draining the whole queue, so
  // that a tile with many requests does not hold a thread the others need.
  pool().start([this, task = std::move(task)] {
    try {
      task();
    } catch (const std::exception& error) {
      spdlog::error("Camera task failed: {}", error.what());
    } catch (...) {
      spdlog::error("Camera task failed");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) {
      running_ = false;
      // The destructor may return as soon as it sees running_ false; nothing
      // of this queue is touched after the lock is released.
      idle_.notify_all();
    } else {
      runNext();
    }
  });
}
