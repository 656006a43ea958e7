// The photo savers of all tiles (one thread each), run a few at a time.
//
// A photo of every tile asked for at once, or again and again, would
// otherwise run a saver thread per tile side by side: the scheduler gives
// each of them a share of the processor as large as a decoder's, and the
// tiles lose frames to the photos. Here a saver is started only while fewer
// than `running` savers run; the others wait, in the order they were
// added, and start as the running ones finish. A waiting saver has taken
// what it saves when it was made (the shown frame, the settings, the
// clock), so a photo shows the moment of its click however long it waits.
//
// Used on the GUI thread only: savers are added by Camera::takePhoto and
// removed when their `finished` reaches the GUI thread or their camera
// finishes them.
#pragma once

#include <QThread>

#include <deque>
#include <vector>

class PhotoQueue {
 public:
  // Savers run at once in normal operation: one, so that photos take at
  // most one thread's share of the processor from the tiles.
  static constexpr int kRunning = 1;

  explicit PhotoQueue(int running = kRunning);
  PhotoQueue(const PhotoQueue&) = delete;
  PhotoQueue& operator=(const PhotoQueue&) = delete;

  // The queue of the viewer's tiles.
  static PhotoQueue& shared();

  // Starts the saver (with the caller's priority) when fewer than
  // `running` savers run, else keeps it waiting.
  void add(QThread* saver);
  // The saver has finished, or its owner is about to delete or leave it:
  // it counts no longer, and the next waiting saver starts. A waiting saver
  // removed is never started.
  void remove(QThread* saver);
  // Starts every waiting saver at once, whatever the limit: at shut-down,
  // where the photos accepted are waited for with one time limit, they
  // must not wait for each other.
  void startAll();

  // Starts the saver now when it is waiting (its owner is about to wait
  // for it).
  void startNow(QThread* saver);

 private:
  void startWaiting();
  void start(QThread* saver);

  const int limit_;
  std::vector<QThread*> running_;
  std::deque<QThread*> waiting_;
};
