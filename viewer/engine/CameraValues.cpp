// What the open camera is (identity, versions, module header) and the
// current value of every control, each reported through its signal.
#include <QtGlobal>

#include <spdlog/spdlog.h>

#include <cstring>
#include <optional>

#include "Camera.h"

namespace {

#ifndef OPTAVO_DEMO_BUILD
// Up to the first NUL, never past the field's end, as spdlog text.
template <size_t N>
std::string fieldString(const char (&field)[N]) {
  // A field filled to its last byte has no NUL, so the length is capped at N: 16 text bytes in a
  // 16-byte field give 16 characters.
  return std::string(field, qstrnlen(field, N));
}
#endif

// The value type a control signal (bool enable, value) carries.
template <typename Signal>
struct SentValue;
// Matches a pointer to a Camera signal taking (bool, Value) and yields Value, which readISPValues
// casts its fields to. The primary template has no definition, so a signal of another shape fails
// to compile instead of being converted.
template <typename Value>
struct SentValue<void (Camera::*)(bool, Value)> {
  using type = Value;
};

}  // namespace

#ifndef OPTAVO_DEMO_BUILD
// Any mode other than the two automatic ones becomes 0, so converting an unknown mode to an index
// and back gives MANUAL_EXP, not the mode it started as.
int Camera::aeModeToIndex(utils::AE_MODE_STATUS mode) {
  switch (mode) {
    case ::AUTO_EXP:
      return 1;
    case ::AUTO_GAIN:
      return 2;
    default:
      return 0;
  }
}

// The inverse of aeModeToIndex for 1 and 2. An index outside that pair, -1 included, selects
// manual exposure.
utils::AE_MODE_STATUS Camera::indexToAeMode(int index) {
  switch (index) {
    case 1:
      return ::AUTO_EXP;
    case 2:
      return ::AUTO_GAIN;
    default:
      return ::MANUAL_EXP;
  }
}

// Library calls are made without stateMutex, which is taken only to copy results into info, so
// threads waiting for the state are not held up by a slow camera. Each value is stored first and
// reported afterwards.
void Camera::getCameraInfo() {
  // Every report goes the way of the start-up's own (report()), so that
  // the texts cleared when the camera opened never arrive after its values.
  if (!adapter || !handle) return;
  // Copied once under the lock, so that every branch below decides on the same set of flags.
  bool isMipi, isOptavoCam, isQAMS;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    isMipi = info->isMipi;
    isOptavoCam = info->isOptavoCam;
    isQAMS = info->isQAMS;
  }
  // Reads a firmware version text into its 16-byte field of `info` and logs
  // it; nothing when the read failed.
  const auto readVersion = [this](auto getter, char(&field)[16], const char* what) -> std::optional<QString> {
    // Read into a local buffer first: a failed read leaves the old text in info, and readers that
    // hold the lock never meet a half-written version.
    char version[16] = {};
    if (callLibrary(getter, version) < 0) {
      spdlog::error("[{}] Get {} firmware version failed", cameraIdx, what);
      return std::nullopt;
    }
    {
      std::lock_guard<std::mutex> lock(stateMutex);
      std::memcpy(field, version, sizeof(version));
    }
    spdlog::info("[{}] {} firmware version: {}", cameraIdx, what, fieldString(version));
    return utils::fieldText(version);
  };

  // The speed is read for any USB camera, before the return below that ends the work for cameras
  // with isOptavoCam unset.
  if (!isMipi) {
    utils::_USB_DEVICE_SPEED speed{};
    callLibrary(&OptavosdkAdapter::fpOcGetDeviceSpeed, speed);
    {
      std::lock_guard<std::mutex> lock(stateMutex);
      info->usbSpeed = speed;
    }
    const QString text = utils::USBSpeedToText(speed);
    spdlog::info("[{}] USB Speed: {}", cameraIdx, text.toStdString());
    report([=] { emit speedChanged(cameraIdx, text); });
  }
  if (!isOptavoCam) return;

  if (!isMipi) {
    if (const auto version =
            readVersion(&OptavosdkAdapter::fpOcGetUSBFirmwareVersion, info->uvcFirmwareVersion, "UVC"))
      report([=] { emit uVCVersionChanged(cameraIdx, *version); });

    char ids[256] = {};
    if (callLibrary(&OptavosdkAdapter::fpOcGetDeviceHardwareID, ids) != 0) {
      spdlog::error("[{}] Get Vendor ID & Product ID failed", cameraIdx);
    } else {
      const QString text = utils::fieldText(ids);
      // Split at the first '&' only: "A&B&C" gives vendor "A" and product "B&C". Without an '&'
      // the whole text is the vendor and the product is empty.
      const qsizetype split = text.indexOf(QLatin1Char('&'));
      const QString vendorId = split < 0 ? text : text.left(split);
      const QString productId = split < 0 ? QString() : text.mid(split + 1);
      spdlog::info("[{}] Vendor ID: {}", cameraIdx, vendorId.toStdString());
      spdlog::info("[{}] Product ID: {}", cameraIdx, productId.toStdString());
      report([=] { emit vendorIdChanged(cameraIdx, vendorId); });
      {
        std::lock_guard<std::mutex> lock(stateMutex);
        // Only the product id is kept in info here; the vendor id leaves this method through its
        // signal and the log alone.
        info->productId = productId;
      }
      report([=] { emit productIdChanged(cameraIdx, productId); });
    }
  }

  // Only the low byte tells the kind: 0x0103 counts as 3, and a result of -1 becomes 255, which
  // ends in the unsupported branch.
  const int headerKind = callLibrary(&OptavosdkAdapter::fpOcCheckHeaderVer) & 0xFF;
  QString headerVersion;
  QString sensorColor;
  if (headerKind == 2) {
    utils::OpHeader header{};
    callLibrary(&OptavosdkAdapter::fpOcGetBootdataHeader, &header);
    headerVersion = QString::number(header.headerVersion);
    {
      std::lock_guard<std::mutex> lock(stateMutex);
      info->headerVersion = headerVersion;
      info->headerProductName = utils::fieldText(header.productName);
      info->controlISP = true;
    }
    spdlog::info("[{}] Header Version: {}", cameraIdx, headerVersion.toStdString());
    // The lambda captures the header by value, so its text can still be made after this block has
    // ended.
    report([=] { emit headerChanged(cameraIdx, utils::opHeaderV2ToText(header)); });
  } else if (headerKind == 3) {
    utils::OpHeaderV3 header{};
    callLibrary(&OptavosdkAdapter::fpOcGetBootdataHeaderV3, &header);
    const QStringList sensorType = utils::getSensorType(header);
    // value() gives an empty string for a missing entry, where indexing a short list would be out
    // of bounds.
    sensorColor = sensorType.value(0);
    QString uid;
    // An erased header reads as all ones; its fuse id means nothing then.
    const bool erased = header.fixedChecksum == 0xFFFF;
    if (!erased) uid = utils::headerDecode(header.sensorFuseId, sizeof(header.sensorFuseId)).toUpper();
    headerVersion = QStringLiteral("%1.%2.%3.%4")
                        .arg(header.fwMajorVersion, 2, 10, QLatin1Char('0'))
                        .arg(header.fwMinorVersion, 2, 10, QLatin1Char('0'))
                        .arg(header.vendorFwVersion, 3, 10, QLatin1Char('0'))
                        .arg(header.customNumber, 2, 10, QLatin1Char('0'));
    {
      std::lock_guard<std::mutex> lock(stateMutex);
      info->sensorColor = sensorColor;
      info->headerProductName = utils::fieldText(header.productName);
      // With an erased header info keeps the uid it had, while the version, product name and
      // colour are still overwritten.
      if (!erased) info->uid = uid;
      info->headerVersion = headerVersion;
      info->controlISP = true;
    }
    if (erased) {
      spdlog::error("[{}] Get UID failed", cameraIdx);
    } else {
      spdlog::info("[{}] UID: {}", cameraIdx, uid.toStdString());
      // The signal carries only the last 16 characters; info and the log have the full id. A
      // shorter id is sent whole.
      report([=] { emit uIdChanged(cameraIdx, uid.right(16)); });
    }
    report([=] { emit headerChanged(cameraIdx, utils::opHeaderV3ToText(header)); });
    spdlog::info("[{}] Header Version: {}", cameraIdx, headerVersion.toStdString());
    spdlog::info("[{}] [Sensor Type] Color: {}, Package: {}", cameraIdx, sensorType.value(0).toStdString(),
                 sensorType.value(1).toStdString());
  } else {
    spdlog::error("[{}] Not Support the Header Version: {}", cameraIdx, headerKind);
  }

  // A QAMS camera reports its own firmware version, or nothing if that read fails. The others
  // report the header version in its place, which is empty when the header kind was neither 2 nor
  // 3.
  if (isQAMS) {
    if (const auto version =
            readVersion(&OptavosdkAdapter::fpOcGetQAMSFirmwareVersion, info->qamsFirmwareVersion, "QAMS"))
      report([=] { emit iSPVersionChanged(cameraIdx, *version); });
  } else {
    report([=] { emit iSPVersionChanged(cameraIdx, headerVersion); });
  }
  // Sent for every header kind, but only kind 3 fills the colour; the others send an empty text.
  report([=] { emit colorSpaceChanged(cameraIdx, sensorColor); });
}
#endif

// Sends the profile list first, which needs no library, then the controls if the library is ready.
// The state is copied under the lock so that profileController is called without it.
void Camera::getCameraValue() {
  if (!captureThread->isRunning()) return;
  QString name;
  bool isOptavoCam;
  QString activeName;
  bool hasActive;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    name = info->name;
    isOptavoCam = info->isOptavoCam;
    hasActive = !activeProfile.isEmpty();
    activeName = activeProfile.value(QStringLiteral("ProfileName")).toString();
  }
  QStringList names;
  int selected = -1;
  if (isOptavoCam && profileController) {
    profileController->listProfilesName(name, names);
    // indexOf gives -1 for a name that is not listed, the same value as for no active profile.
    if (hasActive) selected = static_cast<int>(names.indexOf(activeName));
  }
  emit profilesNameChanged(cameraIdx, names, selected);
  if (!libraryReady()) return;
  readISPValues();
  readUVCValues();
}

// Unlike getCameraValue, this neither needs a running capture thread nor sends the profile list.
void Camera::getISPValue() {
  if (!libraryReady()) return;
  readISPValues();
}

void Camera::getUVCValue() {
  if (!libraryReady()) return;
  readUVCValues();
}

// Bridges the field's type and the one the getter takes by reference. The field changes only when
// the call returns 0, so after a failure it still holds the last known value.
template <typename Field, typename Value>
bool Camera::readControl(int (*OptavosdkAdapter::*getter)(utils::OptavoCam*, Value&), Field& field) {
  Value value = static_cast<Value>(field);
  if (callLibrary(getter, value) != 0) return false;
  field = static_cast<Field>(value);
  return true;
}

void Camera::readISPValues() {
  if (!adapter || !handle) return;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (!info->isOptavoCam) return;
  }
  // The GUI thread is the only writer of the controls while no task of the
  // tile runs; the stream start and the tasks call this one at a time.
  utils::ISPControls& c = info->controls;
  using A = OptavosdkAdapter;

  // The modes and the values that depend on them are sent whether or not the
  // read worked; `ok` tells the panel whether to trust them.
#ifdef OPTAVO_DEMO_BUILD
  // White balance first, then the exposure mode as on (automatic exposure)
  // or off.
  bool ok = readControl(&A::fpOcGetAutoWhiteBalanceMode, c.awbMode);
  // After a failed read this is still the mode known before, sent with ok false.
  const bool autoWhiteBalance = c.awbMode == ::AUTO_WB;
  emit autoWhiteBalanceISPChanged(ok, autoWhiteBalance);
  ok = readControl(&A::fpOcGetTemperature, c.whiteBalanceTemperature);
  emit whiteBalanceTemperatureISPChanged(ok, c.whiteBalanceTemperature, autoWhiteBalance);
  ok = readControl(&A::fpOcGetAutoExposureMode, c.aeMode);
  // A plain on or off here: AUTO_GAIN counts as off, unlike in the other branch, where it has an
  // index of its own.
  const bool aeIndex = c.aeMode == ::AUTO_EXP;
  emit autoExposureISPChanged(ok, aeIndex);
#else
  bool ok = readControl(&A::fpOcGetAutoExposureMode, c.aeMode);
  const int aeIndex = aeModeToIndex(static_cast<utils::AE_MODE_STATUS>(c.aeMode));
  emit autoExposureISPChanged(ok, aeIndex);
  ok = readControl(&A::fpOcGetAutoWhiteBalanceMode, c.awbMode);
  const bool autoWhiteBalance = c.awbMode == ::AUTO_WB;
  emit autoWhiteBalanceISPChanged(ok, autoWhiteBalance);
  ok = readControl(&A::fpOcGetTemperature, c.whiteBalanceTemperature);
  emit whiteBalanceTemperatureISPChanged(ok, c.whiteBalanceTemperature, autoWhiteBalance);
#endif
  // Exposure time and gain carry aeIndex along, so the exposure mode has to be read before them.
  ok = readControl(&A::fpOcGetExposureTime, c.exposureTime);
  emit exposureTimeISPChanged(ok, c.exposureTime, aeIndex);
  ok = readControl(&A::fpOcGetExposureGain, c.exposureGain);
  emit exposureGainISPChanged(ok, c.exposureGain, aeIndex);

  // The others send (true, value), or (false, 0) when the read failed; one
  // line per control, in the panel's order.
  const auto readAndSend = [this](auto getter, auto& field, auto signal) {
    using Sent = typename SentValue<decltype(signal)>::type;
    const bool read = readControl(getter, field);
    // A failed read sends zero to the panel, yet the field itself keeps its earlier value.
    emit(this->*signal)(read, read ? static_cast<Sent>(field) : Sent{});
  };
  readAndSend(&A::fpOcGetGamma, c.gamma, &Camera::gammaISPChanged);
  readAndSend(&A::fpOcGetSaturation, c.saturation, &Camera::saturationISPChanged);
  readAndSend(&A::fpOcGetContrast, c.contrast, &Camera::contrastISPChanged);
  readAndSend(&A::fpOcGetSharpening, c.sharpening, &Camera::sharpingISPChanged);
  readAndSend(&A::fpOcGetBacklightCompensation, c.backlightCompensation, &Camera::backlightCompISPChanged);
  readAndSend(&A::fpOcGetBrightness, c.brightness, &Camera::brightnessISPChanged);
  readAndSend(&A::fpOcGetJpegQual, c.jpegQuality, &Camera::jpegQualISPChanged);
  readAndSend(&A::fpOcGetFlickMode, c.flickMode, &Camera::flickISPChanged);
  readAndSend(&A::fpOcGetDenoise, c.denoise, &Camera::denoiseISPChanged);
  readAndSend(&A::fpOcGetEffectMode, c.effectMode, &Camera::filterISPChanged);
  readAndSend(&A::fpOcGetDigitalZoomTarget, c.zoomTarget, &Camera::zoomISPChanged);
  readAndSend(&A::fpOcGetDigitalZoom_CT_X, c.pan, &Camera::panISPChanged);
  readAndSend(&A::fpOcGetDigitalZoom_CT_Y, c.tilt, &Camera::tiltISPChanged);
  readAndSend(&A::fpOcGetFlipMode, c.flipMode, &Camera::flipISPChanged);
}

// On failure this has already told the panel, so the caller only moves on to the next property.
bool Camera::readPropertyRange(utils::CAPTURE_PROPETIES property, PropertyRange& range) {
  if (callLibrary(&OptavosdkAdapter::fpOcGetPropertyRange, utils::toLibrary(property), range.minimum,
                  range.maximum, range.step, range.defaultValue, range.flags) >= 0)
    return true;
  // The panel shows the property as absent; the numbers are zeros.
  emit propertyValueChanged(property, false, 0, 0, 0, 0, false);
  return false;
}

void Camera::readUVCValues() {
  if (!adapter || !handle) return;
  // Steps through the integers between the two enumerators, both ends included, so it relies on
  // their values being consecutive.
  for (int id = utils::CAPTURE_BRIGHTNESS; id <= utils::CAPTURE_FOCUS; ++id) {
    const auto property = static_cast<utils::CAPTURE_PROPETIES>(id);
    PropertyRange range;
    if (!readPropertyRange(property, range)) continue;
    long value = 0;
    int automatic = 0;
    // If the range was read but the value was not, no signal goes out for this property.
    if (callLibrary(&OptavosdkAdapter::fpOcGetPropertyValue, utils::toLibrary(property), value, automatic) <
        0)
      continue;
    // The range's default value and flags are read but not sent; the long values are narrowed to
    // the int the signal takes.
    emit propertyValueChanged(property, true, static_cast<int>(range.minimum),
                              static_cast<int>(range.maximum), static_cast<int>(range.step),
                              static_cast<int>(value), automatic != 0);
  }
}
