// The session of one handle across open, close and a change of camera,
// through the exported functions as clients call them: nothing of a closed
// or replaced camera stays in use.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "optavo/OptavoSDK.h"
#include "sim/BoardFiles.h"
#include "sim/SimBoard.h"
#include "sim/gst/FakeElements.h"

using optavo::test::boardFile;

namespace {

using nlohmann::json;
using optavo::sim::SimBoard;

constexpr uint16_t kTimeoutMs = 3000;

OpFormat makeFormat(OP_IMAGE_FORMAT format, uint16_t width, uint16_t height, uint16_t fps = 30) {
  OpFormat f;
  f.width = width;
  f.height = height;
  f.framerate = fps;
  f.format = format;
  return f;
}

// The mixed board (two MIPI QAMS modules, a USB AP1302 and a USB QAMS
// camera) with the two EEPROMs of an AP1302 module on bus 3 for the calls
// that name their bus.
json mixedBoard() {
  json board = boardFile("mixed.json");
  board["i2cBuses"].push_back(json::parse(R"({"bus": 3, "devices": [
      {"address": "0x54", "type": "eeprom", "fill": "0x5A"},
      {"address": "0x55", "type": "eeprom", "fill": "0x5A"}]})"));
  return board;
}

class Session : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { optavo::sim::registerFakeElements(); }
  void TearDown() override {
    if (cam_) OcReleaseOptavoCamDevice(cam_);
    if (board_) {
      EXPECT_TRUE(board_->openNodes().empty());
      board_->uninstall();
    }
    optavo::sim::clearFakeElementRecords();
  }

  void install(const json& description) {
    board_ = std::make_unique<SimBoard>(description);
    board_->install();
    cam_ = OcCreateOptavoCamDevice();
    ASSERT_NE(cam_, nullptr);
    ASSERT_EQ(OcGetVideoDeviceListWithLocation(cam_, list_), 0);
  }
  int position(const std::string& node) const {
    for (size_t i = 0; i < list_.size(); ++i)
      if (list_[i].devicePath == node) return static_cast<int>(i);
    ADD_FAILURE() << node << " is not listed";
    return -1;
  }
  int pull(const OpFormat& format, std::vector<uint8_t>& frame) {
    frame.assign(size_t{format.width} * format.height * 3, 0);
    int size = -1;
    const int result = OcGetRawImageCapture(cam_, frame.data(), &size, kTimeoutMs);
    frame.resize(result == 0 ? static_cast<size_t>(size) : 0);
    return result;
  }
  size_t events(const std::string& kind, const std::string& start = "") {
    size_t n = 0;
    for (const auto& e : board_->transcript().of(kind)) n += e.detail.rfind(start, 0) == 0 ? 1 : 0;
    return n;
  }

  std::unique_ptr<SimBoard> board_;
  OptavoCam* cam_ = nullptr;
  std::vector<DeviceListData> list_;
};

// Calls that need an open camera, each with what it would reach.
struct CameraCall {
  const char* name;
  std::function<int(OptavoCam*)> call;
};

std::vector<CameraCall> cameraCalls() {
  return {
      {"control write", [](OptavoCam* c) { return OcSetBrightness(c, 0.5); }},
      {"control read",
       [](OptavoCam* c) {
         double v = 0;
         return OcGetBrightness(c, v);
       }},
      {"register read",
       [](OptavoCam* c) {
         uint16_t v = 0;
         return OcUVC_AP1302_I2C_Read(c, 0x7000, v);
       }},
      {"generic I2C read",
       [](OptavoCam* c) {
         uint8_t b[2] = {};
         return OcGenI2CRead(c, 0x54, 2, 0, 2, b);
       }},
      {"header version", [](OptavoCam* c) { return OcCheckHeaderVer(c); }},
      {"on-sensor profile",
       [](OptavoCam* c) {
         std::string t;
         return OcGetOSPProfileConfig(c, t);
       }},
      {"format list",
       [](OptavoCam* c) {
         std::vector<OpFormat> f;
         return OcGetCaptureFormatList(c, f);
       }},
      {"capture format",
       [](OptavoCam* c) { return OcSetCaptureFormat(c, makeFormat(OP_FORMAT_YUY2, 640, 480)); }},
      {"UVC property", [](OptavoCam* c) { return OcSetPropertyValue(c, CAPTURE_GAIN, 5, 0); }},
      {"device name",
       [](OptavoCam* c) {
         char n[256] = {};
         return OcGetOptavoCamDeviceName(c, n);
       }},
  };
}

TEST_F(Session, CallsAfterCloseOrAFailedOpenReachNoCamera) {
  ASSERT_NO_FATAL_FAILURE(install(mixedBoard()));
  // The USB QAMS camera is held by another program.
  board_->failOpen("/dev/video4", EBUSY);

  const std::function<void()> leaveCamera[] = {
      [&] { EXPECT_EQ(OcClose(cam_), 0); },
      [&] { EXPECT_EQ(OcOpen(cam_, position("/dev/video4")), -1); },
  };
  for (size_t way = 0; way < 2; ++way) {
    SCOPED_TRACE(way == 0 ? "after OcClose" : "after a failed OcOpen of another camera");
    ASSERT_EQ(OcOpen(cam_, position("/dev/video2")), 0);
    leaveCamera[way]();
    board_->transcript().clear();
    for (const CameraCall& c : cameraCalls()) EXPECT_EQ(c.call(cam_), -1) << c.name;
    EXPECT_EQ(events("xu"), 0u);
    EXPECT_EQ(events("i2c", "/dev/i2c"), 0u);
    EXPECT_EQ(events("open"), 0u);
    EXPECT_EQ(events("ioctl"), 0u);
  }
}

TEST_F(Session, OpenWhileStreamingStopsTheOldPipelineFirst) {
  ASSERT_NO_FATAL_FAILURE(install(mixedBoard()));
  ASSERT_EQ(OcOpen(cam_, position("/dev/video2")), 0);
  const OpFormat yuy2 = makeFormat(OP_FORMAT_YUY2, 640, 480);
  ASSERT_EQ(OcSetCaptureFormat(cam_, yuy2), 0);
  std::vector<uint8_t> first;
  ASSERT_EQ(pull(yuy2, first), 0);

  // No OcGstClose: the new open stops and frees the running pipeline.
  ASSERT_EQ(OcOpen(cam_, position("/dev/video4")), 0);
  for (const std::string& node : board_->openNodes()) EXPECT_NE(node, "/dev/video2");
  std::vector<uint8_t> frame;
  EXPECT_EQ(pull(yuy2, frame), -2);

  const OpFormat uyvy = makeFormat(OP_FORMAT_UYVY, 1280, 720);
  ASSERT_EQ(OcSetCaptureFormat(cam_, uyvy), 0);
  ASSERT_EQ(pull(uyvy, frame), 0);
  uint8_t colour[3] = {};
  ASSERT_TRUE(board_->cameraColourForNode("/dev/video4", colour));
  uint8_t oldColour[3] = {};
  ASSERT_TRUE(board_->cameraColourForNode("/dev/video2", oldColour));
  ASSERT_NE(std::vector<uint8_t>(colour, colour + 3), std::vector<uint8_t>(oldColour, oldColour + 3));
  EXPECT_NE(std::vector<uint8_t>(frame.begin(), frame.begin() + 4),
            std::vector<uint8_t>(first.begin(), first.begin() + 4));
}

TEST_F(Session, CallsThatNameTheirBusKeepTheOpenSession) {
  ASSERT_NO_FATAL_FAILURE(install(mixedBoard()));
  // Without an open camera they work on their bus.
  EXPECT_EQ(OcClearISPBootdataDirect(cam_, 3), 0);

  ASSERT_EQ(OcOpen(cam_, position("/dev/video2")), 0);
  EXPECT_EQ(OcClearISPBootdataDirect(cam_, 3), 0);
  // The open USB camera is still reached through its extension unit.
  board_->transcript().clear();
  EXPECT_EQ(OcSetBrightness(cam_, -0.5), 0);
  double brightness = 0;
  EXPECT_EQ(OcGetBrightness(cam_, brightness), 0);
  EXPECT_DOUBLE_EQ(brightness, -0.5);
  EXPECT_GT(events("xu"), 0u);
  EXPECT_EQ(events("i2c", "/dev/i2c"), 0u);
}

TEST_F(Session, UyvyOfAnEarlierCameraDoesNotNameTheNextOnesFormat) {
  json board = mixedBoard();
  const json profile = json::parse(R"({
    "state": 1, "width": 1920, "height": 1080, "pixel_format": 80, "max_fps": 30})");
  for (auto& bus : board["i2cBuses"])
    for (auto& device : bus["devices"])
      if (device["type"] == "qams") device["profile"] = profile;
  // The second MIPI module offers YUY2 only.
  for (auto& media : board["media"])
    for (auto& entity : media["entities"])
      if (entity["name"] == "qams 9-003d")
        entity["subdev"]["mbus"] = json::parse(R"([{"code": "0x2008", "sizes": [
            {"width": 1920, "height": 1080, "intervals": ["1/30"]}]}])");
  ASSERT_NO_FATAL_FAILURE(install(board));

  std::vector<OpFormat> formats;
  std::string text;
  ASSERT_EQ(OcOpen(cam_, 0), 1);
  ASSERT_EQ(OcGetCaptureFormatList(cam_, formats), 0);
  ASSERT_EQ(OcGetOSPProfileConfig(cam_, text), 0);
  EXPECT_EQ(json::parse(text)["CameraProfile"]["PixelFormat"], "UYVY");

  ASSERT_EQ(OcOpen(cam_, 1), 1);
  ASSERT_EQ(OcGetCaptureFormatList(cam_, formats), 0);
  ASSERT_EQ(OcGetOSPProfileConfig(cam_, text), 0);
  EXPECT_EQ(json::parse(text)["CameraProfile"]["PixelFormat"], "YUY2");
}

// ---- the pipeline's start ----------------------------------------------------

TEST_F(Session, FormatChangeFailsWhenThePipelineDoesNotStart) {
  json board = mixedBoard();
  // The USB AP1302 camera negotiates as a real one: only its own modes.
  board["usbCameras"][0]["stream"] = {{"offeredModesOnly", true}};
  ASSERT_NO_FATAL_FAILURE(install(board));
  ASSERT_EQ(OcOpen(cam_, position("/dev/video2")), 0);
  const OpFormat refused = makeFormat(OP_FORMAT_YUY2, 123, 45, 7);
  EXPECT_EQ(OcSetCaptureFormat(cam_, refused), -1);
  EXPECT_EQ(OcSetCaptureFormatVideoConvert(cam_, refused), -1);
  std::vector<uint8_t> frame;
  EXPECT_NE(pull(refused, frame), 0);

  const OpFormat offered = makeFormat(OP_FORMAT_YUY2, 640, 480);
  ASSERT_EQ(OcSetCaptureFormat(cam_, offered), 0);
  EXPECT_EQ(pull(offered, frame), 0);
}

TEST_F(Session, UnpluggedCameraEndsItsStream) {
  ASSERT_NO_FATAL_FAILURE(install(mixedBoard()));
  ASSERT_EQ(OcOpen(cam_, position("/dev/video2")), 0);
  const OpFormat format = makeFormat(OP_FORMAT_YUY2, 640, 480);
  ASSERT_EQ(OcSetCaptureFormat(cam_, format), 0);
  std::vector<uint8_t> frame;
  ASSERT_EQ(pull(format, frame), 0);
  board_->unplug("/dev/video2");
  // Frames already queued may still come; then the pulls fail for good: the
  // source's read error leaves GStreamer reporting a failed state change
  // (-2), or, when the pull meets the end of stream the source sends after
  // its error first, the stopped pipeline (-4).
  const auto ended = [](int code) { return code == -2 || code == -4; };
  int result = 0;
  for (int i = 0; i < 10 && result == 0; ++i) result = pull(format, frame);
  EXPECT_PRED1(ended, result);
  EXPECT_PRED1(ended, pull(format, frame));
}

// The converting pipeline decodes only MJPG: raw formats start without a
// JPEG decoder on the system.
TEST_F(Session, ConvertingPipelineNeedsNoDecoderForRawFormats) {
  ASSERT_NO_FATAL_FAILURE(install(mixedBoard()));
  ASSERT_EQ(OcOpen(cam_, position("/dev/video2")), 0);
  GstRegistry* registry = gst_registry_get();
  GstPluginFeature* jpegdec = gst_registry_lookup_feature(registry, "jpegdec");
  if (jpegdec) gst_registry_remove_feature(registry, jpegdec);
  const int raw = OcSetCaptureFormatVideoConvert(cam_, makeFormat(OP_FORMAT_YUY2, 640, 480));
  const int mjpg = OcSetCaptureFormatVideoConvert(cam_, makeFormat(OP_FORMAT_MJPG, 640, 480));
  if (jpegdec) {
    gst_registry_add_feature(registry, jpegdec);
    gst_object_unref(jpegdec);
  }
  EXPECT_EQ(raw, 0);
  EXPECT_EQ(mjpg, -1);
}

}  // namespace
