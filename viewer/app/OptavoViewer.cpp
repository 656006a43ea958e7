/*
 * Builds the tile cameras on one shared SDK adapter and one profile store, then passes calls down
 * to them and their signals back up. Calls either go to the focused camera through focusCamera or
 * pick a tile by index through tile(). Signals come back through queued connections: one set is
 * wired per camera for the viewer's whole life, the other moves with the focus. The constructor
 * must load the SDK and open the store before it creates the cameras, which keep using both. At
 * shutdown, finishPhotos and releaseVideoOutputs run before the destructor, which ends the camera
 * threads before the adapter and store may go.
 */
#include "OptavoViewer.h"

#include <QDeadlineTimer>
#include <QMetaType>
#include <QStandardPaths>
#include <QSysInfo>

#include <spdlog/spdlog.h>

#include <cstring>

#include "Camera.h"
#include "Logger.h"
#include "OptavosdkAdapter.h"
#include "PhotoQueue.h"
#include "ProfileController.h"
#include "RunningUpdaters.h"

// The sixteen signals every camera relays, tile index first (all but alert);
// cameraStatusChanged goes through the slot onCameraStatusChanged.
#define OPTAVO_CAMERA_RELAYS(X) \
  X(alert)                      \
  X(isOptavoCamChanged)         \
  X(isMipiChanged)              \
  X(iSPVersionChanged)          \
  X(uIdChanged)                 \
  X(colorSpaceChanged)          \
  X(productIdChanged)           \
  X(vendorIdChanged)            \
  X(uVCVersionChanged)          \
  X(speedChanged)               \
  X(headerChanged)              \
  X(cameraFormatChanged)        \
  X(formatListChanged)          \
  X(ospProfileAvailableChanged) \
  X(profilesNameChanged)

// The thirty signals only the focused camera relays, without a tile index.
#define OPTAVO_FOCUS_RELAYS(X)         \
  X(deviceListChanged)                 \
  X(iSPUpdaterFinished)                \
  X(iSPUpdaterReplyProgress)           \
  X(iSPDownloaderFinished)             \
  X(iSPDownloaderReplyProgress)        \
  X(uVCUpdaterFinished)                \
  X(uVCUpdaterReplyProgress)           \
  X(uVCDownloaderFinished)             \
  X(uVCDownloaderReplyProgress)        \
  X(recordBroke)                       \
  X(autoWhiteBalanceISPChanged)        \
  X(whiteBalanceTemperatureISPChanged) \
  X(autoExposureISPChanged)            \
  X(exposureTimeISPChanged)            \
  X(exposureGainISPChanged)            \
  X(gammaISPChanged)                   \
  X(saturationISPChanged)              \
  X(contrastISPChanged)                \
  X(sharpingISPChanged)                \
  X(backlightCompISPChanged)           \
  X(brightnessISPChanged)              \
  X(jpegQualISPChanged)                \
  X(flickISPChanged)                   \
  X(denoiseISPChanged)                 \
  X(filterISPChanged)                  \
  X(zoomISPChanged)                    \
  X(panISPChanged)                     \
  X(tiltISPChanged)                    \
  X(flipISPChanged)                    \
  X(propertyValueChanged)

OptavoViewer::OptavoViewer(QObject* parent) : QObject(parent) {
  // Names that occur in the queued relays' signatures.
  qRegisterMetaType<uint8_t>("uint8_t");
  qRegisterMetaType<uint16_t>("uint16_t");
  qRegisterMetaType<uint32_t>("uint32_t");
  // The strings repeat the types as the signals spell them, namespace included, so a type renamed
  // in the signal declarations has to be renamed here too.
  qRegisterMetaType<utils::OP_CAM_STATUS>("utils::OP_CAM_STATUS");
  qRegisterMetaType<utils::CAPTURE_PROPETIES>("utils::CAPTURE_PROPETIES");
  qRegisterMetaType<utils::EFFECT_MODE>("utils::EFFECT_MODE");
  qRegisterMetaType<utils::FLICK_MODE>("utils::FLICK_MODE");

  adapter = std::make_unique<OptavosdkAdapter>();
  // The result is kept for checkSDK, because nothing can be connected to alert while the
  // constructor still runs. Both -1 (versions do not match) and higher values leave a loaded
  // library, so logging is set up for them; -2 means there is no library to call.
  sdkStatus = adapter->LoadOptavoFunc();
  if (sdkStatus >= -1) {
    // A function that did not resolve is not called.
    if (adapter->fpOcSetLogLevel) adapter->fpOcSetLogLevel(OP_LOG_DEBUG);
#ifndef OPTAVO_DEMO_BUILD
    // The demo writes no log file: the library logs to its console only.
    if (adapter->fpOcSetOpLogPath) {
      const QString folder = Logger::logFolder();
      // The temporary QByteArray from toUtf8() lives until the end of this full expression, so the
      // pointer stays valid during the call but not after it.
      if (adapter->fpOcSetOpLogPath(folder.toUtf8().constData()) < 0)
        spdlog::error("Cannot create OpLog.log to {}", folder.toStdString());
    }
#endif
  }

  // Opened before the loop below because each camera receives a raw pointer to the store. The
  // viewer stays the owner.
  profileController = std::make_unique<ProfileController>();
  profileController->open(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                          QStringLiteral("/profiles.json"));

  cameras.reserve(kTiles);
  for (int i = 0; i < kTiles; ++i) {
    // The camera gets no QObject parent, so the cameras vector holds the owning pointers and the
    // destructor deletes them by hand. With status -2 the camera is given a null adapter; with -1
    // it still gets the real one.
    auto* camera = new Camera(i, sdkStatus == -2 ? nullptr : adapter.get(), profileController.get());
    cameras.push_back(camera);
    connect(camera, &Camera::cameraStatusChanged, this, &OptavoViewer::onCameraStatusChanged,
            Qt::QueuedConnection);
// Connects signal to signal under the same name, so a name added to the list must exist in both
// Camera and OptavoViewer with matching parameters. Queued delivery makes a signal raised in a
// capture thread come out in the viewer's thread.
#define OPTAVO_RELAY(name) connect(camera, &Camera::name, this, &OptavoViewer::name, Qt::QueuedConnection);
    OPTAVO_CAMERA_RELAYS(OPTAVO_RELAY)
#undef OPTAVO_RELAY
    connect(this, &OptavoViewer::applicationClosed, camera, &Camera::onApplicationClosed,
            Qt::DirectConnection);
  }
  // Gives focusCamera its first value. The forwards below use it without a null check, so this has
  // to happen before the constructor returns.
  setFocusViewer(0);
}

OptavoViewer::~OptavoViewer() {
  // A camera whose firmware is being written must not be closed or deleted
  // under its updater: wait for every one, however long it takes.
  RunningUpdaters::waitForAll([](int running) {
    spdlog::info("Waiting for {} firmware update(s) to finish before closing", running);
  });
  // These connections are direct, so each camera's onApplicationClosed has returned before the
  // loop below starts to end threads. A queued call would still be waiting for an event loop when
  // the cameras are deleted.
  emit applicationClosed();
  for (Camera* camera : cameras) {
    if (camera->endThreads()) {
      delete camera;
    } else {
      // Its capture thread, asked to close, still uses it: the camera is
      // left to the end of the process, which then ends without the static
      // destructors (main).
      utils::noteThreadLeftRunning();
    }
  }
  // What such a camera and its thread use stays as well.
  if (utils::threadsLeftRunning()) {
    // release() gives up ownership without deleting. The members' destructors, which run right
    // after this body, then find null pointers, and the raw pointers held by a surviving camera
    // stay valid.
    static_cast<void>(adapter.release());
    static_cast<void>(profileController.release());
  }
  // Drops the pointers only. The cameras were either deleted above or left alive on purpose.
  cameras.clear();
  focusCamera = nullptr;
}

void OptavoViewer::finishPhotos() {
  // One bound for all tiles: their photos, those waiting for their turn
  // too, are saved at the same time.
  PhotoQueue::shared().startAll();
  // The deadline is a fixed end point, not a fresh timeout for each camera. If the first tile uses
  // up three quarters of kPhotoWaitMs, the remaining tiles share the last quarter, so the waits do
  // not add up to eight times the bound.
  const QDeadlineTimer deadline(Camera::kPhotoWaitMs);
  for (Camera* camera : cameras)
    if (camera) camera->finishPhotos(deadline);
}

// Detaches the outputs but keeps cameras and renderers alive; those last until the destructor.
void OptavoViewer::releaseVideoOutputs() {
  for (Camera* camera : cameras)
    if (camera && camera->renderer) camera->renderer->releaseOutputs();
}

Camera* OptavoViewer::tile(int viewer) const {
  // The size is cast to int so that a negative index is compared as signed. With eight cameras, 7
  // gives the last tile, while -1 and 8 give null.
  if (viewer < 0 || viewer >= static_cast<int>(cameras.size())) return nullptr;
  return cameras[static_cast<std::size_t>(viewer)];
}

void OptavoViewer::setFocusViewer(int viewer) {
  Camera* camera = tile(viewer);
  // An index outside the tiles changes nothing: the old focus and its relays stay, and focusCamera
  // never becomes null here.
  if (!camera) return;
  // Undoes just the stored focus relays; the per-tile relays made in the constructor are not in
  // this list and go on working. Moving from tile 0 to tile 2 drops the thirty handles of tile 0
  // and stores thirty for tile 2. Focusing the same tile again also passes through here, without
  // which each signal would arrive twice.
  for (const QMetaObject::Connection& connection : focusConnections) disconnect(connection);
  focusConnections.clear();
  focusViewer = viewer;
  focusCamera = camera;
// Each handle is kept because the next focus change disconnects by handle. The values are
// requested after this wiring, so that whatever a streaming camera signals in answer is already
// relayed.
#define OPTAVO_RELAY(name) \
  focusConnections.push_back(connect(camera, &Camera::name, this, &OptavoViewer::name, Qt::QueuedConnection));
  OPTAVO_FOCUS_RELAYS(OPTAVO_RELAY)
#undef OPTAVO_RELAY
  if (camera->status.load() == utils::OP_CAM_STREAMING) camera->getCameraValue();
}

// Stands between the camera's signal and the viewer's signal of the same name and passes both
// arguments on unchanged.
void OptavoViewer::onCameraStatusChanged(int cameraIdx, utils::OP_CAM_STATUS status) {
  emit cameraStatusChanged(cameraIdx, status);
}

int OptavoViewer::checkSDK() {
  // Reports the result stored by the constructor and does not load anything again. Each call with
  // -1 or -2 raises the alert once more; other values are returned silently.
  if (sdkStatus == -1)
    emit alert(QStringLiteral("Alert"),
               QStringLiteral("The versions of OptavoViewer and OptavoSDK are not compatible."));
  else if (sdkStatus == -2)
    emit alert(QStringLiteral("Alert"), QStringLiteral("Unable to load the OptavoSDK."));
  return sdkStatus;
}

QString OptavoViewer::getSDKVersion() {
#ifdef OPTAVO_DEMO_BUILD
  // The demo reads the version from the library's file name.
  return adapter->getOptavoVersion();
#else
  if (!adapter->fpOcGetOptavoSDKVersion) return {};
  // The array starts zeroed, so a call that writes nothing gives an empty string. strnlen limits
  // the length to the 16 bytes of the array, even when no terminator is found.
  char text[16] = {};
  adapter->fpOcGetOptavoSDKVersion(text);
  return QString::fromUtf8(text, static_cast<qsizetype>(strnlen(text, sizeof text)));
#endif
}

#ifndef OPTAVO_DEMO_BUILD
bool OptavoViewer::isSoftwareScene() { return utils::isSoftwareSceneEnabled(); }
#endif
// This answer and the next are fixed; neither the SDK nor a camera is asked.
bool OptavoViewer::getIsImx() { return false; }
bool OptavoViewer::getIsSupportEncode() { return true; }
QString OptavoViewer::getSysName() { return QSysInfo::prettyProductName(); }

// --- Forwards to the focused camera.

QStringList OptavoViewer::editProfileName(int index, QString profileName) {
  // The forwards in this section use focusCamera unchecked. That holds because the constructor
  // focuses tile 0 and setFocusViewer stores non-null cameras only; the pointer is cleared at the
  // end of the destructor. The target is whichever tile has the focus at the moment of the call.
  return focusCamera->editProfileName(index, profileName);
}
QStringList OptavoViewer::addProfile(QString profileName) { return focusCamera->addProfile(profileName); }
QStringList OptavoViewer::deleteProfile(int index) { return focusCamera->deleteProfile(index); }
void OptavoViewer::saveProfile(int index, QString controlMode) {
  focusCamera->saveProfile(index, controlMode);
}
#ifdef OPTAVO_DEMO_BUILD
// Here `path` is only a proposed base name: "day" makes the dialog start at day.json in the
// download folder. A name typed as "night" gets the suffix and becomes night.json. A cancelled
// dialog returns an empty string, and nothing is exported.
void OptavoViewer::exportProfile(int index, QString path) {
  QString chosen =
      saveDialog(tr("Save File"), getDownloadPath() + QLatin1Char('/') + path + QStringLiteral(".json"),
                 QStringLiteral("JSON files (*.json)"));
  if (chosen.isEmpty()) return;
  if (!chosen.endsWith(QStringLiteral(".json"))) chosen += QStringLiteral(".json");
  focusCamera->exportProfile(index, chosen);
}
#else
// In this build no dialog opens and `path` goes to the camera unchanged, so the caller supplies
// the target file.
void OptavoViewer::exportProfile(int index, QString path) { focusCamera->exportProfile(index, path); }
#endif
void OptavoViewer::importProfile(QString path) { focusCamera->importProfile(path); }
bool OptavoViewer::isProfileAvailable(int index) { return focusCamera->isProfileAvailable(index); }
void OptavoViewer::activateProfile(int index) { focusCamera->activateProfile(index); }
void OptavoViewer::setDefaultProfile(int index) { focusCamera->setDefaultProfile(index); }
void OptavoViewer::saveOSPProfile(QString controlMode) { focusCamera->saveOSPProfile(controlMode); }
void OptavoViewer::disableOSPProfile() { focusCamera->disableOSPProfile(); }
void OptavoViewer::enableOSPProfile() { focusCamera->enableOSPProfile(); }
void OptavoViewer::clearOSPProfile() { focusCamera->clearOSPProfile(); }

void OptavoViewer::clickSetFormat(int deviceIdx, int formatIdx) {
  focusCamera->clickSetFormat(deviceIdx, formatIdx);
}
void OptavoViewer::setCameraStop() { focusCamera->setCameraStop(); }
void OptavoViewer::setUVCMode(bool mode) { focusCamera->setUVCMode(mode); }
void OptavoViewer::getUVCValue() { focusCamera->getUVCValue(); }
void OptavoViewer::getISPValue() { focusCamera->getISPValue(); }

void OptavoViewer::setISPTemperature(double _temperature) { focusCamera->setISPTemperature(_temperature); }
void OptavoViewer::setISPAutoWhiteBalance(bool _autoWhiteBalance) {
  focusCamera->setISPAutoWhiteBalance(_autoWhiteBalance);
}
#ifdef OPTAVO_DEMO_BUILD
void OptavoViewer::setISPAutoExposure(bool _autoExposure) { focusCamera->setISPAutoExposure(_autoExposure); }
#else
// The mode stays an int all the way, as in the autoExposureISPChanged signal. A bool parameter
// would turn a mode such as 2 into true, that is 1.
void OptavoViewer::setISPAutoExposure(int _autoExposure) { focusCamera->setISPAutoExposure(_autoExposure); }
#endif
void OptavoViewer::setISPExposureTime(int exp_time) { focusCamera->setISPExposureTime(exp_time); }
void OptavoViewer::setISPExposureGain(int exp_gain) { focusCamera->setISPExposureGain(exp_gain); }
void OptavoViewer::setISPGamma(double _gamma) { focusCamera->setISPGamma(_gamma); }
void OptavoViewer::setISPSaturation(double _saturation) { focusCamera->setISPSaturation(_saturation); }
void OptavoViewer::setISPContrast(double _contrast) { focusCamera->setISPContrast(_contrast); }
void OptavoViewer::setISPSharping(double _sharping) { focusCamera->setISPSharping(_sharping); }
void OptavoViewer::setISPDenoise(double _denoise) { focusCamera->setISPDenoise(_denoise); }
void OptavoViewer::setISPFilter(int _filter) { focusCamera->setISPFilter(_filter); }
void OptavoViewer::setISPBacklightComp(double _backlightComp) {
  focusCamera->setISPBacklightComp(_backlightComp);
}
void OptavoViewer::setISPBrightness(double _brightness) { focusCamera->setISPBrightness(_brightness); }
void OptavoViewer::setISPJpegQual(int _qual) { focusCamera->setISPJpegQual(_qual); }
void OptavoViewer::setISPFlickMode(int _flick) { focusCamera->setISPFlickMode(_flick); }
void OptavoViewer::setISPZoom(double _zoom) { focusCamera->setISPZoom(_zoom); }
void OptavoViewer::setISPPan(double _pan) { focusCamera->setISPPan(_pan); }
void OptavoViewer::setISPTilt(double _tilt) { focusCamera->setISPTilt(_tilt); }
// The one ISP setter here that hands the camera's answer back to the caller.
bool OptavoViewer::setISPFlip(int _flip) { return focusCamera->setISPFlip(_flip); }

void OptavoViewer::setPropertyValue(utils::CAPTURE_PROPETIES _propeties, bool _flag, long _value) {
  focusCamera->setPropertyValue(_propeties, _flag, _value);
}

#ifndef OPTAVO_DEMO_BUILD
// The register tools pass their arguments and answers as text. Nothing is parsed or range-checked
// at this level; the camera receives the strings as they were entered.
QString OptavoViewer::getThroughPut() { return focusCamera->getThroughPut(); }
QString OptavoViewer::getMaxFPS() { return focusCamera->getMaxFPS(); }
QString OptavoViewer::getGenI2CRead(QString _slvaddr, QString _reglen, QString _regaddr, QString _datalen) {
  return focusCamera->getGenI2CRead(_slvaddr, _reglen, _regaddr, _datalen);
}
QString OptavoViewer::getSensorReg(QString _sid, QString _addr) {
  return focusCamera->getSensorReg(_sid, _addr);
}
QString OptavoViewer::getAP1302I2CRead(QString _addrReg) { return focusCamera->getAP1302I2CRead(_addrReg); }
bool OptavoViewer::setThroughPut(QString _throughput) { return focusCamera->setThroughPut(_throughput); }
bool OptavoViewer::setMaxFPS(QString _max_fps) { return focusCamera->setMaxFPS(_max_fps); }
bool OptavoViewer::setGenI2CWrite(QString _slvaddr, QString _reglen, QString _regaddr, QString _datalen,
                                  QString _data) {
  return focusCamera->setGenI2CWrite(_slvaddr, _reglen, _regaddr, _datalen, _data);
}
bool OptavoViewer::setSensorReg(QString _sid, QString _addr, QString _data) {
  return focusCamera->setSensorReg(_sid, _addr, _data);
}
bool OptavoViewer::setAP1302I2CRead(QString _addrReg, QString _data) {
  return focusCamera->setAP1302I2CRead(_addrReg, _data);
}
#endif

// Start and stop both go to the tile focused at the time of the call, so a recording can be
// stopped through here only while the tile that started it has the focus.
void OptavoViewer::takeVideo() { focusCamera->takeVideo(); }
void OptavoViewer::stopTakeVideo() { focusCamera->stopTakeVideo(); }

// The progress and result signals of the updaters and downloaders are focus relays, so they reach
// the QML only while this camera's tile keeps the focus. The destructor waits for firmware updates
// still running.
void OptavoViewer::runUVCUpdater(QString url) { focusCamera->runUVCUpdater(url); }
void OptavoViewer::runISPUpdater(QString url) { focusCamera->runISPUpdater(url); }
void OptavoViewer::manualRunUVCUpdater(QString path) { focusCamera->manualRunUVCUpdater(path); }
void OptavoViewer::manualRunISPUpdater(QString path) { focusCamera->manualRunISPUpdater(path); }
void OptavoViewer::rescueUVC(QString path) { focusCamera->rescueUVC(path); }
void OptavoViewer::retryUVCDownloader() { focusCamera->retryUVCDownloader(); }

// --- Forwards to the camera of a tile.

void OptavoViewer::getDeviceList(int viewer) {
  // Any tile can be asked, but deviceListChanged is a focus relay: the list reaches the QML only
  // from the focused tile.
  if (Camera* camera = tile(viewer)) camera->getDeviceList();
}
QString OptavoViewer::getDeviceName(int index) {
  Camera* camera = tile(index);
  // A tile outside the range gives a null QString, which also counts as empty.
  return camera ? camera->getDeviceName() : QString();
}
QString OptavoViewer::getDeviceLocation(int index) {
  Camera* camera = tile(index);
  return camera ? camera->getDeviceLocation() : QString();
}
void OptavoViewer::setCameraClose(int viewer) {
  if (Camera* camera = tile(viewer)) camera->setCameraClose();
}
#ifdef OPTAVO_DEMO_BUILD
void OptavoViewer::setDevice(int viewer, int deviceIdx) {
  if (Camera* camera = tile(viewer)) camera->setDevice(deviceIdx);
}
#endif
void OptavoViewer::setDeviceWithProfile(int viewer, int deviceIdx, int profileIdx) {
  if (Camera* camera = tile(viewer)) camera->setDeviceWithProfile(deviceIdx, profileIdx);
}
void OptavoViewer::setISPDefault(int viewer) {
  if (Camera* camera = tile(viewer)) camera->setISPDefault();
}
void OptavoViewer::setUVCDefault(int viewer) {
  if (Camera* camera = tile(viewer)) camera->setUVCDefault();
}
void OptavoViewer::activateOSPProfile(int cameraIdx) {
  if (Camera* camera = tile(cameraIdx)) camera->activateOSPProfile();
}
void OptavoViewer::activateProfileWithCameraIndex(int cameraIdx, int index) {
  // Calls the same Camera method as activateProfile, but the tile comes from the argument, so the
  // focus need not move.
  if (Camera* camera = tile(cameraIdx)) camera->activateProfile(index);
}
double OptavoViewer::getFps(int viewer) {
  Camera* camera = tile(viewer);
  // Reads the camera's own value with an atomic load. The viewer's fps member, exposed as a
  // property, is a separate variable and is not touched here.
  return camera ? camera->fps.load() : 0.0;
}
double OptavoViewer::getPreviewFps(int viewer) {
  Camera* camera = tile(viewer);
  // Comes from the renderer, whereas getFps reads the camera's counter, so the two numbers can
  // differ.
  return camera ? camera->renderer->previewFps() : 0.0;
}
void OptavoViewer::setVideoSink(int viewer, QVideoSink* newVideoSink) {
  // The sink goes straight to the tile's renderer, which is told to let go of its outputs in
  // releaseVideoOutputs before the video items are destroyed.
  if (Camera* camera = tile(viewer)) camera->renderer->setVideoSink(newVideoSink);
}
#ifndef OPTAVO_DEMO_BUILD
void OptavoViewer::setImagePaintItem(int viewer, ImagePaintItem* newImagePaintItem) {
  if (Camera* camera = tile(viewer)) camera->renderer->setImagePaintItem(newImagePaintItem);
}
#endif

void OptavoViewer::takePhoto() {
  // Asks every tile, whatever its focus or status. Saving may still be going on when the
  // application ends, which is why finishPhotos waits.
  for (Camera* camera : cameras) camera->takePhoto();
}

// --- The profile store.

QStringList OptavoViewer::getProfileNames(int deviceIndex) {
  QStringList names;
  // deviceIndex is a position in the focused camera's device list. It is first turned into a
  // device name, because the store looks profiles up by name. The names come back through the
  // reference argument, so the list stays empty if the store adds none.
  profileController->listProfilesName(focusCamera->getDeviceNameFromList(deviceIndex), names);
  return names;
}
bool OptavoViewer::isProfileAvailableWithDeviceName(int deviceIndex, int index) {
  // Two different indexes: deviceIndex selects the device in the focused camera's list, and index
  // selects the profile among those of that device.
  return profileController->isAvailable(focusCamera->getDeviceNameFromList(deviceIndex), index);
}
int OptavoViewer::getDefaultProfileWithDeviceName(QString deviceName) {
  // Takes the device name itself, so unlike the two methods above the result does not depend on
  // the focused camera.
  return profileController->getDefaultProfile(deviceName);
}
