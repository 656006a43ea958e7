// Profiles and the on-sensor profile of a tile's camera: storing the current
// settings as a profile, the store's other operations under the camera's
// name, activations of a stored, imported or on-sensor profile (as the tile's
// tasks), and the commands of the module's own profile.
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>

#include <fmt/core.h>
#include <spdlog/spdlog.h>

#include <string>

#include "Camera.h"

namespace {

// "UVCProfiles": the standard UVC properties in the order they are read, the
// key of each value and, for the two with an automatic mode, of its flag.
struct UvcProfileRow {
  // Turned into the library's own value by utils::toLibrary before each read.
  utils::CAPTURE_PROPETIES property;
  const char* valueKey;
  // Null for a property without an automatic mode; readUvcProfiles then stores the value alone.
  const char* autoKey;
};

// A row yields one or two keys: the first gives "Temperature" as a number and "WB_Auto" as a bool.
// Backlight compensation has no row because a failed read of it stores something other than 0.
// QJsonObject sorts its keys, so the order here sets the order of the reads, not of the stored
// text.
constexpr UvcProfileRow kUvcProfileRows[] = {
    {utils::CAPTURE_WHITEBALANCE, "Temperature", "WB_Auto"},
    {utils::CAPTURE_EXPOSURE, "Exposure", "Exp_Auto"},
    {utils::CAPTURE_GAIN, "Gain", nullptr},
    {utils::CAPTURE_BRIGHTNESS, "Brightness", nullptr},
    {utils::CAPTURE_CONTRAST, "Contrast", nullptr},
    {utils::CAPTURE_SATURATION, "Saturation", nullptr},
    {utils::CAPTURE_SHARPNESS, "Sharpness", nullptr},
    {utils::CAPTURE_GAMMA, "Gamma", nullptr},
    {utils::CAPTURE_ZOOM, "Zoom", nullptr},
    {utils::CAPTURE_PAN, "Pan", nullptr},
    {utils::CAPTURE_TILT, "Tilt", nullptr},
};

// Stored when the backlight compensation of a USB camera cannot be read.
constexpr int kBacklightUnreadable = 240;

// Works on the caller's copy of the cached controls and asks the camera nothing, so it needs no
// lock. AE_EXP_MODE is a bool in the demo build and the mode's number otherwise; code that reads
// profiles of both builds meets both JSON types.
QJsonObject ispProfiles(const utils::ISPControls& controls) {
  return QJsonObject{
      {"AWB_MODE", controls.awbMode == ::AUTO_WB},
      {"AWB_TEMP", controls.whiteBalanceTemperature},
#ifdef OPTAVO_DEMO_BUILD
      // On or off: automatic exposure or not.
      {"AE_EXP_MODE", controls.aeMode == ::AUTO_EXP},
#else
      {"AE_EXP_MODE", controls.aeMode},
#endif
      {"AE_EXP_TIME", static_cast<qint64>(controls.exposureTime)},
      {"AE_EXP_GAIN", controls.exposureGain},
      {"Gamma", controls.gamma},
      {"Saturation", controls.saturation},
      {"Contrast", controls.contrast},
      {"Sharpness", controls.sharpening},
      {"Backlight_Compensation", controls.backlightCompensation},
      {"Brightness", controls.brightness},
      {"Jpeg_Qual", controls.jpegQuality},
      {"Denoise", controls.denoise},
      {"Effect_Mode", controls.effectMode},
      {"ZoomTarget", controls.zoomTarget},
      {"Zoom_CTX", controls.pan},
      {"Zoom_CTY", controls.tilt},
      {"Flip_Mode", controls.flipMode},
      {"Flick_Mode", controls.flickMode},
  };
}

}  // namespace

// Takes stateMutex itself, and std::mutex is not recursive: a caller that already holds it would
// deadlock.
QString Camera::profileCameraName() const {
  std::lock_guard<std::mutex> lock(stateMutex);
  return info->name;
}

// Lists the names anew on each call. With three stored names, 0 to 2 pass while -1 and 3 fail;
// with none, every index fails.
bool Camera::hasProfile(const QString& cameraName, int index) const {
  return index >= 0 && index < storedProfileNames(cameraName).size();
}

QStringList Camera::storedProfileNames(const QString& cameraName) const {
  QStringList names;
  profileController->listProfilesName(cameraName, names);
  return names;
}

void Camera::setDefaultProfile(int profile) {
  profileController->setDefaultProfile(profileCameraName(), profile);
}

// The store refuses an index the camera has no profile at, with its own
// error lines, and changes nothing; so does a change whose write failed.
// Each answers with the names the store holds afterwards.
QStringList Camera::editProfileName(int index, QString name) {
  // Read once, so that the change and the list returned afterwards concern the same camera name.
  const QString cameraName = profileCameraName();
  profileController->rename(cameraName, index, name);
  return storedProfileNames(cameraName);
}

QStringList Camera::addProfile(QString name) {
  const QString cameraName = profileCameraName();
  profileController->add(cameraName, name);
  return storedProfileNames(cameraName);
}

QStringList Camera::deleteProfile(int index) {
  const QString cameraName = profileCameraName();
  profileController->remove(cameraName, index);
  return storedProfileNames(cameraName);
}

// For a MIPI camera no library call is made: each row stores 0, with false for its flag, and the
// backlight key is left out. Otherwise this calls the library once per row and once more for the
// backlight, so it is run without stateMutex held.
QJsonObject Camera::readUvcProfiles(bool isMipi) {
  QJsonObject uvc;
  for (const UvcProfileRow& row : kUvcProfileRows) {
    // Both start at 0 for every property, so that a failed read stores 0
    // rather than the previous property's value.
    long value = 0;
    int automatic = 0;
    if (!isMipi)
      OptavosdkAdapter::callOr(-1, adapter->fpOcGetPropertyValue, handle, utils::toLibrary(row.property),
                               value, automatic);
    uvc.insert(QLatin1String(row.valueKey), static_cast<qint64>(value));
    // Only exactly 1 counts as automatic; any other number is stored as false.
    if (row.autoKey) uvc.insert(QLatin1String(row.autoKey), automatic == 1);
  }
  if (!isMipi) {
    long value = 0;
    int automatic = 0;
    const int result =
        OptavosdkAdapter::callOr(-1, adapter->fpOcGetPropertyValue, handle,
                                 utils::toLibrary(utils::CAPTURE_BACKLIGHTCOMPENSATION), value, automatic);
    // A result of 0 with value 3 stores 3; a result of -1 stores 240, whatever value holds.
    uvc.insert(QStringLiteral("Backlight_Compensation"),
               result >= 0 ? static_cast<qint64>(value) : static_cast<qint64>(kBacklightUnreadable));
  }
  return uvc;
}

void Camera::saveProfile(int index, QString controlMode) {
  if (!libraryReady()) return;
  const QString cameraName = profileCameraName();
  if (!hasProfile(cameraName, index)) {
    // Nothing is read from the camera for a profile that does not exist;
    // the store refuses the index with its own error lines.
    profileController->save(cameraName, index, QJsonObject());
    return;
  }

  QJsonObject profile;
  // The new profile is built on top of the stored one: insert replaces the keys set below, and the
  // others survive, such as the ProfileName that applyActiveProfileFormat logs.
  profileController->get(cameraName, index, profile);

  QString uid;
  bool isMipi = false;
  utils::OpFormat format{};
  utils::ISPControls controls;
  {
    // Copied in one hold of the lock so that the format and controls belong to the same moment;
    // the library reads further down then run without it.
    std::lock_guard<std::mutex> lock(stateMutex);
    uid = info->uid;
    isMipi = info->isMipi;
    controls = info->controls;
    format = currentFormat;
  }
  // The format's number doubles as an index into formatNames. One outside the list, such as -1 or
  // the list's own size, stores the first name, so the list must never be empty.
  const int pixelFormat = static_cast<int>(format.format);
  profile.insert(QStringLiteral("GenerateDate"),
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")));
  // importProfile compares this key with the camera's name to decide whether a file belongs to it.
  profile.insert(QStringLiteral("ProductName"), cameraName);
  profile.insert(QStringLiteral("UID"), uid);
  profile.insert(QStringLiteral("ControlMode"), controlMode);
  // The stored profile this one started from may still carry the key.
  profile.remove(QStringLiteral("SerialNumber"));
  profile.insert(
      QStringLiteral("CameraProfile"),
      QJsonObject{
          {"Width", format.width},
          {"Height", format.height},
          {"Framerate", format.framerate},
          {"PixelFormat", pixelFormat >= 0 && pixelFormat < formatNames.size() ? formatNames.at(pixelFormat)
                                                                               : formatNames.at(0)},
      });
  profile.insert(QStringLiteral("UVCProfiles"), readUvcProfiles(isMipi));
  profile.insert(QStringLiteral("ISPProfiles"), ispProfiles(controls));
  {
    // Made active before the write, so the camera's own copy holds the new settings whatever the
    // store answers.
    std::lock_guard<std::mutex> lock(stateMutex);
    activeProfile = profile;
  }
  profileController->save(cameraName, index, profile);
}

void Camera::exportProfile(int index, QString path) {
  profileController->exportFile(profileCameraName(), index, path);
}

void Camera::importProfile(QString path) {
  QJsonObject profile;
  if (profileController->importFile(path, profile) < 0) return;
  const QString cameraName = profileCameraName();
  // A file of another camera is stored under that camera's name only.
  if (profile.value(QStringLiteral("ProductName")).toString() != cameraName) return;
  QStringList names;
  profileController->listProfilesName(cameraName, names);
  // The imported profile is taken to be the last in the list: with four names, index 3 is
  // announced and activated. activateProfile announces the list again from its task, but only if
  // it gets past its own checks.
  emit profilesNameChanged(cameraIdx, names, names.size() - 1);
  activateProfile(names.size() - 1);
}

// The checks run on the calling thread, the rest as a task. The name and index are captured by
// value because the task may run after this call has returned.
void Camera::activateProfile(int index) {
  if (!adapter || !handle) return;
  const QString cameraName = profileCameraName();
  bool isOptavoCam = false;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    isOptavoCam = info->isOptavoCam;
  }
  if (!isOptavoCam || !profileController->isAvailable(cameraName, index)) return;
  runTask([this, cameraName, index] {
    QJsonObject profile;
    // Read inside the task, so a change stored before the task runs is still picked up.
    profileController->get(cameraName, index, profile);
    {
      std::lock_guard<std::mutex> lock(stateMutex);
      activeProfile = profile;
    }
    QStringList names;
    profileController->listProfilesName(cameraName, names);
    // Reported before the format is applied, so the new selection is announced even when setFormat
    // then fails.
    report([this, names, index] { emit profilesNameChanged(cameraIdx, names, index); });
    applyActiveProfileFormat(profile, "[{}] Activate profile format settings successful");
  });
}

// The common end of both activations, stored and on-sensor, run inside their tasks. It applies the
// format and the control mode; the profile's control values are not sent from here, only marked as
// outstanding through pendingControls.
void Camera::applyActiveProfileFormat(const QJsonObject& profile, const char* successLine) {
  spdlog::info("[{}] Activate {} profile", cameraIdx,
               profile.value(QStringLiteral("ProfileName")).toString().toStdString());
  const QString controlMode = profile.value(QStringLiteral("ControlMode")).toString();
  const QJsonObject cameraProfile = profile.value(QStringLiteral("CameraProfile")).toObject();
  utils::OpFormat format{};
  std::vector<utils::OpFormat> formats;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    pendingControls = true;
    // Working copies, so that the search for a matching format runs without the lock.
    format = currentFormat;
    formats = formatList;
  }
  // Without a match the current format stays.
  getProfileOpFormat(cameraProfile, formats, format);
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    currentFormat = format;
    // Anything but exactly "UVC", a missing key included, turns the mode off.
    info->uvcMode = controlMode == QLatin1String("UVC");
  }
  // A negative result ends the activation before the capture thread is started or success is
  // logged.
  if (setFormat(format) < 0) return;
  startCaptureThread();
  // The text arrives as a parameter, so fmt cannot check it at compile time; it may have no more
  // than one placeholder, for the camera index.
  spdlog::info(fmt::runtime(successLine), cameraIdx);
}

bool Camera::isProfileAvailable(int index) {
  // Fetched before the block below, since profileCameraName takes the same mutex.
  const QString cameraName = profileCameraName();
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (!info->isOptavoCam) return false;
  }
  return profileController->isAvailable(cameraName, index);
}

void Camera::activateOSPProfile() {
  if (!adapter || !handle) return;
  runTask([this] {
    std::string text;
    // Any result other than 0 is a failure here, positive ones too, whereas sendOSPCommand fails
    // only below 0.
    if (OptavosdkAdapter::callOr(-1, adapter->fpOcGetOSPProfileConfig, handle, text) != 0) {
      spdlog::error("[{}] Can't get osp profile", cameraIdx);
      return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    // Empty text ends here as well, as a parse error. Neither profile has been touched yet, so a
    // failed read leaves the active one as it was.
    if (error.error != QJsonParseError::NoError) {
      spdlog::error("[{}] Load json profiles failed: {}", cameraIdx, error.errorString().toStdString());
      return;
    }
    // Valid JSON may also be an array, which has none of the keys a profile is read by.
    if (!document.isObject()) return;
    const QJsonObject profile = document.object();
    {
      std::lock_guard<std::mutex> lock(stateMutex);
      ospProfile = profile;
      activeProfile = profile;
    }
    applyActiveProfileFormat(profile, "[{}] Activate osp profile format settings successful");
  });
}

// Uses adapter without a check, so callers test libraryReady first. Each line of text may hold one
// placeholder, for the camera index.
bool Camera::sendOSPCommand(uint8_t command, const char* successLine, const char* failureLine) {
  if (OptavosdkAdapter::callOr(-1, adapter->fpOcGotoSaveOSPProfile, handle, command) < 0) {
    spdlog::error(fmt::runtime(failureLine), cameraIdx);
    return false;
  }
  spdlog::info(fmt::runtime(successLine), cameraIdx);
  return true;
}

// Only the handle and the command byte go to the library; no settings are passed along, and the
// control mode is not used.
void Camera::saveOSPProfile(QString /*controlMode*/) {
  if (!libraryReady()) return;
  if (sendOSPCommand(kOspSave, "[{}] Save osp profile", "[{}] Save osp profile failed"))
    emit ospProfileAvailableChanged(cameraIdx, true);
}

void Camera::clearOSPProfile() {
  if (!libraryReady()) return;
  // The defaults must be set before the save command goes out, because the command itself carries
  // no values. It is the same command saveOSPProfile sends, but availability is not signalled
  // here.
  setUVCDefault();
  setISPDefault();
  sendOSPCommand(kOspSave, "[{}] Save osp profile to default", "[{}] Save osp profile to default failed");
}

void Camera::enableOSPProfile() {
  if (!libraryReady()) return;
  if (sendOSPCommand(kOspEnable, "[{}] Enable osp profile", "[{}] Enable osp profile failed"))
    emit ospProfileAvailableChanged(cameraIdx, true);
}

void Camera::disableOSPProfile() {
  if (!libraryReady()) return;
  // The signal follows only an accepted command; after a failure listeners keep the state they
  // had.
  if (sendOSPCommand(kOspDisable, "[{}] Disable osp profile", "[{}] Disable osp profile failed"))
    emit ospProfileAvailableChanged(cameraIdx, false);
}
