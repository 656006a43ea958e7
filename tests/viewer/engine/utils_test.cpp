// The viewer's shared helpers: version compare, frame-rate estimate, the
// texts of speeds and module headers, the record defaults and the enums the
// QML sees.
#include <QMetaEnum>
#include <QTest>

#include <cstring>
#include <new>

#include "QtTestMain.h"
#include "Utils.h"

// Pins the results of the helpers in utils by calling them directly and comparing with literal
// values, so a change in a text, a rounding or an enum number shows up here. Qt Test finds the
// private slots through the meta-object and runs a slot once for each row added by the slot of the
// same name ending in _data; QFETCH reads the columns by name and type. The slots share no
// members, only the process environment, which softwareScene changes and clears again. The header
// and record tests first fill raw memory with known bytes, so that a read past a field or a
// missing default alters the compared result.
class UtilsTest : public QObject {
  Q_OBJECT

 private slots:
  void versionCompare_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("two empty texts") << ""
                                     << "" << 0;
    // Parts are compared as numbers and absent ones count as 0, so even an empty text equals
    // "0.0".
    QTest::newRow("0.0 and empty") << "0.0"
                                   << "" << 0;
    QTest::newRow("equal") << "23.12.01"
                           << "23.12.01" << 0;
    QTest::newRow("leading zero") << "23.12.01"
                                  << "23.12.1" << 0;
    QTest::newRow("missing part is 0") << "1.0"
                                       << "1" << 0;
    QTest::newRow("earlier month") << "23.11.30"
                                   << "23.12.01" << -1;
    // The first differing part decides: 24 beats 23, however many parts follow.
    QTest::newRow("later year, shorter text") << "24.1"
                                              << "23.12.01" << 1;
    QTest::newRow("longer text, later") << "1.0.1"
                                        << "1.0" << 1;
    // A character that is not a digit counts by its code: 'a' is 49 past '0'.
    QTest::newRow("non-digit taken as a digit") << "1.a"
                                                << "1.49" << 0;
    // Letters do not end the number. With digits taken by code, 'b' is 50 past '0', so "1b"
    // already gives 1 * 10 + 50 = 60, and the whole part ends far above 1.
    QTest::newRow("beta suffix") << "24.11.1beta"
                                 << "24.11.1" << 1;
    // 10^30 - 1 wraps to 5076944270305263615 in 64 bits instead of overflowing.
    QTest::newRow("30-digit part wraps") << "1.999999999999999999999999999999"
                                         << "1.5076944270305263615" << 0;
    // The left side wraps to ...615 and the right side is ...616, so the left counts as smaller
    // although it has more digits. The row above shows equality only; this one fixes the exact
    // wrapped value from the other side.
    QTest::newRow("30-digit part against its wrap plus one") << "999999999999999999999999999999"
                                                             << "5076944270305263616" << -1;
  }
  void versionCompare() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(utils::versionCompare(a.toStdString(), b.toStdString()), expected);
    // The swapped call must give the negated result, so each row also covers the opposite order,
    // and equal rows must stay 0.
    QCOMPARE(utils::versionCompare(b.toStdString(), a.toStdString()), -expected);
  }

  void calFpsRunsAnAverage() {
    float average = 0;
    // An average of 0 means no estimate yet: the first interval is taken whole, giving 1000 / 40 =
    // 25 frames per second. The average is held in milliseconds and updated through the argument.
    QCOMPARE(utils::calFps(average, std::chrono::milliseconds(40)), 25.0);
    QCOMPARE(average, 40.0f);
    const double fps = utils::calFps(average, std::chrono::milliseconds(20));
    // A later interval moves the average by a tenth: 0.9 * 40 + 0.1 * 20 = 38. The rate returned
    // comes from this new average, not from the 20 ms interval.
    QCOMPARE(average, 38.0f);
    // The average is a float, so the quotient can differ from the double 1000 / 38 by more than
    // QCOMPARE's narrow tolerance for doubles; hence the explicit margin.
    QVERIFY(qAbs(fps - 1000.0 / 38.0) < 1e-4);
    average = 0;  // the caller starts a new estimate
    // Durations finer than a millisecond keep their fraction or scale: 16000 microseconds are 16
    // ms, and 1000 / 16 = 62.5.
    QCOMPARE(utils::calFps(average, std::chrono::microseconds(16000)), 62.5);
  }

  void usbSpeedText_data() {
    QTest::addColumn<int>("speed");
    QTest::addColumn<QString>("text");
    QTest::newRow("low") << 0 << "1.5Mbit/s";
    QTest::newRow("full") << 1 << "12Mbit/s";
    QTest::newRow("high") << 2 << "480Mbit/s";
    QTest::newRow("super") << 3 << "5Gbit/s";
    QTest::newRow("super plus") << 4 << "10Gbit/s";
    // Numbers without a known speed, here 7 and -1, still yield a text instead of an empty one.
    QTest::newRow("unknown") << 7 << "0Gbit/s";
    QTest::newRow("negative") << -1 << "0Gbit/s";
  }
  void usbSpeedText() {
    QFETCH(int, speed);
    QFETCH(QString, text);
    QCOMPARE(utils::USBSpeedToText(static_cast<utils::_USB_DEVICE_SPEED>(speed)), text);
  }

  // Long texts keep their start and end; a character outside the basic
  // plane (two UTF-16 units) is never cut in half.
  void elideMiddle_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("elided");
    const QString face = QString::fromUcs4(U"\U0001F600");
    QTest::newRow("short") << "abc" << 5 << "abc";
    QTest::newRow("exactly the maximum") << "abcde" << 5 << "abcde";
    QTest::newRow("one over") << "abcdef" << 5 << "ab\u2026ef";
    // The ellipsis takes one unit of the maximum. Of the 5 left, the head gets 2 and the tail 3,
    // so an odd remainder goes to the tail.
    QTest::newRow("even maximum") << "abcdefgh" << 6 << "ab\u2026fgh";
    // The head's 2 units would be 'a' and the first half of the face. That half is dropped, not
    // completed, so the result has 5 units although 6 are allowed.
    QTest::newRow("pair at the head's end") << "a" + face + "bcdef" << 6 << "a\u2026def";
    // Here the 3-unit tail would begin with the second half of the face, so it shrinks to "ef".
    QTest::newRow("pair at the tail's start") << "abcd" + face + "ef" << 6 << "ab\u2026ef";
    QTest::newRow("maximum one") << "abc" << 1 << "\u2026";
  }
  void elideMiddle() {
    QFETCH(QString, text);
    QFETCH(int, maximum);
    QFETCH(QString, elided);
    const QString result = utils::elideMiddle(text, maximum);
    QCOMPARE(result, elided);
    // Size counts UTF-16 units, the same measure as the maximum. Dropping half a pair may leave
    // the result shorter, never longer.
    QVERIFY(result.size() <= maximum);
  }

  void headerDecode() {
    const uint8_t bytes[] = {10, 255, 0, 0x5c};
    // Every byte becomes two uppercase hex digits, so 10 is "0A" and not "A". The length argument
    // bounds the read, not the array's size.
    QCOMPARE(utils::headerDecode(bytes, 2), QStringLiteral("0AFF"));
    QCOMPARE(utils::headerDecode(bytes, 4), QStringLiteral("0AFF005C"));
    QCOMPARE(utils::headerDecode(bytes, 0), QString());
  }

  void supportFormat() {
    QVERIFY(!utils::isSupportFormat(OP_FORMAT_NONE));
    for (auto format : {OP_FORMAT_YUY2, OP_FORMAT_UYVY, OP_FORMAT_NV12, OP_FORMAT_MJPG})
      QVERIFY(utils::isSupportFormat(format));
  }

  void softwareScene_data() {
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("unset") << false << QByteArray() << false;
    QTest::newRow("empty") << true << QByteArray("") << false;
    QTest::newRow("software") << true << QByteArray("software") << false;
    // The match is exact: neither a trailing space nor the shorter "software" switches it on.
    QTest::newRow("with a space") << true << QByteArray("softwarecontext ") << false;
    QTest::newRow("softwarecontext") << true << QByteArray("softwarecontext") << true;
  }
  void softwareScene() {
    QFETCH(bool, set);
    QFETCH(QByteArray, value);
    QFETCH(bool, enabled);
    if (set)
      qputenv("QMLSCENE_DEVICE", value);
    else
      qunsetenv("QMLSCENE_DEVICE");
    // The variable has to be read anew on each call. A result remembered from the first row, which
    // is false, would fail the last one.
    QCOMPARE(utils::isSoftwareSceneEnabled(), enabled);
    qunsetenv("QMLSCENE_DEVICE");
  }

  void headerV2Lines_data() {
    QTest::addColumn<uint32_t>("checksum");
    QTest::addColumn<QString>("checksumText");
    // 6699 is 0x1A2B. Checksums print as uppercase hex, padded to at least four digits but not cut
    // to four, as the next two rows show.
    QTest::newRow("6699") << uint32_t{6699} << "1A2B";
    QTest::newRow("10, padded") << uint32_t{10} << "000A";
    QTest::newRow("more than four digits") << uint32_t{0xDEADBEEF} << "DEADBEEF";
  }
  void headerV2Lines() {
    QFETCH(uint32_t, checksum);
    QFETCH(QString, checksumText);
    OpHeader header;
    // Zeroing first gives the shorter strings copied below their terminator and defines the fields
    // that are not set.
    std::memset(&header, 0, sizeof header);
    header.headerVersion = 2;
    header.contentOffset = 0x0200;
    // With no terminator in the field, the reader must stop at the field's width. Running on would
    // append the 'Z' from productVersion to the expected 64 'P's.
    std::memset(header.productName, 'P', sizeof header.productName);  // fills its width, no NUL
    header.productVersion = 'Z';                                      // the byte right after it
    std::strcpy(header.headInfo, "AR0234 MIPI");
    header.lensVersion = 3;
    header.contentVersion = 7;
    header.contentChecksum = checksum;
    header.contentLength = 70000;
    header.pllBootdataLength = 48;
    const QStringList expected = {
        "2",
        "Header Version: 2",
        "Content Offset: 512",
        "Product Name: " + QString(64, QLatin1Char('P')),
        "Product Version: 90",
        "Head Info: AR0234 MIPI",
        "Lens Version: 3",
        "Content Version: 7",
        "Content Checksum: " + checksumText,
        "Content Len: 70000",
        "Pll Bootdata Len: 48",
    };
    // The list opens with the bare version number, ahead of the labelled lines, and the order of
    // lines is part of the comparison. Apart from the checksum, numbers print in decimal: 0x0200
    // gives 512 and 'Z' gives 90.
    QCOMPARE(utils::opHeaderV2ToText(header), expected);
  }

  void headerV3Lines() {
    OpHeaderV3 header;
    std::memset(&header, 0, sizeof header);
    header.headerVersion = 3;
    header.contentOffset = 125;
    header.sensorColorType = 'C';
    header.sensorPackage = 'B';
    // 17 is 0x11, so byte i prints as the same digit twice, from 00 to FF, and a swapped or
    // skipped byte is easy to spot in the text.
    for (int i = 0; i < 16; ++i) header.sensorFuseId[i] = static_cast<uint8_t>(i * 17);
    std::strcpy(header.productName, "KL-AR0830-M");
    std::memset(header.lensId, 'L', sizeof header.lensId);  // fills its width, no NUL
    // A nonzero value here makes an overrun of the unterminated lens id visible in its line.
    header.fixedChecksum = 6699;                            // the byte after the lens id
    header.fwMajorVersion = 1;
    header.fwMinorVersion = 12;
    header.vendorFwVersion = 300;
    header.customNumber = 17;
    header.buildYear = 24;
    header.buildMonth = 11;
    header.buildDay = 5;
    header.buildHour = 13;
    // A single-digit value shows that the build fields print without padding: "7", not "07".
    header.buildMinute = 7;
    header.buildSecond = 59;
    header.mipiDataRate = 1500;
    header.contentLength = 123456;
    header.contentChecksum = 0xBEEF;
    header.totalChecksum = 10;
    const QStringList expected = {
        "3",
        "Header Version: 3",
        "Content Offset: 125",
        "[Sensor Type] Color: C Package: B",
        "Sensor FuseID: 00112233445566778899AABBCCDDEEFF",
        "Product Name: KL-AR0830-M",
        "KL FW Version: 1.12",
        "Fix Checksum: 1A2B",
        "Lens ID: LLLLLLLLLLLLLLLL",
        "Vendor FW Version: 300",
        "Custom Number: 17",
        "Build Year: 24",
        "Build Month: 11",
        "Build Day: 5",
        "Build Hour: 13",
        "Build Minute: 7",
        "Build Second: 59",
        "MIPI Datarate: 1500",
        "Content Len: 123456",
        "Content Checksum: BEEF",
        "Total Checksum: 000A",
    };
    QCOMPARE(utils::opHeaderV3ToText(header), expected);
    // The color type comes first, then the package. The extra parentheses keep the macro from
    // splitting its argument at the comma inside the braces.
    QCOMPARE(utils::getSensorType(header), (QStringList{"C", "B"}));
  }

  // Built over memory full of garbage, every field still has its value.
  void recordsStartDefined() {
    // A plain byte array has no alignment guarantee for CameraInfo, and placement new needs it.
    alignas(utils::CameraInfo) unsigned char memory[sizeof(utils::CameraInfo)];
    std::memset(memory, 0xA5, sizeof memory);
    // No parentheses after the type: with them, value-initialization could zero the memory and
    // hide a field that lacks its own default. As written, such a field keeps its 0xA5 bytes.
    auto* info = new (memory) utils::CameraInfo;
    QCOMPARE(info->uvcFirmwareVersion[0], '\0');
    QCOMPARE(info->qamsFirmwareVersion[15], '\0');
    // The explicit length compares all 16 bytes; a C string compare would stop at the first NUL
    // and miss garbage behind it.
    QCOMPARE(QByteArray(info->uvcFirmwareVersion, 16), QByteArray(16, '\0'));
    QCOMPARE(QByteArray(info->qamsFirmwareVersion, 16), QByteArray(16, '\0'));
    QVERIFY(info->headerVersion.isNull());
    QCOMPARE(info->deviceIndex, -1);
    QCOMPARE(info->profileIndex, -1);
    QCOMPARE(info->uvcMode, true);
    QCOMPARE(info->isOptavoCam, false);
    QCOMPARE(info->isMipi, false);
    QCOMPARE(info->isQAMS, false);
    QCOMPARE(info->ospStatus, 0);
    QCOMPARE(info->controlISP, false);
    QCOMPARE(info->usbSpeed, 0);
    const utils::ISPControls& c = info->controls;
    for (double value : {c.gamma, c.saturation, c.contrast, c.sharpening, c.backlightCompensation, c.denoise,
                         c.zoomTarget, c.pan, c.tilt, c.brightness})
      QCOMPARE(value, 0.0);
    // The casts bring enums and integers to one type, which a braced list in a range-for needs.
    for (long long value :
         {(long long)c.aeMode, (long long)c.awbMode, (long long)c.exposureGain, (long long)c.jpegQuality,
          (long long)c.whiteBalanceTemperature, (long long)c.exposureTime, (long long)c.effectMode,
          (long long)c.flipMode, (long long)c.flickMode})
      QCOMPARE(value, 0LL);
    // The object lives in a local array, so its destructor has to be called by hand; delete would
    // try to free stack memory.
    info->~CameraInfo();
  }

  // The namespace's meta-object carries the four enums the QML sees.
  void qmlEnums() {
    const QMetaObject& meta = utils::staticMetaObject;
    QCOMPARE(meta.className(), "utils");
    QStringList names;
    for (int i = meta.enumeratorOffset(); i < meta.enumeratorCount(); ++i) names << meta.enumerator(i).name();
    // Names come in the order of registration, so adding, removing or reordering a registered enum
    // changes this list.
    QCOMPARE(names, (QStringList{"OP_CAM_STATUS", "CAPTURE_PROPETIES", "EFFECT_MODE", "FLICK_MODE"}));

    const QMetaEnum status = QMetaEnum::fromType<utils::OP_CAM_STATUS>();
    // Scoped and unscoped enums are told apart because the kind decides how a key is qualified.
    // The numbers below pin single values, so inserting an enumerator before one of them shows up.
    QVERIFY(!status.isScoped());
    QCOMPARE(status.keyToValue("OP_CAM_TIMEOUT"), 5);
    const QMetaEnum property = QMetaEnum::fromType<utils::CAPTURE_PROPETIES>();
    QVERIFY(!property.isScoped());
    QCOMPARE(property.keyToValue("CAPTURE_ZOOM"), 13);
    const QMetaEnum effect = QMetaEnum::fromType<utils::EFFECT_MODE>();
    QVERIFY(effect.isScoped());
    QCOMPARE(effect.valueToKey(15), "SKETCH_MODE");
    const QMetaEnum flick = QMetaEnum::fromType<utils::FLICK_MODE>();
    QVERIFY(flick.isScoped());
    QCOMPARE(flick.valueToKey(12801), "_50HZ");
    QCOMPARE(flick.valueToKey(utils::enum_as_integer(utils::FLICK_MODE::_60HZ)), "_60HZ");
  }
};

// The moc output is included after the class because Q_OBJECT stands in a .cpp file, and the
// generated code needs the complete class definition.
OPTAVO_QT_TEST_MAIN(UtilsTest)
#include "utils_test.moc"
