// A stand-in for the controller `OptavoViewer` that the QML tests set as the
// context property "optavoViewer". Its Qt interface is the controller's, name
// for name and type for type (interfaceOf() lists it, so a test can hold the
// two meta-objects equal); every call is logged with its arguments and
// answers a scripted result or the type's empty value. The tests drive it
// through a FakeControllerProbe.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QVideoSink>

#include <cstdint>

#include "Utils.h"

#if __has_include("ImagePaintItem.h")
#include "ImagePaintItem.h"
#else
// The painted video item is built with the tiles; until then the fake only
// passes its pointer on.
class ImagePaintItem;
Q_DECLARE_OPAQUE_POINTER(ImagePaintItem*)
#endif

// One line per member of a meta-object's own interface: "property <type>
// <name>", "signal <signature>", "<access> slot <signature>" and "invokable
// <return type> <signature>", in declaration order.
QStringList interfaceOf(const QMetaObject& meta);

class FakeOptavoViewer : public QObject {
  Q_OBJECT
  Q_PROPERTY(double fps MEMBER fps)
  Q_PROPERTY(int gridTool READ getGridTool WRITE setGridTool NOTIFY gridToolChanged)
  Q_PROPERTY(int enableViewer READ getEnableViewer WRITE setEnableViewer NOTIFY enableViewerChanged)
  Q_PROPERTY(int imageFormat READ getImageFormat WRITE setImageFormat NOTIFY imageFormatChanged)
  Q_PROPERTY(
      int preferredFormat READ getPreferredFormat WRITE setPreferredFormat NOTIFY preferredFormatChanged)

 public:
  explicit FakeOptavoViewer(QObject* parent = nullptr);

  // The log: one entry per call, {"name": method, "args": [arguments]}.
  QVariantList calls;
  // Scripted results by method name.
  QVariantMap results;

  // profiles
  Q_INVOKABLE QStringList editProfileName(int index, QString profileName) {
    return answer<QStringList>(__func__, {index, profileName});
  }
  Q_INVOKABLE QStringList addProfile(QString profileName) {
    return answer<QStringList>(__func__, {profileName});
  }
  Q_INVOKABLE QStringList deleteProfile(int index) { return answer<QStringList>(__func__, {index}); }
  Q_INVOKABLE void saveProfile(int index, QString controlMode) { log(__func__, {index, controlMode}); }
  Q_INVOKABLE void exportProfile(int index, QString path) { log(__func__, {index, path}); }
  Q_INVOKABLE void importProfile(QString path) { log(__func__, {path}); }
  Q_INVOKABLE bool isProfileAvailable(int index) { return answer<bool>(__func__, {index}); }
  Q_INVOKABLE void activateProfile(int index) { log(__func__, {index}); }
  Q_INVOKABLE void setDefaultProfile(int index) { log(__func__, {index}); }
  Q_INVOKABLE void saveOSPProfile(QString controlMode) { log(__func__, {controlMode}); }
  Q_INVOKABLE void disableOSPProfile() { log(__func__); }
  Q_INVOKABLE void enableOSPProfile() { log(__func__); }
  Q_INVOKABLE void clearOSPProfile() { log(__func__); }
  // stream and values
  Q_INVOKABLE void clickSetFormat(int deviceIdx, int formatIdx) { log(__func__, {deviceIdx, formatIdx}); }
  Q_INVOKABLE void setCameraStop() { log(__func__); }
  Q_INVOKABLE void setUVCMode(bool mode) { log(__func__, {mode}); }
  Q_INVOKABLE void getUVCValue() { log(__func__); }
  Q_INVOKABLE void getISPValue() { log(__func__); }
  // ISP controls
  Q_INVOKABLE void setISPTemperature(double _temperature) { log(__func__, {_temperature}); }
  Q_INVOKABLE void setISPAutoWhiteBalance(bool _autoWhiteBalance) { log(__func__, {_autoWhiteBalance}); }
  Q_INVOKABLE void setISPAutoExposure(int _autoExposure) { log(__func__, {_autoExposure}); }
  Q_INVOKABLE void setISPExposureTime(int exp_time) { log(__func__, {exp_time}); }
  Q_INVOKABLE void setISPExposureGain(int exp_gain) { log(__func__, {exp_gain}); }
  Q_INVOKABLE void setISPGamma(double _gamma) { log(__func__, {_gamma}); }
  Q_INVOKABLE void setISPSaturation(double _saturation) { log(__func__, {_saturation}); }
  Q_INVOKABLE void setISPContrast(double _contrast) { log(__func__, {_contrast}); }
  Q_INVOKABLE void setISPSharping(double _sharping) { log(__func__, {_sharping}); }
  Q_INVOKABLE void setISPDenoise(double _denoise) { log(__func__, {_denoise}); }
  Q_INVOKABLE void setISPFilter(int _filter) { log(__func__, {_filter}); }
  Q_INVOKABLE void setISPBacklightComp(double _backlightComp) { log(__func__, {_backlightComp}); }
  Q_INVOKABLE void setISPBrightness(double _brightness) { log(__func__, {_brightness}); }
  Q_INVOKABLE void setISPJpegQual(int _qual) { log(__func__, {_qual}); }
  Q_INVOKABLE void setISPFlickMode(int _flick) { log(__func__, {_flick}); }
  Q_INVOKABLE void setISPZoom(double _zoom) { log(__func__, {_zoom}); }
  Q_INVOKABLE void setISPPan(double _pan) { log(__func__, {_pan}); }
  Q_INVOKABLE void setISPTilt(double _tilt) { log(__func__, {_tilt}); }
  Q_INVOKABLE bool setISPFlip(int _flip) { return answer<bool>(__func__, {_flip}); }
  // UVC controls
  Q_INVOKABLE void setPropertyValue(utils::CAPTURE_PROPETIES _propeties, bool _flag, long _value) {
    log(__func__, {static_cast<int>(_propeties), _flag, qlonglong(_value)});
  }
  // register access
  Q_INVOKABLE QString getThroughPut() { return answer<QString>(__func__); }
  Q_INVOKABLE QString getMaxFPS() { return answer<QString>(__func__); }
  Q_INVOKABLE QString getGenI2CRead(QString _slvaddr, QString _reglen, QString _regaddr, QString _datalen) {
    return answer<QString>(__func__, {_slvaddr, _reglen, _regaddr, _datalen});
  }
  Q_INVOKABLE QString getSensorReg(QString _sid, QString _addr) {
    return answer<QString>(__func__, {_sid, _addr});
  }
  Q_INVOKABLE QString getAP1302I2CRead(QString _addrReg) { return answer<QString>(__func__, {_addrReg}); }
  Q_INVOKABLE bool setThroughPut(QString _throughput) { return answer<bool>(__func__, {_throughput}); }
  Q_INVOKABLE bool setMaxFPS(QString _max_fps) { return answer<bool>(__func__, {_max_fps}); }
  Q_INVOKABLE bool setGenI2CWrite(QString _slvaddr, QString _reglen, QString _regaddr, QString _datalen,
                                  QString _data) {
    return answer<bool>(__func__, {_slvaddr, _reglen, _regaddr, _datalen, _data});
  }
  Q_INVOKABLE bool setSensorReg(QString _sid, QString _addr, QString _data) {
    return answer<bool>(__func__, {_sid, _addr, _data});
  }
  Q_INVOKABLE bool setAP1302I2CRead(QString _addrReg, QString _data) {
    return answer<bool>(__func__, {_addrReg, _data});
  }
  // recording
  Q_INVOKABLE void takeVideo() { log(__func__); }
  Q_INVOKABLE void stopTakeVideo() { log(__func__); }
  // firmware update
  Q_INVOKABLE void runUVCUpdater(QString url) { log(__func__, {url}); }
  Q_INVOKABLE void runISPUpdater(QString url) { log(__func__, {url}); }
  Q_INVOKABLE void manualRunUVCUpdater(QString path) { log(__func__, {path}); }
  Q_INVOKABLE void manualRunISPUpdater(QString path) { log(__func__, {path}); }
  Q_INVOKABLE void rescueUVC(QString path) { log(__func__, {path}); }
  Q_INVOKABLE void retryUVCDownloader() { log(__func__); }
  // the camera of a given tile
  Q_INVOKABLE void getDeviceList(int viewer) { log(__func__, {viewer}); }
  Q_INVOKABLE QString getDeviceName(int index) { return answer<QString>(__func__, {index}); }
  Q_INVOKABLE QString getDeviceLocation(int index) { return answer<QString>(__func__, {index}); }
  Q_INVOKABLE void setCameraClose(int viewer) { log(__func__, {viewer}); }
  Q_INVOKABLE void setDeviceWithProfile(int viewer, int deviceIdx, int profileIdx) {
    log(__func__, {viewer, deviceIdx, profileIdx});
  }
  Q_INVOKABLE void setISPDefault(int viewer) { log(__func__, {viewer}); }
  Q_INVOKABLE void setUVCDefault(int viewer) { log(__func__, {viewer}); }
  Q_INVOKABLE void activateOSPProfile(int cameraIdx) { log(__func__, {cameraIdx}); }
  Q_INVOKABLE void activateProfileWithCameraIndex(int cameraIdx, int index) {
    log(__func__, {cameraIdx, index});
  }
  Q_INVOKABLE double getFps(int viewer) { return answer<double>(__func__, {viewer}); }
  Q_INVOKABLE double getPreviewFps(int viewer) { return answer<double>(__func__, {viewer}); }
  Q_INVOKABLE void setVideoSink(int viewer, QVideoSink* newVideoSink) {
    log(__func__, {viewer, QVariant::fromValue(static_cast<QObject*>(newVideoSink))});
  }
  Q_INVOKABLE void setImagePaintItem(int viewer, ImagePaintItem* newImagePaintItem) {
    log(__func__, {viewer, quintptr(newImagePaintItem)});
  }
  // all cameras
  Q_INVOKABLE void takePhoto() { log(__func__); }
  // the profile store
  Q_INVOKABLE QStringList getProfileNames(int deviceIndex) {
    return answer<QStringList>(__func__, {deviceIndex});
  }
  Q_INVOKABLE bool isProfileAvailableWithDeviceName(int deviceIndex, int index) {
    return answer<bool>(__func__, {deviceIndex, index});
  }
  Q_INVOKABLE int getDefaultProfileWithDeviceName(QString deviceName) {
    return answer<int>(__func__, {deviceName});
  }
  // the shell
  Q_INVOKABLE QString getSysName() { return answer<QString>(__func__); }
  Q_INVOKABLE void setFocusViewer(int viewer) { log(__func__, {viewer}); }
  Q_INVOKABLE int checkSDK() { return answer<int>(__func__); }
  Q_INVOKABLE QString getSDKVersion() { return answer<QString>(__func__); }
  Q_INVOKABLE bool isSoftwareScene() { return answer<bool>(__func__); }
  Q_INVOKABLE bool getIsImx() { return answer<bool>(__func__); }
  Q_INVOKABLE bool getIsSupportEncode() { return answer<bool>(__func__); }
  // settings
  Q_INVOKABLE QString getImagePath() { return answer<QString>(__func__); }
  Q_INVOKABLE QString getVideoPath() { return answer<QString>(__func__); }
  Q_INVOKABLE QString getDownloadPath() { return answer<QString>(__func__); }
  Q_INVOKABLE QString getSettingValue(QString setting) { return answer<QString>(__func__, {setting}); }
  Q_INVOKABLE void setImagePath(QString path) { log(__func__, {path}); }
  Q_INVOKABLE void setVideoPath(QString path) { log(__func__, {path}); }
  Q_INVOKABLE int getPreferredFormat() { return answer<int>(__func__); }
  Q_INVOKABLE int getGridTool() { return answer<int>(__func__); }
  Q_INVOKABLE int getEnableViewer() { return answer<int>(__func__); }
  Q_INVOKABLE int getImageFormat() { return answer<int>(__func__); }
  Q_INVOKABLE void setPreferredFormat(int preferredFormat) { log(__func__, {preferredFormat}); }
  Q_INVOKABLE void setGridTool(int tool) { log(__func__, {tool}); }
  Q_INVOKABLE void setEnableViewer(int viewer) { log(__func__, {viewer}); }
  Q_INVOKABLE void setImageFormat(int format) { log(__func__, {format}); }
  Q_INVOKABLE bool getAutoRefresh() { return answer<bool>(__func__); }
  Q_INVOKABLE bool getAutoCheckUpdate() { return answer<bool>(__func__); }
  Q_INVOKABLE bool getPopUpUpdate() { return answer<bool>(__func__); }
  Q_INVOKABLE bool getBetaUpdate() { return answer<bool>(__func__); }
  Q_INVOKABLE bool allowConnectNetwork() { return answer<bool>(__func__); }
  Q_INVOKABLE void setAutoRefresh(bool autoRefresh) { log(__func__, {autoRefresh}); }
  Q_INVOKABLE void setAutoCheckUpdate(bool autoCheckUpdate) { log(__func__, {autoCheckUpdate}); }
  Q_INVOKABLE void setPopUpUpdate(bool popUpUpdate) { log(__func__, {popUpUpdate}); }
  Q_INVOKABLE void setBetaUpdate(bool betaUpdate) { log(__func__, {betaUpdate}); }
  Q_INVOKABLE void setSkipVersion() { log(__func__); }
  // manifests, application update, export
  Q_INVOKABLE void checkUpdate() { log(__func__); }
  Q_INVOKABLE void checkFirmwareList() { log(__func__); }
  Q_INVOKABLE void runAppUpdater() { log(__func__); }
  Q_INVOKABLE void downloadAsFile(QString url, QString path, QString defaultSuffix) {
    log(__func__, {url, path, defaultSuffix});
  }
  Q_INVOKABLE void exportLogFile(QString path) { log(__func__, {path}); }
  Q_INVOKABLE void exportReport(QString path) { log(__func__, {path}); }
  Q_INVOKABLE void openPhotoFolder() { log(__func__); }
  Q_INVOKABLE void openVideoFolder() { log(__func__); }
  Q_INVOKABLE QString getCurrentDateTime() { return answer<QString>(__func__); }

 signals:
  void isOptavoCamChanged(int cameraIdx, bool isOptavoCam, bool controlISP);
  void profilesNameChanged(int cameraIdx, QStringList profilesName, int defaultIndex);
  void applicationClosed();
  void profileChanged();
  void alert(QString title, QString content);
  void deviceListChanged(QJsonObject deviceList);
  void recordBroke();
  void speedChanged(int cameraIdx, QString speed);
  void vendorIdChanged(int cameraIdx, QString id);
  void productIdChanged(int cameraIdx, QString id);
  void uIdChanged(int cameraIdx, QString id);
  void colorSpaceChanged(int cameraIdx, QString color);
  void iSPVersionChanged(int cameraIdx, QString version);
  void uVCVersionChanged(int cameraIdx, QString version);
  void headerChanged(int cameraIdx, QStringList header);
  void ospProfileAvailableChanged(int cameraIdx, bool ospProfileAvailable);
  void cameraStatusChanged(int index, utils::OP_CAM_STATUS status);
  void formatListChanged(int cameraIdx, QVariantMap QvzFormatListMap);
  void cameraFormatChanged(int cameraIdx, bool uvcMode, QString format, uint16_t width, uint16_t height,
                           uint8_t fps);
  void autoWhiteBalanceISPChanged(bool enable, bool autoWhiteBalance);
  void whiteBalanceTemperatureISPChanged(bool enable, uint16_t whiteBalanceTemperature,
                                         bool autoWhiteBalance);
  void autoExposureISPChanged(bool enable, int autoExposure);
  void exposureTimeISPChanged(bool enable, uint32_t exp_time, int autoExposure);
  void exposureGainISPChanged(bool enable, uint8_t exp_gain, int autoExposure);
  void gammaISPChanged(bool enable, double value);
  void saturationISPChanged(bool enable, double value);
  void contrastISPChanged(bool enable, double value);
  void sharpingISPChanged(bool enable, double value);
  void denoiseISPChanged(bool enable, double denoise);
  void filterISPChanged(bool enable, int filter);
  void backlightCompISPChanged(bool enable, double value);
  void brightnessISPChanged(bool enable, double value);
  void jpegQualISPChanged(bool enable, int qual);
  void flickISPChanged(bool enable, int flick);
  void zoomISPChanged(bool enable, double zoom);
  void panISPChanged(bool enable, double pan);
  void tiltISPChanged(bool enable, double tilt);
  void flipISPChanged(bool enable, int flip);
  void maxFPSChanged(uint8_t max_fps);
  void autoExposureChanged(bool autoExposure);
  void exposureGainChanged(uint8_t exp_gain);
  void propertyValueChanged(utils::CAPTURE_PROPETIES property, bool enable, int min, int max, int step,
                            int value, bool flag);
  void gridToolChanged(int gridTool);
  void enableViewerChanged(int viewer);
  void imageFormatChanged(int imageFormat);
  void preferredFormatChanged(int preferredFormat);
  void isMipiChanged(int cameraIdx, bool isMipi);
  void iSPDownloaderReplyProgress(QString progress);
  void iSPDownloaderFinished(int err);
  void iSPUpdaterReplyProgress(int progress);
  void iSPUpdaterFinished(int err);
  void uVCDownloaderReplyProgress(QString progress);
  void uVCDownloaderFinished(int err);
  void uVCUpdaterReplyProgress(int progress);
  void uVCUpdaterFinished(int err);
  void updatesChanged(QJsonObject updates);
  void updateInfoChanged(QByteArray updateInfo);
  void firmwareListChanged(QByteArray firmwareList);
  void downloaderReplyProgress(QString progress);
  void downloaderFinished(int err);
  void updaterReplyProgress(QString progress);
  void updaterFailed();

 protected slots:
  void onCameraStatusChanged(int cameraIdx, utils::OP_CAM_STATUS status);

 private:
  double fps = 0.0;

  QVariant log(const char* name, const QVariantList& args = {});
  template <typename T>
  T answer(const char* name, const QVariantList& args = {}) {
    return log(name, args).value<T>();
  }
};

// The tests' handle on the fake, set as the context property
// "fakeController": the call log, the scripted results and any of the
// fake's signals on demand.
class FakeControllerProbe : public QObject {
  Q_OBJECT

 public:
  explicit FakeControllerProbe(FakeOptavoViewer* fake, QObject* parent = nullptr);

  // Every call so far, as {"name", "args"} entries in call order.
  Q_INVOKABLE QVariantList calls() const;
  // The argument lists of the calls of one method, in call order.
  Q_INVOKABLE QVariantList callsOf(const QString& name) const;
  Q_INVOKABLE int count(const QString& name) const;
  Q_INVOKABLE void clearCalls();
  // The value the method answers from now on.
  Q_INVOKABLE void setResult(const QString& name, const QVariant& value);
  // Emits the fake's signal `name` with `args` converted to its parameter
  // types; false when there is no such signal or an argument does not fit.
  Q_INVOKABLE bool emitSignal(const QString& name, const QVariantList& args = {});
  // The address of a painted item as setImagePaintItem logs it.
  Q_INVOKABLE quintptr addressOf(QObject* item) const {
    return quintptr(qobject_cast<ImagePaintItem*>(item));
  }

 private:
  FakeOptavoViewer* fake;

  // Links the user interface opens in the desktop's browser or mail program:
  // once caught, the URLs of these schemes end up here instead, so no test
  // starts a program of the desktop. The handlers go with the probe.
 public:
  ~FakeControllerProbe() override;
  Q_INVOKABLE void catchUrls(const QStringList& schemes);
  // Every caught URL so far, as text, in the order opened.
  Q_INVOKABLE QStringList openedUrls() const { return urls; }
  Q_INVOKABLE void clearOpenedUrls() { urls.clear(); }

 public slots:
  void openUrl(const QUrl& url) { urls.append(url.toString(QUrl::FullyEncoded)); }

 private:
  QStringList urls;
  QStringList caughtSchemes;
};

// The log sink's stand-in, set as the context property "logger".
class FakeLogger : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  void sendLogger(QString line);
};

class QQmlEngine;

// Registers the module "com.korvalin.util" 1.0 (the `Utils` enums and the
// item type `ImagePaintItem`) as the viewer does, once per process.
void registerViewerModule();

// Sets the context properties the bundle expects on `engine`'s root
// context: a fresh FakeOptavoViewer as "optavoViewer" with its probe as
// "fakeController", a FakeLogger as "logger", and "assetNames", the file
// names of the bundle's /assets folder. The engine owns them.
FakeOptavoViewer* installFakeController(QQmlEngine* engine);
