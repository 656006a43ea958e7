/*
 * Moves savers from waiting_ to running_ and starts them, oldest first, whenever add or remove
 * leaves room under limit_. The queue holds plain pointers and deletes nothing, so a saver must be
 * removed before it is destroyed.
 */
#include "PhotoQueue.h"

#include <algorithm>

// With a limit below one, add would never start a saver.
PhotoQueue::PhotoQueue(int running) : limit_(std::max(running, 1)) {}

PhotoQueue& PhotoQueue::shared() {
  static PhotoQueue queue;
  return queue;
}

void PhotoQueue::add(QThread* saver) {
  if (!saver) return;
  waiting_.push_back(saver);
  startWaiting();
}

void PhotoQueue::remove(QThread* saver) {
  running_.erase(std::remove(running_.begin(), running_.end(), saver), running_.end());
  waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), saver), waiting_.end());
  startWaiting();
}

// This can push running_ past limit_; startWaiting then starts nothing until removals bring it
// below the limit.
void PhotoQueue::startAll() {
  while (!waiting_.empty()) {
    QThread* saver = waiting_.front();
    waiting_.pop_front();
    start(saver);
  }
}

void PhotoQueue::startNow(QThread* saver) {
  const auto waiting = std::find(waiting_.begin(), waiting_.end(), saver);
  if (waiting == waiting_.end()) return;
  waiting_.erase(waiting);
  start(saver);
}

void PhotoQueue::startWaiting() {
  while (!waiting_.empty() && static_cast<int>(running_.size()) < limit_) {
    QThread* saver = waiting_.front();
    waiting_.pop_front();
    start(saver);
  }
}

void PhotoQueue::start(QThread* saver) {
  running_.push_back(saver);
  saver->start(QThread::InheritPriority);
}
