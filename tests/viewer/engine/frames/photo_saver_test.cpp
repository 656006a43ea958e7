// Photos of the shown frame: file formats, two tiles in the same
// millisecond, a folder removed after the check, the raw photo handed to
// the capture thread, the full depth of a smooth ramp in either scene graph,
// a saver left running at shut-down, and the memory of a photo's picture.
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSettings>
#include <QTest>
#include <QThreadPool>
#include <QVideoSink>

#include <algorithm>
#include <cstdlib>
#include <set>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "CaptureHarness.h"
#include "FrameRing.h"
#include "FrameSamples.h"
#include "ImagePaintItem.h"
#include "LogCapture.h"
#include "PhotoSaverThread.h"
#include "QtTestMain.h"

namespace {

using samples::kHeight;
using samples::kWidth;

// 2026-01-02 03:04:05.678 UTC, for every photo.
std::chrono::system_clock::time_point fixedTime() {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(1767323045678));
}

// Makes the renderer show a frame of one colour.
void showColour(CameraFrameRenderer& renderer, QColor colour) {
  harness::push(renderer, samples::rawFrame("YUY2", kWidth, kHeight, colour), OP_FORMAT_YUY2, kWidth,
                kHeight);
}

// A grey ramp from left to right, the same in every row: raw frames over
// the whole video range (codes 16 to 235), JPEG frames over the whole full
// range (0 to 255).
QByteArray rampFrame(const QByteArray& format, int width, int height) {
  if (format == "MJPG") {
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int row = 0; row < height; ++row)
      for (int x = 0; x < width; ++x)
        image.scanLine(row)[x] = static_cast<uint8_t>((x * 255 + (width - 1) / 2) / (width - 1));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPG");
    writer.setQuality(100);
    return writer.write(image.convertToFormat(QImage::Format_RGB888)) ? jpeg : QByteArray();
  }
  const auto luma = [width](int x) {
    return static_cast<char>(16 + (x * 219 + (width - 1) / 2) / (width - 1));
  };
  QByteArray frame;
  if (format == "NV12") {
    frame = QByteArray(width * height * 3 / 2, char(128));
    for (int row = 0; row < height; ++row)
      for (int x = 0; x < width; ++x) frame[row * width + x] = luma(x);
    return frame;
  }
  frame = QByteArray(width * height * 2, char(128));
  const int lumaAt = format == "YUY2" ? 0 : 1;
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x) frame[row * width * 2 + x * 2 + lumaAt] = luma(x);
  return frame;
}

// Bytes the allocator has handed out and not had back, in its heaps and in
// mappings of single blocks.
size_t allocatedBytes() {
#ifdef __GLIBC__
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#else
  return 0;
#endif
}

// Shows the frame of the named format through the renderer, into the sink
// or (software) into the software scene's item; true once it is shown.
// The software scene stays chosen (QMLSCENE_DEVICE) until the caller's
// photo has read it.
bool showRamp(CameraFrameRenderer& renderer, QVideoSink& sink, ImagePaintItem& item, bool software,
              const QByteArray& format, const QByteArray& frame, int width, int height) {
  if (software) {
    qputenv("QMLSCENE_DEVICE", "softwarecontext");
    renderer.setImagePaintItem(&item);
  } else {
    renderer.setVideoSink(&sink);
  }
  const auto opFormat = format == "MJPG"   ? OP_FORMAT_MJPG
                        : format == "NV12" ? OP_FORMAT_NV12
                        : format == "YUY2" ? OP_FORMAT_YUY2
                                           : OP_FORMAT_UYVY;
  harness::push(renderer, frame, opFormat, width, height);
  QThreadPool::globalInstance()->waitForDone();
  return QTest::qWaitFor([&renderer] { return !renderer.shownFrame().isNull(); }, optavo_test::waitMs(20000));
}

}  // namespace

class PhotoSaverTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    folder_ = QDir::home().filePath(QStringLiteral("Pictures/photos"));
    QDir(folder_).removeRecursively();
    QVERIFY(QDir().mkpath(folder_));
    QSettings().setValue(QStringLiteral("imagePath"), folder_);
    base_ = folder_ + QLatin1Char('/') +
            capturefiles::timeText(fixedTime(), QStringLiteral("yyyyMMdd_hh_mm_ss_zzz"));
  }

  void formats_data() {
    QTest::addColumn<int>("imageFormat");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("reader");
    QTest::newRow("0 PNG") << 0 << QStringLiteral(".png") << QByteArray("png");
    QTest::newRow("1 JPG") << 1 << QStringLiteral(".jpg") << QByteArray("jpeg");
    QTest::newRow("3 BMP") << 3 << QStringLiteral(".bmp") << QByteArray("bmp");
    QTest::newRow("7 BMP") << 7 << QStringLiteral(".bmp") << QByteArray("bmp");
  }

  void formats() {
    QFETCH(int, imageFormat);
    QFETCH(QString, suffix);
    QFETCH(QByteArray, reader);
    QSettings().setValue(QStringLiteral("imageFormat"), imageFormat);
    doubles::LogCapture log;
    QVideoSink sink;
    CameraFrameRenderer renderer(0);
    renderer.setVideoSink(&sink);
    showColour(renderer, Qt::blue);

    PhotoSaverThread photo(nullptr, &renderer, 0, fixedTime);
    photo.start();
    QVERIFY(photo.wait(optavo_test::waitMs(20000)));
    QImageReader file(base_ + suffix);
    QCOMPARE(file.format(), reader);
    const QImage image = file.read();
    QCOMPARE(image.size(), QSize(kWidth, kHeight));
    QVERIFY(samples::colourDistance(image, Qt::blue) <= 6);
    QCOMPARE(log.lines(), QStringList{QStringLiteral("info [0] Save image to ") + folder_});
  }

  void twoTilesInTheSameMillisecond() {
    QSettings().setValue(QStringLiteral("imageFormat"), 0);
    QVideoSink sinks[2];
    CameraFrameRenderer tile0(0);
    CameraFrameRenderer tile1(1);
    tile0.setVideoSink(&sinks[0]);
    tile1.setVideoSink(&sinks[1]);
    const QByteArray red = samples::rawFrame("YUY2", kWidth, kHeight, Qt::red);
    const QByteArray green = samples::rawFrame("YUY2", kWidth, kHeight, Qt::green);
    tile0.pushFrame(samples::captureBuffer(red, kWidth, kHeight), kWidth, kHeight, OP_FORMAT_YUY2,
                    red.size());
    tile1.pushFrame(samples::captureBuffer(green, kWidth, kHeight), kWidth, kHeight, OP_FORMAT_YUY2,
                    green.size());
    PhotoSaverThread first(nullptr, &tile0, 0, fixedTime);
    PhotoSaverThread second(nullptr, &tile1, 1, fixedTime);
    first.start();
    second.start();
    QVERIFY(first.wait(optavo_test::waitMs(20000)) && second.wait(optavo_test::waitMs(20000)));
    QCOMPARE(QDir(folder_).entryList(QDir::Files).size(), 2);
    // Whichever came first has the plain name; the other the tile index.
    const QImage plain(base_ + QStringLiteral(".png"));
    const bool redFirst = samples::colourDistance(plain, Qt::red) <= 6;
    const QImage other(base_ + (redFirst ? QStringLiteral("_1.png") : QStringLiteral("_0.png")));
    QVERIFY(samples::colourDistance(other, redFirst ? QColor(Qt::green) : QColor(Qt::red)) <= 6);
    // A third photo of tile 1 in that millisecond takes a counter.
    PhotoSaverThread third(nullptr, &tile1, 1, fixedTime);
    third.start();
    QVERIFY(third.wait(optavo_test::waitMs(20000)));
    QCOMPARE(QDir(folder_).entryList(QDir::Files).size(), 3);
  }

  void deletedFolderIsMadeAgain() {
    QSettings().setValue(QStringLiteral("imageFormat"), 0);
    QVideoSink sink;
    CameraFrameRenderer renderer(0);
    renderer.setVideoSink(&sink);
    showColour(renderer, Qt::red);
    QVERIFY(QDir(folder_).removeRecursively());
    PhotoSaverThread photo(nullptr, &renderer, 0, fixedTime);
    photo.start();
    QVERIFY(photo.wait(optavo_test::waitMs(20000)));
    QVERIFY(QFile::exists(base_ + QStringLiteral(".png")));
  }

  void nothingShownSavesNothing() {
    QSettings().setValue(QStringLiteral("imageFormat"), 1);
    doubles::LogCapture log;
    CameraFrameRenderer renderer(4);
    PhotoSaverThread photo(nullptr, &renderer, 4, fixedTime);
    photo.start();
    QVERIFY(photo.wait(optavo_test::waitMs(20000)));
    QVERIFY(QDir(folder_).isEmpty());
    QCOMPARE(log.lines(), QStringList{QStringLiteral("error [4] Can't save image to ") + folder_});
  }

  // "imageFormat" 2: the capture thread writes the next frame as it came.
  void rawPhotoGoesToTheCaptureThread() {
    QSettings().setValue(QStringLiteral("imageFormat"), 2);
    harness::Capture capture(harness::streamFormat(OP_FORMAT_YUY2, kWidth, kHeight));
    capture.clockStepUs = 0;
    const QByteArray frame = samples::rawFrame("YUY2", kWidth, kHeight, Qt::red);
    capture.setFrame(frame);
    capture.setResults({0, 0, 0});
    capture.setStepped(true);
    capture.start();
    QVERIFY(capture.waitForFirstRequest());
    PhotoSaverThread photo(&capture.thread, &capture.renderer, 0, fixedTime);
    photo.start();
    QVERIFY(photo.wait(optavo_test::waitMs(20000)));
    QVERIFY(QDir(folder_).isEmpty());
    QVERIFY(capture.step());
    const QStringList files = QDir(folder_).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY(files.first().endsWith(QStringLiteral(".raw")));
    QCOMPARE(QFileInfo(folder_ + QLatin1Char('/') + files.first()).size(), qint64(kWidth * kHeight * 2));
  }

  // A smooth ramp keeps its 8-bit levels in the photo, whichever scene
  // graph draws the tile: no 16-bit (5-6-5) steps of 4 or 8 levels.
  void rampKeepsFullDepth_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("software");
    for (const char* format : {"YUY2", "UYVY", "NV12", "MJPG"})
      for (const bool software : {false, true})
        QTest::addRow("%s, %s scene", format, software ? "software" : "GL") << QByteArray(format) << software;
  }

  void rampKeepsFullDepth() {
    QFETCH(QByteArray, format);
    QFETCH(bool, software);
    QSettings().setValue(QStringLiteral("imageFormat"), 0);
    const QByteArray frame = rampFrame(format, kWidth, kHeight);
    QVERIFY(!frame.isEmpty());
    QVideoSink sink;
    ImagePaintItem item;
    CameraFrameRenderer renderer(0);
    QVERIFY(showRamp(renderer, sink, item, software, format, frame, kWidth, kHeight));
    PhotoSaverThread photo(nullptr, &renderer, 0, fixedTime);
    qunsetenv("QMLSCENE_DEVICE");
    photo.start();
    QVERIFY(photo.wait(optavo_test::waitMs(20000)));
    const QImage image = QImage(base_ + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB888);
    QCOMPARE(image.size(), QSize(kWidth, kHeight));
    const int row = kHeight / 2;
    const uint8_t* pixels = image.constScanLine(row);
    for (int channel = 0; channel < 3; ++channel) {
      std::set<int> levels;
      int maxStep = 0;
      for (int x = 0; x < kWidth; ++x) {
        levels.insert(pixels[x * 3 + channel]);
        if (x > 0)
          maxStep = std::max(maxStep, std::abs(pixels[x * 3 + channel] - pixels[(x - 1) * 3 + channel]));
      }
      // Video range has 220 luma codes for 256 levels: steps of 1 or 2, and
      // 3 where a JPEG's full range was moved into video range for the
      // sink. A 16-bit picture steps by 4 (green) and 8, with 64 levels.
      QVERIFY2(maxStep <= 3,
               qPrintable(QStringLiteral("channel %1: a step of %2").arg(channel).arg(maxStep)));
      // About 200 of the ramp's levels either way (the JPEG's moved into
      // video range keep fewer); a 16-bit picture has at most 64.
      QVERIFY2(levels.size() >= 180,
               qPrintable(QStringLiteral("channel %1: %2 levels").arg(channel).arg(levels.size())));
    }
  }

  // A photo's picture (6 MB at 1080p) has pixels of its own, outside the
  // allocator: the heaps keep freed blocks of up to 32 MB for the frames'
  // sake, and would otherwise keep those of photos too, in the heap of
  // whichever thread saved them.
  void photoPictureIsOutsideTheHeaps_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("software");
    QTest::newRow("YUY2, GL scene (the sink's frame)") << QByteArray("YUY2") << false;
    QTest::newRow("NV12, software scene (the captured frame)") << QByteArray("NV12") << true;
    QTest::newRow("MJPG, software scene (the captured frame)") << QByteArray("MJPG") << true;
  }

  void photoPictureIsOutsideTheHeaps() {
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
    QSKIP("counts the C library allocator's bytes");
#endif
    QFETCH(QByteArray, format);
    QFETCH(bool, software);
    constexpr int width = 1920;
    constexpr int height = 1080;
    FrameRing::keepFreedMemory();
    const QByteArray frame = rampFrame(format, width, height);
    QVERIFY(!frame.isEmpty());
    QVideoSink sink;
    ImagePaintItem item;
    CameraFrameRenderer renderer(0);
    QVERIFY(showRamp(renderer, sink, item, software, format, frame, width, height));
    const frameconvert::ShownFrame shown = renderer.shownFrame();
    qunsetenv("QMLSCENE_DEVICE");

    const size_t before = allocatedBytes();
    QImage picture = shown.toImage();
    const size_t during = allocatedBytes();
    QCOMPARE(picture.size(), QSize(width, height));
    QCOMPARE(picture.format(), QImage::Format_RGB888);
    // TurboJPEG's working memory is a small part of the picture.
    QVERIFY2(during < before + static_cast<size_t>(picture.sizeInBytes()) / 4,
             qPrintable(QStringLiteral("%1 bytes more while the picture is held").arg(during - before)));
    // The pixels are the picture's own to write.
    picture.setPixel(0, 0, qRgb(1, 2, 3));
    QCOMPARE(picture.pixel(0, 0), qRgb(1, 2, 3));
  }

  // A saver left running at shut-down leaves no file behind but a whole
  // photo; asked before it starts, none at all. The frame it holds is its
  // own: the renderer may go first.
  void abandonedSaverLeavesNoFile_data() {
    QTest::addColumn<bool>("beforeStart");
    QTest::newRow("before it starts") << true;
    QTest::newRow("while it runs") << false;
  }

  void abandonedSaverLeavesNoFile() {
    QFETCH(bool, beforeStart);
    QSettings().setValue(QStringLiteral("imageFormat"), 0);
    doubles::LogCapture log;
    auto sink = std::make_unique<QVideoSink>();
    auto renderer = std::make_unique<CameraFrameRenderer>(0);
    renderer->setVideoSink(sink.get());
    showColour(*renderer, Qt::red);
    PhotoSaverThread photo(nullptr, renderer.get(), 0, fixedTime);
    // The renderer goes first, as the camera may at shut-down.
    renderer.reset();
    sink.reset();
    if (beforeStart) photo.abandon();
    photo.start();
    if (!beforeStart) photo.abandon();
    QVERIFY(photo.wait(optavo_test::waitMs(20000)));
    const QStringList files = QDir(folder_).entryList(QDir::Files | QDir::Hidden);
    if (beforeStart) {
      QCOMPARE(files, QStringList());
      QCOMPARE(log.lines(), QStringList());
      return;
    }
    // Asked to stop while it ran: it stopped before its file got a name, or
    // the photo was whole by then. Never a temporary file left behind.
    QVERIFY2(files.isEmpty() || files == QStringList{QFileInfo(base_).fileName() + QStringLiteral(".png")},
             qPrintable(files.join(QLatin1Char(' '))));
    if (!files.isEmpty()) QCOMPARE(QImage(base_ + QStringLiteral(".png")).size(), QSize(kWidth, kHeight));
  }

 private:
  QString folder_;
  QString base_;
};

OPTAVO_QT_TEST_MAIN(PhotoSaverTest)
#include "photo_saver_test.moc"
