// A tile camera's controls on the scripted library: what each setter stores
// and sends and the line it logs, the read-first UVC property write, the
// exposure-mode switch, the resets, and the register tools' parsing, texts
// and buffer bounds.
#include <QTest>

#include <functional>

#include "CameraRig.h"
#include "QtTestMain.h"

namespace {

using A = OptavosdkAdapter;

// One ISP setter: how to call it, how to make its library call fail, the call
// it makes, the lines it logs on success and failure, and the stored field.
struct SetterRow {
  // The row name is used just as a label: ispSetters puts it in front of each failure message,
  // since all rows run inside one test function and QtTest can't tell them apart.
  const char* name;
  std::function<void(Camera&)> call;
  // Scripts the one library function this setter uses to return -1. It has to run before `call`,
  // because it changes what the library answers and not what has already been sent.
  std::function<void(doubles::FakeSdk&)> fail;
  QString sent;
  QString success;
  QString failure;
  // Reads the field back as a double, so integer and floating-point fields share one row type. The
  // comparison with `expected` is an exact ==, so a field narrower than double would fail on a
  // value such as 2.2, which has no exact binary form.
  std::function<double(const utils::ISPControls&)> stored;
  double expected;
};

// The library function is a template argument, a pointer to an adapter member, so a misspelled
// function name in a row is a build error. The result is a callable that each row can store and
// ispSetters runs only in its failing pass.
template <auto Member>
std::function<void(doubles::FakeSdk&)> failing() {
  return [](doubles::FakeSdk& sdk) { sdk.returns<Member>(-1); };
}

// The table is a function-local static: it is built on the first call and returned by reference,
// so both passes of ispSetters walk the same rows. The lambdas capture nothing that belongs to one
// camera, and the camera or the library double is handed in for each run.
const std::vector<SetterRow>& setterRows() {
  using C = utils::ISPControls;
  // Fields go in the order label, call, failing function, library call, success line, failure
  // line, stored field, expected value. Several rows pin a conversion: 5600.7 loses its fraction
  // and becomes 5600, -20 becomes 0, gain 300 keeps its low 8 bits (300 - 256 = 44) and JPEG
  // quality 346 likewise gives 90. The temperature and white balance rows log failure at info
  // level, the others at error level.
  static const std::vector<SetterRow> rows = {
      {"temperature keeps the whole kelvins", [](Camera& c) { c.setISPTemperature(5600.7); },
       failing<&A::fpOcSetTemperature>(), "OcSetTemperature(cam, 5600)",
       "info [0] Set ISP white balance to 5600", "info [0] Can't set ISP white balance to 5600",
       [](const C& c) { return c.whiteBalanceTemperature; }, 5600},
      {"temperature below zero", [](Camera& c) { c.setISPTemperature(-20); },
       failing<&A::fpOcSetTemperature>(), "OcSetTemperature(cam, 0)", "info [0] Set ISP white balance to 0",
       "info [0] Can't set ISP white balance to 0", [](const C& c) { return c.whiteBalanceTemperature; }, 0},
      {"auto white balance", [](Camera& c) { c.setISPAutoWhiteBalance(true); },
       failing<&A::fpOcSetAutoWhiteBalanceMode>(), "OcSetAutoWhiteBalanceMode(cam, 15)",
       "info [0] Set ISP white balance to auto mode", "info [0] Can't set ISP white balance to auto mode",
       [](const C& c) { return c.awbMode; }, 15},
      {"manual white balance", [](Camera& c) { c.setISPAutoWhiteBalance(false); },
       failing<&A::fpOcSetAutoWhiteBalanceMode>(), "OcSetAutoWhiteBalanceMode(cam, 7)",
       "info [0] Set ISP white balance to manual mode", "info [0] Can't set ISP white balance to manual mode",
       [](const C& c) { return c.awbMode; }, 7},
      {"exposure time", [](Camera& c) { c.setISPExposureTime(3000); }, failing<&A::fpOcSetExposureTime>(),
       "OcSetExposureTime(cam, 3000)", "info [0] Set ISP exposure time to 3000",
       "error [0] Can't set ISP exposure time to 3000", [](const C& c) { return c.exposureTime; }, 3000},
      {"gain narrowed to 8 bits", [](Camera& c) { c.setISPExposureGain(300); },
       failing<&A::fpOcSetExposureGain>(), "OcSetExposureGain(cam, 44)", "info [0] Set ISP gain to 44",
       "error [0] Can't set ISP gain to 44", [](const C& c) { return c.exposureGain; }, 44},
      {"gamma", [](Camera& c) { c.setISPGamma(2.2); }, failing<&A::fpOcSetGamma>(), "OcSetGamma(cam, 2.2)",
       "info [0] Set ISP gamma to 2.2", "error [0] Can't set ISP gamma to 2.2",
       [](const C& c) { return c.gamma; }, 2.2},
      {"saturation", [](Camera& c) { c.setISPSaturation(1.5); }, failing<&A::fpOcSetSaturation>(),
       "OcSetSaturation(cam, 1.5)", "info [0] Set ISP saturation to 1.5",
       "error [0] Can't set ISP saturation to 1.5", [](const C& c) { return c.saturation; }, 1.5},
      {"contrast", [](Camera& c) { c.setISPContrast(1.25); }, failing<&A::fpOcSetContrast>(),
       "OcSetContrast(cam, 1.25)", "info [0] Set ISP contrast to 1.25",
       "error [0] Can't set ISP contrast to 1.25", [](const C& c) { return c.contrast; }, 1.25},
      {"sharpness", [](Camera& c) { c.setISPSharping(0.5); }, failing<&A::fpOcSetSharpening>(),
       "OcSetSharpening(cam, 0.5)", "info [0] Set ISP sharpness to 0.5",
       "error [0] Can't set ISP sharpness to 0.5", [](const C& c) { return c.sharpening; }, 0.5},
      {"denoise", [](Camera& c) { c.setISPDenoise(0.75); }, failing<&A::fpOcSetDenoise>(),
       "OcSetDenoise(cam, 0.75)", "info [0] Set ISP noise to 0.75", "error [0] Can't set ISP noise to 0.75",
       [](const C& c) { return c.denoise; }, 0.75},
      {"backlight compensation", [](Camera& c) { c.setISPBacklightComp(1); },
       failing<&A::fpOcSetBacklightCompensation>(), "OcSetBacklightCompensation(cam, 1)",
       "info [0] Set ISP backlight compensation to 1", "error [0] Can't set ISP backlight compensation to 1",
       [](const C& c) { return c.backlightCompensation; }, 1},
      {"brightness", [](Camera& c) { c.setISPBrightness(-0.5); }, failing<&A::fpOcSetBrightness>(),
       "OcSetBrightness(cam, -0.5)", "info [0] Set ISP brightness to -0.5",
       "error [0] Can't set ISP brightness to -0.5", [](const C& c) { return c.brightness; }, -0.5},
      {"JPEG quality", [](Camera& c) { c.setISPJpegQual(346); }, failing<&A::fpOcSetJpegQual>(),
       "OcSetJpegQual(cam, 90)", "info [0] Set ISP MJPG Quality to 90",
       "error [0] Can't set ISP MJPG Quality to 90", [](const C& c) { return c.jpegQuality; }, 90},
      {"flicker by key name", [](Camera& c) { c.setISPFlickMode(12801); }, failing<&A::fpOcSetFlickMode>(),
       "OcSetFlickMode(cam, 12801)", "info [0] Set ISP Flick Mode to _50HZ",
       "error [0] Can't set ISP Flick Mode to _50HZ", [](const C& c) { return c.flickMode; }, 12801},
      {"filter by key name", [](Camera& c) { c.setISPFilter(7); }, failing<&A::fpOcSetEffectMode>(),
       "OcSetEffectMode(cam, 7)", "info [0] Set ISP filter to NEGATIVE_MODE",
       "error [0] Can't set ISP filter to NEGATIVE_MODE", [](const C& c) { return c.effectMode; }, 7},
      {"zoom", [](Camera& c) { c.setISPZoom(2); }, failing<&A::fpOcSetDigitalZoomTarget>(),
       "OcSetDigitalZoomTarget(cam, 2)", "info [0] Set ISP zoom to 2", "error [0] Can't set ISP zoom to 2",
       [](const C& c) { return c.zoomTarget; }, 2},
      {"pan", [](Camera& c) { c.setISPPan(0.25); }, failing<&A::fpOcSetDigitalZoom_CT_X>(),
       "OcSetDigitalZoom_CT_X(cam, 0.25)", "info [0] Set ISP pan to 0.25",
       "error [0] Can't set ISP pan to 0.25", [](const C& c) { return c.pan; }, 0.25},
      {"tilt", [](Camera& c) { c.setISPTilt(-0.25); }, failing<&A::fpOcSetDigitalZoom_CT_Y>(),
       "OcSetDigitalZoom_CT_Y(cam, -0.25)", "info [0] Set ISP tilt to -0.25",
       "error [0] Can't set ISP tilt to -0.25", [](const C& c) { return c.tilt; }, -0.25},
      {"flip by name", [](Camera& c) { c.setISPFlip(3); }, failing<&A::fpOcSetFlipMode>(),
       "OcSetFlipMode(cam, 3)", "info [0] Set ISP flip to 180 rotate flip",
       "error [0] Can't set ISP flip to 180 rotate flip", [](const C& c) { return c.flipMode; }, 3},
  };
  return rows;
}

// Scripts OcGetCurrentExposureTime and OcGetCurrentExposureGain.
void currentExposure(doubles::FakeSdk& sdk, int time, int gain) {
  // A negative time stands for a failed read: the script returns -1 and leaves `value` as the
  // caller set it. This lets exposureModes check that the stored exposure survives a failed read.
  sdk.script<&A::fpOcGetCurrentExposureTime>([time](OptavoCam*, uint32_t& value) {
    if (time < 0) return -1;
    value = static_cast<uint32_t>(time);
    return 0;
  });
  // The gain follows the same convention as the time, but its output is 8 bits wide, so a test
  // value has to stay within 0 to 255 to arrive unchanged. The rows use 12.
  sdk.script<&A::fpOcGetCurrentExposureGain>([gain](OptavoCam*, uint8_t& value) {
    if (gain < 0) return -1;
    value = static_cast<uint8_t>(gain);
    return 0;
  });
}

}  // namespace

// Each test builds its camera and library double locally, so recorded calls, log lines and
// scripted answers don't carry over from one test to the next. Tests with a `_data` partner run
// once per row with a new rig.
class CameraControlsTest : public QObject {
  Q_OBJECT

 private slots:
  void ispSetters() {
    // Each setter stores the narrowed value before the call, sends it, and
    // keeps it when the library fails.
    for (const bool fails : {false, true}) {
      for (const SetterRow& row : setterRows()) {
        // Names the row and the pass in the failure message. Without the suffix, a failure in the
        // second pass would look the same as one in the first.
        const QByteArray what = QByteArray(row.name) + (fails ? " (library fails)" : "");
        // A new rig for each row keeps the call list and the log empty at the start, which the
        // whole-list comparisons below depend on.
        CameraRig rig;
        if (fails) row.fail(rig.sdk);
        row.call(*rig.camera);
        // Compares the whole call list and not just the presence of one call. A setter that sent
        // its value twice, or read something back from the library as well, would fail here.
        QVERIFY2(rig.sdk.calls() == QStringList{row.sent}, what + ": " + rig.sdk.calls().join("; ").toUtf8());
        const QString line = fails ? row.failure : row.success;
        QVERIFY2(rig.lines() == QStringList{line}, what + ": " + rig.lines().join("; ").toUtf8());
        // This check runs in both passes with the same expected value. In the failing pass it
        // shows that the stored field is not rolled back to what it was before the call.
        QVERIFY2(row.stored(rig.controls()) == row.expected, what);
      }
    }
  }

  // The rows separate two kinds of refusal. Mode 1 reaches the library and is turned down there,
  // while 4 and -1 must be stopped before any library call.
  void flipResult_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("normal") << 0 << 0 << true << QStringList{"OcSetFlipMode(cam, 0)"};
    QTest::newRow("refused by the library") << 1 << -1 << false << QStringList{"OcSetFlipMode(cam, 1)"};
    QTest::newRow("mode 4 has no meaning") << 4 << 0 << false << QStringList{};
    QTest::newRow("mode -1 has no meaning") << -1 << 0 << false << QStringList{};
  }
  void flipResult() {
    QFETCH(int, mode);
    QFETCH(int, result);
    QFETCH(bool, accepted);
    QFETCH(QStringList, calls);
    CameraRig rig;
    // The start value 2 differs from the modes 0, 1, 4 and -1 in the rows, so an unwanted store by
    // a rejected mode can't go unnoticed.
    rig.controls().flipMode = 2;
    // For modes 4 and -1 the library is scripted to accept with 0. A false result in those rows
    // can therefore come only from the camera's own check of the mode.
    rig.sdk.returns<&A::fpOcSetFlipMode>(result);
    QCOMPARE(rig.camera->setISPFlip(mode), accepted);
    QCOMPARE(rig.sdk.calls(), calls);
    // An empty call list marks the rows refused by the camera itself. For these, the stored mode
    // must still be 2 and nothing may be logged, so a meaningless mode leaves no trace.
    if (calls.isEmpty()) {
      QCOMPARE(rig.controls().flipMode, 2);
      QCOMPARE(rig.lines(), QStringList());
    }
  }

  void propertyWrites_data() {
    QTest::addColumn<int>("property");
    QTest::addColumn<bool>("autoFlag");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("readResult");
    QTest::addColumn<int>("writeResult");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QStringList>("lines");
    // The camera has value 10, automatic flag off, for every property.
    QTest::newRow("same value and flag: nothing written")
        << 0 << false << 10 << 0 << 0 << QStringList{} << QStringList{};
    // Value 20 differs from the camera's 10, so the write goes out. The four arguments recorded
    // are the camera, the property, the value and the automatic flag as 0 or 1.
    QTest::newRow("a new brightness")
        << 0 << false << 20 << 0 << 0 << QStringList{"OcSetPropertyValue(cam, 0, 20, 0)"}
        << QStringList{"info [0] Set brightness to 20"};
    // The value is the same 10 the camera already has, but the flag changes from off to on. That
    // alone is enough for a write, so value and flag both have to match before the write is
    // skipped. In automatic mode the log line names the mode and not the value.
    QTest::newRow("the same value in automatic mode")
        << 14 << true << 10 << 0 << 0 << QStringList{"OcSetPropertyValue(cam, 14, 10, 1)"}
        << QStringList{"info [0] Set exposure to auto mode"};
    QTest::newRow("manual white balance")
        << 7 << false << 4600 << 0 << 0 << QStringList{"OcSetPropertyValue(cam, 7, 4600, 0)"}
        << QStringList{"info [0] Set white balance value to 4600"};
    // Asks for exactly what the scripted read fills in, value 10 with the flag off. If the camera
    // compared those numbers without looking at the read's result, it would skip the write and
    // this row would fail.
    QTest::newRow("failed read: written anyway")
        << 9 << false << 10 << -1 << 0 << QStringList{"OcSetPropertyValue(cam, 9, 10, 0)"}
        << QStringList{"info [0] Set gain to 10"};
    QTest::newRow("failed write") << 9 << false << 5 << 0 << -1
                                  << QStringList{"OcSetPropertyValue(cam, 9, 5, 0)"}
                                  << QStringList{"info [0] Can't set gain value to 5"};
  }
  void propertyWrites() {
    QFETCH(int, property);
    QFETCH(bool, autoFlag);
    QFETCH(int, value);
    QFETCH(int, readResult);
    QFETCH(int, writeResult);
    QFETCH(QStringList, writes);
    QFETCH(QStringList, lines);
    CameraRig rig;
    // Fills in both outputs even when the result is -1, so a failed read still leaves believable
    // values behind. The failed-read row needs this to show that the result code decides and not
    // the contents.
    rig.sdk.script<&A::fpOcGetPropertyValue>(
        [readResult](OptavoCam*, CAPTURE_PROPETIES, long& v, int& automatic) {
          v = 10;
          automatic = 0;
          return readResult;
        });
    rig.sdk.returns<&A::fpOcSetPropertyValue>(writeResult);
    rig.camera->setPropertyValue(static_cast<utils::CAPTURE_PROPETIES>(property), autoFlag, value);
    // Filtering by name leaves out the read that comes first, so the rows describe just the
    // writes.
    QCOMPARE(rig.sdk.calls("OcSetPropertyValue"), writes);
    QCOMPARE(rig.lines(), lines);
  }

  // The recorded calls show how an index maps to a library mode: 1 sends 12, 0 sends 0 and 2 sends
  // 9. `timeSent` and `gainSent` list the emitted signals as text, whose last number equals the
  // index of the row.
  void exposureModes_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("currentTime");  // -1: the read fails
    QTest::addColumn<int>("currentGain");
    QTest::addColumn<int>("modeResult");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("timeSent");
    QTest::addColumn<QStringList>("gainSent");
    QTest::addColumn<QString>("line");
    // Stored before the switch: exposure time 500, gain 7.
    QTest::newRow("automatic") << 1 << 3000 << 12 << 0 << QStringList{"OcSetAutoExposureMode(cam, 12)"}
                               << QStringList{} << QStringList{} << "info [0] Set ISP exposure to auto mode";
    // The camera reads the current exposure before it leaves the old mode, then sends what it
    // read, 3000 and 12, after the mode has been accepted. The stored 500 and 7 are replaced, so
    // the switch to manual carries on from the current exposure.
    QTest::newRow("manual from the current exposure")
        << 0 << 3000 << 12 << 0
        << QStringList{"OcGetCurrentExposureTime(cam, &)", "OcGetCurrentExposureGain(cam, &)",
                       "OcSetAutoExposureMode(cam, 0)", "OcSetExposureTime(cam, 3000)",
                       "OcSetExposureGain(cam, 12)"}
        << QStringList{"true, 3000, 0"} << QStringList{"true, 12, 0"}
        << "info [0] Set ISP exposure to manual mode";
    // Both reads return -1, so the time and gain sent after the mode change are the stored 500 and
    // 7. A failed read doesn't stop the switch.
    QTest::newRow("manual with failing current reads keeps the stored values")
        << 0 << -1 << -1 << 0
        << QStringList{"OcGetCurrentExposureTime(cam, &)", "OcGetCurrentExposureGain(cam, &)",
                       "OcSetAutoExposureMode(cam, 0)", "OcSetExposureTime(cam, 500)",
                       "OcSetExposureGain(cam, 7)"}
        << QStringList{"true, 500, 0"} << QStringList{"true, 7, 0"}
        << "info [0] Set ISP exposure to manual mode";
    // Here the exposure time is read after the mode change and through OcGetExposureTime, which is
    // scripted to give 800. The 3000 of the current-exposure script must not appear, and no gain
    // is emitted.
    QTest::newRow("AGC sends the exposure time")
        << 2 << 3000 << 12 << 0 << QStringList{"OcSetAutoExposureMode(cam, 9)", "OcGetExposureTime(cam, &)"}
        << QStringList{"true, 800, 2"} << QStringList{} << "info [0] Set ISP exposure to AGC mode";
    // The two reads have already been made when the library refuses the mode. Nothing after that
    // call is sent, and neither signal is emitted.
    QTest::newRow("refused manual mode writes nothing")
        << 0 << 3000 << 12 << -1
        << QStringList{"OcGetCurrentExposureTime(cam, &)", "OcGetCurrentExposureGain(cam, &)",
                       "OcSetAutoExposureMode(cam, 0)"}
        << QStringList{} << QStringList{} << "info [0] Can't set ISP exposure to manual mode";
    QTest::newRow("refused AGC") << 2 << 3000 << 12 << -1 << QStringList{"OcSetAutoExposureMode(cam, 9)"}
                                 << QStringList{} << QStringList{}
                                 << "info [0] Can't set ISP exposure to AGC mode";
  }
  void exposureModes() {
    QFETCH(int, index);
    QFETCH(int, currentTime);
    QFETCH(int, currentGain);
    QFETCH(int, modeResult);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, timeSent);
    QFETCH(QStringList, gainSent);
    QFETCH(QString, line);
    CameraRig rig;
    // The stored 500 and 7, the current 3000 and 12 and the scripted 800 are all different, so a
    // number in a call or a signal shows which source it came from.
    rig.controls().exposureTime = 500;
    rig.controls().exposureGain = 7;
    currentExposure(rig.sdk, currentTime, currentGain);
    rig.sdk.returns<&A::fpOcSetAutoExposureMode>(modeResult);
    // The comma expression stores 800 in the output and then yields 0, the library's success
    // result. The other one-line scripts in this class use the same form.
    rig.sdk.script<&A::fpOcGetExposureTime>([](OptavoCam*, uint32_t& value) { return value = 800, 0; });
    QSignalSpy time(rig.camera.get(), &Camera::exposureTimeISPChanged);
    QSignalSpy gain(rig.camera.get(), &Camera::exposureGainISPChanged);
    rig.camera->setISPAutoExposure(index);
    QCOMPARE(rig.sdk.calls(), calls);
    QCOMPARE(emissions(time), timeSent);
    QCOMPARE(emissions(gain), gainSent);
    // Compares just the last line, because sending the time and gain in manual mode may log lines
    // of its own before it. The line about the mode has to come last.
    QCOMPARE(rig.lines().last(), line);
    // Runs for the refused rows too: like the setters above, the switch keeps the requested mode
    // in the stored controls when the library says no.
    QCOMPARE(rig.controls().aeMode, static_cast<int>(Camera::indexToAeMode(index)));
  }

  void uvcDefaults() {
    // Focus has no range: it is sent as absent with zeros; the others get
    // their default in automatic mode.
    CameraRig rig;
    // The default is set to the property's own number, so each write and each signal shows which
    // property it belongs to. Property 14, for example, is written as value 14 with the automatic
    // flag 1. Focus returns before any output is filled in.
    rig.sdk.script<&A::fpOcGetPropertyRange>(
        [](OptavoCam*, CAPTURE_PROPETIES id, long& min, long& max, long& step, long& def, long&) {
          if (id == CAPTURE_FOCUS) return -1;
          min = 0, max = 100, step = 1, def = id;
          return 0;
        });
    rig.sdk.returns<&A::fpOcSetPropertyValue>(-1);  // not looked at
    QSignalSpy values(rig.camera.get(), &Camera::propertyValueChanged);
    rig.camera->setUVCDefault();
    const QStringList writes = rig.sdk.calls("OcSetPropertyValue");
    // There are 17 properties, and focus is skipped because its range could not be read, which
    // leaves 16 writes. Signals are counted separately below and come to 17, because focus is
    // still reported.
    QCOMPARE(writes.size(), 16);
    QCOMPARE(writes.at(14), QString("OcSetPropertyValue(cam, 14, 14, 1)"));
    const QStringList sent = emissions(values);
    QCOMPARE(sent.size(), 17);
    QCOMPARE(sent.at(7), QString("7, true, 0, 100, 1, 7, true"));
    QCOMPARE(sent.at(16), QString("16, false, 0, 0, 0, 0, false"));
    // The reset logs a single line for the whole set. The scripted -1 of each write neither adds
    // an error line nor stops the loop early.
    QCOMPARE(rig.lines(), QStringList{"info [0] Set image adjust to default"});
  }

  void ispDefaults() {
    CameraRig rig;
    // The library's own reset fails, yet the camera goes on: the checks expect 20 calls in total,
    // with the reset first, and one gamma signal. The failure shows up just as a second log line
    // after the usual one.
    rig.sdk.returns<&A::fpOcRecoverDefaultSetting>(-1);
    QSignalSpy gamma(rig.camera.get(), &Camera::gammaISPChanged);
    rig.camera->setISPDefault();
    QCOMPARE(rig.sdk.calls().first(), QString("OcRecoverDefaultSetting(cam)"));
    QCOMPARE(rig.sdk.calls().size(), 20);
    QCOMPARE(gamma.count(), 1);
    QCOMPARE(rig.lines(), (QStringList{"info [0] Set ISP control to default",
                                       "error [0] Set ISP control to default failed"}));
  }

  void modeSwitchResetsTheNewSetLast() {
    for (const bool uvcMode : {true, false}) {
      CameraRig rig;
      // Starts from the opposite mode, so that each pass is a real change: once from ISP to UVC
      // and once from UVC to ISP.
      rig.info().uvcMode = !uvcMode;
      rig.camera->setUVCMode(uvcMode);
      QCOMPARE(rig.info().uvcMode, uvcMode);
      const QStringList calls = rig.sdk.calls();
      const auto ispReset = calls.indexOf("OcRecoverDefaultSetting(cam)");
      // The UVC reset has no single call of its own, so the first range query marks where it
      // starts. The ISP reset is found by its exact text.
      const auto uvcReset = calls.indexOf(QRegularExpression("OcGetPropertyRange.*"));
      // indexOf gives -1 for a call that was not made, and -1 is less than any real position.
      // Without this check, a missing ISP reset would pass the order test below when switching to
      // UVC.
      QVERIFY2(ispReset >= 0 && uvcReset >= 0, qPrintable(calls.join("; ")));
      // Switching to UVC expects the ISP reset first and the UVC reset second; switching to ISP
      // expects the reverse. The set that is about to be used is reset last in both directions.
      QCOMPARE(ispReset < uvcReset, uvcMode);
    }
  }

  void throughputAndFrameRateLimit() {
    CameraRig rig;
    // 40000 is above 32767, so the text "40000" comes out right only if the value stays unsigned
    // on its way through 16 bits.
    rig.sdk.script<&A::fpOcGetThroughPut>([](OptavoCam*, uint16_t& value) { return value = 40000, 0; });
    rig.sdk.script<&A::fpOcGetMaxFPS>([](OptavoCam*, uint8_t& value) { return value = 30, 0; });
    QCOMPARE(rig.camera->getThroughPut(), QString("40000"));
    QCOMPARE(rig.camera->getMaxFPS(), QString("30"));
    QVERIFY(rig.camera->setMaxFPS("60"));
    // "-1" and "sixty" must be refused while the text is being parsed. The call list below proves
    // it, as it holds just one OcSetMaxFPS call, the one for 60.
    QVERIFY(!rig.camera->setMaxFPS("-1"));
    QVERIFY(!rig.camera->setMaxFPS("sixty"));
    QVERIFY(rig.camera->setThroughPut("1200"));
    QCOMPARE(rig.sdk.calls(), (QStringList{"OcGetThroughPut(cam, &)", "OcGetMaxFPS(cam, &)",
                                           "OcSetMaxFPS(cam, 60)", "OcSetThroughPut(cam, 1200)"}));
    rig.sdk.returns<&A::fpOcSetMaxFPS>(-1);
    rig.sdk.returns<&A::fpOcGetMaxFPS>(-1);
    QVERIFY(!rig.camera->setMaxFPS("30"));
    // A failed read gives an empty text. Qt treats a null and an empty QString as equal, so this
    // comparison does not tell them apart.
    QCOMPARE(rig.camera->getMaxFPS(), QString());
  }

  void registerTools() {
    CameraRig rig;
    rig.sdk.script<&A::fpOcGetSensorReg>(
        [](OptavoCam*, uint16_t, uint16_t, uint16_t& value) { return value = 10, 0; });
    rig.sdk.script<&A::fpOcUVC_AP1302_I2C_Read>(
        [](OptavoCam*, uint16_t, uint16_t& value) { return value = 0xBEEF, 0; });
    // Bad text in either the first or the second argument has to be caught before the library is
    // called, which is why the call list is still empty after both attempts.
    QCOMPARE(rig.camera->getSensorReg("zz", "3000"), QString());
    QCOMPARE(rig.camera->getSensorReg("1a", "zz"), QString());
    QCOMPARE(rig.sdk.calls(), QStringList());
    // Arguments are parsed as hexadecimal: "1a" is sent as 26 and "3000" as 12288. The answer is
    // also hexadecimal, in lower case and padded to four digits, so 10 becomes "0x000a".
    QCOMPARE(rig.camera->getSensorReg("1a", "3000"), QString("0x000a"));
    QVERIFY(rig.camera->setSensorReg("1a", "3000", "ff"));
    QVERIFY(!rig.camera->setSensorReg("1a", "3000", "g"));
    QCOMPARE(rig.camera->getAP1302I2CRead("6000"), QString("0xbeef"));
    QVERIFY(rig.camera->setAP1302I2CRead("6000", "1"));
    // Four calls are expected although five were attempted after the empty check: the write of "g"
    // failed to parse and never got here. "ff" arrives as 255 and "6000" as 24576.
    QCOMPARE(rig.sdk.calls(),
             (QStringList{"OcGetSensorReg(cam, 26, 12288, &)", "OcSetSensorReg(cam, 26, 12288, 255)",
                          "OcUVC_AP1302_I2C_Read(cam, 24576, &)", "OcUVC_AP1302_I2C_Write(cam, 24576, 1)"}));
    rig.sdk.returns<&A::fpOcGetSensorReg>(-1);
    rig.sdk.returns<&A::fpOcSetSensorReg>(-1);
    QCOMPARE(rig.camera->getSensorReg("1a", "3000"), QString());
    QVERIFY(!rig.camera->setSensorReg("1a", "3000", "ff"));
  }

  void genI2CDataLengths_data() {
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("read");
    QTest::addColumn<bool>("written");
    QTest::newRow("0") << "0" << QString() << false;
    // A single byte fills the high half of the 16-bit result and the low half stays zero, giving
    // 0xab00 and not 0x00ab.
    QTest::newRow("1: the second byte reads as zero") << "1"
                                                      << "0xab00" << true;
    QTest::newRow("2") << "2"
                       << "0xab12" << true;
    QTest::newRow("3") << "3" << QString() << false;
    QTest::newRow("100") << "100" << QString() << false;
    // 65537 is 65536 + 1, so its low 16 bits are 1, a valid length. The row passes only if the
    // length is checked before it is narrowed to the library's 16-bit count.
    QTest::newRow("65537, which 16 bits would make 1") << "65537" << QString() << false;
    QTest::newRow("not a number") << "two" << QString() << false;
  }
  void genI2CDataLengths() {
    QFETCH(QString, length);
    QFETCH(QString, read);
    QFETCH(bool, written);
    CameraRig rig;
    // The library fills exactly the bytes asked for and reads exactly those
    // it is given: a buffer shorter than the length shows under the sanitizers.
    rig.sdk.script<&A::fpOcGenI2CRead>(
        [](OptavoCam*, uint8_t, uint8_t, uint32_t, uint16_t count, uint8_t* data) {
          static const uint8_t device[] = {0xAB, 0x12, 0x34, 0x56};
          // The modulo keeps the index inside the four-byte table for any count, so a sanitizer
          // report would point to the buffer passed in and not to this script.
          for (uint16_t i = 0; i < count; ++i) data[i] = device[i % 4];
          return 0;
        });
    QByteArray sent;
    rig.sdk.script<&A::fpOcGenI2CWrite>(
        [&sent](OptavoCam*, uint8_t, uint8_t, uint32_t, uint16_t count, uint8_t* data) {
          // Copies the bytes while the call is running, because the buffer belongs to the caller
          // and may be gone afterwards. The explicit count keeps the copy from stopping at a zero
          // byte.
          sent = QByteArray(reinterpret_cast<const char*>(data), count);
          return 0;
        });
    QCOMPARE(rig.camera->getGenI2CRead("3c", "2", "3000", length), read);
    QCOMPARE(rig.camera->setGenI2CWrite("3c", "2", "3000", length, "1234"), written);
    if (written) {
      // "3c" is hexadecimal and is sent as 60, and "3000" as 12288. The length goes through as the
      // same number that was typed.
      QCOMPARE(rig.sdk.calls(),
               (QStringList{QString("OcGenI2CRead(cam, 60, 2, 12288, %1, buf)").arg(length),
                            QString("OcGenI2CWrite(cam, 60, 2, 12288, %1, buf)").arg(length)}));
      // High byte first.
      QCOMPARE(sent, QByteArray("\x12\x34", 2).left(length.toInt()));
    } else {
      QCOMPARE(rig.sdk.calls(), QStringList());
    }
  }

  void genI2CFailures() {
    CameraRig rig;
    rig.sdk.returns<&A::fpOcGenI2CRead>(-1);
    rig.sdk.returns<&A::fpOcGenI2CWrite>(-1);
    QCOMPARE(rig.camera->getGenI2CRead("3c", "2", "3000", "2"), QString());
    QVERIFY(!rig.camera->setGenI2CWrite("3c", "2", "3000", "2", "1"));
    QCOMPARE(rig.camera->getGenI2CRead("xx", "2", "3000", "2"), QString());
    QVERIFY(!rig.camera->setGenI2CWrite("3c", "2", "3000", "2", "xyz"));
    // Four attempts but two calls: the first read and write reach the library and fail there,
    // while "xx" and "xyz" fail to parse and are never sent. Callers get the same empty text or
    // false in both cases.
    QCOMPARE(rig.sdk.calls().size(), 2);
  }

  void withoutLibraryEverySetterFails() {
    doubles::LogCapture log;
    ProfileController profiles;
    // The null pointer is the library adapter, so the camera has nothing to call. Each control
    // must return quietly instead of using it.
    Camera camera(0, nullptr, &profiles);
    QSignalSpy values(&camera, &Camera::propertyValueChanged);
    camera.setISPGamma(2);
    camera.setISPAutoExposure(0);
    camera.setUVCDefault();
    camera.setISPDefault();
    camera.setPropertyValue(utils::CAPTURE_GAIN, false, 3);
    QVERIFY(!camera.setISPFlip(1));
    QVERIFY(!camera.setMaxFPS("30"));
    QCOMPARE(camera.getSensorReg("1", "2"), QString());
    QCOMPARE(camera.getGenI2CRead("3c", "2", "3000", "2"), QString());
    QCOMPARE(values.count(), 0);
    // The failures are silent: besides the false and empty results, no property signal is emitted
    // and no line is logged, not even by the resets, which log a line when a library is there.
    QCOMPARE(log.lines(), QStringList());
  }
};

OPTAVO_QT_TEST_MAIN(CameraControlsTest)
#include "camera_controls_test.moc"
