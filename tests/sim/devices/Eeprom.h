// A boot-data EEPROM (type "eeprom"): 64 KiB behind one I2C address with
// 2-byte addressing, as an AP1302 camera carries two of them (the header
// address and the next one).
//
// Bus rules, as a 512-Kbit serial EEPROM behaves:
// - a write message of 0 or 1 bytes is acknowledged and changes nothing;
// - 2 bytes (the address, most significant byte first) set the address
//   counter for the next read;
// - more bytes are a page write: the data goes to consecutive addresses
//   within the page of the first one ("page_size", default 128); past the
//   end of that page the address rolls over to the page's start and
//   overwrites what was written before (no write moves into the next page);
//   the counter then stands after the last byte written, in that page;
// - a read returns bytes from the counter on, the counter wrapping from
//   0xFFFF to 0x0000;
// - writes take no time here: the host may write the next page at once.
//
// Contents at power-on: every byte "fill" (default 0xFF, erased), then
// "content" (bytes from address 0: hex text, array, "content_hex" or
// "content_base64"), then the "header" (BootData.h) at address 0, then the
// "profile" (BootData.h) at "profile_offset" (default: where this EEPROM's
// own version-3 header puts it, when that lies in this EEPROM), then each
// of "patches" ([{"offset": n, "bytes": hex}]).
//
// "nak": true makes the EEPROM answer nothing (absent or broken).
//
// Transcript: kind "eeprom", "page write <address> <register>+<n>" with the
// bytes written (" wrapped" appended when the write rolled over its page).
#pragma once

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <vector>

#include "sim/SimDevices.h"

namespace optavo::sim {

class Eeprom : public I2cDevice {
 public:
  static constexpr size_t kSize = 0x10000;

  Eeprom(const nlohmann::json& desc, Transcript& log);

  bool write(const uint8_t* data, size_t length) override;
  bool read(uint8_t* data, size_t length) override;

  // For tests.
  std::vector<uint8_t> memory() const;
  std::vector<uint8_t> bytes(uint16_t address, size_t length) const;

 private:
  mutable std::mutex mutex_;
  Transcript& log_;
  std::string label_;
  std::vector<uint8_t> memory_;
  size_t pageSize_ = 128;
  uint16_t counter_ = 0;
  bool nak_ = false;
};

}  // namespace optavo::sim
