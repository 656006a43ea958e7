// One source, two builds: compiled against the viewer's engine and shell and
// again against the demo build's (OPTAVO_DEMO_BUILD), each table row naming
// what each build must do. The demo build also runs the behaviour only it
// has: binding a tile by its sensor position, its exposure switch, its
// firmware-update steps.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMetaMethod>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QVideoSink>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Camera.h"
#include "CameraFrameRenderer.h"
#include "CameraTestAccess.h"
#include "ChildRun.h"
#include "FakeSdk.h"
#include "FirmwareTestSupport.h"
#include "LogCapture.h"
#include "Logger.h"
#include "Modes.h"
#include "OptavoViewer.h"
#include "OptavoViewerTestAccess.h"
#include "QtTestMain.h"
#include "UpdaterThreads.h"

namespace {

using Sdk = OptavosdkAdapter;

#ifdef OPTAVO_DEMO_BUILD
constexpr bool kDemo = true;
#else
constexpr bool kDemo = false;
#endif

// The value a row expects in this build.
template <typename T>
T per(T viewer, T demo) {
  return kDemo ? demo : viewer;
}

using modes::mode;
using modes::setFormatCall;
using modes::statuses;

// A tile camera on the scripted library. Its one device is named after the
// sensor of tile 0 ("qams 9-003c"), so that both builds bind it; it delivers
// a small frame every 5 ms, or what `frameResult` says for a call number.
struct Tile {
  explicit Tile(const QStringList& formats = {QStringLiteral("UYVY 1280x720@60")}, int index = 0) {
    setDevices({QStringLiteral("qams 9-003c(/dev/video0)")});
    sdk.script<&Sdk::fpOcGetOptavoCamDeviceName>([](OptavoCam*, char* out) {
      std::strcpy(out, "qams 9-003c");
      return 0;
    });
    setFormats(formats);
    sdk.returns<&Sdk::fpOcOpen>(1);
    sdk.script<&Sdk::fpOcGetRawImageCapture>([this](OptavoCam*, uint8_t* buffer, int* size, uint16_t) -> int {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const int call = ++frames;
      if (call == failingFrame.load()) return failure.load();
      std::memset(buffer, 0x80, 16);
      *size = 16;
      return 0;
    });
    camera = std::make_unique<Camera>(index, &adapter, &profiles);
  }
  ~Tile() { camera.reset(); }

  void setDevices(const QStringList& names) {
    std::vector<DeviceListData> list;
    for (int i = 0; i < names.size(); ++i)
      list.push_back(DeviceListData{names[i].toStdString(), "/dev/video" + std::to_string(i), "", ""});
    sdk.script<&Sdk::fpOcGetVideoDeviceListWithLocation>(
        [list](OptavoCam*, std::vector<DeviceListData>& out) {
          out = list;
          return 0;
        });
  }
  void setFormats(const QStringList& formats) {
    std::vector<utils::OpFormat> list;
    for (const QString& text : formats) list.push_back(mode(text));
    sdk.script<&Sdk::fpOcGetCaptureFormatList>([list](OptavoCam*, std::vector<OpFormat>& out) {
      out = list;
      return 0;
    });
  }
  // Starts the tile on device 0 and waits until the start-up task is done.
  void start() {
    camera->setDeviceWithProfile(0, -1);
    CameraTestAccess::tasks(*camera).drain();
  }
  bool streaming() const { return camera->status == utils::OP_CAM_STREAMING; }
  QStringList lines(const char* level) const {
    QStringList found;
    for (const QString& line : log.lines())
      if (line.startsWith(QLatin1String(level) + QLatin1Char(' ')))
        found.append(line.mid(int(strlen(level)) + 1));
    return found;
  }

  doubles::LogCapture log;
  OptavosdkAdapter adapter;
  doubles::FakeSdk sdk{adapter};
  ProfileController profiles;
  std::atomic<int> frames{0};
  std::atomic<int> failingFrame{-1};
  std::atomic<int> failure{0};
  std::unique_ptr<Camera> camera;
};

// Counts the flushes of the logger it serves.
struct FlushCounter : spdlog::sinks::base_sink<std::mutex> {
  std::atomic<int> count{0};

 protected:
  void sink_it_(const spdlog::details::log_msg&) override {}
  void flush_() override { ++count; }
};

// The child runs of this test set OPTAVO_TWIN_CHILD; without it their
// functions skip.
#define REQUIRE_CHILD() \
  if (!qEnvironmentVariableIsSet("OPTAVO_TWIN_CHILD")) QSKIP("run by its parent test in a child process")

// A child on the test build of the library (found in libraryPath) and the
// three-camera board.
QProcessEnvironment onTheBoard(const QString& libraryPath = QStringLiteral(OPTAVO_SIM_LIB_DIR)) {
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("OPTAVO_TWIN_CHILD"), QStringLiteral("1"));
  environment.insert(QStringLiteral("LD_LIBRARY_PATH"), libraryPath);
  environment.insert(QStringLiteral("OPTAVO_SIM_BOARD"), QStringLiteral(OPTAVO_TWIN_BOARD_FILE));
  return environment;
}

// Starts a tile through the controller as each build's screen does: the
// demo's setDevice (whose device argument is not used), the viewer's
// setDeviceWithProfile without a profile.
void startTile(OptavoViewer& viewer, int tile, int deviceIndex) {
#ifdef OPTAVO_DEMO_BUILD
  viewer.setDevice(tile, deviceIndex);
#else
  viewer.setDeviceWithProfile(tile, deviceIndex, -1);
#endif
}

// Whether the controller relayed the state for the tile.
bool reported(const QSignalSpy& status, int tile, utils::OP_CAM_STATUS state) {
  for (const QList<QVariant>& arguments : status)
    if (arguments.at(0).toInt() == tile && arguments.at(1).toInt() == state) return true;
  return false;
}

// The position of the first entry whose name holds the text; -1 when none.
int entryOf(const std::vector<DeviceListData>& list, const char* text) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].name.find(text) != std::string::npos) return int(i);
  return -1;
}

// The resident memory of this process, in bytes.
qint64 residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// A minimal baseline JPEG that no decoder accepts: the markers only.
QByteArray brokenJpeg() { return QByteArray::fromHex("ffd8ffe000104a464946000101000001000100000000ffd9"); }

}  // namespace

class TwinTest : public QObject {
  Q_OBJECT

 private slots:
  // The controller's interface as the QML sees it.
  void controllerInterface_data() {
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<bool>("present");
    const auto row = [](const char* signature, bool viewer, bool demo) {
      QTest::newRow(signature) << QByteArray(signature) << per(viewer, demo);
    };
    row("headerChanged(int,QStringList)", true, false);
    row("headerChanged(int,QJsonArray)", false, true);
    row("autoExposureISPChanged(bool,int)", true, false);
    row("autoExposureISPChanged(bool,bool)", false, true);
    row("exposureTimeISPChanged(bool,uint32_t,int)", true, false);
    row("exposureTimeISPChanged(bool,uint32_t,bool)", false, true);
    row("exposureGainISPChanged(bool,uint8_t,int)", true, false);
    row("exposureGainISPChanged(bool,uint8_t,bool)", false, true);
    row("setISPAutoExposure(int)", true, false);
    row("setISPAutoExposure(bool)", false, true);
    row("setDevice(int,int)", false, true);
    row("exportReport(QString)", true, false);
    row("exportReport()", false, true);
    row("downloadAsFile(QString,QString,QString)", true, false);
    row("downloadAsFile(QString,QString,QString,QString)", false, true);
    for (const char* viewerOnly :
         {"preferredFormatChanged(int)", "getPreferredFormat()", "setPreferredFormat(int)",
          "setImagePaintItem(int,ImagePaintItem*)", "isSoftwareScene()", "allowConnectNetwork()",
          "getThroughPut()", "setThroughPut(QString)", "getMaxFPS()", "setMaxFPS(QString)",
          "getGenI2CRead(QString,QString,QString,QString)",
          "setGenI2CWrite(QString,QString,QString,QString,QString)", "getSensorReg(QString,QString)",
          "setSensorReg(QString,QString,QString)", "getAP1302I2CRead(QString)",
          "setAP1302I2CRead(QString,QString)"})
      row(viewerOnly, true, false);
    for (const char* both : {"setDeviceWithProfile(int,int,int)", "exportProfile(int,QString)",
                             "getSDKVersion()", "getDownloadPath()", "setVideoSink(int,QVideoSink*)"})
      row(both, true, true);
  }
  void controllerInterface() {
    QFETCH(QByteArray, signature);
    QFETCH(bool, present);
    QCOMPARE(OptavoViewer::staticMetaObject.indexOfMethod(signature) >= 0, present);
  }

  void controllerProperties() {
    QCOMPARE(OptavoViewer::staticMetaObject.indexOfProperty("preferredFormat") >= 0, !kDemo);
    for (const char* name : {"fps", "gridTool", "enableViewer", "imageFormat"})
      QVERIFY2(OptavoViewer::staticMetaObject.indexOfProperty(name) >= 0, name);
  }

  // The device list puts the maker's cameras first; the demo knows fewer
  // series words.
  void makerSeriesWords_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("maker");
    QTest::newRow("JMS-") << "Acme JMS-AR0234(/dev/video1)" << per(true, false);
    QTest::newRow("JLK-") << "Acme JLK-AR0234(/dev/video1)" << per(true, false);
    QTest::newRow("JMR-") << "Acme JMR-AR0234(/dev/video1)" << true;
    QTest::newRow("QAMS") << "QAMS-AR0234(/dev/video1)" << true;
    QTest::newRow("none") << "Webcam(/dev/video1)" << false;
  }
  void makerSeriesWords() {
    QFETCH(QString, name);
    QFETCH(bool, maker);
    Tile tile;
    tile.setDevices({QStringLiteral("Other camera(/dev/video0)"), name});
    QSignalSpy list(tile.camera.get(), &Camera::deviceListChanged);
    tile.camera->getDeviceList();
    QCOMPARE(list.size(), 1);
    const QJsonArray ids = list[0][0].toJsonObject().value("id").toArray();
    QCOMPARE(ids.first().toInt(), maker ? 1 : 0);
  }

  // The start format: the viewer's preferred format (MJPG by default), the
  // demo's first 1280 x 720 mode.
  void startFormat_data() {
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<QString>("started");  // empty: no start
    QTest::newRow("MJPG first") << QStringList{"MJPG 1920x1080@30", "YUY2 1280x720@30"}
                                << per<QString>("MJPG 1920x1080@30", "YUY2 1280x720@30");
    QTest::newRow("720p only in MJPG")
        << QStringList{"YUY2 1920x1080@30", "MJPG 1280x720@60"} << QString("MJPG 1280x720@60");
    QTest::newRow("no 720p") << QStringList{"MJPG 640x480@30"} << per<QString>("MJPG 640x480@30", "");
    QTest::newRow("720p without a pixel format")
        << QStringList{"NONE 1280x720@30", "UYVY 1920x1200@30"} << per<QString>("UYVY 1920x1200@30", "");
  }
  void startFormat() {
    QFETCH(QStringList, formats);
    QFETCH(QString, started);
    Tile tile(formats);
    tile.start();
    const QStringList calls = tile.sdk.calls("OcSetCaptureFormat");
    if (started.isEmpty()) {
      QVERIFY(calls.isEmpty());
      QVERIFY(tile.lines("error").contains("[0] Camera has no supported format"));
      QTRY_COMPARE(static_cast<int>(tile.camera->status), int(utils::OP_CAM_STOP));
    } else {
      QCOMPARE(calls, QStringList{setFormatCall(started)});
    }
  }

  // A damaged buffer (-5) during a stream: the viewer keeps pulling, the
  // demo ends the stream.
  void damagedBufferDuringStream() {
    Tile tile;
    tile.failure = -5;
    tile.failingFrame = 20;
    QSignalSpy status(tile.camera.get(), &Camera::cameraStatusChanged);
    tile.start();
    QTRY_VERIFY(tile.frames > 40 || tile.camera->status == utils::OP_CAM_STOP);
    QTRY_COMPARE(static_cast<int>(tile.camera->status),
                 per<int>(utils::OP_CAM_STREAMING, utils::OP_CAM_STOP));
    QCOMPARE(statuses(status).contains(utils::OP_CAM_TIMEOUT), !kDemo);
    QCOMPARE(tile.lines("error").contains("[0] Stop read image capture(Can't get image capture)"), kDemo);
  }

  // A stop request: only the viewer closes the pipeline.
  void stopRequest() {
    Tile tile;
    tile.start();
    QTRY_VERIFY(tile.streaming());
    tile.camera->setCameraStop();
    QTRY_COMPARE(static_cast<int>(tile.camera->status), int(utils::OP_CAM_PAUSED));
    QCOMPARE(tile.lines("info").contains("[0] GST Close streaming"), !kDemo);
    QCOMPARE(tile.sdk.calls("OcGstClose").isEmpty(), kDemo);
    QVERIFY(tile.lines("info").contains("[0] Stop streaming camera"));
  }

  // A raw photo into a folder that does not exist: both builds log the
  // failure and never "saved".
  void rawPhotoIntoMissingFolder() {
    QTemporaryDir root;
    const QString missing = root.filePath("gone/photos");
    QSettings(QStringLiteral("Korvalin"), QStringLiteral("OptavoViewer")).setValue("imagePath", missing);
    QSettings().setValue("imagePath", missing);
    Tile tile;
    tile.start();
    QTRY_VERIFY(tile.streaming());
    CameraTestAccess::captureThread(*tile.camera).setPhotoStart();
    QTRY_VERIFY(!tile.lines("error").filter("Failed to save image to").isEmpty());
    QVERIFY(tile.lines("info").filter("Save image to").isEmpty());
    QVERIFY(!QDir(missing).exists());
  }

  // A full disk while recording: both builds log the viewer's line once
  // and end the recording with a playable file; only the viewer raises
  // recordBroke. The recording runs in a child process of this test inside a
  // mount namespace of its own, on a 1 MiB tmpfs.
  void fullDiskWhileRecording() {
    const QString why = child::whyNoFullDisk();
    if (!why.isEmpty()) QSKIP(qPrintable(why));
    const child::Result result = child::runOnFullDisk(QStringLiteral("fullDiskChild"));
    QVERIFY2(result.passed, result.output.constData());
  }
  void fullDiskChild() {
    const QString folder = qEnvironmentVariable(child::kFullDisk);
    if (folder.isEmpty()) QSKIP("run by fullDiskWhileRecording inside its mount namespace");
    QSettings().setValue(QStringLiteral("videoPath"), folder);
    Tile tile({QStringLiteral("MJPG 1280x720@30")});
    // Frames of 300 kB: the 1 MiB disk is full after a few.
    // Counted in a block the script shares: the capture thread may call it
    // once more while the tile ends.
    const auto captured = std::make_shared<std::atomic<int>>(0);
    tile.sdk.script<&Sdk::fpOcGetRawImageCapture>(
        [captured](OptavoCam*, uint8_t* buffer, int* size, uint16_t) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          std::memset(buffer, 0x55, 300000);
          *size = 300000;
          ++*captured;
          return 0;
        });
    QSignalSpy broke(tile.camera.get(), &Camera::recordBroke);
    tile.start();
    QTRY_VERIFY(tile.streaming());
    tile.camera->takeVideo();
    QTRY_VERIFY_WITH_TIMEOUT(tile.lines("error").contains("Record: No space left on device"),
                             optavo_test::waitMs(20000));
    // More frames come while the disk is full: the error is logged once.
    const int afterError = captured->load();
    QTRY_VERIFY(captured->load() >= afterError + 5);
    tile.camera->stopTakeVideo();
    tile.camera->setCameraStop();
    QTRY_COMPARE(static_cast<int>(tile.camera->status), int(utils::OP_CAM_PAUSED));
    QCOMPARE(tile.lines("error").count("Record: No space left on device"), 1);
    QCOMPARE(broke.size(), per(1, 0));
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.avi")});
    QCOMPARE(files.size(), 1);
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_packets"),
                 QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_packets"),
                 QStringLiteral("-of"), QStringLiteral("csv=p=0"), QDir(folder).filePath(files.first())});
    QVERIFY(probe.waitForFinished(optavo_test::waitMs(60000)));
    QVERIFY2(probe.exitCode() == 0, probe.readAllStandardError().constData());
    QVERIFY(QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toInt() >= 1);
  }

  // A QAMS module behind USB: the boot-loader path in the demo, the
  // boot-data path in the viewer.
  void qamsOnUsbUpdatePath() {
    OptavosdkAdapter adapter;
    doubles::FakeSdk sdk(adapter);
    sdk.returns<&Sdk::fpOcSetBslMode>(-1);
    sdk.returns<&Sdk::fpOcClearISPBootdata>(-1);
    SensorUpdaterThread thread(doubles::FakeSdk::handle(), &adapter, false, /*isQAMS=*/true,
                               /*isMipi=*/false);
    QSignalSpy finished(&thread, &SensorUpdaterThread::sensorUpdaterFinished);
    thread.start();
    QVERIFY(thread.wait(optavo_test::waitMs(20000)));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(sdk.calls("OcSetBslMode").isEmpty(), !kDemo);
    QCOMPARE(sdk.calls("OcClearISPBootdata").isEmpty(), kDemo);
  }

  // Without a downloads folder the viewer falls back to the working folder;
  // the demo answers the download location as it is.
  void downloadPathWithoutFolder() {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    QVERIFY(!QDir(downloads).exists());
    OptavoViewer viewer;
    QCOMPARE(viewer.getDownloadPath(), per(QDir::currentPath(), downloads));
  }

  // The library through the dynamic loader, one probe process per library.
  void bindingThroughTheLoader_data() {
    QTest::addColumn<QString>("libraryDir");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("missing");
    const QStringList viewerOnly{"OcGetOptavoSDKVersion", "OcUVC_AP1302_I2C_Write", "OcUVC_AP1302_I2C_Read",
                                 "OcGetThroughPut",       "OcSetThroughPut",        "OcGetMaxFPS",
                                 "OcSetMaxFPS",           "OcGetSensorReg",         "OcSetSensorReg",
                                 "OcGenI2CRead",          "OcGenI2CWrite"};
    QTest::newRow("test build") << OPTAVO_SIM_LIB_DIR << 0 << QStringList();
    QTest::newRow("viewer-only names left out")
        << OPTAVO_VIEWER_ONLY_LIB_DIR << per(-1, 0) << per(viewerOnly, QStringList());
    QTest::newRow("OcFlashQAMSFirmware left out")
        << OPTAVO_NO_FLASH_LIB_DIR << -1 << QStringList{"OcFlashQAMSFirmware"};
    QTest::newRow("no library") << QString() << -2 << QStringList();
  }
  void bindingThroughTheLoader() {
    QFETCH(QString, libraryDir);
    QFETCH(int, status);
    QFETCH(QStringList, missing);
    QTemporaryDir empty;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_LIBRARY_PATH", libraryDir.isEmpty() ? empty.path() : libraryDir);
    env.insert("OPTAVO_SIM_BOARD", OPTAVO_SIM_BOARD_FILE);
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(OPTAVO_BINDING_PROBE, {});
    QVERIFY(probe.waitForFinished(optavo_test::waitMs(60000)));
    const QStringList err = QString::fromUtf8(probe.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(err.contains(QStringLiteral("status %1").arg(status)), qPrintable(err.join('\n')));
    QStringList failLines;
    for (const QString& name : missing) failLines << QStringLiteral("log critical Load %1 Fail").arg(name);
    if (status == -2) failLines << QStringLiteral("log critical Load OptavoSDK Fail");
    QCOMPARE(err.filter(QRegularExpression("^log critical Load ")), failLines);
  }

  // The version from the library's file name (the demo's getSDKVersion).
  void versionFromTheFileName() {
    QTemporaryDir folder;
    const QString real = folder.filePath("libOptavoSDK.so.24.2.1");
    QVERIFY(QFile::copy(QStringLiteral(OPTAVO_VIEWER_ONLY_LIB_DIR) + "/libOptavoSDK.so", real));
    QVERIFY(QFile::link(real, folder.filePath("libOptavoSDK.so")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_LIBRARY_PATH", folder.path());
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(OPTAVO_BINDING_PROBE, {});
    QVERIFY(probe.waitForFinished(optavo_test::waitMs(60000)));
    QVERIFY(QString::fromUtf8(probe.readAllStandardError()).split('\n').contains("version 24.2.1"));
  }

  // An MJPEG frame nothing can decode: one line each time; the viewer shows
  // nothing, the demo the last good frame again, even one of an earlier
  // stream.
  void undecodableFrame() {
    CameraFrameRenderer renderer(0);
    QVideoSink sink;
    renderer.setVideoSink(&sink);
    doubles::LogCapture log;
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray good;
    QBuffer buffer(&good);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(picture.save(&buffer, "JPG"));
    const auto push = [&renderer](const QByteArray& jpeg) {
      std::shared_ptr<uint8_t[]> frame(new uint8_t[size_t(jpeg.size())]);
      std::memcpy(frame.get(), jpeg.constData(), size_t(jpeg.size()));
      renderer.pushFrame(frame, 64, 48, OP_FORMAT_MJPG, size_t(jpeg.size()));
    };
    push(good);
    QTRY_VERIFY(sink.videoFrame().isValid());
    renderer.freeVideoFrame();  // the stream ends
    QVERIFY(!sink.videoFrame().isValid());
    push(brokenJpeg());
    QTRY_COMPARE(log.lines().filter("Can't decode MJPG buffer").size(), 1);
    if (kDemo) {
      // The demo shows a frame all the same: waited for.
      QTRY_VERIFY(sink.videoFrame().isValid());
      QCOMPARE(sink.videoFrame().toImage().pixelColor(32, 24).red() > 200, true);
    } else {
      // The viewer shows none: a frame shown late would come within this.
      QTest::qWait(50);
      QVERIFY(!sink.videoFrame().isValid());
    }
  }

  // A camera's JPEG (JFIF: full range) keeps its colour in the photo of
  // the shown frame in both builds (the frame the sink gets is video range,
  // which Qt's conversion reads right); it came out brighter and redder.
  void jpegColoursReachThePhoto_data() {
    QTest::addColumn<QColor>("colour");
    QTest::newRow("brick") << QColor(220, 40, 40);
    QTest::newRow("sky") << QColor(90, 150, 200);
    QTest::newRow("grey 16") << QColor(16, 16, 16);
    QTest::newRow("grey 250") << QColor(250, 250, 250);
  }

  void jpegColoursReachThePhoto() {
    QFETCH(QColor, colour);
    CameraFrameRenderer renderer(0);
    QVideoSink sink;
    renderer.setVideoSink(&sink);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(picture.save(&buffer, "JPG", 100));
    std::shared_ptr<uint8_t[]> frame(new uint8_t[size_t(jpeg.size())]);
    std::memcpy(frame.get(), jpeg.constData(), size_t(jpeg.size()));
    renderer.pushFrame(frame, 64, 48, OP_FORMAT_MJPG, size_t(jpeg.size()));
    QTRY_VERIFY(sink.videoFrame().isValid());
    const QColor shown = renderer.getFrame().pixelColor(32, 24);
    for (const auto& [got, want] :
         {std::pair{shown.red(), colour.red()}, std::pair{shown.green(), colour.green()},
          std::pair{shown.blue(), colour.blue()}})
      QVERIFY2(std::abs(got - want) <= 4, qPrintable(shown.name()));
  }

  // Frames before the sink: dropped without a line, and clearing does nothing.
  void framesBeforeTheSink() {
    CameraFrameRenderer renderer(3);
    doubles::LogCapture log;
    std::shared_ptr<uint8_t[]> frame(new uint8_t[16]());
    renderer.pushFrame(frame, 2, 2, OP_FORMAT_UYVY, 8);
    renderer.pushFrame(frame, 2, 2, OP_FORMAT_MJPG, 16);
    renderer.freeVideoFrame();
    QVERIFY(log.lines().isEmpty());
    QVERIFY(renderer.getFrame().isNull());
  }

  // "AE_EXP_MODE" of a saved profile, from the mode the camera reports: the
  // viewer writes the mode, the demo whether it is automatic exposure; the
  // store and an exported file give back what was written.
  void exposureModeInASavedProfile_data() {
    QTest::addColumn<int>("aeMode");
    QTest::addColumn<QJsonValue>("written");
    QTest::newRow("automatic exposure") << 12 << per(QJsonValue(12), QJsonValue(true));
    QTest::newRow("automatic gain") << 9 << per(QJsonValue(9), QJsonValue(false));
    QTest::newRow("manual") << 0 << per(QJsonValue(0), QJsonValue(false));
  }
  void exposureModeInASavedProfile() {
    QFETCH(int, aeMode);
    QFETCH(QJsonValue, written);
    QTemporaryDir folder;
    const QString storeFile = folder.filePath("profiles.json");
    Tile tile;
    tile.profiles.open(storeFile);
    tile.sdk.script<&Sdk::fpOcGetAutoExposureMode>([aeMode](OptavoCam*, AE_MODE_STATUS& mode) {
      mode = static_cast<AE_MODE_STATUS>(aeMode);
      return 0;
    });
    tile.start();
    QTRY_VERIFY_WITH_TIMEOUT(tile.streaming(), optavo_test::waitMs(20000));
    CameraTestAccess::info(*tile.camera).isOptavoCam = true;
    tile.camera->getISPValue();
    tile.camera->addProfile(QStringLiteral("Exposure"));
    tile.camera->saveProfile(0, QStringLiteral("ISP"));
    const auto exposureMode = [](const QJsonObject& profile) {
      return profile.value("ISPProfiles").toObject().value("AE_EXP_MODE");
    };

    ProfileController reread;
    reread.open(storeFile);
    QJsonObject saved;
    reread.get(CameraTestAccess::info(*tile.camera).name, 0, saved);
    QCOMPARE(exposureMode(saved), written);

    const QString exported = folder.filePath("exposure.json");
    tile.camera->exportProfile(0, exported);
    ProfileController other;
    other.open(folder.filePath("other.json"));
    QJsonObject imported;
    QCOMPARE(other.importFile(exported, imported), 0);
    QCOMPARE(exposureMode(imported), written);
  }

  // Whether a sensor update resets the camera after flashing: the viewer
  // resets every USB camera of a recent UVC firmware; the demo every camera
  // named "JMR" or "JLI" (case-sensitive) of a recent UVC firmware, MIPI or
  // not.
  void resetAfterSensorUpdate_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isMipi");
    QTest::addColumn<QByteArray>("uvcVersion");
    QTest::addColumn<bool>("reset");
    QTest::newRow("JMR on USB, 23.12.01") << "Acme JMR-AR0234" << false << QByteArray("23.12.01") << true;
    QTest::newRow("JLI on USB, 24.1.5") << "Acme JLI-AR0234" << false << QByteArray("24.1.5") << true;
    QTest::newRow("JMR on USB, 23.11.30") << "Acme JMR-AR0234" << false << QByteArray("23.11.30") << false;
    QTest::newRow("other name on USB")
        << "Acme QAMI-AR0234" << false << QByteArray("23.12.01") << per(true, false);
    QTest::newRow("jmr in lower case")
        << "Acme jmr-ar0234" << false << QByteArray("24.1.5") << per(true, false);
    QTest::newRow("JMR on MIPI") << "Acme JMR-AR0234" << true << QByteArray("23.12.01") << per(false, true);
  }
  void resetAfterSensorUpdate() {
    QFETCH(QString, name);
    QFETCH(bool, isMipi);
    QFETCH(QByteArray, uvcVersion);
    QFETCH(bool, reset);
    Tile tile;
    utils::CameraInfo& info = CameraTestAccess::info(*tile.camera);
    info.name = name;
    info.isMipi = isMipi;
    info.headerProductName = QStringLiteral("AR0234-BD");
    info.productId = QStringLiteral("0c45");
    qstrncpy(info.uvcFirmwareVersion, uvcVersion.constData(), sizeof info.uvcFirmwareVersion);
    CameraTestAccess::formatList(*tile.camera) = modes::list({"UYVY 1920x1080@30", "MJPG 1280x720@30"});
    tile.sdk.script<&Sdk::fpOcGetBootdataHeaderFromFile>([](OpHeader* header, const char*) {
      firmwaretest::fillCompleteHeader(*header);
      std::strcpy(header->productName, "AR0234-BD");
      return 0;
    });
    // The updater's pause for the camera after the flash (3 s) passes at once.
    FirmwareUpdaterThread::setDefaultSleeper([](int) {});
    const auto sleeps = qScopeGuard([] { FirmwareUpdaterThread::setDefaultSleeper({}); });
    QSignalSpy finished(tile.camera.get(), &Camera::iSPUpdaterFinished);
    tile.camera->manualRunISPUpdater(firmwaretest::completeImageFile());
    CameraTestAccess::tasks(*tile.camera).drain();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, optavo_test::waitMs(20000));
    QCOMPARE(finished[0][0].toInt(), 0);
    CameraTestAccess::tasks(*tile.camera).drain();
    QCOMPARE(tile.sdk.calls("OcResetUVC").size(), reset ? 1 : 0);
  }

  // exportReport: a cancelled dialog leaves no archive and flushes nothing;
  // a chosen name gets ".zip" unless it ends so (case-sensitive) and the log
  // is flushed first. The demo asks with its own dialog; the viewer's dialog
  // is the QML's, which calls the controller with a chosen name only.
  void exportReportFromTheDialog_data() {
    QTest::addColumn<QString>("answer");  // empty: cancelled
    QTest::addColumn<QString>("archive");
    QTest::newRow("cancelled") << QString() << QString();
    QTest::newRow("x") << "x"
                       << "x.zip";
    QTest::newRow("x.zip") << "x.zip"
                           << "x.zip";
    QTest::newRow("x.ZIP") << "x.ZIP"
                           << "x.ZIP.zip";
  }
  void exportReportFromTheDialog() {
    QFETCH(QString, answer);
    QFETCH(QString, archive);
    QTemporaryDir folder;
    const QString chosen = answer.isEmpty() ? QString() : folder.filePath(answer);
    const auto flushes = std::make_shared<FlushCounter>();
    spdlog::drop(Logger::kLoggerName);
    spdlog::register_logger(std::make_shared<spdlog::logger>(Logger::kLoggerName, flushes));
    OptavoViewer viewer;
#ifdef OPTAVO_DEMO_BUILD
    const OptavoViewer::SaveDialog previous = OptavoViewer::saveDialog;
    OptavoViewer::saveDialog = [&chosen](const QString&, const QString&, const QString&) { return chosen; };
    viewer.exportReport();
    OptavoViewer::saveDialog = previous;
#else
    if (!chosen.isEmpty()) viewer.exportReport(chosen);
#endif
    spdlog::drop(Logger::kLoggerName);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
             archive.isEmpty() ? QStringList() : QStringList{archive});
    QCOMPARE(flushes->count.load(), archive.isEmpty() ? 0 : 1);
  }

  // The library's version at the controller: the viewer asks the library,
  // the demo reads it from the name of the file "libOptavoSDK.so" links to;
  // both give an empty text without the library. One child process per row,
  // since the library is loaded once per process.
  void sdkVersionAtTheController_data() {
    QTest::addColumn<bool>("library");
    QTest::addColumn<QString>("version");
    QTest::newRow("link to libOptavoSDK.so.24.2.1") << true << per<QString>("24.11.1", "24.2.1");
    QTest::newRow("no library") << false << QString();
  }
  void sdkVersionAtTheController() {
    QFETCH(bool, library);
    QFETCH(QString, version);
    QTemporaryDir folder;
    QProcessEnvironment environment = onTheBoard(folder.path());
    if (library) {
      const QString real = folder.filePath("libOptavoSDK.so.24.2.1");
      QVERIFY(QFile::copy(QStringLiteral(OPTAVO_SIM_LIB_DIR "/libOptavoSDK.so"), real));
      QVERIFY(QFile::link(real, folder.filePath("libOptavoSDK.so")));
      environment.insert("LD_LIBRARY_PATH", folder.path() + ":" + OPTAVO_SIM_LIB_DIR);
    }
    environment.insert("OPTAVO_EXPECTED_VERSION", version);
    const child::Result result = child::run(QStringLiteral("sdkVersionAtTheControllerChild"), environment);
    QVERIFY2(result.passed, result.output.constData());
  }
  void sdkVersionAtTheControllerChild() {
    REQUIRE_CHILD();
    OptavoViewer viewer;
    QCOMPARE(viewer.getSDKVersion(), qEnvironmentVariable("OPTAVO_EXPECTED_VERSION"));
  }

  // Starting tile 5 at the controller starts tile 5 only: the demo on the
  // camera of sensor position 5 whatever the device argument, the viewer on
  // the list entry the argument names. On the three-camera board, through
  // the test build of the library.
  void controllerStartsOneTile() {
    const child::Result result = child::run(QStringLiteral("controllerStartsOneTileChild"), onTheBoard());
    QVERIFY2(result.passed, result.output.constData());
  }
  void controllerStartsOneTileChild() {
    REQUIRE_CHILD();
    OptavoViewer viewer;
    QSignalSpy status(&viewer, &OptavoViewer::cameraStatusChanged);
    startTile(viewer, 5, 0);
    QTRY_VERIFY_WITH_TIMEOUT(reported(status, 5, utils::OP_CAM_STREAMING), optavo_test::waitMs(30000));
    QTest::qWait(300);
    for (const QList<QVariant>& arguments : status) QCOMPARE(arguments.at(0).toInt(), 5);
    const std::vector<DeviceListData> list =
        CameraTestAccess::deviceList(OptavoViewerTestAccess::camera(viewer, 5));
    const int position5 = entryOf(list, "10-003d");
    QVERIFY(position5 > 0);  // the argument 0 names another camera
    QCOMPARE(viewer.getDeviceLocation(5), QString::fromStdString(list.at(per(0, position5)).devicePath));
    for (int tile : {0, 1, 2, 3, 4, 6, 7}) QVERIFY(viewer.getDeviceLocation(tile).isEmpty());
  }

  // Eight tiles stream from the eight-camera board while the GUI thread is
  // stalled (as behind a stopped X server): what waits for the GUI thread
  // grows by a few frames at most, the frames it never came to are counted
  // as dropped, and a streaming tile reports its state once, not once a
  // frame.
  void stalledGuiThread() {
    QProcessEnvironment environment = onTheBoard();
    // Cameras named by their sensors, which the demo binds its tiles by.
    environment.insert(QStringLiteral("OPTAVO_SIM_BOARD"), QStringLiteral(OPTAVO_EIGHT_SENSORS_BOARD_FILE));
    const child::Result result = child::run(QStringLiteral("stalledGuiThreadChild"), environment);
    QVERIFY2(result.passed, result.output.constData());
  }
  void stalledGuiThreadChild() {
    REQUIRE_CHILD();
    constexpr int kStalledFrames = 10;
    std::mutex mutex;
    std::condition_variable given;
    std::array<int, utils::kTiles> frames{};
    // Declared before the viewer so that they outlive its capture threads,
    // which give them frames until the viewer is gone.
    std::vector<std::unique_ptr<QVideoSink>> sinks;
    OptavoViewer viewer;
    QSignalSpy status(&viewer, &OptavoViewer::cameraStatusChanged);
    for (int tile = 0; tile < utils::kTiles; ++tile) {
      sinks.push_back(std::make_unique<QVideoSink>());
      // The renderer's connection first: a frame counted here has been
      // counted as shown or dropped by the renderer already.
      viewer.setVideoSink(tile, sinks.back().get());
      // Counted on the giving thread: a queued connection here would itself
      // keep the frames.
      QObject::connect(
          sinks.back().get(), &QVideoSink::videoFrameChanged, sinks.back().get(),
          [&, tile](const QVideoFrame& frame) {
            if (!frame.isValid()) return;
            std::lock_guard<std::mutex> lock(mutex);
            ++frames[std::size_t(tile)];
            given.notify_all();
          },
          Qt::DirectConnection);
      startTile(viewer, tile, tile);
    }
    const auto framesFrom = [&](const std::array<int, utils::kTiles>& start, int count) {
      std::lock_guard<std::mutex> lock(mutex);
      for (std::size_t tile = 0; tile < frames.size(); ++tile)
        if (frames[tile] < start[tile] + count) return false;
      return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(framesFrom({}, 3), optavo_test::waitMs(60000));

    // The GUI thread stalls until every tile has given its sink ten more
    // frames (the wait's limit only keeps a broken stream from hanging the
    // test).
    std::array<int, utils::kTiles> start{};
    std::array<uint64_t, utils::kTiles> dropped{};
    {
      // Both counts of one moment: frames keep coming meanwhile.
      std::lock_guard<std::mutex> lock(mutex);
      start = frames;
      for (int tile = 0; tile < utils::kTiles; ++tile)
        dropped[std::size_t(tile)] = OptavoViewerTestAccess::camera(viewer, tile).renderer->framesDropped();
    }
    const qint64 residentBefore = residentBytes();
    {
      std::unique_lock<std::mutex> lock(mutex);
      const bool streamed = given.wait_for(lock, optavo_test::waitLimit(std::chrono::seconds(100)), [&] {
        for (std::size_t tile = 0; tile < frames.size(); ++tile)
          if (frames[tile] < start[tile] + kStalledFrames) return false;
        return true;
      });
      QVERIFY(streamed);
    }
    const qint64 grown = residentBytes() - residentBefore;

    const QVideoFrame shown = sinks.front()->videoFrame();
    const qint64 frameBytes = qint64(shown.width()) * shown.height() * 2;
    QVERIFY(frameBytes > 0);
    QVERIFY2(grown <= utils::kTiles * 3 * frameBytes,
             qPrintable(QStringLiteral("%1 MB more while stalled").arg(grown >> 20)));
    for (int tile = 0; tile < utils::kTiles; ++tile)
      QVERIFY(OptavoViewerTestAccess::camera(viewer, tile).renderer->framesDropped() >=
              dropped[std::size_t(tile)] + kStalledFrames - 1);

    // What the stall left for the GUI thread: no tile reports streaming twice
    // in a row.
    for (int round = 0; round < 3; ++round) QCoreApplication::sendPostedEvents();
    std::array<int, utils::kTiles> last;
    last.fill(-1);
    for (const QList<QVariant>& arguments : status) {
      const int tile = arguments.at(0).toInt();
      const int state = arguments.at(1).toInt();
      QVERIFY2(!(state == utils::OP_CAM_STREAMING && last[std::size_t(tile)] == state),
               qPrintable(QStringLiteral("tile %1 reported streaming again").arg(tile)));
      last[std::size_t(tile)] = state;
    }
    for (int tile = 0; tile < utils::kTiles; ++tile)
      QCOMPARE(last[std::size_t(tile)], int(utils::OP_CAM_STREAMING));
  }

  // A damaged buffer during a stream, end to end: the board's camera of
  // sensor position 0 damages every third buffer; the demo ends the stream,
  // the viewer reports a time-out and goes on pulling.
  void damagedBufferEndToEnd() {
    const child::Result result = child::run(QStringLiteral("damagedBufferEndToEndChild"), onTheBoard());
    QVERIFY2(result.passed, result.output.constData());
  }
  void damagedBufferEndToEndChild() {
    REQUIRE_CHILD();
    doubles::LogCapture log;
    OptavoViewer viewer;
    QSignalSpy status(&viewer, &OptavoViewer::cameraStatusChanged);
    viewer.getDeviceList(0);
    const int position0 =
        entryOf(CameraTestAccess::deviceList(OptavoViewerTestAccess::camera(viewer, 0)), "9-003c");
    QVERIFY(position0 >= 0);
    startTile(viewer, 0, position0);
    if (kDemo) {
      // No streaming state is awaited first: the application sink drops the
      // oldest buffers when the reader is late, so under load the first
      // frame pulled may already be a damaged one, and the stream ends
      // before it ever streamed.
      const QString stopped = QStringLiteral("error [0] Stop read image capture(Can't get image capture)");
      QTRY_VERIFY_WITH_TIMEOUT(log.lines().contains(stopped), optavo_test::waitMs(50000));
      QTRY_COMPARE_WITH_TIMEOUT(statuses(status).last(), int(utils::OP_CAM_STOP), optavo_test::waitMs(20000));
      QVERIFY(!statuses(status).contains(utils::OP_CAM_TIMEOUT));
      // The camera is turned off after the stop is reported.
      QTRY_VERIFY_WITH_TIMEOUT(log.lines().contains("info [0] Turn off camera"), optavo_test::waitMs(20000));
    } else {
      QTRY_VERIFY_WITH_TIMEOUT(reported(status, 0, utils::OP_CAM_STREAMING), optavo_test::waitMs(30000));
      QTRY_VERIFY_WITH_TIMEOUT(statuses(status).count(utils::OP_CAM_TIMEOUT) >= 2,
                               optavo_test::waitMs(20000));
      QTRY_COMPARE_WITH_TIMEOUT(statuses(status).last(), int(utils::OP_CAM_STREAMING),
                                optavo_test::waitMs(20000));
      QVERIFY(log.lines().contains("warning [0] Can't get image capture(buffer corrupted)"));
      QVERIFY(!statuses(status).contains(utils::OP_CAM_STOP));
    }
  }

#ifdef OPTAVO_DEMO_BUILD
  // --- What only the demo does.

  // Binding by sensor position: the first entry whose name holds one of the
  // tile's client names, as a whole bus-address pair.
  void bindingBySensorPosition_data() {
    QTest::addColumn<int>("tileIndex");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("bound");  // -1: stays unbound
    QTest::newRow("list order decides")
        << 2 << QStringList{"qams 20-003e(/dev/video0)", "qams 9-003e(/dev/video1)"} << 0;
    QTest::newRow("later table, earlier entry")
        << 2 << QStringList{"x(/dev/video0)", "qams 9-004a(/dev/video1)", "qams 20-003e(/dev/video2)"} << 1;
    QTest::newRow("bus 19 is not bus 9") << 0 << QStringList{"qams 19-003c(/dev/video0)"} << -1;
    QTest::newRow("bus 19 then bus 9")
        << 0 << QStringList{"qams 19-003c(/dev/video0)", "qams 9-003c(/dev/video1)"} << 1;
    QTest::newRow("longer address") << 0 << QStringList{"qams 9-003c1(/dev/video0)"} << -1;
    QTest::newRow("upper case is another name") << 0 << QStringList{"QAMS 9-003C(/dev/video0)"} << -1;
    QTest::newRow("second bus pair") << 5 << QStringList{"a 10-003c(/dev/video0)", "b 21-0049(/dev/video1)"}
                                     << 1;
    QTest::newRow("empty list") << 7 << QStringList{} << -1;
  }
  void bindingBySensorPosition() {
    QFETCH(int, tileIndex);
    QFETCH(QStringList, names);
    QFETCH(int, bound);
    Tile tile({QStringLiteral("UYVY 1280x720@60")}, tileIndex);
    tile.setDevices(names);
    QSignalSpy status(tile.camera.get(), &Camera::cameraStatusChanged);
    tile.camera->setDevice(5);
    CameraTestAccess::tasks(*tile.camera).drain();
    if (bound < 0) {
      // Unbound: the tile stays loading, without a line and without a call.
      QTRY_COMPARE(statuses(status), QList<int>{utils::OP_CAM_LOADING});
      QVERIFY(tile.sdk.calls("OcOpen").isEmpty());
      QVERIFY(tile.lines("error").isEmpty());
    } else {
      QCOMPARE(tile.sdk.calls("OcOpen"), QStringList{QStringLiteral("OcOpen(cam, %1)").arg(bound)});
    }
  }

  // The argument of setDevice is never used, and a bound tile keeps its
  // camera when a later list has no entry for it.
  void boundTileKeepsItsCamera() {
    Tile tile({QStringLiteral("UYVY 1280x720@60")}, 1);
    tile.setDevices({"a(/dev/video0)", "qams 9-003d(/dev/video1)"});
    tile.camera->setDevice(0);
    CameraTestAccess::tasks(*tile.camera).drain();
    tile.camera->setDevice(5);
    CameraTestAccess::tasks(*tile.camera).drain();
    tile.setDevices({"a(/dev/video0)", "b(/dev/video1)", "c(/dev/video2)"});
    tile.camera->setDevice(2);
    CameraTestAccess::tasks(*tile.camera).drain();
    QCOMPARE(tile.sdk.calls("OcOpen"), QStringList(3, "OcOpen(cam, 1)"));
    QCOMPARE(CameraTestAccess::info(*tile.camera).deviceIndex, 1);
  }

  // A format change closes and reopens the whole device.
  void formatChangeReopensTheDevice() {
    Tile tile({QStringLiteral("UYVY 1280x720@60"), QStringLiteral("UYVY 1920x1200@30")});
    tile.start();
    QTRY_VERIFY(tile.streaming());
    tile.log.clear();
    tile.camera->clickSetFormat(7, 1);
    CameraTestAccess::tasks(*tile.camera).drain();
    QTRY_VERIFY(tile.streaming());
    const QStringList info = tile.lines("info");
    const int off = int(info.indexOf("[0] Turn off camera"));
    const int on = int(info.indexOf(QRegularExpression("^\\[0\\] Turn on camera: .*")));
    const int set = int(info.indexOf(QRegularExpression("^\\[0\\] Set format: width:1920, height:1200.*")));
    QVERIFY2(off >= 0 && on > off && set > on, qPrintable(info.join('\n')));
    QVERIFY(tile.lines("info").filter("GST Close").isEmpty());
  }

  // The ISP values: white balance before the exposure mode, which is on or
  // off; a camera left in automatic gain reads as off.
  void ispValuesOrderAndExposureSwitch_data() {
    QTest::addColumn<int>("aeMode");
    QTest::addColumn<bool>("autoExposure");
    QTest::newRow("automatic exposure") << 12 << true;
    QTest::newRow("automatic gain") << 9 << false;
    QTest::newRow("manual") << 0 << false;
  }
  void ispValuesOrderAndExposureSwitch() {
    QFETCH(int, aeMode);
    QFETCH(bool, autoExposure);
    Tile tile;
    CameraTestAccess::info(*tile.camera).isOptavoCam = true;
    tile.sdk.script<&Sdk::fpOcGetAutoExposureMode>([aeMode](OptavoCam*, AE_MODE_STATUS& mode) {
      mode = static_cast<AE_MODE_STATUS>(aeMode);
      return 0;
    });
    QSignalSpy ae(tile.camera.get(), &Camera::autoExposureISPChanged);
    QSignalSpy time(tile.camera.get(), &Camera::exposureTimeISPChanged);
    tile.sdk.clearCalls();
    tile.camera->getISPValue();
    const QStringList calls = tile.sdk.calls();
    QCOMPARE(calls.mid(0, 5).replaceInStrings(QRegularExpression("\\(.*"), ""),
             (QStringList{"OcGetAutoWhiteBalanceMode", "OcGetTemperature", "OcGetAutoExposureMode",
                          "OcGetExposureTime", "OcGetExposureGain"}));
    QCOMPARE(ae.size(), 1);
    QCOMPARE(ae[0][1].toBool(), autoExposure);
    QCOMPARE(time[0][2].toBool(), autoExposure);
  }

  // Switching automatic exposure off starts manual exposure from the
  // exposure the camera runs with, and reports it as off.
  void exposureSwitchOff() {
    Tile tile;
    tile.sdk.script<&Sdk::fpOcGetCurrentExposureTime>([](OptavoCam*, uint32_t& value) {
      value = 1234;
      return 0;
    });
    tile.sdk.script<&Sdk::fpOcGetCurrentExposureGain>([](OptavoCam*, uint8_t&) { return -1; });
    CameraTestAccess::info(*tile.camera).controls.exposureGain = 7;
    QSignalSpy time(tile.camera.get(), &Camera::exposureTimeISPChanged);
    QSignalSpy gain(tile.camera.get(), &Camera::exposureGainISPChanged);
    tile.camera->setISPAutoExposure(false);
    QCOMPARE(time.size(), 1);
    QCOMPARE(time[0][1].value<uint32_t>(), 1234u);
    QCOMPARE(time[0][2].toBool(), false);
    // The gain read failed: the stored gain is written, not an undefined one.
    QCOMPARE(gain[0][1].value<uint8_t>(), uint8_t(7));
    QVERIFY(tile.lines("info").contains("[0] Set ISP exposure to manual mode"));
    QCOMPARE(CameraTestAccess::info(*tile.camera).controls.aeMode, int(::MANUAL_EXP));
  }

  // A camera whose product id would read "0000" streams all the same: the
  // demo never reads it.
  void busyProductIdNeverRead() {
    Tile tile;
    tile.sdk.script<&Sdk::fpOcGetDeviceHardwareID>([](OptavoCam*, char* out) {
      std::strcpy(out, "vid_04b4&pid_0000");
      return 0;
    });
    tile.start();
    QTRY_VERIFY(tile.streaming());
    QVERIFY(tile.sdk.calls("OcGetDeviceHardwareID").isEmpty());
  }

  // The controller's own save dialogs: where they start, what a cancel
  // leaves, the suffixes added.
  void saveDialogs() {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    QTemporaryDir folder;
    QStringList asked;
    QString answer;
    const OptavoViewer::SaveDialog previous = OptavoViewer::saveDialog;
    OptavoViewer::saveDialog = [&](const QString& caption, const QString& start, const QString& filter) {
      asked << caption + "|" + start + "|" + filter;
      return answer;
    };
    OptavoViewer viewer;  // without the library
    QCOMPARE(viewer.getSDKVersion(), QString());

    viewer.exportReport();
    QCOMPARE(asked.size(), 1);
    QVERIFY2(QRegularExpression(
                 "^Save File\\|" + QRegularExpression::escape(downloads) +
                 "/optavoviewer_log_\\d{8}_\\d\\d_\\d\\d_\\d\\d_\\d{3}\\.zip\\|Zip files \\(\\*\\.zip\\)$")
                 .match(asked[0])
                 .hasMatch(),
             qPrintable(asked[0]));
    QVERIFY(QDir(folder.path()).isEmpty());

    // No log file in the demo: an archive without entries (a zip's bare
    // end record), under the name with ".zip" added.
    answer = folder.filePath("x");
    viewer.exportReport();
    QCOMPARE(QFileInfo(folder.filePath("x.zip")).size(), 22);

    asked.clear();
    answer.clear();
    QSignalSpy finished(&viewer, &OptavoViewer::downloaderFinished);
    viewer.downloadAsFile("https://127.0.0.1/fw.img", "fw", "img", "Image files (*.img)");
    QCOMPARE(asked, QStringList{"Save File|" + downloads + "/fw.img|Image files (*.img)"});
    viewer.exportProfile(0, "Bright");
    QCOMPARE(asked.last(), "Save File|" + downloads + "/Bright.json|JSON files (*.json)");
    QTest::qWait(50);
    QCOMPARE(finished.size(), 0);
    OptavoViewer::saveDialog = previous;
  }

  // A sensor update of a USB camera without a smallest format ends with -1
  // before any flashing; the end of an update runs on the GUI thread and
  // logs only a success.
  void sensorUpdateSteps() {
    Tile tile;
    CameraTestAccess::info(*tile.camera).isMipi = false;
    CameraTestAccess::info(*tile.camera).isQAMS = true;
    CameraTestAccess::info(*tile.camera).headerProductName = QStringLiteral("QAMS-AR0234");
    CameraTestAccess::formatList(*tile.camera).clear();
    // The file's header names the camera's product, and the library's
    // reader of a QAMS file's header takes the file as complete.
    tile.sdk.script<&Sdk::fpOcGetQAMSBootdataHeaderV3FromFile>([](OpHeaderV3* header, const char*) {
      std::strcpy(header->productName, "QAMS-AR0234");
      return 0;
    });
    tile.sdk.clearCalls();
    QSignalSpy finished(tile.camera.get(), &Camera::iSPUpdaterFinished);
    QSignalSpy progress(tile.camera.get(), &Camera::iSPUpdaterReplyProgress);
    tile.camera->manualRunISPUpdater(QStringLiteral("/firmware/qams.bin"));
    CameraTestAccess::tasks(*tile.camera).drain();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toInt(), -1);
    QTest::qWait(50);
    // No thread: no progress, no flashing, no controls reset, the camera
    // left open.
    QCOMPARE(progress.size(), 0);
    QCOMPARE(tile.sdk.calls("OcGstClose").size(), 1);
    for (const char* name :
         {"OcSetBslMode", "OcClearISPBootdata", "OcFlashQAMSFirmware", "OcRecoverDefaultSetting",
          "OcSetPropertyValue", "OcSetCaptureFormat", "OcClose"})
      QVERIFY2(tile.sdk.calls(name).isEmpty(), name);
  }

  void updateEndOnTheGuiThread_data() {
    QTest::addColumn<bool>("uvc");
    QTest::addColumn<int>("err");
    QTest::addColumn<bool>("success");
    QTest::newRow("uvc 0") << true << 0 << true;
    QTest::newRow("uvc -3") << true << -3 << true;
    QTest::newRow("uvc 2") << true << 2 << false;
    QTest::newRow("sensor 0") << false << 0 << true;
    QTest::newRow("sensor -1") << false << -1 << false;
  }
  void updateEndOnTheGuiThread() {
    QFETCH(bool, uvc);
    QFETCH(int, err);
    QFETCH(bool, success);
    Tile tile;
    QSignalSpy finished(tile.camera.get(), uvc ? &Camera::uVCUpdaterFinished : &Camera::iSPUpdaterFinished);
    tile.sdk.clearCalls();
    // The handlers are the camera's own slots; emitted here as the updater
    // thread's queued signal would call them.
    QVERIFY(QMetaObject::invokeMethod(tile.camera.get(),
                                      uvc ? "onUVCUpdaterFinished" : "onSensorUpdaterFinished",
                                      Qt::DirectConnection, Q_ARG(int, err)));
    // Done at once, on this (the GUI) thread, without a task.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toInt(), err);
    QCOMPARE(tile.sdk.calls("OcClose").size(), 1);
    QCOMPARE(tile.lines("info").contains("[0] Update successful!"), success);
    QVERIFY(tile.lines("error").filter("Update error").isEmpty());
  }
#endif
};

OPTAVO_QT_TEST_MAIN(TwinTest)
#include "twin_test.moc"
