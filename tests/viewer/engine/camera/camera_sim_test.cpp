// Tile cameras on a simulated board through the test build of the library
// (loaded by name, as the viewer does): the device list as the real library
// names its cameras, the stream states of stop, close, format change and a
// switch while streaming, and a bounded stress run of two tiles.
//
// The test build reads OPTAVO_SIM_BOARD once per process, so each board is a
// ctest entry of its own; each test function runs on its board and skips on
// the others.
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "Camera.h"
#include "CameraTestAccess.h"
#include "Modes.h"
#include "QtTestMain.h"

namespace {

bool onBoard(const char* name) {
  return qEnvironmentVariable("OPTAVO_SIM_BOARD").endsWith(QLatin1String(name) + QStringLiteral(".json"));
}

#define REQUIRE_BOARD(name) \
  if (!onBoard(name)) QSKIP("runs on the board " name)

using modes::statuses;

int lastStatus(const QSignalSpy& spy) { return spy.isEmpty() ? -1 : spy.last().at(1).toInt(); }

QString text(const QList<int>& list) {
  QStringList parts;
  for (int value : list) parts.append(QString::number(value));
  return parts.join(' ');
}

}  // namespace

class CameraSimTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(folder_.isValid());
    QCOMPARE(adapter_.LoadOptavoFunc(), 0);
    profiles_.open(folder_.filePath(QStringLiteral("profiles.json")));
    QSettings().setValue(QStringLiteral("preferredFormat"), 2);  // YUY2: no decoding on the way
  }

  // The library writes a MIPI camera's display name with no blank before
  // the bracket; the port goes in between.
  void deviceListNamesThePorts() {
    REQUIRE_BOARD("jetson-8-qams");
    Camera camera(0, &adapter_, &profiles_);
    QSignalSpy lists(&camera, &Camera::deviceListChanged);
    camera.getDeviceList();
    QCOMPARE(lists.size(), 1);
    const QJsonObject list = lists.at(0).at(0).toJsonObject();
    const QJsonArray names = list.value("name").toArray();
    QCOMPARE(names.size(), 8);
    for (int i = 0; i < names.size(); ++i) {
      const int id = list.value("id").toArray().at(i).toInt();
      const QString location = list.value("location").toArray().at(i).toString();
      QVERIFY2(location.startsWith("/dev/video"), qPrintable(location));
      const QString full = camera.getDeviceNameFromList(id);
      QVERIFY2(!full.endsWith(' '), qPrintable(full));
      QVERIFY2(names.at(i).toString().startsWith(full + '-') &&
                   names.at(i).toString().endsWith(QStringLiteral("(%1)").arg(location)),
               qPrintable(names.at(i).toString()));
    }
  }

  void streamStates() {
    REQUIRE_BOARD("jetson-8-qams");
    Camera camera(0, &adapter_, &profiles_);
    QSignalSpy status(&camera, &Camera::cameraStatusChanged);
    camera.getDeviceList();
    const QString second = CameraTestAccess::deviceList(camera).at(1).devicePath.c_str();

    // Start: two LOADING reports (the request, then the task), then frames.
    camera.setDeviceWithProfile(0, -1);
    QTRY_COMPARE(lastStatus(status), int(utils::OP_CAM_STREAMING));
    QCOMPARE(statuses(status).mid(0, 2), (QList<int>{utils::OP_CAM_LOADING, utils::OP_CAM_LOADING}));

    // Stop: the stream ends paused and stays so.
    int from = status.size();
    camera.setCameraStop();
    QTRY_COMPARE(lastStatus(status), int(utils::OP_CAM_PAUSED));
    QTest::qWait(200);
    QCOMPARE(lastStatus(status), int(utils::OP_CAM_PAUSED));
    // Frames reported just before the stop may still be queued when it is
    // asked for; none may follow the stop's first report.
    const QList<int> stopped = statuses(status, from);
    const int stopBegins = stopped.indexOf(utils::OP_CAM_LOADING) >= 0
                               ? stopped.indexOf(utils::OP_CAM_LOADING)
                               : stopped.indexOf(utils::OP_CAM_PAUSED);
    QVERIFY2(stopBegins >= 0 && !stopped.mid(stopBegins).contains(utils::OP_CAM_STREAMING),
             qPrintable(text(stopped)));

    // A format change starts a paused camera again.
    camera.clickSetFormat(0, 0);
    QTRY_COMPARE(lastStatus(status), int(utils::OP_CAM_STREAMING));

    // A switch while streaming: LOADING for the request, for the old
    // stream's end and for the task; only the new stream's frames after the
    // last of them, and no late report of the old stream.
    from = status.size();
    camera.setDeviceWithProfile(1, -1);
    CameraTestAccess::tasks(camera).drain();
    // The old stream's last frames may report STREAMING between the
    // LOADING reports: wait for the new stream's first report after the
    // last of them, then give a late report of the old stream its chance.
    const auto newStreamReports = [&] {
      const QList<int> s = statuses(status, from);
      return s.count(utils::OP_CAM_LOADING) >= 3 && s.lastIndexOf(utils::OP_CAM_LOADING) < s.size() - 1;
    };
    QTRY_VERIFY2(newStreamReports(), qPrintable(text(statuses(status, from))));
    QTest::qWait(300);
    const QList<int> switched = statuses(status, from);
    QCOMPARE(switched.count(utils::OP_CAM_LOADING), 3);
    const int lastLoading = switched.lastIndexOf(utils::OP_CAM_LOADING);
    QVERIFY(lastLoading < switched.size() - 1);
    for (int i = lastLoading + 1; i < switched.size(); ++i)
      QVERIFY2(switched[i] == utils::OP_CAM_STREAMING, qPrintable(text(switched)));
    QVERIFY2(!switched.contains(utils::OP_CAM_STOP) && !switched.contains(utils::OP_CAM_PAUSED),
             qPrintable(text(switched)));
    QCOMPARE(camera.getDeviceLocation(), second);

    // Close: the stream ends stopped, the texts are emptied.
    from = status.size();
    camera.setCameraClose();
    CameraTestAccess::tasks(camera).drain();
    QTRY_COMPARE(lastStatus(status), int(utils::OP_CAM_STOP));
    QTest::qWait(200);
    QCOMPARE(lastStatus(status), int(utils::OP_CAM_STOP));
    QCOMPARE(camera.getDeviceName(), QString());
    QCOMPARE(camera.getDeviceLocation(), QString());

    // Stopping a closed tile emits nothing.
    from = status.size();
    camera.setCameraStop();
    QTest::qWait(100);
    QCOMPARE(status.size(), from);
  }

  // Two tiles, each driven by a seeded run of switches, format changes,
  // activations, stops and closes with control calls in between; after
  // the run both end where their last requests put them.
  void stressTwoTiles() {
    REQUIRE_BOARD("jetson-8-qams");
    Camera first(0, &adapter_, &profiles_);
    Camera second(1, &adapter_, &profiles_);
    Camera* tiles[2] = {&first, &second};
    QSignalSpy firstStatus(&first, &Camera::cameraStatusChanged);
    QSignalSpy secondStatus(&second, &Camera::cameraStatusChanged);
    QSignalSpy* spies[2] = {&firstStatus, &secondStatus};
    first.getDeviceList();
    second.getDeviceList();

    QRandomGenerator random(19);
    for (int step = 0; step < 60; ++step) {
      const int t = random.bounded(2);
      Camera& camera = *tiles[t];
      // Tile 0 uses the cameras 0 to 3, tile 1 the cameras 4 to 7.
      const int device = t * 4 + random.bounded(4);
      switch (random.bounded(7)) {
        case 0:
          camera.setDeviceWithProfile(device, -1);
          break;
        case 1:
          camera.clickSetFormat(device, random.bounded(4));
          break;
        case 2:
          // A profile activation as the profile code queues it.
          CameraTestAccess::runTask(camera, [&camera] {
            const utils::OpFormat format = CameraTestAccess::lockedCurrentFormat(camera);
            if (CameraTestAccess::setFormat(camera, format) == 0)
              CameraTestAccess::startCaptureThread(camera);
          });
          break;
        case 3:
          camera.setCameraClose();
          break;
        case 4:
          camera.setCameraStop();
          break;
        default:
          camera.getDeviceList();
          camera.getCameraValue();
          camera.setISPBrightness(1.0);
          camera.getDeviceName();
          camera.getDeviceNameFromList(device);
          break;
      }
      QTest::qWait(static_cast<int>(random.bounded(30)));
    }

    // The last requests: tile 0 streams camera 2, tile 1 is closed.
    first.setDeviceWithProfile(2, -1);
    second.setDeviceWithProfile(5, -1);
    second.setCameraClose();
    for (Camera* camera : tiles) CameraTestAccess::tasks(*camera).drain();
    QTRY_COMPARE(lastStatus(*spies[0]), int(utils::OP_CAM_STREAMING));
    QTRY_COMPARE(lastStatus(*spies[1]), int(utils::OP_CAM_STOP));
    QTest::qWait(300);
    QCOMPARE(lastStatus(*spies[0]), int(utils::OP_CAM_STREAMING));
    QCOMPARE(lastStatus(*spies[1]), int(utils::OP_CAM_STOP));
    QCOMPARE(first.getDeviceLocation(),
             QString::fromStdString(CameraTestAccess::deviceList(first).at(2).devicePath));
    QVERIFY(!CameraTestAccess::captureThread(second).isRunning());
  }

 private:
  QTemporaryDir folder_;
  OptavosdkAdapter adapter_;
  ProfileController profiles_;
};

OPTAVO_QT_TEST_MAIN(CameraSimTest)
#include "camera_sim_test.moc"
