/*
 * Emulates a serial EEPROM on the simulated I2C bus. The constructor builds the memory image in
 * layers, later ones overwriting earlier ones, so their order matters. After that write() sets the
 * address counter and stores data, and read() continues from that counter. Both, like the test
 * accessors, hold the mutex because they share the memory.
 */
#include "sim/devices/Eeprom.h"

#include <algorithm>
#include <stdexcept>

#include "sim/devices/BootData.h"
#include "sim/devices/ModelDescription.h"
#include "sim/devices/Registry.h"

namespace optavo::sim {

namespace {
void place(std::vector<uint8_t>& memory, size_t offset, const std::vector<uint8_t>& bytes, const char* what) {
  // The offset is tested first so that the subtraction cannot wrap below zero. At 0xFFF0, 16 bytes
  // fit and 17 throw.
  if (offset > memory.size() || bytes.size() > memory.size() - offset)
    throw std::runtime_error(std::string("device description: ") + what + ": does not fit in 64 KiB");
  std::copy(bytes.begin(), bytes.end(), memory.begin() + static_cast<std::ptrdiff_t>(offset));
}
}  // namespace

Eeprom::Eeprom(const nlohmann::json& desc, Transcript& log)
    : log_(log), label_(descLabel(desc)), memory_(kSize, static_cast<uint8_t>(descNumber(desc, "fill", 0xFF, 0xFF))) {
  pageSize_ = descNumber(desc, "page_size", 128, 0x8000);
  // write() uses pageSize_ - 1 as a bit mask, which works for powers of two. Zero needs its own
  // test because it would pass the bit test.
  if (pageSize_ == 0 || (pageSize_ & (pageSize_ - 1)) != 0)
    throw std::runtime_error("device description: page_size: a power of two expected");
  nak_ = descFlag(desc, "nak", false);
  place(memory_, 0, descBlob(desc, "content"), "content");
  if (desc.contains("header")) place(memory_, 0, makeBootHeader(desc.at("header")), "header");
  if (desc.contains("profile")) {
    size_t offset = 0;
    ProfilePlace where{};
    if (desc.contains("profile_offset")) {
      offset = descNumber(desc, "profile_offset", 0, 0xFFFF);
    } else if (profilePlace(memory_.data(), memory_.size(), where) && where.addressOffset == 0) {
      // profilePlace() searches the image built so far, so the header must already be in memory.
      offset = where.reg;
    } else {
      throw std::runtime_error("device description: profile: give \"profile_offset\" (no version-3 header places it here)");
    }
    place(memory_, offset, makeSensorProfile(desc.at("profile")), "profile");
  }
  if (desc.contains("patches")) {
    if (!desc.at("patches").is_array()) throw std::runtime_error("device description: patches: array expected");
    for (const auto& patch : desc.at("patches"))
      place(memory_, descNumber(patch, "offset", 0, 0xFFFF), descBlob(patch, "bytes"), "patches");
  }
}

bool Eeprom::write(const uint8_t* data, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (nak_) return false;
  if (length < 2) return true;
  uint16_t address = be16(data);
  counter_ = address;
  if (length == 2) return true;
  const size_t count = length - 2;
  // With 128-byte pages, 10 bytes written at 0x00F8 give page 0x0080 and offset 0x78: eight bytes
  // fill 0xF8 to 0xFF, two land at 0x80 and 0x81, and the counter ends at 0x82.
  const size_t page = address & ~(pageSize_ - 1);
  size_t offset = address - page;
  for (size_t i = 0; i < count; ++i) {
    memory_[page + offset] = data[2 + i];
    offset = (offset + 1) & (pageSize_ - 1);
  }
  counter_ = static_cast<uint16_t>(page + offset);
  // Filling a page exactly to its end does not count as wrapped, although the counter is then back
  // at the page start.
  bool wrapped = (address - page) + count > pageSize_;
  log_.add("eeprom", "page write " + label_ + " " + hexText(address, 4) + "+" + std::to_string(count) + (wrapped ? " wrapped" : ""),
           std::vector<uint8_t>(data + 2, data + length));
  return true;
}

bool Eeprom::read(uint8_t* data, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (nak_) return false;
  // The 16-bit counter covers exactly kSize bytes, so its overflow is the wrap to address 0.
  for (size_t i = 0; i < length; ++i) data[i] = memory_[counter_++];
  return true;
}

std::vector<uint8_t> Eeprom::memory() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return memory_;
}

std::vector<uint8_t> Eeprom::bytes(uint16_t address, size_t length) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint8_t> out(length);
  for (size_t i = 0; i < length; ++i) out[i] = memory_[(address + i) & 0xFFFF];
  return out;
}

namespace {
const bool kEepromRegistered = registerI2cDeviceType("eeprom", [](const nlohmann::json& desc, Transcript& log) {
  return std::make_shared<Eeprom>(desc, log);
});
}  // namespace

}  // namespace optavo::sim
