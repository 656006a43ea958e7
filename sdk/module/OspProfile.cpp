// The on-sensor profile: 80 bytes that a module with a version-3 boot-data
// header keeps for itself and applies when it is enabled. Reading, writing,
// the enable state and the module's profile command, and the profile as a
// profile document that the profile loader reads back.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>

#include "OpLog.h"
#include "OptavoCam.h"
#include "controls/Transports.h"
#include "platform/Platform.h"

namespace {

constexpr size_t kProfileSize = sizeof(OpSensorProfile);
static_assert(kProfileSize == 80, "the on-sensor profile is 80 bytes");
constexpr size_t kChecksummedBytes = offsetof(OpSensorProfile, checksum);
static_assert(kChecksummedBytes == 78, "the checksum follows bytes 0-77");

// Registers of a MIPI camera or a QAMS module.
constexpr uint16_t kModuleProfileRegister = 0x4100;
constexpr uint16_t kProfileStateRegister = 0x3178;

constexpr unsigned kCommandSettleMs = 50;

// Boot-data storage of a USB AP1302 camera: a 64 KiB EEPROM behind each of
// two I2C addresses, written in pages.
constexpr uint32_t kStorageHalf = 0x10000;
constexpr size_t kEepromPage = 128;

// Pixel-format byte of the profile.
constexpr uint8_t kProfileYuv422 = 0x50;
constexpr uint8_t kProfileMjpeg = 1;

// Modes that the document turns into automatic flags.
constexpr uint8_t kAutoExposure = AUTO_EXP;
constexpr uint8_t kAutoWhiteBalance = AUTO_WB;

uint16_t profileChecksum(const OpSensorProfile& profile) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&profile);
  uint32_t sum = 0;
  for (size_t i = 0; i < kChecksummedBytes; ++i) sum += bytes[i];
  return static_cast<uint16_t>(sum);
}

// The stored words as the ISP registers encode them.
float signed88(uint16_t word) { return static_cast<float>(static_cast<int16_t>(word)) / 256.0f; }
float signed412(uint16_t word) { return static_cast<float>(static_cast<int16_t>(word)) / 4096.0f; }
float offsetWord(uint16_t word, float scale, float offset) { return static_cast<float>(word) / scale - offset; }

// Zoom centre as a UVC pan or tilt value, in arc seconds; a centre left of
// (or above) the middle would be negative and is reported as 0.
unsigned zoomCentreToUvc(uint16_t raw) {
  const float seconds = (static_cast<float>(raw) * 360.0f / 256.0f - 180.0f) * 3600.0f + 0.5f;
  return seconds > 0.0f ? static_cast<unsigned>(seconds) : 0u;
}

}  // namespace

bool OptavoCam::ospPlaceAfterBootdata(OspPlace& place, size_t length) {
  OpHeaderV3 header;
  if (readHeaderV3(header) != 0) return false;
  const int address = GetSubaddress();
  if (address < 0 || address + 1 > 0x7F) return false;
  // The profile follows the boot data. From 0xFFFF on, the camera's
  // controller keeps it behind the next address, at the sum modulo 65536.
  const uint64_t end = uint64_t{header.contentOffset} + header.contentLength;
  place.base = static_cast<uint8_t>(address);
  place.offset = end >= 0xFFFF ? kStorageHalf + static_cast<uint32_t>(end & 0xFFFF) : static_cast<uint32_t>(end);
  if (place.offset + length > 2 * kStorageHalf) {
    OPLOG_ERROR("Profile place 0x%05X lies past the end of the boot-data storage", place.offset);
    return false;
  }
  return true;
}

int OptavoCam::ospReadAfterBootdata(const OspPlace& place, uint8_t* data, size_t length) {
  // A read does not go on from one address into the next: split it there.
  size_t done = 0;
  while (done < length) {
    const uint32_t at = place.offset + static_cast<uint32_t>(done);
    const size_t n = std::min<size_t>(length - done, kStorageHalf - (at % kStorageHalf));
    const auto slave = static_cast<uint8_t>(place.base + at / kStorageHalf);
    if (GenI2CRead(slave, 2, static_cast<uint16_t>(at & 0xFFFF), static_cast<uint16_t>(n), data + done) != 0)
      return -1;
    done += n;
  }
  return 0;
}

int OptavoCam::ospWriteAfterBootdata(const OspPlace& place, const uint8_t* data, size_t length) {
  // An EEPROM page write wraps at the end of its page and would overwrite
  // the page's start: one write per page.
  uint8_t chunk[kEepromPage];
  size_t done = 0;
  while (done < length) {
    const uint32_t at = place.offset + static_cast<uint32_t>(done);
    const size_t n = std::min<size_t>(length - done, kEepromPage - (at % kEepromPage));
    std::memcpy(chunk, data + done, n);
    const auto slave = static_cast<uint8_t>(place.base + at / kStorageHalf);
    if (GenI2CWrite(slave, 2, static_cast<uint16_t>(at & 0xFFFF), static_cast<uint16_t>(n), chunk) != 0) return -1;
    done += n;
  }
  return 0;
}

int OptavoCam::GetOSPProfile(OpSensorProfile* profile) {
  if (profile == nullptr) return -1;
  try {
    if (CheckHeaderVer() != 3) {
      OPLOG_WARN("ISP profile only support header v3 or higher.");
      std::memset(profile, 0, sizeof *profile);
      return -1;
    }
    OpSensorProfile read;
    std::memset(&read, 0, sizeof read);
    auto* bytes = reinterpret_cast<uint8_t*>(&read);
    int result = -1;
    if (isMipi_ || isQAMS_) {
      const int address = GetSubaddress();
      if (address >= 0)
        result = GenI2CRead(static_cast<uint8_t>(address), 2, kModuleProfileRegister, kProfileSize, bytes);
    } else {
      OspPlace place;
      if (ospPlaceAfterBootdata(place, kProfileSize)) result = ospReadAfterBootdata(place, bytes, kProfileSize);
    }
    if (result != 0) {
      OPLOG_ERROR("Get profile check Failed");
      return -1;
    }
    const uint16_t computed = profileChecksum(read);
    if (computed != read.checksum) OPLOG_WARN("profile checksum mismatch, [0x%04X] <-> [0x%04X]", computed, read.checksum);

    std::memcpy(profile, &read, sizeof read);
    OPLOG_TRACE("width, height: %d,%d", read.width, read.height);
    OPLOG_TRACE("sensor_mode: %d", read.sensorMode);
    OPLOG_TRACE("max fps: %d", read.maxFrameRate);
    OPLOG_TRACE("pre_format: %d", read.pixelFormat);
    return 0;
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    return -1;
  }
}

int OptavoCam::SetOSPProfile(OpSensorProfile profile) {
  try {
    if (CheckHeaderVer() != 3) {
      // Nothing is written: the caller must not take the profile as stored.
      OPLOG_WARN("ISP profile only support header v3 or higher.");
      return -1;
    }
    const uint16_t computed = profileChecksum(profile);
    if (computed != profile.checksum) {
      OPLOG_ERROR("profile checksum mismatch, [0x%04X] <-> [0x%04X]", profile.checksum, computed);
      return -1;
    }
    // Written where it is read: the module's profile register on MIPI
    // cameras and QAMS modules, after the boot data on USB AP1302 cameras.
    auto* bytes = reinterpret_cast<uint8_t*>(&profile);
    int result = -1;
    if (isMipi_ || isQAMS_) {
      const int address = GetSubaddress();
      if (address >= 0)
        result = GenI2CWrite(static_cast<uint8_t>(address), 2, kModuleProfileRegister, kProfileSize, bytes);
    } else {
      OspPlace place;
      if (ospPlaceAfterBootdata(place, kProfileSize)) result = ospWriteAfterBootdata(place, bytes, kProfileSize);
    }
    if (result != 0) {
      OPLOG_ERROR("GenI2CWrite Fail");
      return -1;
    }
    return 0;
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    return -1;
  }
}

int OptavoCam::CheckOSPProfile() {
  try {
    if (isMipi_ || isQAMS_) {
      const int address = GetSubaddress();
      if (address < 0) return -1;
      uint8_t state[2] = {};
      if (GenI2CRead(static_cast<uint8_t>(address), 2, kProfileStateRegister, sizeof state, state) != 0) {
        OPLOG_ERROR("Failed to check configuration file!");
        return -1;
      }
      return state[0];
    }
    if (CheckHeaderVer() != 3) {
      OPLOG_WARN("ISP profile only support header v3 or higher.");
      return -1;
    }
    OspPlace place;
    uint8_t state = 0;
    if (!ospPlaceAfterBootdata(place, 1) || ospReadAfterBootdata(place, &state, 1) != 0) {
      OPLOG_ERROR("Failed to check configuration file!");
      return -1;
    }
    return state;
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    return -1;
  }
}

int OptavoCam::GotoSaveOSPProfile(uint8_t command) {
  if (listEmpty()) return 0;
  if (!cameraOpen(__func__, __LINE__)) return -1;
  try {
    if (isMipi_ || isQAMS_) {
      const int address = GetSubaddress();
      if (address < 0) return -1;
      const auto slave = static_cast<uint8_t>(address);
      uint8_t pair[2] = {};
      if (GenI2CRead(slave, 2, kProfileStateRegister, sizeof pair, pair) != 0) {
        OPLOG_ERROR("Check Profile Fail!");
        return -1;
      }
      // The command goes in the first byte; the second is written back as
      // it was read.
      pair[0] = command;
      if (GenI2CWrite(slave, 2, kProfileStateRegister, sizeof pair, pair) != 0) {
        OPLOG_ERROR("Set Profile Fail!");
        return -1;
      }
      optavo::platform().sleepMs(kCommandSettleMs);
      if (GenI2CRead(slave, 2, kProfileStateRegister, sizeof pair, pair) != 0) {
        OPLOG_ERROR("Readback Profile Fail!");
        return -1;
      }
      OPLOG_DEBUG("readback 0x3178:0x%02x%02x", pair[0], pair[1]);
      return 0;
    }
    if (write_to_UVC_extension(deviceFd_, optavo::xu::kOspCommand, 1, &command) != 0) {
      OPLOG_ERROR("Write extension fail: %s", std::strerror(errno));
      return -1;
    }
    return 0;
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    return -1;
  }
}

int OptavoCam::GetOSPProfileConfig(std::string& text) {
  try {
    OpSensorProfile p;
    std::memset(&p, 0, sizeof p);
    if (GetOSPProfile(&p) < 0) return -1;

    // Members of each object come out in key order (the default object
    // type sorts its keys).
    nlohmann::json document;
    document["ProfileName"] = "OSPProfile";
    document["ProductName"] = "";
    document["GenerateDate"] = "";
    document["ControlMode"] = "ISP";

    const char* pixelFormat = "NONE";
    if (p.pixelFormat == kProfileYuv422)
      pixelFormat = uyvySeen_ ? "UYVY" : "YUY2";
    else if (p.pixelFormat == kProfileMjpeg)
      pixelFormat = "MJPG";
    document["CameraProfile"] = {
        {"Width", static_cast<unsigned>(p.width)},
        {"Height", static_cast<unsigned>(p.height)},
        {"Framerate", static_cast<unsigned>(p.maxFrameRate)},
        {"PixelFormat", pixelFormat},
    };

    // The UVC view of the stored ISP words.
    const int backlight = p.backlightCompensation >> 4;
    const int brightness = p.brightness >> 8;
    const int contrast = p.contrast >> 12;
    const int sharpness = p.sharpness >> 8;
    const int gamma = ((p.gamma >> 12) * 1000 + (p.gamma & 0xFFF) * 1000 / 4096 - 399) / 100;
    document["UVCProfiles"] = {
        {"Exposure", static_cast<unsigned>(p.exposureTime)},
        {"Gain", static_cast<unsigned>(p.gain)},
        {"Temperature", static_cast<unsigned>(p.whiteBalanceTemperature)},
        {"Exp_Auto", p.exposureMode == kAutoExposure},
        {"WB_Auto", p.whiteBalanceMode == kAutoWhiteBalance},
        {"Backlight_Compensation", backlight > 240 ? backlight - 3856 : backlight + 240},
        {"Brightness", brightness > 16 ? brightness - 240 : brightness + 16},
        {"Contrast", contrast > 5 ? contrast - 11 : contrast + 5},
        {"Saturation", p.saturation >> 8},
        {"Gamma", gamma},
        {"Sharpness", sharpness > 32 ? sharpness - 224 : sharpness + 32},
        {"Zoom", (p.zoomTarget >> 8) * 100 + (p.zoomTarget & 0xFF) * 100 / 256},
        {"Pan", zoomCentreToUvc(p.zoomCenterX)},
        {"Tilt", zoomCentreToUvc(p.zoomCenterY)},
    };

    // The ISP values; a MIPI camera or QAMS module stores five of them with
    // the module's offset added.
    const bool offsets = isMipi_ || isQAMS_;
    const float ispBacklight =
        offsets ? offsetWord(p.backlightCompensation, 256.0f, 15.0f) : signed88(p.backlightCompensation);
    const float ispBrightness = offsets ? offsetWord(p.brightness, 4096.0f, 1.0f) : signed412(p.brightness);
    const float ispContrast = offsets ? offsetWord(p.contrast, 4096.0f, 5.0f) : signed412(p.contrast);
    const float ispDenoise = offsets ? offsetWord(p.denoise, 4096.0f, 2.0f) : signed412(p.denoise);
    const float ispSharpness = offsets ? offsetWord(p.sharpness, 4096.0f, 2.0f) : signed412(p.sharpness);
    document["ISPProfiles"] = {
        {"AE_EXP_TIME", static_cast<unsigned>(p.exposureTime)},
        {"AE_EXP_GAIN", static_cast<unsigned>(p.gain)},
        {"AE_EXP_MODE", static_cast<unsigned>(p.exposureMode)},
        {"AWB_TEMP", static_cast<unsigned>(p.whiteBalanceTemperature)},
        {"Jpeg_Qual", static_cast<unsigned>(p.jpegQuality)},
        {"AWB_MODE", p.whiteBalanceMode == kAutoWhiteBalance},
        {"Backlight_Compensation", static_cast<double>(ispBacklight)},
        {"ZoomTarget", static_cast<double>(signed88(p.zoomTarget))},
        {"Zoom_CTX", static_cast<double>(signed88(p.zoomCenterX))},
        {"Zoom_CTY", static_cast<double>(signed88(p.zoomCenterY))},
        {"Brightness", static_cast<double>(ispBrightness)},
        {"Contrast", static_cast<double>(ispContrast)},
        {"Saturation", static_cast<double>(signed412(p.saturation))},
        {"Gamma", static_cast<double>(signed412(p.gamma))},
        {"Denoise", static_cast<double>(ispDenoise)},
        {"Sharpness", static_cast<double>(ispSharpness)},
        {"Flip_Mode", static_cast<unsigned>(p.flip & 0x3)},
        {"Effect_Mode", static_cast<unsigned>(p.effect & 0xF)},
        {"Flick_Mode", static_cast<unsigned>(p.flickerMode)},
    };

    text = document.dump(0, ' ', false);
    return 0;
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    return -1;
  }
}
