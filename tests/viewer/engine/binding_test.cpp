// The viewer's binding of libOptavoSDK, through the dynamic loader: the test
// build of the library, a library with one name left out, and no library.
// The library stays loaded for the life of a process, so each case runs the
// binding in its own process (binding_probe) with its own loader path.
// Also the binding's guard against pointers left null, through the fakes.
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "FakeSdk.h"
#include "OptavosdkAdapter.h"
#include "QtTestMain.h"

namespace {

// The defaults are values that none of the cases expects for a run that ended (exit code -1,
// status 99, bound -1), so a probe that did not start or finish cannot pass for a good one.
struct ProbeResult {
  int exitCode = -1;
  QString out;
  QStringList critical;
  QStringList otherLog;
  int status = 99;
  int bound = -1;
  QStringList null;
  QString version;
  QString sdk;
  // Standard error lines that match no known prefix, kept so that stray output fails the test
  // instead of being dropped.
  QStringList unexpected;
};

// Starts the probe and sorts its standard error into the fields by the first word of each line.
// When the probe does not start or runs out of time, the result keeps its defaults.
ProbeResult runProbe(const QString& libraryDir, const QString& board) {
  QProcess probe;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Replaces an inherited loader path instead of adding to it, so that a library folder in the
  // caller's environment cannot satisfy a case meant to lack the library.
  env.insert(QStringLiteral("LD_LIBRARY_PATH"), libraryDir);
  // An empty board also removes an inherited setting, so the probe never sees a board the case did
  // not name.
  if (board.isEmpty())
    env.remove(QStringLiteral("OPTAVO_SIM_BOARD"));
  else
    env.insert(QStringLiteral("OPTAVO_SIM_BOARD"), board);
  probe.setProcessEnvironment(env);
  probe.start(QStringLiteral(OPTAVO_BINDING_PROBE), {});
  ProbeResult result;
  if (!probe.waitForFinished(optavo_test::waitMs(60000))) return result;
  // The exit code means nothing after a crash, so a crash is reported as -1.
  result.exitCode = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
  result.out = QString::fromUtf8(probe.readAllStandardOutput());
  const QStringList lines = QString::fromUtf8(probe.readAllStandardError()).split(QLatin1Char('\n'));
  for (const QString& line : lines) {
    // Everything after the first space, later spaces included: "version 24" gives "24", and
    // "version " gives an empty text.
    const QString value = line.section(QLatin1Char(' '), 1);
    // This prefix has to be tested before the plain "log " one, which would match the same lines.
    // It is 13 characters long, so "log critical Load OptavoSDK Fail" leaves "Load OptavoSDK
    // Fail".
    if (line.startsWith(QLatin1String("log critical ")))
      result.critical << line.mid(13);
    else if (line.startsWith(QLatin1String("log ")))
      result.otherLog << line;
    else if (line.startsWith(QLatin1String("status ")))
      result.status = value.toInt();
    else if (line.startsWith(QLatin1String("bound ")))
      result.bound = value.toInt();
    else if (line.startsWith(QLatin1String("null ")))
      result.null << value;
    else if (line.startsWith(QLatin1String("version ")))
      result.version = value;
    else if (line.startsWith(QLatin1String("sdk ")))
      result.sdk = value;
    else if (!line.isEmpty())
      result.unexpected << line;
  }
  return result;
}

// Whether the system's loader cache lists an installed libOptavoSDK.so,
// which a process finds whatever its loader path.
bool installedCopyListed() {
  // Given a list of folders, findExecutable looks only there and not in PATH, which often lacks
  // the sbin folders for ordinary users.
  const QString ldconfig = QStandardPaths::findExecutable(
      QStringLiteral("ldconfig"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
  if (ldconfig.isEmpty()) return false;
  QProcess process;
  process.start(ldconfig, {QStringLiteral("-p")});
  process.waitForFinished(optavo_test::waitMs(30000));
  // The space after the name makes this match the bare file name only: an entry for
  // "libOptavoSDK.so.24 (...)" does not count.
  return QString::fromUtf8(process.readAllStandardOutput()).contains(QLatin1String("libOptavoSDK.so "));
}

}  // namespace

// Only the first test runs the real loading, in a child process. The other two use adapters of
// this process that never load the library, so they cannot disturb each other through it.
class BindingTest : public QObject {
  Q_OBJECT

 private slots:
  void loadsThroughTheLoader_data() {
    QTest::addColumn<QString>("libraryDir");
    QTest::addColumn<QString>("board");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("null");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QStringList>("critical");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("sdk");
    QTest::newRow("test build of the library")
        << OPTAVO_SIM_LIB_DIR << OPTAVO_SIM_BOARD_FILE << 0 << QStringList() << "" << QStringList() << "24"
        << "24.11.1";
    // The stub is a bare libOptavoSDK.so: no version in its file name.
    QTest::newRow("one name left out")
        << OPTAVO_PARTIAL_LIB_DIR << "" << -1 << QStringList{"OcGetDeviceHardwareID"}
        << "Load OcGetDeviceHardwareID Fail\n"
        << QStringList{"Load OcGetDeviceHardwareID Fail"} << ""
        << "";
    // The empty folder is a marker: the test puts a new temporary folder in its place. The probe
    // prints no sdk line here because the pointer is null, so that field stays a null string.
    QTest::newRow("no library") << ""
                                << "" << -2 << QStringList() << "" << QStringList{"Load OptavoSDK Fail"} << ""
                                << QString();
  }
  void loadsThroughTheLoader() {
    QFETCH(QString, libraryDir);
    QFETCH(QString, board);
    QFETCH(int, status);
    QFETCH(QStringList, null);
    QFETCH(QString, out);
    QFETCH(QStringList, critical);
    QFETCH(QString, version);
    QFETCH(QString, sdk);

    // Declared outside the branch because its destructor deletes the folder, which must exist
    // until the probe has ended.
    QTemporaryDir empty;
    if (libraryDir.isEmpty()) {
      if (installedCopyListed())
        QSKIP(
            "the loader cache (ldconfig -p) lists an installed libOptavoSDK.so, which every process finds: "
            "the missing-library case cannot be shown on this machine");
      libraryDir = empty.path();
    }

    const ProbeResult result = runProbe(libraryDir, board);
    // Compared first, since a failed comparison leaves the test: the later ones then never judge
    // the defaults of a probe that did not finish.
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.unexpected, QStringList());
    QCOMPARE(result.status, status);
    QCOMPARE(result.out, out);
    QCOMPARE(result.critical, critical);
    QCOMPARE(result.otherLog, QStringList());
    // With no library nothing is looked up; otherwise every name is, even
    // after a missing one.
    QCOMPARE(result.bound, status == -2 ? 0 : 94 - static_cast<int>(null.size()));
    // Without a library the probe lists every pointer as null; the bound count of 0 already covers
    // that.
    if (status != -2) QCOMPARE(result.null, null);
    QCOMPARE(result.version, version);
    // The typed pointers reach the library's own functions.
    QCOMPARE(result.sdk, sdk);
  }

  // A pointer left null is never called: its caller gets the failure value.
  void nullPointersAreNotCalled() {
    OptavosdkAdapter adapter;
    QCOMPARE(OptavosdkAdapter::callOr(-1, adapter.fpOcOpen, nullptr, 0), -1);
    QCOMPARE(OptavosdkAdapter::callOr(false, adapter.fpOcCheckOSPProfile, nullptr), false);

    // From here the pointers lead to fakes, except the two that are unbound again.
    doubles::FakeSdk sdk(adapter);
    sdk.returns<&OptavosdkAdapter::fpOcOpen>(1);
    sdk.unbind<&OptavosdkAdapter::fpOcClose>();
    sdk.unbind<&OptavosdkAdapter::fpOcGetDeviceSpeed>();
    OptavoCam* cam = doubles::FakeSdk::handle();
    _USB_DEVICE_SPEED speed = USB_HIGH_SPEED;

    QCOMPARE(OptavosdkAdapter::callOr(-1, adapter.fpOcOpen, cam, 2), 1);
    QCOMPARE(OptavosdkAdapter::callOr(-1, adapter.fpOcClose, cam), -1);
    QCOMPARE(OptavosdkAdapter::callOr(-1, adapter.fpOcGetDeviceSpeed, cam, speed), -1);
    // The skipped call left its output argument as it was.
    QCOMPARE(speed, USB_HIGH_SPEED);
    // This script returns nothing, so callOr has no result to pass on and gives 0 for a call that
    // was made, which keeps -1 for one that was not.
    sdk.script<&OptavosdkAdapter::fpOcSetLogLevel>([](OpLogLevel) {});
    QCOMPARE(OptavosdkAdapter::callOr(-1, adapter.fpOcSetLogLevel, OP_LOG_DEBUG), 0);
    QCOMPARE(sdk.calls(), (QStringList{"OcOpen(cam, 2)", "OcSetLogLevel(1)"}));
  }

  // The fakes record every call with its arguments and run their script.
  void fakesRecordAndFollowTheirScript() {
    OptavosdkAdapter adapter;
    doubles::FakeSdk sdk(adapter);
    int bound = 0;
// Counts the set pointers over the adapter's whole name list. A name added to that list changes
// this 94 and the one in loadsThroughTheLoader.
#define BINDING_TEST_COUNT(name) \
  if (adapter.fp##name) ++bound;
    OPTAVO_ADAPTER_FUNCTIONS(BINDING_TEST_COUNT)
#undef BINDING_TEST_COUNT
    QCOMPARE(bound, 94);

    sdk.script<&OptavosdkAdapter::fpOcGetGamma>([](OptavoCam*, double& value) {
      value = 2.2;
      return 0;
    });
    sdk.returns<&OptavosdkAdapter::fpOcSetGamma>(-1);

    OptavoCam* cam = adapter.fpOcCreateOptavoCamDevice();
    QCOMPARE(cam, doubles::FakeSdk::handle());
    double gamma = 0;
    QCOMPARE(adapter.fpOcGetGamma(cam, gamma), 0);
    QCOMPARE(gamma, 2.2);
    QCOMPARE(adapter.fpOcSetGamma(cam, 1.5), -1);
    OpFormat format;
    format.width = 640;
    format.height = 480;
    format.framerate = 30;
    format.format = OP_FORMAT_MJPG;
    QCOMPARE(adapter.fpOcSetCaptureFormat(cam, format), 0);
    QCOMPARE(adapter.fpOcDownloadBootdata(cam, "/tmp/boot.bin"), 0);
    // Numbers are recorded in decimal, so 0x3c appears as 60 and 0x3000 as 12288, while the buffer
    // is only marked as "buf".
    uint8_t data[4] = {};
    QCOMPARE(adapter.fpOcGenI2CRead(nullptr, 0x3c, 2, 0x3000, 4, data), 0);
    QCOMPARE(adapter.fpOcStartFWDownload(FW_TARGET_SPI, nullptr), 0);

    QCOMPARE(sdk.calls(), (QStringList{
                              "OcCreateOptavoCamDevice()",
                              "OcGetGamma(cam, &)",
                              "OcSetGamma(cam, 1.5)",
                              "OcSetCaptureFormat(cam, 640x480@30/4)",
                              "OcDownloadBootdata(cam, \"/tmp/boot.bin\")",
                              "OcGenI2CRead(null, 60, 2, 12288, 4, buf)",
                              "OcStartFWDownload(3, null)",
                          }));
    QCOMPARE(sdk.calls(QStringLiteral("OcSetGamma")), QStringList{"OcSetGamma(cam, 1.5)"});
    sdk.clearCalls();
    QCOMPARE(sdk.calls(), QStringList());
  }
};

OPTAVO_QT_TEST_MAIN(BindingTest)
#include "binding_test.moc"
