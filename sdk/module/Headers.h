// Checksums of a version-3 boot-data header. Both are sums of unsigned bytes
// taken modulo 65535 (not 65536), so that an erased fixed section is told
// apart from a filled one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "optavo/OptavoSDK.h"

namespace optavo {

// Sum of the bytes modulo 65535.
uint16_t checksum65535(const void* data, size_t length);
// Sum of bytes 0 to 100 (everything before the fixed-section checksum).
uint16_t headerV3FixedChecksum(const OpHeaderV3& header);
// Sum of bytes 0 to 122, with the fixed-section checksum in place.
uint16_t headerV3TotalChecksum(const OpHeaderV3& header);

// A text field of a header: NUL-padded, but a full field has no NUL.
template <size_t N>
std::string headerText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

}  // namespace optavo
