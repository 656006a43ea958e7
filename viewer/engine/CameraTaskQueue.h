// One tile's queue of slow camera work. Tasks run one at a time, in the order
// they were added, on a thread pool of their own that is sized for blocking
// camera work (at least one thread per tile), so that the closes and opens of
// eight tiles do not wait behind each other or behind frame decodes on the
// global pool.
#pragma once

#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class CameraTaskQueue {
 public:
  CameraTaskQueue() = default;
  // Waits for the running task and drops the queued ones.
  ~CameraTaskQueue();
  CameraTaskQueue(const CameraTaskQueue&) = delete;
  CameraTaskQueue& operator=(const CameraTaskQueue&) = delete;

  // Adds a task; it runs after every task added before it.
  void run(std::function<void()> task);
  // True while a task is queued or running.
  bool pending() const;
  // Blocks until no task is queued or running (tests and shut-down). Must not
  // be called from one of this queue's own tasks.
  void drain();
  // Drops the tasks that have not started yet (shut-down).
  void clearQueued();

  // The pool every tile's tasks run on.
  static QThreadPool& pool();

 private:
  // Hands the task at the front of the queue to the pool. Called with the
  // mutex held and the queue not empty.
  void runNext();

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  // True from the moment a task is handed to the pool until the queue is
  // empty again: the pool holds at most one task of this queue at a time.
  bool running_ = false;
};
