/*
 * Converts values of a JSON device description into checked numbers, flags, texts and bytes. The
 * desc functions look up a key, handle its absence and pass a present value on to be checked, for
 * numbers and bytes by toNumber(), toBytes() or fromBase64(). Malformed values end in bad(), which
 * throws. No state is kept between calls.
 */
#include "sim/devices/ModelDescription.h"

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace optavo::sim {

namespace {
// Being noreturn, it works as a guard: code after a call can rely on the check having passed.
[[noreturn]] void bad(const std::string& what, const std::string& why) {
  throw std::runtime_error("device description: " + what + ": " + why);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

uint32_t toNumber(const nlohmann::json& value, const std::string& what, uint32_t max) {
  uint64_t number = 0;
  // Unsigned is tested first because is_number_integer() is also true for unsigned values, and
  // those above the int64_t range must not be read as signed.
  if (value.is_number_unsigned()) {
    number = value.get<uint64_t>();
  } else if (value.is_number_integer()) {
    if (value.get<int64_t>() < 0) bad(what, "negative number " + value.dump());
    number = static_cast<uint64_t>(value.get<int64_t>());
  } else if (value.is_string()) {
    const std::string text = value.get<std::string>();
    size_t used = 0;
    try {
      // Base 0 takes the base from the prefix: "0x54" and "84" both give 84, while a leading 0
      // means octal, so "010" gives 8.
      number = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
      bad(what, "not a number: \"" + text + "\"");
    }
    // stoull stops quietly at the first character it cannot use and accepts a minus sign, so "12x"
    // (2 of 3 characters used) and "-1" have to be refused here.
    if (used != text.size() || text.empty() || text[0] == '-') bad(what, "not a number: \"" + text + "\"");
  } else {
    bad(what, "expected a number, got " + value.dump());
  }
  // Compared in 64 bits before narrowing; otherwise 0x100000000 would turn into 0 and pass.
  if (number > max) bad(what, "value " + value.dump() + " above " + std::to_string(max));
  return static_cast<uint32_t>(number);
}

uint32_t descNumber(const nlohmann::json& desc, const char* key, uint32_t fallback, uint32_t max) {
  if (!desc.is_object() || !desc.contains(key)) return fallback;
  return toNumber(desc.at(key), key, max);
}

bool descFlag(const nlohmann::json& desc, const char* key, bool fallback) {
  if (!desc.is_object() || !desc.contains(key)) return fallback;
  // Strict on purpose of type: 0, 1 or "true" in quotes throws instead of being converted.
  if (!desc.at(key).is_boolean()) bad(key, "expected true or false");
  return desc.at(key).get<bool>();
}

std::string descText(const nlohmann::json& desc, const char* key, const std::string& fallback) {
  if (!desc.is_object() || !desc.contains(key)) return fallback;
  if (!desc.at(key).is_string()) bad(key, "expected a text");
  return desc.at(key).get<std::string>();
}

std::vector<uint8_t> toBytes(const nlohmann::json& value, const std::string& what) {
  std::vector<uint8_t> out;
  if (value.is_array()) {
    for (const auto& item : value) out.push_back(static_cast<uint8_t>(toNumber(item, what, 0xFF)));
    return out;
  }
  if (!value.is_string()) bad(what, "expected hexadecimal text or an array of bytes");
  // Holds the first digit of a pair, or -1 between pairs. Separators are skipped even inside a
  // pair, so "54:0A" and "5 40A" both give 0x54 0x0A; a "0x" prefix fails at the x.
  int high = -1;
  for (char c : value.get<std::string>()) {
    if (c == ' ' || c == '\n' || c == '\t' || c == ':' || c == '-') continue;
    int digit = hexDigit(c);
    if (digit < 0) bad(what, std::string("not a hexadecimal digit: '") + c + "'");
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0) bad(what, "odd number of hexadecimal digits");
  return out;
}

std::vector<uint8_t> fromBase64(const std::string& text, const std::string& what) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=' || c == '\n' || c == ' ') continue;
    size_t index = alphabet.find(c);
    if (index == std::string::npos) bad(what, std::string("not a base64 character: '") + c + "'");
    // The low `count` bits are those not yet output; older bits above them are cut off by the
    // cast. "TWE=" gives 0x4D after two characters with 4 bits left, then 0x61 after the third
    // with 2 bits left, which are dropped.
    bits = bits << 6 | static_cast<uint32_t>(index);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return out;
}

std::vector<uint8_t> descBlob(const nlohmann::json& desc, const std::string& key) {
  if (!desc.is_object()) return {};
  // The first spelling found wins and the others are not looked at. The "_hex" form goes through
  // toBytes() too, so it also takes an array.
  if (desc.contains(key)) return toBytes(desc.at(key), key);
  if (desc.contains(key + "_hex")) return toBytes(desc.at(key + "_hex"), key + "_hex");
  if (desc.contains(key + "_base64")) {
    const auto& value = desc.at(key + "_base64");
    if (!value.is_string()) bad(key + "_base64", "expected a text");
    return fromBase64(value.get<std::string>(), key + "_base64");
  }
  return {};
}

std::array<uint8_t, 4> descVersion(const nlohmann::json& desc, const char* key, std::array<uint8_t, 4> fallback) {
  if (!desc.is_object() || !desc.contains(key)) return fallback;
  const auto& value = desc.at(key);
  std::array<uint8_t, 4> out{};
  if (value.is_array()) {
    if (value.size() != 4) bad(key, "expected four numbers");
    for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(toNumber(value[i], key, 0xFF));
    return out;
  }
  if (!value.is_string()) bad(key, "expected \"a.b.c.d\" or four numbers");
  unsigned a = 0, b = 0, c = 0, d = 0;
  char end = 0;
  if (std::sscanf(value.get<std::string>().c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &end) != 4 || a > 255 ||
      b > 255 || c > 255 || d > 255)
    bad(key, "expected \"a.b.c.d\" with numbers 0 to 255");
  return {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c), static_cast<uint8_t>(d)};
}

std::string descLabel(const nlohmann::json& desc) {
  // The limit is the largest 7-bit I2C address. Going through a number makes 84 and "0x54" yield
  // the same label.
  if (desc.is_object() && desc.contains("address")) return hexText(toNumber(desc.at("address"), "address", 0x7F), 2);
  std::string name = descText(desc, "name", "");
  return name.empty() ? descText(desc, "type", "device") : name;
}

std::string hexText(uint32_t value, int digits) {
  // `digits` is a minimum width: 0x54 with 4 digits gives "0x0054", but 0x12345 keeps its five
  // digits. Longer results are cut to 15 characters by snprintf.
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string errnoName(int error) {
  switch (error) {
    case 0: return "0";
    case ENOBUFS: return "ENOBUFS";
    case ENOENT: return "ENOENT";
    case EIO: return "EIO";
    case EINVAL: return "EINVAL";
    case EBADRQC: return "EBADRQC";
    case ENODEV: return "ENODEV";
    default: return std::to_string(error);
  }
}

}  // namespace optavo::sim
