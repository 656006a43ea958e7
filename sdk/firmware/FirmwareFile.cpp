/*
 * Decides from bytes in memory whether a firmware file may be flashed, and finds the headers
 * inside it. For a QAMS file, parsing copies the header and fills the part offsets, and the option
 * and size checks then work from that filled struct, so parsing has to succeed first. A boot-data
 * image is judged on its own by the header version in its first byte. Nothing is kept between
 * calls; results go back through return values and reference arguments.
 */
#include "firmware/FirmwareFile.h"

#include "module/Headers.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace optavo {

QamsFileCheck parseQamsFirmware(const uint8_t* file, size_t size, QamsFirmware& firmware) {
  // A file of exactly 20 bytes is refused too, since it has a header but no part behind it.
  if (!file || size <= sizeof(QamsFileHeader)) return QamsFileCheck::NoData;
  std::memcpy(&firmware.header, file, sizeof(QamsFileHeader));
  const QamsFileHeader& h = firmware.header;
  // 64-bit sums: address + length of two u32 values cannot wrap.
  if (h.controlAddress > kQamsFlashLimit) return QamsFileCheck::ControlAddress;
  // An end equal to the limit passes: address 0x18000 with length 0x8000 ends at 0x20000, while
  // one byte more is refused.
  if (uint64_t{h.controlAddress} + h.controlLength > kQamsFlashLimit) return QamsFileCheck::ControlLength;
  if (h.bootdataAddress > kQamsFlashLimit) return QamsFileCheck::BootdataAddress;
  if (uint64_t{h.bootdataAddress} + h.bootdataLength > kQamsFlashLimit) return QamsFileCheck::BootdataLength;
  firmware.controlOffset = sizeof(QamsFileHeader);
  // The boot data follows the control program directly in the file, whatever their flash
  // addresses: a control length of 0x100 puts it at 20 + 256 = 276. Whether the file reaches that
  // far is not known yet; checkQamsParts compares it with the size.
  firmware.bootdataOffset = sizeof(QamsFileHeader) + uint64_t{h.controlLength};
  return QamsFileCheck::Ok;
}

namespace {

// Ranges are half-open, so parts that merely touch do not overlap: control 0 to 0x8000 and boot
// data from 0x8000 give false. Both lengths must be non-zero for the answer to mean anything,
// which the caller checks first.
bool partsOverlap(const QamsFileHeader& h) {
  const uint64_t controlEnd = uint64_t{h.controlAddress} + h.controlLength;
  const uint64_t bootdataEnd = uint64_t{h.bootdataAddress} + h.bootdataLength;
  return h.controlAddress < bootdataEnd && h.bootdataAddress < controlEnd;
}

}  // namespace

QamsFileCheck checkQamsOption(const QamsFirmware& firmware, int option) {
  const QamsFileHeader& h = firmware.header;
  switch (option) {
    case kQamsBoth:
      if (h.controlLength == 0 || h.bootdataLength == 0) return QamsFileCheck::ZeroLength;
      // Flash programming only clears bits: a byte programmed twice holds
      // neither part.
      if (partsOverlap(h)) return QamsFileCheck::Overlap;
      return QamsFileCheck::Ok;
    case kQamsControlOnly:
      if (h.controlLength == 0) return QamsFileCheck::ZeroLength;
      // Erases from the control address up to the boot-data address - 1, so
      // the control part must end there.
      if (h.bootdataAddress <= h.controlAddress) return QamsFileCheck::InvertedRange;
      // Ending exactly at the boot-data address is allowed, because the erase stops one byte
      // before it.
      if (uint64_t{h.controlAddress} + h.controlLength > h.bootdataAddress) return QamsFileCheck::Overlap;
      return QamsFileCheck::Ok;
    case kQamsBootdataOnly:
      if (h.bootdataLength == 0) return QamsFileCheck::ZeroLength;
      // Erases from the boot-data address up to the end of the flash; a
      // non-empty part inside the flash starts below its end.
      if (h.bootdataAddress >= kQamsFlashLimit) return QamsFileCheck::InvertedRange;
      return QamsFileCheck::Ok;
    default:
      return QamsFileCheck::UnknownOption;
  }
}

// An option outside 0 to 2 matches neither test and gives Ok, so checkQamsOption must have refused
// it beforehand.
QamsFileCheck checkQamsParts(const QamsFirmware& firmware, size_t size, int option) {
  const QamsFileHeader& h = firmware.header;
  const uint64_t fileSize = size;
  if (option == kQamsBoth || option == kQamsControlOnly) {
    if (firmware.controlOffset + h.controlLength > fileSize) return QamsFileCheck::Truncated;
  }
  if (option == kQamsBoth || option == kQamsBootdataOnly) {
    // The control length counts here even when only boot data is programmed, since it is part of
    // the offset.
    if (firmware.bootdataOffset + h.bootdataLength > fileSize) return QamsFileCheck::Truncated;
  }
  return QamsFileCheck::Ok;
}

// The first refusal ends the chain and is the one returned. The order matters: the later checks
// read the header and offsets that parsing stores.
QamsFileCheck checkQamsFirmware(const uint8_t* file, size_t size, int option, QamsFirmware& firmware) {
  QamsFileCheck check = parseQamsFirmware(file, size, firmware);
  if (check == QamsFileCheck::Ok) check = checkQamsOption(firmware, option);
  if (check == QamsFileCheck::Ok) check = checkQamsParts(firmware, size, option);
  return check;
}

BootImageCheck checkBootdataImage(const uint8_t* image, size_t size) {
  if (!image || size == 0) return BootImageCheck::Empty;
  if (size > kEepromSize) return BootImageCheck::TooLarge;
  uint64_t headerSize = 0;
  uint64_t contentOffset = 0;
  uint64_t contentLength = 0;
  // Versions 1 and 2 share one layout. The size is compared with the chosen header before the
  // copy, so a short file is never read past its end.
  if (image[0] == 1 || image[0] == 2) {
    headerSize = sizeof(OpHeader);
    if (size < headerSize) return BootImageCheck::Truncated;
    OpHeader header;
    std::memcpy(&header, image, sizeof header);
    contentOffset = header.contentOffset;
    contentLength = header.contentLength;
  } else if (image[0] == 3) {
    headerSize = sizeof(OpHeaderV3);
    if (size < headerSize) return BootImageCheck::Truncated;
    OpHeaderV3 header;
    std::memcpy(&header, image, sizeof header);
    contentOffset = header.contentOffset;
    contentLength = header.contentLength;
  } else {
    return BootImageCheck::UnknownVersion;
  }
  // A header without boot data after it would leave the ISP nothing to boot
  // from once the EEPROM is erased and the header written.
  if (contentLength == 0) return BootImageCheck::NoContent;
  // Content may start later than the header's end, but not before it.
  if (contentOffset < headerSize) return BootImageCheck::ContentInHeader;
  const uint64_t contentEnd = contentOffset + contentLength;
  if (size < contentEnd) return BootImageCheck::Truncated;
  // The match must be exact: offset 512 with length 1000 accepts 1512 bytes only, 1511 being
  // Truncated and 1513 TooLong.
  if (size > contentEnd) return BootImageCheck::TooLong;
  return BootImageCheck::Ok;
}

const char* bootImageCheckText(BootImageCheck check) {
  switch (check) {
    case BootImageCheck::TooLarge: return "Bootdata is larger than the EEPROM";
    case BootImageCheck::UnknownVersion: return "Bootdata header version is unknown";
    case BootImageCheck::Truncated: return "Firmware file is shorter than its header says";
    case BootImageCheck::TooLong: return "Firmware file is longer than its header says";
    case BootImageCheck::NoContent:
      return "Firmware file holds no bootdata after its header";
    case BootImageCheck::ContentInHeader:
      return "Bootdata content offset lies inside its header";
    case BootImageCheck::Ok:
    // Both values are named instead of using a default, so a compiler's switch warning can point
    // out a new value without a text.
    case BootImageCheck::Empty: break;
  }
  return nullptr;
}

bool locateQamsBootdataHeader(const uint8_t* file, size_t size, size_t& offset, size_t& available) {
  if (!file || size < sizeof(QamsFileHeader)) return false;
  QamsFileHeader h;
  std::memcpy(&h, file, sizeof h);
  if (h.controlLength > kQamsFlashLimit) return false;
  const uint64_t start = sizeof(QamsFileHeader) + uint64_t{h.controlLength};
  // A start equal to the size still succeeds, with zero header bytes available. On false, both
  // outputs keep their earlier values.
  if (start > size) return false;
  offset = static_cast<size_t>(start);
  available = std::min(size - offset, sizeof(OpHeaderV3));
  return true;
}

namespace {

// A header of type H read from `available` bytes at `at`, zero past them.
template <typename H>
H headerAt(const uint8_t* at, size_t available) {
  // Zeroed first, so a partial copy never leaves indeterminate bytes in the fields.
  H header{};
  std::memcpy(&header, at, std::min(available, sizeof header));
  return header;
}

}  // namespace

// Gives no names for a null file, otherwise two or three in fixed order. Nothing is validated: a
// name read with the wrong layout is still returned, so an entry is only a candidate to compare.
std::vector<std::string> firmwareProductNames(const uint8_t* file, size_t size) {
  std::vector<std::string> names;
  if (!file) return names;
  names.push_back(headerText(headerAt<OpHeader>(file, size).productName));
  names.push_back(headerText(headerAt<OpHeaderV3>(file, size).productName));
  size_t offset = 0;
  size_t available = 0;
  if (locateQamsBootdataHeader(file, size, offset, available))
    names.push_back(headerText(headerAt<OpHeaderV3>(file + offset, available).productName));
  return names;
}

const char* qamsCheckText(QamsFileCheck check) {
  switch (check) {
    case QamsFileCheck::ControlAddress: return "Control program address is incorrect";
    case QamsFileCheck::ControlLength: return "Control program length is incorrect";
    case QamsFileCheck::BootdataAddress: return "Bootdata program address is incorrect";
    case QamsFileCheck::BootdataLength: return "Bootdata program length is incorrect";
    case QamsFileCheck::ZeroLength: return "Program address is zero";
    case QamsFileCheck::UnknownOption: return "Unknown program option";
    case QamsFileCheck::InvertedRange: return "Erase range of the program option is inverted";
    case QamsFileCheck::Truncated: return "Firmware file is shorter than its header says";
    case QamsFileCheck::Overlap:
      return "Control program and bootdata ranges overlap";
    case QamsFileCheck::Ok:
    case QamsFileCheck::NoData: break;
  }
  return nullptr;
}

}  // namespace optavo
