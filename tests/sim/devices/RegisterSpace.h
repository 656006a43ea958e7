// The register file of an image signal processor as the host sees it over
// I2C: a 64 KiB byte space with 16-bit addresses in which each 16-bit
// register takes two bytes, most significant first (register 0x500C is the
// high word of a 32-bit value whose low word is 0x500E). A write message
// carries the address and then data bytes that fill consecutive addresses;
// a message of just the address sets the pointer that the next read starts
// from; reads go on from there, the address wrapping at 0xFFFF.
#pragma once

#include <cstdint>
#include <vector>

namespace optavo::sim {

class RegisterSpace {
 public:
  explicit RegisterSpace(uint8_t fill = 0) : bytes_(0x10000, fill) {}
  uint8_t byte(uint32_t address) const { return bytes_[address & 0xFFFF]; }
  void setByte(uint32_t address, uint8_t value) { bytes_[address & 0xFFFF] = value; }
  uint16_t word(uint16_t reg) const { return static_cast<uint16_t>(byte(reg) << 8 | byte(reg + 1u)); }
  void setWord(uint16_t reg, uint16_t value) {
    setByte(reg, static_cast<uint8_t>(value >> 8));
    setByte(reg + 1u, static_cast<uint8_t>(value));
  }
  void setBytes(uint32_t address, const std::vector<uint8_t>& data) {
    for (size_t i = 0; i < data.size(); ++i) setByte(address + static_cast<uint32_t>(i), data[i]);
  }
  void fill(uint8_t value) { bytes_.assign(bytes_.size(), value); }

 private:
  std::vector<uint8_t> bytes_;
};

// A register and its value, for tables of power-on values.
struct RegValue {
  uint16_t reg;
  uint16_t value;
};

}  // namespace optavo::sim
