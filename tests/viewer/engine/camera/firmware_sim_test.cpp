// A tile camera's firmware updates through the test build of the library
// (loaded by name): the product check of crafted boot-data files read by the
// library's own header readers, and damaged files refused before the module
// is touched, on the simulated board's cameras.
//
// The library reads its board once per process and writes the board's
// transcript when the process ends, so each damaged file is tried in a child
// process (this program, running refusedFileInChild) on the row's board, and
// the parent reads the transcript it leaves.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "../ChildRun.h"
#include "Camera.h"
#include "CameraTestAccess.h"
#include "FirmwareTestSupport.h"
#include "LogCapture.h"
#include "QtTestMain.h"
#include "SimCamera.h"
#include "UpdaterThreads.h"

namespace {

const char kFileVariable[] = "OPTAVO_FW_SIM_FILE";
const char kKindVariable[] = "OPTAVO_FW_SIM_KIND";
const QString kDamaged = QStringLiteral("The firmware file is damaged or incomplete");
// Products of the boards' modules (their own boot-data headers).
const QByteArray kQamsProduct = "QAMS-AR0234";

void putLe(QByteArray& bytes, int at, quint32 value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// A boot-data image naming `product`: a header of `version` (1 and 2: 144
// bytes, name at 3, content length at 138; 3: 125 bytes, name at 21, length
// at 117) whose content follows it and is said to be `contentLength` bytes
// long, then the `carried` bytes of content that the file really holds.
QByteArray bootImage(char version, const QByteArray& product, quint32 contentLength, int carried) {
  const bool v3 = version == 3;
  const int headerSize = v3 ? 125 : 144;
  QByteArray bytes(headerSize + carried, '\x5a');
  bytes[0] = version;
  putLe(bytes, 1, static_cast<quint32>(headerSize), 2);
  QByteArray name = product.left(63);
  name.append('\0');
  bytes.replace(v3 ? 21 : 3, name.size(), name);
  putLe(bytes, v3 ? 117 : 138, contentLength, 4);
  return bytes;
}

// A QAMS module firmware file: the 20-byte file header, a control part of
// 0x200 bytes at flash address 0, then the boot-data part (at
// `bootdataAddress`, said to be `bootdataLength` bytes), which begins with
// the module's version-3 header and holds `carried` bytes in the file.
QByteArray qamsFile(quint32 bootdataAddress, quint32 bootdataLength, int carried,
                    const QByteArray& product = kQamsProduct) {
  QByteArray bytes(20, '\0');
  bytes[0] = 1;
  putLe(bytes, 4, 0, 4);
  putLe(bytes, 8, 0x200, 4);
  putLe(bytes, 12, bootdataAddress, 4);
  putLe(bytes, 16, bootdataLength, 4);
  bytes.append(QByteArray(0x200, '\x3c'));
  QByteArray bootdata = bootImage(3, product, bootdataLength - 125, static_cast<int>(bootdataLength) - 125);
  bytes.append(bootdata.left(carried));
  return bytes;
}

// What the module keeps: its header version and header bytes as the library
// reads them from the camera.
QByteArray storedHeader(OptavosdkAdapter& adapter, utils::OptavoCam* handle) {
  OpHeader header{};
  OpHeaderV3 headerV3{};
  const int version = adapter.fpOcCheckHeaderVer(handle);
  adapter.fpOcGetBootdataHeader(handle, &header);
  adapter.fpOcGetBootdataHeaderV3(handle, &headerV3);
  return QByteArray::number(version) + ':' +
         QByteArray(reinterpret_cast<const char*>(&header), sizeof header).toHex() + ':' +
         QByteArray(reinterpret_cast<const char*>(&headerV3), sizeof headerV3).toHex();
}

// Transcript lines that change a module's storage or mode, or the camera's:
// the boot loader's events (mode switches, unlock, erase, program), writes
// of data to the boot-data EEPROM at 0x54 and 0x55 (a read writes only its
// 2-byte register first), the switch to program mode (extension-unit
// selector 2) and every transfer to the USB controller.
QStringList storageEvents(const QByteArray& transcript) {
  static const QRegularExpression eepromWrite(QStringLiteral("^\\S+ 0x5[45] write"));
  QStringList events;
  for (const QByteArray& line : transcript.split('\n')) {
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() < 2) continue;
    const QString detail = QString::fromUtf8(fields[1]);
    const bool dataWritten = fields.size() > 2 && fields[2].size() > 4;
    if (fields[0] == "bsl" || fields[0] == "usb" ||
        (fields[0] == "xu" && detail.contains(QLatin1String("selector 2 SET_CUR"))) ||
        (fields[0] == "i2c" && dataWritten && eepromWrite.match(detail).hasMatch()))
      events.append(QString::fromUtf8(fields[0]) + ' ' + detail);
  }
  return events;
}

// A USB-controller image as the library writes one: "CY", an executable
// image of the normal type, one section at 0x40000000, the end section and
// the checksum of the section's words.
QByteArray controllerImage() { return firmwaretest::controllerImage(); }

// Bytes that look like nothing in particular.
QByteArray randomBytes(int size) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
  return bytes;
}

using firmwaretest::kProduct;
const QString kMismatch = QStringLiteral(
    "[0] The firmware file does not match the device. Please verify that the file is correct.");

// A boot-data file: `size` bytes of 0x5a (no zero byte anywhere) with the
// given byte version and product name placed at `offset` (3 in a 144-byte
// header, 21 in a 125-byte one), zero-ended when shorter than its field.
QByteArray bootdataFile(int size, char version, int offset, const QByteArray& name) {
  QByteArray bytes(size + 256, '\x5a');
  bytes[0] = version;
  QByteArray field = name.left(64);
  if (field.size() < 64) field.append('\0');
  bytes.replace(offset, field.size(), field);
  return bytes;
}

}  // namespace

class FirmwareSimTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    FirmwareUpdaterThread::setDefaultSleeper([](int) {});
    QCOMPARE(adapter.LoadOptavoFunc(), 0);
  }

  void cleanupTestCase() { QVERIFY(FirmwareUpdaterThread::waitForRunningUpdaters(30000)); }

  void productCheck_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("cameraProduct");
    QTest::addColumn<bool>("accepted");

    // The version-1/2 reading of a version-3 file runs from byte 3 through
    // the sensor fields into the name, so only the version-3 reading names
    // the product.
    QTest::newRow("version 3: only its own header names the camera")
        << bootdataFile(125, 3, 21, kProduct) << kProduct << true;
    QTest::newRow("version 2 names the camera") << bootdataFile(144, 2, 3, kProduct) << kProduct << true;
    QTest::newRow("version 2 of another product")
        << bootdataFile(144, 2, 3, "OPTAVO-AP1302-OTHER") << kProduct << false;
    QTest::newRow("version 3 of another product")
        << bootdataFile(125, 3, 21, "QAMS-AR0234") << kProduct << false;
    // A name that fills its field is read within it: byte 67 on is 0x5a.
    QTest::newRow("64-byte name without a zero byte")
        << bootdataFile(144, 2, 3, QByteArray(64, 'N')) << QByteArray(64, 'N') << true;
    QTest::newRow("64-byte name against a longer reading")
        << bootdataFile(144, 2, 3, QByteArray(64, 'N')) << QByteArray(64, 'N') + "\x5a" << false;
  }

  // Damaged, empty and foreign files on every simulated camera type that
  // takes them: the updater refuses them before it switches, erases or
  // writes anything, and so does the update a user starts from a local
  // file; the module or controller keeps what it held, and no success is
  // reported. Kinds: "sensor" (a damaged file that names the camera's
  // product: the sensor updater and the sensor update end with the result
  // of a refused file), "unnamed" (a damaged file that names no product:
  // the updater refuses it, the update's product check finds no match),
  // "foreign" (a complete file of another product: the sensor update's
  // product check), "uvc" (the USB-controller updater and update).
  void refusedFilesTouchNothing_data() {
    QTest::addColumn<QString>("board");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("kind");

    // The AP1302 cameras, behind USB and on a MIPI port, and the product
    // their modules' own headers name.
    const struct {
      const char* board;
      QByteArray ap1302;
    } ap1302Boards[] = {{"usb-ap1302.json", firmwaretest::kProduct},
                        {"ti-ap1302.json", "QAMI-AP1302-AR0830"}};
    for (const auto& [board, ap1302] : ap1302Boards) {
      const auto row = [board = board](const char* name) -> QTestData& {
        return QTest::addRow("%s: %s", board, name);
      };
      row("content cut short") << board << bootImage(2, ap1302, 4096, 1000) << "sensor";
      row("header only") << board << bootImage(2, ap1302, 4096, 0) << "sensor";
      row("version-3 header only") << board << bootImage(3, ap1302, 4096, 0) << "sensor";
      row("shorter than a header") << board << bootImage(2, ap1302, 4096, 0).left(100) << "sensor";
      row("no content, version 2 (144 bytes)") << board << bootImage(2, ap1302, 0, 0) << "sensor";
      row("no content, version 3 (125 bytes)") << board << bootImage(3, ap1302, 0, 0) << "sensor";
      QByteArray inHeader = bootImage(2, ap1302, 200, 200);
      putLe(inHeader, 1, 144 - 200 + 144, 2);   // content offset 88, inside the header
      putLe(inHeader, 138, 200 + 144 - 88, 4);  // and the file's end is the content's end
      row("content starting inside the header") << board << inHeader << "sensor";
      row("random bytes") << board << randomBytes(4096) << "unnamed";
      row("another product, version 2")
          << board << bootImage(2, "OPTAVO-AP1302-OTHER", 4096, 4096) << "foreign";
      row("another product, version 3")
          << board << bootImage(3, "OPTAVO-AP1302-OTHER", 4096, 4096) << "foreign";
    }
    // The QAMS modules: behind USB (boot-data path) and on a MIPI port
    // (boot-loader path).
    for (const char* board : {"usb-qams.json", "jetson-8-qams.json"}) {
      const auto row = [board](const char* name) -> QTestData& {
        return QTest::addRow("%s: %s", board, name);
      };
      row("boot data cut short") << board << qamsFile(0x10000, 300, 200) << "sensor";
      row("boot-data address past the flash") << board << qamsFile(0x20004, 300, 300) << "sensor";
      row("boot data holds only its header") << board << qamsFile(0x10000, 300, 125) << "sensor";
      QByteArray noBootdata = qamsFile(0x10000, 300, 0);
      putLe(noBootdata, 16, 0, 4);
      row("no boot data") << board << noBootdata << "unnamed";
      row("file header only") << board << qamsFile(0x10000, 300, 0).left(20) << "unnamed";
      row("random bytes") << board << randomBytes(4096) << "unnamed";
      row("another product") << board << qamsFile(0x10000, 300, 300, "QAMS-OTHER") << "foreign";
    }
    // The USB camera with its USB controller.
    const char* usb = "usb-update.json";
    QByteArray cut = controllerImage();
    cut.chop(100);
    QByteArray olderController("\xc2\xb4\x04\x13\x86\x00\x00\x00", 8);
    olderController.append(QByteArray(512, '\x02'));
    QTest::newRow("USB controller: an HTML page")
        << usb << QByteArray("<!DOCTYPE html><html><body>Not here</body></html>\n") << "uvc";
    QTest::newRow("USB controller: 64 KiB of random bytes") << usb << randomBytes(65536) << "uvc";
    QTest::newRow("USB controller: an image cut short") << usb << cut << "uvc";
    QTest::newRow("USB controller: an image of an older controller") << usb << olderController << "uvc";
    QTest::newRow("USB controller: an empty file") << usb << QByteArray() << "uvc";
  }

  void refusedFilesTouchNothing() {
    QFETCH(QString, board);
    QFETCH(QByteArray, file);
    QFETCH(QString, kind);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("firmware.bin"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();

    // The boards' folder is that of the board this test runs on.
    const QString boards = QFileInfo(qEnvironmentVariable("OPTAVO_SIM_BOARD")).absolutePath();
    const QString transcript = dir.filePath(QStringLiteral("transcript.tsv"));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("OPTAVO_SIM_BOARD"), boards + '/' + board);
    environment.insert(QStringLiteral("OPTAVO_SIM_TRANSCRIPT"), transcript);
    environment.insert(QString::fromLatin1(kFileVariable), path);
    environment.insert(QString::fromLatin1(kKindVariable), kind);
    const child::Result result = child::run(QStringLiteral("refusedFileInChild"), environment);
    QVERIFY2(result.passed, result.output.constData());

    QFile written(transcript);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray events = written.readAll();
    QVERIFY(!events.isEmpty());
    QCOMPARE(storageEvents(events), QStringList{});
  }

  // The child of refusedFilesTouchNothing: the board's first camera, the
  // updater thread with the file, then the camera's update from the file.
  void refusedFileInChild() {
    const QString path = qEnvironmentVariable(kFileVariable);
    if (path.isEmpty()) QSKIP("run by refusedFilesTouchNothing in a child process");
    const QString kind = qEnvironmentVariable(kKindVariable);
    SimCamera sim;
    QVERIFY(sim.ready);
    Camera& camera = *sim.camera;
    utils::OptavoCam* handle = CameraTestAccess::handle(camera);
    CameraTestAccess::getCameraInfo(camera);
    CameraTestAccess::tasks(camera).drain();
    const utils::CameraInfo info = sim.info();
    QVERIFY(kind == QLatin1String("uvc") || !info.headerProductName.isEmpty());
    const QByteArray before = storedHeader(sim.adapter, handle);

    if (kind == QLatin1String("uvc")) {
      // The updater: failure, before any progress, and the file named as
      // the reason.
      auto thread = std::make_unique<UVCUpdaterThread>(handle, &sim.adapter);
      thread->setFirmwarePath(path);
      QSignalSpy progress(thread.get(), &UVCUpdaterThread::uvcUpdaterReplyProgress);
      QSignalSpy finished(thread.get(), &UVCUpdaterThread::uvcUpdaterFinished);
      thread->start();
      QVERIFY(thread->wait(optavo_test::waitMs(60000)));
      QCOMPARE(firmwaretest::intsOf(finished), QList<int>{UVCUpdaterThread::kRefusedFile});
      QCOMPARE(firmwaretest::intsOf(progress), QList<int>{});
      QVERIFY(sim.log.messages(spdlog::level::err).contains(kDamaged));

      // The update a user starts from the firmware window: a failure.
      firmwaretest::Received updated(camera, &Camera::uVCUpdaterFinished);
      camera.manualRunUVCUpdater(path);
      QTRY_COMPARE_WITH_TIMEOUT(updated.size(), 1, optavo_test::waitMs(60000));
      CameraTestAccess::tasks(camera).drain();
      QCOMPARE(updated.values(), QList<int>{UVCUpdaterThread::kRefusedFile});
    } else {
      const bool named = kind == QLatin1String("sensor");
      if (named || kind == QLatin1String("unnamed")) {
        // The updater: the result of a refused file, before any progress.
        auto thread =
            std::make_unique<SensorUpdaterThread>(handle, &sim.adapter, false, info.isQAMS, info.isMipi);
        thread->setFirmwarePath(path);
        QSignalSpy progress(thread.get(), &SensorUpdaterThread::sensorUpdaterReplyProgress);
        QSignalSpy finished(thread.get(), &SensorUpdaterThread::sensorUpdaterFinished);
        thread->start();
        QVERIFY(thread->wait(optavo_test::waitMs(60000)));
        QVERIFY2(firmwaretest::intsOf(finished) == QList<int>{SensorUpdaterThread::kRefusedFile},
                 qPrintable(sim.log.lines().join('\n')));
        QCOMPARE(firmwaretest::intsOf(progress), QList<int>{});
        QCOMPARE(storedHeader(sim.adapter, handle), before);
        QVERIFY(sim.log.messages(spdlog::level::err).contains(kDamaged));
      }
      // The update a user starts from the firmware window: a damaged file
      // of the camera's product is named damaged, any other the mismatch;
      // never a success.
      sim.log.clear();
      firmwaretest::Received updated(camera, &Camera::iSPUpdaterFinished);
      camera.manualRunISPUpdater(path);
      QTRY_COMPARE_WITH_TIMEOUT(updated.size(), 1, optavo_test::waitMs(60000));
      CameraTestAccess::tasks(camera).drain();
      QCOMPARE(updated.values(), QList<int>{named ? SensorUpdaterThread::kRefusedFile : -5});
      const QStringList errors = sim.log.messages(spdlog::level::err);
      QVERIFY2(errors.contains(named ? kDamaged : kMismatch), qPrintable(errors.join('\n')));
      QVERIFY2(!errors.contains(named ? kMismatch : kDamaged), qPrintable(errors.join('\n')));
    }
    QVERIFY(!sim.log.messages(spdlog::level::info).contains(QStringLiteral("[0] Update successful!")));
    QVERIFY(FirmwareUpdaterThread::waitForRunningUpdaters(optavo_test::waitMs(60000)));

    // The update may have closed the camera: open it again and read what
    // the module keeps.
    sim.adapter.fpOcClose(handle);
    std::vector<DeviceListData> devices;
    QVERIFY(sim.adapter.fpOcGetVideoDeviceListWithLocation(handle, devices) >= 0);
    QVERIFY(sim.adapter.fpOcOpen(handle, 0) >= 0);
    QCOMPARE(storedHeader(sim.adapter, handle), before);
  }

  void productCheck() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, cameraProduct);
    QFETCH(bool, accepted);

    QTemporaryDir dir;
    const QString path = dir.path() + "/bootdata.bin";
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();

    doubles::LogCapture log;
    Camera camera(0, &adapter, nullptr);
    CameraTestAccess::info(camera).headerProductName = QString::fromLatin1(cameraProduct);
    CameraTestAccess::info(camera).isMipi = true;
    firmwaretest::Received finished(camera, &Camera::iSPUpdaterFinished);
    camera.manualRunISPUpdater(path);
    QTRY_COMPARE(finished.size(), 1);
    CameraTestAccess::tasks(camera).drain();
    QCOMPARE(log.messages(spdlog::level::err).contains(kMismatch), !accepted);
    if (!accepted) QCOMPARE(finished.values().at(0), -5);
  }

 private:
  OptavosdkAdapter adapter;
};

OPTAVO_QT_TEST_MAIN(FirmwareSimTest)
#include "firmware_sim_test.moc"
