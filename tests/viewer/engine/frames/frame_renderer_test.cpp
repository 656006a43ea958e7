// The frame renderer: raw and JPEG frames into an offscreen video sink
// (compared through the sink frame's toImage; the colours of every format
// on screen and in photos: colour_table_test.cpp), damaged and oversized JPEGs,
// one decode at a time, decoded frames reused only when free, the 4:2:2
// repack, the preview rate, sinks that change, and the painted
// path of the software scene graph against the sink path.
#include <QElapsedTimer>
#include <QProcess>
#include <QQuickWindow>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QVideoSink>

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "CameraFrameRenderer.h"
#include "CaptureHarness.h"
#include "FrameConvert.h"
#include "FrameRing.h"
#include "FrameSamples.h"
#include "ImagePaintItem.h"
#include "LogCapture.h"
#include "QtTestMain.h"
#include "optavo/FrameColour.h"

namespace {

using samples::kHeight;
using samples::kWidth;

// A sink that keeps the frames it was given, from any thread.
struct Sink {
  QVideoSink sink;
  std::mutex mutex;
  QList<QVideoFrame> frames;

  Sink() {
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, [this](const QVideoFrame& frame) {
      std::lock_guard<std::mutex> lock(mutex);
      frames.append(frame);
    });
  }
  int count() {
    std::lock_guard<std::mutex> lock(mutex);
    return frames.size();
  }
  QVideoFrame last() {
    std::lock_guard<std::mutex> lock(mutex);
    return frames.isEmpty() ? QVideoFrame() : frames.last();
  }
};

void push(CameraFrameRenderer& renderer, const QByteArray& frame, utils::OP_IMAGE_FORMAT format) {
  harness::push(renderer, frame, format, kWidth, kHeight);
}

// A JPEG of RGB noise (a fixed sequence) in the TJSAMP_* subsampling.
QByteArray noiseJpeg(int width, int height, int subsampling) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  uint32_t state = 12345;
  for (uint8_t& sample : rgb) {
    state = state * 1664525u + 1013904223u;
    sample = static_cast<uint8_t>(state >> 24);
  }
  tjhandle compressor = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  QByteArray jpeg;
  if (tjCompress2(compressor, rgb.data(), width, 0, height, TJPF_RGB, &out, &outSize, subsampling, 90, 0) ==
      0)
    jpeg = QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(outSize));
  tjFree(out);
  tjDestroy(compressor);
  return jpeg;
}

// FFmpeg's test pattern with noise as a 4:2:2 JPEG (its encoder writes the
// sampling factors 2x2, 1x2, 1x2); empty when FFmpeg fails.
QByteArray ffmpegJpeg(int width, int height) {
  QProcess ffmpeg;
  ffmpeg.start(
      QStringLiteral("ffmpeg"),
      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
       QStringLiteral("-i"),
       QStringLiteral("testsrc2=size=%1x%2:rate=1,noise=alls=12:allf=t").arg(width).arg(height),
       QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-pix_fmt"),
       QStringLiteral("yuvj422p"), QStringLiteral("-f"), QStringLiteral("mjpeg"), QStringLiteral("-")});
  if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) return {};
  return ffmpeg.readAllStandardOutput();
}

// Waits for any decode task of the global pool.
void settle() { QThreadPool::globalInstance()->waitForDone(); }

}  // namespace

class FrameRendererTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { qunsetenv("QMLSCENE_DEVICE"); }

  void raw_data() {
    QTest::addColumn<QByteArray>("layout");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("pixelFormat");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("YUY2") << QByteArray("YUY2") << int(OP_FORMAT_YUY2) << int(QVideoFrameFormat::Format_YUYV)
                          << QColor(Qt::blue);
    QTest::newRow("UYVY") << QByteArray("UYVY") << int(OP_FORMAT_UYVY) << int(QVideoFrameFormat::Format_UYVY)
                          << QColor(255, 128, 0);
    QTest::newRow("NV12") << QByteArray("NV12") << int(OP_FORMAT_NV12) << int(QVideoFrameFormat::Format_NV12)
                          << QColor(Qt::green);
  }

  void raw() {
    QFETCH(QByteArray, layout);
    QFETCH(int, format);
    QFETCH(int, pixelFormat);
    QFETCH(QColor, colour);
    Sink sink;
    CameraFrameRenderer renderer(0);
    renderer.setVideoSink(&sink.sink);
    const QByteArray frame = samples::rawFrame(layout.constData(), kWidth, kHeight, colour);
    QVERIFY(!frame.isEmpty());
    push(renderer, frame, static_cast<utils::OP_IMAGE_FORMAT>(format));
    QCOMPARE(sink.count(), 1);
    const QVideoFrame shown = sink.last();
    QCOMPARE(int(shown.pixelFormat()), pixelFormat);
    QCOMPARE(shown.size(), QSize(kWidth, kHeight));
    QCOMPARE(shown.surfaceFormat().colorSpace(), QVideoFrameFormat::ColorSpace_BT601);
    QCOMPARE(shown.surfaceFormat().colorRange(), QVideoFrameFormat::ColorRange_Video);
    QVERIFY2(samples::colourDistance(shown.toImage(), colour) <= 4, qPrintable(colour.name()));
    QVERIFY(samples::colourDistance(renderer.getFrame(), colour) <= 4);
  }

  void jpeg_data() {
    QTest::addColumn<QByteArray>("layout");
    QTest::addColumn<int>("pixelFormat");
    QTest::addColumn<int>("bytesPerLine");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("4:2:0") << QByteArray("I420") << int(QVideoFrameFormat::Format_YUV420P) << kWidth
                           << QColor(Qt::blue);
    // Qt 6.4's YUV422P frames are too small for their chroma planes; 4:2:2
    // goes to the sink as YUYV.
    QTest::newRow("4:2:2") << QByteArray("Y42B") << int(QVideoFrameFormat::Format_YUYV) << kWidth * 2
                           << QColor(255, 128, 0);
    // Blue tells A, R, G, B from B, G, R, A.
    QTest::newRow("4:4:4") << QByteArray("Y444") << int(QVideoFrameFormat::Format_ARGB8888) << kWidth * 4
                           << QColor(Qt::blue);
    QTest::newRow("grey") << QByteArray("GRAY8") << int(QVideoFrameFormat::Format_ARGB8888) << kWidth * 4
                          << QColor(128, 128, 128);
  }

  void jpeg() {
    QFETCH(QByteArray, layout);
    QFETCH(int, pixelFormat);
    QFETCH(int, bytesPerLine);
    QFETCH(QColor, colour);
    Sink sink;
    CameraFrameRenderer renderer(0);
    renderer.setVideoSink(&sink.sink);
    const QByteArray jpeg = samples::jpegFrame(layout.constData(), kWidth, kHeight, colour);
    QVERIFY(!jpeg.isEmpty());
    push(renderer, jpeg, OP_FORMAT_MJPG);
    settle();
    QCOMPARE(sink.count(), 1);
    QVideoFrame shown = sink.last();
    QCOMPARE(int(shown.pixelFormat()), pixelFormat);
    QCOMPARE(shown.size(), QSize(kWidth, kHeight));
    // The JPEG's full-range planes are moved into video range: Qt 6.4 reads
    // a frame tagged full range with a wrong matrix (GL) or as video range
    // (CPU), so every frame goes to the sink as BT.601 video range.
    QCOMPARE(shown.surfaceFormat().colorSpace(), QVideoFrameFormat::ColorSpace_BT601);
    QCOMPARE(shown.surfaceFormat().colorRange(), QVideoFrameFormat::ColorRange_Video);
    QVERIFY(shown.map(QVideoFrame::ReadOnly));
    QCOMPARE(shown.bytesPerLine(0), bytesPerLine);
    shown.unmap();
    QVERIFY2(samples::colourDistance(shown.toImage(), colour) <= 8, qPrintable(colour.name()));
  }

  // At shut-down the window's sinks are destroyed while capture threads
  // still push frames: once released, a sink is neither given frames nor
  // touched, so deleting it under a running producer is safe (the
  // sanitizer build reports any use after free).
  void releasedSinkIsNotTouchedByARunningProducer() {
    for (const auto format : {OP_FORMAT_YUY2, OP_FORMAT_MJPG}) {
      auto* sink = new Sink;
      CameraFrameRenderer renderer(0);
      renderer.setVideoSink(&sink->sink);
      const QByteArray frame = format == OP_FORMAT_MJPG ? samples::jpegFrame("I420", kWidth, kHeight, Qt::red)
                                                        : samples::rawFrame("YUY2", kWidth, kHeight, Qt::red);
      std::atomic<bool> stop{false};
      std::atomic<int> pushed{0};
      std::thread producer([&] {
        while (!stop) {
          push(renderer, frame, format);
          ++pushed;
        }
      });
      // Released once the sink has shown a frame (a JPEG is decoded on the
      // pool, after its push).
      QElapsedTimer waited;
      waited.start();
      while (sink->count() == 0 && waited.elapsed() < optavo_test::waitMs(20000)) std::this_thread::yield();
      const bool showed = sink->count() > 0;
      renderer.releaseOutputs();
      settle();
      delete sink;
      const int after = pushed + 20;
      while (pushed < after) std::this_thread::yield();
      stop = true;
      producer.join();
      settle();
      QVERIFY(showed);
      QCOMPARE(renderer.videoSink(), nullptr);
    }
  }

  void damagedJpegKeepsThePicture() {
    doubles::LogCapture log;
    Sink sink;
    CameraFrameRenderer renderer(2);
    renderer.setVideoSink(&sink.sink);
    const QByteArray jpeg = samples::jpegFrame("I420", kWidth, kHeight, Qt::red);
    push(renderer, jpeg, OP_FORMAT_MJPG);
    settle();
    QCOMPARE(sink.count(), 1);
    push(renderer, jpeg.left(120), OP_FORMAT_MJPG);
    settle();
    QCOMPARE(sink.count(), 1);
    QCOMPARE(log.lines(), QStringList{QStringLiteral("error [2] Can't decode MJPG buffer")});
    QVERIFY(samples::colourDistance(renderer.getFrame(), Qt::red) <= 8);
  }

  // A JPEG larger than the stream would be decoded past the frame's end.
  void oversizedJpegIsDropped() {
    doubles::LogCapture log;
    Sink sink;
    CameraFrameRenderer renderer(1);
    renderer.setVideoSink(&sink.sink);
    for (const char* layout : {"I420", "Y42B", "Y444"}) {
      const QByteArray jpeg = samples::jpegFrame(layout, kWidth * 2, kHeight * 2, Qt::red);
      // The buffer is as large as the JPEG, the stream a quarter of it.
      renderer.pushFrame(samples::captureBuffer(jpeg, kWidth, kHeight), kWidth, kHeight, OP_FORMAT_MJPG,
                         static_cast<size_t>(jpeg.size()));
      settle();
    }
    QCOMPARE(sink.count(), 0);
    QCOMPARE(log.lines(),
             QStringList(3, QStringLiteral("error [1] MJPG frame of 640x480 in a 320x240 stream dropped")));
  }

  void oneDecodeAtATime() {
    Sink sink;
    CameraFrameRenderer renderer(0);
    renderer.setVideoSink(&sink.sink);
    // Hold the pool's only thread, so the first decode waits.
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore release;
    pool->start([&] { release.acquire(); });
    push(renderer, samples::jpegFrame("I420", kWidth, kHeight, Qt::red), OP_FORMAT_MJPG);
    push(renderer, samples::jpegFrame("I420", kWidth, kHeight, Qt::green), OP_FORMAT_MJPG);
    push(renderer, samples::jpegFrame("I420", kWidth, kHeight, Qt::green), OP_FORMAT_MJPG);
    release.release();
    settle();
    pool->setMaxThreadCount(threads);
    QCOMPARE(sink.count(), 1);
    QVERIFY(samples::colourDistance(sink.last().toImage(), Qt::red) <= 8);
    push(renderer, samples::jpegFrame("I420", kWidth, kHeight, Qt::blue), OP_FORMAT_MJPG);
    settle();
    QCOMPARE(sink.count(), 2);
    QVERIFY(samples::colourDistance(sink.last().toImage(), Qt::blue) <= 8);
  }

  // Decoded pictures go into reused frames: a frame the sink (or anyone
  // else) still holds is never written again, and photos of the frame
  // shown carry its picture, also when its memory held an earlier one.
  void jpegFramesAreReusedOnlyWhenFree_data() {
    QTest::addColumn<QByteArray>("layout");
    QTest::newRow("4:2:0") << QByteArray("I420");
    QTest::newRow("4:2:2") << QByteArray("Y42B");
    QTest::newRow("4:4:4") << QByteArray("Y444");
  }

  void jpegFramesAreReusedOnlyWhenFree() {
    QFETCH(QByteArray, layout);
    const QList<QColor> colours = {Qt::red,   Qt::green,           Qt::blue,   Qt::yellow, Qt::cyan,
                                   Qt::white, QColor(255, 128, 0), Qt::magenta};
    // Every frame the sink was given stays held.
    {
      Sink sink;
      CameraFrameRenderer renderer(0);
      renderer.setVideoSink(&sink.sink);
      for (const QColor& colour : colours) {
        push(renderer, samples::jpegFrame(layout.constData(), kWidth, kHeight, colour), OP_FORMAT_MJPG);
        settle();
      }
      QCOMPARE(sink.count(), colours.size());
      for (int i = 0; i < colours.size(); ++i)
        QVERIFY2(samples::colourDistance(sink.frames[i].toImage(), colours[i]) <= 8,
                 qPrintable(colours[i].name()));
    }
    // Only the sink's own frame is held: frames are reused, and what is
    // shown and photographed is the newest picture.
    {
      QVideoSink sink;
      CameraFrameRenderer renderer(0);
      renderer.setVideoSink(&sink);
      for (const QColor& colour : colours) {
        push(renderer, samples::jpegFrame(layout.constData(), kWidth, kHeight, colour), OP_FORMAT_MJPG);
        settle();
        QCoreApplication::sendPostedEvents();
        QVERIFY2(samples::colourDistance(renderer.getFrame(), colour) <= 8, qPrintable(colour.name()));
        QVERIFY(sink.videoFrame().isValid());
      }
    }
  }

  void frameRingTakesOnlyFramesNoOneElseHolds() {
    QVERIFY(FrameRing::canCountHolders());
    FrameRing ring;
    const QVideoFrameFormat format(QSize(64, 16), QVideoFrameFormat::Format_YUYV);
    const auto fill = [](QVideoFrame& frame, char value) {
      std::memset(frame.bits(0), value, static_cast<size_t>(frame.mappedBytes(0)));
      frame.unmap();
    };
    const auto filledWith = [](QVideoFrame frame, char value) {
      if (!frame.map(QVideoFrame::ReadOnly)) return false;
      const QByteArray bytes(reinterpret_cast<const char*>(frame.bits(0)), frame.mappedBytes(0));
      frame.unmap();
      return bytes == QByteArray(bytes.size(), value);
    };
    QVideoFrame first = ring.take(format);
    QVERIFY(first.isValid());
    QCOMPARE(first.mapMode(), QVideoFrame::WriteOnly);
    fill(first, 1);
    // Held here: the next take is a fresh frame.
    QVideoFrame second = ring.take(format);
    QVERIFY(second.isValid());
    fill(second, 2);
    QVERIFY(filledWith(first, 1));
    QCOMPARE(ring.freshFrames(), size_t{2});
    // Let go: it is taken again.
    second = QVideoFrame();
    QVideoFrame again = ring.take(format);
    QCOMPARE(ring.freshFrames(), size_t{2});
    fill(again, 3);
    QVERIFY(filledWith(first, 1));
    again = QVideoFrame();
    // Mapped by a reader (the ring's copy and the reader's copy): not taken.
    QVideoFrame reader = first;
    first = QVideoFrame();
    QVERIFY(reader.map(QVideoFrame::ReadOnly));
    QVideoFrame other = ring.take(format);
    QVERIFY(other.isValid());
    QVERIFY(other.bits(0) != reader.bits(0));
    other.unmap();
    reader.unmap();
    // Another format never reuses a frame of the old one.
    const size_t before = ring.freshFrames();
    QVideoFrame larger = ring.take(QVideoFrameFormat(QSize(128, 16), QVideoFrameFormat::Format_YUYV));
    QVERIFY(larger.isValid());
    QCOMPARE(larger.mappedBytes(0), 128 * 16 * 2);
    QCOMPARE(ring.freshFrames(), before + 1);
    larger.unmap();
    // A full ring of held frames: fresh frames, the held ones untouched.
    QList<QVideoFrame> held{reader, other, larger};
    for (size_t i = 0; i < FrameRing::kFrames + 2; ++i) {
      QVideoFrame frame = ring.take(format);
      QVERIFY(frame.isValid());
      fill(frame, 4);
      held.append(frame);
    }
    QVERIFY(filledWith(reader, 1));
  }

  // The 4:2:2 planes packed into YUYV against a plain reference, at widths
  // around the vector steps and with padded rows.
  void packs422IntoYuyv() {
    for (const int width : {1, 2, 3, 15, 16, 17, 31, 32, 33, 47, 64, 65, 100}) {
      const int height = 3;
      const int chroma = (width + 1) / 2;
      const int strides[3] = {width + 7, chroma + 5, chroma + 3};
      std::vector<uint8_t> y(static_cast<size_t>(strides[0]) * height),
          u(static_cast<size_t>(strides[1]) * height), v(static_cast<size_t>(strides[2]) * height);
      uint8_t value = 0;
      for (auto* plane : {&y, &u, &v})
        for (uint8_t& sample : *plane) sample = value += 37;
      const uint8_t* planes[3] = {y.data(), u.data(), v.data()};
      const int pitch = width * 2 + (width & 1) * 2 + 6;
      std::vector<uint8_t> packed(static_cast<size_t>(pitch) * height, 0xEE);
      frameconvert::packPlanar422ToYuyv(planes, strides, packed.data(), pitch, width, height);
      for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
          const uint8_t* macropixel = packed.data() + static_cast<size_t>(row) * pitch + (x / 2) * 4;
          QCOMPARE(macropixel[(x & 1) * 2], y[static_cast<size_t>(row * strides[0] + x)]);
          QCOMPARE(macropixel[1], u[static_cast<size_t>(row * strides[1] + x / 2)]);
          QCOMPARE(macropixel[3], v[static_cast<size_t>(row * strides[2] + x / 2)]);
        }
        // Nothing is written past the row.
        const int written = ((width + 1) / 2) * 4;
        for (int x = written; x < pitch; ++x)
          QCOMPARE(packed[static_cast<size_t>(row) * pitch + static_cast<size_t>(x)], uint8_t{0xEE});
      }
    }
  }

  // JPEG planes moved from full into video range: packed into YUYV in one
  // pass, and in place (4:2:0), against the two steps of before (each code
  // through the colour encoding's conversion, then the packing), byte for
  // byte: every code in every lane, 0 and 255 at both row ends, widths
  // around the vector steps, padded rows; the vector steps (SSE2, NEON) and
  // the scalar ones.
  void movesJpegRange_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("vectorised");
    for (const bool vectorised : {true, false})
      for (const int width : {1, 2, 3, 15, 16, 17, 31, 32, 33, 47, 64, 65, 100, 514, 1920})
        QTest::addRow("%s, %d wide", vectorised ? "vector steps" : "scalar steps", width)
            << width << vectorised;
  }

  void movesJpegRange() {
    QFETCH(int, width);
    QFETCH(bool, vectorised);
    using optavo::colour::kJpegFrames;
    using optavo::colour::kRawFrames;
    const int height = 4;
    const int chroma = (width + 1) / 2;
    const int strides[3] = {width + 7, chroma + 5, chroma + 3};
    std::vector<uint8_t> y(static_cast<size_t>(strides[0]) * height),
        u(static_cast<size_t>(strides[1]) * height), v(static_cast<size_t>(strides[2]) * height);
    // Every code at every position modulo 16 over the rows, and the
    // extremes at the ends of each row.
    int next = 0;
    for (auto* plane : {&y, &u, &v}) {
      const int stride = plane == &y ? strides[0] : plane == &u ? strides[1] : strides[2];
      const int samples = plane == &y ? width : chroma;
      for (size_t i = 0; i < plane->size(); ++i) (*plane)[i] = static_cast<uint8_t>(next = (next + 97) % 256);
      for (int row = 0; row < height; ++row) {
        (*plane)[static_cast<size_t>(row * stride)] = row & 1 ? 255 : 0;
        (*plane)[static_cast<size_t>(row * stride + samples - 1)] = row & 1 ? 0 : 255;
      }
    }
    // Before: each code moved on its own, then packed.
    std::vector<uint8_t> ry = y, ru = u, rv = v;
    for (uint8_t& code : ry) code = optavo::colour::convertLuma(kJpegFrames, kRawFrames, code);
    for (auto* plane : {&ru, &rv})
      for (uint8_t& code : *plane) code = optavo::colour::convertChroma(kJpegFrames, kRawFrames, code);
    const int pitch = width * 2 + (width & 1) * 2 + 6;
    std::vector<uint8_t> expected(static_cast<size_t>(pitch) * height, 0xEE);
    const uint8_t* referencePlanes[3] = {ry.data(), ru.data(), rv.data()};
    frameconvert::packPlanar422ToYuyv(referencePlanes, strides, expected.data(), pitch, width, height);

    // In one pass, into rows aligned to 16 bytes (streamed) and not.
    for (const size_t shift : {size_t{0}, size_t{3}}) {
      std::vector<uint8_t> storage(static_cast<size_t>(pitch) * height + 32, 0xEE);
      uint8_t* packed = storage.data() + (16 - reinterpret_cast<uintptr_t>(storage.data()) % 16) % 16 + shift;
      const uint8_t* planes[3] = {y.data(), u.data(), v.data()};
      frameconvert::packJpeg422ToVideoRangeYuyv(planes, strides, packed, pitch, width, height, vectorised);
      QVERIFY(std::equal(expected.begin(), expected.end(), packed));
    }

    // In place, the planes of a 4:2:0 picture (height 4: two chroma rows).
    std::vector<uint8_t> my = y, mu = u, mv = v;
    uint8_t* inPlace[3] = {my.data(), mu.data(), mv.data()};
    frameconvert::jpegPlanesToVideoRange(inPlace, strides, width, height, TJSAMP_420, vectorised);
    for (int row = 0; row < height; ++row)
      for (int x = 0; x < width; ++x)
        QCOMPARE(my[static_cast<size_t>(row * strides[0] + x)],
                 ry[static_cast<size_t>(row * strides[0] + x)]);
    for (int row = 0; row < height; ++row)
      for (int x = 0; x < chroma; ++x) {
        const size_t at = static_cast<size_t>(row * strides[1] + x);
        const size_t atV = static_cast<size_t>(row * strides[2] + x);
        // Rows below the chroma planes' height are left alone.
        QCOMPARE(mu[at], row < 2 ? ru[at] : u[at]);
        QCOMPARE(mv[atV], row < 2 ? rv[atV] : v[atV]);
      }
  }

  // A 4:2:2 JPEG decoded and packed a band of rows at a time gives the
  // codes of the whole-plane decode followed by the packing, byte for byte
  // (rows of noise, sizes that end inside a row of blocks, odd widths, the
  // encoder of the GStreamer pipelines and of the simulated cameras), and
  // the renderer shows those bytes. Other subsamplings, other sizes and
  // damaged data are refused where the whole-plane decode refuses them.
  void decodesInBands_data() {
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("decodes");
    for (const QSize size : {QSize(1920, 1080), QSize(33, 17), QSize(16, 8), QSize(2, 1), QSize(46, 9)})
      QTest::addRow("noise %dx%d", size.width(), size.height())
          << noiseJpeg(size.width(), size.height(), TJSAMP_422) << size.width() << size.height() << true;
    QTest::newRow("pipeline 4:2:2") << samples::jpegFrame("Y42B", 64, 48, QColor(200, 30, 90)) << 64 << 48
                                    << true;
    QTest::newRow("simulated camera 4:2:2")
        << samples::cameraFrame("MJPG", "4:2:2", 320, 240, QColor(20, 160, 220)) << 320 << 240 << true;
    // 4:2:2 written with the sampling factors 2x2, 1x2, 1x2.
    QTest::newRow("FFmpeg 4:2:2") << ffmpegJpeg(100, 36) << 100 << 36 << true;
    QTest::newRow("4:2:0") << noiseJpeg(64, 48, TJSAMP_420) << 64 << 48 << false;
    QTest::newRow("4:4:4") << noiseJpeg(64, 48, TJSAMP_444) << 64 << 48 << false;
    QTest::newRow("another size") << noiseJpeg(64, 48, TJSAMP_422) << 64 << 40 << false;
    QTest::newRow("cut short") << noiseJpeg(640, 480, TJSAMP_422).left(20000) << 640 << 480 << false;
    QByteArray damaged = noiseJpeg(640, 480, TJSAMP_422);
    damaged.replace(damaged.size() / 2, 64, QByteArray(64, '\xFF'));
    QTest::newRow("damaged") << damaged << 640 << 480 << false;
    QTest::newRow("not a JPEG") << QByteArray(4096, '\x5A') << 64 << 48 << false;
  }

  void decodesInBands() {
    QFETCH(QByteArray, jpeg);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, decodes);
    QVERIFY(!jpeg.isEmpty());
    const auto* data = reinterpret_cast<const uint8_t*>(jpeg.constData());
    const auto size = static_cast<size_t>(jpeg.size());
    const int pitch = (width + (width & 1)) * 2 + 12;
    // Before: the whole planes, then packed.
    frameconvert::JpegDecoder whole;
    const int strides[3] = {tjPlaneWidth(0, width, TJSAMP_422), tjPlaneWidth(1, width, TJSAMP_422),
                            tjPlaneWidth(2, width, TJSAMP_422)};
    std::vector<uint8_t> y(static_cast<size_t>(strides[0]) * height),
        u(static_cast<size_t>(strides[1]) * height), v(static_cast<size_t>(strides[2]) * height);
    uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    frameconvert::JpegDecoder::Header header;
    const bool wholeDecodes = whole.readHeader(data, size, header) && header.subsampling == TJSAMP_422 &&
                              header.width == width && header.height == height &&
                              whole.decodeToPlanes(data, size, planes, strides, width, height);
    QCOMPARE(wholeDecodes, decodes);
    std::vector<uint8_t> expected(static_cast<size_t>(pitch) * height, 0xEE);
    const uint8_t* decodedPlanes[3] = {y.data(), u.data(), v.data()};
    if (decodes)
      frameconvert::packJpeg422ToVideoRangeYuyv(decodedPlanes, strides, expected.data(), pitch, width,
                                                height);

    // In bands, twice with one decoder (its state is reused).
    frameconvert::JpegDecoder bands;
    for (int round = 0; round < 2; ++round) {
      std::vector<uint8_t> packed(static_cast<size_t>(pitch) * height, 0xEE);
      const bool decoded = bands.decode422ToVideoRangeYuyv(data, size, packed.data(), pitch, width, height);
      QCOMPARE(decoded, decodes && frameconvert::JpegDecoder::decodesInBands());
      if (decoded) QVERIFY(packed == expected);
    }

    // What the renderer shows.
    if (!decodes) return;
    Sink sink;
    CameraFrameRenderer renderer(0);
    renderer.setVideoSink(&sink.sink);
    harness::push(renderer, jpeg, OP_FORMAT_MJPG, width, height);
    settle();
    QCOMPARE(sink.count(), 1);
    QVideoFrame shown = sink.last();
    QCOMPARE(int(shown.pixelFormat()), int(QVideoFrameFormat::Format_YUYV));
    QVERIFY(shown.map(QVideoFrame::ReadOnly));
    const int line = (width + (width & 1)) * 2;
    for (int row = 0; row < height; ++row)
      QVERIFY2(
          std::memcmp(shown.bits(0) + static_cast<size_t>(row) * shown.bytesPerLine(0),
                      expected.data() + static_cast<size_t>(row) * pitch, static_cast<size_t>(line)) == 0,
          qPrintable(QStringLiteral("row %1").arg(row)));
    shown.unmap();
  }

  void previewRateAfterABlankOut() {
    QVideoSink sink;
    CameraFrameRenderer renderer(0);
    renderer.setVideoSink(&sink);
    const QByteArray frame = samples::rawFrame("YUY2", kWidth, kHeight, Qt::red);
    push(renderer, frame, OP_FORMAT_YUY2);
    QTest::qWait(20);
    push(renderer, frame, OP_FORMAT_YUY2);
    const double rate = renderer.previewFps();
    QVERIFY(rate > 0);
    // The blank-out comes from the capture thread; its empty frame reaches
    // the meter later, on the GUI thread.
    std::thread([&] { renderer.freeVideoFrame(); }).join();
    QVERIFY(sink.videoFrame().isValid() == false);
    QCoreApplication::processEvents();
    QTest::qWait(5);
    push(renderer, frame, OP_FORMAT_YUY2);
    QCOMPARE(renderer.previewFps(), rate);
    QTest::qWait(5);
    push(renderer, frame, OP_FORMAT_YUY2);
    QVERIFY(renderer.previewFps() != rate);
  }

  void noSinkShowsNothing() {
    CameraFrameRenderer renderer(0);
    push(renderer, samples::rawFrame("YUY2", kWidth, kHeight, Qt::red), OP_FORMAT_YUY2);
    push(renderer, samples::jpegFrame("I420", kWidth, kHeight, Qt::red), OP_FORMAT_MJPG);
    settle();
    QVERIFY(renderer.getFrame().isNull());
    renderer.freeVideoFrame();
  }

  void newSinkReplacesTheOld() {
    Sink tile;
    Sink popOut;
    CameraFrameRenderer renderer(0);
    QSignalSpy changed(&renderer, &CameraFrameRenderer::videoSinkChanged);
    renderer.setVideoSink(&tile.sink);
    renderer.setVideoSink(&tile.sink);  // the same sink again: ignored
    QCOMPARE(changed.count(), 1);
    renderer.setVideoSink(&popOut.sink);
    QCOMPARE(renderer.videoSink(), &popOut.sink);
    const QByteArray frame = samples::rawFrame("YUY2", kWidth, kHeight, Qt::red);
    push(renderer, frame, OP_FORMAT_YUY2);
    QCOMPARE(tile.count(), 0);
    QCOMPARE(popOut.count(), 1);
    // The old sink no longer drives the preview rate.
    const QVideoFrame shown = popOut.last();
    tile.sink.setVideoFrame(shown);
    QTest::qWait(5);
    tile.sink.setVideoFrame(shown);
    QCOMPARE(renderer.previewFps(), 0.0);
    renderer.setVideoSink(&tile.sink);
    const int before = tile.count();
    push(renderer, frame, OP_FORMAT_YUY2);
    QCOMPARE(tile.count(), before + 1);
    QCOMPARE(changed.count(), 3);
  }

  void sinkIsIgnoredInTheSoftwareScene() {
    qputenv("QMLSCENE_DEVICE", "softwarecontext");
    QVideoSink sink;
    CameraFrameRenderer renderer(0);
    renderer.setVideoSink(&sink);
    QCOMPARE(renderer.videoSink(), nullptr);
  }

  // Both scene graphs show a frame in the same colour.
  void paintedMatchesTheSink_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QColor>("colour");
    const QColor orange(255, 128, 0);
    QTest::newRow("YUY2") << int(OP_FORMAT_YUY2) << samples::rawFrame("YUY2", kWidth, kHeight, orange)
                          << orange;
    QTest::newRow("NV12") << int(OP_FORMAT_NV12) << samples::rawFrame("NV12", kWidth, kHeight, Qt::blue)
                          << QColor(Qt::blue);
    QTest::newRow("MJPEG") << int(OP_FORMAT_MJPG) << samples::jpegFrame("Y42B", kWidth, kHeight, orange)
                           << orange;
  }

  void paintedMatchesTheSink() {
    QFETCH(int, format);
    QFETCH(QByteArray, frame);
    QFETCH(QColor, colour);
    const auto pixelFormat = static_cast<utils::OP_IMAGE_FORMAT>(format);

    Sink sink;
    CameraFrameRenderer sinkRenderer(0);
    sinkRenderer.setVideoSink(&sink.sink);
    push(sinkRenderer, frame, pixelFormat);
    settle();
    const QImage sinkImage = sink.last().toImage();

    qputenv("QMLSCENE_DEVICE", "softwarecontext");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQuickWindow window;
    window.resize(kWidth, kHeight);
    auto* item = new ImagePaintItem(window.contentItem());
    item->setSize(QSizeF(kWidth, kHeight));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, optavo_test::waitMs(20000)));
    CameraFrameRenderer renderer(0);
    renderer.setImagePaintItem(item);
    QTRY_VERIFY(item->isRendererFinished());
    // From the capture thread, as the stream does.
    std::thread([&] { push(renderer, frame, pixelFormat); }).join();
    // A frame while the picture is on its way to the item (it reaches the
    // item through the GUI thread's queue) is dropped before any conversion.
    std::thread([&] {
      push(renderer, samples::rawFrame("YUY2", kWidth, kHeight, Qt::white), OP_FORMAT_YUY2);
    }).join();
    QTRY_VERIFY(samples::colourDistance(window.grabWindow(), colour) <= 8);
    QTRY_VERIFY(item->isRendererFinished());
    const QImage painted = window.grabWindow();
    QVERIFY2(samples::colourDistance(painted, colour) <= 8, qPrintable(painted.pixelColor(10, 10).name()));
    const QColor fromSink = sinkImage.pixelColor(kWidth / 2, kHeight / 2);
    QVERIFY2(samples::colourDistance(painted, fromSink) <= 8, qPrintable(fromSink.name()));
    QCOMPARE(renderer.getFrame().size(), QSize(kWidth, kHeight));
    // A blank-out shows the background again.
    renderer.freeVideoFrame();
    QTRY_COMPARE(window.grabWindow().pixelColor(10, 10), QColor(0, 58, 102));
  }

  // A GUI thread that falls behind: the sink is given every frame from the
  // capture thread and keeps the newest, and the GUI thread is told once; the
  // frames it never came to are counted as dropped.
  void framesGivenWhileTheGuiThreadIsBusy() {
    QVideoSink sink;
    CameraFrameRenderer renderer(0);
    renderer.setVideoSink(&sink);
    const QByteArray red = samples::rawFrame("YUY2", kWidth, kHeight, Qt::red);
    const QByteArray blue = samples::rawFrame("YUY2", kWidth, kHeight, Qt::blue);
    // This thread processes no events meanwhile.
    std::thread([&] {
      for (int i = 0; i < 9; ++i) push(renderer, red, OP_FORMAT_YUY2);
      push(renderer, blue, OP_FORMAT_YUY2);
    }).join();
    QCOMPARE(renderer.framesDropped(), uint64_t(9));
    QVERIFY(samples::colourDistance(sink.videoFrame().toImage(), Qt::blue) <= 4);
    // Once the GUI thread has come to it, the next frame is told again.
    QCoreApplication::sendPostedEvents();
    std::thread([&] { push(renderer, red, OP_FORMAT_YUY2); }).join();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(renderer.framesDropped(), uint64_t(9));
  }

  // A frame that comes while the painted item has not painted the last one
  // is dropped before any conversion: a damaged JPEG then logs nothing.
  void paintedItemStillPaintingTakesNoConversion() {
    qputenv("QMLSCENE_DEVICE", "softwarecontext");
    doubles::LogCapture log;
    ImagePaintItem item;  // in no window: never painted
    CameraFrameRenderer renderer(2);
    renderer.setImagePaintItem(&item);
    std::thread([&] {
      push(renderer, samples::rawFrame("YUY2", kWidth, kHeight, Qt::red), OP_FORMAT_YUY2);
    }).join();
    QCoreApplication::sendPostedEvents();
    QVERIFY(!item.isRendererFinished());
    const QByteArray damaged(4096, '\x55');
    std::thread([&] { push(renderer, damaged, OP_FORMAT_MJPG); }).join();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(log.lines(), QStringList());
    // The item keeps the picture it took.
    QVERIFY(samples::colourDistance(item.getImage(), Qt::red) <= 8);
  }

  // The painted item ends a stream on its background, whichever item the
  // tile had (its own or its pop-out's), even when the stream's last picture
  // was still on its way through the GUI thread's queue; the next stream
  // (after a device switch) is painted again.
  void paintedItemEndsOnTheBackground_data() {
    QTest::addColumn<bool>("popOut");
    QTest::addColumn<bool>("nextStream");
    QTest::newRow("the tile's item") << false << false;
    QTest::newRow("the pop-out's item") << true << false;
    QTest::newRow("then the next stream") << false << true;
  }
  void paintedItemEndsOnTheBackground() {
    QFETCH(bool, popOut);
    QFETCH(bool, nextStream);
    qputenv("QMLSCENE_DEVICE", "softwarecontext");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQuickWindow window;
    window.resize(2 * kWidth, kHeight);
    auto* tileItem = new ImagePaintItem(window.contentItem());
    tileItem->setSize(QSizeF(kWidth, kHeight));
    auto* popOutItem = new ImagePaintItem(window.contentItem());
    popOutItem->setSize(QSizeF(kWidth, kHeight));
    popOutItem->setX(kWidth);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, optavo_test::waitMs(20000)));
    CameraFrameRenderer renderer(0);
    renderer.setImagePaintItem(tileItem);
    if (popOut) renderer.setImagePaintItem(popOutItem);
    ImagePaintItem* item = popOut ? popOutItem : tileItem;
    const QPoint inside = item->mapToScene(QPointF(kWidth / 2, kHeight / 2)).toPoint();
    const QColor background(0, 58, 102);
    QTRY_COMPARE(window.grabWindow().pixelColor(inside), background);
    // The stream's last frame and its end, both from the capture thread.
    std::thread([&] {
      push(renderer, samples::rawFrame("YUY2", kWidth, kHeight, Qt::red), OP_FORMAT_YUY2);
      renderer.freeVideoFrame();
    }).join();
    QCoreApplication::sendPostedEvents();
    QTRY_VERIFY(item->isRendererFinished());
    QCOMPARE(window.grabWindow().pixelColor(inside), background);
    if (!nextStream) return;
    std::thread([&] {
      push(renderer, samples::rawFrame("YUY2", kWidth, kHeight, Qt::green), OP_FORMAT_YUY2);
    }).join();
    QTRY_VERIFY(samples::colourDistance(window.grabWindow().copy(0, 0, kWidth, kHeight), Qt::green) <= 8);
  }

  void paintedPathDropsOversizedJpeg() {
    qputenv("QMLSCENE_DEVICE", "softwarecontext");
    doubles::LogCapture log;
    ImagePaintItem item;
    CameraFrameRenderer renderer(3);
    renderer.setImagePaintItem(&item);
    const QByteArray jpeg = samples::jpegFrame("Y42B", kWidth * 2, kHeight, Qt::red);
    renderer.pushFrame(samples::captureBuffer(jpeg, kWidth, kHeight), kWidth, kHeight, OP_FORMAT_MJPG,
                       static_cast<size_t>(jpeg.size()));
    QVERIFY(item.isRendererFinished());
    QCOMPARE(log.lines(),
             QStringList{QStringLiteral("error [3] MJPG frame of 640x240 in a 320x240 stream dropped")});
  }
};

OPTAVO_QT_TEST_MAIN(FrameRendererTest)
#include "frame_renderer_test.moc"
