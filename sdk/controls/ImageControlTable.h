// The image controls of the ISP as data: for each control, where a MIPI
// camera's driver offers a V4L2 control for it, the 16-bit ISP register of
// each module series, how the value sits in that register word, the setter's
// range and the log texts. OptavoCam's image-control members read and write
// through one engine driven by these rows; the few controls with extra steps
// (exposure time, frame-rate limit, throughput, flip on MIPI) add them around
// the engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "OptavoCam.h"

namespace optavo::imagecontrols {

// ---- value encodings of a 16-bit ISP word ----------------------------------
// Setters truncate toward zero (never round) and wrap to 16 bits; callers
// range-check first, so the products always fit.

// Signed 4.12 fixed point: -0.5 <-> 0xF800.
uint16_t encodeSigned412(double value);
double decodeSigned412(uint16_t word);
// Signed 8.8 fixed point: -0.5 <-> 0xFF80. A word above 0x0FFF has a
// negative integer part.
uint16_t encodeSigned88(double value);
double decodeSigned88(uint16_t word);
// Unsigned 8.8: integer part in the high byte, fraction in the low byte.
uint16_t encodeUnsigned88(double value);
double decodeUnsigned88(uint16_t word);
// Zoom centre: unsigned 8.8 while the integer part is 0 or 1, else the
// integer part less 256.
double decodeZoomCentre(uint16_t word);
// QAMS modules store some values shifted by a fixed offset, modulo 2^16.
inline uint16_t addOffset(uint16_t word, uint16_t offset) { return static_cast<uint16_t>(word + offset); }
inline uint16_t removeOffset(uint16_t word, uint16_t offset) { return static_cast<uint16_t>(word - offset); }

// How a control's value sits in its register word.
enum class Codec : uint8_t {
  Word,        // the whole 16 bits
  LowNibble,   // read: bits 0-3; write: the value
  LowTwoBits,  // read: bits 0-1; write: the value
  LowByte,     // read: bits 0-7; write: the value
  HighByte,    // read: bits 8-15; write: value x 256
  Signed412,
  Signed88,
  Unsigned88,
  ZoomCentre,  // read as decodeZoomCentre, written as unsigned 8.8
};
double decode(Codec codec, uint16_t word);
uint16_t encode(Codec codec, double value);

// ---- log texts ------------------------------------------------------------
enum class Level : uint8_t { None, Trace, Debug, Info, Error };
struct Text {
  Level level;
  const char* text;  // logged after the "[function][line] " prefix
};
inline constexpr Text kSilent{Level::None, nullptr};
void log(const Text& text, const char* function, int line);

// Logs a setter's range text; value is the refused value.
using RangeText = void (*)(const char* function, int line, double value);

// ---- the control rows ------------------------------------------------------

// The register of one module series.
struct Register {
  uint16_t address;
  Codec codec;
  uint16_t offset;   // QAMS offset added to the encoded word, 0 for none
  uint16_t setBits;  // bits ORed into every written word
};

// What a MIPI camera uses for the control.
enum class MipiPath : uint8_t {
  Registers,    // the ISP register, over i2c-dev
  Control,      // the V4L2 control on the sub-device
  QamsControl,  // the V4L2 control on a QAMS module, registers on an AP1302
};
// What the V4L2 control's value carries.
enum class MipiValue : uint8_t {
  Word,   // the same 16-bit word as the register of the module's series
  Value,  // the value itself (through `modes` when given)
};
// One V4L2 control value and the ISP value it stands for.
struct ModeMap {
  int32_t control;
  int32_t value;
};

struct ControlRow {
  MipiPath mipiPath;
  uint32_t cid;
  MipiValue mipiValue;
  const ModeMap* modes;  // nullptr: no mapping
  size_t modeCount;
  Register qams;
  Register ap1302;
  bool ranged;  // setters refuse values outside [minimum, maximum]
  double minimum;
  double maximum;
  RangeText rangeText;
  Text v4l2ReadFailed;
  Text v4l2WriteFailed;
  Text registerReadFailed;
  Text registerWriteFailed;
  Text invalidOnGet;  // a MIPI control value with no mode
  Text invalidOnSet;  // a mode with no MIPI control value
};

// One row per control.
extern const ControlRow kAutoExposureMode;
extern const ControlRow kExposureGain;
extern const ControlRow kCurrentExposureGain;
extern const ControlRow kMaxFPS;
extern const ControlRow kAutoWhiteBalanceMode;
extern const ControlRow kTemperature;
extern const ControlRow kBrightness;
extern const ControlRow kGamma;
extern const ControlRow kSaturation;
extern const ControlRow kContrast;
extern const ControlRow kSharpening;
extern const ControlRow kDenoise;
extern const ControlRow kDigitalZoomType;
extern const ControlRow kDigitalZoomTarget;
extern const ControlRow kDigitalZoomCtX;
extern const ControlRow kDigitalZoomCtY;
extern const ControlRow kJpegQual;
extern const ControlRow kFlipMode;  // register path; a MIPI camera uses HFLIP and VFLIP
extern const ControlRow kEffectMode;
extern const ControlRow kFlickMode;
extern const ControlRow kBacklightCompensation;

// Registers and controls used outside the rows.
inline constexpr uint16_t kQamsExposureTimeHigh = 0x3118, kQamsExposureTimeLow = 0x311A;
inline constexpr uint16_t kAp1302ExposureTimeHigh = 0x500C, kAp1302ExposureTimeLow = 0x500E;
inline constexpr uint16_t kQamsCurrentExposureHigh = 0x312A, kQamsCurrentExposureLow = 0x312C;
inline constexpr uint16_t kAp1302CurrentExposureHigh = 0x00E8, kAp1302CurrentExposureLow = 0x00EA;
inline constexpr uint16_t kAp1302AeMode = 0x5002;
inline constexpr uint16_t kAp1302MaxFps = 0x2020;
inline constexpr uint16_t kAp1302ThroughPut = 0x6132;
inline constexpr uint16_t kAp1302ThroughPutMax = 0xFFFF / 64;  // the register holds value x 64
inline constexpr uint16_t kQamsThroughPut = 0x3108;
inline constexpr uint8_t kQamsDefaultAddress = 0x48;
inline constexpr uint32_t kExposureTimeMin = 1, kExposureTimeMax = 1000000;

}  // namespace optavo::imagecontrols
