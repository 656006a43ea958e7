// The controller against the test build of the library on the simulated
// eight-camera board: moving the focus to a streaming tile re-emits that
// camera's profile names and current values, and only its own.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "OptavoViewer.h"
#include "OptavoViewerTestAccess.h"
#include "QtTestMain.h"

using Access = OptavoViewerTestAccess;

class ControllerSimTest : public QObject {
  Q_OBJECT

 private slots:
  void focusOnAStreamingTileReemitsItsValues() {
    QSettings().setValue(QStringLiteral("preferredFormat"), 2);  // YUY2: no decoding on the way
    OptavoViewer viewer;
    QCOMPARE(viewer.checkSDK(), 0);

    QSignalSpy lists(&viewer, &OptavoViewer::deviceListChanged);
    viewer.getDeviceList(0);  // the list reaches the QML from the focused tile
    QTRY_COMPARE(lists.size(), 1);
    const QJsonArray ids = lists.at(0).at(0).toJsonObject().value("id").toArray();
    QVERIFY(ids.size() >= 4);

    // The start-up's own reports of tile 3, seen on its camera: the focus
    // moves once they have come, so that none of them is taken for what the
    // move re-emits.
    Camera& camera = Access::camera(viewer, 3);
    QSignalSpy startProfiles(&camera, &Camera::profilesNameChanged);
    QSignalSpy startGamma(&camera, &Camera::gammaISPChanged);
    QSignalSpy status(&viewer, &OptavoViewer::cameraStatusChanged);
    viewer.setDeviceWithProfile(3, ids.at(3).toInt(), -1);
    QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty() && status.last().at(0).toInt() == 3 &&
                                 status.last().at(1).toInt() == utils::OP_CAM_STREAMING,
                             optavo_test::waitMs(20000));
    QTRY_VERIFY(!startProfiles.isEmpty() && !startGamma.isEmpty());

    QSignalSpy profiles(&viewer, &OptavoViewer::profilesNameChanged);
    QSignalSpy gamma(&viewer, &OptavoViewer::gammaISPChanged);
    QSignalSpy exposure(&viewer, &OptavoViewer::exposureTimeISPChanged);
    viewer.setFocusViewer(3);
    QTRY_COMPARE(profiles.size(), 1);
    QCOMPARE(profiles.at(0).at(0).toInt(), 3);
    QTRY_VERIFY(gamma.size() >= 1);
    QTRY_VERIFY(exposure.size() >= 1);

    // The values are the camera's own: they come again, equal, on a second
    // move of the focus to the same tile.
    const double firstGamma = gamma.last().at(1).toDouble();
    gamma.clear();
    viewer.setFocusViewer(0);  // tile 0 is not streaming: nothing comes
    QTest::qWait(200);
    QCOMPARE(gamma.size(), 0);
    viewer.setFocusViewer(3);
    QTRY_VERIFY(gamma.size() >= 1);
    QCOMPARE(gamma.last().at(1).toDouble(), firstGamma);
  }
};

OPTAVO_QT_TEST_MAIN(ControllerSimTest)
#include "controller_sim_test.moc"
