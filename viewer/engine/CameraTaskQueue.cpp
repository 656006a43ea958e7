#include "CameraTaskQueue.h"

// Placeholder bodies: the queue runs each task at once on the calling thread
// until its real implementation lands.
CameraTaskQueue::~CameraTaskQueue() = default;

void CameraTaskQueue::run(std::function<void()> task) {
  if (task) task();
}

bool CameraTaskQueue::pending() const { return false; }

void CameraTaskQueue::drain() {}

QThreadPool& CameraTaskQueue::pool() { return *QThreadPool::globalInstance(); }

void CameraTaskQueue::runNext() {}
