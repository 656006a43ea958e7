// Colours end to end: a simulated camera of one colour, in every pixel
// format the viewer takes, through the renderer to the screen (a
// VideoOutput under X with GL), the painted item of the software scene and
// the PNG, BMP and JPG photos of either. Each must show the camera's colour:
// within 4 per channel, the JPG photo within its compression loss too.
//
// Runs under Xvfb (the GL path of the screen) and offscreen (no screen
// there); photos convert on the CPU in both.
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageReader>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <QThreadPool>
#include <QVideoSink>

#include <memory>

#include "CaptureHarness.h"
#include "FrameSamples.h"
#include "ImagePaintItem.h"
#include "PhotoSaverThread.h"
#include "QtTestMain.h"

namespace {

// More than 576 lines, where Qt and GStreamer take BT.709 for frames that
// do not say their matrix; small enough for the emulated arm64 run.
constexpr int kWidth = 800;
constexpr int kHeight = 600;

// The colour in the middle of a picture, for messages.
QString seen(const QImage& image) {
  if (image.isNull()) return QStringLiteral("no picture");
  return image.pixelColor(image.width() / 2, image.height() / 2).name();
}

void settle() { QThreadPool::globalInstance()->waitForDone(); }

// The window once it shows the colour, or as it is when the wait ends.
QImage grabShowing(QQuickWindow& window, QColor colour) {
  QElapsedTimer waited;
  waited.start();
  QImage grab = window.grabWindow();
  while (samples::colourDistance(grab, colour) > 4 && waited.elapsed() < optavo_test::waitMs(20000)) {
    QTest::qWait(20);
    grab = window.grabWindow();
  }
  return grab;
}

bool onScreen() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

class ColourTableTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    folder_ = QDir::home().filePath(QStringLiteral("Pictures/colours"));
    QDir(folder_).removeRecursively();
    QVERIFY(QDir().mkpath(folder_));
    QSettings().setValue(QStringLiteral("imagePath"), folder_);
    if (!onScreen()) return;
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(64, 36);
    QQmlComponent component(&engine_);
    component.setData("import QtQuick\nimport QtMultimedia\nVideoOutput { fillMode: VideoOutput.Stretch }",
                      QUrl());
    output_ = qobject_cast<QQuickItem*>(component.create());
    QVERIFY2(output_, qPrintable(component.errorString()));
    output_->setParentItem(window_->contentItem());
    output_->setSize(QSizeF(64, 36));
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }

  // A row that failed half-way leaves neither a photo nor the software scene
  // to the next.
  void init() {
    for (const QString& file : QDir(folder_).entryList(QDir::Files))
      QFile::remove(folder_ + QLatin1Char('/') + file);
  }
  void cleanup() { qunsetenv("QMLSCENE_DEVICE"); }

  void cleanupTestCase() {
    delete output_;
    window_.reset();
  }

  void colours_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QByteArray>("subsampling");
    QTest::addColumn<int>("pixelFormat");
    QTest::addColumn<QColor>("colour");
    const struct {
      const char* name;
      const char* format;
      const char* subsampling;
      utils::OP_IMAGE_FORMAT pixelFormat;
    } formats[] = {
        {"MJPG 4:2:0", "MJPG", "4:2:0", OP_FORMAT_MJPG},
        {"MJPG 4:2:2", "MJPG", "4:2:2", OP_FORMAT_MJPG},
        {"MJPG 4:4:4", "MJPG", "4:4:4", OP_FORMAT_MJPG},
        {"YUY2", "YUY2", "", OP_FORMAT_YUY2},
        {"UYVY", "UYVY", "", OP_FORMAT_UYVY},
        {"NV12", "NV12", "", OP_FORMAT_NV12},
    };
    const struct {
      const char* name;
      QColor colour;
    } colours[] = {
        {"red", QColor(255, 0, 0)},          {"green", QColor(0, 255, 0)},
        {"blue", QColor(0, 0, 255)},         {"brick", QColor(220, 40, 40)},
        {"sky", QColor(90, 150, 200)},       {"grey 16", QColor(16, 16, 16)},
        {"grey 128", QColor(128, 128, 128)}, {"grey 235", QColor(235, 235, 235)},
        {"grey 250", QColor(250, 250, 250)},
    };
    for (const auto& f : formats)
      for (const auto& c : colours)
        QTest::addRow("%s %s", f.name, c.name)
            << QByteArray(f.format) << QByteArray(f.subsampling) << int(f.pixelFormat) << c.colour;
  }

  void colours() {
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, subsampling);
    QFETCH(int, pixelFormat);
    QFETCH(QColor, colour);
    const auto opFormat = static_cast<utils::OP_IMAGE_FORMAT>(pixelFormat);
    const QByteArray frame =
        samples::cameraFrame(format.constData(), subsampling.constData(), kWidth, kHeight, colour);
    QVERIFY(!frame.isEmpty());

    // The video-sink path: on screen, and the photos of what it shows.
    QVideoSink offscreenSink;
    CameraFrameRenderer renderer(0);
    renderer.setVideoSink(output_ ? output_->property("videoSink").value<QVideoSink*>() : &offscreenSink);
    harness::push(renderer, frame, opFormat, kWidth, kHeight);
    settle();
    if (output_) {
      const QImage screen = grabShowing(*window_, colour);
      QVERIFY2(samples::colourDistance(screen, colour) <= 4, qPrintable("screen: " + seen(screen)));
    }
    const auto photosShow = [this, &colour](CameraFrameRenderer& shown, const char* scene) {
      for (const auto& [imageFormat, suffix, limit] :
           {std::make_tuple(0, "png", 4), std::make_tuple(3, "bmp", 4), std::make_tuple(1, "jpg", 6)}) {
        QSettings().setValue(QStringLiteral("imageFormat"), imageFormat);
        PhotoSaverThread photo(nullptr, &shown, 0);
        photo.start();
        QVERIFY(photo.wait(optavo_test::waitMs(20000)));
        const QStringList files = QDir(folder_).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY(files.first().endsWith(QLatin1String(suffix)));
        const QString path = folder_ + QLatin1Char('/') + files.first();
        const QImage image = QImageReader(path).read();
        QFile::remove(path);
        QCOMPARE(image.size(), QSize(kWidth, kHeight));
        QVERIFY2(samples::colourDistance(image, colour) <= limit,
                 qPrintable(QString::fromLatin1(scene) + " " + suffix + ": " + seen(image)));
      }
    };
    photosShow(renderer, "sink");
    if (QTest::currentTestFailed()) return;

    // The painted path of the software scene.
    qputenv("QMLSCENE_DEVICE", "softwarecontext");
    ImagePaintItem item;
    CameraFrameRenderer painted(1);
    painted.setImagePaintItem(&item);
    harness::push(painted, frame, opFormat, kWidth, kHeight);
    QTRY_COMPARE(item.getImage().size(), QSize(kWidth, kHeight));
    const QImage picture = item.getImage();
    QVERIFY2(samples::colourDistance(picture, colour) <= 4, qPrintable("painted: " + seen(picture)));
    // Its photos, from the captured frame rather than the 16-bit picture.
    photosShow(painted, "software scene");
    qunsetenv("QMLSCENE_DEVICE");
  }

 private:
  QString folder_;
  QQmlEngine engine_;
  std::unique_ptr<QQuickWindow> window_;
  QQuickItem* output_ = nullptr;
};

OPTAVO_QT_TEST_MAIN(ColourTableTest)
#include "colour_table_test.moc"
