/*
 * Turns the boot-loader password setting into bytes: lookupBslPassword picks one source,
 * parsePassword decodes its text, and the text copy is wiped before the parse result is returned.
 * bslPasswordProblem builds its message from the status and the source name alone.
 */
#include "firmware/BslPasswordSetting.h"

#include <cctype>

#include "firmware/BslPassword.h"

namespace optavo {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses 64 hex digits, allowing surrounding white space (a file's final
// new line).
bool parsePassword(const std::string& text, std::vector<uint8_t>& password) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  if (end - begin != 2 * kBslPasswordLength) return false;
  std::vector<uint8_t> bytes(kBslPasswordLength);
  for (size_t i = 0; i < kBslPasswordLength; ++i) {
    const int high = hexValue(text[begin + 2 * i]);
    const int low = hexValue(text[begin + 2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // Two digits make one byte: "A5" gives 10 << 4 | 5 = 0xA5.
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  // Swapped in only after all 64 digits passed, so a malformed setting leaves the caller's bytes
  // unchanged.
  password.swap(bytes);
  return true;
}

// Overwrites a copy of the secret before it is released.
void wipe(std::string& text) {
  // Writes through volatile must be carried out, whereas plain stores to a string about to be
  // cleared could be optimised away.
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

}  // namespace

BslPasswordStatus lookupBslPassword(const char* variableValue, const BslPasswordReader& readFile,
                                    std::vector<uint8_t>& password, std::string& source) {
  std::string text;
  // A variable that is set wins outright: if it is malformed, the file is not tried.
  if (variableValue && *variableValue) {
    source = kBslPasswordVariable;
    text = variableValue;
  } else {
    source = kBslPasswordFile;
    const int read = readFile(kBslPasswordFile, text);
    if (read < 0) {
      wipe(text);
      return BslPasswordStatus::Unreadable;
    }
    if (read == 0) {
      source.clear();
      password.assign(kBslPasswordLength, 0xFF);
      return BslPasswordStatus::Ok;
    }
  }
  const bool ok = parsePassword(text, password);
  wipe(text);
  return ok ? BslPasswordStatus::Ok : BslPasswordStatus::Malformed;
}

std::string bslPasswordProblem(BslPasswordStatus status, const std::string& source) {
  switch (status) {
    case BslPasswordStatus::Malformed:
      return source + " is not 64 hexadecimal digits";
    case BslPasswordStatus::Unreadable:
      return source + " cannot be read";
    case BslPasswordStatus::Ok:
      break;
  }
  return {};
}

}  // namespace optavo
