// The per-tile task queue: request order within a tile, tiles side by side on
// the pool of camera tasks, pending while queued or running, and a destructor
// that waits for the running task and drops the queued ones.
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CameraTaskQueue.h"
#include "QtTestMain.h"

namespace {

// A gate a task waits at until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

}  // namespace

class TaskQueueTest : public QObject {
  Q_OBJECT

 private slots:
  void runsOneAtATimeInRequestOrder() {
    CameraTaskQueue queue;
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 50; ++i) {
      queue.run([&, i] {
        if (running.fetch_add(1) != 0) overlapped = true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        {
          std::lock_guard<std::mutex> lock(mutex);
          order.push_back(i);
        }
        running.fetch_sub(1);
      });
    }
    queue.drain();
    QVERIFY(!queue.pending());
    QVERIFY(!overlapped);
    QCOMPARE(order.size(), size_t(50));
    for (int i = 0; i < 50; ++i) QCOMPARE(order[size_t(i)], i);
  }

  void pendingWhileQueuedOrRunning() {
    CameraTaskQueue queue;
    QVERIFY(!queue.pending());
    Gate gate;
    std::atomic<bool> started{false};
    queue.run([&] {
      started = true;
      gate.wait();
    });
    queue.run([] {});
    QVERIFY(queue.pending());
    QTRY_VERIFY(started.load());
    QVERIFY(queue.pending());
    gate.open();
    queue.drain();
    QVERIFY(!queue.pending());
  }

  // Eight tiles whose tasks all block at once still run side by side, on a
  // pool that is not the global one, whatever the number of cores.
  void eightTilesBlockSideBySide() {
    QVERIFY(&CameraTaskQueue::pool() != QThreadPool::globalInstance());
    QVERIFY(CameraTaskQueue::pool().maxThreadCount() >= 8);
    std::vector<std::unique_ptr<CameraTaskQueue>> tiles;
    Gate gate;
    std::atomic<int> blocked{0};
    for (int i = 0; i < 8; ++i) {
      tiles.push_back(std::make_unique<CameraTaskQueue>());
      tiles.back()->run([&] {
        blocked.fetch_add(1);
        gate.wait();
      });
    }
    QTRY_COMPARE(blocked.load(), 8);
    gate.open();
    for (auto& tile : tiles) tile->drain();
  }

  void destructorWaitsForTheRunningTaskAndDropsTheQueued() {
    std::atomic<bool> finished{false};
    std::atomic<bool> droppedRan{false};
    std::atomic<bool> started{false};
    {
      CameraTaskQueue queue;
      queue.run([&] {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        finished = true;
      });
      queue.run([&] { droppedRan = true; });
      QTRY_VERIFY(started.load());
    }
    QVERIFY(finished.load());
    // The pool has nothing of the queue left to run.
    QVERIFY(CameraTaskQueue::pool().waitForDone(5000));
    QVERIFY(!droppedRan.load());
  }

  // A task added by a running task of the same queue runs after it.
  void aTaskMayQueueAnother() {
    CameraTaskQueue queue;
    std::vector<int> order;
    queue.run([&] {
      queue.run([&] { order.push_back(2); });
      order.push_back(1);
    });
    QTRY_VERIFY(!queue.pending());
    QCOMPARE(order, (std::vector<int>{1, 2}));
  }
};

OPTAVO_QT_TEST_MAIN(TaskQueueTest)
#include "task_queue_test.moc"
