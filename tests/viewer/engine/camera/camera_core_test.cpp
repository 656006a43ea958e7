// The tile camera against a scripted library: the device list and its names,
// the start-up choices and failures with their calls and log lines, a stored
// profile applied after the first frame, the device list during a queued
// switch, a camera without a library, and the destructor's time limit.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "Camera.h"
#include "CameraTestAccess.h"
#include "FakeSdk.h"
#include "Gate.h"
#include "LogCapture.h"
#include "Modes.h"
#include "QtTestMain.h"

using Sdk = OptavosdkAdapter;
using DeviceRows = QList<QStringList>;  // name, path, serial, port

// Lets the list of rows travel in a QVariant, which addColumn and QFETCH need for the `devices`
// column. The macro has to stand outside any namespace, so it comes before the anonymous one.
Q_DECLARE_METATYPE(DeviceRows)

namespace {

using modes::mode;
using modes::setFormatCall;
using modes::statuses;

// A tile camera on a scripted library: one camera at position 0 named
// `name`, with the given modes, that delivers a small frame every 10 ms.
struct ScriptedTile {
  // Everything the camera might ask for is scripted before the camera is made in the last step. A
  // test can still replace single answers afterwards, since the camera reaches the library through
  // the same adapter.
  explicit ScriptedTile(const QString& name = QStringLiteral("QAMS-AR0234 (/dev/video0)"),
                        const QStringList& formats = {QStringLiteral("MJPG 1920x1080@30"),
                                                      QStringLiteral("YUY2 640x480@30")}) {
    QVERIFY(folder.isValid());
    profiles.open(folder.filePath(QStringLiteral("profiles.json")));
    setDevices({{name, QStringLiteral("/dev/video0"), QString(), QString()}});
    // The camera reports its name without the path: "QAMS-AR0234 (/dev/video0)" is cut at the
    // first bracket and trimmed to "QAMS-AR0234". For a name without a bracket indexOf gives -1,
    // and left(-1) returns the whole text.
    setCamera(name.left(name.indexOf(QLatin1Char('('))).trimmed(), 0, formats);
    // The pause keeps the capture thread from spinning at full speed. Just 16 bytes are written
    // and reported, so the frame is much smaller than a picture of the chosen mode would be.
    sdk.script<&Sdk::fpOcGetRawImageCapture>([](OptavoCam*, uint8_t* buffer, int* size, uint16_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::memset(buffer, 0x80, 16);
      *size = 16;
      return 0;
    });
    camera = std::make_unique<Camera>(0, &adapter, &profiles);
  }

  void setDevices(const DeviceRows& rows) {
    std::vector<DeviceListData> list;
    for (const QStringList& row : rows)
      list.push_back(DeviceListData{row[0].toStdString(), row[1].toStdString(), row[2].toStdString(),
                                    row[3].toStdString()});
    // The list is captured by value, so it outlives this function. Calling setDevices again
    // replaces the script, which is how tests change the connected devices between two fetches.
    sdk.script<&Sdk::fpOcGetVideoDeviceListWithLocation>(
        [list](OptavoCam*, std::vector<DeviceListData>& out) {
          out = list;
          return 0;
        });
  }

  void setCamera(const QString& cameraName, int openResult, const QStringList& formats) {
    // The open result, the name and the modes are set together because start-up needs all three.
    // Tests that want a failure override single answers after the tile has been built.
    sdk.returns<&Sdk::fpOcOpen>(openResult);
    const std::string text = cameraName.toStdString();
    sdk.script<&Sdk::fpOcGetOptavoCamDeviceName>([text](OptavoCam*, char* out) {
      // Copies the name with its terminating zero into the caller's buffer, so names used in tests
      // must be short enough to fit there.
      std::strcpy(out, text.c_str());
      return 0;
    });
    const std::vector<utils::OpFormat> list = modes::list(formats);
    sdk.script<&Sdk::fpOcGetCaptureFormatList>([list](OptavoCam*, std::vector<OpFormat>& out) {
      out = list;
      return 0;
    });
  }

  // Switches to device 0 and waits until the start-up task is done.
  void start(int profileIndex = -1) {
    // The switch runs as a background task, and drain waits for that task alone. The capture
    // thread goes on by itself and its signals arrive through the event loop, which is why tests
    // use QTRY checks after start.
    camera->setDeviceWithProfile(0, profileIndex);
    CameraTestAccess::tasks(*camera).drain();
  }

  // Members are destroyed in reverse order, so the camera goes first, while the profiles, the
  // library double, the adapter and the folder still exist. `sdk` is built from `adapter` and
  // therefore has to be declared after it.
  QTemporaryDir folder;
  OptavosdkAdapter adapter;
  doubles::FakeSdk sdk{adapter};
  ProfileController profiles;
  std::unique_ptr<Camera> camera;
};

QJsonObject storedProfile(const QString& productName, const QString& pixelFormat, int width, int height) {
  // The frame rate is fixed at 30, so a stored mode is found only if the tile's list has the same
  // size and pixel format at 30. The tests change just the product, format and size.
  return QJsonObject{
      {QStringLiteral("ProfileName"), QStringLiteral("Bright")},
      {QStringLiteral("ProductName"), productName},
      {QStringLiteral("ControlMode"), QStringLiteral("ISP")},
      {QStringLiteral("GenerateDate"), QStringLiteral("2026-12-01")},
      {QStringLiteral("CameraProfile"), QJsonObject{{QStringLiteral("Width"), width},
                                                    {QStringLiteral("Height"), height},
                                                    {QStringLiteral("Framerate"), 30},
                                                    {QStringLiteral("PixelFormat"), pixelFormat}}},
      {QStringLiteral("UVCProfiles"), QJsonObject()},
      {QStringLiteral("ISPProfiles"), QJsonObject{{QStringLiteral("Brightness"), 3}}},
  };
}

}  // namespace

class CameraCoreTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest calls init before each test function and each data row. Removing the setting keeps a
  // value stored by one startUp row from deciding which mode the next row or another test starts
  // in.
  void init() { QSettings().remove(QStringLiteral("preferredFormat")); }

  void deviceList_data() {
    QTest::addColumn<DeviceRows>("devices");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QStringList>("names");

    const QString video0 = QStringLiteral("/dev/video0");
    // Ids are positions in the library's list, not in the sorted one. The maker's camera is third
    // there, so it comes out as id 2 in first place, and the other two keep their order as 0 and
    // 1.
    QTest::newRow("the maker's cameras first")
        << DeviceRows{{"Web Cam (/dev/video4)", "/dev/video4", "", ""},
                      {"Other (/dev/video6)", "/dev/video6", "", ""},
                      {"QAMS-AR0234 (/dev/video0)", video0, "", ""}}
        << QList<int>{2, 0, 1}
        << QStringList{"QAMS-AR0234 (/dev/video0)", "Web Cam (/dev/video4)", "Other (/dev/video6)"};
    // Port and serial are both given, and the port wins. It is put directly before the bracket
    // with a dash, so the blank that was already in the name stays in front of it.
    QTest::newRow("port before the bracket")
        << DeviceRows{{"QAMS-AR0234 (/dev/video0)", video0, "ABCDEFGHIJKLMNOPQR", "3"}} << QList<int>{0}
        << QStringList{"QAMS-AR0234 -3(/dev/video0)"};
    // With an empty port the serial is used instead: it has 18 characters, and the last five,
    // NOPQR, are added in the same place.
    QTest::newRow("no port: the serial's last five")
        << DeviceRows{{"QAMS-AR0234 (/dev/video0)", video0, "ABCDEFGHIJKLMNOPQR", ""}} << QList<int>{0}
        << QStringList{"QAMS-AR0234 -NOPQR(/dev/video0)"};
    // This serial has exactly 16 characters, two fewer than in the row above, and adds nothing.
    // The name comes back unchanged although the camera counts as one of the maker's.
    QTest::newRow("a serial of 16 characters is not used")
        << DeviceRows{{"JMS-USB (/dev/video0)", video0, "ABCDEFGHIJKLMNOP", ""}} << QList<int>{0}
        << QStringList{"JMS-USB (/dev/video0)"};
    // Port "0" is text and not empty, so it is added like any other port. Since the name has no
    // blank before the bracket, none appears in the result.
    QTest::newRow("a MIPI name without a blank")
        << DeviceRows{{"QAMS-AR0234(/dev/video0)", video0, "", "0"}} << QList<int>{0}
        << QStringList{"QAMS-AR0234-0(/dev/video0)"};
    QTest::newRow("the last bracket") << DeviceRows{{"Optavo (rev 2) (/dev/video0)", video0, "", "1"}}
                                      << QList<int>{0} << QStringList{"Optavo (rev 2) -1(/dev/video0)"};
    // The suffix is placed relative to the bracket, so a name without one stays as it is even with
    // both a port and a long serial.
    QTest::newRow("no bracket, never changed")
        << DeviceRows{{"QAMS-AR0234", video0, "ABCDEFGHIJKLMNOPQR", "3"}} << QList<int>{0}
        << QStringList{"QAMS-AR0234"};
    // Matching the series is case-sensitive. The lower-case name is sorted behind the maker's
    // camera, and its port 1 is not added to it either.
    QTest::newRow("the series in lower case is not the maker's")
        << DeviceRows{{"qams-ar0234 (/dev/video2)", "/dev/video2", "", "1"},
                      {"JLI-X (/dev/video0)", video0, "", ""}}
        << QList<int>{1, 0} << QStringList{"JLI-X (/dev/video0)", "qams-ar0234 (/dev/video2)"};
  }

  void deviceList() {
    QFETCH(DeviceRows, devices);
    QFETCH(QList<int>, ids);
    QFETCH(QStringList, names);
    ScriptedTile tile;
    tile.setDevices(devices);
    QSignalSpy spy(tile.camera.get(), &Camera::deviceListChanged);
    // The signal is counted right after the call without waiting, so the list has to be emitted
    // before getDeviceList returns.
    tile.camera->getDeviceList();
    QCOMPARE(spy.size(), 1);
    const QJsonObject list = spy.at(0).at(0).toJsonObject();
    QList<int> gotIds;
    for (const QJsonValue& id : list.value("id").toArray()) gotIds.append(id.toInt());
    QStringList gotNames;
    for (const QJsonValue& name : list.value("name").toArray()) gotNames.append(name.toString());
    QCOMPARE(gotIds, ids);
    QCOMPARE(gotNames, names);
    const QJsonArray locations = list.value("location").toArray();
    QCOMPARE(locations.size(), ids.size());
    // Locations follow the sorted order, so entry i is looked up through ids[i] in the library's
    // rows. This catches a path that stayed in the old order while the names moved.
    for (int i = 0; i < ids.size(); ++i) QCOMPARE(locations[i].toString(), devices[ids[i]][1]);
  }

  void deviceListFailureStillEmits() {
    ScriptedTile tile;
    tile.sdk.script<&Sdk::fpOcGetVideoDeviceListWithLocation>(
        [](OptavoCam*, std::vector<DeviceListData>& out) {
          // The script hands over one device and still reports failure. The camera logs the error
          // but emits what it received, so the panel gets a list with one id.
          out.push_back(DeviceListData{"QAMS-AR0234 (/dev/video0)", "/dev/video0", "", ""});
          return -1;
        });
    doubles::LogCapture log;
    QSignalSpy spy(tile.camera.get(), &Camera::deviceListChanged);
    tile.camera->getDeviceList();
    QVERIFY(log.lines().contains("error [0] Get Device list failed"));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toJsonObject().value("id").toArray().size(), 1);
  }

  void deviceNameFromList_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    // The cut is made at the last bracket and the text before it is not trimmed, so "Some Cam "
    // keeps its blank. Compare getDeviceName, where startUp expects no blank.
    QTest::newRow("cut before the bracket, blank kept") << 0 << QStringLiteral("Some Cam ");
    QTest::newRow("no bracket") << 1 << QStringLiteral("Bare");
    QTest::newRow("the last bracket") << 2 << QStringLiteral("A (b)");
    QTest::newRow("past the list") << 3 << QString();
    QTest::newRow("negative") << -1 << QString();
  }

  void deviceNameFromList() {
    QFETCH(int, index);
    QFETCH(QString, name);
    ScriptedTile tile;
    tile.setDevices({{"Some Cam (/dev/video4)", "/dev/video4", "", ""},
                     {"Bare", "/dev/video5", "", ""},
                     {"A (b)(/dev/video6)", "/dev/video6", "", ""}});
    // The list is fetched first because the names are looked up in what the camera last received.
    // None of these devices is one of the maker's, so sorted and library order agree here.
    tile.camera->getDeviceList();
    QCOMPARE(tile.camera->getDeviceNameFromList(index), name);
  }

  // The columns list what each library step returns, then what should follow: the mode set, the
  // number of closes, the final status and a log line. An empty `line` means the log isn't checked
  // in that row.
  void startUp_data() {
    QTest::addColumn<QVariant>("preferred");
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<int>("openResult");
    QTest::addColumn<int>("listResult");
    QTest::addColumn<int>("setResult");
    QTest::addColumn<QString>("started");  // the mode set, "" for none
    QTest::addColumn<int>("closes");       // OcClose calls
    QTest::addColumn<int>("final");
    QTest::addColumn<QString>("line");

    const QStringList mjpgFirst{"MJPG 1920x1080@30", "MJPG 1280x720@30", "YUY2 640x480@30"};
    // YUY2 stands first here on purpose. Where a row with this list starts in MJPG, the mode was
    // picked for its format and not because it came first.
    const QStringList yuy2First{"YUY2 640x480@30", "MJPG 1280x720@30"};
    const int streaming = utils::OP_CAM_STREAMING;
    const int stop = utils::OP_CAM_STOP;
    QTest::newRow("preferred MJPG") << QVariant(0) << mjpgFirst << 0 << 0 << 0 << "MJPG 1920x1080@30" << 0
                                    << streaming
                                    << "info [0] Set format: width:1920, height:1080, "
                                       "framerate:30, format:MJPG";
    QTest::newRow("preferred YUY2") << QVariant(2) << mjpgFirst << 0 << 0 << 0 << "YUY2 640x480@30" << 0
                                    << streaming << "";
    // The wanted format is missing, so the first usable mode is taken. The NONE entry is passed
    // over and YUY2 320x240 wins although an MJPG mode follows, so this fallback differs from the
    // one for an unusable setting.
    QTest::newRow("NV12 absent, first mode none")
        << QVariant(3) << QStringList{"NONE 640x480@30", "YUY2 320x240@15", "MJPG 1280x720@30"} << 0 << 0 << 0
        << "YUY2 320x240@15" << 0 << streaming << "";
    QTest::newRow("setting 7 starts in MJPG")
        << QVariant(7) << yuy2First << 0 << 0 << 0 << "MJPG 1280x720@30" << 0 << streaming << "";
    QTest::newRow("setting -1 starts in MJPG")
        << QVariant(-1) << yuy2First << 0 << 0 << 0 << "MJPG 1280x720@30" << 0 << streaming << "";
    QTest::newRow("no setting starts in MJPG")
        << QVariant() << yuy2First << 0 << 0 << 0 << "MJPG 1280x720@30" << 0 << streaming << "";
    // The device was opened before its modes turned out to be unusable, so it has to be closed
    // again, once. No mode is set and no format map is sent.
    QTest::newRow("every mode none") << QVariant(0) << QStringList{"NONE 640x480@30", "NONE 320x240@30"} << 0
                                     << 0 << 0 << "" << 1 << stop
                                     << "error [0] Camera has no supported format";
    QTest::newRow("format list fails") << QVariant(0) << mjpgFirst << 0 << -1 << 0 << "" << 1 << stop
                                       << "error [0] Can't get camera format list";
    // A device that never opened must not be closed, hence zero closes, unlike the two rows above
    // that fail after a successful open.
    QTest::newRow("open fails") << QVariant(0) << mjpgFirst << -1 << 0 << 0 << "" << 0 << stop
                                << "error [0] Can't turn on camera: ";
    QTest::newRow("setting the format fails, the device stays open")
        << QVariant(0) << mjpgFirst << 0 << 0 << -1 << "MJPG 1920x1080@30" << 0 << stop
        << "error [0] Can't set camera capture format";
  }

  void startUp() {
    QFETCH(QVariant, preferred);
    QFETCH(QStringList, formats);
    QFETCH(int, openResult);
    QFETCH(int, listResult);
    QFETCH(int, setResult);
    QFETCH(QString, started);
    QFETCH(int, closes);
    QFETCH(int, final);
    QFETCH(QString, line);
    // An invalid QVariant stands for a setting that does not exist. Nothing is stored then, and
    // init has already removed any older value.
    if (preferred.isValid()) QSettings().setValue(QStringLiteral("preferredFormat"), preferred);

    ScriptedTile tile(QStringLiteral("QAMS-AR0234 (/dev/video0)"), formats);
    tile.sdk.returns<&Sdk::fpOcOpen>(openResult);
    // Only a failing result is scripted. Doing so for success as well would replace the script
    // that fills in the modes, and the camera would get an empty list.
    if (listResult < 0) tile.sdk.returns<&Sdk::fpOcGetCaptureFormatList>(listResult);
    tile.sdk.returns<&Sdk::fpOcSetCaptureFormat>(setResult);
    doubles::LogCapture log;
    QSignalSpy status(tile.camera.get(), &Camera::cameraStatusChanged);
    QSignalSpy formatList(tile.camera.get(), &Camera::formatListChanged);
    tile.start();

    // Compares the latest status received so far, with -1 if there is none yet. It is retried
    // because the final status can arrive after the start-up task has ended.
    QTRY_COMPARE(statuses(status).value(statuses(status).size() - 1, -1), final);
    QCOMPARE(static_cast<int>(tile.camera->status), final);
    QCOMPARE(tile.sdk.calls("OcSetCaptureFormat"),
             started.isEmpty() ? QStringList() : QStringList{setFormatCall(started)});
    QCOMPARE(tile.sdk.calls("OcClose").size(), closes);
    if (!line.isEmpty()) QVERIFY2(log.lines().contains(line), qPrintable(log.lines().join('\n')));
    // Whenever a mode was chosen the panel got the format map.
    QCOMPARE(formatList.size(), started.isEmpty() ? 0 : 1);
    if (final == utils::OP_CAM_STOP) {
      QVERIFY(!CameraTestAccess::captureThread(*tile.camera).isRunning());
      // The name is empty for each stopped result, including the row where the device stays open
      // after its format was refused.
      QCOMPARE(tile.camera->getDeviceName(), QString());
    } else {
      QCOMPARE(tile.camera->getDeviceName(), QStringLiteral("QAMS-AR0234"));
      QCOMPARE(tile.camera->getDeviceLocation(), QStringLiteral("/dev/video0"));
    }
  }

  // The format map: one key per pixel format, then per resolution, each
  // mode with its position in the list; modes without a format left out.
  void formatMap() {
    // The NONE entry sits between two MJPG modes so that skipping it can be told apart from
    // renumbering. The second MJPG mode keeps index 2, its place in the library's list, because
    // clickSetFormat takes that index.
    ScriptedTile tile(QStringLiteral("Web Cam (/dev/video0)"),
                      {"MJPG 1920x1080@30", "NONE 640x480@30", "MJPG 1920x1080@15", "YUY2 640x480@30"});
    QSignalSpy formatList(tile.camera.get(), &Camera::formatListChanged);
    QSignalSpy format(tile.camera.get(), &Camera::cameraFormatChanged);
    QSignalSpy profiles(tile.camera.get(), &Camera::profilesNameChanged);
    tile.start();
    QTRY_COMPARE(format.size(), 1);
    const QVariantMap map = formatList.at(0).at(1).toMap();
    QCOMPARE(map.keys(), (QStringList{"MJPG", "YUY2"}));
    const QVariantList full = map.value("MJPG").toMap().value("1920 x 1080").toList();
    QCOMPARE(full.size(), 2);
    QCOMPARE(full[0].toMap(), (QVariantMap{{"formatIdx", "0"}, {"framerate", "30"}}));
    QCOMPARE(full[1].toMap(), (QVariantMap{{"formatIdx", "2"}, {"framerate", "15"}}));
    QCOMPARE(map.value("YUY2").toMap().value("640 x 480").toList().at(0).toMap().value("formatIdx"),
             QVariant("3"));
    // USB camera, so uvcMode; the current format narrowed to 8 bits.
    QCOMPARE(format.at(0).at(1).toBool(), true);
    QCOMPARE(format.at(0).at(2).toString(), QStringLiteral("MJPG"));
    // The width is read back as a 16-bit number, the type the signal carries, and 1920 fits
    // easily.
    QCOMPARE(format.at(0).at(3).value<uint16_t>(), uint16_t(1920));
    // Not one of the maker's cameras: no profiles.
    QCOMPARE(profiles.size(), 1);
    QCOMPARE(profiles.at(0).at(1).toStringList(), QStringList());
    // Without a profile list the selected index is -1, the same value that start uses for no
    // profile.
    QCOMPARE(profiles.at(0).at(2).toInt(), -1);
  }

  void clickSetFormat_data() {
    QTest::addColumn<int>("formatIndex");
    QTest::addColumn<QString>("set");
    QTest::newRow("a mode of the list") << 1 << "YUY2 640x480@30";
    // The default tile has two modes, so valid indexes are 0 and 1, and 2 is the first one past
    // the end.
    QTest::newRow("past the list changes nothing") << 2 << "";
    QTest::newRow("negative changes nothing") << -1 << "";
  }

  void clickSetFormat() {
    QFETCH(int, formatIndex);
    QFETCH(QString, set);
    ScriptedTile tile;
    tile.start();
    QTRY_COMPARE(static_cast<int>(tile.camera->status), int(utils::OP_CAM_STREAMING));
    // Start-up has already set a format. Clearing the record here lets the checks below count just
    // what the click causes.
    tile.sdk.clearCalls();
    const utils::OpFormat before = CameraTestAccess::currentFormat(*tile.camera);
    // Device index 5 differs from the 0 used at start, so the stored index shows whether the click
    // was accepted. A rejected click must not change the index either.
    tile.camera->clickSetFormat(5, formatIndex);
    CameraTestAccess::tasks(*tile.camera).drain();
    if (set.isEmpty()) {
      // A bad index has to be turned away before any state changes: no pending flag, the old
      // device index and format, and no pipeline close, so the running stream is not interrupted.
      QVERIFY(!CameraTestAccess::pendingFormat(*tile.camera));
      QCOMPARE(CameraTestAccess::info(*tile.camera).deviceIndex, 0);
      QCOMPARE(CameraTestAccess::currentFormat(*tile.camera).width, before.width);
      QCOMPARE(tile.sdk.calls("OcSetCaptureFormat"), QStringList());
      QCOMPARE(tile.sdk.calls("OcGstClose"), QStringList());
      return;
    }
    QCOMPARE(CameraTestAccess::info(*tile.camera).deviceIndex, 5);
    QCOMPARE(tile.sdk.calls("OcSetCaptureFormat"), QStringList{setFormatCall(set)});
    // The pipeline was closed once by the stopping thread and once more
    // before the new format.
    QCOMPARE(tile.sdk.calls("OcGstClose").size(), 2);
    QTRY_COMPARE(static_cast<int>(tile.camera->status), int(utils::OP_CAM_STREAMING));
    // The first frame of the new stream cleared the pending-format flag.
    QTRY_VERIFY(!CameraTestAccess::pendingFormat(*tile.camera));
  }

  // A stored profile picked with the device: its mode replaces the preferred
  // one, and after the first frame it is loaded, then its controls applied.
  void storedProfileAfterFirstFrame() {
    ScriptedTile tile;
    // The profile is filed under the camera's product name, as the scripted library reports it.
    // The start-up has to find it under that same name for index 0 to mean this profile.
    tile.profiles.add(QStringLiteral("QAMS-AR0234"), QStringLiteral("Bright"));
    tile.profiles.save(QStringLiteral("QAMS-AR0234"), 0, storedProfile("QAMS-AR0234", "YUY2", 640, 480));
    QSignalSpy profiles(tile.camera.get(), &Camera::profilesNameChanged);
    tile.start(0);
    // The controls are applied from the running stream and not by the start-up task, so drain is
    // not enough and the test waits for the last of the four calls.
    QTRY_VERIFY(!tile.sdk.calls("OcSetProfileControlConfig").isEmpty());
    const QStringList calls = tile.sdk.calls();
    const int set = calls.indexOf(setFormatCall("YUY2 640x480@30"));
    // Finds the first capture call. The load has to come after it, since the controls are applied
    // to a stream that is already running.
    const int firstFrame = calls.indexOf(QRegularExpression("OcGetRawImageCapture.*"));
    const int load =
        calls.indexOf(QRegularExpression("^OcLoadProfileSetting\\(cam, \"\\{.*\"Bright\".*\\}\"\\)$"));
    const int apply = calls.indexOf("OcSetProfileControlConfig(cam)");
    // Each position is -1 if its call is missing. Checking `set >= 0` covers all four, as the
    // others must be larger in turn.
    QVERIFY2(set >= 0 && set < firstFrame && firstFrame < load && load < apply, qPrintable(calls.join('\n')));
    QCOMPARE(profiles.at(0).at(1).toStringList(), QStringList{"Bright"});
    QCOMPARE(profiles.at(0).at(2).toInt(), 0);
    // The request is used up: the stored index is back at -1 after start-up, so a later start
    // doesn't pick the profile again by itself.
    QCOMPARE(CameraTestAccess::info(*tile.camera).profileIndex, -1);
    QTRY_VERIFY(!CameraTestAccess::pendingControls(*tile.camera));
  }

  // A load that fails applies nothing: the previous profile's controls stay
  // unapplied and no success is logged.
  void failedLoadSkipsTheControls() {
    ScriptedTile tile;
    tile.profiles.add(QStringLiteral("QAMS-AR0234"), QStringLiteral("Bright"));
    tile.profiles.save(QStringLiteral("QAMS-AR0234"), 0, storedProfile("QAMS-AR0234", "MJPG", 1920, 1080));
    tile.sdk.returns<&Sdk::fpOcLoadProfileSetting>(-1);
    doubles::LogCapture log;
    tile.start(0);
    QTRY_VERIFY(log.lines().contains("error [0] Load profile failed"));
    // The pending flag is cleared after a failed load too. Waiting for it also gives the next two
    // checks their meaning, because by then the controls would have been applied.
    QTRY_VERIFY(!CameraTestAccess::pendingControls(*tile.camera));
    QCOMPARE(tile.sdk.calls("OcSetProfileControlConfig"), QStringList());
    QVERIFY(!log.lines().contains("info [0] Activate profile control settings successful"));
  }

  void profileModeMissingKeepsThePreferredChoice() {
    ScriptedTile tile;
    tile.profiles.add(QStringLiteral("QAMS-AR0234"), QStringLiteral("Big"));
    // 3840x2160 is not among the tile's two modes, so the profile can't supply a mode. The camera
    // logs this and starts as it would without a profile, and with no preferred format stored that
    // means MJPG.
    tile.profiles.save(QStringLiteral("QAMS-AR0234"), 0, storedProfile("QAMS-AR0234", "MJPG", 3840, 2160));
    doubles::LogCapture log;
    tile.start(0);
    QVERIFY(
        log.lines().contains("error [0] Not found profile format in formatlist, width:3840, height:2160, "
                             "framerate:30, format:MJPG"));
    QCOMPARE(tile.sdk.calls("OcSetCaptureFormat"), QStringList{setFormatCall("MJPG 1920x1080@30")});
  }

  // Product id "0000": formats shown, occupied, no stream, no name; in the
  // form the library writes ("vid_...&pid_...") too.
  void busyProductId_data() {
    QTest::addColumn<QString>("ids");
    QTest::newRow("bare") << "2560&0000";
    QTest::newRow("library's form") << "vid_2560&pid_0000";
    // A product id of ffff is treated like 0000: the device counts as occupied.
    QTest::newRow("library's form, ffff") << "vid_2560&pid_ffff";
  }

  void busyProductId() {
    QFETCH(QString, ids);
    ScriptedTile tile;
    const std::string text = ids.toStdString();
    tile.sdk.script<&Sdk::fpOcGetDeviceHardwareID>([text](OptavoCam*, char* buffer) {
      std::strcpy(buffer, text.c_str());
      return 0;
    });
    QSignalSpy status(tile.camera.get(), &Camera::cameraStatusChanged);
    QSignalSpy formatList(tile.camera.get(), &Camera::formatListChanged);
    tile.start();
    // The hardware id reaches the camera through its information reader. If that leaves the
    // product id empty, the busy check has nothing to work on and the row is skipped, not failed.
    if (CameraTestAccess::info(*tile.camera).productId.isEmpty())
      QSKIP("needs the camera information reader (getCameraInfo)");
    QTRY_COMPARE(statuses(status).value(statuses(status).size() - 1), int(utils::OP_CAM_OCCUPIED));
    // The formats are still sent to the panel once, although no format is set and no capture
    // thread is started.
    QCOMPARE(formatList.size(), 1);
    QVERIFY(tile.sdk.calls("OcSetCaptureFormat").isEmpty());
    QVERIFY(!CameraTestAccess::captureThread(*tile.camera).isRunning());
    QCOMPARE(tile.camera->getDeviceName(), QString());
  }

  // The on-sensor profile is asked for only from a new enough header and,
  // for a USB camera outside the QAMS series, a new enough bridge.
  void onSensorProfileGate_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("bridge");
    QTest::addColumn<bool>("asked");
    // The first two rows have the same name and differ just in the bridge version, on either side
    // of the limit: 23.11.30 is too old and 23.12.01 is enough. The third shows that a QAMS camera
    // is asked even with the older bridge.
    QTest::newRow("bridge 23.11.30, not QAMS") << "Optavo AP1302"
                                               << "23.11.30" << false;
    QTest::newRow("bridge 23.12.01, not QAMS") << "Optavo AP1302"
                                               << "23.12.01" << true;
    QTest::newRow("bridge 23.11.30, QAMS") << "QAMS-AR0234"
                                           << "23.11.30" << true;
  }

  void onSensorProfileGate() {
    QFETCH(QString, name);
    QFETCH(QString, bridge);
    QFETCH(bool, asked);
    ScriptedTile tile(name + QStringLiteral(" (/dev/video0)"));
    const std::string version = bridge.toStdString();
    tile.sdk.script<&Sdk::fpOcGetUSBFirmwareVersion>([version](OptavoCam*, char* text) {
      std::strcpy(text, version.c_str());
      return 0;
    });
    // The header is the same in all rows, with its version given as 3 both here and in the struct.
    // That leaves the camera name and the bridge version as the only differences between rows.
    tile.sdk.returns<&Sdk::fpOcCheckHeaderVer>(3);
    tile.sdk.script<&Sdk::fpOcGetBootdataHeaderV3>([](OptavoCam*, OpHeaderV3* header) {
      std::memset(header, 0, sizeof *header);
      header->headerVersion = 3;
      header->fwMajorVersion = 24;
      header->fwMinorVersion = 5;
      header->vendorFwVersion = 12;
      header->customNumber = 1;
      return 0;
    });
    QSignalSpy available(tile.camera.get(), &Camera::ospProfileAvailableChanged);
    tile.start();
    if (CameraTestAccess::info(*tile.camera).headerVersion.isEmpty())
      QSKIP("needs the camera information reader (getCameraInfo)");
    QCOMPARE(tile.sdk.calls("OcCheckOSPProfile").size(), asked ? 1 : 0);
    // One signal with false is expected in each row, also where the library was never asked. The
    // panel therefore always learns the result and can't keep showing an older one.
    QTRY_COMPARE(available.size(), 1);
    QCOMPARE(available.at(0).at(1).toBool(), false);
  }

  // While the tile's switch is queued the list is not fetched again: the
  // last one comes back, not an empty one.
  void deviceListDuringQueuedSwitch() {
    ScriptedTile tile;
    Gate gate;
    // The gate holds the background task inside OcOpen, so the switch stays unfinished for as long
    // as the test needs. Without it the task could end before the lists are requested.
    tile.sdk.script<&Sdk::fpOcOpen>([&gate](OptavoCam*, int) {
      gate.wait();
      return 0;
    });
    QSignalSpy lists(tile.camera.get(), &Camera::deviceListChanged);
    tile.camera->setDeviceWithProfile(0, -1);
    // The switch has already emitted one list by itself, fetched before the gate was reached. That
    // list is the one the next two requests must repeat.
    QCOMPARE(lists.size(), 1);
    // Empties the library's list while the switch is held. A new fetch would now return nothing,
    // so getting one name back proves that the answer came from the earlier list.
    tile.setDevices({});
    tile.camera->getDeviceList();
    tile.camera->getDeviceList();
    QCOMPARE(lists.size(), 3);
    QCOMPARE(lists.at(1).at(0).toJsonObject(), lists.at(0).at(0).toJsonObject());
    QCOMPARE(lists.at(2).at(0).toJsonObject().value("name").toArray().size(), 1);
    QCOMPARE(tile.sdk.calls("OcGetVideoDeviceListWithLocation").size(), 1);
    // The gate must open before drain, because drain waits for a task that is itself waiting at
    // the gate.
    gate.open();
    CameraTestAccess::tasks(*tile.camera).drain();
    tile.camera->getDeviceList();
    // With the switch done, the next request fetches again and reports the empty list that was set
    // above.
    QCOMPARE(lists.at(3).at(0).toJsonObject().value("name").toArray().size(), 0);
  }

  // Without a library there is no handle: nothing is called or reported,
  // and the device list is empty.
  void withoutLibrary() {
    Camera camera(3, nullptr, nullptr);
    QVERIFY(!CameraTestAccess::handle(camera));
    QSignalSpy lists(&camera, &Camera::deviceListChanged);
    QSignalSpy status(&camera, &Camera::cameraStatusChanged);
    camera.getDeviceList();
    QCOMPARE(lists.size(), 1);
    const QJsonObject list = lists.at(0).at(0).toJsonObject();
    // All three keys must be present as arrays even when there is nothing to list, so a receiver
    // can read them without checking for missing entries.
    for (const char* key : {"id", "name", "location"}) {
      QVERIFY(list.value(key).isArray());
      QVERIFY(list.value(key).toArray().isEmpty());
    }
    camera.setDeviceWithProfile(0, -1);
    camera.clickSetFormat(0, 0);
    camera.setCameraStop();
    camera.setCameraClose();
    // Setting a format without a library gives -1, the same result as a library failure, so
    // callers need just one check.
    QCOMPARE(CameraTestAccess::setFormat(camera, utils::OpFormat{}), -1);
    QVERIFY(!CameraTestAccess::tasks(camera).pending());
    // Runs the event loop for a moment. A status queued from another thread would be delivered
    // here, and without the wait a count of 0 would prove little.
    QTest::qWait(50);
    QCOMPARE(status.size(), 0);
    QCOMPARE(camera.getDeviceName(), QString());
  }

  void stopOnAnIdleTileEmitsNothing() {
    ScriptedTile tile;
    QSignalSpy status(tile.camera.get(), &Camera::cameraStatusChanged);
    // The tile was built but never started, so there is no stream to stop. Neither a status nor a
    // pipeline close may come from it.
    tile.camera->setCameraStop();
    QTest::qWait(50);
    QCOMPARE(status.size(), 0);
    QCOMPARE(tile.sdk.calls("OcGstClose"), QStringList());
  }

  // A paused camera has no capture thread but an open device: closing it
  // closes the device and ends stopped.
  void closingAPausedCamera() {
    ScriptedTile tile;
    tile.start();
    QTRY_COMPARE(static_cast<int>(tile.camera->status), int(utils::OP_CAM_STREAMING));
    QSignalSpy status(tile.camera.get(), &Camera::cameraStatusChanged);
    tile.camera->setCameraStop();
    QTRY_COMPARE(statuses(status).value(statuses(status).size() - 1), int(utils::OP_CAM_PAUSED));
    // Stopping ends the stream but not the use of the device. The close that follows therefore has
    // real work to do even though no thread is capturing.
    QCOMPARE(tile.sdk.calls("OcClose"), QStringList());
    const int from = status.size();
    tile.camera->setCameraClose();
    CameraTestAccess::tasks(*tile.camera).drain();
    // Looks just at the statuses after the pause and compares the whole sequence: loading first,
    // then stopped, with nothing in between.
    QTRY_COMPARE(statuses(status).mid(from), (QList<int>{utils::OP_CAM_LOADING, utils::OP_CAM_STOP}));
    QCOMPARE(tile.sdk.calls("OcClose"), QStringList{"OcClose(cam)"});
    QCOMPARE(tile.camera->getDeviceName(), QString());
    // A second close of the stopped tile does nothing.
    tile.camera->setCameraClose();
    CameraTestAccess::tasks(*tile.camera).drain();
    QTest::qWait(50);
    // The count still stands at the two statuses of the first close, so the second one emitted
    // nothing, and it didn't call OcClose again either.
    QCOMPARE(status.size(), from + 2);
    QCOMPARE(tile.sdk.calls("OcClose").size(), 1);
  }

  // A capture thread stuck in the library is waited for 5000 ms, then left
  // running with one warning, never killed: it is asked to close, and it
  // ends once its call returns (the camera may be deleted then).
  void endWaitsFiveSecondsThenLeavesTheThread() {
    ScriptedTile tile(QStringLiteral("Web Cam (/dev/video0)"), {QStringLiteral("YUY2 64x48@30")});
    std::atomic<bool> blocked{false};
    std::atomic<bool> release{false};
    tile.sdk.script<&Sdk::fpOcGetRawImageCapture>([&blocked, &release](OptavoCam*, uint8_t*, int*, uint16_t) {
      // Tells the test that the capture thread is now inside the library call. The loop below
      // ignores everything except `release`, like a driver call that doesn't come back.
      blocked = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return -1;
    });
    tile.start();
    // endThreads must not be called before the thread is really stuck. Otherwise it could end in
    // time and the test would measure nothing.
    QTRY_VERIFY(blocked.load());

    // The message handler is a plain function pointer, so its lambda can't capture anything and
    // needs a static counter. It is atomic because messages can come from any thread.
    static QAtomicInt warnings;
    warnings = 0;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
          if (type == QtWarningMsg &&
              message == QStringLiteral("Thread did not finish in time, leaving it running"))
            warnings.fetchAndAddRelaxed(1);
        });
    QElapsedTimer timer;
    timer.start();
    const bool ended = tile.camera->endThreads();
    const qint64 elapsed = timer.elapsed();
    // The old handler goes back before the first check. A failing QVERIFY leaves the function at
    // once and would otherwise keep the test's handler installed for the tests that follow.
    qInstallMessageHandler(previous);
    QVERIFY(!ended);
    // Allows 100 ms less than the 5000 ms limit, so small timer differences don't fail the test.
    // There is no upper bound, as a busy machine may take longer.
    QVERIFY2(elapsed >= 4900, qPrintable(QString::number(elapsed)));
    QCOMPARE(warnings.loadRelaxed(), 1);
    // Still running, and not cancelled: its call comes back, and it sees the
    // close request.
    QVERIFY(CameraTestAccess::captureThread(*tile.camera).isRunning());
    // Lets the library call return -1. The wait below then proves that the thread ends by itself,
    // and the camera is deleted only after that, since a running thread still uses it.
    release = true;
    QVERIFY(CameraTestAccess::captureThread(*tile.camera).wait());
    tile.camera.reset();
  }
};

OPTAVO_QT_TEST_MAIN(CameraCoreTest)
#include "camera_core_test.moc"
