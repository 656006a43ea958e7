// A tile camera's profiles against a real profile store on disk and a
// scripted library: what a saved profile holds (USB and MIPI cameras, failed
// reads, members kept and dropped, key order), the store's operations under
// the camera's name, imports of this and of another camera's file,
// activations, and the on-sensor profile's commands.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "Camera.h"
#include "CameraTestAccess.h"
#include "FakeSdk.h"
#include "LogCapture.h"
#include "QtTestMain.h"

using doubles::FakeSdk;

namespace {

const QString kCamera = QStringLiteral("QAMS-AR0234");
const QString kOtherCamera = QStringLiteral("JLK-IMX678");

// Values the scripted camera reports for its UVC properties: the property id
// times 10 plus 1, automatic for white balance and exposure.
long uvcValue(int property) { return property * 10 + 1; }

// "UVCProfiles" of a USB camera whose every read succeeds.
QJsonObject allReadUvcProfiles() {
  return QJsonObject{
      {"WB_Auto", true},  {"Temperature", 71},
      {"Exp_Auto", true}, {"Exposure", 141},
      {"Gain", 91},       {"Brightness", 1},
      {"Contrast", 11},   {"Saturation", 31},
      {"Sharpness", 41},  {"Gamma", 51},
      {"Zoom", 131},      {"Pan", 101},
      {"Tilt", 111},      {"Backlight_Compensation", 81},
  };
}

QJsonObject withValues(QJsonObject object, const QJsonObject& changes) {
  for (auto it = changes.begin(); it != changes.end(); ++it) object.insert(it.key(), it.value());
  return object;
}

// A profile file as another program or an export wrote it.
QJsonObject profileFile(const QString& profileName, const QString& productName) {
  return QJsonObject{
      {"ProfileName", profileName},
      {"ProductName", productName},
      {"GenerateDate", "2024-11-05T14:03:09"},
      {"ControlMode", "UVC"},
      {"SerialNumber", "SN-0042"},
      {"CameraProfile",
       QJsonObject{{"Width", 1280}, {"Height", 720}, {"Framerate", 60}, {"PixelFormat", "YUY2"}}},
      {"UVCProfiles", allReadUvcProfiles()},
      {"ISPProfiles", QJsonObject{{"Gamma", 2.2}}},
  };
}

// The library call that hands a profile over, as the fake records it.
QString loadCall(const QJsonObject& profile) {
  return QStringLiteral("OcLoadProfileSetting(cam, \"%1\")")
      .arg(QString::fromUtf8(QJsonDocument(profile).toJson(QJsonDocument::Compact)));
}

// The member names of the first object held under `key`, in file order
// (the objects of a profile hold no nested objects below this level).
QStringList memberOrder(const QByteArray& file, const QString& key) {
  const int start = file.indexOf('"' + key.toUtf8() + "\": {");
  if (start < 0) return {};
  const int end = file.indexOf('}', start);
  const QString block = QString::fromUtf8(file.mid(start, end - start));
  QStringList names;
  QRegularExpressionMatchIterator it =
      QRegularExpression(QStringLiteral("\\n\\s*\"([^\"]+)\":")).globalMatch(block);
  while (it.hasNext()) names.append(it.next().captured(1));
  return names;
}

}  // namespace

class CameraProfilesTest : public QObject {
  Q_OBJECT

 private:
  OptavosdkAdapter adapter_;
  std::unique_ptr<FakeSdk> sdk_;
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<ProfileController> store_;
  std::unique_ptr<Camera> camera_;
  // Every test reads the lines it looks for; the rest stay off the console.
  std::unique_ptr<doubles::LogCapture> log_;
  // Properties whose reads the scripted camera fails.
  std::set<int> failingReads_;

  QString storePath() const { return dir_->filePath(QStringLiteral("profiles.json")); }
  QByteArray storeFile() const {
    QFile file(storePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  utils::CameraInfo& info() { return CameraTestAccess::info(*camera_); }
  QStringList names(const QString& camera) {
    QStringList list;
    store_->listProfilesName(camera, list);
    return list;
  }
  QJsonObject stored(const QString& camera, int index) {
    const QJsonObject root = QJsonDocument::fromJson(storeFile()).object();
    return root.value(camera).toObject().value(QStringLiteral("profiles")).toArray().at(index).toObject();
  }
  // Waits for the tile's tasks and delivers the reports they posted to the
  // GUI thread.
  void settle() {
    CameraTestAccess::tasks(*camera_).drain();
    QCoreApplication::processEvents();
    // A stream the task started has begun its run (which clears the
    // requests made before it), so that a later close request is heard.
    CameraCaptureThread& thread = CameraTestAccess::captureThread(*camera_);
    QTRY_VERIFY(!thread.isRunning() || thread.recordState() != CameraCaptureThread::RecordState::Closed);
  }
  // A profile "Day" stored in full (available) and a profile "Night" that
  // was only added.
  void storeTwoProfiles() {
    store_->add(kCamera, QStringLiteral("Day"));
    QJsonObject day = profileFile(QStringLiteral("Day"), kCamera);
    store_->save(kCamera, 0, day);
    store_->add(kCamera, QStringLiteral("Night"));
  }

 private slots:
  void init() {
    sdk_ = std::make_unique<FakeSdk>(adapter_);
    failingReads_.clear();
    sdk_->script<&OptavosdkAdapter::fpOcGetPropertyValue>(
        [this](OptavoCam*, CAPTURE_PROPETIES id, long& value, int& automatic) {
          if (failingReads_.count(id)) return -1;
          value = uvcValue(id);
          automatic = id == CAPTURE_WHITEBALANCE || id == CAPTURE_EXPOSURE ? 1 : 0;
          return 0;
        });
    // A stream started by an activation delivers no frame: every request
    // times out after a short wait.
    sdk_->script<&OptavosdkAdapter::fpOcGetRawImageCapture>([](OptavoCam*, uint8_t*, int*, uint16_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return -1;
    });
    dir_ = std::make_unique<QTemporaryDir>();
    store_ = std::make_unique<ProfileController>();
    store_->open(storePath());
    camera_ = std::make_unique<Camera>(0, &adapter_, store_.get());
    // A USB camera of the maker's series, streaming MJPG 1920x1080 at 30.
    info().name = kCamera;
    info().isOptavoCam = true;
    info().isMipi = false;
    info().uid = QStringLiteral("0123456789ABCDEF");
    utils::OpFormat format{};
    format.width = 1920;
    format.height = 1080;
    format.framerate = 30;
    format.format = ::OP_FORMAT_MJPG;
    CameraTestAccess::currentFormat(*camera_) = format;
    utils::OpFormat yuy2 = format;
    yuy2.width = 1280;
    yuy2.height = 720;
    yuy2.framerate = 60;
    yuy2.format = ::OP_FORMAT_YUY2;
    CameraTestAccess::formatList(*camera_) = {format, yuy2};
    log_ = std::make_unique<doubles::LogCapture>();
    sdk_->clearCalls();
  }

  void cleanup() {
    camera_.reset();
    log_.reset();
    store_.reset();
    dir_.reset();
    sdk_.reset();
  }

  // "UVCProfiles" as read from the camera: every read starts from 0, so a
  // failed read never stores the previous property's value.
  void savesUvcValues_data() {
    QTest::addColumn<bool>("mipi");
    QTest::addColumn<QList<int>>("failing");
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<int>("reads");

    QTest::newRow("usb, every read succeeds") << false << QList<int>{} << allReadUvcProfiles() << 12;
    QTest::newRow("usb, backlight read fails")
        << false << QList<int>{CAPTURE_BACKLIGHTCOMPENSATION}
        << withValues(allReadUvcProfiles(), {{"Backlight_Compensation", 240}}) << 12;
    QTest::newRow("usb, pan read fails after zoom")
        << false << QList<int>{CAPTURE_PAN} << withValues(allReadUvcProfiles(), {{"Pan", 0}}) << 12;
    QTest::newRow("usb, white balance read fails")
        << false << QList<int>{CAPTURE_WHITEBALANCE}
        << withValues(allReadUvcProfiles(), {{"Temperature", 0}, {"WB_Auto", false}}) << 12;
    QTest::newRow("usb, exposure read fails after white balance")
        << false << QList<int>{CAPTURE_EXPOSURE}
        << withValues(allReadUvcProfiles(), {{"Exposure", 0}, {"Exp_Auto", false}}) << 12;
    QTest::newRow("mipi: nothing read, zeros, no backlight")
        << true << QList<int>{}
        << QJsonObject{{"WB_Auto", false}, {"Temperature", 0}, {"Exp_Auto", false}, {"Exposure", 0},
                       {"Gain", 0},        {"Brightness", 0},  {"Contrast", 0},     {"Saturation", 0},
                       {"Sharpness", 0},   {"Gamma", 0},       {"Zoom", 0},         {"Pan", 0},
                       {"Tilt", 0}}
        << 0;
  }

  void savesUvcValues() {
    QFETCH(bool, mipi);
    QFETCH(QList<int>, failing);
    QFETCH(QJsonObject, expected);
    QFETCH(int, reads);
    failingReads_ = std::set<int>(failing.begin(), failing.end());
    info().isMipi = mipi;
    store_->add(kCamera, QStringLiteral("Day"));

    camera_->saveProfile(0, QStringLiteral("UVC"));

    QCOMPARE(stored(kCamera, 0).value(QStringLiteral("UVCProfiles")).toObject(), expected);
    const QStringList calls = sdk_->calls(QStringLiteral("OcGetPropertyValue"));
    QCOMPARE(calls.size(), reads);
    if (reads > 0) {
      // White balance first, backlight compensation last.
      QCOMPARE(calls.first(), QStringLiteral("OcGetPropertyValue(cam, 7, &, &)"));
      QCOMPARE(calls.last(), QStringLiteral("OcGetPropertyValue(cam, 8, &, &)"));
    }
  }

  // The rest of the document: identity, format and ISP values from the
  // camera's state; "SerialNumber" of an imported file dropped, every other
  // member kept; members of every object in ascending key order on disk.
  void savesWholeDocument() {
    store_->add(kCamera, QStringLiteral("Imported"));
    QJsonObject imported = profileFile(QStringLiteral("Imported"), kCamera);
    imported.insert(QStringLiteral("Notes"), QStringLiteral("kept by the viewer"));
    store_->save(kCamera, 0, imported);
    utils::ISPControls& controls = info().controls;
    controls.awbMode = ::AUTO_WB;
    controls.whiteBalanceTemperature = 5600;
    controls.aeMode = 9;
    controls.exposureTime = 4000000000u;
    controls.exposureGain = 44;
    controls.gamma = 2.2;
    controls.pan = 0.25;
    controls.tilt = -0.5;
    controls.zoomTarget = 1.5;
    controls.jpegQuality = 233;
    controls.flickMode = 12801;
    controls.flipMode = 3;
    controls.brightness = 0.75;
    controls.backlightCompensation = 1.5;

    camera_->saveProfile(0, QStringLiteral("ISP"));

    const QJsonObject saved = stored(kCamera, 0);
    QCOMPARE(saved.value("ProfileName").toString(), QStringLiteral("Imported"));
    QCOMPARE(saved.value("ProductName").toString(), kCamera);
    QCOMPARE(saved.value("UID").toString(), QStringLiteral("0123456789ABCDEF"));
    QCOMPARE(saved.value("ControlMode").toString(), QStringLiteral("ISP"));
    QVERIFY(!saved.contains("SerialNumber"));
    QCOMPARE(saved.value("Notes").toString(), QStringLiteral("kept by the viewer"));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                .match(saved.value("GenerateDate").toString())
                .hasMatch());
    QCOMPARE(saved.value("CameraProfile").toObject(),
             (QJsonObject{{"Width", 1920}, {"Height", 1080}, {"Framerate", 30}, {"PixelFormat", "MJPG"}}));
    const QJsonObject isp = saved.value("ISPProfiles").toObject();
    QCOMPARE(isp.size(), 19);
    QCOMPARE(isp.value("AWB_MODE"), QJsonValue(true));
    QCOMPARE(isp.value("AWB_TEMP").toInt(), 5600);
    QCOMPARE(isp.value("AE_EXP_MODE").toInt(), 9);
    QCOMPARE(isp.value("AE_EXP_TIME").toInteger(), 4000000000LL);
    QCOMPARE(isp.value("AE_EXP_GAIN").toInt(), 44);
    QCOMPARE(isp.value("Zoom_CTX").toDouble(), 0.25);
    QCOMPARE(isp.value("Zoom_CTY").toDouble(), -0.5);
    QCOMPARE(isp.value("ZoomTarget").toDouble(), 1.5);
    QCOMPARE(isp.value("Jpeg_Qual").toInt(), 233);
    QCOMPARE(isp.value("Flick_Mode").toInt(), 12801);
    QCOMPARE(isp.value("Flip_Mode").toInt(), 3);
    QCOMPARE(isp.value("Brightness").toDouble(), 0.75);
    QCOMPARE(isp.value("Backlight_Compensation").toDouble(), 1.5);
    // The saved document is what the control phase applies next.
    QCOMPARE(CameraTestAccess::activeProfile(*camera_), saved);

    const QByteArray file = storeFile();
    for (const QString& key :
         {QStringLiteral("CameraProfile"), QStringLiteral("UVCProfiles"), QStringLiteral("ISPProfiles")}) {
      const QStringList order = memberOrder(file, key);
      QVERIFY2(!order.isEmpty(), qPrintable(key));
      QStringList sorted = order;
      sorted.sort(Qt::CaseSensitive);
      QCOMPARE(order, sorted);
    }
  }

  // An index that names no profile of the camera changes nothing: not the
  // file, not the names, not the active profile, and nothing is read.
  void outOfRangeIndexChangesNothing_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("failure");
    const std::pair<const char*, const char*> operations[] = {{"save", "Save profile failed"},
                                                              {"rename", "Rename profile failed"},
                                                              {"delete", "Remove profile failed"}};
    for (const auto& [operation, failure] : operations) {
      for (int index : {-1, 2, 1000})
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(operation).arg(index)))
            << QString(operation) << index << QString(failure);
    }
  }

  void outOfRangeIndexChangesNothing() {
    QFETCH(QString, operation);
    QFETCH(int, index);
    QFETCH(QString, failure);
    storeTwoProfiles();
    const QByteArray before = storeFile();
    log_->clear();
    const QJsonObject active{{"ProfileName", "active"}};
    CameraTestAccess::activeProfile(*camera_) = active;
    sdk_->clearCalls();

    if (operation == QLatin1String("save"))
      camera_->saveProfile(index, QStringLiteral("UVC"));
    else if (operation == QLatin1String("rename"))
      camera_->editProfileName(index, QStringLiteral("Renamed"));
    else
      camera_->deleteProfile(index);

    QCOMPARE(storeFile(), before);
    QCOMPARE(names(kCamera), (QStringList{"Day", "Night"}));
    QCOMPARE(CameraTestAccess::activeProfile(*camera_), active);
    QCOMPARE(sdk_->calls(), QStringList());
    // The user is told why.
    QVERIFY2(log_->messages(spdlog::level::err).contains(failure), qPrintable(log_->lines().join('\n')));
  }

  // The store's operations act under the open camera's name.
  void storeOperationsUseCameraName() {
    storeTwoProfiles();
    camera_->addProfile(QStringLiteral("Evening"));
    camera_->editProfileName(1, QStringLiteral("Dusk"));
    camera_->deleteProfile(0);
    camera_->setDefaultProfile(1);
    QCOMPARE(names(kCamera), (QStringList{"Dusk", "Evening"}));
    QCOMPARE(store_->getDefaultProfile(kCamera), 1);
    QCOMPARE(sdk_->calls(), QStringList());

    store_->save(kCamera, 1, profileFile(QStringLiteral("Evening"), kCamera));
    const QString exported = dir_->filePath(QStringLiteral("evening"));
    camera_->exportProfile(1, exported);
    QFile file(exported + QStringLiteral(".json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value("ProfileName").toString(),
             QStringLiteral("Evening"));
  }

  // Adding, renaming and deleting answer with the names the store holds
  // afterwards, which the UI lists: a change whose write failed is not in
  // the answer, nor in the store.
  void listChangesAnswerWithTheStore_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QStringList>("expected");
    const QStringList before{"Day", "Night"};
    QTest::newRow("add") << "add" << true << QStringList{"Day", "Night", "Evening"};
    QTest::newRow("add, not written") << "add" << false << before;
    QTest::newRow("rename") << "rename" << true << QStringList{"Day", "Dusk"};
    QTest::newRow("rename, not written") << "rename" << false << before;
    QTest::newRow("delete") << "delete" << true << QStringList{"Night"};
    QTest::newRow("delete, not written") << "delete" << false << before;
  }
  void listChangesAnswerWithTheStore() {
    QFETCH(QString, operation);
    QFETCH(bool, writable);
    QFETCH(QStringList, expected);
    storeTwoProfiles();
    if (!writable) {
      // A folder where the file was: the new file cannot take its place.
      QVERIFY(QFile::remove(storePath()));
      QVERIFY(QDir().mkpath(storePath() + QStringLiteral("/in the way")));
    }
    QStringList answer;
    if (operation == QLatin1String("add")) answer = camera_->addProfile(QStringLiteral("Evening"));
    if (operation == QLatin1String("rename")) answer = camera_->editProfileName(1, QStringLiteral("Dusk"));
    if (operation == QLatin1String("delete")) answer = camera_->deleteProfile(0);
    QCOMPARE(answer, expected);
    QCOMPARE(names(kCamera), expected);
    QCOMPARE(log_->messages(spdlog::level::err).contains("Write json profiles failed: " + storePath()),
             !writable);
  }

  // Only a camera of the maker's series may activate a stored profile.
  void profileAvailability() {
    storeTwoProfiles();
    QVERIFY(camera_->isProfileAvailable(0));
    QVERIFY(!camera_->isProfileAvailable(1));  // added, never saved
    QVERIFY(!camera_->isProfileAvailable(2));
    QVERIFY(!camera_->isProfileAvailable(-1));

    info().isOptavoCam = false;
    QVERIFY(store_->isAvailable(kCamera, 0));
    QVERIFY(!camera_->isProfileAvailable(0));
  }

  // A file of another camera goes to that camera's profiles; this tile
  // neither emits nor activates anything.
  void importOfAnotherCamerasFile() {
    storeTwoProfiles();
    const QString path = dir_->filePath(QStringLiteral("other.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(profileFile(QStringLiteral("Lab"), kOtherCamera)).toJson());
    file.close();
    QSignalSpy names_(camera_.get(), &Camera::profilesNameChanged);
    const QJsonObject active{{"ProfileName", "active"}};
    CameraTestAccess::activeProfile(*camera_) = active;
    doubles::LogCapture& log = *log_;
    log.clear();

    camera_->importProfile(path);
    settle();

    QCOMPARE(names(kOtherCamera), QStringList{"Lab"});
    QCOMPARE(names(kCamera), (QStringList{"Day", "Night"}));
    QCOMPARE(names_.count(), 0);
    QCOMPARE(sdk_->calls(), QStringList());
    QCOMPARE(CameraTestAccess::activeProfile(*camera_), active);
    QVERIFY(!CameraTestAccess::pendingControls(*camera_));
    QVERIFY(log.messages(spdlog::level::info).filter(QStringLiteral("Activate")).isEmpty());
  }

  // A file of this camera is appended, listed with the new last profile
  // selected, and activated: the profile becomes the active one, its format
  // is set and its controls applied when the stream starts.
  void importOfThisCamerasFileActivatesIt() {
    storeTwoProfiles();
    const QString path = dir_->filePath(QStringLiteral("mine.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(profileFile(QStringLiteral("Lab"), kCamera)).toJson());
    file.close();
    info().uvcMode = false;
    QSignalSpy names_(camera_.get(), &Camera::profilesNameChanged);
    doubles::LogCapture& log = *log_;
    log.clear();

    camera_->importProfile(path);
    settle();

    const QStringList expected{"Day", "Night", "Lab"};
    QCOMPARE(names_.count(), 2);
    for (const QList<QVariant>& emitted : names_) {
      QCOMPARE(emitted.at(0).toInt(), 0);
      QCOMPARE(emitted.at(1).toStringList(), expected);
      QCOMPARE(emitted.at(2).toInt(), 2);
    }
    QJsonObject fromStore;
    store_->get(kCamera, 2, fromStore);
    QCOMPARE(CameraTestAccess::activeProfile(*camera_), fromStore);
    QVERIFY(info().uvcMode);
    QVERIFY(log.messages(spdlog::level::info).contains(QStringLiteral("[0] Activate Lab profile")));
    QCOMPARE(sdk_->calls(QStringLiteral("OcSetCaptureFormat")),
             QStringList{"OcSetCaptureFormat(cam, 1280x720@60/1)"});
    QTRY_VERIFY(!CameraTestAccess::pendingControls(*camera_));
    QCOMPARE(sdk_->calls(QStringLiteral("OcLoadProfileSetting")), QStringList{loadCall(fromStore)});
  }

  // Activation is refused without a word for a profile that is not
  // available or a camera outside the maker's series.
  void activationRefusals_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("optavo");
    QTest::newRow("added, never saved") << 1 << true;
    QTest::newRow("past the end") << 2 << true;
    QTest::newRow("negative") << -1 << true;
    QTest::newRow("not of the series") << 0 << false;
  }

  void activationRefusals() {
    QFETCH(int, index);
    QFETCH(bool, optavo);
    storeTwoProfiles();
    info().isOptavoCam = optavo;
    QSignalSpy names_(camera_.get(), &Camera::profilesNameChanged);
    doubles::LogCapture& log = *log_;
    log.clear();

    camera_->activateProfile(index);
    settle();

    QCOMPARE(names_.count(), 0);
    QCOMPARE(log.lines(), QStringList());
    QVERIFY(CameraTestAccess::activeProfile(*camera_).isEmpty());
    QVERIFY(!CameraTestAccess::pendingControls(*camera_));
  }

  // A stored profile: listed with its index, logged, made the active one
  // with its controls pending, then its format set and the stream started
  // again; a format missing from the list keeps the current one, and a
  // format the camera refuses leaves the stream stopped and the controls
  // pending.
  void activatesStoredProfile_data() {
    QTest::addColumn<QString>("controlMode");
    QTest::addColumn<bool>("formatListed");
    QTest::addColumn<int>("setResult");
    QTest::addColumn<QString>("formatSet");
    QTest::addColumn<bool>("streaming");

    QTest::newRow("ISP, listed format") << "ISP" << true << 0 << "1280x720@60/1" << true;
    QTest::newRow("UVC, listed format") << "UVC" << true << 0 << "1280x720@60/1" << true;
    QTest::newRow("format not listed") << "ISP" << false << 0 << "1920x1080@30/4" << true;
    QTest::newRow("format refused") << "ISP" << true << -1 << "1280x720@60/1" << false;
  }

  void activatesStoredProfile() {
    QFETCH(QString, controlMode);
    QFETCH(bool, formatListed);
    QFETCH(int, setResult);
    QFETCH(QString, formatSet);
    QFETCH(bool, streaming);
    storeTwoProfiles();
    QJsonObject day = stored(kCamera, 0);
    day.insert(QStringLiteral("ControlMode"), controlMode);
    store_->save(kCamera, 0, day);
    if (!formatListed) CameraTestAccess::formatList(*camera_).pop_back();
    info().uvcMode = controlMode != QLatin1String("UVC");
    sdk_->returns<&OptavosdkAdapter::fpOcSetCaptureFormat>(setResult);
    QSignalSpy names_(camera_.get(), &Camera::profilesNameChanged);
    doubles::LogCapture& log = *log_;
    log.clear();

    camera_->activateProfile(0);
    settle();

    QCOMPARE(names_.count(), 1);
    QCOMPARE(names_.at(0).at(0).toInt(), 0);
    QCOMPARE(names_.at(0).at(1).toStringList(), (QStringList{"Day", "Night"}));
    QCOMPARE(names_.at(0).at(2).toInt(), 0);
    QJsonObject fromStore;
    store_->get(kCamera, 0, fromStore);
    QCOMPARE(CameraTestAccess::activeProfile(*camera_), fromStore);
    QCOMPARE(info().uvcMode, controlMode == QLatin1String("UVC"));
    // The stream's first frame request applies the controls; without a
    // stream they stay pending.
    if (streaming) {
      QTRY_VERIFY(!CameraTestAccess::pendingControls(*camera_));
      QCOMPARE(sdk_->calls(QStringLiteral("OcLoadProfileSetting")), QStringList{loadCall(fromStore)});
    } else {
      QVERIFY(CameraTestAccess::pendingControls(*camera_));
      QCOMPARE(sdk_->calls(QStringLiteral("OcLoadProfileSetting")), QStringList());
    }
    QCOMPARE(sdk_->calls(QStringLiteral("OcSetCaptureFormat")),
             QStringList{QStringLiteral("OcSetCaptureFormat(cam, %1)").arg(formatSet)});
    QCOMPARE(CameraTestAccess::captureThread(*camera_).isRunning(), streaming);

    const QStringList info = log.messages(spdlog::level::info);
    QVERIFY(info.contains(QStringLiteral("[0] Activate Day profile")));
    QCOMPARE(info.contains(QStringLiteral("[0] Activate profile format settings successful")), streaming);
    QCOMPARE(log.messages(spdlog::level::err).filter(QStringLiteral("Not found profile format")).size(),
             formatListed ? 0 : 1);
  }

  // The control phase at the stream's first frame applies the active
  // profile; a profile the library did not load is not applied (the
  // previous one would be, and reported as this one).
  void controlPhaseAfterActivation_data() {
    QTest::addColumn<int>("loadResult");
    QTest::addColumn<int>("controlResult");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("line");

    const QString load = QStringLiteral("OcLoadProfileSetting");
    const QString control = QStringLiteral("OcSetProfileControlConfig(cam)");
    QTest::newRow("applied") << 0 << 0 << QStringList{load, control}
                             << "info [0] Activate profile control settings successful";
    QTest::newRow("controls refused")
        << 0 << -1 << QStringList{load, control} << "error [0] Activate profile control failed";
    QTest::newRow("load failed") << -1 << 0 << QStringList{load} << "error [0] Load profile failed";
  }

  void controlPhaseAfterActivation() {
    QFETCH(int, loadResult);
    QFETCH(int, controlResult);
    QFETCH(QStringList, calls);
    QFETCH(QString, line);
    storeTwoProfiles();
    QJsonObject active;
    store_->get(kCamera, 0, active);
    CameraTestAccess::activeProfile(*camera_) = active;
    CameraTestAccess::pendingControls(*camera_) = true;
    sdk_->returns<&OptavosdkAdapter::fpOcLoadProfileSetting>(loadResult);
    sdk_->returns<&OptavosdkAdapter::fpOcSetProfileControlConfig>(controlResult);
    sdk_->clearCalls();
    log_->clear();

    CameraTestAccess::onCameraInit(*camera_);

    QStringList made;
    for (const QString& call : sdk_->calls())
      if (call.startsWith(QLatin1String("OcLoadProfileSetting")) ||
          call.startsWith(QLatin1String("OcSetProfileControlConfig")))
        made.append(call);
    calls[0] = loadCall(active);
    QCOMPARE(made, calls);
    QVERIFY2(log_->lines().contains(line), qPrintable(log_->lines().join('\n')));
    QVERIFY(!CameraTestAccess::pendingControls(*camera_));
  }

  // While a task of the tile is queued or running, the entry points that
  // call the library from the GUI thread do nothing.
  void entryPointsWaitForNoTask_data() {
    QTest::addColumn<QString>("entry");
    for (const char* entry :
         {"saveProfile", "saveOSPProfile", "enableOSPProfile", "disableOSPProfile", "clearOSPProfile"})
      QTest::newRow(entry) << QString(entry);
  }

  void entryPointsWaitForNoTask() {
    QFETCH(QString, entry);
    storeTwoProfiles();
    const QByteArray before = storeFile();
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    CameraTestAccess::runTask(*camera_, [&] {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return open; });
    });
    QSignalSpy availability(camera_.get(), &Camera::ospProfileAvailableChanged);
    sdk_->clearCalls();

    if (entry == QLatin1String("saveProfile"))
      camera_->saveProfile(0, QStringLiteral("UVC"));
    else if (entry == QLatin1String("saveOSPProfile"))
      camera_->saveOSPProfile(QStringLiteral("UVC"));
    else if (entry == QLatin1String("enableOSPProfile"))
      camera_->enableOSPProfile();
    else if (entry == QLatin1String("disableOSPProfile"))
      camera_->disableOSPProfile();
    else
      camera_->clearOSPProfile();
    {
      std::lock_guard<std::mutex> lock(mutex);
      open = true;
    }
    changed.notify_all();
    settle();

    QCOMPARE(sdk_->calls(), QStringList());
    QCOMPARE(availability.count(), 0);
    QCOMPARE(storeFile(), before);
  }

  // The on-sensor profile as the module reports it.
  void activatesOnSensorProfile_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("errorLine");  // empty: activated

    const QByteArray osp = QJsonDocument(profileFile(QStringLiteral("OSP"), kCamera)).toJson();
    QTest::newRow("read") << 0 << osp << QString();
    QTest::newRow("read fails") << -1 << osp << QStringLiteral("[0] Can't get osp profile");
    QTest::newRow("positive result") << 1 << osp << QStringLiteral("[0] Can't get osp profile");
    QTest::newRow("not JSON") << 0 << QByteArray("{\"ProfileName\": ")
                              << QStringLiteral("[0] Load json profiles failed: ");
  }

  void activatesOnSensorProfile() {
    QFETCH(int, result);
    QFETCH(QByteArray, text);
    QFETCH(QString, errorLine);
    sdk_->script<&OptavosdkAdapter::fpOcGetOSPProfileConfig>([&](OptavoCam*, std::string& json) {
      json = text.toStdString();
      return result;
    });
    QSignalSpy names_(camera_.get(), &Camera::profilesNameChanged);
    doubles::LogCapture& log = *log_;
    log.clear();

    camera_->activateOSPProfile();
    settle();

    QCOMPARE(sdk_->calls().value(0), QStringLiteral("OcGetOSPProfileConfig(cam, &)"));
    QCOMPARE(names_.count(), 0);
    if (errorLine.isEmpty()) {
      const QJsonObject osp = QJsonDocument::fromJson(text).object();
      QCOMPARE(CameraTestAccess::ospProfile(*camera_), osp);
      QCOMPARE(CameraTestAccess::activeProfile(*camera_), osp);
      QVERIFY(log.messages(spdlog::level::info).contains(QStringLiteral("[0] Activate OSP profile")));
      QVERIFY(log.messages(spdlog::level::info)
                  .contains(QStringLiteral("[0] Activate osp profile format settings successful")));
      QTRY_VERIFY(!CameraTestAccess::pendingControls(*camera_));
      QCOMPARE(sdk_->calls(QStringLiteral("OcLoadProfileSetting")), QStringList{loadCall(osp)});
    } else {
      const QStringList errors = log.messages(spdlog::level::err);
      QCOMPARE(errors.size(), 1);
      QVERIFY2(errors.first().startsWith(errorLine), qPrintable(errors.first()));
      QVERIFY(CameraTestAccess::activeProfile(*camera_).isEmpty());
      QVERIFY(CameraTestAccess::ospProfile(*camera_).isEmpty());
      QVERIFY(!CameraTestAccess::pendingControls(*camera_));
    }
  }

  // One OcGotoSaveOSPProfile call per command, its byte, its log line and
  // its signal; a refusal logs the failure line and emits nothing.
  void onSensorProfileCommands_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("available");  // -1: no signal

    QTest::newRow("save UVC") << "save UVC" << 0 << 2 << "info [0] Save osp profile" << 1;
    QTest::newRow("save ISP") << "save ISP" << 0 << 2 << "info [0] Save osp profile" << 1;
    QTest::newRow("save refused") << "save UVC" << -1 << 2 << "error [0] Save osp profile failed" << -1;
    QTest::newRow("enable") << "enable" << 0 << 1 << "info [0] Enable osp profile" << 1;
    QTest::newRow("enable refused") << "enable" << -3 << 1 << "error [0] Enable osp profile failed" << -1;
    QTest::newRow("disable") << "disable" << 0 << 0 << "info [0] Disable osp profile" << 0;
    QTest::newRow("disable refused") << "disable" << -1 << 0 << "error [0] Disable osp profile failed" << -1;
    QTest::newRow("clear") << "clear" << 0 << 2 << "info [0] Save osp profile to default" << -1;
    QTest::newRow("clear refused") << "clear" << -1 << 2 << "error [0] Save osp profile to default failed"
                                   << -1;
  }

  void onSensorProfileCommands() {
    QFETCH(QString, command);
    QFETCH(int, result);
    QFETCH(int, byte);
    QFETCH(QString, line);
    QFETCH(int, available);
    sdk_->returns<&OptavosdkAdapter::fpOcGotoSaveOSPProfile>(result);
    QSignalSpy availability(camera_.get(), &Camera::ospProfileAvailableChanged);
    doubles::LogCapture& log = *log_;
    log.clear();

    if (command == QLatin1String("save UVC"))
      camera_->saveOSPProfile(QStringLiteral("UVC"));
    else if (command == QLatin1String("save ISP"))
      camera_->saveOSPProfile(QStringLiteral("ISP"));
    else if (command == QLatin1String("enable"))
      camera_->enableOSPProfile();
    else if (command == QLatin1String("disable"))
      camera_->disableOSPProfile();
    else
      camera_->clearOSPProfile();

    // The command is the last call: a clear resets both control sets first.
    QCOMPARE(sdk_->calls(QStringLiteral("OcGotoSaveOSPProfile")),
             QStringList{QStringLiteral("OcGotoSaveOSPProfile(cam, %1)").arg(byte)});
    QCOMPARE(sdk_->calls().last(), QStringLiteral("OcGotoSaveOSPProfile(cam, %1)").arg(byte));
    // Refused or not, a clear has reset every UVC property and the ISP
    // controls before the command.
    const bool clear = command == QLatin1String("clear");
    QCOMPARE(sdk_->calls(QStringLiteral("OcGetPropertyRange")).size(), clear ? 17 : 0);
    QCOMPARE(sdk_->calls(QStringLiteral("OcRecoverDefaultSetting")).size(), clear ? 1 : 0);
    QVERIFY2(log.lines().contains(line), qPrintable(log.lines().join('\n')));
    if (available < 0) {
      QCOMPARE(availability.count(), 0);
    } else {
      QCOMPARE(availability.count(), 1);
      QCOMPARE(availability.at(0).at(0).toInt(), 0);
      QCOMPARE(availability.at(0).at(1).toBool(), available == 1);
    }
  }

  // Without a library handle nothing reaches the library and nothing is
  // reported.
  void withoutHandleNothingIsCalled() {
    storeTwoProfiles();
    CameraTestAccess::handle(*camera_) = nullptr;
    QSignalSpy availability(camera_.get(), &Camera::ospProfileAvailableChanged);
    QSignalSpy names_(camera_.get(), &Camera::profilesNameChanged);
    const QByteArray before = storeFile();

    camera_->saveProfile(0, QStringLiteral("UVC"));
    camera_->saveOSPProfile(QStringLiteral("UVC"));
    camera_->enableOSPProfile();
    camera_->disableOSPProfile();
    camera_->clearOSPProfile();
    camera_->activateOSPProfile();
    camera_->activateProfile(0);
    settle();

    QCOMPARE(sdk_->calls(), QStringList());
    QCOMPARE(availability.count(), 0);
    QCOMPARE(names_.count(), 0);
    QCOMPARE(storeFile(), before);
  }
};

OPTAVO_QT_TEST_MAIN(CameraProfilesTest)
#include "camera_profiles_test.moc"
