// The firmware updater threads against scripted library fakes: the library
// calls with their arguments, the progress steps, the pauses and the result
// of every path, as one table.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "FakeSdk.h"
#include "FirmwareTestSupport.h"
#include "LogCapture.h"
#include "QtTestMain.h"
#include "UpdaterThreads.h"

namespace {

// Library results by function name, in call order; the last one repeats and
// a function without an entry answers 0. "OcStartFWDownload=1,0,-2".
class Results {
 public:
  // Each entry needs its "=", since parts.at(1) is read without a check. "OcSetBslMode=0,-5"
  // becomes the list 0, -5 under that name.
  explicit Results(const QStringList& table) {
    for (const QString& entry : table) {
      const QStringList parts = entry.split(QLatin1Char('='));
      // Indexing the map makes an empty list at the first mention of a name, so two entries for
      // one function join into one sequence.
      QList<int>& list = results_[parts.at(0)];
      for (const QString& value : parts.at(1).split(QLatin1Char(','))) list.append(value.toInt());
    }
  }

  // The fakes call this from the updater's own thread while the test thread waits, hence the lock.
  // A function the row does not mention answers 0, so a row lists just the results that matter to
  // it.
  int next(const QString& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = results_.find(name);
    if (found == results_.end() || found->second.isEmpty()) return 0;
    // Values are taken from the front until one is left, and that one stays.
    // "OcStartFWDownload=-1,0,-4" answers -1, then 0, then -4 for the third call and any later
    // one.
    return found->second.size() > 1 ? found->second.takeFirst() : found->second.first();
  }

 private:
  std::mutex mutex_;
  std::map<QString, QList<int>> results_;
};

// The lambda keeps a reference to the results and the bare name pointer, so the results must
// outlive the calls and the name must be a string literal. In runRow the thread is declared after
// the results and is therefore destroyed before them.
template <auto Member>
void scriptFrom(doubles::FakeSdk& sdk, Results& results, const char* name) {
  // The arguments are accepted in any number and ignored here. They are checked through the call
  // list that the fake library records.
  sdk.script<Member>([&results, name](auto&&...) { return results.next(QString::fromLatin1(name)); });
}

void scriptUpdaterCalls(doubles::FakeSdk& sdk, Results& results) {
  scriptFrom<&OptavosdkAdapter::fpOcGotoProgramMode>(sdk, results, "OcGotoProgramMode");
  scriptFrom<&OptavosdkAdapter::fpOcStartFWDownload>(sdk, results, "OcStartFWDownload");
  scriptFrom<&OptavosdkAdapter::fpOcSetBslMode>(sdk, results, "OcSetBslMode");
  scriptFrom<&OptavosdkAdapter::fpOcFlashQAMSFirmware>(sdk, results, "OcFlashQAMSFirmware");
  scriptFrom<&OptavosdkAdapter::fpOcClearISPBootdata>(sdk, results, "OcClearISPBootdata");
  scriptFrom<&OptavosdkAdapter::fpOcDownloadBootdata>(sdk, results, "OcDownloadBootdata");
  scriptFrom<&OptavosdkAdapter::fpOcGotoSaveOSPProfile>(sdk, results, "OcGotoSaveOSPProfile");
  scriptFrom<&OptavosdkAdapter::fpOcResetUVC>(sdk, results, "OcResetUVC");
  scriptFrom<&OptavosdkAdapter::fpOcGetQAMSBootdataHeaderV3FromFile>(sdk, results,
                                                                     "OcGetQAMSBootdataHeaderV3FromFile");
  // The boot-data header reader copies the file's first bytes, as the
  // library does.
  sdk.script<&OptavosdkAdapter::fpOcGetBootdataHeaderFromFile>(
      [&results](OpHeader* header, const char* path) {
        // A file that can't be opened answers -1 without using up a scripted result.
        QFile file(QString::fromUtf8(path));
        if (!file.open(QIODevice::ReadOnly)) return -1;
        const QByteArray head = file.read(sizeof(OpHeader));
        // Just the bytes that were read are copied, so a file shorter than the header leaves the
        // rest of the caller's header as it was.
        std::memcpy(header, head.constData(), static_cast<size_t>(head.size()));
        return results.next(QStringLiteral("OcGetBootdataHeaderFromFile"));
      });
}

using firmwaretest::intsOf;

// A version-2 boot-data image: its 144-byte header says `contentLength`
// bytes follow it, and `carried` of them do.
QByteArray bootImage(quint32 contentLength, int carried) {
  // The filler gives the bytes no line below sets a fixed, nonzero value. The total is 144 plus
  // what is carried, so bootImage(4096, 1000) makes 1144 bytes whose header promises 4240.
  QByteArray bytes(144 + carried, '\x5a');
  bytes[0] = 2;
  bytes[1] = static_cast<char>(144);
  bytes[2] = 0;
  // The content length goes in low byte first: 4096 is 0x1000, so bytes 138 to 141 become 00 10 00
  // 00.
  for (int i = 0; i < 4; ++i) bytes[138 + i] = static_cast<char>(contentLength >> (8 * i));
  return bytes;
}
const QByteArray kCompleteImage = bootImage(4096, 4096);

}  // namespace

// Each table test works in three steps: the _data function lists the rows, the test writes the
// row's image to a fixed path in the temporary folder, and runRow runs the real thread on it and
// compares what it did. The rows share those paths, so each run writes its file anew.
class UpdaterThreadsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // A boot programmer planted in the working folder must not be the one
    // that is loaded.
    QVERIFY(workDir.isValid());
    QVERIFY(QDir(workDir.path()).mkpath(QStringLiteral("driver")));
    QFile planted(workDir.path() + QStringLiteral("/driver/CyBootProgrammer.img"));
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.write("planted");
    planted.close();
    // From here on a relative "driver/CyBootProgrammer.img" would resolve to the planted file. The
    // test of the boot programmer's path depends on this change of folder.
    QVERIFY(QDir::setCurrent(workDir.path()));
  }

  // The column names and types must match the QFETCH lines, which are split between uvcThread and
  // runRow. A column renamed here has to be renamed there too.
  void uvcThread_data() {
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("rescue");
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QList<int>>("progress");
    QTest::addColumn<QList<int>>("sleeps");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("errors");

    // Expected calls are compared as text, so the quotes and the spacing must be just what the
    // fake library records. The first argument tells the two writes apart: 3 with the row's image,
    // 1 with the boot programmer.
    const QString spi = QStringLiteral("OcStartFWDownload(3, \"%1\")").arg(uvcImagePath());
    const QByteArray image = firmwaretest::controllerImage();
    const QString ram =
        QStringLiteral("OcStartFWDownload(1, \"%1\")").arg(UVCUpdaterThread::bootProgrammerPath());
    const QStringList fallbackErrors{
        "For downloading firmware image to SPI ,first download Flash Programmer image into RAM",
        "Flash Programmer device is required for downloading image to SPI ",
        "Flash Programmer image is available in <SuiteUSB Install Path>\\bin directory"};

    // The single pause of 5000 ms belongs to the switch to program mode: the rescue row below has
    // neither the switch nor the pause, nor the step 35.
    QTest::newRow("normal update") << image << false << QStringList{}
                                   << QStringList{"OcGotoProgramMode(cam)", spi} << QList<int>{35, 60, 100}
                                   << QList<int>{5000} << 0 << QStringList{};
    QTest::newRow("rescue: no program mode, 60 first")
        << image << true << QStringList{} << QStringList{spi} << QList<int>{60, 100} << QList<int>{} << 0
        << QStringList{};
    // The library's -3 comes out as result 1. This thread reports 1 for a failed library step
    // whatever the code was, unlike the sensor thread, which passes the code on.
    QTest::newRow("program mode fails")
        << image << false << QStringList{"OcGotoProgramMode=-3"} << QStringList{"OcGotoProgramMode(cam)"}
        << QList<int>{35} << QList<int>{} << 1 << QStringList{"Can't switch camera to program mode"};
    // Any result but 0 counts as a failed write, a positive one too. The three values go in turn
    // to the first write (1), the boot programmer (0) and the second write (0).
    QTest::newRow("first write 1: boot programmer, then written")
        << image << false << QStringList{"OcStartFWDownload=1,0,0"}
        << QStringList{"OcGotoProgramMode(cam)", spi, ram, spi} << QList<int>{35, 60, 100}
        << QList<int>{5000, 1000} << 0 << QStringList{};
    QTest::newRow("first write fails: boot programmer, then written")
        << image << true << QStringList{"OcStartFWDownload=-19,0,0"} << QStringList{spi, ram, spi}
        << QList<int>{60, 100} << QList<int>{1000} << 0 << QStringList{};
    // The pause of 1000 ms is missing here, which places it after a boot programmer that loaded
    // and before the second write.
    QTest::newRow("boot programmer fails")
        << image << false << QStringList{"OcStartFWDownload=-1,-1"}
        << QStringList{"OcGotoProgramMode(cam)", spi, ram} << QList<int>{35, 60} << QList<int>{5000} << 1
        << QStringList{"Can't retrieve CyBoot firmware to RAM"};
    // Progress stops at 60, because 100 is reported after a write that succeeded. The three error
    // lines are expected in this row alone, when the fallback has been used up.
    QTest::newRow("second write fails")
        << image << false << QStringList{"OcStartFWDownload=-1,0,-4"}
        << QStringList{"OcGotoProgramMode(cam)", spi, ram, spi} << QList<int>{35, 60}
        << QList<int>{5000, 1000} << 1 << fallbackErrors;

    // A file that is no image the library would write is refused before the
    // camera is switched to program mode, in a rescue before the first write.
    const auto refused = [this](const char* reason) {
      return QStringList{"The firmware file is damaged or incomplete", uvcImagePath() + ": " + reason};
    };
    QByteArray cut = image;
    // With 100 bytes gone from the end, the lengths inside the image still describe the full file,
    // so the last section reaches past what is there.
    cut.chop(100);
    QByteArray badChecksum = image;
    // One flipped bit leaves the file's size alone, so the refusal has to come from the checksum
    // and not from a length.
    badChecksum[12] = static_cast<char>(badChecksum[12] ^ 1);
    // An EEPROM image of an older USB controller: its own boot header (0xC2),
    // vendor and product ids, then its code records.
    QByteArray olderController("\xc2\xb4\x04\x13\x86\x00\x00\x00", 8);
    olderController.append(QByteArray(512, '\x02'));
    QByteArray randomBytes(65536, '\0');
    // The bytes come from a formula and not from a generator, so a failure repeats exactly. They
    // begin 0x00, 0xEF, which is not "CY".
    for (int i = 0; i < randomBytes.size(); ++i)
      randomBytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
    const struct {
      const char* name;
      QByteArray file;
      const char* reason;
    } refusedFiles[] = {
        {"an HTML page", "<!DOCTYPE html><html><body>Not here</body></html>\n",
         "Image does not have 'CY' at start"},
        {"64 KiB of random bytes", randomBytes, "Image does not have 'CY' at start"},
        {"an empty file", QByteArray(), "Image does not have 'CY' at start"},
        {"an image cut short", cut, "Section of the image runs past the end of the file"},
        {"a wrong checksum", badChecksum, "Checksum error in firmware binary"},
        {"an image of an older controller", olderController, "Image does not have 'CY' at start"},
        {"larger than 512 KiB", image + QByteArray(524288, '\0'),
         "File size exceeds maximum firmware image size"},
    };
    // Seven files in two modes make 14 rows. Their empty call, progress and pause lists prove that
    // the refusal comes before the first step of either mode.
    for (const auto& f : refusedFiles) {
      for (const bool rescue : {false, true}) {
        QTest::addRow("refused, %s%s", f.name, rescue ? ", rescue" : "")
            << f.file << rescue << QStringList{} << QStringList{} << QList<int>{} << QList<int>{}
            << UVCUpdaterThread::kRefusedFile << refused(f.reason);
      }
    }
  }

  // This fetches just what it needs to write the file, build the thread and check the closing
  // lines. The other columns are fetched in runRow.
  void uvcThread() {
    QFETCH(QByteArray, image);
    QFETCH(bool, rescue);
    QFETCH(int, result);
    QFile file(uvcImagePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(image);
    // Closing flushes the bytes, so the updater's thread finds the whole image on disk when it
    // opens the path.
    file.close();
    QStringList info;
    runRow<UVCUpdaterThread>(
        [rescue](OptavosdkAdapter& adapter) {
          auto thread = std::make_unique<UVCUpdaterThread>(doubles::FakeSdk::handle(), &adapter);
          thread->setRescueMode(rescue);
          return thread;
        },
        &UVCUpdaterThread::uvcUpdaterReplyProgress, &UVCUpdaterThread::uvcUpdaterFinished, uvcImagePath(),
        info);
    // The two closing lines are looked for after a success only, and at the end of the list, so
    // lines logged earlier in the run don't matter here.
    if (result == 0)
      QCOMPARE(info.mid(info.size() - 2),
               (QStringList{"Camera switch back to normal mode", "Please wait..."}));
  }

  void bootProgrammerComesFromTheApplicationFolder() {
    QCOMPARE(UVCUpdaterThread::bootProgrammerPath(),
             QCoreApplication::applicationDirPath() + "/driver/CyBootProgrammer.img");
    QVERIFY(!UVCUpdaterThread::bootProgrammerPath().startsWith(QDir::currentPath()));
  }

  void sensorThread_data() {
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("resetUvc");
    QTest::addColumn<bool>("isQAMS");
    QTest::addColumn<bool>("isMipi");
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QList<int>>("progress");
    QTest::addColumn<QList<int>>("sleeps");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("errors");

    const QString path = QStringLiteral("\"%1\"").arg(bootdataPath());
    // A QAMS file is checked through the library's reader of its header
    // first; a boot-data image by the library's own check, in the program.
    const QString readQamsHeader = QStringLiteral("OcGetQAMSBootdataHeaderV3FromFile(buf, %1)").arg(path);
    const QString clear = QStringLiteral("OcClearISPBootdata(cam)");
    const QString download = QStringLiteral("OcDownloadBootdata(cam, %1)").arg(path);
    // The two profile calls are expected in this order, 2 and then 0, after the writing is done
    // and before a reset.
    const QStringList osp{"OcGotoSaveOSPProfile(cam, 2)", "OcGotoSaveOSPProfile(cam, 0)"};
    const QString reset = QStringLiteral("OcResetUVC(cam)");
    const QString bootLoader = QStringLiteral("OcSetBslMode(cam, 1)");
    const QString flash = QStringLiteral("OcFlashQAMSFirmware(cam, %1, 0, 1, 0)").arg(path);
    const QString normal = QStringLiteral("OcSetBslMode(cam, 0)");

    // The pause of 3000 ms and the step 100 come after the reset: the row where the reset fails
    // has neither.
    QTest::newRow("USB camera, reset") << kCompleteImage << true << false << false << QStringList{}
                                       << (QStringList{clear, download} + osp + QStringList{reset})
                                       << QList<int>{55, 82, 100} << QList<int>{3000} << 0 << QStringList{};
    QTest::newRow("USB camera, resetUvc false")
        << kCompleteImage << false << false << false << QStringList{} << (QStringList{clear, download} + osp)
        << QList<int>{55, 82, 100} << QList<int>{3000} << 0 << QStringList{};
    QTest::newRow("MIPI camera: no on-sensor profile")
        << kCompleteImage << false << false << true << QStringList{} << QStringList{clear, download}
        << QList<int>{55, 82, 100} << QList<int>{3000} << 0 << QStringList{};
    // This path ends with the profile calls although the camera is MIPI. They are left out just
    // for a plain boot-data image on MIPI, as in the row above.
    QTest::newRow("QAMS on MIPI: boot loader")
        << kCompleteImage << false << true << true << QStringList{}
        << (QStringList{readQamsHeader, bootLoader, flash, normal} + osp) << QList<int>{55, 82, 100}
        << QList<int>{3000} << 0 << QStringList{};
    // After the header check a QAMS file on USB takes the same calls as a boot-data image, with no
    // boot-loader mode.
    QTest::newRow("QAMS on USB: boot data")
        << kCompleteImage << true << true << false << QStringList{}
        << (QStringList{readQamsHeader, clear, download} + osp + QStringList{reset})
        << QList<int>{55, 82, 100} << QList<int>{3000} << 0 << QStringList{};
    // The single -1 repeats, so both profile calls fail, yet the result stays 0 and no error line
    // is logged.
    QTest::newRow("on-sensor profile failures do not count")
        << kCompleteImage << false << false << false << QStringList{"OcGotoSaveOSPProfile=-1"}
        << (QStringList{clear, download} + osp) << QList<int>{55, 82, 100} << QList<int>{3000} << 0
        << QStringList{};

    // A failure at each step ends the run with that step's result.
    QTest::newRow("clear fails") << kCompleteImage << true << false << false
                                 << QStringList{"OcClearISPBootdata=-2"} << QStringList{clear}
                                 << QList<int>{55} << QList<int>{} << -2
                                 << QStringList{"Can't clean ISP bootdata"};
    QTest::newRow("download fails") << kCompleteImage << true << false << false
                                    << QStringList{"OcDownloadBootdata=-7"} << QStringList{clear, download}
                                    << QList<int>{55, 82} << QList<int>{} << -7
                                    << QStringList{"Can't retrieve ISP bootdata"};
    QTest::newRow("reset fails") << kCompleteImage << true << false << false << QStringList{"OcResetUVC=-4"}
                                 << (QStringList{clear, download} + osp + QStringList{reset})
                                 << QList<int>{55, 82} << QList<int>{} << -4
                                 << QStringList{"Can't reset UVC"};
    QTest::newRow("boot-loader mode fails")
        << kCompleteImage << false << true << true << QStringList{"OcSetBslMode=-3"}
        << QStringList{readQamsHeader, bootLoader} << QList<int>{55} << QList<int>{} << -3
        << QStringList{"Can't set BSL_MODE to Boostrap"};
    QTest::newRow("module flash fails")
        << kCompleteImage << false << true << true << QStringList{"OcFlashQAMSFirmware=-6"}
        << QStringList{readQamsHeader, bootLoader, flash} << QList<int>{55, 82} << QList<int>{} << -6
        << QStringList{"Can't retrieve QAMS bootdata"};
    // The list 0,-5 lets the switch to boot-loader mode succeed and fails the switch back. A
    // single -5 would already have ended the run at the first switch.
    QTest::newRow("normal mode fails")
        << kCompleteImage << false << true << true << QStringList{"OcSetBslMode=0,-5"}
        << QStringList{readQamsHeader, bootLoader, flash, normal} << QList<int>{55, 82} << QList<int>{} << -5
        << QStringList{"Can't set BSL_MODE to normal"};

    // A file that is not complete is refused before anything is switched,
    // erased or written, with the result of a refused file (whatever the
    // reader answered: the windows must not take it for the camera's
    // failure, nor a -5 for another product's file), and the reason.
    const auto refused = [this](const char* reason) {
      return QStringList{"The firmware file is damaged or incomplete", bootdataPath() + ": " + reason};
    };
    const int refusedFile = SensorUpdaterThread::kRefusedFile;
    const QStringList damaged = refused("The library reads no complete QAMS firmware file from it");
    QTest::newRow("QAMS file refused by its reader, USB")
        << kCompleteImage << true << true << false << QStringList{"OcGetQAMSBootdataHeaderV3FromFile=-1"}
        << QStringList{readQamsHeader} << QList<int>{} << QList<int>{} << refusedFile << damaged;
    QTest::newRow("QAMS file refused by its reader, MIPI")
        << kCompleteImage << false << true << true << QStringList{"OcGetQAMSBootdataHeaderV3FromFile=-3"}
        << QStringList{readQamsHeader} << QList<int>{} << QList<int>{} << refusedFile << damaged;
    QTest::newRow("QAMS file refused by its reader with -5, MIPI")
        << kCompleteImage << false << true << true << QStringList{"OcGetQAMSBootdataHeaderV3FromFile=-5"}
        << QStringList{readQamsHeader} << QList<int>{} << QList<int>{} << refusedFile << damaged;
    const char* shorter = "Firmware file is shorter than its header says";
    // The sizes decide the reasons. bootImage(100, 300) has 444 bytes where its header accounts
    // for 244, so it is too long; the 144-byte header cut to 100 bytes counts as too short.
    const struct {
      const char* name;
      QByteArray file;
      bool isMipi;
      const char* reason;
    } refusedFiles[] = {
        {"empty file", QByteArray(), false, "Bootdata is empty"},
        {"content cut short", bootImage(4096, 1000), false, shorter},
        {"header only", bootImage(4096, 0), true, shorter},
        {"longer than its header says", bootImage(100, 300), false,
         "Firmware file is longer than its header says"},
        {"shorter than a header", bootImage(4096, 0).left(100), false, shorter},
        {"unknown header version", QByteArray(4096, '\xff'), false, "Bootdata header version is unknown"},
        {"no content after the header", bootImage(0, 0), false,
         "Firmware file holds no bootdata after its header"},
        {"no content after the header, MIPI", bootImage(0, 0), true,
         "Firmware file holds no bootdata after its header"},
    };
    for (const auto& f : refusedFiles) {
      // These rows expect no library call at all, not even the header reader, because isQAMS is
      // false. resetUvc is set for the USB rows alone, as in the successful rows.
      QTest::newRow(f.name) << f.file << !f.isMipi << false << f.isMipi << QStringList{} << QStringList{}
                            << QList<int>{} << QList<int>{} << refusedFile << refused(f.reason);
    }
  }

  void sensorThread() {
    QFETCH(QByteArray, image);
    QFETCH(bool, resetUvc);
    QFETCH(bool, isQAMS);
    QFETCH(bool, isMipi);
    QFile file(bootdataPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(image);
    file.close();
    QStringList info;
    runRow<SensorUpdaterThread>(
        [=](OptavosdkAdapter& adapter) {
          return std::make_unique<SensorUpdaterThread>(doubles::FakeSdk::handle(), &adapter, resetUvc, isQAMS,
                                                       isMipi);
        },
        &SensorUpdaterThread::sensorUpdaterReplyProgress, &SensorUpdaterThread::sensorUpdaterFinished,
        bootdataPath(), info);
    // Guards first(), which must not be called on an empty list. The start line is expected in the
    // refused rows too, so it is logged before the file is checked.
    QVERIFY(!info.isEmpty());
    QCOMPARE(info.first(), isQAMS && isMipi ? QString("Start update QAMS firmware")
                                            : QString("Start update sensor firmware"));
  }

  // Shut-down waits for running updaters; a thread that finished, or one
  // that was made and never started, does not hold it up.
  void runningUpdatersAreCounted() {
    OptavosdkAdapter adapter;
    doubles::FakeSdk sdk(adapter);
    QCOMPARE(FirmwareUpdaterThread::runningUpdaters(), 0);
    {
      UVCUpdaterThread unstarted(doubles::FakeSdk::handle(), &adapter);
      // The count rises when the object is made, not when it is started, and falls again when it
      // is destroyed.
      QCOMPARE(FirmwareUpdaterThread::runningUpdaters(), 1);
    }
    QCOMPARE(FirmwareUpdaterThread::runningUpdaters(), 0);

    std::mutex gate;
    // The test holds the mutex, so the scripted write below blocks in the updater's thread until
    // the test unlocks it. That keeps the updater running for as long as the checks need.
    gate.lock();
    sdk.script<&OptavosdkAdapter::fpOcStartFWDownload>([&gate](FX3_FW_TARGET, const char*) {
      std::lock_guard<std::mutex> wait(gate);
      return 0;
    });
    auto* thread = new UVCUpdaterThread(doubles::FakeSdk::handle(), &adapter);
    thread->setSleeper([](int) {});
    // Rescue mode makes the write the first library call, so the thread goes straight to the gate.
    // The image must be a valid one, or the file would be refused before the gate is reached.
    thread->setRescueMode(true);
    thread->setFirmwarePath(firmwaretest::controllerImageFile(QStringLiteral("counted.img")));
    // The object lives in the test's thread, so the deletion is carried out by that thread's event
    // loop. This is why it is made with new and watched through a QPointer.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QPointer<UVCUpdaterThread> watched(thread);
    thread->start();
    // The write is still held at the gate, so the wait of 50 ms has to run out and answer false.
    QVERIFY(!FirmwareUpdaterThread::waitForRunningUpdaters(50));
    QCOMPARE(FirmwareUpdaterThread::runningUpdaters(), 1);
    gate.unlock();
    QVERIFY(FirmwareUpdaterThread::waitForRunningUpdaters(10000));
    // The finished thread deletes itself.
    QTRY_VERIFY(watched.isNull());
    QCOMPARE(FirmwareUpdaterThread::runningUpdaters(), 0);
  }

 private:
  // Runs the updater thread that `make` builds against the row's scripted
  // results, and compares what every row has: the calls, the progress, the
  // pauses, the result and the error lines. Hands back the info lines.
  template <typename Thread, typename Make>
  static void runRow(Make make, void (Thread::*progressSignal)(int), void (Thread::*finishedSignal)(int),
                     const QString& path, QStringList& info) {
    // These columns are fetched by name from the current row, so a test that calls runRow must
    // declare all six with these types.
    QFETCH(QStringList, results);
    QFETCH(QStringList, calls);
    QFETCH(QList<int>, progress);
    QFETCH(QList<int>, sleeps);
    QFETCH(int, result);
    QFETCH(QStringList, errors);

    // The order of these locals matters: they are destroyed in reverse, so the thread goes first,
    // while the adapter, the fake library and the results it uses still exist.
    OptavosdkAdapter adapter;
    doubles::FakeSdk sdk(adapter);
    Results scripted(results);
    scriptUpdaterCalls(sdk, scripted);
    doubles::LogCapture log;

    std::unique_ptr<Thread> thread = make(adapter);
    QList<int> slept;
    // Pauses are recorded instead of waited for, so a row with 5000 and 1000 ms finishes at once.
    // The list is filled in the updater's thread and read after wait() has returned.
    thread->setSleeper([&slept](int milliseconds) { slept.append(milliseconds); });
    thread->setFirmwarePath(path);
    // The spies are connected before the start so that the first step is not missed. They record
    // directly in the emitting thread, so no event loop is needed while this one blocks in wait().
    QSignalSpy progressSpy(thread.get(), progressSignal);
    QSignalSpy finishedSpy(thread.get(), finishedSignal);
    thread->start();
    QVERIFY(thread->wait(optavo_test::waitMs(10000)));

    QCOMPARE(sdk.calls(), calls);
    QCOMPARE(intsOf(progressSpy), progress);
    QCOMPARE(slept, sleeps);
    // Comparing with a list of one also catches a finished signal that is sent twice or not at
    // all.
    QCOMPARE(intsOf(finishedSpy), QList<int>{result});
    QCOMPARE(log.messages(spdlog::level::err), errors);
    // A failing check above returns from runRow before this line, so the caller's list then stays
    // empty.
    info = log.messages(spdlog::level::info);
  }

  // The sensor file of a row, in the test's working folder.
  QString bootdataPath() const { return workDir.path() + QStringLiteral("/bootdata.bin"); }
  // The USB-controller image of a row, there too.
  QString uvcImagePath() const { return workDir.path() + QStringLiteral("/Cx3UvcCamera.img"); }

  // The folder and the files in it are removed when the test object is destroyed.
  QTemporaryDir workDir;
};

OPTAVO_QT_TEST_MAIN(UpdaterThreadsTest)
#include "updater_threads_test.moc"
