// The standard UVC properties on a simulated USB camera's video node, whose
// controls follow uvcvideo's rules: ranges with negative limits, a disabled
// control, the automatic flags of white balance and exposure.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "OptavoCam.h"
#include "controls/UvcProperties.h"
#include "sim/SimBoard.h"

namespace {

using optavo::sim::SimBoard;

TEST(UvcPropertyIds, EachPropertyHasItsControlAndOthersAreBrightness) {
  const uint32_t expected[] = {0x00980900, 0x00980901, 0x00980903, 0x00980902, 0x0098091B, 0x00980910,
                               0x0098092A, 0x0098091A, 0x0098091C, 0x00980913, 0x009A0908, 0x009A0909,
                               0x00980922, 0x009A090D, 0x009A0902, 0x009A0911, 0x009A090A};
  for (int p = 0; p < CAPTURE_PROP_MAX; ++p) EXPECT_EQ(PropIdToV4L2Control(p), expected[p]) << p;
  for (int p : {17, 18, -1, -1000}) EXPECT_EQ(PropIdToV4L2Control(p), 0x00980900u) << p;
}

class UvcProperties : public ::testing::Test {
 protected:
  // The USB AP1302 board; `edit` may change its description first.
  void open(void (*edit)(nlohmann::json&) = nullptr) {
    auto description = nlohmann::json::parse(std::ifstream(std::string(OPTAVO_SIM_BOARDS) + "/usb-ap1302.json"));
    if (edit) edit(description);
    board_ = std::make_unique<SimBoard>(description);
    board_->install();
    std::vector<std::string> names;
    ASSERT_EQ(cam_.GetVideoDeviceList(names), 0);
    ASSERT_EQ(cam_.Open(0), 0);
    board_->transcript().clear();
  }
  void TearDown() override {
    cam_.Close();
    if (board_) board_->uninstall();
  }
  int32_t control(uint32_t id) {
    int32_t value = 0;
    EXPECT_TRUE(board_->controlValue("/dev/video0", id, value)) << std::hex << id;
    return value;
  }
  // Control writes that reached the node, as "0xID=value".
  std::vector<std::string> writes() {
    std::vector<std::string> out;
    for (const auto& e : board_->transcript().of("ctrl")) {
      auto start = e.detail.find(" 0x");
      out.push_back(e.detail.substr(start + 1, e.detail.find(' ', start + 1) - start - 1));
    }
    return out;
  }

  std::unique_ptr<SimBoard> board_;
  OptavoCam cam_;
};

TEST_F(UvcProperties, RangesAreSignExtendedWithTheControlsFlags) {
  open();
  long minimum = 0, maximum = 0, step = 0, def = 0, flags = -1;
  ASSERT_EQ(cam_.GetPropertyRange(CAPTURE_PAN, minimum, maximum, step, def, flags), 0);
  EXPECT_EQ(minimum, -36000);
  EXPECT_EQ(maximum, 36000);
  EXPECT_EQ(step, 3600);
  EXPECT_EQ(def, 0);
  ASSERT_EQ(cam_.GetPropertyRange(CAPTURE_BRIGHTNESS, minimum, maximum, step, def, flags), 0);
  EXPECT_EQ(minimum, -64);
  EXPECT_EQ(maximum, 64);
  EXPECT_EQ(step, 1);
  EXPECT_EQ(flags, 0);
  // uvcvideo marks the temperature inactive while white balance is automatic.
  ASSERT_EQ(cam_.GetPropertyRange(CAPTURE_WHITEBALANCE, minimum, maximum, step, def, flags), 0);
  EXPECT_EQ(minimum, 2800);
  EXPECT_EQ(def, 4600);
  EXPECT_EQ(flags, V4L2_CTRL_FLAG_INACTIVE);
}

TEST_F(UvcProperties, ADisabledOrMissingControlLeavesTheOutputsAlone) {
  open();
  long minimum = 7, maximum = 7, step = 7, def = 7, flags = 7;
  // Focus is disabled on this camera: success without a range.
  EXPECT_EQ(cam_.GetPropertyRange(CAPTURE_FOCUS, minimum, maximum, step, def, flags), 0);
  // It has no iris at all.
  EXPECT_EQ(cam_.GetPropertyRange(CAPTURE_IRIS, minimum, maximum, step, def, flags), -1);
  for (long v : {minimum, maximum, step, def, flags}) EXPECT_EQ(v, 7);
  long value = 7;
  int automatic = 7;
  EXPECT_EQ(cam_.GetPropertyValue(CAPTURE_IRIS, value, automatic), -1);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(automatic, 7);
}

TEST_F(UvcProperties, ValuesAndTheirAutomaticFlags) {
  open();
  long value = 0;
  int automatic = -1;
  ASSERT_EQ(cam_.SetPropertyValue(CAPTURE_GAIN, 42, 1), 0);  // the flag means nothing for gain
  ASSERT_EQ(cam_.GetPropertyValue(CAPTURE_GAIN, value, automatic), 0);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(automatic, 0);

  ASSERT_EQ(cam_.SetPropertyValue(CAPTURE_BRIGHTNESS, -20, 0), 0);
  ASSERT_EQ(cam_.GetPropertyValue(CAPTURE_BRIGHTNESS, value, automatic), 0);
  EXPECT_EQ(value, -20);

  // Property numbers outside the table are refused; brightness stays.
  EXPECT_EQ(cam_.SetPropertyValue(static_cast<CAPTURE_PROPETIES>(-1), 10, 0), -1);
  EXPECT_EQ(control(V4L2_CID_BRIGHTNESS), -20);
  EXPECT_EQ(cam_.GetPropertyValue(CAPTURE_PROP_MAX, value, automatic), -1);

  // Automatic white balance is on at power-up; exposure is in aperture
  // priority (3), which is not the fully automatic mode.
  ASSERT_EQ(cam_.GetPropertyValue(CAPTURE_WHITEBALANCE, value, automatic), 0);
  EXPECT_EQ(value, 4600);
  EXPECT_EQ(automatic, 1);
  ASSERT_EQ(cam_.GetPropertyValue(CAPTURE_EXPOSURE, value, automatic), 0);
  EXPECT_EQ(automatic, 0);
}

TEST_F(UvcProperties, WhiteBalanceFlagSwitchesTheAutomaticControlFirst) {
  open();
  ASSERT_EQ(cam_.SetPropertyValue(CAPTURE_WHITEBALANCE, 5000, 0), 0);
  EXPECT_EQ(writes(), (std::vector<std::string>{"0x0098090c=0", "0x0098091a=5000"}));
  EXPECT_EQ(control(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 5000);

  board_->transcript().clear();
  ASSERT_EQ(cam_.SetPropertyValue(CAPTURE_WHITEBALANCE, 3000, 1), 0);
  EXPECT_EQ(writes(), (std::vector<std::string>{"0x0098090c=1"}));
  EXPECT_EQ(control(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 5000);
  long value = 0;
  int automatic = 0;
  ASSERT_EQ(cam_.GetPropertyValue(CAPTURE_WHITEBALANCE, value, automatic), 0);
  EXPECT_EQ(automatic, 1);
}

TEST_F(UvcProperties, ExposureFlagWritesTheInvertedModeOnly) {
  open();
  // Manual: mode 1, then the time.
  ASSERT_EQ(cam_.SetPropertyValue(CAPTURE_EXPOSURE, 300, 0), 0);
  EXPECT_EQ(writes(), (std::vector<std::string>{"0x009a0901=1", "0x009a0902=300"}));
  EXPECT_EQ(control(V4L2_CID_EXPOSURE_ABSOLUTE), 300);

  // Automatic writes mode 0 and nothing else; this uvcvideo camera offers
  // only manual and aperture priority, so the write fails.
  board_->transcript().clear();
  EXPECT_EQ(cam_.SetPropertyValue(CAPTURE_EXPOSURE, 500, 1), -1);
  ASSERT_EQ(board_->transcript().of("ctrl").size(), 1u);
  EXPECT_NE(board_->transcript().of("ctrl")[0].detail.find("0x009a0901=0 -> EINVAL"), std::string::npos);
  EXPECT_EQ(control(V4L2_CID_EXPOSURE_ABSOLUTE), 300);
}

TEST_F(UvcProperties, ExposureFlagReadsBackOnACameraWithFullAutomaticExposure) {
  open([](nlohmann::json& d) {
    for (auto& c : d["usbCameras"][0]["controls"])
      if (c["id"] == "exposure_auto") c.erase("skip");
  });
  ASSERT_EQ(cam_.SetPropertyValue(CAPTURE_EXPOSURE, 500, 1), 0);
  EXPECT_EQ(writes(), (std::vector<std::string>{"0x009a0901=0"}));
  long value = 0;
  int automatic = 0;
  ASSERT_EQ(cam_.GetPropertyValue(CAPTURE_EXPOSURE, value, automatic), 0);
  EXPECT_EQ(automatic, 1);
}

TEST_F(UvcProperties, FailedReadsAndWritesGiveMinusOne) {
  open();
  board_->failIoctl("/dev/video0", VIDIOC_G_CTRL, EIO, 1);
  long minimum = 0, maximum = 0, step = 0, def = 0, flags = 0;
  EXPECT_EQ(cam_.GetPropertyRange(CAPTURE_GAIN, minimum, maximum, step, def, flags), -1);
  // A failed read leaves both outputs as they were.
  long value = 7;
  int automatic = 7;
  board_->failIoctl("/dev/video0", VIDIOC_G_CTRL, EIO, 1);
  ASSERT_EQ(cam_.GetPropertyValue(CAPTURE_WHITEBALANCE, value, automatic), -1);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(automatic, 7);
  board_->failIoctl("/dev/video0", VIDIOC_S_CTRL, EIO, 1);
  EXPECT_EQ(cam_.SetPropertyValue(CAPTURE_GAIN, 5, 0), -1);
  // Out of uvcvideo's range: clamped by the driver, not refused.
  EXPECT_EQ(cam_.SetPropertyValue(CAPTURE_GAIN, 1000, 0), 0);
  EXPECT_EQ(control(V4L2_CID_GAIN), 100);
}

}  // namespace
