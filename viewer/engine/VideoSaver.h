// Records one tile's stream into an AVI file with FFmpeg: MJPEG frames are
// stored as they come, one JPEG a packet; YUY2, UYVY and NV12 frames are
// converted to YUV 4:2:0 and encoded as H.264. Driven by the capture thread,
// which opens, feeds, finishes and frees it on its own thread.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

#include "CaptureFiles.h"
#include "Utils.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct AVRational;
struct SwsContext;

class VideoSaver : public QObject {
  Q_OBJECT

 public:
  explicit VideoSaver(QObject* parent = nullptr);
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
  // The time of a frame that arrived `elapsedUs` after the start, in
  // `timeBase`: the tick at or before its arrival, or the next free one when
  // an earlier frame took it, so that a frame that arrives close behind
  // another is kept and every frame stays within one frame of its arrival;
  // -1 when even the next free tick lies more than one frame after it.
  int64_t frameTime(int64_t elapsedUs, AVRational timeBase) const;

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
  int64_t lastTimestamp_ = -1;
  std::chrono::system_clock::time_point startTime_;
  int encoderWidth_ = 1920;
  int encoderHeight_ = 1080;
  capturefiles::WallClock clock_ = capturefiles::systemClock();
  QString fileName_;
  // The file exists (it was opened for this recording), and how many
  // packets have reached it.
  bool fileCreated_ = false;
  int64_t packetsWritten_ = 0;
};
