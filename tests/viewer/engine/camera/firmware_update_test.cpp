// A tile camera's firmware updates against scripted library fakes: the
// smallest streaming format, the download progress text, the product check
// of sensor files, failed downloads, the retry of a failed USB-controller
// update, and what an update does to the format and the capture thread.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "Camera.h"
#include "CameraTestAccess.h"
#include "FakeSdk.h"
#include "FirmwareTestSupport.h"
#include "Gate.h"
#include "HttpTestServer.h"
#include "LogCapture.h"
#include "NetworkPolicy.h"
#include "QtTestMain.h"
#include "UpdaterThreads.h"

// QTest columns hold their values as meta types. Declaring the element type is what lets the
// getMiniFormat table carry a QList of formats through addColumn, newRow and QFETCH.
Q_DECLARE_METATYPE(utils::OpFormat)

namespace {

using Access = CameraTestAccess;

// Builds one entry of a camera's format list. The frame rate defaults to 30, so a row names it
// only where the result has to show which entry was picked.
utils::OpFormat mode(OP_IMAGE_FORMAT format, uint16_t width, uint16_t height, uint16_t fps = 30) {
  // The braces zero the fields that are not set below, so two entries built from the same
  // arguments are equal throughout.
  utils::OpFormat entry{};
  entry.format = format;
  entry.width = width;
  entry.height = height;
  entry.framerate = fps;
  return entry;
}

// Formats are compared as text, so a failed QCOMPARE prints both sides readably. sensorUpdate also
// pastes this text into the OcSetCaptureFormat line it expects from the fake's call list, so the
// layout here has to stay the same as the fake's. A 640 by 480 mode at 60 frames gives
// "640x480@60/" and then the number of the pixel format.
QString text(const utils::OpFormat& format) {
  return QStringLiteral("%1x%2@%3/%4")
      .arg(format.width)
      .arg(format.height)
      .arg(format.framerate)
      .arg(static_cast<int>(format.format));
}

using firmwaretest::intsOf;

// Fills a header's 64-byte product name field (no zero byte when the name
// takes the whole field).
template <std::size_t Size>
void setName(char (&field)[Size], const QByteArray& name) {
  // Clearing first gives a short name its terminator: the 12 bytes of "OPTAVO-OTHER" are followed
  // by 52 zero bytes in a 64-byte field.
  std::memset(field, 0, Size);
  // The copy is cut at the field's size, so a longer name cannot run into the next member, and a
  // 64-byte name leaves no zero byte at all.
  std::memcpy(field, name.constData(), std::min<std::size_t>(Size, static_cast<std::size_t>(name.size())));
}

// What the three header readers find in a file: empty for a reader that
// fails. The version-1/2 reader's name is followed by a non-zero byte, so a
// read past the field would show.
struct HeaderNames {
  QByteArray v1;
  QByteArray v3;
  QByteArray qams;
};

// Scripts the three readers of a boot data file so that a test decides which names the product
// check sees, whatever the file holds. Each script keeps its own copy of the names, because
// callers pass a temporary that is gone before the camera reads a header.
void scriptHeaders(doubles::FakeSdk& sdk, const HeaderNames& names) {
  // The version-1/2 reader reads the head of every file there is: only a
  // file that no reader names is unreadable.
  sdk.script<&OptavosdkAdapter::fpOcGetBootdataHeaderFromFile>([names](OpHeader* header, const char*) {
    if (names.v1.isEmpty() && names.v3.isEmpty() && names.qams.isEmpty()) return -1;
    // The helper fills the header before the name is set, so the name and version written next are
    // the ones that stay.
    firmwaretest::fillCompleteHeader(*header);
    setName(header->productName, names.v1);
    header->productVersion = 'X';
    return 0;
  });
  sdk.script<&OptavosdkAdapter::fpOcGetBootdataHeaderV3FromFile>([names](OpHeaderV3* header, const char*) {
    if (names.v3.isEmpty()) return -2;
    setName(header->productName, names.v3);
    header->lensId[0] = 'X';
    return 0;
  });
  sdk.script<&OptavosdkAdapter::fpOcGetQAMSBootdataHeaderV3FromFile>(
      [names](OpHeaderV3* header, const char*) {
        // Each reader fails with its own negative code. The QAMS reader shares the header type of
        // the version-3 reader but answers from its own name, so a row can let one succeed and the
        // other fail.
        if (names.qams.isEmpty()) return -3;
        setName(header->productName, names.qams);
        header->lensId[0] = 'X';
        return 0;
      });
}

// The library calls that write a camera's firmware.
QStringList writes(const doubles::FakeSdk& sdk) {
  QStringList found;
  for (const QString& call : sdk.calls()) {
    if (call.startsWith("OcClearISPBootdata") || call.startsWith("OcDownloadBootdata") ||
        call.startsWith("OcFlashQAMSFirmware") || call.startsWith("OcStartFWDownload") ||
        call.startsWith("OcSetBslMode") || call.startsWith("OcGotoProgramMode"))
      found << call;
  }
  return found;
}

using firmwaretest::kProduct;

}  // namespace

// The temporary folders and the download server are shared by all tests, while each test builds
// its own adapter, fake and camera. They are declared in that order so that the camera is
// destroyed first, while the library it calls still exists. The updates run on other threads, so
// the tests wait with QTRY macros, which keep the event loop turning, and drain the tile's tasks
// before they read a final call list.
class FirmwareUpdateTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Updater threads record their pauses instead of sleeping.
    FirmwareUpdaterThread::setDefaultSleeper([](int) {});
    QVERIFY(dataHome.isValid());
    // Downloads are saved below this folder, so the tests never touch the user's own data.
    // unwritableDownloadFolder changes the variable for a moment and has to put this value back.
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    // No "./settings.ini" here: network requests are allowed.
    QVERIFY(workDir.isValid());
    QVERIFY(QDir::setCurrent(workDir.path()));
    QVERIFY(served.isValid());
    // The server hands out what writeServed puts into the folder, so files can be added by each
    // test after the server has started.
    server = std::make_unique<doubles::HttpTestServer>(served.path());
    QVERIFY2(server->isRunning(), qPrintable(server->error()));
    // The address is known only once the server runs, so the variable is set last. cleanupTestCase
    // removes it again.
    qputenv(network::kDownloadServerEnv, server->url().toUtf8());
  }

  void cleanupTestCase() {
    FirmwareUpdaterThread::setDefaultSleeper({});
    // Updaters still at work get up to ten seconds to end before the server they may depend on is
    // taken down.
    QVERIFY(FirmwareUpdaterThread::waitForRunningUpdaters(10000));
    qunsetenv(network::kDownloadServerEnv);
    server.reset();
  }

  // The whole road of a USB-controller update from the download server: the
  // image lands in <data>/uvc/Cx3UvcCamera.img, byte for byte, and that file
  // is what the controller is given.
  void uvcUpdateFromTheServer() {
    const QByteArray image = firmwaretest::controllerImage(17500);
    QVERIFY(writeServed("fw/uvc-24.03.img", image));

    OptavosdkAdapter adapter;
    doubles::FakeSdk sdk(adapter);
    const QString saved = dataHome.path() + "/Korvalin/OptavoViewer/uvc/Cx3UvcCamera.img";
    QByteArray written;
    // The file is read at the moment the controller is given it, so this copy shows what was on
    // disk during the write and not only what is there after the test. If the file cannot be
    // opened the copy stays empty and the comparison with the image fails.
    sdk.script<&OptavosdkAdapter::fpOcStartFWDownload>([&written](FX3_FW_TARGET, const char* path) {
      QFile file(QString::fromUtf8(path));
      if (file.open(QIODevice::ReadOnly)) written = file.readAll();
      return 0;
    });
    doubles::LogCapture log;
    Camera camera(0, &adapter, nullptr);
    // Drops what the construction of the camera may have called, so the list below belongs to the
    // update alone.
    sdk.clearCalls();
    QStringList events;
    record(camera, events);

    camera.runUVCUpdater(server->url() + "/fw/uvc-24.03.img");
    QTRY_VERIFY_WITH_TIMEOUT(events.contains("updater finished 0"), optavo_test::waitMs(20000));
    // The finish signal can arrive before the tile's task has ended. Draining makes the call list
    // final, which the check that OcClose is the last call relies on.
    Access::tasks(camera).drain();

    QCOMPARE(events.filter("downloader").last(), QString("downloader finished 0"));
    QVERIFY(events.contains("download progress 100"));
    // How many download steps arrive depends on how the data is cut on its way, so only their
    // range is checked. The number is the third word: "download progress 100" gives "100" for
    // section 2.
    for (const QString& event : events.filter("download progress")) {
      const int percent = event.section(' ', 2).toInt();
      QVERIFY2(percent >= 0 && percent <= 100, qPrintable(event));
    }
    // The updater's own steps are fixed, so here the whole sequence is compared. The filter word
    // does not match the "downloader" or "download" events.
    QCOMPARE(events.filter("updater"), (QStringList{"updater progress 35", "updater progress 60",
                                                    "updater progress 100", "updater finished 0"}));
    QVERIFY(events.indexOf("downloader finished 0") < events.indexOf("updater progress 35"));
    QCOMPARE(writes(sdk), (QStringList{"OcGotoProgramMode(cam)",
                                       QStringLiteral("OcStartFWDownload(3, \"%1\")").arg(saved)}));
    QCOMPARE(written, image);
    QCOMPARE(sdk.calls().last(), QString("OcClose(cam)"));
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), image);
    const QStringList info = log.messages(spdlog::level::info);
    // The firmware manifest is empty: no version in the line.
    QVERIFY(info.contains("[0] Start to download uvc firmware "));
    QVERIFY(info.contains("[0] Start update UVC firmware"));
    QVERIFY(info.contains("[0] Update successful!"));
    QCOMPARE(Access::lastUVCImage(camera), saved);
  }

  // A downloaded sensor file gets the product check of a local one.
  void downloadedSensorFileOfAnotherProduct() {
    // The contents play no part in the name check: the scripted reader answers "OPTAVO-OTHER" for
    // whatever file it is given.
    QVERIFY(writeServed("fw/bootdata-other.bin", QByteArray(4096, '\x5a')));
    OptavosdkAdapter adapter;
    doubles::FakeSdk sdk(adapter);
    scriptHeaders(sdk, {"OPTAVO-OTHER", {}, {}});
    doubles::LogCapture log;
    Camera camera(1, &adapter, nullptr);
    Access::info(camera).headerProductName = QString::fromLatin1(kProduct);
    QStringList events;
    record(camera, events);

    camera.runISPUpdater(server->url() + "/fw/bootdata-other.bin");
    QTRY_VERIFY_WITH_TIMEOUT(events.contains("updater finished -5"), optavo_test::waitMs(20000));
    // A second finish signal or a late write would come after the first answer, so the test gives
    // them a moment to show before it checks that there are none.
    QTest::qWait(50);
    QCOMPARE(events.filter("finished"), (QStringList{"downloader finished 0", "updater finished -5"}));
    QCOMPARE(writes(sdk), QStringList());
    QCOMPARE(log.messages(spdlog::level::err),
             QStringList{
                 "[1] The firmware file does not match the device. Please verify that the file is correct."});
    QVERIFY(log.messages(spdlog::level::info).contains("[1] Start to download sensor firmware"));
  }

  void missingSensorFileOnTheServer() {
    OptavosdkAdapter adapter;
    doubles::FakeSdk sdk(adapter);
    doubles::LogCapture log;
    Camera camera(2, &adapter, nullptr);
    QStringList events;
    record(camera, events);
    // No product name or header is scripted, because the run has to end at the download: the
    // result is -1 and not one updater event follows.
    camera.runISPUpdater(server->url() + "/fw/missing.bin");
    QTRY_VERIFY_WITH_TIMEOUT(events.contains("downloader finished -1"), optavo_test::waitMs(20000));
    QCOMPARE(events.filter("updater"), QStringList());
    QVERIFY(log.messages(spdlog::level::info).contains("[2] Download sensor firmware failed!"));
  }

  // The rules these rows pin: an MJPG entry beats every other pixel format whatever its size, a
  // smaller entry replaces a larger one of equal standing, and entries without a format do not
  // count. When nothing is left to choose, or the product id is all zeros or all f, the result is
  // -1.
  void getMiniFormat_data() {
    QTest::addColumn<QList<utils::OpFormat>>("formats");
    QTest::addColumn<QString>("productId");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("chosen");

    QTest::newRow("MJPG wins, then the smaller MJPG")
        << QList<utils::OpFormat>{mode(OP_FORMAT_YUY2, 640, 480), mode(OP_FORMAT_MJPG, 1920, 1080),
                                  mode(OP_FORMAT_MJPG, 1280, 720)}
        << "0c45" << 0 << text(mode(OP_FORMAT_MJPG, 1280, 720));
    QTest::newRow("no MJPG: the smallest")
        << QList<utils::OpFormat>{mode(OP_FORMAT_YUY2, 1280, 720), mode(OP_FORMAT_YUY2, 640, 480, 60)}
        << "0c45" << 0 << text(mode(OP_FORMAT_YUY2, 640, 480, 60));
    // The last entry has fewer pixels than the chosen one but the same width, and that is not
    // enough to replace it: 1920x1080 comes first and stays. The frame rate of 15 shows in the
    // text that it is this entry.
    QTest::newRow("first MJPG even when larger than a YUY2")
        << QList<utils::OpFormat>{mode(OP_FORMAT_NV12, 320, 240), mode(OP_FORMAT_MJPG, 1920, 1080, 15),
                                  mode(OP_FORMAT_MJPG, 1920, 720)}
        << "0c45" << 0 << text(mode(OP_FORMAT_MJPG, 1920, 1080, 15));
    // At 16x16 the skipped entry would win on size alone.
    QTest::newRow("entries without a pixel format are skipped")
        << QList<utils::OpFormat>{mode(OP_FORMAT_NONE, 16, 16), mode(OP_FORMAT_UYVY, 800, 600)} << "0c45" << 0
        << text(mode(OP_FORMAT_UYVY, 800, 600));
    // This list has a valid answer, 1280x720, as the pid_0c45 row shows. The failures in the rows
    // around it therefore come from the product id and not from the formats. Upper and lower case
    // f are treated alike.
    const QList<utils::OpFormat> usual{mode(OP_FORMAT_YUY2, 640, 480), mode(OP_FORMAT_MJPG, 1280, 720)};
    QTest::newRow("product id 0000") << usual << "0000" << -1 << QString();
    QTest::newRow("product id ffff") << usual << "ffff" << -1 << QString();
    QTest::newRow("product id FFFF") << usual << "FFFF" << -1 << QString();
    // The library's own text carries a "pid_" prefix.
    QTest::newRow("product id pid_0000") << usual << "pid_0000" << -1 << QString();
    QTest::newRow("product id pid_ffff") << usual << "pid_ffff" << -1 << QString();
    QTest::newRow("product id pid_0c45") << usual << "pid_0c45" << 0 << text(mode(OP_FORMAT_MJPG, 1280, 720));
    QTest::newRow("empty list") << QList<utils::OpFormat>{} << "0c45" << -1 << QString();
    QTest::newRow("only entries without a format")
        << QList<utils::OpFormat>{mode(OP_FORMAT_NONE, 640, 480)} << "0c45" << -1 << QString();
  }

  void getMiniFormat() {
    QFETCH(QList<utils::OpFormat>, formats);
    QFETCH(QString, productId);
    QFETCH(int, result);
    QFETCH(QString, chosen);

    OptavosdkAdapter adapter;
    doubles::FakeSdk sdk(adapter);
    Camera camera(0, &adapter, nullptr);
    Access::formatList(camera) = std::vector<utils::OpFormat>(formats.begin(), formats.end());
    Access::info(camera).productId = productId;
    // A format that is in none of the rows. If the call fails, the caller's variable has to keep
    // this value, so a partial result written before the failure would be noticed.
    const utils::OpFormat untouched = mode(OP_FORMAT_NV12, 7, 7, 7);
    utils::OpFormat format = untouched;
    QCOMPARE(camera.getMiniFormat(format), result);
    QCOMPARE(text(format), result == 0 ? chosen : text(untouched));
  }

  // The text is the fraction as a whole percentage, rounded to the nearest and held between 0 and
  // 100. For 2 of 3 bytes that is 66.67, shown as "67"; for 1 of 3 it is 33.33, shown as "33".
  void downloadProgressText_data() {
    QTest::addColumn<qlonglong>("read");
    QTest::addColumn<qlonglong>("total");
    QTest::addColumn<QString>("progress");

    QTest::newRow("half") << 512LL << 1024LL << "50";
    QTest::newRow("rounded up") << 2LL << 3LL << "67";
    QTest::newRow("rounded down") << 1LL << 3LL << "33";
    QTest::newRow("done") << 1024LL << 1024LL << "100";
    QTest::newRow("nothing yet") << 0LL << 1024LL << "0";
    // The server sent a length of 0: 0/0 and n/0 are not finite.
    QTest::newRow("total 0, nothing read") << 0LL << 0LL << "0";
    QTest::newRow("total 0, bytes read") << 10LL << 0LL << "0";
    // No length: the total is -1 and the fraction negative.
    QTest::newRow("total -1") << 4096LL << -1LL << "0";
    // 2048 of 1024 bytes is a fraction of 2, or 200 percent, which is held at 100.
    QTest::newRow("more than announced") << 2048LL << 1024LL << "100";
  }

  void downloadProgressText() {
    QFETCH(qlonglong, read);
    QFETCH(qlonglong, total);
    QFETCH(QString, progress);

    OptavosdkAdapter adapter;
    doubles::FakeSdk sdk(adapter);
    Camera camera(0, &adapter, nullptr);
    QSignalSpy uvc(&camera, &Camera::uVCDownloaderReplyProgress);
    QSignalSpy isp(&camera, &Camera::iSPDownloaderReplyProgress);
    // The cast comes before the division on purpose: in floating point 0/0 gives NaN and 10/0
    // infinity, the values the slots have to cope with, whereas an integer division by zero would
    // be undefined.
    const double fraction = static_cast<double>(read) / static_cast<double>(total);
    // The slots are called directly, without a download, and both get the same numbers, so the
    // controller and the sensor path have to produce the same text.
    Access::uvcDownloaderReplyProgress(camera, read, total, fraction);
    Access::ispDownloaderReplyProgress(camera, read, total, fraction);
    QCOMPARE(uvc.size(), 1);
    QCOMPARE(uvc.at(0).at(0).toString(), progress);
    QCOMPARE(isp.size(), 1);
    QCOMPARE(isp.at(0).at(0).toString(), progress);
  }

  // A file is accepted when at least one of the three header names equals the camera's name
  // exactly. The other names may differ or be missing.
  void sensorFileProductCheck_data() {
    QTest::addColumn<QByteArray>("cameraProduct");
    QTest::addColumn<QByteArray>("v1");
    QTest::addColumn<QByteArray>("v3");
    QTest::addColumn<QByteArray>("qams");
    QTest::addColumn<bool>("accepted");

    // Fills the whole field, so the byte that scriptHeaders puts after it is the next one in
    // memory. A reader that looks for a zero byte would take in that 'X' and no longer match the
    // camera's 64 letters.
    const QByteArray full(64, 'N');
    QTest::newRow("older header names the camera")
        << kProduct << kProduct << QByteArray() << QByteArray() << true;
    QTest::newRow("only the version-3 header names the camera")
        << kProduct << QByteArray("OTHER-PRODUCT") << kProduct << QByteArray() << true;
    QTest::newRow("only the QAMS header names the camera")
        << kProduct << QByteArray() << QByteArray("OTHER") << kProduct << true;
    QTest::newRow("another product") << kProduct << QByteArray("OTHER-PRODUCT") << QByteArray("OTHER")
                                     << QByteArray() << false;
    // The file's name is the first ten bytes of the camera's name, so a comparison that only
    // looked at the start would let it through.
    QTest::newRow("a prefix of the name is not the name")
        << kProduct << kProduct.left(10) << QByteArray() << QByteArray() << false;
    QTest::newRow("64-byte name without a zero byte, read within its field")
        << full << full << QByteArray() << QByteArray() << true;
    // Both sides are empty here, and a bare comparison would call them equal. A file that no
    // reader can name has to be refused all the same.
    QTest::newRow("unreadable file, camera without a name")
        << QByteArray() << QByteArray() << QByteArray() << QByteArray() << false;
  }

  void sensorFileProductCheck() {
    QFETCH(QByteArray, cameraProduct);
    QFETCH(QByteArray, v1);
    QFETCH(QByteArray, v3);
    QFETCH(QByteArray, qams);
    QFETCH(bool, accepted);

    OptavosdkAdapter adapter;
    doubles::FakeSdk sdk(adapter);
    scriptHeaders(sdk, {v1, v3, qams});
    doubles::LogCapture log;
    Camera camera(2, &adapter, nullptr);
    Access::info(camera).headerProductName = QString::fromLatin1(cameraProduct);
    firmwaretest::Received finished(camera, &Camera::iSPUpdaterFinished);
    sdk.clearCalls();

    const QString file = firmwaretest::completeImageFile();
    camera.manualRunISPUpdater(file);
    // All three readers are asked, in this order, even if the first already names the camera, and
    // they have run before the call returns. Only the first three entries are compared because an
    // accepted file goes on to more library calls.
    QCOMPARE(sdk.calls().mid(0, 3),
             (QStringList{"OcGetBootdataHeaderFromFile(buf, \"" + file + "\")",
                          "OcGetBootdataHeaderV3FromFile(buf, \"" + file + "\")",
                          "OcGetQAMSBootdataHeaderV3FromFile(buf, \"" + file + "\")"}));
    if (accepted) {
      QTRY_COMPARE(intsOf(finished), QList<int>{0});
      QVERIFY(writes(sdk).contains("OcDownloadBootdata(cam, \"" + file + "\")"));
    } else {
      // A refusal is answered inside the call, so it is compared without waiting, unlike the
      // accepted case, whose result comes from the updater thread.
      QCOMPARE(intsOf(finished), QList<int>{-5});
      QCOMPARE(
          log.messages(spdlog::level::err),
          QStringList{
              "[2] The firmware file does not match the device. Please verify that the file is correct."});
      QTest::qWait(50);
      QCOMPARE(writes(sdk), QStringList());
    }
  }

  // A whole sensor update from a local file: signals, progress, the calls
  // in order, the format of a USB camera against a MIPI one, and the reset
  // of a USB camera whose UVC firmware is 23.12.01 or later.
  void sensorUpdate_data() {
    QTest::addColumn<bool>("isMipi");
    QTest::addColumn<QByteArray>("uvcVersion");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("reset");
    const QString smallest = text(mode(OP_FORMAT_MJPG, 1280, 720));
    QTest::newRow("USB camera, UVC 23.12.01: smallest mode, reset")
        << false << QByteArray("23.12.01") << smallest << true;
    QTest::newRow("USB camera, UVC 24.1.5: reset") << false << QByteArray("24.1.5") << smallest << true;
    QTest::newRow("USB camera, UVC 23.11.30: no reset")
        << false << QByteArray("23.11.30") << smallest << false;
    // The version is above the limit, so the missing reset is due to the camera being MIPI and not
    // to its firmware.
    QTest::newRow("MIPI camera keeps its format, no reset")
        << true << QByteArray("24.01.01") << text(mode(OP_FORMAT_UYVY, 1920, 1080)) << false;
  }

  void sensorUpdate() {
    QFETCH(bool, isMipi);
    QFETCH(QByteArray, uvcVersion);
    QFETCH(QString, format);
    QFETCH(bool, reset);

    OptavosdkAdapter adapter;
    doubles::FakeSdk sdk(adapter);
    scriptHeaders(sdk, {kProduct, {}, {}});
    doubles::LogCapture log;
    Camera camera(1, &adapter, nullptr);
    utils::CameraInfo& info = Access::info(camera);
    info.headerProductName = QString::fromLatin1(kProduct);
    info.isMipi = isMipi;
    // An id that getMiniFormat accepts; with "0000" or "ffff" it would report a failure in place
    // of a format.
    info.productId = "0c45";
    // qstrncpy copies at most one byte less than the field holds and always ends the text with a
    // zero byte.
    qstrncpy(info.uvcFirmwareVersion, uvcVersion.constData(), sizeof info.uvcFirmwareVersion);
    // The smallest MJPG mode stands last and differs from the current format set below, so a USB
    // camera has to change its format visibly to pass.
    Access::formatList(camera) = {mode(OP_FORMAT_UYVY, 1920, 1080), mode(OP_FORMAT_MJPG, 1920, 1080),
                                  mode(OP_FORMAT_MJPG, 1280, 720)};
    Access::currentFormat(camera) = mode(OP_FORMAT_UYVY, 1920, 1080);
    QSignalSpy progress(&camera, &Camera::iSPUpdaterReplyProgress);
    firmwaretest::Received finished(camera, &Camera::iSPUpdaterFinished);

    const QString file = firmwaretest::completeImageFile();
    camera.manualRunISPUpdater(file);
    QTRY_COMPARE(intsOf(finished), QList<int>{0});
    Access::tasks(camera).drain();
    QCOMPARE(intsOf(progress), (QList<int>{55, 82, 100}));
    QCOMPARE(text(Access::currentFormat(camera)), format);
    QCOMPARE(sdk.calls("OcSetCaptureFormat"),
             isMipi ? QStringList() : QStringList{"OcSetCaptureFormat(cam, " + format + ")"});
    // Defaults first, the controller written last, the camera closed after.
    const QStringList calls = sdk.calls();
    // indexOf gives -1 for a call that was not made, and -1 would also satisfy the "comes before"
    // check that follows. This line rules that out.
    QVERIFY(calls.indexOf("OcRecoverDefaultSetting(cam)") >= 0);
    QVERIFY(calls.indexOf("OcRecoverDefaultSetting(cam)") < calls.indexOf("OcClearISPBootdata(cam)"));
    // The camera may be closed more than once during an update, so it is the last close that has
    // to come after the write.
    QVERIFY(calls.indexOf("OcDownloadBootdata(cam, \"" + file + "\")") < calls.lastIndexOf("OcClose(cam)"));
    QCOMPARE(writes(sdk),
             (QStringList{"OcClearISPBootdata(cam)", "OcDownloadBootdata(cam, \"" + file + "\")"}));
    QVERIFY(log.messages(spdlog::level::info).contains("[1] Update successful!"));
    QCOMPARE(sdk.calls("OcResetUVC").size(), reset ? 1 : 0);
  }

  void invalidUrlFailsAtOnce_data() {
    QTest::addColumn<bool>("uvc");
    QTest::newRow("UVC") << true;
    QTest::newRow("sensor") << false;
  }

  void invalidUrlFailsAtOnce() {
    QFETCH(bool, uvc);
    OptavosdkAdapter adapter;
    doubles::FakeSdk sdk(adapter);
    doubles::LogCapture log;
    Camera camera(3, &adapter, nullptr);
    QSignalSpy uvcFinished(&camera, &Camera::uVCDownloaderFinished);
    QSignalSpy ispFinished(&camera, &Camera::iSPDownloaderFinished);
    // One address without a host, one with a scheme that is not for downloads, and one empty. Each
    // has to give its own -1, hence three results and three log lines.
    for (const QString& url : {QStringLiteral("http://"), QStringLiteral("file:///etc/passwd"), QString()}) {
      if (uvc)
        camera.runUVCUpdater(url);
      else
        camera.runISPUpdater(url);
    }
    // Reported before the call returned.
    QCOMPARE(intsOf(uvc ? uvcFinished : ispFinished), (QList<int>{-1, -1, -1}));
    // The failure is reported on the signal of the requested kind only; the other one stays
    // silent.
    QCOMPARE((uvc ? ispFinished : uvcFinished).size(), 0);
    const QString line = uvc ? "[3] Download UVC firmware failed!" : "[3] Download sensor firmware failed!";
    QCOMPARE(log.messages(spdlog::level::info).count(line), 3);
    QCOMPARE(writes(sdk), QStringList());
  }

  // A data folder below a regular file cannot be made (ENOTDIR, also as
  // root): the download fails before any request.
  void unwritableDownloadFolder() {
    QTemporaryDir dir;
    QFile blocker(dir.path() + "/file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_DATA_HOME", (dir.path() + "/file/data").toUtf8());

    OptavosdkAdapter adapter;
    doubles::FakeSdk sdk(adapter);
    doubles::LogCapture log;
    Camera camera(4, &adapter, nullptr);
    QSignalSpy uvcFinished(&camera, &Camera::uVCDownloaderFinished);
    QSignalSpy ispFinished(&camera, &Camera::iSPDownloaderFinished);
    camera.runUVCUpdater("http://127.0.0.1:9/Cx3UvcCamera.img");
    camera.runISPUpdater("http://127.0.0.1:9/bootdata.bin");
    // Restored before the first check, because a failing QCOMPARE leaves the function at once and
    // the later tests would then inherit the blocked folder.
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());

    QCOMPARE(intsOf(uvcFinished), QList<int>{-1});
    QCOMPARE(intsOf(ispFinished), QList<int>{-1});
    const QStringList info = log.messages(spdlog::level::info);
    QVERIFY(info.contains("[4] Download UVC firmware failed!"));
    QVERIFY(info.contains("[4] Download sensor firmware failed!"));
  }

  // A failed USB-controller update, then a retry: the retry writes the same
  // image as a rescue (no program-mode switch).
  void retryWritesTheSameImage() {
    OptavosdkAdapter adapter;
    doubles::FakeSdk sdk(adapter);
    // Every write fails, including the one of the boot programmer that follows the failed image.
    sdk.returns<&OptavosdkAdapter::fpOcStartFWDownload>(-1);
    doubles::LogCapture log;
    Camera camera(5, &adapter, nullptr);
    firmwaretest::Received finished(camera, &Camera::uVCUpdaterFinished);
    QSignalSpy progress(&camera, &Camera::uVCUpdaterReplyProgress);

    const QString first = firmwaretest::controllerImageFile(QStringLiteral("first.img"));
    const QString written = QStringLiteral("OcStartFWDownload(3, \"%1\")").arg(first);
    camera.manualRunUVCUpdater(first);
    QTRY_COMPARE(intsOf(finished), QList<int>{1});
    Access::tasks(camera).drain();
    // The sequence stops at 60: the step to 100 belongs to a successful write.
    QCOMPARE(intsOf(progress), (QList<int>{35, 60}));
    QVERIFY(log.messages(spdlog::level::err).contains("[5] Update error!"));
    QCOMPARE(
        writes(sdk),
        (QStringList{
            "OcGotoProgramMode(cam)", written,
            QStringLiteral("OcStartFWDownload(1, \"%1\")").arg(UVCUpdaterThread::bootProgrammerPath())}));

    // Calls and progress start afresh so that the retry is judged alone. The finish results are
    // kept, which is why the next wait expects 1 from the first run followed by 0.
    sdk.clearCalls();
    progress.clear();
    sdk.returns<&OptavosdkAdapter::fpOcStartFWDownload>(0);
    camera.retryUVCDownloader();
    QTRY_COMPARE(intsOf(finished), (QList<int>{1, 0}));
    Access::tasks(camera).drain();
    // The retry begins at 60. The 35 of the first run does not appear, in line with the missing
    // OcGotoProgramMode call.
    QCOMPARE(intsOf(progress), (QList<int>{60, 100}));
    QCOMPARE(writes(sdk), QStringList{written});
    QVERIFY(log.messages(spdlog::level::info).contains("[5] Update successful!"));
  }

  void retryWithoutAnUpdateFinishesAtOnce() {
    OptavosdkAdapter adapter;
    doubles::FakeSdk sdk(adapter);
    doubles::LogCapture log;
    Camera camera(6, &adapter, nullptr);
    firmwaretest::Received finished(camera, &Camera::uVCUpdaterFinished);
    sdk.clearCalls();
    // No image has been given to this camera yet, so there is nothing to repeat. The answer comes
    // within the call, and the library is not touched.
    camera.retryUVCDownloader();
    QCOMPARE(intsOf(finished), QList<int>{1});
    QCOMPARE(log.messages(spdlog::level::err), QStringList{"[6] No UVC firmware update to retry"});
    QCOMPARE(sdk.calls(), QStringList());
  }

  // A rescue writes the controller while the stream goes on: the capture
  // thread is not stopped.
  void rescueLeavesTheCaptureThreadRunning() {
    OptavosdkAdapter adapter;
    doubles::FakeSdk sdk(adapter);
    // Each grab fails after a short pause: the thread gets no frame and keeps trying, and the
    // pause stops it from spinning at full speed.
    sdk.script<&OptavosdkAdapter::fpOcGetRawImageCapture>([](OptavoCam*, uint8_t*, int*, uint16_t) {
      QThread::msleep(2);
      return -1;
    });
    doubles::LogCapture log;
    Camera camera(7, &adapter, nullptr);
    CameraCaptureThread& capture = Access::captureThread(camera);
    capture.setFormat(mode(OP_FORMAT_YUY2, 16, 16));
    capture.start();
    firmwaretest::Received finished(camera, &Camera::uVCUpdaterFinished);

    const QString image = firmwaretest::controllerImageFile(QStringLiteral("rescue.img"));
    camera.rescueUVC(image);
    QTRY_COMPARE(intsOf(finished), QList<int>{0});
    // Checked after the update has finished, so a capture thread that was stopped for the write
    // would show here.
    QVERIFY(capture.isRunning());
    QCOMPARE(writes(sdk), QStringList{QStringLiteral("OcStartFWDownload(3, \"%1\")").arg(image)});
    // A rescue also remembers its image; this is the path retryUVCDownloader would write again.
    QCOMPARE(Access::lastUVCImage(camera), image);
    capture.setCameraClose();
    // The thread is asked to close and then waited for, so it is no longer calling the fake when
    // the locals are destroyed.
    QVERIFY(capture.wait(optavo_test::waitMs(20000)));
  }

  // A tile busy with a task starts no update, and every refusal answers with
  // the failure result the window waits for.
  void busyTileAnswersWithAFailure_data() {
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("answer");
    QTest::newRow("runUVCUpdater") << 0 << "downloader finished -1";
    QTest::newRow("manualRunUVCUpdater") << 1 << "updater finished 1";
    QTest::newRow("rescueUVC") << 2 << "updater finished 1";
    QTest::newRow("retryUVCDownloader") << 3 << "updater finished 1";
    QTest::newRow("runISPUpdater") << 4 << "downloader finished -1";
    QTest::newRow("manualRunISPUpdater") << 5 << "updater finished -1";
  }

  void busyTileAnswersWithAFailure() {
    QFETCH(int, call);
    QFETCH(QString, answer);
    QVERIFY(writeServed("fw/busy.img", "image"));
    OptavosdkAdapter adapter;
    doubles::FakeSdk sdk(adapter);
    doubles::LogCapture log;
    // The gate outlives the camera, and opens however the case ends, so the
    // camera's task always ends.
    Gate gate;
    Camera camera(3, &adapter, nullptr);
    // Locals are destroyed in reverse order: this guard opens the gate, then the camera goes with
    // its task able to end, and the gate itself goes last. A check that fails halfway therefore
    // cannot leave the task waiting.
    const std::unique_ptr<Gate, void (*)(Gate*)> opener(&gate, [](Gate* g) { g->open(); });
    // Without a remembered image the retry would be turned down for having nothing to repeat, and
    // the row would not test the busy tile.
    Access::lastUVCImage(camera) = "/fw/last.img";
    QStringList events;
    record(camera, events);
    Access::runTask(camera, [&gate] { gate.wait(); });
    QVERIFY(Access::tasks(camera).pending());
    sdk.clearCalls();
    const QString url = server->url() + "/fw/busy.img";
    // The server is shared with the other tests, so the check below compares against this count
    // and not against zero.
    const int requests = server->requests().size();
    // In the order of the rows.
    const std::function<void(Camera&)> calls[] = {
        [&url](Camera& c) { c.runUVCUpdater(url); },
        [](Camera& c) { c.manualRunUVCUpdater("/fw/a.img"); },
        [](Camera& c) { c.rescueUVC("/fw/a.img"); },
        [](Camera& c) { c.retryUVCDownloader(); },
        [&url](Camera& c) { c.runISPUpdater(url); },
        [](Camera& c) { c.manualRunISPUpdater("/fw/b.bin"); },
    };
    calls[call](camera);
    QCOMPARE(events, QStringList{answer});
    QCOMPARE(log.messages(spdlog::level::err),
             QStringList{"[3] The camera is busy; the firmware update was not started"});
    gate.open();
    Access::tasks(camera).drain();
    // Checked again once the tile is free: a refused update is dropped, not kept for later, so no
    // second answer, write or request may follow.
    QCOMPARE(events, QStringList{answer});
    QCOMPARE(writes(sdk), QStringList());
    QCOMPARE(server->requests().size(), requests);
    QCOMPARE(FirmwareUpdaterThread::runningUpdaters(), 0);
  }

  // Without a library or a handle nothing starts and nothing is reported.
  void noLibraryNoUpdate() {
    Camera camera(0, nullptr, nullptr);
    firmwaretest::Received uvc(camera, &Camera::uVCUpdaterFinished);
    firmwaretest::Received isp(camera, &Camera::iSPUpdaterFinished);
    camera.manualRunUVCUpdater("/fw/a.img");
    camera.rescueUVC("/fw/a.img");
    // In retryWithoutAnUpdateFinishesAtOnce this call answers with 1. Here it has to stay silent,
    // because the camera has no library.
    camera.retryUVCDownloader();
    camera.manualRunISPUpdater("/fw/b.bin");
    QTest::qWait(50);
    QCOMPARE(uvc.size() + isp.size(), 0);
    QCOMPARE(FirmwareUpdaterThread::runningUpdaters(), 0);
  }

 private:
  // Puts a file where the server finds it, making the folders in its name first: "fw/busy.img"
  // needs "fw" below the served folder. The file is closed when the function returns, so its bytes
  // are on disk before a test asks for them. A short write counts as a failure.
  bool writeServed(const QString& name, const QByteArray& bytes) {
    const QString path = served.path() + "/" + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
  }

  // The camera's firmware signals as they arrive, as "download progress N",
  // "downloader finished N", "updater progress N", "updater finished N".
  static void record(Camera& camera, QStringList& events) {
    const auto add = [&events](const char* what) {
      // Queued to the test's thread when a task of the tile emits.
      return [&events, what](auto value) { events << QStringLiteral("%1 %2").arg(what).arg(value); };
    };
    connect(&camera, &Camera::uVCDownloaderReplyProgress, &camera, add("download progress"));
    connect(&camera, &Camera::iSPDownloaderReplyProgress, &camera, add("download progress"));
    connect(&camera, &Camera::uVCDownloaderFinished, &camera, add("downloader finished"));
    connect(&camera, &Camera::iSPDownloaderFinished, &camera, add("downloader finished"));
    connect(&camera, &Camera::uVCUpdaterReplyProgress, &camera, add("updater progress"));
    connect(&camera, &Camera::iSPUpdaterReplyProgress, &camera, add("updater progress"));
    connect(&camera, &Camera::uVCUpdaterFinished, &camera, add("updater finished"));
    connect(&camera, &Camera::iSPUpdaterFinished, &camera, add("updater finished"));
  }

  // Each folder is deleted with its object. The server is declared after them, so it is destroyed
  // before the folder it serves, even if cleanupTestCase did not get as far as releasing it.
  QTemporaryDir dataHome;
  QTemporaryDir workDir;
  QTemporaryDir served;
  std::unique_ptr<doubles::HttpTestServer> server;
};

OPTAVO_QT_TEST_MAIN(FirmwareUpdateTest)
#include "firmware_update_test.moc"
