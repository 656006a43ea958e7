// Photos of the shown frame: file formats, two tiles in the same
// millisecond, a folder removed after the check, and the raw photo handed to
// the capture thread.
#include <QDir>
#include <QImageReader>
#include <QSettings>
#include <QTest>
#include <QVideoSink>

#include "CaptureHarness.h"
#include "FrameSamples.h"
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

 private:
  QString folder_;
  QString base_;
};

OPTAVO_QT_TEST_MAIN(PhotoSaverTest)
#include "photo_saver_test.moc"
