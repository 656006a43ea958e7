// Image controls of the ISP. Every member hides the camera kind: a MIPI
// camera uses the V4L2 control of its sub-device where the driver offers
// one, everything else goes to the 16-bit ISP register of the module series
// (QAMS or AP1302). The controls are rows of ImageControlTable; the engine
// below reads and writes any row, and the members add the few extra steps
// some controls need.
#include <linux/videodev2.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "controls/ImageControlTable.h"
#include "OpLog.h"
#include "OptavoCam.h"

using namespace optavo::imagecontrols;

namespace {

// The camera as the engine sees it.
struct Target {
  // Borrowed, not owned: a Target is a temporary that lives for one engine call.
  OptavoCam& cam;
  bool mipi;
  // Picks the register column of the row and decides whether a QamsControl row may use its V4L2
  // control.
  bool qams;
};

// A camera that is not MIPI always takes the register path. A MIPI camera with an AP1302 takes it
// too for QamsControl rows, namely kMaxFPS and kDenoise.
bool usesV4l2(const Target& t, const ControlRow& row) {
  if (!t.mipi) return false;
  switch (row.mipiPath) {
    case MipiPath::Registers: return false;
    case MipiPath::Control: return true;
    case MipiPath::QamsControl: return t.qams;
  }
  return false;
}

// Needed on the V4L2 path as well, because a Word control is coded like the register of the same
// series.
const Register& seriesRegister(const Target& t, const ControlRow& row) { return t.qams ? row.qams : row.ap1302; }

// The ISP value of a 16-bit word of the module's series.
double wordToValue(const Register& r, uint16_t word) { return decode(r.codec, removeOffset(word, r.offset)); }
// The whole word is built anew and the register is not read first, so bits that must stay set
// belong in setBits. They have to lie outside the codec's field, since wordToValue relies on the
// codec to mask them. Mode 2 with setBits 0x2090 gives 0x2092.
uint16_t valueToWord(const Register& r, double value) {
  return static_cast<uint16_t>(addOffset(encode(r.codec, value), r.offset) | r.setBits);
}

// Returns 0 or -1, and sets value only on success, so a caller's variable survives a failed read.
int readControl(const Target& t, const ControlRow& row, double& value, const char* function, int line) {
  const Register& r = seriesRegister(t, row);
  if (usesV4l2(t, row)) {
    v4l2_control control{};
    control.id = row.cid;
    if (t.cam.V4L2_Read(control) != 0) {
      log(row.v4l2ReadFailed, function, line);
      return -1;
    }
    if (row.mipiValue == MipiValue::Word) {
      // Only the low 16 bits count, so a driver may report the word with or without sign
      // extension: -2048 and 63488 both become 0xF800.
      value = wordToValue(r, static_cast<uint16_t>(control.value));
      return 0;
    }
    if (!row.modes) {
      value = control.value;
      return 0;
    }
    // Translates the driver's number to the ISP's. A number missing from the list ends in -1, not
    // in a guessed mode.
    for (size_t i = 0; i < row.modeCount; ++i) {
      if (row.modes[i].control == control.value) {
        value = row.modes[i].value;
        return 0;
      }
    }
    log(row.invalidOnGet, function, line);
    return -1;
  }
  // The register path serves both module series, whatever the transfer function's name suggests.
  // Its result is decoded but not compared with the mode list.
  uint16_t word = 0;
  if (t.cam.UVC_AP1302_I2C_Read(r.address, word) != 0) {
    log(row.registerReadFailed, function, line);
    return -1;
  }
  value = wordToValue(r, word);
  return 0;
}

// Range checks come before any transfer.
bool inRange(const ControlRow& row, double value, const char* function, int line) {
  // Both limits are allowed values. NaN fails both comparisons and is refused by a ranged row.
  // Such a row must have a rangeText, which is called without a null test.
  if (!row.ranged || (value >= row.minimum && value <= row.maximum)) return true;
  row.rangeText(function, line, value);
  return false;
}

// Exact comparison of doubles works here because modes are small integers. A row without modes
// yields false, so callers test row.modes first.
bool isMode(const ControlRow& row, double value) {
  for (size_t i = 0; i < row.modeCount; ++i)
    if (row.modes[i].value == value) return true;
  return false;
}

// Range and mode are checked before anything is sent, so a refused value leaves the camera
// untouched. The word is not read back after writing.
int writeControl(const Target& t, const ControlRow& row, double value, const char* function, int line) {
  if (!inRange(row, value, function, line)) return -1;
  // A mode control takes its modes only, on the register path as well:
  // any other value would be written raw into the register.
  if (row.modes && !isMode(row, value)) {
    log(row.invalidOnSet, function, line);
    return -1;
  }
  const Register& r = seriesRegister(t, row);
  if (usesV4l2(t, row)) {
    v4l2_control control{};
    control.id = row.cid;
    if (row.mipiValue == MipiValue::Word) {
      // The word is sent zero-extended, from 0 to 65535: a brightness of -0.5 on an AP1302 goes
      // out as 63488, not -2048.
      control.value = valueToWord(r, value);
    } else if (!row.modes) {
      // Used for the plain numbers, temperature and frame-rate limit, which carry neither codec
      // nor offset.
      control.value = static_cast<int32_t>(value);
    } else {
      size_t i = 0;
      while (i < row.modeCount && row.modes[i].value != value) ++i;
      // isMode has already found the value in this same list; the test keeps the index within the
      // array should that check ever change.
      if (i == row.modeCount) {
        log(row.invalidOnSet, function, line);
        return -1;
      }
      control.value = row.modes[i].control;
    }
    if (t.cam.V4L2_Write(control) != 0) {
      log(row.v4l2WriteFailed, function, line);
      return -1;
    }
    return 0;
  }
  if (t.cam.UVC_AP1302_I2C_Write(r.address, valueToWord(r, value)) != 0) {
    log(row.registerWriteFailed, function, line);
    return -1;
  }
  return 0;
}

// Integer and enum members go through the engine's double, which holds
// every 32-bit value exactly.
template <typename T>
int readAs(const Target& t, const ControlRow& row, T& out, const char* function, int line) {
  // Reads into a local first, so out keeps its old content on failure.
  double value = 0;
  if (readControl(t, row, value, function, line) != 0) return -1;
  // Going through int64_t cuts the fraction and then narrows as an integer. Converting a double
  // straight to a small type is undefined when the value does not fit.
  out = static_cast<T>(static_cast<int64_t>(value));
  return 0;
}

// A 32-bit value in two registers, high word first.
int readPair(OptavoCam& cam, uint16_t high, uint16_t low, uint32_t& value) {
  // A failed high read skips the low one, and value is set only when both succeed. 1000000 arrives
  // as 0x000F and 0x4240.
  uint16_t h = 0, l = 0;
  if (cam.UVC_AP1302_I2C_Read(high, h) != 0 || cam.UVC_AP1302_I2C_Read(low, l) != 0) return -1;
  // The cast comes before the shift because a uint16_t is promoted to signed int, which 0x8000 and
  // above would overflow.
  value = static_cast<uint32_t>(h) << 16 | l;
  return 0;
}

// The low word is written even when the high one failed; either failure makes the result -1.
int writePair(OptavoCam& cam, uint16_t high, uint16_t low, uint32_t value) {
  int highResult = cam.UVC_AP1302_I2C_Write(high, static_cast<uint16_t>(value >> 16));
  int lowResult = cam.UVC_AP1302_I2C_Write(low, static_cast<uint16_t>(value & 0xFFFF));
  return highResult == 0 && lowResult == 0 ? 0 : -1;
}

// On an AP1302 in automatic-gain mode the exposure time is the frame period.
int writeFramePeriod(OptavoCam& cam, uint8_t fps) {
  // The period is in millionths of a second, rounded down: 30 gives 33333 and 60 gives 16666. A
  // limit of 0 gives period 0 and avoids dividing by zero.
  uint32_t period = fps == 0 ? 0 : 1000000u / fps;
  // Unlike writePair, this stops at the first failure, so the low word is not sent after a failed
  // high word.
  if (cam.UVC_AP1302_I2C_Write(kAp1302ExposureTimeHigh, static_cast<uint16_t>(period >> 16)) != 0) return -1;
  return cam.UVC_AP1302_I2C_Write(kAp1302ExposureTimeLow, static_cast<uint16_t>(period & 0xFFFF));
}

// The module's I2C address from the sub-address text (hexadecimal, "0x"
// allowed); -1 for text that is not a 7-bit hexadecimal address.
int moduleAddress(const std::string& text) {
  // No text means the default QAMS address. Any other text is read as hexadecimal even without a
  // prefix, so "48" is 0x48 and not decimal 48.
  if (text.empty()) return kQamsDefaultAddress;
  const char* digits = text.c_str();
  // A bare "0x" is too short to be stripped and is refused below at its 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) digits += 2;
  if (*digits == '\0') return -1;
  // strtoul alone would accept leading spaces or a sign and stop quietly at the first bad
  // character. The cast is needed because isxdigit is undefined for negative char values.
  for (const char* c = digits; *c; ++c)
    if (!std::isxdigit(static_cast<unsigned char>(*c))) return -1;
  // strtoul sets errno on overflow but does not clear it, so an old error would otherwise be taken
  // for a new one.
  errno = 0;
  unsigned long address = std::strtoul(digits, nullptr, 16);
  if (errno != 0 || address > 0x7F) return -1;
  return static_cast<int>(address);
}

}  // namespace

// Built afresh in each member from the camera's current flags. The members pass their own __func__
// and __LINE__, so a log line names the member and not the engine.
#define TARGET Target{*this, isMipi_, isQAMS_}

// ---- exposure ---------------------------------------------------------------

int OptavoCam::GetAutoExposureMode(AE_MODE_STATUS& mode) {
  return readAs(TARGET, kAutoExposureMode, mode, __func__, __LINE__);
}

int OptavoCam::SetAutoExposureMode(AE_MODE_STATUS mode) {
  // An AP1302 in automatic-gain mode exposes for one frame period: set the
  // exposure time from the current frame-rate limit first.
  if (!isMipi_ && !isQAMS_ && mode == AUTO_GAIN) {
    uint16_t word = 0;
    if (UVC_AP1302_I2C_Read(kAp1302MaxFps, word) != 0) return -1;
    // The limit sits in the high byte: 0x1E00 means 30 frames per second and an exposure of 33333.
    if (writeFramePeriod(*this, static_cast<uint8_t>(word >> 8)) != 0) return -1;
  }
  // The mode goes last, so a failure in the steps above leaves the old mode in force.
  return writeControl(TARGET, kAutoExposureMode, mode, __func__, __LINE__);
}

// A MIPI camera's number is passed on just as the driver reports it; the other cameras join the
// two registers of their series.
int OptavoCam::GetExposureTime(uint32_t& value) {
  if (isMipi_) {
    v4l2_control control{};
    control.id = V4L2_CID_EXPOSURE;
    if (V4L2_Read(control) != 0) {
      OPLOG_DEBUG("V4L2_Read Exposure Failed");
      return -1;
    }
    value = static_cast<uint32_t>(control.value);
    return 0;
  }
  return isQAMS_ ? readPair(*this, kQamsExposureTimeHigh, kQamsExposureTimeLow, value)
                 : readPair(*this, kAp1302ExposureTimeHigh, kAp1302ExposureTimeLow, value);
}

// The limits depend on the path. A MIPI camera takes 0 to INT32_MAX and its driver decides the
// rest; the registers take 1 to 1000000.
int OptavoCam::SetExposureTime(uint32_t value) {
  if (isMipi_) {
    // The control's value is a signed 32-bit number.
    if (value > static_cast<uint32_t>(INT32_MAX)) {
      OPLOG_ERROR("Exposure Time range: %d ~ %d.", 0, INT32_MAX);
      return -1;
    }
    v4l2_control control{};
    control.id = V4L2_CID_EXPOSURE;
    control.value = static_cast<int32_t>(value);
    // The transfer's own result is returned, so callers should test for nonzero and not for -1.
    return V4L2_Write(control);
  }
  if (value < kExposureTimeMin || value > kExposureTimeMax) {
    OPLOG_ERROR("Exposure Time range: %d ~ %d ms.", kExposureTimeMin, kExposureTimeMax);
    return -1;
  }
  return isQAMS_ ? writePair(*this, kQamsExposureTimeHigh, kQamsExposureTimeLow, value)
                 : writePair(*this, kAp1302ExposureTimeHigh, kAp1302ExposureTimeLow, value);
}

// Reads registers separate from those SetExposureTime writes. There is no V4L2 branch, so MIPI
// cameras take this register path too.
int OptavoCam::GetCurrentExposureTime(uint32_t& value) {
  int result = isQAMS_ ? readPair(*this, kQamsCurrentExposureHigh, kQamsCurrentExposureLow, value)
                       : readPair(*this, kAp1302CurrentExposureHigh, kAp1302CurrentExposureLow, value);
  if (result != 0) OPLOG_DEBUG("GetCurrentExposureTime Failed");
  return result;
}

int OptavoCam::GetExposureGain(uint8_t& value) { return readAs(TARGET, kExposureGain, value, __func__, __LINE__); }
int OptavoCam::SetExposureGain(uint8_t value) { return writeControl(TARGET, kExposureGain, value, __func__, __LINE__); }

int OptavoCam::GetCurrentExposureGain(uint8_t& value) {
  return readAs(TARGET, kCurrentExposureGain, value, __func__, __LINE__);
}

// ---- frame-rate limit, JPEG quality, throughput -------------------------------

int OptavoCam::GetMaxFPS(uint8_t& value) { return readAs(TARGET, kMaxFPS, value, __func__, __LINE__); }

// The test is on the series alone, so it covers MIPI cameras with an AP1302. Those write the limit
// through the register as well, since kMaxFPS has a V4L2 control for QAMS only.
int OptavoCam::SetMaxFPS(uint8_t value) {
  if (!isQAMS_) {
    // In automatic-gain mode the exposure time follows the frame period.
    uint16_t mode = 0;
    if (UVC_AP1302_I2C_Read(kAp1302AeMode, mode) != 0) return -1;
    // The AE register also holds fixed bits above the mode, such as 0x2090, so only the low nibble
    // is compared.
    if ((mode & 0x0F) == AUTO_GAIN) {
      // Zero has no frame period to expose for. In the other exposure modes it is passed on to the
      // register.
      if (value == 0) {
        OPLOG_ERROR("Max FPS must be at least 1 in auto gain mode.");
        return -1;
      }
      // The exposure time goes out before the new limit; if it fails, the old limit stays. A limit
      // of 60 sets 16666 first.
      if (writeFramePeriod(*this, value) != 0) return -1;
    }
  }
  return writeControl(TARGET, kMaxFPS, value, __func__, __LINE__);
}

int OptavoCam::GetJpegQual(uint8_t& value) { return readAs(TARGET, kJpegQual, value, __func__, __LINE__); }
int OptavoCam::SetJpegQual(uint8_t value) { return writeControl(TARGET, kJpegQual, value, __func__, __LINE__); }

int OptavoCam::GetThroughPut(uint16_t& value) {
  if (isQAMS_) {
    // The address text is parsed on every call, so a changed i2c_subaddr takes effect at the next
    // one. Text that is no address fails before any transfer.
    int address = moduleAddress(i2c_subaddr);
    if (address < 0) return -1;
    uint8_t data[2] = {};
    if (GenI2CRead(static_cast<uint8_t>(address), 2, kQamsThroughPut, 2, data) != 0) return -1;
    // The high byte comes first: 0x01, 0x2C is 300.
    value = static_cast<uint16_t>(data[0] << 8 | data[1]);
    return 0;
  }
  uint16_t word = 0;
  if (UVC_AP1302_I2C_Read(kAp1302ThroughPut, word) != 0) return -1;
  // Undoes the factor of 64 and drops any remainder: 6400 gives 100.
  value = word / 64;
  return 0;
}

// A QAMS module takes the full 16-bit range, an AP1302 only 0 to 1023.
int OptavoCam::SetThroughPut(uint16_t value) {
  if (isQAMS_) {
    int address = moduleAddress(i2c_subaddr);
    if (address < 0) return -1;
    uint8_t data[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
    return GenI2CWrite(static_cast<uint8_t>(address), 2, kQamsThroughPut, 2, data) == 0 ? 0 : -1;
  }
  // The register holds 64 times the value in 16 bits.
  if (value > kAp1302ThroughPutMax) {
    OPLOG_ERROR("ThroughPut range: %d ~ %d.", 0, kAp1302ThroughPutMax);
    return -1;
  }
  // 1023 * 64 is 65472 and still fits; 1024 would wrap to 0, which the check above prevents.
  return UVC_AP1302_I2C_Write(kAp1302ThroughPut, static_cast<uint16_t>(value * 64)) == 0 ? 0 : -1;
}

// ---- white balance --------------------------------------------------------------

int OptavoCam::GetAutoWhiteBalanceMode(AWB_MODE_STATUS& mode) {
  return readAs(TARGET, kAutoWhiteBalanceMode, mode, __func__, __LINE__);
}
int OptavoCam::SetAutoWhiteBalanceMode(AWB_MODE_STATUS mode) {
  return writeControl(TARGET, kAutoWhiteBalanceMode, mode, __func__, __LINE__);
}
int OptavoCam::GetTemperature(uint16_t& value) { return readAs(TARGET, kTemperature, value, __func__, __LINE__); }
// Sets the temperature alone; the white-balance mode is left as it was.
int OptavoCam::SetTemperature(uint16_t value) { return writeControl(TARGET, kTemperature, value, __func__, __LINE__); }

// ---- tone and detail ------------------------------------------------------------

int OptavoCam::GetBrightness(double& value) { return readControl(TARGET, kBrightness, value, __func__, __LINE__); }
// What is read back may differ slightly from what was set, because the 4.12 word is cut to steps
// of 1/4096: 0.3 is stored as 1228 and returns as about 0.2998. Compare tone and detail values
// with a tolerance.
int OptavoCam::SetBrightness(double value) { return writeControl(TARGET, kBrightness, value, __func__, __LINE__); }
int OptavoCam::GetContrast(double& value) { return readControl(TARGET, kContrast, value, __func__, __LINE__); }
int OptavoCam::SetContrast(double value) { return writeControl(TARGET, kContrast, value, __func__, __LINE__); }
int OptavoCam::GetSaturation(double& value) { return readControl(TARGET, kSaturation, value, __func__, __LINE__); }
int OptavoCam::SetSaturation(double value) { return writeControl(TARGET, kSaturation, value, __func__, __LINE__); }
int OptavoCam::GetGamma(double& value) { return readControl(TARGET, kGamma, value, __func__, __LINE__); }
int OptavoCam::SetGamma(double value) { return writeControl(TARGET, kGamma, value, __func__, __LINE__); }
int OptavoCam::GetSharpening(double& value) { return readControl(TARGET, kSharpening, value, __func__, __LINE__); }
int OptavoCam::SetSharpening(double value) { return writeControl(TARGET, kSharpening, value, __func__, __LINE__); }
int OptavoCam::GetDenoise(double& value) { return readControl(TARGET, kDenoise, value, __func__, __LINE__); }
int OptavoCam::SetDenoise(double value) { return writeControl(TARGET, kDenoise, value, __func__, __LINE__); }
int OptavoCam::GetBacklightCompensation(double& value) {
  return readControl(TARGET, kBacklightCompensation, value, __func__, __LINE__);
}
// Steps are 1/256 here, coarser than for the tone controls: 1.3 is stored as 332 steps and reads
// back as 1.296875.
int OptavoCam::SetBacklightCompensation(double value) {
  return writeControl(TARGET, kBacklightCompensation, value, __func__, __LINE__);
}

// ---- digital zoom -----------------------------------------------------------------

int OptavoCam::GetDigitalZoomTarget(double& value) {
  // The reading is held in a local until it passes the check, so value stays unchanged on a
  // refused one. The check is wider than the setter's limit of 8: 0x0880, or 8.5, is still
  // accepted.
  double target = 0;
  if (readControl(TARGET, kDigitalZoomTarget, target, __func__, __LINE__) != 0) return -1;
  // A zoom factor below 1 or of 9 and more is not a valid reading.
  if (target < 1 || target >= 9) return -1;
  value = target;
  return 0;
}
int OptavoCam::SetDigitalZoomTarget(double value) {
  return writeControl(TARGET, kDigitalZoomTarget, value, __func__, __LINE__);
}
// The centre is returned as decoded, without the plausibility check the zoom factor gets.
int OptavoCam::GetDigitalZoom_CT_X(double& value) {
  return readControl(TARGET, kDigitalZoomCtX, value, __func__, __LINE__);
}
int OptavoCam::SetDigitalZoom_CT_X(double value) {
  return writeControl(TARGET, kDigitalZoomCtX, value, __func__, __LINE__);
}
int OptavoCam::GetDigitalZoom_CT_Y(double& value) {
  return readControl(TARGET, kDigitalZoomCtY, value, __func__, __LINE__);
}
int OptavoCam::SetDigitalZoom_CT_Y(double value) {
  return writeControl(TARGET, kDigitalZoomCtY, value, __func__, __LINE__);
}
int OptavoCam::GetDigitalZoomType(DZ_MODE_STATUS& mode) {
  return readAs(TARGET, kDigitalZoomType, mode, __func__, __LINE__);
}
int OptavoCam::SetDigitalZoomType(DZ_MODE_STATUS mode) {
  return writeControl(TARGET, kDigitalZoomType, mode, __func__, __LINE__);
}

// ---- flip, effect, anti-flicker ----------------------------------------------------

int OptavoCam::GetFlipMode(FLIP_MODE& mode) {
  if (!isMipi_) return readAs(TARGET, kFlipMode, mode, __func__, __LINE__);
  v4l2_control hflip{};
  hflip.id = V4L2_CID_HFLIP;
  if (V4L2_Read(hflip) != 0) {
    OPLOG_DEBUG("V4L2_Read HFlip Failed");
    return -1;
  }
  v4l2_control vflip{};
  vflip.id = V4L2_CID_VFLIP;
  if (V4L2_Read(vflip) != 0) {
    OPLOG_DEBUG("V4L2_Read VFlip Failed");
    return -1;
  }
  // The two mirror modes serve as bit flags, so both flips together give the mode with both bits
  // set. It is stored only after both controls were read.
  mode = static_cast<FLIP_MODE>((hflip.value ? FLIP_H_MIRROR : 0) | (vflip.value ? FLIP_V_MIRROR : 0));
  return 0;
}

int OptavoCam::SetFlipMode(FLIP_MODE mode) {
  if (!isMipi_) return writeControl(TARGET, kFlipMode, mode, __func__, __LINE__);
  // Needed here because the MIPI branch bypasses writeControl and its mode list.
  if (mode < FLIP_NORMAL || mode > FLIP_ROTATE_180) {
    OPLOG_ERROR("Invalid flip mode");
    return -1;
  }
  v4l2_control hflip{};
  hflip.id = V4L2_CID_HFLIP;
  hflip.value = (mode & FLIP_H_MIRROR) ? 1 : 0;
  // The horizontal flip is sent first. If the vertical one then fails, the result is -1 with the
  // horizontal flip already changed.
  if (V4L2_Write(hflip) != 0) {
    OPLOG_DEBUG("V4L2_Write HFlip Failed");
    return -1;
  }
  v4l2_control vflip{};
  vflip.id = V4L2_CID_VFLIP;
  vflip.value = (mode & FLIP_V_MIRROR) ? 1 : 0;
  if (V4L2_Write(vflip) != 0) {
    OPLOG_DEBUG("V4L2_Write VFlip Failed");
    return -1;
  }
  return 0;
}

int OptavoCam::GetEffectMode(EFFECT_MODE& mode) { return readAs(TARGET, kEffectMode, mode, __func__, __LINE__); }
int OptavoCam::SetEffectMode(EFFECT_MODE mode) { return writeControl(TARGET, kEffectMode, mode, __func__, __LINE__); }
int OptavoCam::GetFlickMode(FLICK_MODE& mode) { return readAs(TARGET, kFlickMode, mode, __func__, __LINE__); }
int OptavoCam::SetFlickMode(FLICK_MODE mode) { return writeControl(TARGET, kFlickMode, mode, __func__, __LINE__); }

// ---- factory defaults ----------------------------------------------------------------

int OptavoCam::RecoverDefaultSetting() {
  // In this order; the first setter that fails ends the sequence.
  const bool ok = SetExposureTime(33333) == 0 && SetExposureGain(1) == 0 && SetBacklightCompensation(1.0) == 0 &&
                  SetAutoExposureMode(AUTO_EXP) == 0 && SetTemperature(5000) == 0 &&
                  SetAutoWhiteBalanceMode(AUTO_WB) == 0 && SetGamma(2.2) == 0 && SetSaturation(1.0) == 0 &&
                  SetBrightness(0) == 0 && SetContrast(0) == 0 && SetSharpening(0) == 0 && SetDenoise(0) == 0 &&
                  SetDigitalZoomTarget(1.0) == 0 && SetDigitalZoom_CT_X(0.5) == 0 &&
                  SetDigitalZoom_CT_Y(0.5) == 0 && SetDigitalZoomType(DZ_MODE_DEFAULT) == 0 &&
                  SetEffectMode(NORMAL_MODE) == 0 && SetFlipMode(flipAtOpen_) == 0 && SetFlickMode(DISABLE) == 0;
  // Nothing is rolled back: the settings written before the failing one stay, and the JPEG quality
  // is not touched.
  if (!ok) return -1;
  // A MIPI camera takes a fixed quality and skips the USB link speed query below.
  if (isMipi_) {
    // The MIPI drivers may not take the quality; it does not decide the result.
    SetJpegQual(233);
    return 0;
  }
  // An unknown link speed leaves the speed as it is: below super speed.
  _USB_DEVICE_SPEED speed = USB_HIGH_SPEED;
  GetDeviceSpeed(speed);
  // Exactly USB_SUPER_SPEED gets 233; any other reported speed gets 100. Here, unlike on MIPI, a
  // failed quality write fails the whole reset.
  return SetJpegQual(speed == USB_SUPER_SPEED ? 233 : 100) == 0 ? 0 : -1;
}

#undef TARGET
