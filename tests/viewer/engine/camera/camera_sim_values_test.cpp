// A tile camera's information, values, controls and register tools against
// the test build of the library on a simulated board: what the library
// really returns for the board's first camera.
//
// The test build reads OPTAVO_SIM_BOARD once per process, so each board is a
// ctest entry of its own; each test function says which boards it runs on.
#include <QTest>

#include <cstring>

#include "CameraRig.h"
#include "QtTestMain.h"
#include "SimCamera.h"

namespace {

QString boardName() {
  const QString path = qEnvironmentVariable("OPTAVO_SIM_BOARD");
  return path.mid(path.lastIndexOf('/') + 1).chopped(5);
}

#define REQUIRE_BOARD(name) \
  if (boardName() != QLatin1String(name)) QSKIP("runs on the board " name)

#define OPEN_CAMERA(sim) \
  SimCamera sim;         \
  QVERIFY2(sim.ready, "the board's first camera did not open")

// Every identity signal as "name: value".
QStringList identity(Camera& camera, const std::function<void()>& run) {
  QStringList events;
  const auto add = [&](auto signal, const char* name) {
    QObject::connect(&camera, signal, &camera, [&events, name](int, auto value) {
      if constexpr (std::is_same_v<decltype(value), QStringList>)
        events.append(
            QStringLiteral("%1: %2 lines, first %3").arg(name).arg(value.size()).arg(value.value(0)));
      else
        events.append(QStringLiteral("%1: %2").arg(name, value));
    });
  };
  add(&Camera::speedChanged, "speed");
  add(&Camera::uVCVersionChanged, "uvcVersion");
  add(&Camera::vendorIdChanged, "vendorId");
  add(&Camera::productIdChanged, "productId");
  add(&Camera::uIdChanged, "uid");
  add(&Camera::headerChanged, "header");
  add(&Camera::iSPVersionChanged, "ispVersion");
  add(&Camera::colorSpaceChanged, "color");
  run();
  return events;
}

}  // namespace

class CameraSimValuesTest : public QObject {
  Q_OBJECT

 private slots:
  void identityOfTheBoardsCamera() {
    OPEN_CAMERA(sim);
    const QStringList events = identity(*sim.camera, [&] { CameraTestAccess::getCameraInfo(*sim.camera); });
    const QString board = boardName();
    if (board == "usb-qams") {
      QCOMPARE(events, (QStringList{"speed: 5Gbit/s", "uvcVersion: 24.01.00.01", "vendorId: vid_04b4",
                                    "productId: pid_00c5", "uid: 99AABBCCDDEEF009",
                                    "header: 21 lines, first 3", "ispVersion: 01.04.00.09", "color: C"}));
      QCOMPARE(sim.info().headerVersion, QString("01.04.258.01"));
      QCOMPARE(sim.info().headerProductName, QString("QAMS-AR0234"));
      QCOMPARE(sim.info().uid, QString("192233445566778899AABBCCDDEEF009"));
    } else if (board == "usb-ap1302") {
      QCOMPARE(events,
               (QStringList{"speed: 5Gbit/s", "uvcVersion: 23.03.03.08", "vendorId: vid_04b4",
                            "productId: pid_00c3", "header: 11 lines, first 2", "ispVersion: 2", "color: "}));
      QCOMPARE(sim.info().headerProductName, QString("OPTAVO-AP1302-AR1335"));
    } else if (board == "jetson-8-qams") {
      QCOMPARE(events, (QStringList{"uid: 99AABBCCDDEEF000", "header: 21 lines, first 3",
                                    "ispVersion: 01.04.00.00", "color: C"}));
    } else {
      QSKIP("no expectations for this board");
    }
    QVERIFY(sim.info().controlISP);
  }

  void ispControlsRoundTrip() {
    // What a setter sends is what the next read of all values reports.
    OPEN_CAMERA(sim);
    if (boardName() != "usb-qams" && boardName() != "jetson-8-qams") QSKIP("runs on the QAMS boards");
    sim.camera->setISPAutoExposure(0);
    sim.camera->setISPExposureTime(2000);
    sim.camera->setISPExposureGain(8);
    sim.camera->setISPFlickMode(12801);
    QVERIFY(sim.camera->setISPFlip(2));
    QSignalSpy ae(sim.camera.get(), &Camera::autoExposureISPChanged);
    QSignalSpy time(sim.camera.get(), &Camera::exposureTimeISPChanged);
    QSignalSpy gain(sim.camera.get(), &Camera::exposureGainISPChanged);
    QSignalSpy flick(sim.camera.get(), &Camera::flickISPChanged);
    QSignalSpy flip(sim.camera.get(), &Camera::flipISPChanged);
    sim.camera->getISPValue();
    QCOMPARE(emissions(ae), QStringList{"true, 0"});
    QCOMPARE(emissions(time), QStringList{"true, 2000, 0"});
    QCOMPARE(emissions(gain), QStringList{"true, 8, 0"});
    QCOMPARE(emissions(flick), QStringList{"true, 12801"});
    QCOMPARE(emissions(flip), QStringList{"true, 2"});
    for (const QString& line : sim.log.lines()) QVERIFY2(!line.startsWith("error"), qPrintable(line));
  }

  void uvcPropertiesOfAUsbCamera() {
    OPEN_CAMERA(sim);
    REQUIRE_BOARD("usb-qams");
    QSignalSpy values(sim.camera.get(), &Camera::propertyValueChanged);
    sim.camera->getUVCValue();
    const QStringList sent = emissions(values);
    // Brightness as the board declares it; roll, which the camera lacks, as
    // absent with zeros.
    QVERIFY2(sent.contains("0, true, -64, 64, 1, 0, false"), qPrintable(sent.join("; ")));
    QVERIFY2(sent.contains("12, false, 0, 0, 0, 0, false"), qPrintable(sent.join("; ")));

    // A changed brightness is written once; the same value again is not.
    sim.camera->setPropertyValue(utils::CAPTURE_BRIGHTNESS, false, 20);
    sim.camera->setPropertyValue(utils::CAPTURE_BRIGHTNESS, false, 20);
    QCOMPARE(sim.log.messages(spdlog::level::info).filter("brightness"),
             QStringList{"[0] Set brightness to 20"});
    values.clear();
    sim.camera->getUVCValue();
    QVERIFY(emissions(values).contains("0, true, -64, 64, 1, 20, false"));
  }

  void currentValuesOnlyWhileStreaming() {
    OPEN_CAMERA(sim);
    REQUIRE_BOARD("usb-qams");
    QSignalSpy names(sim.camera.get(), &Camera::profilesNameChanged);
    QSignalSpy gamma(sim.camera.get(), &Camera::gammaISPChanged);
    QSignalSpy values(sim.camera.get(), &Camera::propertyValueChanged);
    sim.camera->getCameraValue();
    QCOMPARE(names.count() + gamma.count() + values.count(), 0);

    OpFormat format{};
    format.width = 1280;
    format.height = 720;
    format.framerate = 30;
    format.format = OP_FORMAT_UYVY;
    QCOMPARE(sim.adapter.fpOcSetCaptureFormat(CameraTestAccess::handle(*sim.camera), format), 0);
    CameraCaptureThread& thread = CameraTestAccess::captureThread(*sim.camera);
    thread.setFormat(format);
    thread.start();
    QTRY_COMPARE(sim.camera->status.load(), utils::OP_CAM_STREAMING);
    // The stream start has sent its own values by now.
    names.clear();
    gamma.clear();
    values.clear();
    sim.camera->getCameraValue();
    thread.setCameraStop();
    QVERIFY(thread.wait(optavo_test::waitMs(20000)));
    // No stored profiles for this camera: an empty list and no selection.
    QCOMPARE(emissions(names), QStringList{"0, 0 lines, -1"});
    QCOMPARE(gamma.count(), 1);
    // Every property but focus, which the board has disabled: its range
    // reads, its value does not, so nothing is sent for it.
    const QStringList sent = emissions(values);
    QCOMPARE(sent.size(), 16);
    QCOMPARE(sent.filter(QRegularExpression("^16, ")), QStringList());
  }

  void registerToolsOnTheBoard() {
    OPEN_CAMERA(sim);
    REQUIRE_BOARD("usb-ap1302");
    // The module's EEPROM at 0x54 starts with its header: version byte 2,
    // then the content offset 144 (0x0090) low byte first.
    QCOMPARE(sim.camera->getGenI2CRead("54", "2", "0", "1"), QString("0x0200"));
    QCOMPARE(sim.camera->getGenI2CRead("54", "2", "0", "2"), QString("0x0290"));
    QCOMPARE(sim.camera->getGenI2CRead("54", "2", "0", "3"), QString());
  }
};

OPTAVO_QT_TEST_MAIN(CameraSimValuesTest)
#include "camera_sim_values_test.moc"
