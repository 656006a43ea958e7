// The controller's Qt interface as the QML sees it: its own properties,
// signals, slot and invokable methods (from the meta-object's offsets, so
// QObject's are not counted), and the QML tests' fake held equal to it.
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSet>
#include <QTest>

#include "FakeOptavoViewer.h"
#include "OptavoViewer.h"
#include "QtTestMain.h"

namespace {

// Reads the static meta-objects, so no controller is built, and compares what the controller class
// declares with literal lists. methodNames collects the names of one kind of method for the signal
// and invokable tests; the slot test walks the same index range itself because it also needs
// signatures and access. The last test sets the controller against the fake through interfaceOf. A
// change to the controller's interface therefore has to be repeated in the lists here and in the
// fake. Properties, signals and the fake are compared in order, the invokables as a set.
QStringList methodNames(const QMetaObject& meta, QMetaMethod::MethodType type) {
  QStringList names;
  // moc numbers a class's signals first, then its slots, then its invokables, each group in
  // declaration order. The names therefore come out in the order of the header, which is what the
  // signal test compares.
  for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
    if (meta.method(i).methodType() == type) names << QString::fromLatin1(meta.method(i).name());
  return names;
}

}  // namespace

// Qt Test runs the private slots in declaration order. They share no state, so one can be run
// alone by name or moved without touching the others.
class InterfaceTest : public QObject {
  Q_OBJECT

 private slots:
  // Each entry joins type and name, as in "int gridTool", so a property that keeps its name but
  // changes its type fails too.
  void propertiesInOrder() {
    const QMetaObject& meta = OptavoViewer::staticMetaObject;
    QStringList properties;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
      properties << QStringLiteral("%1 %2").arg(QLatin1String(meta.property(i).typeName()),
                                                QLatin1String(meta.property(i).name()));
    // The extra parentheses around the list keep the commas inside the braces from splitting it
    // into several macro arguments.
    QCOMPARE(properties, (QStringList{"double fps", "int gridTool", "int enableViewer", "int imageFormat",
                                      "int preferredFormat"}));
    // The four settings properties notify through signals that never fire;
    // fps has no notification.
    QVERIFY(!meta.property(meta.propertyOffset()).hasNotifySignal());
    // Starting one past the offset skips fps, which the list above has just proved to be the first
    // property. For the rest the name decides the signal: gridTool must notify through
    // gridToolChanged.
    for (int i = meta.propertyOffset() + 1; i < meta.propertyCount(); ++i)
      QCOMPARE(meta.property(i).notifySignal().name(), QByteArray(meta.property(i).name()) + "Changed");
  }

  // The order matters as well as the names: moving a signal in the header fails this test, and the
  // list here has to be moved with it.
  void signalsInOrder() {
    const QStringList expected{"isOptavoCamChanged",
                               "profilesNameChanged",
                               "applicationClosed",
                               "profileChanged",
                               "alert",
                               "deviceListChanged",
                               "recordBroke",
                               "speedChanged",
                               "vendorIdChanged",
                               "productIdChanged",
                               "uIdChanged",
                               "colorSpaceChanged",
                               "iSPVersionChanged",
                               "uVCVersionChanged",
                               "headerChanged",
                               "ospProfileAvailableChanged",
                               "cameraStatusChanged",
                               "formatListChanged",
                               "cameraFormatChanged",
                               "autoWhiteBalanceISPChanged",
                               "whiteBalanceTemperatureISPChanged",
                               "autoExposureISPChanged",
                               "exposureTimeISPChanged",
                               "exposureGainISPChanged",
                               "gammaISPChanged",
                               "saturationISPChanged",
                               "contrastISPChanged",
                               "sharpingISPChanged",
                               "denoiseISPChanged",
                               "filterISPChanged",
                               "backlightCompISPChanged",
                               "brightnessISPChanged",
                               "jpegQualISPChanged",
                               "flickISPChanged",
                               "zoomISPChanged",
                               "panISPChanged",
                               "tiltISPChanged",
                               "flipISPChanged",
                               "maxFPSChanged",
                               "autoExposureChanged",
                               "exposureGainChanged",
                               "propertyValueChanged",
                               "gridToolChanged",
                               "enableViewerChanged",
                               "imageFormatChanged",
                               "preferredFormatChanged",
                               "isMipiChanged",
                               "iSPDownloaderReplyProgress",
                               "iSPDownloaderFinished",
                               "iSPUpdaterReplyProgress",
                               "iSPUpdaterFinished",
                               "uVCDownloaderReplyProgress",
                               "uVCDownloaderFinished",
                               "uVCUpdaterReplyProgress",
                               "uVCUpdaterFinished",
                               "updatesChanged",
                               "updateInfoChanged",
                               "firmwareListChanged",
                               "downloaderReplyProgress",
                               "downloaderFinished",
                               "updaterReplyProgress",
                               "updaterFailed"};
    // Checks the literal list itself, so a line lost or doubled while editing it shows up here and
    // not as a difference in the controller.
    QCOMPARE(expected.size(), 62);
    // Names alone are compared, so a changed parameter list goes unnoticed here; the comparison
    // with the fake covers signatures.
    QCOMPARE(methodNames(OptavoViewer::staticMetaObject, QMetaMethod::Signal), expected);
  }

  // Walks the methods once, skips whatever is not a slot, and checks the access of each slot
  // inside the loop, so a second slot that is public fails there, before the list is compared.
  void oneProtectedSlot() {
    const QMetaObject& meta = OptavoViewer::staticMetaObject;
    QStringList slotSignatures;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
      const QMetaMethod method = meta.method(i);
      if (method.methodType() != QMetaMethod::Slot) continue;
      // Qt gives the signature in normalized form, without a space after the comma. The expected
      // text below has to be written the same way or it will not match.
      slotSignatures << QString::fromLatin1(method.methodSignature());
      QCOMPARE(method.access(), QMetaMethod::Protected);
    }
    QCOMPARE(slotSignatures, QStringList{"onCameraStatusChanged(int,utils::OP_CAM_STATUS)"});
  }

  // The names are grouped here by what they act on, not by their place in the header, so the
  // comparison must not depend on order.
  void invokablesByName() {
    const QStringList expected{
        // forwards to the focused camera
        "editProfileName", "addProfile", "deleteProfile", "saveProfile", "exportProfile", "importProfile",
        "isProfileAvailable", "activateProfile", "setDefaultProfile", "saveOSPProfile", "disableOSPProfile",
        "enableOSPProfile", "clearOSPProfile", "clickSetFormat", "setCameraStop", "setUVCMode", "getUVCValue",
        "getISPValue", "setISPTemperature", "setISPAutoWhiteBalance", "setISPAutoExposure",
        "setISPExposureTime", "setISPExposureGain", "setISPGamma", "setISPSaturation", "setISPContrast",
        "setISPSharping", "setISPDenoise", "setISPFilter", "setISPBacklightComp", "setISPBrightness",
        "setISPJpegQual", "setISPFlickMode", "setISPZoom", "setISPPan", "setISPTilt", "setISPFlip",
        "setPropertyValue", "getThroughPut", "getMaxFPS", "getGenI2CRead", "getSensorReg", "getAP1302I2CRead",
        "setThroughPut", "setMaxFPS", "setGenI2CWrite", "setSensorReg", "setAP1302I2CRead", "takeVideo",
        "stopTakeVideo", "runUVCUpdater", "runISPUpdater", "manualRunUVCUpdater", "manualRunISPUpdater",
        "rescueUVC", "retryUVCDownloader",
        // the camera of a tile
        "getDeviceList", "getDeviceName", "getDeviceLocation", "setCameraClose", "setDeviceWithProfile",
        "setISPDefault", "setUVCDefault", "activateOSPProfile", "activateProfileWithCameraIndex", "getFps",
        "getPreviewFps", "setVideoSink", "setImagePaintItem",
        // all cameras, the profile store
        "takePhoto", "getProfileNames", "isProfileAvailableWithDeviceName", "getDefaultProfileWithDeviceName",
        // the shell
        "getSysName", "setFocusViewer", "checkSDK", "getSDKVersion", "isSoftwareScene", "getIsImx",
        "getIsSupportEncode", "getImagePath", "getVideoPath", "getDownloadPath", "getSettingValue",
        "setImagePath", "setVideoPath", "getPreferredFormat", "getGridTool", "getEnableViewer",
        "getImageFormat", "setPreferredFormat", "setGridTool", "setEnableViewer", "setImageFormat",
        "getAutoRefresh", "getAutoCheckUpdate", "getPopUpUpdate", "getBetaUpdate", "allowConnectNetwork",
        "setAutoRefresh", "setAutoCheckUpdate", "setPopUpUpdate", "setBetaUpdate", "setSkipVersion",
        "checkUpdate", "checkFirmwareList", "runAppUpdater", "downloadAsFile", "exportLogFile",
        "exportReport", "openPhotoFolder", "openVideoFolder", "getCurrentDateTime"};
    QCOMPARE(expected.size(), 113);
    // This kind covers functions marked Q_INVOKABLE. Slots are reported as a kind of their own, so
    // onCameraStatusChanged is not in this list.
    const QStringList actual = methodNames(OptavoViewer::staticMetaObject, QMetaMethod::Method);
    // One method per name: a default argument would add a second one.
    QCOMPARE(actual.size(), 113);
    // A set drops repeats, so alone it would miss an overload: a second getFps makes 114 entries,
    // yet still 113 different names. The size check above catches that case, and this line catches
    // a renamed or exchanged method.
    QCOMPARE(QSet<QString>(actual.begin(), actual.end()), QSet<QString>(expected.begin(), expected.end()));
  }

  // The fake the QML tests run against answers exactly what the controller
  // offers, signature for signature, in the same order.
  void fakeMatchesTheController() {
    const QStringList real = interfaceOf(OptavoViewer::staticMetaObject);
    const QStringList fake = interfaceOf(FakeOptavoViewer::staticMetaObject);
    // Comparing entry by entry first makes a failure show the two entries that differ. The smaller
    // size bounds the index; if the fake merely lacks the last entry, this loop passes and the
    // size check after it fails.
    for (int i = 0; i < std::min(real.size(), fake.size()); ++i) QCOMPARE(fake[i], real[i]);
    QCOMPARE(fake.size(), real.size());
  }
};

// The class with Q_OBJECT is defined in this source file, so its moc output is included at the
// end, after the class it refers to.
OPTAVO_QT_TEST_MAIN(InterfaceTest)
#include "interface_test.moc"
