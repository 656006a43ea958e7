// A tile camera's firmware updates through the test build of the library
// (loaded by name): the product check of crafted boot-data files read by the
// library's own header readers.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Camera.h"
#include "CameraTestAccess.h"
#include "FirmwareTestSupport.h"
#include "LogCapture.h"
#include "QtTestMain.h"
#include "UpdaterThreads.h"

namespace {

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
