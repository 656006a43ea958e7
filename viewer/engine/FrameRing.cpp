#include "FrameRing.h"

#include <QSharedData>

#include <cstring>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// A frame's holders: a QVideoFrame is one pointer to shared data that
// begins with QSharedData's reference count. -1 without shared data.
int holderCount(const QVideoFrame& frame) {
  static_assert(sizeof(QVideoFrame) == sizeof(const QSharedData*), "a video frame is one shared pointer");
  const QSharedData* shared = nullptr;
  std::memcpy(static_cast<void*>(&shared), static_cast<const void*>(&frame), sizeof shared);
  return shared ? shared->ref.loadAcquire() : -1;
}

}  // namespace

bool FrameRing::canCountHolders() {
  static const bool works = [] {
    const QVideoFrame frame(QVideoFrameFormat(QSize(2, 2), QVideoFrameFormat::Format_YUYV));
    if (!frame.isValid() || holderCount(frame) != 1) return false;
    {
      const QVideoFrame copy = frame;  // NOLINT(performance-unnecessary-copy-initialization)
      const QVideoFrame another = copy;
      if (holderCount(frame) != 3) return false;
    }
    return holderCount(frame) == 1;
  }();
  return works;
}

bool FrameRing::heldOnlyBy(const QVideoFrame& frame, int holders) {
  return canCountHolders() && holderCount(frame) == holders;
}

QVideoFrame FrameRing::take(const QVideoFrameFormat& format) {
  for (QVideoFrame& frame : frames_) {
    // The ring's copy and the one handed out below are the only holders.
    if (frame.surfaceFormat() != format || !heldOnlyBy(frame, 1)) continue;
    if (!frame.map(QVideoFrame::WriteOnly)) continue;
    return frame;
  }
  QVideoFrame frame(format);
  if (!frame.map(QVideoFrame::WriteOnly)) return {};
  ++fresh_;
  if (!canCountHolders()) return frame;
  if (frames_.size() < kFrames) {
    frames_.push_back(frame);
  } else {
    // Frames of another format, or still held: the holders keep theirs.
    frames_[next_] = frame;
    next_ = (next_ + 1) % kFrames;
  }
  return frame;
}

void FrameRing::keepFreedMemory() {
#ifdef __GLIBC__
  static std::once_flag once;
  std::call_once(once, [] {
    // Blocks up to 32 MB (the most the allocator takes here) come from its
    // heaps, and up to 128 MB free at a heap's top stay there.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
  });
#endif
}
