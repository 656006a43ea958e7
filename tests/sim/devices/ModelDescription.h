// Reading the JSON descriptions of the simulated modules. Numbers may be
// JSON numbers or texts in decimal or "0x" hexadecimal ("0x54"), byte strings
// hexadecimal texts (white space ignored), base64 texts or arrays of
// numbers. A value of the wrong shape or out of range throws
// std::runtime_error naming the key, so a bad board file fails loudly.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace optavo::sim {

// A number at `key`, or `fallback` when the key is absent.
uint32_t descNumber(const nlohmann::json& desc, const char* key, uint32_t fallback, uint32_t max = 0xFFFFFFFFu);
// A JSON number or number text; `what` names it in errors.
uint32_t toNumber(const nlohmann::json& value, const std::string& what, uint32_t max = 0xFFFFFFFFu);
bool descFlag(const nlohmann::json& desc, const char* key, bool fallback);
std::string descText(const nlohmann::json& desc, const char* key, const std::string& fallback);

// Bytes of a hexadecimal text or an array of numbers.
std::vector<uint8_t> toBytes(const nlohmann::json& value, const std::string& what);
std::vector<uint8_t> fromBase64(const std::string& text, const std::string& what);
// Bytes given as "<key>" (hex text or array), "<key>_hex" or "<key>_base64";
// empty when none of them is present.
std::vector<uint8_t> descBlob(const nlohmann::json& desc, const std::string& key);

// A four-byte version: an array of four numbers or a dotted text
// ("23.03.03.08"); `fallback` when absent.
std::array<uint8_t, 4> descVersion(const nlohmann::json& desc, const char* key, std::array<uint8_t, 4> fallback);

// The name a module uses in its transcript lines: its "address" as "0x54",
// else its "name", else its "type".
std::string descLabel(const nlohmann::json& desc);

// "0x0054"-style text with the given number of hexadecimal digits.
std::string hexText(uint32_t value, int digits);
// "ENOBUFS" for ENOBUFS, "0" for 0, the number otherwise.
std::string errnoName(int error);

}  // namespace optavo::sim
