/*
 * Decides whether a firmware image may be sent to the controller, and maps out what it holds.
 * checkWholeImage calls parseImage, which calls checkImageHeader, and the first failing status is
 * handed back unchanged. The functions keep no state: results go into the caller's ImageLayout,
 * which is complete only when the status is Ok. imageStatusText turns a failing status into words
 * for a log.
 */
#include "firmware/Fx3Image.h"

namespace optavo::fx3 {

ImageStatus checkImageHeader(const uint8_t* data, size_t size, uint32_t* eepromSize) {
  // The size is tested first, then each header byte only once the size proves it is there, so a
  // short or empty image gets a status instead of a read past its end.
  if (size > kMaxImageSize) return ImageStatus::TooLarge;
  if (size < 2 || data[0] != 'C' || data[1] != 'Y') return ImageStatus::NoSignature;
  if (size < 3 || (data[2] & 0x01) != 0) return ImageStatus::NotExecutable;
  if (size < 4 || data[3] != kImageTypeWithChecksum) return ImageStatus::WrongType;
  // A control byte of 0x0C gives index 6, so 1024 << 6 = 65536 bytes.
  if (eepromSize) *eepromSize = 1024u << ((data[2] >> 1) & 0x07);
  return ImageStatus::Ok;
}

ImageStatus parseImage(const uint8_t* data, size_t size, ImageLayout& layout) {
  layout = ImageLayout{};
  ImageStatus status = checkImageHeader(data, size, &layout.eepromSize);
  if (status != ImageStatus::Ok) return status;

  const uint64_t end = size;
  uint64_t offset = 4;
  uint32_t sum = 0;
  // Only a zero-length section ends the walk with Ok, and bytes behind its checksum are ignored.
  while (offset < end) {
    if (offset + 8 > end) return ImageStatus::TruncatedSection;
    const uint64_t words = readLe32(data, static_cast<size_t>(offset));
    const uint64_t address = readLe32(data, static_cast<size_t>(offset + 4));
    if (words == 0) {
      if (offset + 12 > end) return ImageStatus::TruncatedSection;
      layout.entryAddress = static_cast<uint32_t>(address);
      layout.storedChecksum = readLe32(data, static_cast<size_t>(offset + 8));
      layout.checksum = sum;
      return ImageStatus::Ok;
    }
    const uint64_t bytes = words * 4;
    const uint64_t dataOffset = offset + 8;
    // Subtracting cannot wrap, because the test above proved that the 8-byte section header fits.
    if (bytes > end - dataOffset) return ImageStatus::TruncatedSection;
    // Ending exactly at the top is allowed: 16 bytes at 0xFFFFFFF0 pass, 20 do not.
    if (address + bytes > (uint64_t{1} << 32)) return ImageStatus::BadAddress;
    for (uint64_t at = dataOffset; at < dataOffset + bytes; at += 4)
      sum += readLe32(data, static_cast<size_t>(at));
    layout.sections.push_back(
        {static_cast<uint32_t>(address), static_cast<size_t>(dataOffset), static_cast<size_t>(bytes)});
    offset = dataOffset + bytes;
  }
  return ImageStatus::NoTerminator;
}

ImageStatus checkWholeImage(const uint8_t* data, size_t size, ImageLayout& layout) {
  const ImageStatus status = parseImage(data, size, layout);
  if (status != ImageStatus::Ok) return status;
  return layout.checksum == layout.storedChecksum ? ImageStatus::Ok : ImageStatus::BadChecksum;
}

const char* imageStatusText(ImageStatus status) {
  switch (status) {
    case ImageStatus::TooLarge:
      return "File size exceeds maximum firmware image size";
    case ImageStatus::NoSignature:
      return "Image does not have 'CY' at start";
    case ImageStatus::NotExecutable:
      return "Image does not contain executable code";
    case ImageStatus::WrongType:
      return "Not a normal FW binary with checksum";
    case ImageStatus::TruncatedSection:
      return "Section of the image runs past the end of the file";
    case ImageStatus::BadAddress:
      return "Section of the image runs past the end of the address space";
    case ImageStatus::NoTerminator:
      return "Image has no end section";
    case ImageStatus::BadChecksum:
      return "Checksum error in firmware binary";
    case ImageStatus::Ok:
      break;
  }
  return nullptr;
}

}  // namespace optavo::fx3
