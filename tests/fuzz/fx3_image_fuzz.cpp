// Fuzz target: the USB controller's "CY" image parser. Every section it
// reports must lie inside the bytes it was given, and the checksum it
// computes must be the sum of exactly those words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "firmware/Fx3Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace optavo::fx3;
  uint32_t eepromSize = 0;
  const ImageStatus header = checkImageHeader(data, size, &eepromSize);
  ImageLayout layout;
  const ImageStatus status = parseImage(data, size, layout);
  if (header != ImageStatus::Ok && status != header) std::abort();
  // The whole check passes exactly the images whose checksum holds.
  ImageLayout checked;
  const bool whole = checkWholeImage(data, size, checked) == ImageStatus::Ok;
  if (whole != (status == ImageStatus::Ok && layout.checksum == layout.storedChecksum)) std::abort();
  if (imageStatusText(checkWholeImage(data, size, checked)) == nullptr && !whole) std::abort();
  if (status != ImageStatus::Ok) return 0;

  if (eepromSize < 1024 || eepromSize > 131072) std::abort();
  uint32_t sum = 0;
  size_t previousEnd = 4;
  for (const auto& section : layout.sections) {
    if (section.offset != previousEnd + 8 || section.length % 4 != 0 || section.length == 0) std::abort();
    if (section.offset > size || section.length > size - section.offset) std::abort();
    if (uint64_t{section.address} + section.length > (uint64_t{1} << 32)) std::abort();
    for (size_t at = section.offset; at < section.offset + section.length; at += 4) sum += readLe32(data, at);
    previousEnd = section.offset + section.length;
  }
  if (previousEnd + 12 > size || sum != layout.checksum) std::abort();
  return 0;
}
