// A USB camera and the USB controller inside it (usb/CameraLink.h): the
// camera's program-mode command sends the controller to its boot ROM, the
// library programs the SPI flash through the flash programmer, and the
// restart that ends a complete update brings the camera back on the bus
// with the version the image carries. An update that does not complete
// leaves the camera gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <future>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "optavo/OptavoSDK.h"
#include "platform/Platform.h"
#include "sim/SimBoard.h"
#include "sim/usb/CameraLink.h"
#include "sim/usb/UsbAttach.h"
#include "WaitLimit.h"

namespace {

namespace fs = std::filesystem;
using optavo::platform;
using optavo::UniqueFd;
using optavo::sim::Fx3Controller;
using Version = std::array<uint8_t, 4>;

const Version kBoardVersion = {23, 3, 3, 8};
const Version kImageVersion = {24, 2, 1, 7};

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class UsbUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sim-usb-update-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    writeFile(dir_ / "fx3_images" / "cyfxflashprog.img", optavo::sim::makeFlashProgrammerImage());
    setenv("CYUSB_ROOT", dir_.c_str(), 1);
  }
  void TearDown() override {
    camera_.reset();
    optavo::sim::detachUsbController();
    if (board_) board_->uninstall();
    board_.reset();
    unsetenv("CYUSB_ROOT");
    fs::remove_all(dir_);
  }

  // The board of usb-update.json, changed by edit, installed with its
  // controller attached and linked as the test build of the library does.
  void load(const std::function<void(nlohmann::json&)>& edit = {}) {
    std::ifstream in(std::string(OPTAVO_SIM_BOARDS) + "/usb-update.json");
    nlohmann::json description = nlohmann::json::parse(in);
    if (edit) edit(description);
    board_ = std::make_unique<optavo::sim::SimBoard>(description);
    board_->install();
    bus_ = optavo::sim::attachUsbController(description, &board_->transcript());
    ASSERT_NE(bus_, nullptr);
    optavo::sim::linkUsbCameras(*board_, *bus_, description);
    camera_ = UniqueFd(platform().open("/dev/video0", O_RDWR));
    ASSERT_GE(camera_.get(), 0);
  }

  // SET_CUR of one byte on a selector of the camera's extension unit.
  int command(uint8_t selector) {
    uint8_t value = 1;
    uvc_xu_control_query q{3, selector, UVC_SET_CUR, 1, &value};
    return platform().ioctl(camera_.get(), UVCIOC_CTRL_QUERY, &q) == 0 ? 0 : errno;
  }
  // The controller firmware version as the camera reports it; errno when
  // the camera does not answer.
  int version(Version& out) {
    uvc_xu_control_query q{3, 1, UVC_GET_CUR, 4, out.data()};
    return platform().ioctl(camera_.get(), UVCIOC_CTRL_QUERY, &q) == 0 ? 0 : errno;
  }
  int update(const std::vector<uint8_t>& image) {
    writeFile(dir_ / "fw.img", image);
    return OcStartFWDownload(FW_TARGET_SPI, (dir_ / "fw.img").c_str());
  }
  uint16_t controllerProductId() { return bus_->controller(0)->productId(); }

  fs::path dir_;
  std::unique_ptr<optavo::sim::SimBoard> board_;
  optavo::sim::SimUsbBus* bus_ = nullptr;
  UniqueFd camera_;
};

TEST_F(UsbUpdate, CompleteUpdateBringsTheCameraBackWithTheImagesVersion) {
  load([](nlohmann::json& b) { b["usb_controller"]["mode"] = "application"; });
  Version v{};
  ASSERT_EQ(version(v), 0);
  EXPECT_EQ(v, kBoardVersion);
  EXPECT_EQ(controllerProductId(), 0x00C3);

  // Program mode: the camera is gone, its controller is in the boot ROM.
  ASSERT_EQ(command(2), 0);
  EXPECT_EQ(version(v), ENODEV);
  EXPECT_EQ(controllerProductId(), 0x00F3);

  const auto image = optavo::sim::makeUvcFirmwareImage(kImageVersion);
  ASSERT_EQ(update(image), 0);
  ASSERT_EQ(version(v), 0);
  EXPECT_EQ(v, kImageVersion);
  EXPECT_EQ(controllerProductId(), 0x00C3);
  const auto& flash = bus_->controller(0)->spiFlash();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
  // The boot ROM answers the jump into the flash programmer itself.
  const auto ram = bus_->transfers(0xA0);
  ASSERT_FALSE(ram.empty());
  EXPECT_EQ(ram.back().length, 0);
  EXPECT_EQ(ram.back().result, 0);
  const auto back = board_->transcript().of("usb-camera");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].detail, "back on the bus, firmware 24.02.01.07");

  // The camera's reset restarts it from the same flash.
  ASSERT_EQ(command(3), 0);
  ASSERT_EQ(version(v), 0);
  EXPECT_EQ(v, kImageVersion);
}

// A test that must act during a write holds the controller's transfers
// with a file the board names: the update waits, the flash unchanged,
// until the file goes.
TEST_F(UsbUpdate, HeldTransfersWaitForTheHoldFileToGo) {
  const fs::path hold = dir_ / "hold";
  writeFile(hold, {});
  load([&](nlohmann::json& b) { b["usb_controller"]["hold_transfers_while"] = hold.string(); });
  const auto image = optavo::sim::makeUvcFirmwareImage(kImageVersion);
  writeFile(dir_ / "fw.img", image);
  auto updated = std::async(std::launch::async,
                            [this] { return OcStartFWDownload(FW_TARGET_SPI, (dir_ / "fw.img").c_str()); });
  // The first transfer says it is held; nothing has reached the controller.
  const auto heldLine = [&] {
    std::ifstream in(hold);
    std::string line;
    std::getline(in, line);
    return line;
  };
  for (optavo_test::Deadline limit(std::chrono::seconds(30)); !limit.passed() && heldLine().empty();)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(heldLine().rfind("held usb ", 0), 0u) << heldLine();
  EXPECT_EQ(updated.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_TRUE(bus_->transfers(0xA0).empty());
  fs::remove(hold);
  EXPECT_EQ(updated.get(), 0);
  const auto& flash = bus_->controller(0)->spiFlash();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
}

// Where the update does not complete, or the controller is not linked to
// the camera, the camera stays off the bus; an image without a version
// brings it back with the version it had.
TEST_F(UsbUpdate, WhatBringsTheCameraBack) {
  const struct {
    const char* name;
    std::function<void(nlohmann::json&)> edit;
    std::vector<uint8_t> image;
    int result;
    int versionErrno;
    Version after;
  } cases[] = {
      {"complete, from the boot ROM the board starts in",
       {},
       optavo::sim::makeUvcFirmwareImage(kImageVersion),
       0,
       0,
       kImageVersion},
      {"image without a version",
       {},
       optavo::sim::makeFx3Image({{0x40000000, std::vector<uint32_t>(600, 7)}}, 0x40000000),
       0,
       0,
       kBoardVersion},
      {"SPI write fails midway",
       [](nlohmann::json& b) {
         b["usb_controller"]["faults"] = {
             {"transfers", {{{"request", "0xc2"}, {"after", 1}, {"result", -7}}}}};
       },
       optavo::sim::makeUvcFirmwareImage(kImageVersion),
       -1,
       ENODEV,
       {}},
      {"controller not linked to the camera",
       [](nlohmann::json& b) { b["usb_controller"].erase("camera"); },
       optavo::sim::makeUvcFirmwareImage(kImageVersion),
       0,
       ENODEV,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.edit);
    ASSERT_EQ(command(2), 0);
    EXPECT_EQ(update(c.image), c.result);
    Version v{};
    EXPECT_EQ(version(v), c.versionErrno);
    if (c.versionErrno == 0) {
      EXPECT_EQ(v, c.after);
    }
    // The camera's reset cannot reach a camera that is gone.
    if (c.versionErrno != 0) {
      EXPECT_EQ(command(3), ENODEV);
    }
    TearDown();
    SetUp();
  }
}

// A reset of a running camera whose controller's flash holds no whole image
// keeps the firmware the camera runs.
TEST_F(UsbUpdate, ResetWithoutAnImageInTheFlashKeepsTheFirmware) {
  load();
  ASSERT_EQ(command(3), 0);
  Version v{};
  ASSERT_EQ(version(v), 0);
  EXPECT_EQ(v, kBoardVersion);
  EXPECT_TRUE(board_->transcript().of("usb-camera").empty());
}

}  // namespace
