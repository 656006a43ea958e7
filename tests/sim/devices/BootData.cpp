/*
 * Builds the bytes of boot-data headers and 80-byte profiles, either from JSON descriptions or
 * from live image-control registers. Tables of key, offset and width drive one shared routine that
 * writes into a zero-filled buffer, so a field without a key stays 0. Fields that do not fit a
 * table row are added after it, and checksums come last because they cover the bytes before them.
 * The builders that check JSON here throw std::runtime_error on bad input, while profilePlace and
 * profileFromControls report failure by returning false.
 */
#include "sim/devices/BootData.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "sim/devices/ModelDescription.h"

namespace optavo::sim {

namespace {
// A field of a stored record: its description key, byte offset and width
// (1, 2 or 4 for numbers, the room for texts and byte strings).
enum class Kind { Number, Text, Bytes, Char };
// The key also names the field in error messages. Nothing checks offset + width against the
// buffer, so each row must end within the size its builder allocates.
struct Field {
  const char* key;
  size_t offset;
  size_t width;
  Kind kind;
};

// Versions 1 and 2 share this layout, which ends exactly at byte 144 (142 + 2). Byte 0, the
// version, has no row because makeBootHeader writes it.
const Field kHeaderV12[] = {
    {"content_offset", 1, 2, Kind::Number},  {"product_name", 3, 64, Kind::Text},
    {"product_version", 67, 1, Kind::Number}, {"head_info", 68, 64, Kind::Text},
    {"lens_version", 132, 1, Kind::Number},   {"content_version", 133, 1, Kind::Number},
    {"content_checksum", 134, 4, Kind::Number}, {"content_length", 138, 4, Kind::Number},
    {"pll_length", 142, 2, Kind::Number},
};

// The gaps are deliberate: bytes 101-102 (fixed checksum), 109-114 (build date) and 123-124 (total
// checksum) are written separately by makeBootHeader, in an order that matters.
const Field kHeaderV3[] = {
    {"content_offset", 1, 2, Kind::Number},     {"color_type", 3, 1, Kind::Char},
    {"package", 4, 1, Kind::Char},              {"fuse_id", 5, 16, Kind::Bytes},
    {"product_name", 21, 64, Kind::Text},       {"lens_id", 85, 16, Kind::Text},
    {"fw_major", 103, 1, Kind::Number},         {"fw_minor", 104, 1, Kind::Number},
    {"vendor_fw_version", 105, 2, Kind::Number}, {"custom_number", 107, 2, Kind::Number},
    {"mipi_data_rate", 115, 2, Kind::Number},   {"content_length", 117, 4, Kind::Number},
    {"content_checksum", 121, 2, Kind::Number},
};

// Bytes without a row, such as 1-2, 12-21 and 60-77, can only be set through the "unused" key.
// Bytes 78-79 hold the checksum.
const Field kProfile[] = {
    {"state", 0, 1, Kind::Number},          {"width", 3, 2, Kind::Number},
    {"height", 5, 2, Kind::Number},         {"pixel_format", 7, 1, Kind::Number},
    {"sensor_mode", 8, 1, Kind::Number},    {"max_fps", 11, 1, Kind::Number},
    {"exposure_mode", 22, 1, Kind::Number}, {"exposure_time", 23, 4, Kind::Number},
    {"gain", 27, 1, Kind::Number},          {"backlight", 28, 2, Kind::Number},
    {"wb_mode", 30, 1, Kind::Number},       {"temperature", 31, 2, Kind::Number},
    {"brightness", 33, 2, Kind::Number},    {"contrast", 35, 2, Kind::Number},
    {"saturation", 37, 2, Kind::Number},    {"gamma", 39, 2, Kind::Number},
    {"denoise", 41, 2, Kind::Number},       {"sharpness", 43, 2, Kind::Number},
    {"flip", 45, 1, Kind::Number},          {"effect", 46, 1, Kind::Number},
    {"zoom_target", 49, 2, Kind::Number},   {"zoom_x", 51, 2, Kind::Number},
    {"zoom_y", 53, 2, Kind::Number},        {"flicker", 57, 2, Kind::Number},
    {"jpeg_quality", 59, 1, Kind::Number},
};

// The buffer must already have its full size, since values are written in place through a raw
// pointer. Keys in the description that have no row are ignored without an error.
template <size_t N>
void fill(std::vector<uint8_t>& out, const nlohmann::json& desc, const Field (&fields)[N]) {
  for (const Field& f : fields) {
    if (!desc.contains(f.key)) continue;
    const auto& value = desc.at(f.key);
    uint8_t* at = out.data() + f.offset;
    switch (f.kind) {
      case Kind::Number: {
        // Width 4 is handled apart because shifting a 32-bit value by 32 is undefined. Width 2
        // gives (1 << 16) - 1 = 0xFFFF as the largest accepted number.
        uint32_t max = f.width >= 4 ? 0xFFFFFFFFu : (1u << (8 * f.width)) - 1;
        putLe(at, toNumber(value, f.key, max), f.width);
        break;
      }
      case Kind::Char:
        // Either form gives the same byte: the text "M" and the number 77 both store 0x4D.
        if (value.is_string()) {
          const std::string text = value.get<std::string>();
          if (text.size() != 1) throw std::runtime_error(std::string("device description: ") + f.key + ": one character expected");
          *at = static_cast<uint8_t>(text[0]);
        } else {
          *at = static_cast<uint8_t>(toNumber(value, f.key, 0xFF));
        }
        break;
      case Kind::Text: {
        if (!value.is_string()) throw std::runtime_error(std::string("device description: ") + f.key + ": text expected");
        const std::string text = value.get<std::string>();
        // A text may fill its room completely, in which case no terminating NUL is stored. A
        // shorter one is padded by the zeros already in the buffer.
        if (text.size() > f.width)
          throw std::runtime_error(std::string("device description: ") + f.key + ": longer than " +
                                   std::to_string(f.width) + " bytes");
        std::memcpy(at, text.data(), text.size());
        break;
      }
      case Kind::Bytes: {
        std::vector<uint8_t> bytes = toBytes(value, f.key);
        // Byte strings are not padded: a 16-byte field given 15 bytes is refused rather than
        // filled up.
        if (bytes.size() != f.width)
          throw std::runtime_error(std::string("device description: ") + f.key + ": " + std::to_string(f.width) +
                                   " bytes expected");
        std::memcpy(at, bytes.data(), bytes.size());
        break;
      }
    }
  }
}
}  // namespace

// The result lies in 0-65534, so 0xFFFF can never be a computed sum; 257 bytes of 0xFF add up to
// 65535 and give 0. Over a version-3 header the modulo has no effect, as 123 bytes reach at most
// 31365.
uint16_t headerSum(const uint8_t* data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum += data[i];
  return static_cast<uint16_t>(sum % 65535u);
}

// The order matters: bytes 101-102 lie inside the 123 bytes of the second sum, so the fixed
// checksum must be in place before the total is formed.
void sealHeaderV3(uint8_t* header) {
  putLe(header + 101, headerSum(header, 101), 2);
  putLe(header + 123, headerSum(header, 123), 2);
}

std::vector<uint8_t> makeBootHeader(const nlohmann::json& header) {
  if (!header.is_object()) throw std::runtime_error("device description: header: object expected");
  uint32_t version = descNumber(header, "version", 3, 0xFF);
  if (version == 255) return {};
  if (version == 1 || version == 2) {
    std::vector<uint8_t> out(kHeaderV12Size, 0);
    out[0] = static_cast<uint8_t>(version);
    fill(out, header, kHeaderV12);
    return out;
  }
  if (version != 3) throw std::runtime_error("device description: header: version 1, 2, 3 or 255 expected");
  // From here the steps must keep their order: table fields, build date, fixed checksum, total
  // checksum. Each checksum covers what was written before it.
  std::vector<uint8_t> out(kHeaderV3Size, 0);
  out[0] = 3;
  fill(out, header, kHeaderV3);
  if (header.contains("build_date")) {
    std::vector<uint8_t> date = toBytes(header.at("build_date"), "build_date");
    if (date.size() != 6) throw std::runtime_error("device description: build_date: six numbers expected");
    std::memcpy(out.data() + 109, date.data(), 6);
  }
  // A given value is stored as it is and still counts in the total: 65535 puts 0xFF 0xFF at bytes
  // 101-102, which adds 510 to the sum below.
  if (header.contains("fixed_checksum"))
    putLe(out.data() + 101, toNumber(header.at("fixed_checksum"), "fixed_checksum", 0xFFFF), 2);
  else
    putLe(out.data() + 101, headerSum(out.data(), 101), 2);
  if (header.contains("total_checksum"))
    putLe(out.data() + 123, toNumber(header.at("total_checksum"), "total_checksum", 0xFFFF), 2);
  else
    putLe(out.data() + 123, headerSum(out.data(), 123), 2);
  return out;
}

// 78 bytes of 0xFF add up to 19890, so the cast to 16 bits never loses anything.
uint16_t profileChecksum(const uint8_t* profile) {
  uint32_t sum = 0;
  for (size_t i = 0; i < 78; ++i) sum += profile[i];
  return static_cast<uint16_t>(sum);
}

// The checksum's own two bytes are outside the summed range, so sealing again after a change, or
// twice in a row, gives the right value.
void sealProfile(uint8_t* profile) { putLe(profile + 78, profileChecksum(profile), 2); }

std::vector<uint8_t> makeSensorProfile(const nlohmann::json& profile) {
  if (!profile.is_object()) throw std::runtime_error("device description: profile: object expected");
  std::vector<uint8_t> out(kProfileSize, 0);
  fill(out, profile, kProfile);
  // Bytes the library does not interpret, as a module may hold them: they
  // count in the checksum like every other byte before it.
  if (profile.contains("unused")) {
    const auto& unused = profile.at("unused");
    if (!unused.is_object()) throw std::runtime_error("device description: profile: unused: object expected");
    // These runs are written after the table fields and so override them where they overlap. The
    // library iterates keys in text order, so "12" is written before "9" and the later run wins.
    for (const auto& [start, value] : unused.items()) {
      const size_t at = toNumber(start, "unused", kProfileSize - 1);
      const std::vector<uint8_t> bytes = toBytes(value, "unused");
      // A run may end at byte 77 but not reach the checksum: 18 bytes from offset 60 fit (60 + 18
      // = 78), 19 are refused.
      if (at + bytes.size() > 78)
        throw std::runtime_error("device description: profile: unused: past byte 77");
      std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  if (profile.contains("checksum"))
    putLe(out.data() + 78, toNumber(profile.at("checksum"), "checksum", 0xFFFF), 2);
  else
    sealProfile(out.data());
  return out;
}

// On false, place is left untouched. Content offset 125 with length 1000 gives register 1125 at
// the base address; offset 0x007D with length 0x10000 gives 0x1007D, hence the next address and
// register 0x007D.
bool profilePlace(const uint8_t* header, size_t length, ProfilePlace& place) {
  if (length < kHeaderV3Size || header[0] != 3) return false;
  // The sum is taken in 64 bits because a 32-bit length plus the offset could wrap and pass for a
  // small address.
  uint64_t end = uint64_t{le16(header + 1)} + le32(header + 117);
  place.addressOffset = end >= 0xFFFF ? 1 : 0;
  place.reg = static_cast<uint16_t>(end);
  return true;
}

namespace {
// How a profile byte field is taken from a 16-bit register.
enum class Pick { Word, Long, HighByte, LowByte, Low4, Low2 };
// Offset and width place the value in the profile; each module series has its own register and its
// own way of picking bits from it. The two can differ, as for gain: high byte on one, low byte on
// the other.
struct ControlRow {
  size_t offset;
  size_t width;
  uint16_t ap1302;
  Pick apPick;
  uint16_t qams;
  Pick qamsPick;
};
// Offsets and widths must agree with kProfile, since both describe the same record. State, size,
// pixel format and sensor mode are missing here because profileFromControls takes them from its
// arguments.
const ControlRow kBootDataControls[] = {
    {11, 1, 0x2020, Pick::HighByte, 0x310A, Pick::HighByte},  // frame-rate limit
    {22, 1, 0x5002, Pick::Low4, 0x3116, Pick::Low4},          // exposure mode
    {23, 4, 0x500C, Pick::Long, 0x3118, Pick::Long},          // exposure time
    {27, 1, 0x5006, Pick::HighByte, 0x3124, Pick::LowByte},   // gain
    {28, 2, 0x501A, Pick::Word, 0x3130, Pick::Word},          // backlight compensation
    {30, 1, 0x5100, Pick::Low4, 0x3136, Pick::Low4},          // white-balance mode
    {31, 2, 0x510A, Pick::Word, 0x3138, Pick::Word},          // temperature
    {33, 2, 0x7000, Pick::Word, 0x313E, Pick::Word},          // brightness
    {35, 2, 0x7002, Pick::Word, 0x3144, Pick::Word},          // contrast
    {37, 2, 0x7006, Pick::Word, 0x314A, Pick::Word},          // saturation
    {39, 2, 0x700A, Pick::Word, 0x3150, Pick::Word},          // gamma
    {41, 2, 0x700C, Pick::Word, 0x3156, Pick::Word},          // denoise
    {43, 2, 0x7010, Pick::Word, 0x315C, Pick::Word},          // sharpening
    {45, 1, 0x100C, Pick::Low2, 0x3162, Pick::Low2},          // flip
    {46, 1, 0x1016, Pick::Low4, 0x3164, Pick::Low4},          // colour effect
    {49, 2, 0x1010, Pick::Word, 0x3168, Pick::Word},          // zoom target
    {51, 2, 0x118C, Pick::Word, 0x316E, Pick::Word},          // zoom centre X
    {53, 2, 0x118E, Pick::Word, 0x3170, Pick::Word},          // zoom centre Y
    {57, 2, 0x5440, Pick::Word, 0x317C, Pick::Word},          // anti-flicker
    {59, 1, 0x1018, Pick::LowByte, 0x3180, Pick::LowByte},    // JPEG quality
};
}  // namespace

// Each default passed below is the structure's own initial value, and a description without
// "profile_format", or one that is not an object, returns those values unchanged.
ProfileFormat descProfileFormat(const nlohmann::json& desc) {
  ProfileFormat format;
  if (!desc.is_object() || !desc.contains("profile_format")) return format;
  const auto& f = desc.at("profile_format");
  format.width = static_cast<uint16_t>(descNumber(f, "width", format.width, 0xFFFF));
  format.height = static_cast<uint16_t>(descNumber(f, "height", format.height, 0xFFFF));
  format.pixelFormat = static_cast<uint8_t>(descNumber(f, "pixel_format", format.pixelFormat, 0xFF));
  format.sensorMode = static_cast<uint8_t>(descNumber(f, "sensor_mode", format.sensorMode, 0xFF));
  return format;
}

// The record is built in a local buffer and moved to the caller only at the end, so a failed
// register read returns false and leaves the caller's profile as it was.
bool profileFromControls(ModuleSeries series, const RegisterReader& readWord, const ProfileFormat& format,
                         uint8_t state, std::vector<uint8_t>& profile) {
  std::vector<uint8_t> out(kProfileSize, 0);
  out[0] = state;
  putLe(out.data() + 3, format.width, 2);
  putLe(out.data() + 5, format.height, 2);
  out[7] = format.pixelFormat;
  out[8] = format.sensorMode;
  for (const auto& row : kBootDataControls) {
    const bool ap = series == ModuleSeries::Ap1302;
    const uint16_t reg = ap ? row.ap1302 : row.qams;
    const Pick pick = ap ? row.apPick : row.qamsPick;
    uint16_t word = 0;
    if (!readWord(reg, word)) return false;
    uint32_t value = word;
    switch (pick) {
      case Pick::Word: break;
      // The high word is at the row's register and the low word two addresses on. An exposure of
      // 33333 reads as 0x0000 and 0x8235, and is stored little-endian as 35 82 00 00.
      case Pick::Long: {
        uint16_t low = 0;
        if (!readWord(static_cast<uint16_t>(reg + 2), low)) return false;
        value = uint32_t{word} << 16 | low;
        break;
      }
      // A register word of 0x1E00 gives 30 here. The narrower picks drop the other bits, so
      // whatever else the register holds does not reach the profile.
      case Pick::HighByte: value = word >> 8; break;
      case Pick::LowByte: value = word & 0xFF; break;
      case Pick::Low4: value = word & 0x0F; break;
      case Pick::Low2: value = word & 0x03; break;
    }
    putLe(out.data() + row.offset, value, row.width);
  }
  // Sealing has to follow the loop, because the checksum covers every control byte written there.
  sealProfile(out.data());
  profile = std::move(out);
  return true;
}

}  // namespace optavo::sim
