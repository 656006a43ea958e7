// "memory": a plain register file on an I2C bus, like a 24C-series EEPROM.
//
//   {"type": "memory", "address": "0x54", "addressWidth": 2, "size": 65536,
//    "fill": "0xff", "contents": {"0x0000": "0302ff...", "0x4000": [3, 0, 1]}}
//
// A write sets the register pointer from its first addressWidth bytes
// (big-endian) and stores the remaining bytes from there; a read returns
// bytes from the pointer. The pointer advances with every byte and wraps at
// the size. A write shorter than the address is acknowledged and changes
// nothing. Contents are given per start address as hex text or a byte list.
#include <cctype>
#include <stdexcept>
#include <vector>

#include "sim/SimBoardState.h"
#include "sim/devices/Registry.h"

namespace optavo::sim {

namespace {

class MemoryDevice : public I2cDevice {
 public:
  explicit MemoryDevice(const nlohmann::json& desc) {
    width_ = static_cast<int>(jsonNumber(desc.value("addressWidth", nlohmann::json(1)), "addressWidth"));
    if (width_ != 1 && width_ != 2) throw std::runtime_error("memory device: \"addressWidth\" must be 1 or 2");
    const int64_t size = jsonNumber(desc.value("size", nlohmann::json(width_ == 1 ? 256 : 65536)), "size");
    if (size < 1 || size > (width_ == 1 ? 256 : 65536)) throw std::runtime_error("memory device: bad \"size\"");
    bytes_.assign(static_cast<size_t>(size),
                  static_cast<uint8_t>(jsonNumber(desc.value("fill", nlohmann::json(0xff)), "fill")));
    if (desc.contains("contents")) {
      for (const auto& [start, data] : desc["contents"].items()) {
        size_t at = static_cast<size_t>(jsonNumber(nlohmann::json(start), "memory address"));
        std::vector<uint8_t> values;
        if (data.is_string()) {
          const std::string hex = data.get<std::string>();
          if (hex.size() % 2) throw std::runtime_error("memory device: odd hex text at " + start);
          for (size_t i = 0; i < hex.size(); i += 2) {
            if (!std::isxdigit(static_cast<unsigned char>(hex[i])) || !std::isxdigit(static_cast<unsigned char>(hex[i + 1])))
              throw std::runtime_error("memory device: not hex text at " + start);
            values.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
          }
        } else {
          for (const auto& v : data) values.push_back(static_cast<uint8_t>(jsonNumber(v, "memory byte")));
        }
        if (at + values.size() > bytes_.size()) throw std::runtime_error("memory device: contents past the end at " + start);
        std::copy(values.begin(), values.end(), bytes_.begin() + static_cast<long>(at));
      }
    }
  }

  bool write(const uint8_t* data, size_t length) override {
    if (length < static_cast<size_t>(width_)) return true;
    pointer_ = width_ == 1 ? data[0] : (size_t{data[0]} << 8 | data[1]);
    pointer_ %= bytes_.size();
    for (size_t i = static_cast<size_t>(width_); i < length; ++i) {
      bytes_[pointer_] = data[i];
      pointer_ = (pointer_ + 1) % bytes_.size();
    }
    return true;
  }

  bool read(uint8_t* data, size_t length) override {
    for (size_t i = 0; i < length; ++i) {
      data[i] = bytes_[pointer_];
      pointer_ = (pointer_ + 1) % bytes_.size();
    }
    return true;
  }

 private:
  int width_ = 1;
  size_t pointer_ = 0;
  std::vector<uint8_t> bytes_;
};

const bool registered = registerI2cDeviceType("memory", [](const nlohmann::json& desc, Transcript&) {
  return std::make_shared<MemoryDevice>(desc);
});

}  // namespace

}  // namespace optavo::sim
