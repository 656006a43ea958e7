// Records one tile's stream into an AVI file with FFmpeg: MJPEG frames are
// stored as they come, one JPEG a packet; YUY2, UYVY and NV12 frames are
// converted to YUV 4:2:0 and encoded as H.264. Driven by the capture thread,
// which opens, feeds, finishes and frees it on its own thread.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>

#include "CaptureFiles.h"
#include "Utils.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

class VideoSaver : public QObject {
  Q_OBJECT

 public:
  // `cameraIdx` tells this tile's file from another's of the same
  // millisecond.
  explicit VideoSaver(int cameraIdx = 0, QObject* parent = nullptr);
  ~VideoSaver() override;

  // The clock of the file name and the frame times.
  void setClock(capturefiles::WallClock clock) { clock_ = std::move(clock); }
  // A file is open: from a successful createVideoType until free.
  bool isRecording() const { return recording_; }
  // The file of the current or last recording.
  QString fileName() const { return fileName_; }

  // Opens the file and the encoder for the stored format: 1 ready, -1 failure.
  int createVideoType();
  // Writes one frame: 0 written, dropped or a failure that is only logged;
  // -1 the disk is full.
  int pushFrame(const std::shared_ptr<uint8_t[]>& buffer, int size);
  // Drains the encoder, writes the trailer and closes the file.
  void finish();
  // Releases every FFmpeg object. A file into which no frame was written
  // (a full disk, a recording stopped before its first packet) is removed:
  // it would hold at most a header that no player reads.
  void free();

 public slots:
  void setInit(utils::OpFormat format);

 private:
  int writePacket();
  // Writes or drops the oldest frame held: 0, or -1 the disk is full.
  int writeOldest();
  // The frame period of the oldest frame held, from its arrival and those
  // of the frames that came after it; -1 when it is to be dropped.
  int64_t oldestFrameTick() const;

  // Frames are written this many frames late: a frame's period is known
  // only once the frames after it have come. Frames held up on their way
  // (a busy machine, the library's queue) arrive bunched after the gap
  // they left, and take the empty periods of that gap, in order, as long as
  // it is no longer than this; frames that come bunched without a gap
  // before them (a capture catching up) go after their arrival, by as much
  // at most.
  static constexpr size_t kHeldFrames = 8;
  struct HeldFrame {
    std::shared_ptr<uint8_t[]> buffer;
    int size;
    int64_t tick;  // the frame period at or before its arrival
  };
  std::deque<HeldFrame> held_;

  const int cameraIdx_;
  bool recording_ = false;
  utils::OpFormat format_{};
  AVStream* stream_ = nullptr;
  AVFrame* encoderFrame_ = nullptr;
  AVFrame* sourceFrame_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  SwsContext* scaler_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFormatContext* output_ = nullptr;
  int sourcePixelFormat_ = -1;
  // The frame period of the last frame written, -1 before the first.
  int64_t lastTick_ = -1;
  std::chrono::system_clock::time_point startTime_;
  int encoderWidth_ = 1920;
  int encoderHeight_ = 1080;
  capturefiles::WallClock clock_ = capturefiles::systemClock();
  QString fileName_;
  // The file exists (it was opened for this recording), and how many
  // packets have reached it.
  bool fileCreated_ = false;
  int64_t packetsWritten_ = 0;
  // Frames handed to this recording and frames dropped from it.
  int64_t framesGiven_ = 0;
  int64_t framesDropped_ = 0;
  bool diskFull_ = false;
};
