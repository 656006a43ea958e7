// The simulated board for the firmware tests: a fixture that installs a
// board, and readers of what the firmware paths left on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "OptavoCam.h"
#include "sim/SimBoard.h"
#include "sim/devices/Eeprom.h"
#include "sim/devices/Qams.h"

namespace optavo::test {

using Bytes = std::vector<uint8_t>;

// One write message of 2-byte register and data, as the bus carried it.
struct PageWrite {
  uint8_t address;
  uint16_t reg;
  Bytes data;
};

// The register writes with data on a bus, in order. `bus` is the detail's
// first word: "/dev/i2c-3", or "usb-bus" for a USB camera's own bus.
inline std::vector<PageWrite> pageWrites(const sim::Transcript& transcript, const std::string& bus,
                                         int address = -1) {
  std::vector<PageWrite> out;
  for (const auto& e : transcript.of("i2c")) {
    unsigned a = 0;
    char node[64] = {};
    char verb[16] = {};
    if (std::sscanf(e.detail.c_str(), "%63s %x %15s", node, &a, verb) != 3) continue;
    if (bus != node || std::string(verb) != "write" || e.detail.find("nak") != std::string::npos) continue;
    if (e.bytes.size() <= 2 || (address >= 0 && static_cast<int>(a) != address)) continue;
    out.push_back({static_cast<uint8_t>(a), static_cast<uint16_t>(e.bytes[0] << 8 | e.bytes[1]),
                   Bytes(e.bytes.begin() + 2, e.bytes.end())});
  }
  return out;
}

inline Bytes eepromMemory(const std::shared_ptr<sim::I2cDevice>& device) {
  auto eeprom = std::dynamic_pointer_cast<sim::Eeprom>(device);
  return eeprom ? eeprom->memory() : Bytes{};
}

inline uint16_t sum65535(const uint8_t* data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum += data[i];
  return static_cast<uint16_t>(sum % 65535);
}

// Installs a board for the test and removes it afterwards; `cam` is the
// camera object under test.
class BoardTest : public ::testing::Test {
 protected:
  void useBoardText(const std::string& json) {
    board_ = sim::SimBoard::fromText(json);
    board_->install();
  }
  void useBoardFile(const std::string& name) {
    board_ = sim::SimBoard::fromFile(std::string(OPTAVO_SIM_BOARDS) + "/" + name);
    board_->install();
  }
  void useBoard(const nlohmann::json& description) {
    board_ = std::make_unique<sim::SimBoard>(description);
    board_->install();
  }
  // Lists the board's cameras and opens the one at the position: 0 for a
  // USB camera, 1 for a MIPI camera.
  int openCamera(int position) {
    std::vector<std::string> names;
    if (cam.GetVideoDeviceList(names) != 0) return -1;
    const int result = cam.Open(position);
    opened_ = result >= 0;
    return result;
  }
  void TearDown() override {
    if (opened_) cam.Close();  // its node belongs to the board
    if (board_) board_->uninstall();
  }
  sim::SimBoard& board() { return *board_; }

  OptavoCam cam;

 private:
  std::unique_ptr<sim::SimBoard> board_;
  bool opened_ = false;
};

}  // namespace optavo::test
