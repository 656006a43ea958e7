// Shared set-up of the USB-controller tests: a simulated USB bus behind the
// access layer, a folder of its own for the configuration file and the
// images, a platform that records waits instead of sleeping, and helpers to
// capture what the layer prints.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "firmware/Cyusb.h"
#include "platform/Platform.h"
#include "sim/usb/SimUsb.h"

namespace fx3test {

namespace fs = std::filesystem;

// The real system, except that sleeps are only recorded.
class RecordingPlatform : public optavo::SystemPlatform {
 public:
  void sleepMs(unsigned ms) override { sleeps.push_back(ms); }
  void sleepUs(unsigned us) override { sleeps.push_back(us / 1000); }
  std::vector<unsigned> sleeps;
};

inline void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The usual configuration: the controller's boot loader and its flash
// programmer.
inline const char* kStandardConfig =
    "# USB controllers the library programs\n"
    "LogFile = /var/log/cyusb.log\n"
    "<VPD>\n"
    "04b4\t00f3\t\tFX3 boot loader\n"
    "04b4\t4720\t\tFX3 flash programmer\n"
    "</VPD>\n";

class UsbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("fx3-test-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    optavo::setPlatform(&platform_);
    resetBus();
    optavo::cyusb_set_config_file(config().string());
    setenv("CYUSB_ROOT", dir_.c_str(), 1);
  }

  void TearDown() override {
    optavo::cyusb_close();
    optavo::cyusb_set_backend(nullptr);
    optavo::cyusb_set_config_file(optavo::kCyusbConfigFile);
    optavo::setPlatform(nullptr);
    unsetenv("CYUSB_ROOT");
    fs::remove_all(dir_);
  }

  // A fresh bus with nothing attached, after the layer let go of the old one.
  void resetBus() {
    optavo::cyusb_close();
    bus_ = std::make_unique<optavo::sim::SimUsbBus>();
    optavo::cyusb_set_backend(bus_.get());
  }
  optavo::sim::SimUsbBus& bus() { return *bus_; }

  fs::path config() const { return dir_ / "cyusb.conf"; }
  void writeConfig(const std::string& text) { writeText(config(), text); }
  void installProgrammer() {
    writeFile(dir_ / "fx3_images" / "cyfxflashprog.img", optavo::sim::makeFlashProgrammerImage());
  }
  std::string image(const std::string& name, const std::vector<uint8_t>& bytes) {
    writeFile(dir_ / name, bytes);
    return (dir_ / name).string();
  }

  // Everything the host took is released and nothing was used after release.
  void expectReleased() {
    EXPECT_EQ(bus().openHandles(), 0);
    EXPECT_EQ(bus().unfreedLists(), 0);
    EXPECT_EQ(bus().initDepth(), 0);
    EXPECT_EQ(bus().misuses(), 0);
  }

  fs::path dir_;
  RecordingPlatform platform_;
  std::unique_ptr<optavo::sim::SimUsbBus> bus_;
};

// Captures standard output and standard error around a call.
struct Printed {
  std::string out;
  std::string err;
};

template <typename Call>
Printed capture(Call&& call) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  call();
  Printed p;
  p.err = ::testing::internal::GetCapturedStderr();
  p.out = ::testing::internal::GetCapturedStdout();
  return p;
}

}  // namespace fx3test
