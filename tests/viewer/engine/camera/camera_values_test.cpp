// A tile camera's information and current values on the scripted library:
// which identity signals each kind of camera gets, the module header's
// texts and failures, and what a failed control read sends to the panel.
#include <QTest>

#include <cstring>
#include <functional>

#include "CameraRig.h"
#include "QtTestMain.h"

namespace {

using A = OptavosdkAdapter;

// A version-3 header as a module carries it: firmware 24.05, vendor build
// 12, custom number 1, colour "C", package "B".
OpHeaderV3 headerV3(bool erased) {
  // Value-initialised, so each field not set below is zero.
  OpHeaderV3 header{};
  header.headerVersion = 3;
  header.sensorColorType = 'C';
  header.sensorPackage = 'B';
  // The 16 bytes run from A0 to AF. The tests expect the whole id, A0A1...AF, in the log and in
  // the stored information, but only its last eight bytes, A8A9AAABACADAEAF, in the uid signal.
  for (int i = 0; i < 16; ++i) header.sensorFuseId[i] = static_cast<uint8_t>(0xA0 + i);
  // The product name fills its whole field, with no terminating NUL.
  std::memset(header.productName, 'P', sizeof(header.productName));
  std::memset(header.lensId, 'L', sizeof(header.lensId));
  // The checksum 0xFFFF is what marks a header as erased: with it the camera logs that the UID
  // read failed and sends no uid, though the other fields are filled in just the same.
  header.fixedChecksum = erased ? 0xFFFF : 0x1234;
  header.fwMajorVersion = 24;
  header.fwMinorVersion = 5;
  header.vendorFwVersion = 12;
  header.customNumber = 1;
  return header;
}

// Records every identity signal of a camera as "signal: arguments".
struct InfoSignals {
  // Connect before the camera is asked for its information, since nothing emitted earlier is
  // recorded. All signals append to one list, so comparing that list also checks the order between
  // different signals, which a spy for each signal would not show.
  explicit InfoSignals(Camera& camera) {
    add(camera, &Camera::speedChanged, "speed");
    add(camera, &Camera::uVCVersionChanged, "uvcVersion");
    add(camera, &Camera::vendorIdChanged, "vendorId");
    add(camera, &Camera::productIdChanged, "productId");
    add(camera, &Camera::uIdChanged, "uid");
    add(camera, &Camera::headerChanged, "header");
    add(camera, &Camera::iSPVersionChanged, "ispVersion");
    add(camera, &Camera::colorSpaceChanged, "color");
  }
  template <typename Signal>
  void add(Camera& camera, Signal signal, const char* name) {
    // The lambda keeps a pointer to this recorder and the connection has no context object that
    // would end it. The recorder must therefore stay where it is, neither copied nor moved, for as
    // long as the camera emits.
    QObject::connect(&camera, signal, [this, name](int tile, auto value) {
      QString text;
      // The header signal carries a QStringList and the others a text, so the branch is chosen at
      // compile time. Only the number of header lines is kept, which leaves their wording out of
      // the comparison.
      if constexpr (std::is_same_v<decltype(value), QStringList>)
        text = QString::number(value.size()) + QStringLiteral(" lines");
      else
        text = value;
      // Name and text go in with a single arg call, so a percent sign followed by a digit inside
      // the name would not be taken for a place marker and replaced by the text.
      events.append(QStringLiteral("%1 %2: %3").arg(tile).arg(QLatin1String(name), text));
    });
  }
  QStringList events;
};

}  // namespace

// Most tests build a CameraRig of their own, script the library functions they care about, call
// the camera and compare the emitted signals, the log lines or the recorded library calls. With a
// new rig each time, no script or stored control value carries over from one test to the next.
class CameraValuesTest : public QObject {
  Q_OBJECT

 private slots:
  // The first six columns set up the camera and the scripted library; the last four are the
  // signals, the log lines and the controlISP flag expected from one getCameraInfo call. The order
  // of the values in a row must match the order of these columns, as must their types.
  void informationByKindOfCamera_data() {
    QTest::addColumn<bool>("isMipi");
    QTest::addColumn<bool>("isOptavoCam");
    QTest::addColumn<bool>("isQAMS");
    // The raw result of the header version query, which may carry more than the version itself:
    // see the row with 0x1203.
    QTest::addColumn<int>("headerKind");
    QTest::addColumn<bool>("erased");
    QTest::addColumn<QString>("ids");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("controlISP");

    // Shared by the rows that read an intact version-3 header. The uid here is the second half of
    // the id; the log line below has all 32 digits.
    const QStringList v3Events{"0 uid: A8A9AAABACADAEAF", "0 header: 21 lines", "0 ispVersion: 24.05.012.01",
                               "0 color: C"};
    const QStringList v3Lines{"info [0] UID: A0A1A2A3A4A5A6A7A8A9AAABACADAEAF",
                              "info [0] Header Version: 24.05.012.01",
                              "info [0] [Sensor Type] Color: C, Package: B"};
    // The ids are scripted here although none is expected, so the row shows that a MIPI camera
    // does not report them even when the library could supply them.
    QTest::newRow("maker's MIPI camera: no speed, UVC version or ids")
        << true << true << false << 3 << false << "04b4&00c5" << v3Events << v3Lines << true;
    // A valid version-3 header is on offer here too; the row expects it to be ignored and
    // controlISP to stay false.
    QTest::newRow("another maker's USB camera: only its speed")
        << false << false << false << 3 << false << "04b4&00c5" << QStringList{"0 speed: 5Gbit/s"}
        << QStringList{"info [0] USB Speed: 5Gbit/s"} << false;
    // The expected order is speed, UVC version, vendor id and product id, then the signals of the
    // header. The id text is split at the ampersand: 04b4&00c5 gives 04b4 and 00c5.
    QTest::newRow("maker's USB camera")
        << false << true << false << 3 << false << "04b4&00c5"
        << QStringList{"0 speed: 5Gbit/s", "0 uvcVersion: 24.01.00.01", "0 vendorId: 04b4",
                       "0 productId: 00c5"} +
               v3Events
        << QStringList{"info [0] USB Speed: 5Gbit/s", "info [0] UVC firmware version: 24.01.00.01",
                       "info [0] Vendor ID: 04b4", "info [0] Product ID: 00c5"} +
               v3Lines
        << true;
    // With no ampersand the product id signal is still sent, with an empty text, so a listener
    // gets both ids in either case.
    QTest::newRow("ids without &: all of it is the vendor id")
        << false << true << false << 3 << false << "04b400c5"
        << QStringList{"0 speed: 5Gbit/s", "0 uvcVersion: 24.01.00.01", "0 vendorId: 04b400c5",
                       "0 productId: "} +
               v3Events
        << QStringList{"info [0] USB Speed: 5Gbit/s", "info [0] UVC firmware version: 24.01.00.01",
                       "info [0] Vendor ID: 04b400c5", "info [0] Product ID: "} +
               v3Lines
        << true;
    // Only the uid depends on the checksum. The header lines, version and colour are still sent,
    // and controlISP still becomes true.
    QTest::newRow("erased version-3 header: no uid, still its 21 lines")
        << true << true << false << 3 << true << ""
        << QStringList{"0 header: 21 lines", "0 ispVersion: 24.05.012.01", "0 color: C"}
        << QStringList{"error [0] Get UID failed", "info [0] Header Version: 24.05.012.01",
                       "info [0] [Sensor Type] Color: C, Package: B"}
        << true;
    // No header signal is sent, but the ISP version and the colour are, as empty texts, and
    // controlISP stays false.
    QTest::newRow("header version 5 is not supported")
        << true << true << false << 5 << false << "" << QStringList{"0 ispVersion: ", "0 color: "}
        << QStringList{"error [0] Not Support the Header Version: 5"} << false;
    // 0x1203 & 0xFF is 3, so this row expects exactly what a plain 3 gives.
    QTest::newRow("only the low byte of the header query counts")
        << true << true << false << 0x1203 << false << "" << v3Events << v3Lines << true;
    // A version-2 header gives no uid and an empty colour, and its version number alone serves as
    // the ISP version.
    QTest::newRow("version-2 header") << true << true << false << 2 << false << ""
                                      << QStringList{"0 header: 11 lines", "0 ispVersion: 2", "0 color: "}
                                      << QStringList{"info [0] Header Version: 2"} << true;
    // The firmware version read from the module takes the place of the header's version in the
    // ispVersion signal. The header's version is still logged, and the module's line follows it.
    QTest::newRow("QAMS module: its own firmware version")
        << true << true << true << 3 << false << ""
        << QStringList{"0 uid: A8A9AAABACADAEAF", "0 header: 21 lines", "0 ispVersion: 01.04.00.09",
                       "0 color: C"}
        << v3Lines + QStringList{"info [0] QAMS firmware version: 01.04.00.09"} << true;
  }

  void informationByKindOfCamera() {
    QFETCH(bool, isMipi);
    QFETCH(bool, isOptavoCam);
    QFETCH(bool, isQAMS);
    QFETCH(int, headerKind);
    QFETCH(bool, erased);
    QFETCH(QString, ids);
    QFETCH(QStringList, events);
    QFETCH(QStringList, lines);
    QFETCH(bool, controlISP);

    // The rig takes the maker flag first and the MIPI flag second, the reverse of the column
    // order. Both are bool, so the compiler would not notice a swap.
    CameraRig rig(isOptavoCam, isMipi);
    rig.info().isQAMS = isQAMS;
    // Speed value 3 is the one the rows expect to read as 5Gbit/s. This function has no result
    // code, so unlike the scripts below it cannot report a failure.
    rig.sdk.script<&A::fpOcGetDeviceSpeed>(
        [](OptavoCam*, _USB_DEVICE_SPEED& speed) { speed = static_cast<_USB_DEVICE_SPEED>(3); });
    rig.sdk.script<&A::fpOcGetUSBFirmwareVersion>([](OptavoCam*, char* text) {
      std::strcpy(text, "24.01.00.01");
      return 0;
    });
    const QByteArray idText = ids.toLatin1();
    // The bytes are captured by value, so the script holds its own reference to them whenever the
    // library function is called.
    rig.sdk.script<&A::fpOcGetDeviceHardwareID>([idText](OptavoCam*, char* text) {
      std::strcpy(text, idText.constData());
      return 0;
    });
    rig.sdk.returns<&A::fpOcCheckHeaderVer>(headerKind);
    rig.sdk.script<&A::fpOcGetBootdataHeaderV3>([erased](OptavoCam*, OpHeaderV3* header) {
      *header = headerV3(erased);
      return 0;
    });
    rig.sdk.script<&A::fpOcGetBootdataHeader>([](OptavoCam*, OpHeader* header) {
      *header = OpHeader{};
      header->headerVersion = 2;
      std::memset(header->productName, 'Q', sizeof(header->productName));
      return 0;
    });
    rig.sdk.script<&A::fpOcGetQAMSFirmwareVersion>([](OptavoCam*, char* text) {
      std::strcpy(text, "01.04.00.09");
      return 0;
    });

    // Created only after the rig is set up and just before the call, so the list holds the signals
    // of getCameraInfo alone.
    InfoSignals signals_(*rig.camera);
    CameraTestAccess::getCameraInfo(*rig.camera);
    QCOMPARE(signals_.events, events);
    QCOMPARE(rig.lines(), lines);
    QCOMPARE(rig.info().controlISP, controlISP);
    // The ids are read only for the maker's USB cameras, so the stored product id is checked for
    // those rows alone. It is empty when the id text has no ampersand.
    if (isOptavoCam && !isMipi)
      QCOMPARE(rig.info().productId, ids.contains('&') ? QString("00c5") : QString());
    // The same mask as in the 0x1203 row, so that row gets these checks as well. Another maker's
    // camera is left out because its header is not read.
    if (isOptavoCam && (headerKind & 0xFF) == 3) {
      // The product name is read up to the end of its field and no further.
      QCOMPARE(rig.info().headerProductName, QString(64, QLatin1Char('P')));
      QCOMPARE(rig.info().uid, erased ? QString() : QString("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF"));
      QCOMPARE(rig.info().sensorColor, QString("C"));
    }
    if (isOptavoCam && headerKind == 2) QCOMPARE(rig.info().headerProductName, QString(64, QLatin1Char('Q')));
  }

  void failedIdentityReadsAreLoggedAndSendNothing() {
    CameraRig rig(true, false);
    rig.info().isQAMS = true;
    // The failures use different codes on purpose: -1 here and 1 for the hardware id below, so a
    // positive result has to count as a failure too.
    rig.sdk.returns<&A::fpOcGetUSBFirmwareVersion>(-1);
    rig.sdk.returns<&A::fpOcGetDeviceHardwareID>(1);
    rig.sdk.returns<&A::fpOcCheckHeaderVer>(-1);
    rig.sdk.returns<&A::fpOcGetQAMSFirmwareVersion>(-1);
    InfoSignals signals_(*rig.camera);
    CameraTestAccess::getCameraInfo(*rig.camera);
    // The empty colour is still sent, but no ispVersion: for a QAMS module that text comes from
    // the firmware read, which failed. An unsupported header on a camera that is not QAMS does
    // send an empty one.
    QCOMPARE(signals_.events, (QStringList{"0 speed: 1.5Mbit/s", "0 color: "}));
    // The header query's -1 is cut to its low byte before it is logged, hence version 255.
    QCOMPARE(rig.lines(),
             (QStringList{"info [0] USB Speed: 1.5Mbit/s", "error [0] Get UVC firmware version failed",
                          "error [0] Get Vendor ID & Product ID failed",
                          "error [0] Not Support the Header Version: 255",
                          "error [0] Get QAMS firmware version failed"}));
    QCOMPARE(rig.info().uvcFirmwareVersion[0], '\0');
  }

  void versionTextsStopAtTheirField() {
    // A bridge that fills all 16 bytes of its version leaves no NUL.
    CameraRig rig(true, false);
    // memcpy copies the 16 characters and no terminator. Reading on until a NUL would run past the
    // field, so the signal must carry exactly these 16 characters.
    rig.sdk.script<&A::fpOcGetUSBFirmwareVersion>([](OptavoCam*, char* text) {
      std::memcpy(text, "0123456789abcdef", 16);
      return 0;
    });
    // Version 9 is not supported, so no header is read and the test is left with the UVC version.
    rig.sdk.returns<&A::fpOcCheckHeaderVer>(9);
    QSignalSpy versions(rig.camera.get(), &Camera::uVCVersionChanged);
    CameraTestAccess::getCameraInfo(*rig.camera);
    QCOMPARE(emissions(versions), QStringList{"0, 0123456789abcdef"});
  }

  void ispValuesInOrder() {
    CameraRig rig;
    // The exposure mode and the white balance mode are read before the values that depend on them,
    // because the exposure time, gain and temperature signals carry the mode as their last
    // argument.
    rig.sdk.script<&A::fpOcGetAutoExposureMode>([](OptavoCam*, AE_MODE_STATUS& mode) {
      mode = AUTO_GAIN;
      return 0;
    });
    rig.sdk.script<&A::fpOcGetAutoWhiteBalanceMode>([](OptavoCam*, AWB_MODE_STATUS& mode) {
      mode = AUTO_WB;
      return 0;
    });
    // The comma operator stores the value first and then returns 0, the result for success.
    rig.sdk.script<&A::fpOcGetTemperature>([](OptavoCam*, uint16_t& value) { return value = 5000, 0; });
    rig.sdk.script<&A::fpOcGetExposureTime>([](OptavoCam*, uint32_t& value) { return value = 3000, 0; });
    rig.sdk.script<&A::fpOcGetExposureGain>([](OptavoCam*, uint8_t& value) { return value = 12, 0; });
    rig.sdk.script<&A::fpOcGetGamma>([](OptavoCam*, double& value) { return value = 2.2, 0; });
    rig.sdk.script<&A::fpOcGetJpegQual>([](OptavoCam*, uint8_t& value) { return value = 90, 0; });
    rig.sdk.script<&A::fpOcGetFlickMode>([](OptavoCam*, FLICK_MODE& value) { return value = _50HZ, 0; });
    rig.sdk.script<&A::fpOcGetEffectMode>(
        [](OptavoCam*, EFFECT_MODE& value) { return value = NEGATIVE_MODE, 0; });
    rig.sdk.script<&A::fpOcGetFlipMode>([](OptavoCam*, FLIP_MODE& value) {
      value = static_cast<FLIP_MODE>(3);
      return 0;
    });
    QSignalSpy ae(rig.camera.get(), &Camera::autoExposureISPChanged);
    QSignalSpy awb(rig.camera.get(), &Camera::autoWhiteBalanceISPChanged);
    QSignalSpy temperature(rig.camera.get(), &Camera::whiteBalanceTemperatureISPChanged);
    QSignalSpy time(rig.camera.get(), &Camera::exposureTimeISPChanged);
    QSignalSpy gain(rig.camera.get(), &Camera::exposureGainISPChanged);
    QSignalSpy gamma(rig.camera.get(), &Camera::gammaISPChanged);
    QSignalSpy jpeg(rig.camera.get(), &Camera::jpegQualISPChanged);
    QSignalSpy flick(rig.camera.get(), &Camera::flickISPChanged);
    QSignalSpy filter(rig.camera.get(), &Camera::filterISPChanged);
    QSignalSpy flip(rig.camera.get(), &Camera::flipISPChanged);
    QSignalSpy tilt(rig.camera.get(), &Camera::tiltISPChanged);

    rig.camera->getISPValue();
    // The whole sequence is compared, so an added, dropped or moved read fails here. Functions
    // without a script, such as saturation, still appear in the record.
    QCOMPARE(rig.sdk.calls(),
             (QStringList{
                 "OcGetAutoExposureMode(cam, &)", "OcGetAutoWhiteBalanceMode(cam, &)",
                 "OcGetTemperature(cam, &)", "OcGetExposureTime(cam, &)", "OcGetExposureGain(cam, &)",
                 "OcGetGamma(cam, &)", "OcGetSaturation(cam, &)", "OcGetContrast(cam, &)",
                 "OcGetSharpening(cam, &)", "OcGetBacklightCompensation(cam, &)", "OcGetBrightness(cam, &)",
                 "OcGetJpegQual(cam, &)", "OcGetFlickMode(cam, &)", "OcGetDenoise(cam, &)",
                 "OcGetEffectMode(cam, &)", "OcGetDigitalZoomTarget(cam, &)", "OcGetDigitalZoom_CT_X(cam, &)",
                 "OcGetDigitalZoom_CT_Y(cam, &)", "OcGetFlipMode(cam, &)"}));
    QCOMPARE(emissions(ae), QStringList{"true, 2"});
    QCOMPARE(emissions(awb), QStringList{"true, true"});
    QCOMPARE(emissions(temperature), QStringList{"true, 5000, true"});
    // The final 2 is the index of AUTO_GAIN, the same number the auto exposure signal sent, not
    // the library's own mode value.
    QCOMPARE(emissions(time), QStringList{"true, 3000, 2"});
    QCOMPARE(emissions(gain), QStringList{"true, 12, 2"});
    QCOMPARE(emissions(gamma), QStringList{"true, 2.2"});
    QCOMPARE(emissions(jpeg), QStringList{"true, 90"});
    QCOMPARE(emissions(flick), QStringList{"true, 12801"});
    QCOMPARE(emissions(filter), QStringList{"true, 7"});
    QCOMPARE(emissions(flip), QStringList{"true, 3"});
    // Nothing is scripted for this value; the rig's default answer counts as a successful read of
    // 0.
    QCOMPARE(emissions(tilt), QStringList{"true, 0"});
    QCOMPARE(rig.controls().exposureTime, 3000u);
    // What is stored is the library's mode value, while the signals carry the index derived from
    // it.
    QCOMPARE(rig.controls().aeMode, static_cast<int>(AUTO_GAIN));
  }

  void failedIspReads() {
    // The modes and values that depend on them keep and send what was stored;
    // the others send (false, 0).
    CameraRig rig;
    // Stored values that differ from 0, so a signal that falls back to the stored value can be
    // told from one that sends zero.
    rig.controls().exposureTime = 777;
    rig.controls().gamma = 1.8;
    rig.controls().aeMode = AUTO_EXP;
    rig.sdk.returns<&A::fpOcGetAutoExposureMode>(-1);
    rig.sdk.returns<&A::fpOcGetExposureTime>(-1);
    rig.sdk.returns<&A::fpOcGetGamma>(-1);
    rig.sdk.returns<&A::fpOcGetFlipMode>(-5);
    QSignalSpy ae(rig.camera.get(), &Camera::autoExposureISPChanged);
    QSignalSpy time(rig.camera.get(), &Camera::exposureTimeISPChanged);
    QSignalSpy gamma(rig.camera.get(), &Camera::gammaISPChanged);
    QSignalSpy flip(rig.camera.get(), &Camera::flipISPChanged);
    rig.camera->getISPValue();
    // AUTO_EXP was stored, and its index is 1. The exposure time below sends the same index along
    // with the stored 777.
    QCOMPARE(emissions(ae), QStringList{"false, 1"});
    QCOMPARE(emissions(time), QStringList{"false, 777, 1"});
    QCOMPARE(emissions(gamma), QStringList{"false, 0"});
    QCOMPARE(emissions(flip), QStringList{"false, 0"});
    // The signal sent 0 for gamma, but the failed read must not overwrite the stored value.
    QCOMPARE(rig.controls().gamma, 1.8);
  }

  void otherMakersCamerasGetNoIspValues() {
    CameraRig rig(false);
    QSignalSpy gamma(rig.camera.get(), &Camera::gammaISPChanged);
    rig.camera->getISPValue();
    // No library call at all may be made, which is stricter than merely sending no signal.
    QCOMPARE(rig.sdk.calls(), QStringList());
    QCOMPARE(gamma.count(), 0);
  }

  void uvcValues() {
    // Brightness: range and value; hue: no range (zeros, enable false);
    // contrast: a range but no value (nothing sent).
    CameraRig rig;
    rig.sdk.script<&A::fpOcGetPropertyRange>(
        [](OptavoCam*, CAPTURE_PROPETIES id, long& min, long& max, long& step, long& def, long&) {
          if (id == CAPTURE_HUE) return -1;
          min = -64, max = 64, step = 2, def = 0;
          return 0;
        });
    rig.sdk.script<&A::fpOcGetPropertyValue>(
        [](OptavoCam*, CAPTURE_PROPETIES id, long& value, int& automatic) {
          if (id == CAPTURE_CONTRAST) return -1;
          // Adding the id makes each value show which property it belongs to: brightness, id 0,
          // gives 10 and white balance, id 7, gives 17. Only white balance reports itself as
          // automatic.
          value = 10 + id;
          automatic = id == CAPTURE_WHITEBALANCE;
          return 0;
        });
    QSignalSpy values(rig.camera.get(), &Camera::propertyValueChanged);
    rig.camera->getUVCValue();
    const QStringList sent = emissions(values);
    // Of 17 properties one is not sent: contrast, whose value read fails. The list therefore goes
    // from id 0 straight to id 2, which is hue with its zeros.
    QCOMPARE(sent.size(), 16);
    QCOMPARE(sent.mid(0, 2), (QStringList{"0, true, -64, 64, 2, 10, false", "2, false, 0, 0, 0, 0, false"}));
    QVERIFY(sent.contains("7, true, -64, 64, 2, 17, true"));
    QCOMPARE(rig.sdk.calls("OcGetPropertyRange").size(), 17);
    // One fewer than the range reads, because the value of hue is not asked for once its range has
    // failed.
    QCOMPARE(rig.sdk.calls("OcGetPropertyValue").size(), 16);
  }

  void aeModeIndexes_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("index");
    QTest::newRow("manual") << 0 << 0;
    QTest::newRow("automatic") << 12 << 1;
    QTest::newRow("AGC") << 9 << 2;
    QTest::newRow("anything else is manual") << 5 << 0;
  }
  void aeModeIndexes() {
    QFETCH(int, mode);
    QFETCH(int, index);
    QCOMPARE(Camera::aeModeToIndex(static_cast<utils::AE_MODE_STATUS>(mode)), index);
    // Mode 5 has no index of its own: it becomes index 0, which leads back to mode 0, so the way
    // back is checked only for the other rows.
    if (mode != 5) QCOMPARE(static_cast<int>(Camera::indexToAeMode(index)), mode);
    // Indexes outside the list, above or below, fall back to manual.
    QCOMPARE(static_cast<int>(Camera::indexToAeMode(7)), 0);
    QCOMPARE(static_cast<int>(Camera::indexToAeMode(-1)), 0);
  }

  void withoutLibraryNothingIsReadOrSent() {
    doubles::LogCapture log;
    ProfileController profiles;
    Camera camera(0, nullptr, &profiles);
    // Without this flag the ISP read would be refused for another maker's camera anyway, and the
    // test would not show that the absent library is what stops it.
    CameraTestAccess::info(camera).isOptavoCam = true;
    QSignalSpy gamma(&camera, &Camera::gammaISPChanged);
    QSignalSpy values(&camera, &Camera::propertyValueChanged);
    QSignalSpy speed(&camera, &Camera::speedChanged);
    camera.getISPValue();
    camera.getUVCValue();
    CameraTestAccess::getCameraInfo(camera);
    // Counts cannot be negative, so a sum of 0 means that none of the three signals was sent.
    QCOMPARE(gamma.count() + values.count() + speed.count(), 0);
  }

  void taskGuardBlocksOnlyUserCalls() {
    // While a task of the tile runs, the user's reads are refused; the task's
    // own reads go through.
    CameraRig rig;
    QSignalSpy gamma(rig.camera.get(), &Camera::gammaISPChanged);
    bool pendingInTask = false;
    CameraTestAccess::runTask(*rig.camera, [&] {
      // Asked inside the task, this tells whether the queue counts the running task as pending. If
      // it does not, there is no guard to test, so the task returns early and the test skips.
      pendingInTask = CameraTestAccess::tasks(*rig.camera).pending();
      if (!pendingInTask) return;
      rig.camera->getISPValue();
      rig.camera->getUVCValue();
      CameraTestAccess::getCameraInfo(*rig.camera);
    });
    // The task writes to a local variable by reference, so it must have finished before that
    // variable is read or the function returns.
    CameraTestAccess::tasks(*rig.camera).drain();
    if (!pendingInTask) QSKIP("the tile's task queue runs tasks at once");
    QCOMPARE(gamma.count(), 0);
    QCOMPARE(rig.sdk.calls("OcGetGamma"), QStringList());
    // The header query belongs to getCameraInfo, so one call proves that the task's own read went
    // through while getISPValue, called in the same task, was refused.
    QCOMPARE(rig.sdk.calls("OcCheckHeaderVer").size(), 1);
  }
};

// The Q_OBJECT class is defined in a .cpp file, so its generated moc code has to be included after
// it; without that the class's meta-object would be missing at link time.
OPTAVO_QT_TEST_MAIN(CameraValuesTest)
#include "camera_values_test.moc"
