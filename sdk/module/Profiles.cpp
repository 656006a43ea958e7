// JSON camera profiles: loading a profile document from text or a file,
// then applying its streaming part (the capture format) and its control part
// (UVC properties or ISP controls, by the document's control mode).
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "OpLog.h"
#include "OptavoCam.h"
#include "platform/Platform.h"

namespace {

using nlohmann::json;

// A profile document is a few kilobytes; anything far larger is not one.
constexpr off_t kMaxProfileFile = 1 << 20;

// The library reports "number" for integers and floating-point values alike, so readInteger words
// its fraction error separately.
const char* typeName(const json& value) { return value.type_name(); }

// The member `key` of `object`, which must be there. `where` names the
// object in error texts.
const json& member(const json& object, const char* where, const char* key) {
  // A member that is present but null is found here and is refused later by the type check of the
  // reader. The returned reference points into `object` and lives only as long as the document.
  const auto it = object.find(key);
  if (it == object.end()) throw std::runtime_error(std::string(where) + key + ": missing");
  return *it;
}

// `where` carries its own dot, so an error reads "CameraProfile.PixelFormat: string expected,
// found number". At the top level it is empty.
std::string readString(const json& object, const char* where, const char* key) {
  const json& value = member(object, where, key);
  if (!value.is_string())
    throw std::runtime_error(std::string(where) + key + ": string expected, found " + typeName(value));
  return value.get<std::string>();
}

bool readBool(const json& object, const char* where, const char* key) {
  const json& value = member(object, where, key);
  if (!value.is_boolean())
    throw std::runtime_error(std::string(where) + key + ": boolean expected, found " + typeName(value));
  return value.get<bool>();
}

// An integer member: a JSON integer, or a floating-point number with no
// fraction, within [minimum, maximum]. Booleans and fractions are refused
// rather than converted.
int64_t readInteger(const json& object, const char* where, const char* key, int64_t minimum, int64_t maximum) {
  const json& value = member(object, where, key);
  const auto fail = [&](const std::string& why) {
    return std::runtime_error(std::string(where) + key + ": " + why);
  };
  // The parser stores non-negative integers as unsigned, and is_number_integer is true for them
  // too, so this branch must come first: a value above the int64_t range would otherwise turn
  // negative. `minimum` is not tested here, which holds as long as callers pass a minimum of 0 or
  // less and a non-negative maximum.
  if (value.is_number_unsigned()) {
    const auto n = value.get<uint64_t>();
    if (n > static_cast<uint64_t>(maximum)) throw fail("integer out of range");
    return static_cast<int64_t>(n);
  }
  // Only negative integers from parsed text get this far.
  if (value.is_number_integer()) {
    const auto n = value.get<int64_t>();
    if (n < minimum || n > maximum) throw fail("integer out of range");
    return n;
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // 30.0 is taken as 30, while 30.5 is refused.
    if (!std::isfinite(d) || std::trunc(d) != d) throw fail("integer expected, found a fraction");
    // The range has to be checked before the cast, since converting a double that does not fit the
    // integer type is undefined. The 32-bit limits used by the callers are exact as doubles.
    if (d < static_cast<double>(minimum) || d > static_cast<double>(maximum)) throw fail("integer out of range");
    return static_cast<int64_t>(d);
  }
  throw fail(std::string("integer expected, found ") + typeName(value));
}

int readInt(const json& object, const char* where, const char* key) {
  // The limits are those of int, so the cast cannot change the value.
  return static_cast<int>(
      readInteger(object, where, key, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Exposure times: the on-sensor profile's document writes them as unsigned
// 32-bit values, so the whole range is taken (and the int range as before).
int64_t readExposure(const json& object, const char* where, const char* key) {
  // The result is int64_t because no 32-bit type holds both ends of this range. A negative time
  // passes here and is refused by `fits` when the ISP profile is applied.
  return readInteger(object, where, key, std::numeric_limits<int>::min(), std::numeric_limits<uint32_t>::max());
}

// A number member: any JSON number, integer or floating point.
double readNumber(const json& object, const char* where, const char* key) {
  const json& value = member(object, where, key);
  if (!value.is_number())
    throw std::runtime_error(std::string(where) + key + ": number expected, found " + typeName(value));
  return value.get<double>();
}

// Returns a reference into the document, not a copy; the section is read while loadProfileText
// still holds the parsed document.
const json& readObject(const json& object, const char* where, const char* key) {
  const json& value = member(object, where, key);
  if (!value.is_object())
    throw std::runtime_error(std::string(where) + key + ": object expected, found " + typeName(value));
  return value;
}

// Case matters. An unknown text does not fail the load: it becomes OP_FORMAT_NONE, and the
// original text stays in PixelFormat for the log lines.
OP_IMAGE_FORMAT formatCode(const std::string& text) {
  if (text == "YUY2") return OP_FORMAT_YUY2;
  if (text == "UYVY") return OP_FORMAT_UYVY;
  if (text == "NV12") return OP_FORMAT_NV12;
  if (text == "MJPG") return OP_FORMAT_MJPG;
  return OP_FORMAT_NONE;
}

// A loaded value handed to a setter of a narrower unsigned type: values
// that do not fit are not truncated into another, valid-looking value.
template <typename T>
bool fits(int64_t value) {
  // For uint8_t, 300 is refused, where a plain cast would have made it 44. The sign test comes
  // first because the cast to unsigned would turn a negative value into a large positive one.
  return value >= 0 && static_cast<uint64_t>(value) <= std::numeric_limits<T>::max();
}

}  // namespace

// Reports faults by throwing; the two public loaders catch and return -1. Both value sections must
// be complete whatever ControlMode says, even though only one of them is applied later. Members
// that are not asked for, such as Backlight_Compensation under UVCProfiles, are ignored.
void OptavoCam::loadProfileText(const std::string& text, bool requireUid) {
  // Malformed or empty text makes parse throw, which ends the load before anything is stored.
  const json document = json::parse(text);
  if (!document.is_object()) throw std::runtime_error(std::string("object expected, found ") + typeName(document));

  // Everything is read into copies first, so that a document with a fault
  // leaves the profile loaded before it as it was.
  OpProfiles header;
  header.ProfileName = readString(document, "", "ProfileName");
  header.ProductName = readString(document, "", "ProductName");
  header.GenerateDate = readString(document, "", "GenerateDate");
  header.ControlMode = readString(document, "", "ControlMode");
  // A file must carry a UID, while a text may leave it out, as the document made by
  // GetOSPProfileConfig does. If it is present it still has to be a string.
  if (requireUid || document.contains("UID")) header.UID = readString(document, "", "UID");

  const json& camera = readObject(document, "", "CameraProfile");
  const char* const cam = "CameraProfile.";
  header.Camera.Width = readInt(camera, cam, "Width");
  header.Camera.Height = readInt(camera, cam, "Height");
  header.Camera.Framerate = readInt(camera, cam, "Framerate");
  header.Camera.PixelFormat = readString(camera, cam, "PixelFormat");
  // The code is derived once here so that SetProfileStreamingConfig can compare it with the
  // camera's list.
  header.Camera.Format = formatCode(header.Camera.PixelFormat);

  const json& uvc = readObject(document, "", "UVCProfiles");
  const char* const u = "UVCProfiles.";
  UvcProfileValues uvcValues;
  uvcValues.Exp_Auto = readBool(uvc, u, "Exp_Auto");
  uvcValues.WB_Auto = readBool(uvc, u, "WB_Auto");
  uvcValues.Exposure = readExposure(uvc, u, "Exposure");
  uvcValues.Gain = readInt(uvc, u, "Gain");
  uvcValues.Temperature = readInt(uvc, u, "Temperature");
  uvcValues.Zoom = readInt(uvc, u, "Zoom");
  uvcValues.Pan = readInt(uvc, u, "Pan");
  uvcValues.Tilt = readInt(uvc, u, "Tilt");
  uvcValues.Brightness = readInt(uvc, u, "Brightness");
  uvcValues.Contrast = readInt(uvc, u, "Contrast");
  uvcValues.Saturation = readInt(uvc, u, "Saturation");
  uvcValues.Sharpness = readInt(uvc, u, "Sharpness");
  uvcValues.Gamma = readInt(uvc, u, "Gamma");

  const json& isp = readObject(document, "", "ISPProfiles");
  const char* const i = "ISPProfiles.";
  IspProfileValues ispValues;
  // The exposure mode is a number while AWB_MODE below is a boolean, matching the types
  // GetOSPProfileConfig writes.
  ispValues.AE_EXP_MODE = readInt(isp, i, "AE_EXP_MODE");
  ispValues.AE_EXP_TIME = readExposure(isp, i, "AE_EXP_TIME");
  ispValues.AE_EXP_GAIN = readInt(isp, i, "AE_EXP_GAIN");
  ispValues.AWB_TEMP = readInt(isp, i, "AWB_TEMP");
  ispValues.Flip_Mode = readInt(isp, i, "Flip_Mode");
  ispValues.Effect_Mode = readInt(isp, i, "Effect_Mode");
  ispValues.Jpeg_Qual = readInt(isp, i, "Jpeg_Qual");
  ispValues.Flick_Mode = readInt(isp, i, "Flick_Mode");
  ispValues.AWB_MODE = readBool(isp, i, "AWB_MODE");
  ispValues.ZoomTarget = readNumber(isp, i, "ZoomTarget");
  ispValues.Zoom_CTX = readNumber(isp, i, "Zoom_CTX");
  ispValues.Zoom_CTY = readNumber(isp, i, "Zoom_CTY");
  ispValues.Brightness = readNumber(isp, i, "Brightness");
  ispValues.Backlight_Compensation = readNumber(isp, i, "Backlight_Compensation");
  ispValues.Contrast = readNumber(isp, i, "Contrast");
  ispValues.Saturation = readNumber(isp, i, "Saturation");
  ispValues.Sharpness = readNumber(isp, i, "Sharpness");
  ispValues.Gamma = readNumber(isp, i, "Gamma");
  ispValues.Denoise = readNumber(isp, i, "Denoise");

  // From here on nothing is left to fail on the document's content. The three members are replaced
  // together, so ControlMode and the values it selects come from the same document.
  profiles_ = std::move(header);
  uvcProfile_ = uvcValues;
  ispProfile_ = ispValues;
}

int OptavoCam::LoadProfileSetting(const char* text) {
  try {
    // Throwing for null sends this case through the same log line and return value as a faulty
    // document.
    if (text == nullptr) throw std::invalid_argument("no profile text");
    loadProfileText(text, false);
    return 0;
  } catch (const std::exception& e) {
    OPLOG_ERROR("LoadProfileSetting Fail!. %s", e.what());
    return -1;
  }
}

// Checks the file before reading it and then loads it with the UID required, so a document
// accepted by LoadProfileSetting can be refused here.
int OptavoCam::LoadProfileSettingFromPath(const char* path) {
  try {
    if (path == nullptr) throw std::invalid_argument("no profile path");
    struct stat st {};
    // Directories, pipes and devices are refused as well as missing files; a pipe could block the
    // read, and st_size says nothing useful about it.
    if (optavo::platform().stat(path, &st) != 0 || !S_ISREG(st.st_mode))
      throw std::runtime_error(std::string("cannot open ") + path);
    // Tested before the read so that a huge file is not pulled into memory. Exactly 1048576 bytes
    // is still accepted.
    if (st.st_size > kMaxProfileFile)
      throw std::runtime_error(std::string(path) + ": file too large for a profile (" +
                               std::to_string(st.st_size) + " bytes)");
    std::string text;
    if (!optavo::platform().readFile(path, text)) throw std::runtime_error(std::string("cannot open ") + path);
    loadProfileText(text, true);
    return 0;
  } catch (const std::exception& e) {
    OPLOG_ERROR("LoadProfileSettingFromPath Fail!. %s", e.what());
    return -1;
  }
}

// Uses the camera part of the last loaded profile, so a load has to come first. ControlMode plays
// no part here. A negative result of GetCaptureFormatList is passed on as it is; the other
// failures give -1.
int OptavoCam::SetProfileStreamingConfig() {
  std::vector<OpFormat> formats;
  const int listed = GetCaptureFormatList(formats);
  if (listed < 0) return listed;
  if (formats.empty()) return -1;

  const CameraProfile& wanted = profiles_.Camera;
  for (size_t index = 0; index < formats.size(); ++index) {
    const OpFormat& f = formats[index];
    // All four values must be equal; there is no nearest match, so a profile asking for 30 frames
    // per second does not settle for 25. The first equal entry is used, and later ones are not
    // tried if it fails to start.
    if (f.width != wanted.Width || f.height != wanted.Height || f.framerate != wanted.Framerate ||
        f.format != wanted.Format)
      continue;
    OPLOG_TRACE("Match the Streaming Profile Setting. [%d]W:%d H:%d FPS:%d Format:%s", static_cast<int>(index),
                f.width, f.height, f.framerate, wanted.PixelFormat.c_str());
    // A pipeline that does not start means the profile's format is not
    // streaming: the caller hears of it.
    return SetCaptureFormat(f) == 0 ? 0 : -1;
  }
  OPLOG_ERROR("SetProfileStreamingConfig Fail! Cannot Match the Streaming Profile Setting. W:%d H:%d FPS:%d Format:%s",
              wanted.Width, wanted.Height, wanted.Framerate, wanted.PixelFormat.c_str());
  return -1;
}

// Sends the loaded ISP values one after another and looks at none of the setters' results. A value
// refused by `fits` is logged and its setter is skipped, so the camera keeps its present setting
// while the rest is still applied.
void OptavoCam::applyIspProfile() {
  const IspProfileValues& v = ispProfile_;
  SetAutoExposureMode(static_cast<AE_MODE_STATUS>(v.AE_EXP_MODE));
  if (fits<uint32_t>(v.AE_EXP_TIME))
    SetExposureTime(static_cast<uint32_t>(v.AE_EXP_TIME));
  else
    OPLOG_ERROR("AE_EXP_TIME out of range: %lld", static_cast<long long>(v.AE_EXP_TIME));
  // The gain setter takes one byte, so 255 is the highest gain that is passed on.
  if (fits<uint8_t>(v.AE_EXP_GAIN))
    SetExposureGain(static_cast<uint8_t>(v.AE_EXP_GAIN));
  else
    OPLOG_ERROR("AE_EXP_GAIN out of range: %d", v.AE_EXP_GAIN);
  SetBacklightCompensation(v.Backlight_Compensation);
  // The document has only on and off; off selects the manual temperature mode, for which the
  // temperature follows.
  SetAutoWhiteBalanceMode(v.AWB_MODE ? AUTO_WB : MANUAL_TEMPERATURE_WB);
  if (fits<uint16_t>(v.AWB_TEMP))
    SetTemperature(static_cast<uint16_t>(v.AWB_TEMP));
  else
    OPLOG_ERROR("AWB_TEMP out of range: %d", v.AWB_TEMP);
  SetBrightness(v.Brightness);
  SetGamma(v.Gamma);
  SetSaturation(v.Saturation);
  SetContrast(v.Contrast);
  SetSharpening(v.Sharpness);
  SetDenoise(v.Denoise);
  SetFlipMode(static_cast<FLIP_MODE>(v.Flip_Mode));
  SetEffectMode(static_cast<EFFECT_MODE>(v.Effect_Mode));
  SetDigitalZoomTarget(v.ZoomTarget);
  SetDigitalZoom_CT_X(v.Zoom_CTX);
  SetDigitalZoom_CT_Y(v.Zoom_CTY);
  SetJpegQual(static_cast<uint8_t>(v.Jpeg_Qual & 0xFF));
  if (fits<uint16_t>(v.Flick_Mode))
    SetFlickMode(static_cast<FLICK_MODE>(v.Flick_Mode));
  else
    OPLOG_ERROR("Flick_Mode out of range: %d", v.Flick_Mode);
}

// The last argument is the automatic flag, which only exposure and white balance take from the
// profile. Their stored values are passed along even when the flag is 1.
void OptavoCam::applyUvcProfile() {
  const UvcProfileValues& v = uvcProfile_;
  SetPropertyValue(CAPTURE_BRIGHTNESS, v.Brightness, 0);
  SetPropertyValue(CAPTURE_CONTRAST, v.Contrast, 0);
  SetPropertyValue(CAPTURE_EXPOSURE, v.Exposure, v.Exp_Auto ? 1 : 0);
  SetPropertyValue(CAPTURE_GAIN, v.Gain, 0);
  SetPropertyValue(CAPTURE_GAMMA, v.Gamma, 0);
  SetPropertyValue(CAPTURE_PAN, v.Pan, 0);
  SetPropertyValue(CAPTURE_TILT, v.Tilt, 0);
  SetPropertyValue(CAPTURE_WHITEBALANCE, v.Temperature, v.WB_Auto ? 1 : 0);
  SetPropertyValue(CAPTURE_SATURATION, v.Saturation, 0);
  SetPropertyValue(CAPTURE_SHARPNESS, v.Sharpness, 0);
  SetPropertyValue(CAPTURE_ZOOM, v.Zoom, 0);
}

// Chooses which of the two loaded value sets goes to the camera. A return of 0 means the set was
// worked through, not that every write succeeded.
int OptavoCam::SetProfileControlConfig() {
  try {
    // Single writes that fail have logged their own lines; the step goes on.
    if (profiles_.ControlMode == "ISP") {
      applyIspProfile();
      return 0;
    }
    if (profiles_.ControlMode == "UVC") {
      applyUvcProfile();
      return 0;
    }
    // Reached for anything but the exact texts "ISP" and "UVC", so "isp" ends here too and nothing
    // is sent to the camera.
    OPLOG_ERROR("SetProfileControlConfig Fail! Control Mode Fail. Mode:%s", profiles_.ControlMode.c_str());
    return -1;
  } catch (const std::exception& e) {
    OPLOG_ERROR("SetProfileControlConfig Fail!. %s", e.what());
    return -1;
  }
}
