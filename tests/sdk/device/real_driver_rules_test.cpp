// What the real drivers showed (tests/kernel runs the library against vivid,
// vimc and a uvcvideo gadget camera), repeated on simulated boards so that
// the simulator keeps answering the same way.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OptavoCam.h"
#include "sim/BoardFiles.h"
#include "sim/SimBoard.h"

using optavo::test::boardFile;

namespace {

using optavo::sim::SimBoard;
using Json = nlohmann::json;

class RealDriverRules : public ::testing::Test {
 protected:
  void use(const Json& description) {
    board_ = std::make_unique<SimBoard>(description);
    board_->install();
    cam_ = std::make_unique<OptavoCam>();
  }
  void TearDown() override {
    cam_.reset();
    if (board_) {
      EXPECT_TRUE(board_->openNodes().empty());
      board_->uninstall();
    }
  }
  std::vector<DeviceListData> list() {
    std::vector<DeviceListData> devices;
    EXPECT_EQ(cam_->GetVideoDeviceListWithLocation(devices), 0);
    return devices;
  }
  size_t ioctlsOf(const std::string& part) const {
    size_t n = 0;
    for (const auto& e : board_->transcript().of("ioctl"))
      if (e.detail.find(part) != std::string::npos) ++n;
    return n;
  }
  std::unique_ptr<SimBoard> board_;
  std::unique_ptr<OptavoCam> cam_;
};

TEST_F(RealDriverRules, SensorWithSizeRangesAndNoFrameIntervalsListsNoModes) {
  // As vimc's sensor answers: its codes, one size range per code and no
  // frame-interval enumeration at all (ENOTTY). The listing ends normally;
  // the largest size of each range is asked for intervals and no mode is
  // found.
  Json description = boardFile("jetson-8-qams.json");
  Json& subdev = description["media"][0]["entities"][0]["subdev"];
  subdev["mbus"] = Json::parse(R"([
    {"code": "0x2006", "sizes": [{"stepwise": {"min": [16, 16], "max": [4096, 2160], "step": [1, 1]}}]},
    {"code": "0x3001", "sizes": [{"stepwise": {"min": [16, 16], "max": [4096, 2160], "step": [1, 1]}}]}
  ])");
  subdev["frameIntervals"] = false;
  use(description);
  list();
  ASSERT_EQ(cam_->Open(0), 1);
  std::vector<OpFormat> formats(2);
  EXPECT_EQ(cam_->GetCaptureFormatList(formats), 0);
  EXPECT_TRUE(formats.empty());
  EXPECT_EQ(ioctlsOf("ENUM_FRAME_INTERVAL -> ENOTTY"), 2u);
}

TEST_F(RealDriverRules, UvcGadgetOutputNodeIsListedAsUsbCamera) {
  // A board that is itself a UVC gadget has an output node of driver
  // "g_uvc": its driver name contains "uvc", so the list offers it like a
  // USB camera (bus info "gadget.0" sorts before "usb-..."), without a
  // serial number. It opens as a USB camera and has no capture formats.
  Json description = boardFile("usb-ap1302.json");
  description["videoNodes"] = Json::parse(R"([
    {"driver": "g_uvc", "card": "dummy_udc", "busInfo": "gadget.0", "video": 7, "caps": ["video-output", "streaming"]}
  ])");
  use(description);
  auto devices = list();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].name, "dummy_udc(/dev/video7)");
  EXPECT_EQ(devices[0].devicePath, "/dev/video7");
  EXPECT_EQ(devices[0].serialNumber, "");
  EXPECT_EQ(devices[0].port, "");
  EXPECT_EQ(devices[1].devicePath, "/dev/video0");
  ASSERT_EQ(cam_->Open(0), 0);
  std::vector<OpFormat> formats(2);
  EXPECT_EQ(cam_->GetCaptureFormatList(formats), 0);
  EXPECT_TRUE(formats.empty());
}

}  // namespace
