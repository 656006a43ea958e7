// The USB controller's boot image ("CY" image): a 4-byte header, sections of
// {u32 length in words, u32 load address, words}, a length-0 section whose
// address is the entry point, and the 32-bit sum of all data words. Every
// length and offset is checked against the real size of the bytes in hand,
// in 64-bit arithmetic, before anything is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace optavo::fx3 {

// Largest image the controller boots from (512 KiB).
constexpr size_t kMaxImageSize = 524288;
// Image type of a normal firmware binary with checksum.
constexpr uint8_t kImageTypeWithChecksum = 0xB0;

enum class ImageStatus {
  Ok,
  TooLarge,          // more than kMaxImageSize bytes
  NoSignature,       // does not begin with "CY"
  NotExecutable,     // control byte bit 0 set (or missing)
  WrongType,         // type byte is not 0xB0 (or missing)
  TruncatedSection,  // a section header, its data or the checksum runs past the end
  BadAddress,        // a section's data would run past the 32-bit address space
  NoTerminator,      // the sections end with the data, without a length-0 section
  BadChecksum,       // the stored checksum is not the sum of the data words
};

// Checks the 4-byte header; on success gives the I2C EEPROM size that the
// control byte's bits 1-3 select (1024 << index).
ImageStatus checkImageHeader(const uint8_t* data, size_t size, uint32_t* eepromSize);

struct ImageSection {
  uint32_t address;  // load address in the controller
  size_t offset;     // of the section's data in the image
  size_t length;     // in bytes, a multiple of 4
};

struct ImageLayout {
  uint32_t eepromSize = 0;
  std::vector<ImageSection> sections;  // in image order, without the end section
  uint32_t entryAddress = 0;
  uint32_t storedChecksum = 0;  // the word after the end section
  uint32_t checksum = 0;        // sum of all data words, modulo 2^32
};

// Checks the header and walks every section.
ImageStatus parseImage(const uint8_t* data, size_t size, ImageLayout& layout);

// The whole check an image passes before any of it is written: the header,
// every section, the end section and the checksum.
ImageStatus checkWholeImage(const uint8_t* data, size_t size, ImageLayout& layout);

// What is wrong with an image, as a short text; nullptr for Ok.
const char* imageStatusText(ImageStatus status);

// Little-endian 32-bit word at data[offset]; the caller has checked bounds.
inline uint32_t readLe32(const uint8_t* data, size_t offset) {
  return static_cast<uint32_t>(data[offset]) | static_cast<uint32_t>(data[offset + 1]) << 8 |
         static_cast<uint32_t>(data[offset + 2]) << 16 | static_cast<uint32_t>(data[offset + 3]) << 24;
}

}  // namespace optavo::fx3
