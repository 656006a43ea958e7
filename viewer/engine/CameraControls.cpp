// The camera's controls: the UVC properties, the ISP controls of the maker's
// modules and the register tools of the service window. A write is answered
// by no signal; the last value asked for stays in the camera's controls.
#include <QMetaEnum>

#include <spdlog/fmt/fmt.h>
#include <spdlog/spdlog.h>

#include <iterator>
#include <limits>
#include <string>

#include "Camera.h"

namespace {

// Property names in log lines, indexed by CAPTURE_PROPETIES value.
const char* const propertyNames[] = {"brightness",  "contrast",      "hue",
                                     "saturation",  "sharpness",     "gamma",
                                     "colorenable", "white balance", "backlight compensation",
                                     "gain",        "pan",           "tilt",
                                     "roll",        "zoom",          "exposure",
                                     "iris",        "focus",         "prop max"};

std::string propertyName(utils::CAPTURE_PROPETIES property) {
  const int id = static_cast<int>(property);
  if (id >= 0 && id < static_cast<int>(std::size(propertyNames))) return propertyNames[id];
  return std::to_string(id);
}

const char* const flipNames[] = {"normal", "horizontal flip", "vertical flip", "180 rotate flip"};

// The key name of a utils enum value ("_50HZ"), or the number when the value
// has no key.
template <typename Enum>
std::string enumKey(int value) {
  const char* key = QMetaEnum::fromType<Enum>().valueToKey(value);
  return key ? std::string(key) : std::to_string(value);
}

// A temperature as the 16-bit field keeps it: the fraction dropped, and held
// inside the field's range instead of the undefined conversion of a value
// outside it.
uint16_t toTemperature(double value) {
  if (!(value > 0)) return 0;
  if (value >= std::numeric_limits<uint16_t>::max()) return std::numeric_limits<uint16_t>::max();
  return static_cast<uint16_t>(value);
}

#ifndef OPTAVO_DEMO_BUILD
// An unsigned number written in `base`; false when the text is not one.
bool parse(const QString& text, int base, uint& value) {
  bool ok = false;
  value = text.toUInt(&ok, base);
  return ok;
}

// A register read result: "0x" and at least four lower-case hex digits.
QString registerText(uint value) { return QStringLiteral("0x%1").arg(value, 4, 16, QLatin1Char('0')); }

// GenI2C transfers go through a two-byte buffer.
constexpr uint maxGenI2CLength = 2;
#endif

}  // namespace

template <typename Field, typename Argument>
int Camera::writeControl(int (*OptavosdkAdapter::*setter)(utils::OptavoCam*, Argument), Field& field,
                         Field value, const char* what, const std::string& shown, bool failureIsError) {
  field = value;
  const int result = callLibrary(setter, static_cast<Argument>(value));
  if (result < 0) {
    if (failureIsError)
      spdlog::error("[{}] Can't set ISP {} to {}", cameraIdx, what, shown);
    else
      spdlog::info("[{}] Can't set ISP {} to {}", cameraIdx, what, shown);
  } else {
    spdlog::info("[{}] Set ISP {} to {}", cameraIdx, what, shown);
  }
  return result;
}

void Camera::setUVCMode(bool uvcMode) {
  if (!libraryReady()) return;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    info->uvcMode = uvcMode;
  }
  // The set being switched to is reset last.
  if (uvcMode) {
    resetISPDefault();
    resetUVCDefault();
  } else {
    resetUVCDefault();
    resetISPDefault();
  }
}

void Camera::setPropertyValue(utils::CAPTURE_PROPETIES property, bool autoFlag, long value) {
  if (!libraryReady()) return;
  const auto id = utils::toLibrary(property);
  long current = 0;
  int currentAuto = 0;
  if (callLibrary(&OptavosdkAdapter::fpOcGetPropertyValue, id, current, currentAuto) >= 0 &&
      (currentAuto != 0) == autoFlag && current == value)
    return;

  const std::string name = propertyName(property);
  if (callLibrary(&OptavosdkAdapter::fpOcSetPropertyValue, id, value, autoFlag ? 1 : 0) < 0)
    spdlog::info("[{}] Can't set {} value to {}", cameraIdx, name, value);
  else if (property != utils::CAPTURE_WHITEBALANCE && property != utils::CAPTURE_EXPOSURE)
    spdlog::info("[{}] Set {} to {}", cameraIdx, name, value);
  else if (autoFlag)
    spdlog::info("[{}] Set {} to auto mode", cameraIdx, name);
  else
    spdlog::info("[{}] Set {} value to {}", cameraIdx, name, value);
}

void Camera::setUVCDefault() {
  if (!libraryReady()) return;
  resetUVCDefault();
}

void Camera::resetUVCDefault() {
  if (!adapter || !handle) return;
  for (int id = utils::CAPTURE_BRIGHTNESS; id <= utils::CAPTURE_FOCUS; ++id) {
    const auto property = static_cast<utils::CAPTURE_PROPETIES>(id);
    PropertyRange range;
    if (!readPropertyRange(property, range)) continue;
    // White balance and exposure run in automatic mode after a reset.
    callLibrary(&OptavosdkAdapter::fpOcSetPropertyValue, utils::toLibrary(property), range.defaultValue, 1);
    emit propertyValueChanged(property, true, static_cast<int>(range.minimum),
                              static_cast<int>(range.maximum), static_cast<int>(range.step),
                              static_cast<int>(range.defaultValue), true);
  }
  spdlog::info("[{}] Set image adjust to default", cameraIdx);
}

void Camera::setISPDefault() {
  if (!libraryReady()) return;
  resetISPDefault();
}

void Camera::resetISPDefault() {
  if (!adapter || !handle) return;
  spdlog::info("[{}] Set ISP control to default", cameraIdx);
  if (callLibrary(&OptavosdkAdapter::fpOcRecoverDefaultSetting) < 0)
    spdlog::error("[{}] Set ISP control to default failed", cameraIdx);
  readISPValues();
}

void Camera::setISPTemperature(double temperature) {
  if (!libraryReady()) return;
  const uint16_t value = toTemperature(temperature);
  writeControl(&OptavosdkAdapter::fpOcSetTemperature, info->controls.whiteBalanceTemperature, value,
               "white balance", std::to_string(value), false);
}

void Camera::setISPAutoWhiteBalance(bool autoWhiteBalance) {
  if (!libraryReady()) return;
  writeControl(&OptavosdkAdapter::fpOcSetAutoWhiteBalanceMode, info->controls.awbMode,
               static_cast<int>(autoWhiteBalance ? ::AUTO_WB : ::MANUAL_TEMPERATURE_WB), "white balance",
               autoWhiteBalance ? "auto mode" : "manual mode", false);
}

#ifdef OPTAVO_DEMO_BUILD
void Camera::setISPAutoExposure(bool autoExposure) {
  if (!libraryReady()) return;
  utils::ISPControls& c = info->controls;
  // On or off: automatic exposure or manual exposure.
  const utils::AE_MODE_STATUS mode = autoExposure ? ::AUTO_EXP : ::MANUAL_EXP;
  c.aeMode = mode;
  const bool manual = !autoExposure;
#else
void Camera::setISPAutoExposure(int index) {
  if (!libraryReady()) return;
  utils::ISPControls& c = info->controls;
  const utils::AE_MODE_STATUS mode = indexToAeMode(index);
  c.aeMode = mode;
  // Every index other than automatic and AGC selects manual mode.
  const bool manual = mode == ::MANUAL_EXP;
#endif

  // Manual mode starts from the exposure automatic mode had reached; a failed
  // read keeps the stored value instead of writing an undefined one.
  uint32_t time = c.exposureTime;
  uint8_t gain = c.exposureGain;
  if (manual) {
    uint32_t currentTime = 0;
    if (callLibrary(&OptavosdkAdapter::fpOcGetCurrentExposureTime, currentTime) >= 0) time = currentTime;
    uint8_t currentGain = 0;
    if (callLibrary(&OptavosdkAdapter::fpOcGetCurrentExposureGain, currentGain) >= 0) gain = currentGain;
  }

  const char* shown = mode == ::AUTO_EXP ? "auto mode" : mode == ::AUTO_GAIN ? "AGC mode" : "manual mode";
  if (callLibrary(&OptavosdkAdapter::fpOcSetAutoExposureMode, mode) < 0) {
    spdlog::info("[{}] Can't set ISP exposure to {}", cameraIdx, shown);
    return;
  }
  if (mode == ::AUTO_GAIN) {
    uint32_t exposureTime = c.exposureTime;
    if (callLibrary(&OptavosdkAdapter::fpOcGetExposureTime, exposureTime) == 0) c.exposureTime = exposureTime;
    emit exposureTimeISPChanged(true, c.exposureTime, 2);
  } else if (manual) {
    writeExposureTime(static_cast<int>(time));
    writeExposureGain(gain);
    emit exposureTimeISPChanged(true, c.exposureTime, 0);
    emit exposureGainISPChanged(true, c.exposureGain, 0);
  }
  spdlog::info("[{}] Set ISP exposure to {}", cameraIdx, shown);
}

void Camera::setISPExposureTime(int exposureTime) {
  if (!libraryReady()) return;
  writeExposureTime(exposureTime);
}

void Camera::writeExposureTime(int exposureTime) {
  const auto value = static_cast<uint32_t>(exposureTime);
  writeControl(&OptavosdkAdapter::fpOcSetExposureTime, info->controls.exposureTime, value, "exposure time",
               std::to_string(value));
}

void Camera::setISPExposureGain(int exposureGain) {
  if (!libraryReady()) return;
  writeExposureGain(exposureGain);
}

void Camera::writeExposureGain(int exposureGain) {
  const auto value = static_cast<uint8_t>(exposureGain);
  writeControl(&OptavosdkAdapter::fpOcSetExposureGain, info->controls.exposureGain, value, "gain",
               std::to_string(value));
}

#define OPTAVO_DOUBLE_SETTER(method, function, field, what)                                                 \
  void Camera::method(double value) {                                                                       \
    if (!libraryReady()) return;                                                                            \
    writeControl(&OptavosdkAdapter::function, info->controls.field, value, what, fmt::format("{}", value)); \
  }
OPTAVO_DOUBLE_SETTER(setISPGamma, fpOcSetGamma, gamma, "gamma")
OPTAVO_DOUBLE_SETTER(setISPSaturation, fpOcSetSaturation, saturation, "saturation")
OPTAVO_DOUBLE_SETTER(setISPContrast, fpOcSetContrast, contrast, "contrast")
OPTAVO_DOUBLE_SETTER(setISPSharping, fpOcSetSharpening, sharpening, "sharpness")
OPTAVO_DOUBLE_SETTER(setISPDenoise, fpOcSetDenoise, denoise, "noise")
OPTAVO_DOUBLE_SETTER(setISPBacklightComp, fpOcSetBacklightCompensation, backlightCompensation,
                     "backlight compensation")
OPTAVO_DOUBLE_SETTER(setISPBrightness, fpOcSetBrightness, brightness, "brightness")
OPTAVO_DOUBLE_SETTER(setISPZoom, fpOcSetDigitalZoomTarget, zoomTarget, "zoom")
OPTAVO_DOUBLE_SETTER(setISPPan, fpOcSetDigitalZoom_CT_X, pan, "pan")
OPTAVO_DOUBLE_SETTER(setISPTilt, fpOcSetDigitalZoom_CT_Y, tilt, "tilt")
#undef OPTAVO_DOUBLE_SETTER

void Camera::setISPJpegQual(int qual) {
  if (!libraryReady()) return;
  applyISPJpegQual(qual);
}

void Camera::applyISPJpegQual(int qual) {
  const auto value = static_cast<uint8_t>(qual);
  writeControl(&OptavosdkAdapter::fpOcSetJpegQual, info->controls.jpegQuality, value, "MJPG Quality",
               std::to_string(value));
}

void Camera::setISPFlickMode(int flick) {
  if (!libraryReady()) return;
  writeControl(&OptavosdkAdapter::fpOcSetFlickMode, info->controls.flickMode, flick, "Flick Mode",
               enumKey<utils::FLICK_MODE>(flick));
}

void Camera::setISPFilter(int filter) {
  if (!libraryReady()) return;
  writeControl(&OptavosdkAdapter::fpOcSetEffectMode, info->controls.effectMode, filter, "filter",
               enumKey<utils::EFFECT_MODE>(filter));
}

bool Camera::setISPFlip(int flip) {
  // A mode outside the four flip modes has no meaning for the camera.
  if (flip < 0 || flip >= static_cast<int>(std::size(flipNames)) || !libraryReady()) return false;
  return writeControl(&OptavosdkAdapter::fpOcSetFlipMode, info->controls.flipMode, flip, "flip",
                      flipNames[flip]) >= 0;
}

#ifndef OPTAVO_DEMO_BUILD
QString Camera::getThroughPut() {
  if (!libraryReady()) return {};
  uint16_t value = 0;
  if (callLibrary(&OptavosdkAdapter::fpOcGetThroughPut, value) < 0) return {};
  return QString::number(value);
}

bool Camera::setThroughPut(QString decimal) {
  uint value = 0;
  if (!parse(decimal, 10, value) || !libraryReady()) return false;
  return callLibrary(&OptavosdkAdapter::fpOcSetThroughPut, static_cast<uint16_t>(value)) == 0;
}

QString Camera::getMaxFPS() {
  if (!libraryReady()) return {};
  uint8_t value = 0;
  if (callLibrary(&OptavosdkAdapter::fpOcGetMaxFPS, value) < 0) return {};
  return QString::number(value);
}

bool Camera::setMaxFPS(QString decimal) {
  uint value = 0;
  if (!parse(decimal, 10, value) || !libraryReady()) return false;
  return callLibrary(&OptavosdkAdapter::fpOcSetMaxFPS, static_cast<uint8_t>(value)) == 0;
}

QString Camera::getGenI2CRead(QString slaveAddress, QString registerLength, QString registerAddress,
                              QString dataLength) {
  uint slave = 0, regLength = 0, reg = 0, length = 0;
  if (!parse(slaveAddress, 16, slave) || !parse(registerLength, 10, regLength) ||
      !parse(registerAddress, 16, reg) || !parse(dataLength, 10, length))
    return {};
  // The buffer holds two bytes: a longer read would overrun it.
  if (length < 1 || length > maxGenI2CLength || !libraryReady()) return {};
  uint8_t data[maxGenI2CLength] = {};
  if (callLibrary(&OptavosdkAdapter::fpOcGenI2CRead, static_cast<uint8_t>(slave),
                  static_cast<uint8_t>(regLength), static_cast<uint32_t>(reg), static_cast<uint16_t>(length),
                  data) < 0)
    return {};
  return registerText(static_cast<uint>(data[0]) << 8 | data[1]);
}

bool Camera::setGenI2CWrite(QString slaveAddress, QString registerLength, QString registerAddress,
                            QString dataLength, QString data) {
  uint slave = 0, regLength = 0, reg = 0, length = 0, value = 0;
  if (!parse(slaveAddress, 16, slave) || !parse(registerLength, 10, regLength) ||
      !parse(registerAddress, 16, reg) || !parse(dataLength, 10, length) || !parse(data, 16, value))
    return false;
  // The data travels in two bytes: a longer write would read past them.
  if (length < 1 || length > maxGenI2CLength || !libraryReady()) return false;
  const auto word = static_cast<uint16_t>(value);
  uint8_t bytes[maxGenI2CLength] = {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word & 0xFF)};
  return callLibrary(&OptavosdkAdapter::fpOcGenI2CWrite, static_cast<uint8_t>(slave),
                     static_cast<uint8_t>(regLength), static_cast<uint32_t>(reg),
                     static_cast<uint16_t>(length), bytes) == 0;
}

QString Camera::getSensorReg(QString sensorId, QString address) {
  uint id = 0, reg = 0;
  if (!parse(sensorId, 16, id) || !parse(address, 16, reg) || !libraryReady()) return {};
  uint16_t value = 0;
  if (callLibrary(&OptavosdkAdapter::fpOcGetSensorReg, static_cast<uint16_t>(id), static_cast<uint16_t>(reg),
                  value) < 0)
    return {};
  return registerText(value);
}

bool Camera::setSensorReg(QString sensorId, QString address, QString data) {
  uint id = 0, reg = 0, value = 0;
  if (!parse(sensorId, 16, id) || !parse(address, 16, reg) || !parse(data, 16, value) || !libraryReady())
    return false;
  return callLibrary(&OptavosdkAdapter::fpOcSetSensorReg, static_cast<uint16_t>(id),
                     static_cast<uint16_t>(reg), static_cast<uint16_t>(value)) == 0;
}

QString Camera::getAP1302I2CRead(QString address) {
  uint reg = 0;
  if (!parse(address, 16, reg) || !libraryReady()) return {};
  uint16_t value = 0;
  if (callLibrary(&OptavosdkAdapter::fpOcUVC_AP1302_I2C_Read, static_cast<uint16_t>(reg), value) < 0)
    return {};
  return registerText(value);
}

bool Camera::setAP1302I2CRead(QString address, QString data) {
  uint reg = 0, value = 0;
  if (!parse(address, 16, reg) || !parse(data, 16, value) || !libraryReady()) return false;
  return callLibrary(&OptavosdkAdapter::fpOcUVC_AP1302_I2C_Write, static_cast<uint16_t>(reg),
                     static_cast<uint16_t>(value)) == 0;
}
#endif
