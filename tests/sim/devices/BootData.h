// Contents that the simulated modules keep in memory: the boot-data header
// at the start of an AP1302 camera's EEPROM or of a QAMS module's boot-data
// flash, and the 80-byte on-sensor profile. Built from JSON fields at fixed
// byte offsets (little-endian, texts NUL-padded), independently of the
// library's records, so a layout fault in either shows up in the tests.
//
// Header description ("header" object of an "eeprom" or "qams" module):
//   "version": 1, 2 (144-byte layout) or 3 (125-byte layout); 255 gives no
//              header at all (erased memory).
//   versions 1 and 2: "content_offset", "product_name" (text, up to 64),
//     "product_version", "head_info" (text, up to 64), "lens_version",
//     "content_version", "content_checksum", "content_length", "pll_length".
//   version 3: "content_offset", "color_type" and "package" (one-character
//     texts or numbers), "fuse_id" (16 bytes), "product_name" (up to 64),
//     "lens_id" (up to 16), "fw_major", "fw_minor", "vendor_fw_version",
//     "custom_number", "build_date" ([year, month, day, hour, minute,
//     second], year as stored: 24 for 2024), "mipi_data_rate",
//     "content_length", "content_checksum", and optionally "fixed_checksum"
//     and "total_checksum" (computed when absent: sums of bytes 0-100 and
//     0-122, each modulo 65535; give "fixed_checksum": 65535 for a header
//     whose fuse id is still to be filled in).
//
// Profile description ("profile" object), raw register encodings:
//   "state" (byte 0: the enable state a module reports), "width", "height",
//   "pixel_format", "sensor_mode", "max_fps", "exposure_mode",
//   "exposure_time", "gain", "backlight", "wb_mode", "temperature",
//   "brightness", "contrast", "saturation", "gamma", "denoise", "sharpness",
//   "flip", "effect", "zoom_target", "zoom_x", "zoom_y", "flicker",
//   "jpeg_quality", "unused" (start offset -> hex text or byte list: the
//   bytes the library does not interpret, 0 when absent), and optionally
//   "checksum" (the 16-bit sum of bytes 0-77 when absent; give another
//   value for a damaged profile).
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace optavo::sim {

constexpr size_t kHeaderV12Size = 144;
constexpr size_t kHeaderV3Size = 125;
constexpr size_t kProfileSize = 80;

// The header bytes a description asks for (empty for version 255).
std::vector<uint8_t> makeBootHeader(const nlohmann::json& header);
// Sum of bytes modulo 65535, as the version-3 checksums are formed.
uint16_t headerSum(const uint8_t* data, size_t length);
// Fills in the fixed-section and total checksums of a 125-byte header.
void sealHeaderV3(uint8_t* header);

std::vector<uint8_t> makeSensorProfile(const nlohmann::json& profile);
// 16-bit sum of profile bytes 0-77.
uint16_t profileChecksum(const uint8_t* profile);
void sealProfile(uint8_t* profile);

// Where a version-3 header puts the on-sensor profile of a camera whose
// header storage answers at its base address: content offset + content
// length; at or past 0xFFFF the profile lies at the next address, at that
// sum modulo 65536.
struct ProfilePlace {
  uint8_t addressOffset;  // 0: the base address, 1: the next one
  uint16_t reg;
};
bool profilePlace(const uint8_t* header, size_t length, ProfilePlace& place);

// What a module saves as its profile when told to (profile command 2): the
// streaming format it was configured with ("profile_format" of its
// description: "width", "height", "pixel_format", "sensor_mode"; default
// 1920 x 1080, 0x50, 0) and the current image controls read from its ISP
// registers, raw, with the given state in byte 0 and the checksum sealed.
enum class ModuleSeries { Ap1302, Qams };
struct ProfileFormat {
  uint16_t width = 1920;
  uint16_t height = 1080;
  uint8_t pixelFormat = 0x50;
  uint8_t sensorMode = 0;
};
ProfileFormat descProfileFormat(const nlohmann::json& desc);
using RegisterReader = std::function<bool(uint16_t reg, uint16_t& value)>;
bool profileFromControls(ModuleSeries series, const RegisterReader& readWord, const ProfileFormat& format,
                         uint8_t state, std::vector<uint8_t>& profile);

// Little-endian and big-endian helpers.
inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | uint32_t{p[3]} << 24; }
inline void putLe(uint8_t* p, uint32_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | static_cast<uint32_t>(p[1] << 16 | p[2] << 8 | p[3]); }
inline void putBe16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

}  // namespace optavo::sim
