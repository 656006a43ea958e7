// A camera opened on the simulated board, for the tests of the transports,
// the boot-data headers and the identity queries, with readers of what
// crossed the simulated hardware.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OptavoCam.h"
#include "sim/BoardFiles.h"
#include "sim/SimBoard.h"

// Session state that no board can produce (a MIPI camera without a bus, a
// sub-device path that is too long, a very long product name), and the
// fuse words the identity queries keep.
struct TransportsTestAccess {
  static void setI2cBus(OptavoCam& cam, int bus) { cam.i2c_idx = bus; }
  static void setSubaddress(OptavoCam& cam, const std::string& text) { cam.i2c_subaddr = text; }
  static void setSubdevice(OptavoCam& cam, const std::string& path) { cam.subdevicePath_ = path; }
  static void setProductName(OptavoCam& cam, const std::string& name) { cam.productName_ = name; }
  static std::vector<uint16_t> fuseWords(const OptavoCam& cam) {
    return std::vector<uint16_t>(std::begin(cam.fuseWords_), std::end(cam.fuseWords_));
  }
};

namespace optavo::test {

using Bytes = std::vector<uint8_t>;
using nlohmann::json;

// The description of the first USB camera's extension unit, and of the
// device at an address of its internal bus or of a board bus.
inline json& usbXu(json& board) { return board["usbCameras"][0]["xu"]; }
inline json& usbDevice(json& board, const std::string& address) {
  for (auto& device : board["usbCameras"][0]["i2c"])
    if (device["address"] == address) return device;
  throw std::runtime_error("no USB camera device at " + address);
}
inline json& busDevice(json& board, int bus, const std::string& address) {
  for (auto& b : board["i2cBuses"])
    if (b["bus"] == bus)
      for (auto& device : b["devices"])
        if (device["address"] == address) return device;
  throw std::runtime_error("no device at " + address);
}

// Extension-unit queries: selector, "SET_CUR"/"GET_CUR", size, result text
// and the bytes.
struct XuQuery {
  int selector = 0;
  std::string query;
  int size = 0;
  std::string result;
  Bytes bytes;
};
inline std::vector<XuQuery> xuQueries(const sim::Transcript& transcript, int selector = 0) {
  std::vector<XuQuery> out;
  for (const auto& e : transcript.of("xu")) {
    XuQuery q;
    char query[16] = {};
    char result[32] = {};
    if (std::sscanf(e.detail.c_str(), "unit 3 selector %d %15s %d -> %31s", &q.selector, query, &q.size, result) != 4)
      continue;
    if (selector != 0 && q.selector != selector) continue;
    q.query = query;
    q.result = result;
    q.bytes = e.bytes;
    out.push_back(q);
  }
  return out;
}

// The generic I2C packet's head: slave byte, register length, register,
// data length.
inline Bytes packetHead(const Bytes& packet, size_t regLength = 2) {
  return Bytes(packet.begin(), packet.begin() + static_cast<long>(4 + regLength));
}

// i2c-dev messages on a board bus: "write" or "read" (or "read nak" ...).
struct I2cMessage {
  unsigned address = 0;
  std::string verb;
  Bytes bytes;
};
inline std::vector<I2cMessage> i2cMessages(const sim::Transcript& transcript, const std::string& node) {
  std::vector<I2cMessage> out;
  for (const auto& e : transcript.of("i2c")) {
    char name[64] = {};
    unsigned address = 0;
    char verb[32] = {};
    if (std::sscanf(e.detail.c_str(), "%63s 0x%x %31[^\n]", name, &address, verb) != 3) continue;
    if (node != name) continue;
    out.push_back({address, verb, e.bytes});
  }
  return out;
}

inline size_t countEvents(const sim::Transcript& transcript, const std::string& kind, const std::string& part) {
  size_t n = 0;
  for (const auto& e : transcript.of(kind))
    if (e.detail.find(part) != std::string::npos) ++n;
  return n;
}

// Installs a board, lists its cameras and opens one of them as a client
// would; the transcript starts empty after the open.
class CameraOnBoard : public ::testing::Test {
 protected:
  // A fresh camera object on a fresh board; the previous ones go first.
  int openBoard(const json& description, int position) {
    closeBoard();
    board_ = std::make_unique<sim::SimBoard>(description);
    board_->install();
    cam_ = std::make_unique<OptavoCam>();
    std::vector<std::string> names;
    if (cam_->GetVideoDeviceList(names) != 0) return -1;
    const int result = cam_->Open(position);
    opened_ = result >= 0;
    board_->transcript().clear();
    return result;
  }
  int openFile(const std::string& file, int position) { return openBoard(boardFile(file), position); }

  void closeBoard() {
    if (cam_ && opened_) cam_->Close();
    cam_.reset();
    opened_ = false;
    if (board_) board_->uninstall();
    board_.reset();
  }
  void TearDown() override { closeBoard(); }

  OptavoCam& cam() { return *cam_; }
  sim::SimBoard& board() { return *board_; }
  sim::Transcript& transcript() { return board_->transcript(); }

 private:
  std::unique_ptr<OptavoCam> cam_;
  std::unique_ptr<sim::SimBoard> board_;
  bool opened_ = false;
};

}  // namespace optavo::test
