// The simulated board as a real one behaves in three places: an unplugged
// camera stops its running source, a camera that takes only its offered
// modes refuses other caps, and a failing I2C bus fails the controls of the
// sub-devices whose modules sit on it.
#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/Platform.h"
#include "sim/BoardFiles.h"
#include "sim/SimBoard.h"
#include "sim/gst/FakeElements.h"

using optavo::test::boardFile;

namespace {

using nlohmann::json;
using optavo::sim::SimBoard;

// "v4l2src device=... ! caps ! appsink", started; stopped and freed at the end.
class SourcePipeline {
 public:
  SourcePipeline(const char* device, const char* caps) {
    GError* error = nullptr;
    const std::string text =
        std::string("v4l2src device=") + device + " ! " + caps + " ! appsink name=sink sync=false";
    pipeline_ = gst_parse_launch(text.c_str(), &error);
    if (error) g_error_free(error);
    if (pipeline_) sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
  }
  ~SourcePipeline() {
    if (sink_) gst_object_unref(sink_);
    if (pipeline_) {
      gst_element_set_state(pipeline_, GST_STATE_NULL);
      gst_object_unref(pipeline_);
    }
  }
  bool valid() const { return pipeline_ && sink_; }
  GstStateChangeReturn play() { return gst_element_set_state(pipeline_, GST_STATE_PLAYING); }
  // The first error on the bus within the time, or an empty text.
  std::string error(GstClockTime wait = 3 * GST_SECOND) {
    GstBus* bus = gst_element_get_bus(pipeline_);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, wait, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (!message) return {};
    GError* e = nullptr;
    gst_message_parse_error(message, &e, nullptr);
    std::string text = e && e->message ? e->message : "error";
    if (e) g_error_free(e);
    gst_message_unref(message);
    return text;
  }
  bool pull() {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 3 * GST_SECOND);
    if (!sample) return false;
    gst_sample_unref(sample);
    return true;
  }
  bool endOfStream() { return gst_app_sink_is_eos(GST_APP_SINK(sink_)); }

 private:
  GstElement* pipeline_ = nullptr;
  GstElement* sink_ = nullptr;
};

class SimFidelity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { optavo::sim::registerFakeElements(); }
  void TearDown() override {
    if (board_) board_->uninstall();
  }
  void install(const json& description) {
    board_ = std::make_unique<SimBoard>(description);
    board_->install();
  }
  std::unique_ptr<SimBoard> board_;
};

TEST_F(SimFidelity, UnpluggedCameraStopsItsRunningSource) {
  install(boardFile("usb-ap1302.json"));
  SourcePipeline p("/dev/video0", "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1");
  ASSERT_TRUE(p.valid());
  ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(p.pull());
  board_->unplug("/dev/video0");
  EXPECT_EQ(p.error(), "Could not read from resource.");
  // The stream ends: the frames queued before are drained, then nothing.
  while (p.pull()) {
  }
  EXPECT_TRUE(p.endOfStream());
}

TEST_F(SimFidelity, CameraTakingOnlyItsModesRefusesOtherCaps) {
  json description = boardFile("usb-ap1302.json");
  description["usbCameras"][0]["stream"] = {{"offeredModesOnly", true}};
  install(description);
  const struct {
    const char* caps;
    bool offered;
  } cases[] = {
      {"video/x-raw,format=YUY2,width=640,height=480,framerate=30/1", true},
      {"video/x-raw,format=YUY2,width=640,height=480,framerate=30000/1001", true},
      {"image/jpeg,width=1280,height=720,framerate=60/1", true},
      {"video/x-raw,format=YUY2,width=123,height=45,framerate=7/1", false},
      {"video/x-raw,format=YUY2,width=640,height=480,framerate=60/1", false},
      {"video/x-raw,format=UYVY,width=640,height=480,framerate=30/1", false},
      {"image/jpeg,width=1920,height=1080,framerate=60/1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caps);
    SourcePipeline p("/dev/video0", c.caps);
    ASSERT_TRUE(p.valid());
    p.play();
    if (c.offered) {
      EXPECT_TRUE(p.pull());
      EXPECT_EQ(p.error(0), "");
    } else {
      EXPECT_NE(p.error(), "");
      EXPECT_FALSE(p.pull());
    }
  }
}

TEST_F(SimFidelity, FailingI2cBusFailsTheControlsOfItsModules) {
  install(boardFile("jetson-8-qams.json"));
  // The sensor sub-device of the module at 0x3c of bus 9.
  std::string subdev;
  for (int n = 0; n < 32 && subdev.empty(); ++n) {
    std::string name;
    if (optavo::platform().readFile("/sys/class/video4linux/v4l-subdev" + std::to_string(n) + "/name",
                                    name) &&
        name.find("9-003c") != std::string::npos)
      subdev = "/dev/v4l-subdev" + std::to_string(n);
  }
  ASSERT_FALSE(subdev.empty());
  const int fd = optavo::platform().open(subdev.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  v4l2_control control{};
  control.id = V4L2_CID_BRIGHTNESS;
  ASSERT_EQ(optavo::platform().ioctl(fd, VIDIOC_G_CTRL, &control), 0);

  board_->failI2cBus(9, EIO, 2);
  EXPECT_EQ(optavo::platform().ioctl(fd, VIDIOC_G_CTRL, &control), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(optavo::platform().ioctl(fd, VIDIOC_S_CTRL, &control), -1);
  EXPECT_EQ(errno, EIO);
  // The bus answers again.
  EXPECT_EQ(optavo::platform().ioctl(fd, VIDIOC_S_CTRL, &control), 0);
  // Another bus does not touch it.
  board_->failI2cBus(10, EIO, 1);
  EXPECT_EQ(optavo::platform().ioctl(fd, VIDIOC_G_CTRL, &control), 0);
  optavo::platform().close(fd);
}

}  // namespace
