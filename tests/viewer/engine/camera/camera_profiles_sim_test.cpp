// Profiles of a simulated USB camera through the test build of the library
// and a real profile store in the test's HOME: the saved "UVCProfiles" hold
// the camera's control values as the device reports them, and a control the
// camera lacks (pan) is saved as 0, not as the value read before it (zoom).
// Runs on the board boards/usb-no-pan.json (OPTAVO_SIM_BOARD).
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>
#include <vector>

#include "Camera.h"
#include "CameraTestAccess.h"
#include "LogCapture.h"
#include "QtTestMain.h"

class CameraProfilesSimTest : public QObject {
  Q_OBJECT

 private:
  OptavosdkAdapter adapter_;
  ProfileController store_;
  std::unique_ptr<Camera> camera_;
  QString name_;

  QString storePath() const { return QDir::home().filePath(QStringLiteral("profiles.json")); }

 private slots:
  void initTestCase() {
    QCOMPARE(adapter_.LoadOptavoFunc(), 0);
    store_.open(storePath());
    camera_ = std::make_unique<Camera>(0, &adapter_, &store_);
    utils::OptavoCam* handle = CameraTestAccess::handle(*camera_);
    QVERIFY(handle);

    // Opened as the camera start does it, without its stream.
    std::vector<DeviceListData> devices;
    QVERIFY(adapter_.fpOcGetVideoDeviceListWithLocation(handle, devices) >= 0);
    QCOMPARE(devices.size(), size_t(1));
    QCOMPARE(adapter_.fpOcOpen(handle, 0), 0);
    char name[256] = {};
    QVERIFY(adapter_.fpOcGetOptavoCamDeviceName(handle, name) >= 0);
    name_ = QString::fromUtf8(name);
    std::vector<OpFormat> formats;
    QVERIFY(adapter_.fpOcGetCaptureFormatList(handle, formats) >= 0);
    QVERIFY(!formats.empty());

    utils::CameraInfo& info = CameraTestAccess::info(*camera_);
    info.name = name_;
    info.isOptavoCam = true;
    info.isMipi = false;
    CameraTestAccess::formatList(*camera_) = formats;
    CameraTestAccess::currentFormat(*camera_) = formats.front();
  }

  void cleanupTestCase() {
    if (camera_) adapter_.fpOcClose(CameraTestAccess::handle(*camera_));
    camera_.reset();
  }

  void savesTheCamerasUvcValues() {
    camera_->addProfile(QStringLiteral("Bench"));
    camera_->saveProfile(0, QStringLiteral("UVC"));

    QFile file(storePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll())
                                  .object()
                                  .value(name_)
                                  .toObject()
                                  .value(QStringLiteral("profiles"))
                                  .toArray()
                                  .at(0)
                                  .toObject();
    QCOMPARE(saved.value("ProfileName").toString(), QStringLiteral("Bench"));
    QCOMPARE(saved.value("ProductName").toString(), name_);
    // The board's values: automatic white balance at 4600 K, exposure 157
    // in aperture priority (the library reports its automatic flag only for
    // the exposure mode 0), brightness 5, zoom 250, backlight compensation 2,
    // and no pan control at all.
    const QJsonObject expected{
        {"WB_Auto", true},   {"Temperature", 4600},
        {"Exp_Auto", false}, {"Exposure", 157},
        {"Gain", 0},         {"Brightness", 5},
        {"Contrast", 32},    {"Saturation", 60},
        {"Sharpness", 2},    {"Gamma", 100},
        {"Zoom", 250},       {"Pan", 0},
        {"Tilt", 0},         {"Backlight_Compensation", 2},
    };
    QCOMPARE(saved.value("UVCProfiles").toObject(), expected);
    // What the schema check of an import asks of a profile, it passes.
    QVERIFY(store_.validate(saved));
  }
};

OPTAVO_QT_TEST_MAIN(CameraProfilesSimTest)
#include "camera_profiles_sim_test.moc"
