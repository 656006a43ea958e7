// The engine behind one of the viewer's video tiles: one library camera
// handle for the tile's whole life, the device list and the device switch,
// start-up, formats and stream state, information and current values,
// controls and register tools, profiles and the on-sensor profile, photo and
// recording requests and firmware updates. Everything is reported to the user
// interface through Qt signals; the controller calls the public methods on
// the GUI thread.
//
// Slow work (device switch, format change, close, profile activations, the
// start and end of firmware updates) runs as this tile's tasks: one at a time,
// in the order requested, on a pool of threads of its own for blocking camera
// work. While a task of the tile is queued or running, the GUI thread's calls
// into the library return their failure value without calling it.
//
// The methods are defined in several files by subject: Camera.cpp (object,
// device selection, start-up, formats, stream state and the task queue),
// CameraValues.cpp (information and current values), CameraControls.cpp
// (controls and register access), CameraProfiles.cpp (profiles and the
// on-sensor profile), CameraMedia.cpp (photo and recording requests) and
// CameraFirmware.cpp (firmware downloads and updates).
#pragma once

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "CameraCaptureThread.h"
#include "CameraFrameRenderer.h"
#include "CameraTaskQueue.h"
#include "OptavosdkAdapter.h"
#include "ProfileController.h"
#include "Utils.h"

class PhotoSaverThread;

class Camera : public QObject {
  Q_OBJECT

 public:
  Camera(int cameraIdx, OptavosdkAdapter* adapter, ProfileController* profileController,
         QObject* parent = nullptr);
  // Ends the threads first (endThreads); a capture thread that does not end
  // in time is then waited for without a limit.
  ~Camera() override;

  // Ends the photo and capture threads for good, before the camera goes at
  // shut-down: false when the capture thread did not end within its time
  // limit. It has been asked to close and uses the camera until it ends, so
  // such a camera is left to the end of the process, not deleted.
  bool endThreads();

  // Read directly by the controller.
  CameraFrameRenderer* renderer = nullptr;
  std::atomic<double> fps{0};
  std::atomic<utils::OP_CAM_STATUS> status{utils::OP_CAM_STOP};

  int index() const { return cameraIdx; }

  // Device list and device switch.
  void getDeviceList();
  QString getDeviceNameFromList(int index);
  void setDeviceWithProfile(int deviceIndex, int profileIndex);
#ifdef OPTAVO_DEMO_BUILD
  // The demo binds each tile to the camera on its own sensor position: the
  // argument is not used (setDeviceWithProfile with no profile).
  void setDevice(int deviceIndex);
#endif

  // Start-up, formats and stream state.
  QString getDeviceName();
  QString getDeviceLocation();
  void clickSetFormat(int deviceIndex, int formatIndex);
  void setCameraStop();
  void setCameraClose();

  // Information and current values.
  void getCameraValue();
  void getUVCValue();
  void getISPValue();
#ifndef OPTAVO_DEMO_BUILD
  static int aeModeToIndex(utils::AE_MODE_STATUS mode);
  static utils::AE_MODE_STATUS indexToAeMode(int index);
#endif

  // Controls and register access.
  void setUVCMode(bool uvcMode);
  void setPropertyValue(utils::CAPTURE_PROPETIES property, bool autoFlag, long value);
  void setUVCDefault();
  void setISPDefault();
  void setISPTemperature(double temperature);
  void setISPAutoWhiteBalance(bool autoWhiteBalance);
#ifdef OPTAVO_DEMO_BUILD
  // Automatic exposure on or off.
  void setISPAutoExposure(bool autoExposure);
#else
  void setISPAutoExposure(int index);
#endif
  void setISPExposureTime(int exposureTime);
  void setISPExposureGain(int exposureGain);
  void setISPGamma(double gamma);
  void setISPSaturation(double saturation);
  void setISPContrast(double contrast);
  void setISPSharping(double sharping);
  void setISPDenoise(double denoise);
  void setISPBacklightComp(double backlightComp);
  void setISPBrightness(double brightness);
  void setISPJpegQual(int qual);
  void setISPFlickMode(int flick);
  void setISPFilter(int filter);
  void setISPZoom(double zoom);
  void setISPPan(double pan);
  void setISPTilt(double tilt);
  bool setISPFlip(int flip);
#ifndef OPTAVO_DEMO_BUILD
  QString getThroughPut();
  bool setThroughPut(QString decimal);
  QString getMaxFPS();
  bool setMaxFPS(QString decimal);
  QString getGenI2CRead(QString slaveAddress, QString registerLength, QString registerAddress,
                        QString dataLength);
  bool setGenI2CWrite(QString slaveAddress, QString registerLength, QString registerAddress,
                      QString dataLength, QString data);
  QString getSensorReg(QString sensorId, QString address);
  bool setSensorReg(QString sensorId, QString address, QString data);
  QString getAP1302I2CRead(QString address);
  bool setAP1302I2CRead(QString address, QString data);
#endif

  // Profiles and the on-sensor profile.
  void setDefaultProfile(int profile);
  // These three answer with the camera's profile names as the store holds
  // them after the change (unchanged when it failed), for the UI to list.
  QStringList editProfileName(int index, QString name);
  QStringList addProfile(QString name);
  QStringList deleteProfile(int index);
  void saveProfile(int index, QString controlMode);
  void exportProfile(int index, QString path);
  void importProfile(QString path);
  void activateProfile(int index);
  bool isProfileAvailable(int index);
  void saveOSPProfile(QString controlMode);
  void activateOSPProfile();
  void clearOSPProfile();
  void enableOSPProfile();
  void disableOSPProfile();

  // Photo and recording requests.
  void takePhoto();
  // Waits for the photo being saved until `deadline` (one still waiting
  // for its turn is started first); a saver still running then is asked
  // to stop, its unfinished file removed, and it is left to the end of the
  // process (it holds all it uses). Called at
  // shut-down before the renderer and the application go (a photo takes
  // the shown frame through both) and by the destructor.
  void finishPhotos(QDeadlineTimer deadline);
  // How long the photos being saved are waited for at shut-down.
  static constexpr int kPhotoWaitMs = 10000;
  void takeVideo();
  void stopTakeVideo();

  // Firmware downloads and updates.
  void runUVCUpdater(QString url);
  void manualRunUVCUpdater(QString path);
  void rescueUVC(QString path);
  void retryUVCDownloader();
  void runISPUpdater(QString url);
  void manualRunISPUpdater(QString path);
  int getMiniFormat(utils::OpFormat& format);

 signals:
  void isOptavoCamChanged(int cameraIdx, bool isOptavoCam, bool controlISP);
  void profilesNameChanged(int cameraIdx, QStringList profilesName, int defaultIndex);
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
  void cameraStatusChanged(int cameraIdx, utils::OP_CAM_STATUS status);
  void formatListChanged(int cameraIdx, QVariantMap formats);
  void cameraFormatChanged(int cameraIdx, bool uvcMode, QString format, uint16_t width, uint16_t height,
                           uint8_t fps);
  void ospProfileAvailableChanged(int cameraIdx, bool ospProfileAvailable);
  void autoWhiteBalanceISPChanged(bool enable, bool autoWhiteBalance);
  void whiteBalanceTemperatureISPChanged(bool enable, uint16_t whiteBalanceTemperature,
                                         bool autoWhiteBalance);
#ifdef OPTAVO_DEMO_BUILD
  // autoExposure: the exposure mode is automatic exposure.
  void autoExposureISPChanged(bool enable, bool autoExposure);
  void exposureTimeISPChanged(bool enable, uint32_t exp_time, bool autoExposure);
  void exposureGainISPChanged(bool enable, uint8_t exp_gain, bool autoExposure);
#else
  void autoExposureISPChanged(bool enable, int autoExposure);
  void exposureTimeISPChanged(bool enable, uint32_t exp_time, int autoExposure);
  void exposureGainISPChanged(bool enable, uint8_t exp_gain, int autoExposure);
#endif
  void gammaISPChanged(bool enable, double gamma);
  void saturationISPChanged(bool enable, double saturation);
  void contrastISPChanged(bool enable, double contrast);
  void sharpingISPChanged(bool enable, double sharping);
  void denoiseISPChanged(bool enable, double denoise);
  void filterISPChanged(bool enable, int filter);
  void backlightCompISPChanged(bool enable, double backlightComp);
  void brightnessISPChanged(bool enable, double brightness);
  void jpegQualISPChanged(bool enable, int qual);
  void flickISPChanged(bool enable, int flick);
  void zoomISPChanged(bool enable, double zoom);
  void panISPChanged(bool enable, double pan);
  void tiltISPChanged(bool enable, double tilt);
  void flipISPChanged(bool enable, int flip);
  void autoExposureChanged(bool autoExposure);
  void exposureGainChanged(uint8_t exp_gain);
  void propertyValueChanged(utils::CAPTURE_PROPETIES property, bool enable, int min, int max, int step,
                            int value, bool flag);
  void gridToolChanged(int gridTool);
  void isMipiChanged(int cameraIdx, bool isMipi);
  void iSPDownloaderReplyProgress(QString progress);
  void iSPDownloaderFinished(int err);
  void iSPUpdaterReplyProgress(int progress);
  void iSPUpdaterFinished(int err);
  void uVCDownloaderReplyProgress(QString progress);
  void uVCDownloaderFinished(int err);
  void uVCUpdaterReplyProgress(int progress);
  void uVCUpdaterFinished(int err);

 public slots:
  // Connected directly to the controller's applicationClosed: asks a running
  // capture thread to close the camera and returns without waiting.
  void onApplicationClosed();

 protected slots:
  void onCameraStatusChanged(utils::OP_CAM_STATUS status);
  void onSenosrUpdaterReplyProgress(int progress);
  void onSensorUpdaterFinished(int err);
  void onUVCUpdaterReplyProgress(int progress);
  void onUVCUpdaterFinished(int err);
  void onRecordBroke();
  void onCameraInit();
  void onCameraClosed();

 private:
  // Tests reach the private state through a struct of their own.
  friend struct CameraTestAccess;

  // Whether a maker's camera with this product id is held by another program
  // ("ffff", "FFFF" or "0000"). The library writes the id as "pid_" and four
  // hex digits; the prefix is ignored, so both forms compare alike.
  static bool isBusyProductId(const QString& productId);

  // --- Object, device selection, start-up, formats, stream state (Camera.cpp)

  // Appends `task` to this tile's queue; the tile's tasks run one at a time,
  // in request order, on the pool of camera tasks.
  void runTask(std::function<void()> task);
  // True while a task of this tile is queued or running.
  bool taskPending() const;
  // True when the GUI thread may call the library for this tile: there is a
  // library and a handle, and no task of the tile is queued or running.
  bool libraryReady() const;
  // Sets the status and has onCameraStatusChanged report it on the GUI
  // thread, behind every report posted before it.
  void postStatus(utils::OP_CAM_STATUS status);

  void initCamera();
  int openCamera();
  int closeCamera();
#ifdef OPTAVO_DEMO_BUILD
  // The I2C client names ("bus-address") of the sensors this tile may show,
  // one per table of sensor positions, in search order.
  QStringList i2cClientNames() const;
  // The position in deviceList of the first entry whose display name holds
  // one of this tile's client names; -1 when none does.
  int findTileDevice() const;
  // Binds deviceIndex by the device search; false when the tile stays
  // unbound.
  bool bindTileDevice();
#endif
  int getProfileOpFormat(QJsonObject cameraProfile, std::vector<utils::OpFormat> formats,
                         utils::OpFormat& format);
  void getCameraFormat();
  int setFormat(utils::OpFormat format);
  // Asks a running capture thread to close the camera and waits for it.
  void closeCaptureThread();
  // Starts the capture thread with the current format.
  void startCaptureThread();
  // Stops a running capture thread (up to 6000 ms, then terminates it) and
  // reports the tile paused; setCameraStop without the task guard, for the
  // tile's own tasks.
  void stopCapture();

  const int cameraIdx;
  utils::OptavoCam* handle = nullptr;
  utils::OpFormat currentFormat{};
  std::vector<utils::DeviceListData> deviceList;
  std::vector<utils::OpFormat> formatList;
  CameraCaptureThread* captureThread = nullptr;
  OptavosdkAdapter* const adapter;
  ProfileController* const profileController;
  std::unique_ptr<utils::CameraInfo> info;
  const QStringList formatNames{"NONE", "YUY2", "UYVY", "NV12", "MJPG"};
  const QList<utils::OP_IMAGE_FORMAT> preferredFormats{::OP_FORMAT_MJPG, ::OP_FORMAT_UYVY, ::OP_FORMAT_YUY2,
                                                       ::OP_FORMAT_NV12};
  QJsonObject ospProfile;
  QJsonObject activeProfile;
  QJsonObject firmwareManifest;
  bool pendingControls = false;
  bool pendingFormat = false;
  // Guards the members above that tasks and the GUI thread share (info, the
  // lists, the current format, the profiles and the two flags).
  mutable std::mutex stateMutex;
  CameraTaskQueue tasks;

  // Runs `report` (a signal emission) on the GUI thread: at once when called
  // there, else behind every report and status posted before it, so that the
  // controller hears a task's results in the order the task made them.
  void report(std::function<void()> emission);
  // Asks a running capture thread to stop the stream (`close` false: the
  // pipeline only) or to close the camera, and waits up to `timeoutMs` (-1
  // without a limit). Returns false when no thread was running; `finished`
  // tells whether it ended in time. Its late first-frame report is dropped.
  bool endCaptureThread(bool close, int timeoutMs, bool* finished = nullptr);
  // A stop whose thread did not end in time: the pause is shown when it
  // does (GUI thread).
  bool pauseWhenEnded = false;
  // The list last emitted by getDeviceList, re-emitted while a task runs.
  QJsonObject lastDeviceList;
  // The capture thread's run, numbered by startCaptureThread; `liveRun` is
  // the run whose first-frame report is still wanted, 0 when none.
  std::atomic<unsigned> streamRun{0};
  std::atomic<unsigned> liveRun{0};

  // --- Information and current values (CameraValues.cpp)

#ifndef OPTAVO_DEMO_BUILD
  void getCameraInfo();
#endif
  // The bodies of getISPValue and getUVCValue without the tile's task guard,
  // for the stream start (onCameraInit) and the resets inside tasks.
  void readISPValues();
  void readUVCValues();
  // One UVC property's range; on failure the property is reported absent
  // (enable false, zeros) and false is returned.
  struct PropertyRange {
    long minimum = 0, maximum = 0, step = 0, defaultValue = 0, flags = 0;
  };
  bool readPropertyRange(utils::CAPTURE_PROPETIES property, PropertyRange& range);
  // Reads one ISP control; stores it in `field` only when the read worked.
  // True when the library returned 0.
  template <typename Field, typename Value>
  bool readControl(int (*OptavosdkAdapter::*getter)(utils::OptavoCam*, Value&), Field& field);

  // --- Controls and register access (CameraControls.cpp)

  // The resets and the JPEG-quality write without the tile's task guard, for
  // the stream start (onCameraInit) and the profile and firmware tasks.
  void resetISPDefault();
  void resetUVCDefault();
  void applyISPJpegQual(int qual);
  // Calls one library function with the handle; -1 without a library, a
  // handle or the function.
  template <typename Function, typename... Args>
  int callLibrary(Function OptavosdkAdapter::*function, Args&&... args) {
    if (!adapter || !handle) return -1;
    return OptavosdkAdapter::callOr<int>(-1, adapter->*function, handle, std::forward<Args>(args)...);
  }
  // Stores `value` in `field`, sends the stored value with `setter` and logs
  // "Set ISP <what> to <shown>" (info) or "Can't set ISP <what> to <shown>"
  // (error, or info where `failureIsError` is false). The library's result.
  template <typename Field, typename Argument>
  int writeControl(int (*OptavosdkAdapter::*setter)(utils::OptavoCam*, Argument), Field& field, Field value,
                   const char* what, const std::string& shown, bool failureIsError = true);
  void writeExposureTime(int exposureTime);
  void writeExposureGain(int exposureGain);

  // --- Profiles and the on-sensor profile (CameraProfiles.cpp)

  // The camera's name: its key in the profile store and the "ProductName" of
  // its profiles.
  QString profileCameraName() const;
  // True when index names a stored profile of the camera.
  bool hasProfile(const QString& cameraName, int index) const;
  // The camera's profile names as the store holds them.
  QStringList storedProfileNames(const QString& cameraName) const;
  // "UVCProfiles" of a saved profile, read from the camera (0 and false
  // everywhere for a MIPI camera).
  QJsonObject readUvcProfiles(bool isMipi);
  // The format half of an activation, run as the tile's task: logs the
  // activation, marks the controls as pending, switches to the profile's
  // format and restarts the stream; logs successLine (with the tile index)
  // when the stream was started again.
  void applyActiveProfileFormat(const QJsonObject& profile, const char* successLine);
  // One on-sensor profile command; logs the success or failure line (with
  // the tile index) and returns whether the module took it.
  bool sendOSPCommand(uint8_t command, const char* successLine, const char* failureLine);

  // --- Photo and recording requests (CameraMedia.cpp)

  // The saver of the photo being taken, waiting for its turn in the
  // tiles' shared PhotoQueue or running, owned here until it has finished
  // (then deleted) or is left running at shut-down: one photo at a time per
  // tile.
  PhotoSaverThread* photoSaver = nullptr;

  // --- Firmware downloads and updates (CameraFirmware.cpp)

  // Handlers of the download tools' signals.
  void uvcDownloaderReplyProgress(qlonglong bytesRead, qlonglong totalBytes, double progress);
  void uvcDownloaderFinished(const QString& path);
  void uvcDownloaderFailed();
  void ispDownloaderReplyProgress(qlonglong bytesRead, qlonglong totalBytes, double progress);
  void ispDownloaderFinished(const QString& path);
  void ispDownloaderFailed();
  // Creates a UVC updater thread for `path`, wired to this camera.
  class UVCUpdaterThread* createUVCUpdater(const QString& path, bool rescue);
  // Creates the sensor updater thread for `path` and runs the preparation
  // task that starts it.
  void startSensorUpdate(const QString& path);
  // Whether one of the file's three header readings names this camera's
  // product.
  bool firmwareMatchesCamera(const QString& path);
  // A sensor file before anything of the camera is touched: 0 to update
  // from it, -5 for a file that names another product (or none), or the
  // updater's result of a refused file for one that names this camera's
  // product but is damaged or incomplete.
  int checkSensorFile(const QString& path);
  // Whether the firmware update may be started now. A camera that is busy
  // with a task logs why not and answers with `refused`(err), the result the
  // window waits for; without a library or a handle nothing is reported.
  bool firmwareUpdateAllowed(void (Camera::*refused)(int), int err);

  // Downloads url into folder/fileName with the given handlers connected.
  void startFirmwareDownload(const QString& url, const QString& folder, const QString& fileName,
                             void (Camera::*progress)(qlonglong, qlonglong, double),
                             void (Camera::*finished)(const QString&), void (Camera::*failed)());
  // After an update: closes the camera, logs the outcome and emits finished.
  void runClosingTask(int err, void (Camera::*finished)(int));
  // A sensor file refused by checkSensorFile: its result, and for another
  // product's file the error line.
  void rejectSensorFile(int err);

  // The image of this tile's last USB-controller update, for a retry.
  QString lastUVCImage;
};
