// The boot-loader password of QAMS modules is a setting, not part of the
// library: the environment variable OPTAVO_BSL_PASSWORD or, when it is unset
// or empty, the file /etc/optavo/bsl-password, each holding 64 hexadecimal
// digits (32 bytes, first byte first). Without either, the boot loader's factory
// password of 32 bytes 0xFF is used. The value is never logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace optavo {

constexpr size_t kBslPasswordLength = 32;
constexpr const char* kBslPasswordVariable = "OPTAVO_BSL_PASSWORD";
constexpr const char* kBslPasswordFile = "/etc/optavo/bsl-password";

// Fills `password` with the 32 bytes; false (after an error line that does
// not show the value) when the setting is present but not 64 hex digits.
bool bslPassword(std::vector<uint8_t>& password);

}  // namespace optavo
