// A few video frames of one tile, reused for decoded pictures so that a
// decode writes into memory it has touched before instead of a fresh
// frame of several megabytes (whose first writes cost page faults).
//
// A frame is reused only when nothing but the ring holds it: not the
// renderer's frame now shown, not the sink, the scene graph (which keeps
// the frames of the renders in flight), a queued signal or a photo being
// converted. Qt offers no public count of a frame's holders; the ring reads
// the reference count of the frame's shared data and checks once that the
// reading follows copies of a frame. Where it does not, the ring never
// reuses a frame and every picture gets a fresh one.
#pragma once

#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <cstddef>
#include <vector>

class FrameRing {
 public:
  // Frames kept per tile: the one shown, the scene graph's frames in
  // flight and the one being written.
  static constexpr size_t kFrames = 4;

  // A frame of the format mapped for writing: a free frame of the ring, or
  // a fresh one (kept in the ring, in place of a frame others still hold
  // when the ring is full). An invalid frame when none can be mapped. The
  // caller unmaps it. Used by one thread at a time.
  QVideoFrame take(const QVideoFrameFormat& format);

  // Whether the frame has no holder besides `holders` copies; false where
  // the count cannot be read.
  static bool heldOnlyBy(const QVideoFrame& frame, int holders);
  static bool canCountHolders();

  // Tells the C library's allocator to keep freed blocks of up to a 4K
  // frame in the process instead of giving them back to the system: the
  // decoder's own working memory of several megabytes, allocated and freed
  // per picture on pool threads, otherwise comes back as fresh pages whose
  // first writes fault (tens of faults a picture). Once per process; the
  // renderer calls it.
  static void keepFreedMemory();

  // The frames taken so far that were fresh (for the benchmark and tests).
  size_t freshFrames() const { return fresh_; }

 private:
  std::vector<QVideoFrame> frames_;
  size_t next_ = 0;  // the slot a fresh frame replaces when the ring is full
  size_t fresh_ = 0;
};
