#include "VideoSaver.h"

#include <spdlog/spdlog.h>

#include <QFile>

#include <algorithm>
#include <cerrno>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

int64_t bitRateForHeight(int height) {
  if (height <= 480) return 2500000;
  if (height <= 720) return 4000000;
  if (height <= 1200) return 8000000;
  if (height <= 2300) return 15000000;
  if (height <= 2700) return 20000000;
  return 30000000;
}

AVPixelFormat sourcePixelFormat(utils::OP_IMAGE_FORMAT format) {
  switch (format) {
    case OP_FORMAT_YUY2:
      return AV_PIX_FMT_YUYV422;
    case OP_FORMAT_UYVY:
      return AV_PIX_FMT_UYVY422;
    case OP_FORMAT_NV12:
      return AV_PIX_FMT_NV12;
    default:
      return AV_PIX_FMT_NONE;
  }
}

// A packet's reference to the captured frame: the muxer may keep the packet
// for interleaving, and the frame buffer stays alive as long as it does.
void releaseFrame(void* opaque, uint8_t*) { delete static_cast<std::shared_ptr<uint8_t[]>*>(opaque); }

}  // namespace

VideoSaver::VideoSaver(int cameraIdx, QObject* parent) : QObject(parent), cameraIdx_(cameraIdx) {}

VideoSaver::~VideoSaver() { free(); }

void VideoSaver::setInit(utils::OpFormat format) { format_ = format; }

int VideoSaver::createVideoType() {
  spdlog::info("Initial the video format");
  free();
  lastTick_ = -1;
  packetsWritten_ = 0;
  framesGiven_ = 0;
  framesDropped_ = 0;
  diskFull_ = false;
  encoderWidth_ = format_.width;
  encoderHeight_ = format_.height;
  packet_ = av_packet_alloc();

  const QString folder = capturefiles::videoFolder();
  const QString base = capturefiles::timeText(clock_(), QStringLiteral("yyyyMMdd_hh_mm_ss_zzz"));
  fileName_ = QStringLiteral("%1/%2.avi").arg(folder, base);
  QByteArray name = fileName_.toUtf8();
  const bool mjpeg = format_.format == OP_FORMAT_MJPG;

  // Every failure below logs one error line and leaves the saver idle.
  const auto fail = [this](const std::string& text) {
    spdlog::error(text);
    free();
    return -1;
  };

  const AVOutputFormat* outputFormat = av_guess_format(nullptr, name.constData(), nullptr);
  if (!outputFormat) return fail("Can't create output format");
  if (avformat_alloc_output_context2(&output_, outputFormat, nullptr, name.constData()) < 0 || !output_)
    return fail("Can't create output context");
  spdlog::info("Create video file to {}", folder.toStdString());

  const AVCodec* codec = avcodec_find_encoder(mjpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_H264);
  if (!codec) return fail("Can't create output context");
  stream_ = avformat_new_stream(output_, nullptr);
  if (!stream_) return fail("Can't find format");
  // With the encoder's own defaults: the H.264 encoder refuses a context
  // that lacks them.
  encoder_ = avcodec_alloc_context3(codec);
  if (!encoder_) return fail("Can't create codec context");
  avcodec_parameters_to_context(encoder_, stream_->codecpar);
  encoder_->codec_id = codec->id;
  encoder_->codec_type = AVMEDIA_TYPE_VIDEO;
  encoder_->width = encoderWidth_;
  encoder_->height = encoderHeight_;
  encoder_->pix_fmt = mjpeg ? AV_PIX_FMT_YUVJ422P : AV_PIX_FMT_YUV420P;
  encoder_->bit_rate = bitRateForHeight(format_.height);
  encoder_->time_base = AVRational{1, format_.framerate};
  stream_->time_base = AVRational{1, format_.framerate};
  AVDictionary* options = nullptr;
  if (!mjpeg) {
    // "preset" and "tune" belong to the H.264 encoder; the thread count is
    // the codec context's.
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "tune", "film", 0);
    encoder_->thread_count = 8;
  }
  int result = avcodec_open2(encoder_, codec, &options);
  av_dict_free(&options);
  if (result < 0) return fail(fmt::format("Failed to open codec, {}", result));
  avcodec_parameters_from_context(stream_->codecpar, encoder_);

  if (!(output_->oformat->flags & AVFMT_NOFILE)) {
    // The name is taken by creating the file, never by replacing one: tiles
    // that start in the same millisecond each get a file of their own (the
    // later ones with the tile's suffix, as photos).
    QFile reserved;
    errno = 0;
    if (!capturefiles::createNewFile(reserved, folder, base, QStringLiteral("avi"), cameraIdx_))
      return fail(fmt::format("Failed to open file, {}", AVERROR(errno ? errno : EIO)));
    reserved.close();
    fileName_ = reserved.fileName();
    fileCreated_ = true;
    name = fileName_.toUtf8();
    result = avio_open(&output_->pb, name.constData(), AVIO_FLAG_WRITE);
    if (result < 0) return fail(fmt::format("Failed to open file, {}", result));
  }
  // Every packet goes to the file as it is written, so that a write that
  // succeeded has reached the disk and a full disk is known at its frame.
  output_->flush_packets = 1;
  result = avformat_write_header(output_, nullptr);
  if (result < 0) return fail(fmt::format("Failed to write header, {}", result));

  sourceFrame_ = av_frame_alloc();
  sourcePixelFormat_ = sourcePixelFormat(format_.format);
  encoderFrame_ = av_frame_alloc();
  if (!sourceFrame_ || !encoderFrame_) return fail("Failed to allocate picture, -12");
  encoderFrame_->format = encoder_->pix_fmt;
  encoderFrame_->width = encoder_->width;
  encoderFrame_->height = encoder_->height;
  result = av_frame_get_buffer(encoderFrame_, 0);
  if (result < 0) return fail(fmt::format("Failed to allocate picture, {}", result));

  recording_ = true;
  startTime_ = clock_();
  return 1;
}

int VideoSaver::writePacket() {
  packet_->stream_index = stream_->index;
  const int result = av_interleaved_write_frame(output_, packet_);
  if (result == AVERROR(ENOSPC)) {
    // Once: the frames still held and the encoder's last packets meet the
    // same full disk as the file is closed.
    if (!diskFull_) spdlog::error("Record: No space left on device");
    diskFull_ = true;
    return -1;
  }
  if (result >= 0) ++packetsWritten_;
  return 0;
}

int VideoSaver::pushFrame(const std::shared_ptr<uint8_t[]>& buffer, int size) {
  if (!recording_ || !buffer || size <= 0) return 0;
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(clock_() - startTime_).count();
  // The frame period at or before its arrival: a frame is captured before
  // it arrives.
  const int64_t tick = av_rescale_rnd(elapsed, format_.framerate, 1000000, AV_ROUND_DOWN);
  ++framesGiven_;
  held_.push_back({buffer, size, tick});
  while (held_.size() > kHeldFrames)
    if (writeOldest() < 0) return -1;
  return 0;
}

int64_t VideoSaver::oldestFrameTick() const {
  // The latest ticks the held frames can have, one apart, none after its
  // arrival: frames that arrived bunched behind the oldest push it back
  // into the ticks before them, left empty while they were held up on
  // their way.
  int64_t tick = held_.back().tick;
  for (size_t i = held_.size() - 1; i-- > 0;) tick = std::min(held_[i].tick, tick - 1);
  // Never onto or before the last written frame, nor further back than
  // frames are held.
  tick = std::max({tick, lastTick_ + 1, held_.front().tick - static_cast<int64_t>(kHeldFrames)});
  // More frames than ticks since the last one: the frame goes after its
  // arrival, as far as frames are held; further only when frames come
  // faster than the frame rate over that long a run, and it is dropped.
  return tick > held_.front().tick + static_cast<int64_t>(kHeldFrames) ? -1 : tick;
}

int VideoSaver::writeOldest() {
  const int64_t tick = oldestFrameTick();
  const HeldFrame frame = std::move(held_.front());
  held_.pop_front();
  if (tick < 0) {
    ++framesDropped_;
#ifdef OPTAVO_DEMO_BUILD
    spdlog::debug("Drop frame: non monotonically increasing dts to muxer in stream");
#else
    spdlog::warn("Drop frame: non monotonically increasing dts to muxer in stream");
#endif
    return 0;
  }
  lastTick_ = tick;
  const std::shared_ptr<uint8_t[]>& buffer = frame.buffer;
  const int size = frame.size;
  const bool mjpeg = format_.format == OP_FORMAT_MJPG;
  // MJPEG packets are stamped in the stream's time base as the muxer left
  // it after writing the header; pictures in the encoder's.
  const int64_t timestamp =
      av_rescale_q(tick, AVRational{1, format_.framerate}, mjpeg ? stream_->time_base : encoder_->time_base);

  if (mjpeg) {
    // The camera's JPEG, unchanged, whatever scene graph shows it.
    av_packet_unref(packet_);
    auto* holder = new std::shared_ptr<uint8_t[]>(buffer);
    packet_->buf = av_buffer_create(buffer.get(), static_cast<size_t>(size), releaseFrame, holder,
                                    AV_BUFFER_FLAG_READONLY);
    if (!packet_->buf) {
      delete holder;
      return 0;
    }
    packet_->data = buffer.get();
    packet_->size = size;
    packet_->flags |= AV_PKT_FLAG_KEY;
    packet_->pts = timestamp;
    packet_->dts = timestamp;
    return writePacket();
  }

  if (sourcePixelFormat_ == AV_PIX_FMT_NONE) return 0;
  av_image_fill_arrays(sourceFrame_->data, sourceFrame_->linesize, buffer.get(),
                       static_cast<AVPixelFormat>(sourcePixelFormat_), encoderWidth_, encoderHeight_, 1);
  // The encoder's threads may still hold the previous picture.
  int result = av_frame_make_writable(encoderFrame_);
  if (result < 0) {
    spdlog::error("Failed to sws_scale frame, {}", result);
    return 0;
  }
  if (!scaler_) {
    scaler_ = sws_getContext(encoderWidth_, encoderHeight_, static_cast<AVPixelFormat>(sourcePixelFormat_),
                             encoderWidth_, encoderHeight_, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr,
                             nullptr, nullptr);
  }
  result = scaler_ ? sws_scale(scaler_, sourceFrame_->data, sourceFrame_->linesize, 0, encoderHeight_,
                               encoderFrame_->data, encoderFrame_->linesize)
                   : AVERROR(EINVAL);
  if (result < 0) {
    spdlog::error("Failed to sws_scale frame, {}", result);
    return 0;
  }
  encoderFrame_->pts = timestamp;
  result = avcodec_send_frame(encoder_, encoderFrame_);
  if (result < 0) spdlog::error("Failed to send frame, {}", result);
  result = avcodec_receive_packet(encoder_, packet_);
  if (result < 0) {
    // Waiting for more input is normal while the encoder fills its queue.
    if (result == AVERROR(EAGAIN))
      spdlog::debug("Failed to receive frame, {}", result);
    else
      spdlog::error("Failed to receive frame, {}", result);
    return 0;
  }
  av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
  return writePacket();
}

void VideoSaver::finish() {
  if (!output_ || !encoder_) return;
  while (!held_.empty() && !diskFull_) writeOldest();
  held_.clear();
  spdlog::info("Video file {}: {} frames given, {} dropped", fileName_.toStdString(), framesGiven_,
               framesDropped_);
  if (avcodec_send_frame(encoder_, nullptr) >= 0) {
    while (avcodec_receive_packet(encoder_, packet_) == 0) {
      av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
      if (writePacket() < 0) break;
    }
  }
  av_write_trailer(output_);
  if (!(output_->oformat->flags & AVFMT_NOFILE) && avio_closep(&output_->pb) < 0)
    spdlog::error("Failed to close file");
}

void VideoSaver::free() {
  av_frame_free(&encoderFrame_);
  av_frame_free(&sourceFrame_);
  avcodec_free_context(&encoder_);
  if (output_) {
    // A file left open by a failed start is closed without a trailer.
    if (output_->pb && !(output_->oformat->flags & AVFMT_NOFILE)) avio_closep(&output_->pb);
    avformat_free_context(output_);
    output_ = nullptr;
  }
  if (fileCreated_ && packetsWritten_ == 0) {
    if (QFile::remove(fileName_))
      spdlog::warn("No frame reached the video file, removed {}", fileName_.toStdString());
    else
      spdlog::error("No frame reached the video file, and it could not be removed: {}",
                    fileName_.toStdString());
  }
  fileCreated_ = false;
  stream_ = nullptr;
  sws_freeContext(scaler_);
  scaler_ = nullptr;
  av_packet_free(&packet_);
  held_.clear();
  recording_ = false;
}
