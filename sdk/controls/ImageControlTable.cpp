// Encodings of the ISP's 16-bit control words and the table of image controls.
#include "controls/ImageControlTable.h"

#include <linux/videodev2.h>

#include <cmath>

#include "OpLog.h"

namespace optavo::imagecontrols {

namespace {
// Truncates toward zero and keeps the low 16 bits of the two's complement.
uint16_t truncatedWord(double scaled) { return static_cast<uint16_t>(static_cast<int64_t>(std::trunc(scaled))); }
}  // namespace

// One unit is 4096 steps, so 2.2 becomes 9011.2, is cut to 9011 and stored as 0x2333. Bit 15 is
// the sign, which limits the format to -8 up to just under 8.
uint16_t encodeSigned412(double value) { return truncatedWord(value * 4096.0); }

double decodeSigned412(uint16_t word) {
  // The top nibble is the signed integer part and the other 12 bits are a fraction that is always
  // added. 0xF800 gives 15 - 16 = -1, plus 2048/4096, so -0.5.
  int integer = word >> 12;
  if (word & 0x8000) integer -= 16;
  return integer + (word & 0x0FFF) / 4096.0;
}

// One unit is 256 steps: -15 becomes -3840, which is 0xF100 in 16 bits.
uint16_t encodeSigned88(double value) { return truncatedWord(value * 256.0); }

double decodeSigned88(uint16_t word) {
  int integer = word >> 8;
  // The split lies at an integer part of 16, not at bit 15. Backlight values from -15 to 15 encode
  // as 0xF100 to 0xFFFF or 0x0000 to 0x0F00, so they fall on the right side of it: 0xF100 gives
  // 241 - 256 = -15.
  if (word > 0x0FFF) integer -= 256;
  return integer + (word & 0xFF) / 256.0;
}

// Integer and fraction are scaled separately and then added. 2.75 gives 2 * 256 + 192 = 704, or
// 0x02C0. The value must be non-negative and below 256 to fit.
uint16_t encodeUnsigned88(double value) {
  double integer = std::trunc(value);
  return static_cast<uint16_t>(static_cast<int64_t>(integer) * 256 +
                               static_cast<int64_t>(std::trunc((value - integer) * 256.0)));
}

double decodeUnsigned88(uint16_t word) { return (word >> 8) + (word & 0xFF) / 256.0; }

double decodeZoomCentre(uint16_t word) {
  int high = word >> 8;
  // Centres from 0 to 1 encode as 0x0000 to 0x0100 and come back through this branch, 0x0080 as
  // 0.5. For a larger high byte the fraction is dropped, so 0xFF80 reads as -1.
  if (high == 0 || high == 1) return high + (word & 0xFF) / 256.0;
  return high - 256;
}

// The masking codecs also strip the fixed bits a row ORs into its words: 0x2092 read as LowNibble
// gives 2. A QAMS offset must be removed before the call.
double decode(Codec codec, uint16_t word) {
  switch (codec) {
    case Codec::Word: return word;
    case Codec::LowNibble: return word & 0x0F;
    case Codec::LowTwoBits: return word & 0x03;
    case Codec::LowByte: return word & 0xFF;
    case Codec::HighByte: return word >> 8;
    case Codec::Signed412: return decodeSigned412(word);
    case Codec::Signed88: return decodeSigned88(word);
    case Codec::Unsigned88: return decodeUnsigned88(word);
    case Codec::ZoomCentre: return decodeZoomCentre(word);
  }
  // Reached only for a number that is no Codec enumerator; the word is then taken whole.
  return word;
}

// The narrow codecs do not mask on writing, so the value must already fit its field. A larger one
// would spill into the neighbouring bits.
uint16_t encode(Codec codec, double value) {
  switch (codec) {
    case Codec::Word:
    case Codec::LowNibble:
    case Codec::LowTwoBits:
    case Codec::LowByte: return truncatedWord(value);
    // 30 becomes 0x1E00. The shift is done in int, and the cast drops whatever a value above 255
    // pushes past bit 15.
    case Codec::HighByte: return static_cast<uint16_t>(truncatedWord(value) << 8);
    case Codec::Signed412: return encodeSigned412(value);
    case Codec::Signed88: return encodeSigned88(value);
    case Codec::Unsigned88:
    case Codec::ZoomCentre: return encodeUnsigned88(value);
  }
  return truncatedWord(value);
}

// A null text logs nothing, which is how kSilent mutes a failure. The text goes in as a %s
// argument, so a percent sign in it is not read as a format.
void log(const Text& text, const char* function, int line) {
  if (!text.text) return;
  switch (text.level) {
    case Level::None: break;
    case Level::Trace: oplog().trace("[%s][%d] %s", function, line, text.text); break;
    case Level::Debug: oplog().debug("[%s][%d] %s", function, line, text.text); break;
    case Level::Info: oplog().info("[%s][%d] %s", function, line, text.text); break;
    case Level::Error: oplog().error("[%s][%d] %s", function, line, text.text); break;
  }
}

// ---- the rows -------------------------------------------------------------

namespace {

// Register of a series without offset or fixed bits.
constexpr Register reg(uint16_t address, Codec codec, uint16_t offset = 0, uint16_t setBits = 0) {
  // The order must match the fields of Register. With the default 0 for offset and setBits, the
  // encoded word goes out unchanged.
  return {address, codec, offset, setBits};
}
// These helpers keep the pointer and do not copy the text, so they are meant for string literals.
constexpr Text debug(const char* text) { return {Level::Debug, text}; }
constexpr Text info(const char* text) { return {Level::Info, text}; }
constexpr Text error(const char* text) { return {Level::Error, text}; }

// A range text with literal format and arguments, logged at error level.
#define RANGE_TEXT(format, ...) \
  [](const char* function, int line, double value) { \
    (void)value; \
    oplog().error("[%s][%d] " format, function, line, __VA_ARGS__); \
  }

// V4L2 control values of the MIPI drivers and the ISP values they stand for.
constexpr ModeMap kAeModes[] = {{0, MANUAL_EXP}, {1, AUTO_EXP}, {2, AUTO_GAIN}};
// Each pair is {control value, ISP value}. Reads search by the first number and writes by the
// second, so neither may appear twice in a list; the first match wins.
constexpr ModeMap kAwbModes[] = {{0, MANUAL_TEMPERATURE_WB}, {1, AUTO_WB}};
constexpr ModeMap kEffectModes[] = {
    {0, NORMAL_MODE}, {1, BLACK_WHITE_MODE}, {2, GRAYSCALE_MODE}, {3, NEGATIVE_MODE}, {4, SKETCH_MODE}};
// The control numbers are those of the V4L2 power-line menu: 0 off, 1 for 50 Hz, 2 for 60 Hz, 3
// automatic.
constexpr ModeMap kFlickModes[] = {{0, DISABLE}, {1, _50HZ}, {2, _60HZ}, {3, AUTO}};
// Flip has no control of its own on MIPI cameras (HFLIP and VFLIP instead):
// the modes only bound the register value.
constexpr ModeMap kFlipModes[] = {
    {0, FLIP_NORMAL}, {1, FLIP_H_MIRROR}, {2, FLIP_V_MIRROR}, {3, FLIP_ROTATE_180}};

// These two ids are defined here, not taken from videodev2.h, and must equal the ids the camera
// driver registers. Only the two QamsControl rows use them.
constexpr uint32_t kCidMaxFps = 0x00982901;
constexpr uint32_t kCidDenoise = 0x00982902;

}  // namespace

// Columns: MIPI path, V4L2 control, what the control carries, modes;
// QAMS register; AP1302 register; range; V4L2 read and write failure texts;
// register read and write failure texts; invalid-mode texts (get, set).

const ControlRow kAutoExposureMode{
    MipiPath::Control, V4L2_CID_EXPOSURE_AUTO, MipiValue::Value, kAeModes, std::size(kAeModes),
    reg(0x3116, Codec::LowNibble, 0, 0x2090), reg(0x5002, Codec::LowNibble, 0, 0x2090),
    false, 0, 0, nullptr,
    debug("V4L2_Read Auto Exposure Mode Failed"), debug("V4L2_Write Auto Exposure Mode Failed"),
    kSilent, kSilent,
    error("Invalid Auto Exposure Mode"), error("Invalid Auto Exposure Mode")};

// The series keep the gain in different bytes: 4 is written as 0x0004 on QAMS and 0x0400 on
// AP1302. The V4L2 control carries the same word, so it differs by series too.
const ControlRow kExposureGain{
    MipiPath::Control, V4L2_CID_GAIN, MipiValue::Word, nullptr, 0,
    reg(0x3124, Codec::LowByte), reg(0x5006, Codec::HighByte),
    true, 1, 64, RANGE_TEXT("Exosure Gain Range: %d ~ %dx.", 1, 64),
    debug("V4L2_Read Gain Failed"), kSilent,
    kSilent, kSilent, kSilent, kSilent};

// The Registers path sends MIPI cameras to the register as well, so the control id 0 is never
// used.
const ControlRow kCurrentExposureGain{
    MipiPath::Registers, 0, MipiValue::Word, nullptr, 0,
    reg(0x312E, Codec::LowByte), reg(0x00F4, Codec::LowByte),
    false, 0, 0, nullptr,
    kSilent, kSilent, kSilent, kSilent, kSilent, kSilent};

// The V4L2 control carries the plain number, while the registers hold it in the high byte: 30 is
// 30 in the control and 0x1E00 in the register. No range is set here; the member's uint8_t bounds
// it.
const ControlRow kMaxFPS{
    MipiPath::QamsControl, kCidMaxFps, MipiValue::Value, nullptr, 0,
    reg(0x310A, Codec::HighByte), reg(kAp1302MaxFps, Codec::HighByte),
    false, 0, 0, nullptr,
    error("V4L2_Read Max FPS Failed"), debug("V4L2_Write Max FPS Failed"),
    error("UVC_AP1302_I2C_Read Max FPS Failed"), kSilent,
    kSilent, kSilent};

// The fixed bits 0x1150 leave the low nibble clear for the mode, so a mode numbered 1 is written
// as 0x1151 and reads back as 1. The V4L2 control gets the mapped number without these bits.
const ControlRow kAutoWhiteBalanceMode{
    MipiPath::Control, V4L2_CID_AUTO_WHITE_BALANCE, MipiValue::Value, kAwbModes, std::size(kAwbModes),
    reg(0x3136, Codec::LowNibble, 0, 0x1150), reg(0x5100, Codec::LowNibble, 0, 0x1150),
    false, 0, 0, nullptr,
    debug("V4L2_Read Auto White Balance Mode Failed"), debug("V4L2_Write Auto White Balance Mode Failed"),
    kSilent, kSilent,
    error("Invalid Auto White Balance Mode"), error("Invalid Auto White Balance Mode")};

// The number is stored unscaled, 5000 K as 5000. The range holds for MIPI cameras too, because it
// is checked before the path is chosen.
const ControlRow kTemperature{
    MipiPath::Control, V4L2_CID_WHITE_BALANCE_TEMPERATURE, MipiValue::Value, nullptr, 0,
    reg(0x3138, Codec::Word), reg(0x510A, Codec::Word),
    true, 2300, 15000, RANGE_TEXT("Temperature Range: %d ~ %d K.", 2300, 15000),
    debug("V4L2_Read White Balance Temperature Failed"), debug("V4L2_Write White Balance Temperature Failed"),
    kSilent, kSilent, kSilent, kSilent};

// The QAMS offset moves the whole range to non-negative words: -1 encodes as 0xF000 and wraps to
// 0x0000, 0 becomes 0x1000 and 1 becomes 0x2000. An AP1302 takes the two's complement word itself.
const ControlRow kBrightness{
    MipiPath::Control, V4L2_CID_BRIGHTNESS, MipiValue::Word, nullptr, 0,
    reg(0x313E, Codec::Signed412, 0x1000), reg(0x7000, Codec::Signed412),
    true, -1, 1, RANGE_TEXT("Brightness range: %01f ~ %01f.", -1.0, 1.0),
    debug("V4L2_Read Brightness Failed"), error("V4L2_Write Brightness Failed"),
    kSilent, kSilent, kSilent, kSilent};

// The limit of 7.9 encodes as 0x7E66 and stays below 8, where the sign bit would make the word
// read as negative.
const ControlRow kGamma{
    MipiPath::Control, V4L2_CID_GAMMA, MipiValue::Word, nullptr, 0,
    reg(0x3150, Codec::Signed412), reg(0x700A, Codec::Signed412),
    true, 0.4, 7.9, RANGE_TEXT("Gamma range: %01f ~ %01f.", 0.4, 7.9),
    debug("V4L2_Read Gamma Fialed"), kSilent,
    kSilent, kSilent, kSilent, kSilent};

const ControlRow kSaturation{
    MipiPath::Control, V4L2_CID_SATURATION, MipiValue::Word, nullptr, 0,
    reg(0x314A, Codec::Signed412), reg(0x7006, Codec::Signed412),
    true, 0, 5, RANGE_TEXT("Saturation range: %01f ~ %01fx.", 0.0, 5.0),
    debug("V4L2_Read Saturation Failed"), kSilent,
    kSilent, kSilent, kSilent, kSilent};

// Offset 0x5000 maps -5 to 0x0000 and 5 to 0xA000. The range text also prints the refused number,
// through the value parameter of the RANGE_TEXT lambda.
const ControlRow kContrast{
    MipiPath::Control, V4L2_CID_CONTRAST, MipiValue::Word, nullptr, 0,
    reg(0x3144, Codec::Signed412, 0x5000), reg(0x7002, Codec::Signed412),
    true, -5, 5, RANGE_TEXT("Contrast range: %01f ~ %01f, value: %01f", -5.0, 5.0, value),
    debug("V4L2_Read Contrast Failed"), error("V4L2_Write Contrast Failed"),
    kSilent, kSilent, kSilent, kSilent};

// Offset 0x2000 is the encoding of 2, so -2 is stored as 0x0000, 0 as 0x2000 and 2 as 0x4000.
const ControlRow kSharpening{
    MipiPath::Control, V4L2_CID_SHARPNESS, MipiValue::Word, nullptr, 0,
    reg(0x315C, Codec::Signed412, 0x2000), reg(0x7010, Codec::Signed412),
    true, -2, 2, RANGE_TEXT("Sharpening range: %01f ~ %01f.", -2.0, 2.0),
    debug("V4L2_Read Sharpening Failed"), debug("V4L2_Write Sharpening Failed"),
    kSilent, kSilent, kSilent, kSilent};

// Both sets of failure texts are needed: a QAMS MIPI camera goes through the V4L2 control, while
// the other cameras use the register.
const ControlRow kDenoise{
    MipiPath::QamsControl, kCidDenoise, MipiValue::Word, nullptr, 0,
    reg(0x3156, Codec::Signed412, 0x2000), reg(0x700C, Codec::Signed412),
    true, -2, 2, RANGE_TEXT("Denoise range: %01f ~ %01f.", -2.0, 2.0),
    error("V4L2_Read Denoise Failed"), error("V4L2_Write Denoise Failed"),
    error("UVC_AP1302_I2C_Read Denoise Failed"), error("UVC_AP1302_I2C_Write Denoise Failed"),
    kSilent, kSilent};

// There is no mode list, so the number of the enum is the register word as it stands.
const ControlRow kDigitalZoomType{
    MipiPath::Registers, 0, MipiValue::Word, nullptr, 0,
    reg(0x3166, Codec::Word), reg(0x1012, Codec::Word),
    false, 0, 0, nullptr,
    kSilent, kSilent, kSilent, kSilent, kSilent, kSilent};

// 1 is stored as 0x0100, 2.5 as 0x0280 and 8 as 0x0800.
const ControlRow kDigitalZoomTarget{
    MipiPath::Control, V4L2_CID_ZOOM_ABSOLUTE, MipiValue::Word, nullptr, 0,
    reg(0x3168, Codec::Unsigned88), reg(0x1010, Codec::Unsigned88),
    true, 1, 8, RANGE_TEXT("Digital Zoom Range: %.1f ~ %.1fx.", 1.0, 8.0),
    debug("V4L2_Read Zoom Failed"), error("V4L2_Write Zoom Target Failed"),
    kSilent, kSilent, kSilent, kSilent};

// The pan control, and tilt in the next row, carry the 8.8 word of the zoom centre and not an
// angle: 0.5 is sent as 128.
const ControlRow kDigitalZoomCtX{
    MipiPath::Control, V4L2_CID_PAN_ABSOLUTE, MipiValue::Word, nullptr, 0,
    reg(0x316E, Codec::ZoomCentre), reg(0x118C, Codec::ZoomCentre),
    true, 0, 1, RANGE_TEXT("Digital Zoom CT X range: %.1f ~ %.1f.", 0.0, 1.0),
    error("V4L2_Read Digital Zoom CT X Failed"), debug("V4L2_Write Digital Zoom CT X Failed"),
    kSilent, kSilent, kSilent, kSilent};

const ControlRow kDigitalZoomCtY{
    MipiPath::Control, V4L2_CID_TILT_ABSOLUTE, MipiValue::Word, nullptr, 0,
    reg(0x3170, Codec::ZoomCentre), reg(0x118E, Codec::ZoomCentre),
    true, 0, 1, RANGE_TEXT("Digital Zoom CT Y range: %.1f ~ %.1f.", 0.0, 1.0),
    debug("V4L2_Read Digital Zoom CT Y Failed"), debug("V4L2_Write Digital Zoom CT Y Failed"),
    kSilent, kSilent, kSilent, kSilent};

// On an AP1302 a quality of 100 is written as 0x4464. Reading takes the low byte, so the fixed
// bits 0x4400 drop out again.
const ControlRow kJpegQual{
    MipiPath::Registers, 0, MipiValue::Word, nullptr, 0,
    reg(0x3180, Codec::LowByte), reg(0x1018, Codec::LowByte, 0, 0x4400),
    false, 0, 0, nullptr,
    kSilent, kSilent, kSilent, kSilent, kSilent, kSilent};

const ControlRow kFlipMode{
    MipiPath::Registers, 0, MipiValue::Word, kFlipModes, std::size(kFlipModes),
    reg(0x3162, Codec::LowTwoBits), reg(0x100C, Codec::LowTwoBits),
    false, 0, 0, nullptr,
    kSilent, kSilent, kSilent, kSilent, kSilent, error("Invalid flip mode")};

// The mode list is applied to reads through the V4L2 control only; a register read returns its low
// nibble without a lookup.
const ControlRow kEffectMode{
    MipiPath::Control, V4L2_CID_COLORFX, MipiValue::Value, kEffectModes, std::size(kEffectModes),
    reg(0x3164, Codec::LowNibble), reg(0x1016, Codec::LowNibble),
    false, 0, 0, nullptr,
    debug("V4L2_Read Special Effect Mode Failed"), debug("V4L2_Write Special Effect Mode Failed"),
    kSilent, kSilent,
    error("Invalid Special Effect Mode"), error("Invalid Special Effect Mode")};

// The whole word is the mode here, so nothing is masked off on reading.
const ControlRow kFlickMode{
    MipiPath::Control, V4L2_CID_POWER_LINE_FREQUENCY, MipiValue::Value, kFlickModes, std::size(kFlickModes),
    reg(0x317C, Codec::Word), reg(0x5440, Codec::Word),
    false, 0, 0, nullptr,
    debug("V4L2_Read Flick Mode Failed"), info("V4L2_Write Flick Mode Failed"),
    kSilent, kSilent,
    error("Invalid Flick Mode"), info("Invalid Flick Mode")};

// Offset 0x0F00 maps -15 to 0x0000, 1 to 0x1000 and 15 to 0x1E00. It has to come off before
// decoding, since 0x1E00 itself would decode as a negative number.
const ControlRow kBacklightCompensation{
    MipiPath::Control, V4L2_CID_BACKLIGHT_COMPENSATION, MipiValue::Word, nullptr, 0,
    reg(0x3130, Codec::Signed88, 0x0F00), reg(0x501A, Codec::Signed88),
    true, -15, 15, RANGE_TEXT("Backlight Compensation range: %.1f ~ %.1f.", -15.0, 15.0),
    debug("V4L2_Read Backlight Compensation Failed"), debug("V4L2_Write Backlight Compensation Failed"),
    kSilent, kSilent, kSilent, kSilent};

#undef RANGE_TEXT

}  // namespace optavo::imagecontrols
