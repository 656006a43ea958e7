// Building blocks of the simulated board that the board itself and the
// simulated modules share: the transcript, I2C devices and buses, and the
// UVC extension unit of a USB camera.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace optavo::sim {

// Everything that crosses the simulated hardware, in order: nodes opened and
// closed, ioctls with their bytes, extension-unit queries, I2C messages,
// control writes, commands run and sleeps. Tests assert on it.
struct Event {
  std::string kind;            // "open", "close", "ioctl", "xu", "i2c", "ctrl", "run", "sleep", ...
  std::string detail;          // human-readable summary, e.g. "/dev/i2c-9 0x3c write"
  std::vector<uint8_t> bytes;  // payload, where there is one
};

class Transcript {
 public:
  void add(std::string kind, std::string detail, std::vector<uint8_t> bytes = {}) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({std::move(kind), std::move(detail), std::move(bytes)});
  }
  std::vector<Event> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Events of one kind, in order.
  std::vector<Event> of(const std::string& kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Event> out;
    for (const auto& e : events_)
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// A device at one 7-bit address of an I2C bus. One call per i2c_msg of a
// transfer; returning false makes the transfer fail as a missing
// acknowledge would (the bus answers with an error).
class I2cDevice {
 public:
  virtual ~I2cDevice() = default;
  virtual bool write(const uint8_t* data, size_t length) = 0;
  virtual bool read(uint8_t* data, size_t length) = 0;
};

// The devices of one I2C bus by address: a board's /dev/i2c-N, or the bus
// behind a USB camera's controller.
struct I2cBus {
  std::map<uint8_t, std::shared_ptr<I2cDevice>> devices;
  I2cDevice* at(uint8_t address) const {
    auto it = devices.find(address);
    return it == devices.end() ? nullptr : it->second.get();
  }
};

// The UVC extension unit of a USB camera. query is 0x01 (SET_CUR) or 0x81
// (GET_CUR); returns 0 or an errno value as uvcvideo does (ENOBUFS for a
// wrong size, ENOENT for an unknown selector, EIO for a failing device).
class ExtensionUnit {
 public:
  virtual ~ExtensionUnit() = default;
  virtual int query(uint8_t unit, uint8_t selector, uint8_t query, uint8_t* data, uint16_t size) = 0;
};

}  // namespace optavo::sim
