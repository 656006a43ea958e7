// A USB-controller update end to end: a tile camera downloads the image from
// an HTTP server on 127.0.0.1 and writes it through the test build of the
// library into the simulated USB controller inside the camera
// (usb-update.json); the camera comes back on the bus with the image's
// version.
//
// The library writes its board's transcript when the process ends, so the
// update runs in a child process (this program, running updateInChild) and
// the parent reads the transcript it leaves.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

#include "Camera.h"
#include "CameraTestAccess.h"
#include "FirmwareTestSupport.h"
#include "HttpTestServer.h"
#include "LogCapture.h"
#include "NetworkPolicy.h"
#include "QtTestMain.h"
#include "UpdaterThreads.h"

namespace {

const char kChildVariable[] = "OPTAVO_FW_E2E_CHILD";
const QString kVersion = QStringLiteral("24.02.01.07");

// Runs the simulator's image writer.
bool writeImage(const QStringList& arguments) {
  QProcess tool;
  tool.setProcessChannelMode(QProcess::ForwardedChannels);
  tool.start(QStringLiteral(OPTAVO_SIM_FX3_IMAGE), arguments);
  return tool.waitForFinished(optavo_test::waitMs(30000)) && tool.exitStatus() == QProcess::NormalExit &&
         tool.exitCode() == 0;
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The SPI flash as the controller's page programs in the transcript left it
// (erased bytes are 0xFF): "usb  ctrl 40 C2 value=0000 index=PPPP len=N -> N  <hex>".
QByteArray flashFromTranscript(const QByteArray& transcript, QStringList& cameraEvents) {
  QByteArray flash;
  for (const QByteArray& line : transcript.split('\n')) {
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() < 2) continue;
    if (fields[0] == "usb-camera") cameraEvents << QString::fromUtf8(fields[1]);
    if (fields[0] != "usb" || !fields[1].startsWith("ctrl 40 C2 ") || fields.size() < 3) continue;
    const QByteArray detail = fields[1];
    const int indexAt = detail.indexOf("index=");
    const int resultAt = detail.indexOf("-> ");
    if (indexAt < 0 || resultAt < 0 || detail.mid(resultAt + 3).toInt() < 0) continue;
    const int page = detail.mid(indexAt + 6, 4).toInt(nullptr, 16);
    const QByteArray data = QByteArray::fromHex(fields[2]);
    const int offset = page * 256;
    if (flash.size() < offset + data.size()) flash.append(offset + data.size() - flash.size(), '\xff');
    flash.replace(offset, data.size(), data);
  }
  return flash;
}

}  // namespace

class FirmwareEndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void updateFromTheServerReachesTheController() {
    if (qEnvironmentVariableIsSet(kChildVariable)) QSKIP("the parent's case");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString served = dir.path() + "/served";
    QVERIFY(QDir().mkpath(served + "/fw"));
    QVERIFY(writeImage({"uvc", kVersion, served + "/fw/uvc-" + kVersion + ".img"}));
    const QByteArray image = readAll(served + "/fw/uvc-" + kVersion + ".img");
    QVERIFY(image.startsWith("CY"));
    // The boot programmer of the application's folder, for the fallback.
    const QString driver = QCoreApplication::applicationDirPath() + "/driver";
    QVERIFY(QDir().mkpath(driver));
    QVERIFY(writeImage({"programmer", driver + "/CyBootProgrammer.img"}));

    doubles::HttpTestServer server(served);
    QVERIFY2(server.isRunning(), qPrintable(server.error()));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildVariable, "1");
    environment.insert("OPTAVO_FW_E2E_URL", server.url() + "/fw/uvc-" + kVersion + ".img");
    environment.insert(network::kDownloadServerEnv, server.url());
    // The test's main gives every process a home of its own; the child takes
    // its data folder from here.
    environment.insert("OPTAVO_FW_E2E_DATA", dir.path() + "/data");
    environment.insert("OPTAVO_SIM_TRANSCRIPT", dir.path() + "/transcript.tsv");
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(dir.path());
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"updateInChild"});
    QVERIFY(child.waitForFinished(optavo_test::waitMs(120000)));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                 output.contains("PASS   : FirmwareEndToEndTest::updateInChild()"),
             output.constData());

    // Saved where the camera keeps downloaded USB-controller firmware.
    QCOMPARE(readAll(dir.path() + "/data/Korvalin/OptavoViewer/uvc/Cx3UvcCamera.img"), image);
    // And in the controller's flash byte for byte, after which the camera
    // came back with the image's version.
    QStringList cameraEvents;
    const QByteArray flash = flashFromTranscript(readAll(dir.path() + "/transcript.tsv"), cameraEvents);
    QVERIFY(flash.size() >= image.size());
    QVERIFY(flash.left(image.size()) == image);
    QCOMPARE(cameraEvents, QStringList{"back on the bus, firmware " + kVersion});
    // Only the server on 127.0.0.1 was asked, once.
    QCOMPARE(server.requests(), QStringList{"GET /fw/uvc-" + kVersion + ".img"});
  }

  // The child: open the board's USB camera, update it from the server, then
  // open it again and read its version.
  void updateInChild() {
    if (!qEnvironmentVariableIsSet(kChildVariable)) QSKIP("runs in the child process");
    FirmwareUpdaterThread::setDefaultSleeper([](int) {});
    qputenv("XDG_DATA_HOME", qgetenv("OPTAVO_FW_E2E_DATA"));
    OptavosdkAdapter adapter;
    QCOMPARE(adapter.LoadOptavoFunc(), 0);
    doubles::LogCapture log;
    Camera camera(0, &adapter, nullptr);
    OptavoCam* handle = CameraTestAccess::handle(camera);
    QVERIFY(handle);
    std::vector<DeviceListData> devices;
    QVERIFY(adapter.fpOcGetVideoDeviceListWithLocation(handle, devices) >= 0);
    QVERIFY(!devices.empty());
    QCOMPARE(adapter.fpOcOpen(handle, 0), 0);

    firmwaretest::Received downloaded(camera, &Camera::uVCDownloaderFinished);
    firmwaretest::Received finished(camera, &Camera::uVCUpdaterFinished);
    camera.runUVCUpdater(qEnvironmentVariable("OPTAVO_FW_E2E_URL"));
    QTRY_VERIFY2_WITH_TIMEOUT(finished.size() == 1 || downloaded.values() == QList<int>{-1},
                              qPrintable(log.lines().join('\n')), optavo_test::waitMs(60000));
    CameraTestAccess::tasks(camera).drain();
    QCOMPARE(firmwaretest::intsOf(downloaded), QList<int>{0});
    QVERIFY2(firmwaretest::intsOf(finished) == QList<int>{0}, qPrintable(log.lines().join('\n')));
    QVERIFY(FirmwareUpdaterThread::waitForRunningUpdaters(10000));

    // The update closed the camera; open it again.
    devices.clear();
    QVERIFY(adapter.fpOcGetVideoDeviceListWithLocation(handle, devices) >= 0);
    QVERIFY(!devices.empty());
    QCOMPARE(adapter.fpOcOpen(handle, 0), 0);
    char version[64] = {};
    QVERIFY(adapter.fpOcGetUSBFirmwareVersion(handle, version) >= 0);
    QCOMPARE(QString::fromLatin1(version), kVersion);
    adapter.fpOcClose(handle);
  }
};

OPTAVO_QT_TEST_MAIN(FirmwareEndToEndTest)
#include "firmware_e2e_test.moc"
