// Frames of a simulated camera through the test build of the library, the
// capture thread and the renderer into an offscreen sink; and the library's
// stream faults (end of stream, a hung camera, damaged buffers, a busy
// camera) turned into stream states end to end.
//
// The test build reads OPTAVO_SIM_BOARD once per process, so every board of
// boards/ is a ctest entry of its own; each test function runs on its board
// and skips on the others.
#include <QSignalSpy>
#include <QTest>
#include <QVideoSink>

#include <dlfcn.h>

#include <mutex>

#include "CameraCaptureThread.h"
#include "CameraFrameRenderer.h"
#include "FrameSamples.h"
#include "LogCapture.h"
#include "OptavosdkAdapter.h"
#include "QtTestMain.h"

namespace {

bool onBoard(const char* name) {
  return qEnvironmentVariable("OPTAVO_SIM_BOARD").endsWith(QLatin1String(name) + QStringLiteral(".json"));
}

#define REQUIRE_BOARD(name) \
  if (!onBoard(name)) QSKIP("runs on the board " name)

// One camera of the board, opened through the library, with its capture
// thread, renderer and sink, recording what happened in order.
class Tile {
 public:
  Tile() : renderer(0) {}

  bool open() {
    if (adapter.LoadOptavoFunc() != 0) return false;
    handle = adapter.fpOcCreateOptavoCamDevice();
    std::vector<DeviceListData> devices;
    if (adapter.fpOcGetVideoDeviceListWithLocation(handle, devices) < 0 || devices.empty()) return false;
    if (adapter.fpOcOpen(handle, 0) < 0) return false;
    thread = std::make_unique<CameraCaptureThread>(handle, &adapter, &renderer, QStringList{}, fps, 0);
    renderer.setVideoSink(&sink);
    QObject::connect(thread.get(), &CameraCaptureThread::CameraStatusChanged,
                     [this](utils::OP_CAM_STATUS status) { add(QString::number(status)); });
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, [this](const QVideoFrame& frame) {
      std::lock_guard<std::mutex> lock(mutex);
      if (frame.isValid()) shown.append(frame);
    });
    return true;
  }

  int start(utils::OP_IMAGE_FORMAT pixelFormat) {
    utils::OpFormat format;
    format.width = 640;
    format.height = 480;
    format.framerate = 30;
    format.format = pixelFormat;
    const int result = adapter.fpOcSetCaptureFormat(handle, format);
    thread->setFormat(format);
    thread->start();
    return result;
  }

  void add(const QString& status) {
    std::lock_guard<std::mutex> lock(mutex);
    statuses.append(status);
  }
  QStringList events() {
    std::lock_guard<std::mutex> lock(mutex);
    return statuses;
  }
  QVideoFrame lastShown() {
    std::lock_guard<std::mutex> lock(mutex);
    return shown.isEmpty() ? QVideoFrame() : shown.last();
  }
  int shownCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return shown.size();
  }

  ~Tile() {
    if (thread) {
      thread->setCameraClose();
      thread->wait();
    }
    // The viewer keeps its handles for the life of the process and binds
    // no release; the test frees its handle through the loaded library.
    if (void* library = dlopen("libOptavoSDK.so", RTLD_LAZY | RTLD_NOLOAD)) {
      using Release = decltype(&OcReleaseOptavoCamDevice);
      if (auto release = reinterpret_cast<Release>(dlsym(library, "OcReleaseOptavoCamDevice")))
        release(handle);
      dlclose(library);
    }
  }

  OptavosdkAdapter adapter;
  OptavoCam* handle = nullptr;
  std::atomic<double> fps{0};
  QVideoSink sink;
  CameraFrameRenderer renderer;
  std::unique_ptr<CameraCaptureThread> thread;
  std::mutex mutex;
  QStringList statuses;
  QList<QVideoFrame> shown;
};

const QString kStreaming = QString::number(utils::OP_CAM_STREAMING);
const QString kTimeout = QString::number(utils::OP_CAM_TIMEOUT);

}  // namespace

class SimFramesTest : public QObject {
  Q_OBJECT

 private slots:
  void formats_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("pixelFormat");
    QTest::newRow("YUY2") << int(OP_FORMAT_YUY2) << int(QVideoFrameFormat::Format_YUYV);
    QTest::newRow("UYVY") << int(OP_FORMAT_UYVY) << int(QVideoFrameFormat::Format_UYVY);
    QTest::newRow("NV12") << int(OP_FORMAT_NV12) << int(QVideoFrameFormat::Format_NV12);
    // The camera's JPEGs are 4:2:2.
    QTest::newRow("MJPG") << int(OP_FORMAT_MJPG) << int(QVideoFrameFormat::Format_YUYV);
  }

  void formats() {
    REQUIRE_BOARD("blue");
    QFETCH(int, format);
    QFETCH(int, pixelFormat);
    Tile tile;
    QVERIFY(tile.open());
    QCOMPARE(tile.start(static_cast<utils::OP_IMAGE_FORMAT>(format)), 0);
    QTRY_VERIFY_WITH_TIMEOUT(tile.shownCount() >= 3, optavo_test::waitMs(20000));
    const QVideoFrame frame = tile.lastShown();
    QCOMPARE(int(frame.pixelFormat()), pixelFormat);
    QCOMPARE(frame.size(), QSize(640, 480));
    QVERIFY2(samples::colourDistance(frame.toImage(), Qt::blue) <= 8,
             qPrintable(frame.toImage().pixelColor(10, 10).name()));
    QVERIFY(tile.fps.load() > 0);
    tile.thread->setCameraStop();
    QVERIFY(tile.thread->wait(optavo_test::waitMs(20000)));
    QCOMPARE(tile.events().last(), QString::number(utils::OP_CAM_PAUSED));
    QVERIFY(tile.renderer.getFrame().isNull());
  }

  void endOfStream() {
    REQUIRE_BOARD("eos");
    doubles::LogCapture log;
    Tile tile;
    QVERIFY(tile.open());
    QCOMPARE(tile.start(OP_FORMAT_YUY2), 0);
    QVERIFY(tile.thread->wait(optavo_test::waitMs(20000)));
    // Three buffers: the first request takes one, two are shown; the state
    // is reported when it changes.
    QCOMPARE(tile.events(), (QStringList{kStreaming, QString::number(utils::OP_CAM_STOP)}));
    QCOMPARE(tile.shownCount(), 2);
    QVERIFY(
        log.lines().contains(QStringLiteral("error [0] Stop read image capture(Can't get image capture)")));
    QVERIFY(log.lines().contains(QStringLiteral("info [0] Turn off camera")));
  }

  void hungCameraTimesOut() {
    REQUIRE_BOARD("stall");
    doubles::LogCapture log;
    Tile tile;
    QVERIFY(tile.open());
    QCOMPARE(tile.start(OP_FORMAT_YUY2), 0);
    QTRY_VERIFY_WITH_TIMEOUT(tile.events().contains(kTimeout), optavo_test::waitMs(20000));
    tile.thread->setCameraStop();
    QVERIFY(tile.thread->wait(optavo_test::waitMs(20000)));
    const QStringList events = tile.events();
    QCOMPARE(events.first(), kStreaming);
    QCOMPARE(events.mid(events.size() - 2),
             (QStringList{QString::number(utils::OP_CAM_LOADING), QString::number(utils::OP_CAM_PAUSED)}));
    QVERIFY(log.lines().contains(QStringLiteral("warning [0] Can't get image capture(timeout)")));
    QVERIFY(log.lines().contains(QStringLiteral("info [0] GST Close streaming")));
    // The tile went blank at the time-out.
    QVERIFY(tile.renderer.getFrame().isNull());
  }

  void damagedBuffersGoOn() {
    REQUIRE_BOARD("corrupt");
    doubles::LogCapture log;
    Tile tile;
    QVERIFY(tile.open());
    QCOMPARE(tile.start(OP_FORMAT_YUY2), 0);
    QTRY_VERIFY_WITH_TIMEOUT(tile.events().count(kStreaming) >= 3 && tile.events().count(kTimeout) >= 2,
                             optavo_test::waitMs(20000));
    tile.thread->setCameraStop();
    QVERIFY(tile.thread->wait(optavo_test::waitMs(20000)));
    QVERIFY(log.lines().contains(QStringLiteral("warning [0] Can't get image capture(buffer corrupted)")));
  }

  void busyCamera() {
    REQUIRE_BOARD("busy");
    doubles::LogCapture log;
    Tile tile;
    QVERIFY(tile.open());
    tile.start(OP_FORMAT_YUY2);
    QVERIFY(tile.thread->wait(optavo_test::waitMs(20000)));
    QCOMPARE(tile.events(), QStringList{QString::number(utils::OP_CAM_OCCUPIED)});
    QVERIFY(log.lines().contains(
        QStringLiteral("info [0] Stop read image capture(Other app using camera already)")));
    QVERIFY(log.lines().contains(QStringLiteral("info [0] Turn off camera")));
  }
};

OPTAVO_QT_TEST_MAIN(SimFramesTest)
#include "sim_frames_test.moc"
