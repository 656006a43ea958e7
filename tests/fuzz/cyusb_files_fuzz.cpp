// Fuzz target: the two text formats of the USB-controller access layer, its
// configuration file and the Intel HEX image of the legacy download helper,
// both read from the same input. Whatever the text says, the device list
// stays within its 99 entries of terminated descriptions, and every HEX
// record lies inside the 64 KiB address space with the bytes its line
// carries.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/CyusbFiles.h"

namespace {
void check(bool condition) {
  if (!condition) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  optavo::CyusbConfig config;
  optavo::parseCyusbConfig(text, "/etc/cyusb.conf", config);
  check(config.vpd.size() <= static_cast<size_t>(optavo::kCyusbMaxVpd));
  for (const auto& entry : config.vpd) check(std::memchr(entry.desc, '\0', sizeof entry.desc) != nullptr);

  std::vector<optavo::HexRecord> records;
  size_t badLine = 0;
  const bool parsed = optavo::parseIntelHex(text, records, badLine);
  if (!parsed) check(badLine >= 1);
  size_t bytes = 0;
  for (const auto& record : records) {
    check(!record.data.empty() && record.data.size() <= 255);
    check(size_t{record.address} + record.data.size() <= 0x10000);
    bytes += record.data.size();
  }
  // Every data byte takes two characters of the text.
  check(bytes * 2 <= size);
  return 0;
}
