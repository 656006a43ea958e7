// Small helpers of the device-model tests: host-side I2C transfers as the
// library issues them, and a device that records what reaches it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/SimDevices.h"
#include "sim/devices/BootLoader.h"
#include "sim/devices/Registry.h"

namespace optavo::sim::test {

using Bytes = std::vector<uint8_t>;

// The register-prefix write the host sends before a read, then the read.
inline bool readAt(I2cDevice& device, const Bytes& prefix, uint8_t* out, size_t length) {
  return device.write(prefix.data(), prefix.size()) && device.read(out, length);
}
inline Bytes readAt(I2cDevice& device, const Bytes& prefix, size_t length) {
  Bytes out(length, 0xEE);
  if (!readAt(device, prefix, out.data(), length)) return {};
  return out;
}
inline bool send(I2cDevice& device, const Bytes& message) { return device.write(message.data(), message.size()); }

// 16-bit register of an ISP over I2C with a 2-byte prefix.
inline bool writeReg(I2cDevice& device, uint16_t reg, uint16_t value) {
  return send(device, {uint8_t(reg >> 8), uint8_t(reg), uint8_t(value >> 8), uint8_t(value)});
}
inline int readReg(I2cDevice& device, uint16_t reg) {
  Bytes b = readAt(device, {uint8_t(reg >> 8), uint8_t(reg)}, 2);
  return b.empty() ? -1 : (b[0] << 8 | b[1]);
}

// Records every message; reads answer from `reply` (zeros past its end).
class RecordingDevice : public I2cDevice {
 public:
  bool write(const uint8_t* data, size_t length) override {
    writes.emplace_back(data, data + length);
    return answer;
  }
  bool read(uint8_t* data, size_t length) override {
    reads.push_back(length);
    for (size_t i = 0; i < length; ++i) data[i] = i < reply.size() ? reply[i] : 0;
    return answer;
  }
  std::vector<Bytes> writes;
  std::vector<size_t> reads;
  Bytes reply;
  bool answer = true;
};

// A host-side packet of the boot loader, built the way the host's packet builder does.
inline Bytes hostPacket(uint8_t command, const Bytes& data = {}) {
  const size_t length = data.size() + 1;
  Bytes p = {0x80, uint8_t(length), uint8_t(length >> 8), command};
  p.insert(p.end(), data.begin(), data.end());
  uint32_t crc = bslCrc32(p.data() + 3, length);
  for (int i = 0; i < 4; ++i) p.push_back(uint8_t(crc >> (8 * i)));
  return p;
}

template <typename T>
std::shared_ptr<T> make(const nlohmann::json& desc, Transcript& log) {
  auto device = std::dynamic_pointer_cast<T>(makeI2cDevice(desc, log));
  if (!device) throw std::runtime_error("model of another class");
  return device;
}

}  // namespace optavo::sim::test
