// The controller without the library: its eight cameras, the per-camera and
// focus relays, tile indexes outside 0 to 7, and the shut-down order,
// including the wait for a running firmware updater.
#include <QCoreApplication>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "OptavoViewer.h"
#include "OptavoViewerTestAccess.h"
#include "QtTestMain.h"
#include "RunningUpdaters.h"

using Access = OptavoViewerTestAccess;

namespace {

// Records every signal the controller emits, by name.
class AllSignals {
 public:
  // Walks the meta-object from methodOffset, so only signals declared by OptavoViewer itself get a
  // spy; those inherited from QObject, such as destroyed, are left out.
  explicit AllSignals(OptavoViewer* viewer) {
    const QMetaObject& meta = OptavoViewer::staticMetaObject;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
      const QMetaMethod method = meta.method(i);
      if (method.methodType() == QMetaMethod::Signal)
        spies_.push_back(std::make_unique<QSignalSpy>(viewer, method));
    }
  }
  // Names of the signals seen, one entry per emission.
  QStringList names() const {
    // The names come grouped by signal, in the order the class declares them, not in the order of
    // emission. Expected lists must be written that way: gamma emitted before exposure is still
    // listed after it.
    QStringList seen;
    // The spy gives the full signature, so the name is cut at the parenthesis:
    // gammaISPChanged(bool,double) becomes gammaISPChanged.
    for (const auto& spy : spies_)
      for (int i = 0; i < spy->count(); ++i) seen << QString::fromLatin1(spy->signal()).section('(', 0, 0);
    return seen;
  }
  // Empties the records but leaves the spies connected, so a test can drop what its set-up caused
  // and go on recording.
  void clear() {
    for (const auto& spy : spies_) spy->clear();
  }

 private:
  // Held by pointer because a QSignalSpy is a QObject, which can be neither copied nor moved when
  // the vector grows.
  std::vector<std::unique_ptr<QSignalSpy>> spies_;
};

// The 50 ms are an upper bound, not a wait: the call returns once no events are pending.
void deliverQueued() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }

}  // namespace

class ControllerTest : public QObject {
  Q_OBJECT

 private slots:
  void eightCamerasFocusOnTileZero() {
    OptavoViewer viewer;
    for (int i = 0; i < OptavoViewer::kTiles; ++i) QCOMPARE(Access::camera(viewer, i).index(), i);
    QCOMPARE(Access::focusViewer(viewer), 0);
    // Compares addresses: the focus camera must be the very object in slot 0, not one that merely
    // has the same index.
    QCOMPARE(Access::focusCamera(viewer), &Access::camera(viewer, 0));
    // Without the library the answers of the build stay the same.
    QCOMPARE(viewer.getIsImx(), false);
    QCOMPARE(viewer.getIsSupportEncode(), true);
    QCOMPARE(viewer.getSDKVersion(), QString());
  }

  // Camera signals reach the QML through queued relays with their arguments
  // unchanged, types of the relays included.
  void perCameraRelaysCarryTheTile() {
    OptavoViewer viewer;
    Camera& tile5 = Access::camera(viewer, 5);
    QSignalSpy status(&viewer, &OptavoViewer::cameraStatusChanged);
    QSignalSpy format(&viewer, &OptavoViewer::cameraFormatChanged);
    QSignalSpy alert(&viewer, &OptavoViewer::alert);
    QSignalSpy profiles(&viewer, &OptavoViewer::profilesNameChanged);
    // The test emits the camera's signals itself, so no device or stream is needed.
    emit tile5.cameraStatusChanged(5, utils::OP_CAM_STREAMING);
    emit tile5.cameraFormatChanged(5, true, QStringLiteral("MJPG"), 1920, 1080, 60);
    emit tile5.alert(QStringLiteral("Alert"), QStringLiteral("text"));
    emit tile5.profilesNameChanged(5, {QStringLiteral("a")}, 0);
    // Queued: nothing before the loop runs.
    QCOMPARE(status.count(), 0);
    deliverQueued();
    QCOMPARE(status.count(), 1);
    QCOMPARE(status[0][0].toInt(), 5);
    QCOMPARE(status[0][1].value<utils::OP_CAM_STATUS>(), utils::OP_CAM_STREAMING);
    QCOMPARE(format.count(), 1);
    // Argument 3 is the width and argument 5 the frame rate; both are read back in the narrow
    // integer types they were emitted with.
    QCOMPARE(format[0][3].value<uint16_t>(), uint16_t(1920));
    QCOMPARE(format[0][5].value<uint8_t>(), uint8_t(60));
    QCOMPARE(alert.count(), 1);
    QCOMPARE(profiles.count(), 1);
  }

  void focusMovesTheDetailedSignals() {
    OptavoViewer viewer;
    Camera& tile0 = Access::camera(viewer, 0);
    Camera& tile3 = Access::camera(viewer, 3);
    AllSignals all(&viewer);

    // Both tiles emit the same signal, so a single name in the list shows that only the focused
    // tile 0 is relayed.
    emit tile0.gammaISPChanged(true, 2.2);
    emit tile3.gammaISPChanged(true, 1.0);
    deliverQueued();
    QCOMPARE(all.names(), QStringList{"gammaISPChanged"});
    all.clear();

    // Set before the focus moves, because the move treats a streaming tile differently from a
    // stopped one, for which it emits nothing.
    tile3.status = utils::OP_CAM_STREAMING;
    viewer.setFocusViewer(3);
    deliverQueued();
    QCOMPARE(Access::focusCamera(viewer), &tile3);

    // These spies start only after the move's own emissions were delivered, so index 0 in each is
    // the first emission made below.
    QSignalSpy gamma(&viewer, &OptavoViewer::gammaISPChanged);
    QSignalSpy exposure(&viewer, &OptavoViewer::exposureTimeISPChanged);
    QSignalSpy property(&viewer, &OptavoViewer::propertyValueChanged);
    QSignalSpy status(&viewer, &OptavoViewer::cameraStatusChanged);
    // Drops whatever the move to a streaming tile emitted; the exact list below would otherwise
    // include it.
    all.clear();
    // Tile 0's focus signals stop; its per-camera signals go on, with index 0.
    emit tile0.gammaISPChanged(true, 2.2);
    // The device list and the updater result follow the focus as well, so from tile 0 they must
    // now be missing from the list.
    emit tile0.deviceListChanged(QJsonObject{{"0", "cam"}});
    emit tile0.uVCUpdaterFinished(0);
    emit tile0.cameraStatusChanged(0, utils::OP_CAM_STOP);
    // Tile 3's focus signals arrive, without an index.
    emit tile3.gammaISPChanged(true, 1.5);
    emit tile3.exposureTimeISPChanged(true, 33000u, 0);
    emit tile3.propertyValueChanged(utils::CAPTURE_GAMMA, true, 1, 500, 1, 100, false);
    deliverQueued();
    QCOMPARE(all.names(), (QStringList{"cameraStatusChanged", "exposureTimeISPChanged", "gammaISPChanged",
                                       "propertyValueChanged"}));
    // 1.5 is tile 3's value; 2.2 here would mean that tile 0 still gets through.
    QCOMPARE(gamma[0][1].toDouble(), 1.5);
    QCOMPARE(exposure[0][1].value<uint32_t>(), 33000u);
    QCOMPARE(property[0][0].value<utils::CAPTURE_PROPETIES>(), utils::CAPTURE_GAMMA);
    QCOMPARE(status[0][0].toInt(), 0);
  }

  void focusOnAStoppedTileEmitsNothing() {
    OptavoViewer viewer;
    AllSignals all(&viewer);
    // No status is set on tile 6, so it counts as not streaming: the focus moves, but there are no
    // values to re-emit.
    viewer.setFocusViewer(6);
    deliverQueued();
    QCOMPARE(all.names(), QStringList());
    QCOMPARE(Access::focusViewer(viewer), 6);
  }

  // Refocusing the same tile leaves one relay per signal, not two.
  void refocusDoesNotDoubleTheRelays() {
    OptavoViewer viewer;
    // Tile 0 already has the focus from construction, so a relay added by each call would deliver
    // the list three times.
    viewer.setFocusViewer(0);
    viewer.setFocusViewer(0);
    QSignalSpy list(&viewer, &OptavoViewer::deviceListChanged);
    emit Access::camera(viewer, 0).deviceListChanged({});
    deliverQueued();
    QCOMPARE(list.count(), 1);
  }

  void tileOutsideTheRangeDoesNothing_data() {
    QTest::addColumn<int>("tile");
    // -1 and 8 lie directly beside the valid range 0 to 7, where an off-by-one check would fail.
    QTest::newRow("-1") << -1;
    QTest::newRow("8") << 8;
    QTest::newRow("large") << 1000000;
  }
  void tileOutsideTheRangeDoesNothing() {
    QFETCH(int, tile);
    OptavoViewer viewer;
    // Gives tile 0 a rate that is not zero, so that a bad index falling back to tile 0 would
    // return 25 instead of 0.
    Access::camera(viewer, 0).fps = 25.0;
    QCOMPARE(viewer.getFps(tile), 0.0);
    QCOMPARE(viewer.getPreviewFps(tile), 0.0);
    QCOMPARE(viewer.getDeviceName(tile), QString());
    QCOMPARE(viewer.getDeviceLocation(tile), QString());
    // These calls return nothing to compare; the test requires that each comes back without
    // touching a camera that does not exist.
    viewer.getDeviceList(tile);
    viewer.setCameraClose(tile);
    viewer.setDeviceWithProfile(tile, 0, 0);
    viewer.setISPDefault(tile);
    viewer.setUVCDefault(tile);
    viewer.activateOSPProfile(tile);
    viewer.activateProfileWithCameraIndex(tile, 0);
    viewer.setVideoSink(tile, nullptr);
    viewer.setImagePaintItem(tile, nullptr);
    // The focus stays where it was.
    viewer.setFocusViewer(tile);
    QCOMPARE(Access::focusViewer(viewer), 0);
  }

  void getFpsReadsTheCaptureRate() {
    OptavoViewer viewer;
    Access::camera(viewer, 2).fps = 29.5;
    QCOMPARE(viewer.getFps(2), 29.5);
    // Tile 3 was left alone, so its zero shows that the rate is kept per camera.
    QCOMPARE(viewer.getFps(3), 0.0);
  }

  // applicationClosed reaches every camera directly, before any is deleted.
  void shutDownClosesAllBeforeDeletingAny() {
    // Held by pointer so that the test picks the moment of destruction and can look at the
    // recorded order afterwards.
    auto viewer = std::make_unique<OptavoViewer>();
    QStringList order;
    QObject::connect(viewer.get(), &OptavoViewer::applicationClosed, [&] { order << "closed"; });
    for (int i = 0; i < OptavoViewer::kTiles; ++i) {
      Camera& camera = Access::camera(*viewer, i);
      QObject::connect(&camera, &QObject::destroyed,
                       [&order, i] { order << QStringLiteral("deleted %1").arg(i); });
    }
    // Each camera's slot plus the one above, all direct.
    QCOMPARE(Access::applicationClosedReceivers(*viewer), OptavoViewer::kTiles + 1);
    viewer.reset();
    // The signal comes once and first, then the cameras go in index order.
    QCOMPARE(order, (QStringList{"closed", "deleted 0", "deleted 1", "deleted 2", "deleted 3", "deleted 4",
                                 "deleted 5", "deleted 6", "deleted 7"}));
  }

  // A firmware write in progress holds the shut-down until it ends.
  void shutDownWaitsForARunningUpdater() {
    doubles::LogCapture log;
    auto viewer = std::make_unique<OptavoViewer>();
    bool cameraDeletedEarly = false;
    std::atomic<bool> updaterDone{false};
    // Runs inside viewer.reset() when camera 0 is deleted, and notes whether the updater was still
    // busy then. The flag is atomic because the updater thread writes it.
    QObject::connect(&Access::camera(*viewer, 0), &QObject::destroyed,
                     [&] { cameraDeletedEarly = !updaterDone.load(); });
    // Taken before the thread starts, so an updater is already counted when the shut-down begins;
    // taken inside the thread, it could come too late for the wait.
    RunningUpdaters::Token token = RunningUpdaters::take();
    std::thread updater([&updaterDone, token = std::move(token)]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // Set before the token is released: the release lets the shut-down go on, and a camera
      // deleted before the flag is set would look deleted too early.
      updaterDone = true;
      token.release();
    });
    viewer.reset();
    // A std::thread must be joined before it is destroyed, or the program terminates.
    updater.join();
    QVERIFY(!cameraDeletedEarly);
    QCOMPARE(RunningUpdaters::count(), 0);
    // The number in the message is the count of tokens held, and the message must appear once
    // however long the wait lasts.
    QCOMPARE(log.messages(spdlog::level::info).filter("Waiting for 1 firmware update(s) to finish").size(),
             1);
  }
};

OPTAVO_QT_TEST_MAIN(ControllerTest)
#include "controller_test.moc"
