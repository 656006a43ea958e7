// Puts the frames of one tile's capture thread on screen: into the tile's
// video sink, or, when Qt Quick runs with its software scene graph, into the
// tile's painted item. Also measures the rate at which frames are shown and
// gives photos the frame now shown.
//
// Raw YUY2, UYVY and NV12 frames are copied once, plane by plane, into a
// video frame mapped for writing, on the capture thread. MJPEG frames are
// decoded with TurboJPEG on the global thread pool straight into the mapped
// planes of a video frame (4:2:2 ones a band of rows at a time, each band
// packed into the frame's YUYV rows while it is in the cache), one frame at
// a time; frames that arrive while a decode runs are dropped. Decoded
// pictures go into a small ring of frames, each reused once nothing shows
// or holds it any more (FrameRing).
//
// The sink keeps only the newest frame, whichever thread gives it; nothing
// of a frame waits in the GUI thread's queue. The GUI thread learns of new
// frames through at most one queued call per tile, so a GUI thread that
// falls behind costs no memory: frames it never came to show are counted as
// dropped. The painted item likewise gets at most one picture at a time,
// converted only when the item has painted the one before.
//
// The demo build (OPTAVO_DEMO_BUILD) has no painted item: every frame goes
// to the video sink, and an MJPEG frame that cannot be decoded shows the
// last good frame again.
#pragma once

#include <QFuture>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "FrameConvert.h"
#include "FrameRing.h"
#ifndef OPTAVO_DEMO_BUILD
#include "ImagePaintItem.h"
#endif
#include "Utils.h"

class CameraFrameRenderer : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVideoSink* videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)

 public:
  explicit CameraFrameRenderer(int cameraIdx);
  // Waits for a running decode.
  ~CameraFrameRenderer() override;

  QVideoSink* videoSink() const;
  // Attaches the tile's sink; a different sink replaces the previous one
  // (the pop-out window lends the tile's frames to its own sink and gives
  // them back). Ignored in the software scene.
  Q_INVOKABLE void setVideoSink(QVideoSink* sink);
  // Lets go of the sink and the painted item before the window that owns
  // them is destroyed (GUI thread). The capture and decode threads check
  // them under the lock, so none touches them afterwards; a guarded
  // pointer alone is no guard against a deletion on another thread.
  void releaseOutputs();
#ifndef OPTAVO_DEMO_BUILD
  // Attaches the tile's painted item and shows its background. Ignored
  // outside the software scene or when the item is already set.
  Q_INVOKABLE void setImagePaintItem(ImagePaintItem* item);
#endif

  // Frames shown per second, for the tile's readout.
  double previewFps() const { return previewFps_.load(); }
  // Frames the sink was given from another thread that the next one replaced
  // before the GUI thread came to show them.
  uint64_t framesDropped() const { return framesDropped_.load(); }

 signals:
  void videoSinkChanged();
#ifndef OPTAVO_DEMO_BUILD
  void imagePaintItemChanged();
#endif

 public slots:
  // Every frame the sink is given, on the giving thread: the preview-rate
  // meter counts it on the GUI thread, which shows it.
  void onVideoFrameChanged(const QVideoFrame& frame);
  // One good frame from the capture thread.
  void pushFrame(std::shared_ptr<uint8_t[]> buffer, uint16_t width, uint16_t height,
                 utils::OP_IMAGE_FORMAT format, size_t size);
  // Clears what the tile shows (waits for a running decode first).
  void freeVideoFrame();
  // Waits for a running decode; the frame given next is then decoded, not
  // dropped. On the thread that gives frames.
  void waitForDecode();
  // The frame now shown, as an image at 8 bits per channel, converted on
  // the calling thread; null when there is none.
  QImage getFrame();
  // The frame now shown, for a photo to convert later on its own thread:
  // taking it is cheap (it shares the pixels). Null when there is none.
  frameconvert::ShownFrame shownFrame();

 private:
  void processMJPG(std::shared_ptr<uint8_t[]> buffer, int width, int height, size_t size);
  bool decodeJpegInto(const uint8_t* jpeg, size_t size, int subsampling, int width, int height,
                      QVideoFrame& frame);
  QVideoFrame fallbackFrame(const uint8_t* jpeg, size_t size, int width, int height);
#ifndef OPTAVO_DEMO_BUILD
  void pushPainted(const std::shared_ptr<uint8_t[]>& buffer, int width, int height,
                   utils::OP_IMAGE_FORMAT format, size_t size);
#endif
  // The preview-rate meter, on the GUI thread.
  void countShownFrame();
  bool jpegSizeMatches(const frameconvert::JpegDecoder::Header& header, int width, int height);
  void show(const QVideoFrame& frame);

  const int cameraIdx_;

  // The sink, the item and the frame now shown are set on the GUI thread,
  // replaced by the capture thread or the decode task, and read by photo
  // threads.
  mutable std::mutex mutex_;
  QPointer<QVideoSink> videoSink_;
#ifndef OPTAVO_DEMO_BUILD
  QPointer<ImagePaintItem> paintItem_;
  // A converted picture is queued for the painted item on the GUI thread.
  std::atomic<bool> paintPending_{false};
  // Counts the blank-outs (under the lock): a picture queued before one is
  // older than the background and is not shown.
  uint64_t paintGeneration_ = 0;
#endif
  QVideoFrame currentFrame_;
#ifndef OPTAVO_DEMO_BUILD
  // The captured frame of the picture last given to the painted item.
  frameconvert::ShownFrame paintedFrame_;
#endif

  // The decode task: started and awaited only on the capture thread.
  QFuture<void> decodeTask_;
  // The decoder, the frames decoded into and the scratch planes of the
  // 4:2:2 decode where the build cannot decode in bands, used by one decode
  // task at a time.
  frameconvert::JpegDecoder decoder_;
  FrameRing frameRing_;
  std::vector<uint8_t> planarScratch_;
#ifndef OPTAVO_DEMO_BUILD
  // The decoder and scratch RGB rows of the painted path, used on the
  // capture thread.
  frameconvert::JpegDecoder paintDecoder_;
  std::vector<uint8_t> rgbScratch_;
#endif

  // Preview rate: written on the GUI thread, reset by the capture thread.
  std::mutex rateMutex_;
  float averagePeriod_ = 0;
  int framesSeen_ = 0;
  std::chrono::steady_clock::time_point lastShown_;
  std::atomic<double> previewFps_{0};
  // A call of the meter is queued to the GUI thread; counts the blank-outs
  // so that a call queued before one is not counted after it.
  std::atomic<bool> meterPending_{false};
  std::atomic<uint64_t> meterGeneration_{0};
  std::atomic<uint64_t> framesDropped_{0};
};
