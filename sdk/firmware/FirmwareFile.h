// Layouts and checks of the firmware files the library flashes: QAMS module
// firmware files (20-byte header, control program, boot data) and AP1302
// boot-data images. Everything here works on bytes already in memory and
// touches no device, so a crafted file can be checked in isolation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "optavo/OptavoSDK.h"

namespace optavo {

#pragma pack(push, 1)
// Header of a QAMS firmware file; numbers little-endian.
struct QamsFileHeader {
  uint8_t version[4];  // shown first byte first
  uint32_t controlAddress;
  uint32_t controlLength;
  uint32_t bootdataAddress;
  uint32_t bootdataLength;
};
#pragma pack(pop)
static_assert(sizeof(QamsFileHeader) == 20, "QamsFileHeader layout");
static_assert(offsetof(QamsFileHeader, controlAddress) == 4, "QamsFileHeader layout");
static_assert(offsetof(QamsFileHeader, controlLength) == 8, "QamsFileHeader layout");
static_assert(offsetof(QamsFileHeader, bootdataAddress) == 12, "QamsFileHeader layout");
static_assert(offsetof(QamsFileHeader, bootdataLength) == 16, "QamsFileHeader layout");

// The module's flash: every part must lie below this address.
constexpr uint64_t kQamsFlashLimit = 0x20000;
// The AP1302 boot-data EEPROM: two 64 KiB halves at the header address and
// the header address + 1, written in pages of 128 bytes.
constexpr size_t kEepromHalf = 0x10000;
constexpr size_t kEepromSize = 2 * kEepromHalf;
constexpr size_t kEepromPage = 128;
// Largest QAMS firmware file worth reading: header and two parts that each
// fill the flash.
constexpr size_t kQamsFileMax = sizeof(QamsFileHeader) + 2 * kQamsFlashLimit;

// Flashing options of a QAMS firmware file.
enum QamsOption : int { kQamsBoth = 0, kQamsControlOnly = 1, kQamsBootdataOnly = 2 };

// Outcome of checking a QAMS firmware file, one value per refusal.
enum class QamsFileCheck {
  Ok,
  NoData,           // nothing after the 20-byte header
  ControlAddress,   // control address beyond the flash
  ControlLength,    // control address + length beyond the flash
  BootdataAddress,  // boot-data address beyond the flash
  BootdataLength,   // boot-data address + length beyond the flash
  ZeroLength,       // a part the option programs is empty
  UnknownOption,    // option other than 0, 1 or 2
  InvertedRange,    // the option's erase range ends before it starts
  Truncated,        // a part the option programs runs past the end of the file
  Overlap,          // the control part runs into the boot data (or its erase range)
};

// A checked QAMS firmware file: its header and where its parts lie in the
// file. Offsets and lengths are within the file once the check passed.
struct QamsFirmware {
  QamsFileHeader header{};
  uint64_t controlOffset = sizeof(QamsFileHeader);
  uint64_t bootdataOffset = sizeof(QamsFileHeader);
};

// Reads the header and checks the four flash limits, in the order the
// flashing run reports them.
QamsFileCheck parseQamsFirmware(const uint8_t* file, size_t size, QamsFirmware& firmware);
// Checks what an option needs: non-empty parts, a known option, an erase
// range that does not run backwards, parts that do not overlap (option 0)
// and a control part that ends before the boot data it must not erase
// (option 1).
QamsFileCheck checkQamsOption(const QamsFirmware& firmware, int option);
// Checks that the parts programmed by the option (both for option 0) lie
// inside the file.
QamsFileCheck checkQamsParts(const QamsFirmware& firmware, size_t size, int option);
// All three checks in order.
QamsFileCheck checkQamsFirmware(const uint8_t* file, size_t size, int option, QamsFirmware& firmware);

// The log text of a refused file; nullptr for Ok and for NoData, which the
// callers report in their own words.
const char* qamsCheckText(QamsFileCheck check);

// Outcome of checking an AP1302 boot-data image against its own header.
enum class BootImageCheck {
  Ok,
  Empty,            // no bytes at all
  TooLarge,         // more than the EEPROM holds
  UnknownVersion,   // first byte is no header version the library reads (1, 2 or 3)
  Truncated,        // fewer bytes than the header (or its content offset + length) says
  TooLong,          // more bytes than the header's content offset + length
  NoContent,        // the header says no boot data follows it (content length 0)
  ContentInHeader,  // the header's content offset lies inside the header itself
};

// Checks a whole boot-data image before anything is erased or written: it
// must fit the EEPROM, begin with a header of a known version whose content
// starts after the header and is not empty, and hold exactly content offset
// + content length bytes, as its header says.
BootImageCheck checkBootdataImage(const uint8_t* image, size_t size);

// The log text of a refused image; nullptr for Ok and for Empty, which the
// callers report in their own words.
const char* bootImageCheckText(BootImageCheck check);

// Where the version-3 header of a QAMS file's boot-data part begins; false
// when the file has no complete file header or the control length runs past
// the flash or the file. `available` is how many header bytes the file holds
// there (at most sizeof(OpHeaderV3)).
bool locateQamsBootdataHeader(const uint8_t* file, size_t size, size_t& offset, size_t& available);

// The product names a firmware file's headers give, read the three ways a
// client compares a file with the camera before an update: as a header of
// version 1 or 2 and as one of version 3 at the file's start, and as the
// version-3 header that begins a QAMS file's boot-data part (only when the
// file places one). A header the file holds only in part reads as zeros
// past the file's end.
std::vector<std::string> firmwareProductNames(const uint8_t* file, size_t size);

// Reads a whole file through the platform, at most `limit` bytes. `tooLarge`
// tells that the file holds more. False when it cannot be opened or read.
bool readFirmwareFile(const char* path, size_t limit, std::vector<uint8_t>& contents, bool& tooLarge);

}  // namespace optavo
