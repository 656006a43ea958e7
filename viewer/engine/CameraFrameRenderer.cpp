#include "CameraFrameRenderer.h"

#include <spdlog/spdlog.h>
#include <turbojpeg.h>

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>

CameraFrameRenderer::CameraFrameRenderer(int cameraIdx) : cameraIdx_(cameraIdx) {
  FrameRing::keepFreedMemory();
}

CameraFrameRenderer::~CameraFrameRenderer() { waitForDecode(); }

void CameraFrameRenderer::waitForDecode() { decodeTask_.waitForFinished(); }

QVideoSink* CameraFrameRenderer::videoSink() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return videoSink_.data();
}

void CameraFrameRenderer::setVideoSink(QVideoSink* sink) {
#ifndef OPTAVO_DEMO_BUILD
  if (utils::isSoftwareSceneEnabled()) return;
#endif
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (videoSink_ == sink) return;
    if (videoSink_) disconnect(videoSink_, &QVideoSink::videoFrameChanged, this, nullptr);
    videoSink_ = sink;
  }
  // Direct: a queued connection would hold a copy of every frame given from
  // the capture thread until the GUI thread comes to it.
  if (sink)
    connect(sink, &QVideoSink::videoFrameChanged, this, &CameraFrameRenderer::onVideoFrameChanged,
            Qt::DirectConnection);
  emit videoSinkChanged();
}

void CameraFrameRenderer::releaseOutputs() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (videoSink_) disconnect(videoSink_, &QVideoSink::videoFrameChanged, this, nullptr);
  videoSink_ = nullptr;
#ifndef OPTAVO_DEMO_BUILD
  paintItem_ = nullptr;
#endif
}

#ifndef OPTAVO_DEMO_BUILD
void CameraFrameRenderer::setImagePaintItem(ImagePaintItem* item) {
  if (!utils::isSoftwareSceneEnabled()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (paintItem_ == item) return;
    paintItem_ = item;
  }
  if (item) item->updateBackground();
  emit imagePaintItemChanged();
}
#endif

void CameraFrameRenderer::onVideoFrameChanged(const QVideoFrame& frame) {
  // The empty frame of freeVideoFrame is no shown frame: counting it would
  // let the first frame of the next stream move the rate.
  if (!frame.isValid()) return;
  if (QThread::currentThread() == thread()) {
    countShownFrame();
    return;
  }
  // From the capture thread or a decode task. The sink keeps the frame; the
  // GUI thread, which shows it, is told once. A frame given while it has not
  // yet been told of the one before replaced that one unseen.
  if (meterPending_.exchange(true)) {
    ++framesDropped_;
    return;
  }
  const uint64_t generation = meterGeneration_.load();
  QMetaObject::invokeMethod(
      this,
      [this, generation] {
        meterPending_.store(false);
        if (generation == meterGeneration_.load()) countShownFrame();
      },
      Qt::QueuedConnection);
}

void CameraFrameRenderer::countShownFrame() {
  const auto now = std::chrono::steady_clock::now();
  const std::lock_guard<std::mutex> lock(rateMutex_);
  if (framesSeen_ == 0)
    framesSeen_ = 1;
  else
    previewFps_.store(utils::calFps(averagePeriod_, now - lastShown_));
  lastShown_ = now;
}

void CameraFrameRenderer::pushFrame(std::shared_ptr<uint8_t[]> buffer, uint16_t width, uint16_t height,
                                    utils::OP_IMAGE_FORMAT format, size_t size) {
  if (!buffer || width == 0 || height == 0) return;
#ifndef OPTAVO_DEMO_BUILD
  if (utils::isSoftwareSceneEnabled()) {
    pushPainted(buffer, width, height, format, size);
    return;
  }
#endif
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!videoSink_) return;
  }
  if (format == OP_FORMAT_MJPG) {
    if (!decodeTask_.isFinished()) return;
    decodeTask_ = QtConcurrent::run(QThreadPool::globalInstance(), [this, buffer, width, height, size] {
      processMJPG(buffer, width, height, size);
    });
    return;
  }
  const QVideoFrameFormat::PixelFormat pixelFormat = frameconvert::rawPixelFormat(format);
  if (pixelFormat == QVideoFrameFormat::Format_Invalid) return;
  QVideoFrame frame(frameconvert::frameFormat(width, height, pixelFormat));
  if (!frame.map(QVideoFrame::WriteOnly)) return;
  const bool copied = frameconvert::copyRawFrame(frame, buffer.get(), size, format, width, height);
  frame.unmap();
  if (copied) show(frame);
}

void CameraFrameRenderer::show(const QVideoFrame& frame) {
  const std::lock_guard<std::mutex> lock(mutex_);
  currentFrame_ = frame;
  if (videoSink_) videoSink_->setVideoFrame(frame);
}

bool CameraFrameRenderer::jpegSizeMatches(const frameconvert::JpegDecoder::Header& header, int width,
                                          int height) {
  if (header.width == width && header.height == height) return true;
  // Decoding a picture of another size would write past the stream-sized
  // frame.
  spdlog::error("[{}] MJPG frame of {}x{} in a {}x{} stream dropped", cameraIdx_, header.width, header.height,
                width, height);
  return false;
}

void CameraFrameRenderer::processMJPG(std::shared_ptr<uint8_t[]> buffer, int width, int height, size_t size) {
  // One decode task at a time: the decoder, the frame ring and the scratch
  // planes are this task's alone.
  frameconvert::JpegDecoder::Header header;
  const bool headerRead = decoder_.readHeader(buffer.get(), size, header);
  if (headerRead && !jpegSizeMatches(header, width, height)) return;
  QVideoFrame frame;
  if (!headerRead || !decodeJpegInto(buffer.get(), size, header.subsampling, width, height, frame)) {
    frame = fallbackFrame(buffer.get(), size, width, height);
#ifdef OPTAVO_DEMO_BUILD
    // The demo shows the last good frame again, from whichever stream.
    if (!frame.isValid()) {
      const std::lock_guard<std::mutex> lock(mutex_);
      frame = currentFrame_;
    }
#endif
    if (!frame.isValid()) return;
  }
  show(frame);
}

bool CameraFrameRenderer::decodeJpegInto(const uint8_t* jpeg, size_t size, int subsampling, int width,
                                         int height, QVideoFrame& frame) {
  QVideoFrameFormat::PixelFormat pixelFormat = QVideoFrameFormat::Format_ARGB8888;
  if (subsampling == TJSAMP_420) pixelFormat = QVideoFrameFormat::Format_YUV420P;
  // Qt 6.4 allocates YUV422P frames at the size of YUV420P ones, too small
  // for the 4:2:2 chroma planes; 4:2:2 pictures go to the sink as YUYV,
  // which carries the same samples.
  if (subsampling == TJSAMP_422) pixelFormat = QVideoFrameFormat::Format_YUYV;

  // A frame of the ring that nothing shows or holds any more, or a fresh one.
  QVideoFrame decoded = frameRing_.take(frameconvert::frameFormat(width, height, pixelFormat));
  if (!decoded.isValid()) return false;
  bool ok = false;
  if (pixelFormat == QVideoFrameFormat::Format_YUV420P) {
    uint8_t* planes[3] = {decoded.bits(0), decoded.bits(1), decoded.bits(2)};
    const int strides[3] = {decoded.bytesPerLine(0), decoded.bytesPerLine(1), decoded.bytesPerLine(2)};
    bool fits = decoded.planeCount() == 3;
    for (int plane = 0; fits && plane < 3; ++plane)
      fits = tjPlaneWidth(plane, width, TJSAMP_420) <= strides[plane] &&
             static_cast<qsizetype>(strides[plane]) * tjPlaneHeight(plane, height, TJSAMP_420) <=
                 decoded.mappedBytes(plane);
    ok = fits && decoder_.decodeToPlanes(jpeg, size, planes, strides, width, height);
    // JPEG is full range; the sink reads video range only (FrameConvert.h).
    if (ok) frameconvert::jpegPlanesToVideoRange(planes, strides, width, height, TJSAMP_420);
  } else if (pixelFormat == QVideoFrameFormat::Format_YUYV) {
    const bool fits = decoded.bytesPerLine(0) >= (width + (width & 1)) * 2 &&
                      static_cast<qsizetype>(decoded.bytesPerLine(0)) * height <= decoded.mappedBytes(0);
    // JPEG is full range; the sink reads video range only (FrameConvert.h).
    // Decoded and packed a band of rows at a time where the build can;
    // otherwise whole planes first, then packed.
    if (fits && frameconvert::JpegDecoder::decodesInBands()) {
      ok = decoder_.decode422ToVideoRangeYuyv(jpeg, size, decoded.bits(0), decoded.bytesPerLine(0), width,
                                              height);
    } else if (fits) {
      const int strides[3] = {tjPlaneWidth(0, width, TJSAMP_422), tjPlaneWidth(1, width, TJSAMP_422),
                              tjPlaneWidth(2, width, TJSAMP_422)};
      const size_t lumaBytes = static_cast<size_t>(strides[0]) * height;
      const size_t chromaBytes = static_cast<size_t>(strides[1]) * height;
      planarScratch_.resize(lumaBytes + 2 * chromaBytes);
      uint8_t* planes[3] = {planarScratch_.data(), planarScratch_.data() + lumaBytes,
                            planarScratch_.data() + lumaBytes + chromaBytes};
      ok = decoder_.decodeToPlanes(jpeg, size, planes, strides, width, height);
      if (ok)
        frameconvert::packJpeg422ToVideoRangeYuyv(planes, strides, decoded.bits(0), decoded.bytesPerLine(0),
                                                  width, height);
    }
  } else {
    ok = decoded.bytesPerLine(0) >= width * 4 &&
         static_cast<qsizetype>(decoded.bytesPerLine(0)) * height <= decoded.mappedBytes(0) &&
         decoder_.decodeToPixels(jpeg, size, decoded.bits(0), decoded.bytesPerLine(0), width, height,
                                 TJPF_ARGB);
  }
  decoded.unmap();
  if (ok) frame = decoded;
  return ok;
}

QVideoFrame CameraFrameRenderer::fallbackFrame(const uint8_t* jpeg, size_t size, int width, int height) {
  QImage image;
  if (size > static_cast<size_t>(INT_MAX) || !image.loadFromData(jpeg, static_cast<int>(size), "JPG")) {
    spdlog::error("[{}] Can't decode MJPG buffer", cameraIdx_);
    return {};
  }
  if (image.width() != width || image.height() != height) {
    jpegSizeMatches({image.width(), image.height(), -1}, width, height);
    return {};
  }
  // 32-bit ARGB is B, G, R, A in memory on this little-endian machine: the
  // sink's BGRA layout. Grey and paletted JPEGs load in other formats.
  image.convertTo(QImage::Format_ARGB32);
  QVideoFrame frame(frameconvert::frameFormat(width, height, QVideoFrameFormat::Format_BGRA8888));
  if (!frame.map(QVideoFrame::WriteOnly)) return {};
  const size_t line = static_cast<size_t>(width) * 4;
  for (int row = 0; row < height; ++row)
    std::memcpy(frame.bits(0) + static_cast<size_t>(row) * frame.bytesPerLine(0), image.constScanLine(row),
                line);
  frame.unmap();
  return frame;
}

#ifndef OPTAVO_DEMO_BUILD
void CameraFrameRenderer::pushPainted(const std::shared_ptr<uint8_t[]>& buffer, int width, int height,
                                      utils::OP_IMAGE_FORMAT format, size_t size) {
  QPointer<ImagePaintItem> item;
  uint64_t generation = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Frames that come before the item is given, while the last picture is
    // on its way to the item or while the item still paints it, go before
    // any conversion: the item would drop them.
    if (!paintItem_ || paintPending_.load(std::memory_order_acquire) || !paintItem_->isRendererFinished())
      return;
    item = paintItem_;
    generation = paintGeneration_;
  }
  std::shared_ptr<uint8_t[]> picture;
  if (format == OP_FORMAT_MJPG) {
    frameconvert::JpegDecoder& decoder = paintDecoder_;
    frameconvert::JpegDecoder::Header header;
    if (!decoder.readHeader(buffer.get(), size, header)) {
      spdlog::error("[{}] Can't decode MJPG buffer", cameraIdx_);
      return;
    }
    if (!jpegSizeMatches(header, width, height)) return;
    const int pitch = width * 3;
    rgbScratch_.resize(static_cast<size_t>(pitch) * height);
    if (!decoder.decodeToPixels(buffer.get(), size, rgbScratch_.data(), pitch, width, height, TJPF_RGB)) {
      spdlog::error("[{}] Can't decode MJPG buffer", cameraIdx_);
      return;
    }
    picture = frameconvert::rgb888ToRgb565(rgbScratch_.data(), pitch, width, height);
  } else {
    picture = frameconvert::rawToRgb565(buffer.get(), size, format, width, height);
  }
  if (!picture) return;
  // The item lives on the GUI thread and goes when its window closes, maybe
  // while a frame is converted here: the picture reaches it through the GUI
  // thread's queue, where the guard of a deleted item holds. The item drops
  // it while its last picture is not yet painted. A blank-out since the
  // conversion left the background, which a picture of the ended stream must
  // not cover.
  paintPending_.store(true, std::memory_order_release);
  QMetaObject::invokeMethod(
      this,
      [this, item, picture = std::move(picture), width, height, generation,
       source = frameconvert::ShownFrame{QVideoFrame(), buffer, size, width, height, format}]() mutable {
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          if (item && generation == paintGeneration_ && item->updateImage(std::move(picture), width, height))
            paintedFrame_ = std::move(source);
        }
        paintPending_.store(false, std::memory_order_release);
      },
      Qt::QueuedConnection);
}
#endif

#ifdef OPTAVO_DEMO_BUILD
void CameraFrameRenderer::freeVideoFrame() {
  // Without a sink there is nothing to clear. The frame last shown is kept:
  // an undecodable frame of a later stream shows it again.
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!videoSink_) return;
  }
  waitForDecode();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (videoSink_) videoSink_->setVideoFrame(QVideoFrame());
  }
  ++meterGeneration_;
  const std::lock_guard<std::mutex> lock(rateMutex_);
  averagePeriod_ = 0;
  framesSeen_ = 0;
}

frameconvert::ShownFrame CameraFrameRenderer::shownFrame() {
  // The frame last handed to the sink; null without a sink.
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!videoSink_) return {};
  frameconvert::ShownFrame shown;
  shown.frame = currentFrame_;
  return shown;
}
#else
void CameraFrameRenderer::freeVideoFrame() {
  waitForDecode();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    currentFrame_ = QVideoFrame();
    if (utils::isSoftwareSceneEnabled()) {
      ++paintGeneration_;
      paintedFrame_ = frameconvert::ShownFrame();
      if (!paintItem_) return;
      paintItem_->updateBackground();
    } else {
      if (!videoSink_) return;
      videoSink_->setVideoFrame(QVideoFrame());
    }
  }
  ++meterGeneration_;
  const std::lock_guard<std::mutex> lock(rateMutex_);
  averagePeriod_ = 0;
  framesSeen_ = 0;
}

frameconvert::ShownFrame CameraFrameRenderer::shownFrame() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // The painted picture is 16-bit: a photo converts the captured frame it
  // was made from instead.
  if (utils::isSoftwareSceneEnabled()) return paintItem_ ? paintedFrame_ : frameconvert::ShownFrame();
  frameconvert::ShownFrame shown;
  shown.frame = currentFrame_;
  return shown;
}
#endif

QImage CameraFrameRenderer::getFrame() { return shownFrame().toImage(); }
