// The controller the QML talks to (context property "optavoViewer"). It binds
// the camera library, opens the profile store, owns the eight tile cameras,
// relays their signals to the QML and follows the focused tile, whose
// detailed signals (device list, current values, firmware progress) it
// re-wires to itself. Its Qt interface is exactly what the QML uses: five
// properties, sixty-two signals, one slot and the invokable methods below
// (no default arguments: each would add a method to the interface).
//
// The methods are defined by subject: OptavoViewer.cpp (construction, cameras,
// focus and the forwards), OptavoViewerSettings.cpp (settings),
// OptavoViewerNetwork.cpp (manifests and downloads) and
// OptavoViewerExport.cpp (log and report export).
//
// The demo build (OPTAVO_DEMO_BUILD) has an earlier interface: no preferred
// format, painted item, network switch or register tools; setDevice binds a
// tile by its sensor position; the exposure mode is on or off; the header
// lines come as a JSON array; and the profile export, the report and the
// file download ask for the target file with a save dialog of their own.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVideoSink>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#ifndef OPTAVO_DEMO_BUILD
#include "ImagePaintItem.h"
#endif
#include "Utils.h"

class Camera;
class QNetworkAccessManager;
class QNetworkReply;
class OptavosdkAdapter;
class ProfileController;

class OptavoViewer : public QObject {
  Q_OBJECT
  Q_PROPERTY(double fps MEMBER fps)
  Q_PROPERTY(int gridTool READ getGridTool WRITE setGridTool NOTIFY gridToolChanged)
  Q_PROPERTY(int enableViewer READ getEnableViewer WRITE setEnableViewer NOTIFY enableViewerChanged)
  Q_PROPERTY(int imageFormat READ getImageFormat WRITE setImageFormat NOTIFY imageFormatChanged)
#ifndef OPTAVO_DEMO_BUILD
  Q_PROPERTY(
      int preferredFormat READ getPreferredFormat WRITE setPreferredFormat NOTIFY preferredFormatChanged)
#endif

 public:
  static constexpr int kTiles = utils::kTiles;

  explicit OptavoViewer(QObject* parent = nullptr);
  ~OptavoViewer() override;

#ifdef OPTAVO_DEMO_BUILD
  // The save dialog of exportProfile, exportReport and downloadAsFile
  // (caption, start path, filter) -> chosen file, empty when cancelled.
  // Tests replace it.
  using SaveDialog = std::function<QString(const QString&, const QString&, const QString&)>;
  static SaveDialog saveDialog;
#endif

  // Profiles of the focused camera. The three that change the list answer
  // with the camera's profile names as the store holds them afterwards.
  Q_INVOKABLE QStringList editProfileName(int index, QString profileName);
  Q_INVOKABLE QStringList addProfile(QString profileName);
  Q_INVOKABLE QStringList deleteProfile(int index);
  Q_INVOKABLE void saveProfile(int index, QString controlMode);
  Q_INVOKABLE void exportProfile(int index, QString path);
  Q_INVOKABLE void importProfile(QString path);
  Q_INVOKABLE bool isProfileAvailable(int index);
  Q_INVOKABLE void activateProfile(int index);
  Q_INVOKABLE void setDefaultProfile(int index);
  Q_INVOKABLE void saveOSPProfile(QString controlMode);
  Q_INVOKABLE void disableOSPProfile();
  Q_INVOKABLE void enableOSPProfile();
  Q_INVOKABLE void clearOSPProfile();
  // Stream and values of the focused camera.
  Q_INVOKABLE void clickSetFormat(int deviceIdx, int formatIdx);
  Q_INVOKABLE void setCameraStop();
  Q_INVOKABLE void setUVCMode(bool mode);
  Q_INVOKABLE void getUVCValue();
  Q_INVOKABLE void getISPValue();
  // ISP controls of the focused camera.
  Q_INVOKABLE void setISPTemperature(double _temperature);
  Q_INVOKABLE void setISPAutoWhiteBalance(bool _autoWhiteBalance);
#ifdef OPTAVO_DEMO_BUILD
  Q_INVOKABLE void setISPAutoExposure(bool _autoExposure);
#else
  Q_INVOKABLE void setISPAutoExposure(int _autoExposure);
#endif
  Q_INVOKABLE void setISPExposureTime(int exp_time);
  Q_INVOKABLE void setISPExposureGain(int exp_gain);
  Q_INVOKABLE void setISPGamma(double _gamma);
  Q_INVOKABLE void setISPSaturation(double _saturation);
  Q_INVOKABLE void setISPContrast(double _contrast);
  Q_INVOKABLE void setISPSharping(double _sharping);
  Q_INVOKABLE void setISPDenoise(double _denoise);
  Q_INVOKABLE void setISPFilter(int _filter);
  Q_INVOKABLE void setISPBacklightComp(double _backlightComp);
  Q_INVOKABLE void setISPBrightness(double _brightness);
  Q_INVOKABLE void setISPJpegQual(int _qual);
  Q_INVOKABLE void setISPFlickMode(int _flick);
  Q_INVOKABLE void setISPZoom(double _zoom);
  Q_INVOKABLE void setISPPan(double _pan);
  Q_INVOKABLE void setISPTilt(double _tilt);
  Q_INVOKABLE bool setISPFlip(int _flip);
  // UVC controls of the focused camera.
  Q_INVOKABLE void setPropertyValue(utils::CAPTURE_PROPETIES _propeties, bool _flag, long _value);
#ifndef OPTAVO_DEMO_BUILD
  // Register access on the focused camera.
  Q_INVOKABLE QString getThroughPut();
  Q_INVOKABLE QString getMaxFPS();
  Q_INVOKABLE QString getGenI2CRead(QString _slvaddr, QString _reglen, QString _regaddr, QString _datalen);
  Q_INVOKABLE QString getSensorReg(QString _sid, QString _addr);
  Q_INVOKABLE QString getAP1302I2CRead(QString _addrReg);
  Q_INVOKABLE bool setThroughPut(QString _throughput);
  Q_INVOKABLE bool setMaxFPS(QString _max_fps);
  Q_INVOKABLE bool setGenI2CWrite(QString _slvaddr, QString _reglen, QString _regaddr, QString _datalen,
                                  QString _data);
  Q_INVOKABLE bool setSensorReg(QString _sid, QString _addr, QString _data);
  Q_INVOKABLE bool setAP1302I2CRead(QString _addrReg, QString _data);
#endif
  // Recording on the focused camera.
  Q_INVOKABLE void takeVideo();
  Q_INVOKABLE void stopTakeVideo();
  // Firmware updates of the focused camera.
  Q_INVOKABLE void runUVCUpdater(QString url);
  Q_INVOKABLE void runISPUpdater(QString url);
  Q_INVOKABLE void manualRunUVCUpdater(QString path);
  Q_INVOKABLE void manualRunISPUpdater(QString path);
  Q_INVOKABLE void rescueUVC(QString path);
  Q_INVOKABLE void retryUVCDownloader();
  // The camera of a given tile; a tile outside 0 to 7 does nothing and
  // answers the empty value.
  Q_INVOKABLE void getDeviceList(int viewer);
  Q_INVOKABLE QString getDeviceName(int index);
  Q_INVOKABLE QString getDeviceLocation(int index);
  Q_INVOKABLE void setCameraClose(int viewer);
#ifdef OPTAVO_DEMO_BUILD
  // Starts the camera of tile `viewer` on its own sensor position; the
  // device-list position is not used.
  Q_INVOKABLE void setDevice(int viewer, int deviceIdx);
#endif
  Q_INVOKABLE void setDeviceWithProfile(int viewer, int deviceIdx, int profileIdx);
  Q_INVOKABLE void setISPDefault(int viewer);
  Q_INVOKABLE void setUVCDefault(int viewer);
  Q_INVOKABLE void activateOSPProfile(int cameraIdx);
  Q_INVOKABLE void activateProfileWithCameraIndex(int cameraIdx, int index);
  Q_INVOKABLE double getFps(int viewer);
  Q_INVOKABLE double getPreviewFps(int viewer);
  Q_INVOKABLE void setVideoSink(int viewer, QVideoSink* newVideoSink);
#ifndef OPTAVO_DEMO_BUILD
  Q_INVOKABLE void setImagePaintItem(int viewer, ImagePaintItem* newImagePaintItem);
#endif
  // All cameras.
  Q_INVOKABLE void takePhoto();
  // The profile store, by the focused camera's device list.
  Q_INVOKABLE QStringList getProfileNames(int deviceIndex);
  Q_INVOKABLE bool isProfileAvailableWithDeviceName(int deviceIndex, int index);
  Q_INVOKABLE int getDefaultProfileWithDeviceName(QString deviceName);
  // The shell.
  Q_INVOKABLE QString getSysName();
  Q_INVOKABLE void setFocusViewer(int viewer);
  Q_INVOKABLE int checkSDK();
  Q_INVOKABLE QString getSDKVersion();
#ifndef OPTAVO_DEMO_BUILD
  Q_INVOKABLE bool isSoftwareScene();
#endif
  Q_INVOKABLE bool getIsImx();
  Q_INVOKABLE bool getIsSupportEncode();
  // Settings (OptavoViewerSettings.cpp).
  Q_INVOKABLE QString getImagePath();
  Q_INVOKABLE QString getVideoPath();
  Q_INVOKABLE QString getDownloadPath();
  Q_INVOKABLE QString getSettingValue(QString setting);
  Q_INVOKABLE void setImagePath(QString path);
  Q_INVOKABLE void setVideoPath(QString path);
#ifndef OPTAVO_DEMO_BUILD
  Q_INVOKABLE int getPreferredFormat();
#endif
  Q_INVOKABLE int getGridTool();
  Q_INVOKABLE int getEnableViewer();
  Q_INVOKABLE int getImageFormat();
#ifndef OPTAVO_DEMO_BUILD
  Q_INVOKABLE void setPreferredFormat(int preferredFormat);
#endif
  Q_INVOKABLE void setGridTool(int tool);
  Q_INVOKABLE void setEnableViewer(int viewer);
  Q_INVOKABLE void setImageFormat(int format);
  Q_INVOKABLE bool getAutoRefresh();
  Q_INVOKABLE bool getAutoCheckUpdate();
  Q_INVOKABLE bool getPopUpUpdate();
  Q_INVOKABLE bool getBetaUpdate();
#ifndef OPTAVO_DEMO_BUILD
  Q_INVOKABLE bool allowConnectNetwork();
#endif
  Q_INVOKABLE void setAutoRefresh(bool autoRefresh);
  Q_INVOKABLE void setAutoCheckUpdate(bool autoCheckUpdate);
  Q_INVOKABLE void setPopUpUpdate(bool popUpUpdate);
  Q_INVOKABLE void setBetaUpdate(bool betaUpdate);
  Q_INVOKABLE void setSkipVersion();
  // Manifests and downloads (OptavoViewerNetwork.cpp).
  Q_INVOKABLE void checkUpdate();
  Q_INVOKABLE void checkFirmwareList();
  Q_INVOKABLE void runAppUpdater();
#ifdef OPTAVO_DEMO_BUILD
  // `path`: the proposed file name; `filter`: the dialog's file types.
  Q_INVOKABLE void downloadAsFile(QString url, QString path, QString defaultSuffix, QString filter);
#else
  Q_INVOKABLE void downloadAsFile(QString url, QString path, QString defaultSuffix);
#endif
  // Log and report export (OptavoViewerExport.cpp).
  Q_INVOKABLE void exportLogFile(QString path);
#ifdef OPTAVO_DEMO_BUILD
  Q_INVOKABLE void exportReport();
#else
  Q_INVOKABLE void exportReport(QString path);
#endif
  Q_INVOKABLE void openPhotoFolder();
  Q_INVOKABLE void openVideoFolder();
  Q_INVOKABLE QString getCurrentDateTime();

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
#ifdef OPTAVO_DEMO_BUILD
  void headerChanged(int cameraIdx, QJsonArray header);
#else
  void headerChanged(int cameraIdx, QStringList header);
#endif
  void ospProfileAvailableChanged(int cameraIdx, bool ospProfileAvailable);
  void cameraStatusChanged(int index, utils::OP_CAM_STATUS status);
  void formatListChanged(int cameraIdx, QVariantMap QvzFormatListMap);
  void cameraFormatChanged(int cameraIdx, bool uvcMode, QString format, uint16_t width, uint16_t height,
                           uint8_t fps);
  void autoWhiteBalanceISPChanged(bool enable, bool autoWhiteBalance);
  void whiteBalanceTemperatureISPChanged(bool enable, uint16_t whiteBalanceTemperature,
                                         bool autoWhiteBalance);
#ifdef OPTAVO_DEMO_BUILD
  void autoExposureISPChanged(bool enable, bool autoExposure);
  void exposureTimeISPChanged(bool enable, uint32_t exp_time, bool autoExposure);
  void exposureGainISPChanged(bool enable, uint8_t exp_gain, bool autoExposure);
#else
  void autoExposureISPChanged(bool enable, int autoExposure);
  void exposureTimeISPChanged(bool enable, uint32_t exp_time, int autoExposure);
  void exposureGainISPChanged(bool enable, uint8_t exp_gain, int autoExposure);
#endif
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
#ifndef OPTAVO_DEMO_BUILD
  void preferredFormatChanged(int preferredFormat);
#endif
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

 public:
  // Called once the event loop has ended, before the window and its video
  // items are destroyed: every tile's renderer lets go of them while the
  // capture threads may still be running.
  void releaseVideoOutputs();
  // Called once the event loop has ended, before the renderers, the QML
  // engine and the application go: waits (bounded) for the photos being
  // saved, which take the shown frame through all three.
  void finishPhotos();

 private:
  // Tests reach the cameras through a struct of their own.
  friend struct OptavoViewerTestAccess;

  // The camera of tile `viewer`, or null outside 0 to 7.
  Camera* tile(int viewer) const;

  // Manifests and downloads (OptavoViewerNetwork.cpp). The handlers are
  // plain members, not slots, so that the Qt interface stays the QML's.
  void fetchManifest(const char* startLine, const char* path, void (OptavoViewer::*finished)(QNetworkReply*),
                     void (OptavoViewer::*changed)(QByteArray));
  void checkUpdateFinished(QNetworkReply* reply);
  void checkFirmwareListFinished(QNetworkReply* reply);
  void appUpdaterReplyProgress(qlonglong bytesRead, qlonglong totalBytes, double progress);
  void appUpdaterFinished(const QString& path);
  void appUpdaterFailed();
  // Starts the downloaded update at `path`, or reports why not; quits the
  // application once something was started.
  void startAppUpdate(const QString& path);
  // One download tool for `url`, wired to the three handlers, started.
  void startDownload(const QString& url, const QString& folder, const QString& fileName,
                     void (OptavoViewer::*progress)(qlonglong, qlonglong, double),
                     void (OptavoViewer::*finished)(const QString&), void (OptavoViewer::*failed)());
  void onDownloaderReplyProgress(qlonglong bytesRead, qlonglong totalBytes, double progress);
  void onDownloaderFinished(const QString& path);
  void onDownloaderFailed();

  std::unique_ptr<OptavosdkAdapter> adapter;
  std::unique_ptr<ProfileController> profileController;
  double fps = 0.0;
  int sdkStatus = 1;
  QJsonObject updateManifest;
  std::vector<Camera*> cameras;
  Camera* focusCamera = nullptr;
  int focusViewer = -1;
  // The focused camera's thirty relays, undone when the focus moves.
  std::vector<QMetaObject::Connection> focusConnections;
  // One network manager for every manifest fetch, made at the first fetch
  // (the application object exists by then) and owned by the application,
  // which goes before the controller.
  QPointer<QNetworkAccessManager> networkManager;
};
