// The format listing of a video node reports failures instead of a short
// list: a failed capability query, an enumeration that fails other than at
// the end of its list. It takes the buffer type from the node's own
// capabilities, and leaves out sizes that do not fit the 16-bit fields.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "../CameraOnBoard.h"
#include "../ForwardingPlatform.h"
#include "platform/Platform.h"

namespace {

using optavo::test::CameraOnBoard;
using optavo::test::json;

// Passes every call to the board; a device whose other nodes include a
// multi-planar one reports that in the device-wide capabilities word.
class DeviceWideMultiPlanar : public optavo::test::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  int ioctl(int fd, unsigned long request, void* arg) override {
    const int result = ForwardingPlatform::ioctl(fd, request, arg);
    if (request == VIDIOC_QUERYCAP && result == 0)
      static_cast<v4l2_capability*>(arg)->capabilities |= V4L2_CAP_VIDEO_CAPTURE_MPLANE;
    return result;
  }
};

class FormatListLimits : public CameraOnBoard {};

TEST_F(FormatListLimits, FailedQueriesFailTheListing) {
  const struct {
    const char* name;
    unsigned long request;
  } cases[] = {
      {"capability query", VIDIOC_QUERYCAP},
      {"format enumeration", VIDIOC_ENUM_FMT},
      {"size enumeration", VIDIOC_ENUM_FRAMESIZES},
      {"interval enumeration", VIDIOC_ENUM_FRAMEINTERVALS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(openFile("usb-ap1302.json", 0), 0);
    std::vector<OpFormat> formats;
    ASSERT_EQ(cam().GetCaptureFormatList(formats), 0);
    ASSERT_FALSE(formats.empty());
    board().failIoctl("/dev/video0", c.request, EIO, 1);
    EXPECT_EQ(cam().GetCaptureFormatList(formats), -1);
  }
}

TEST_F(FormatListLimits, BufferTypeComesFromTheNodesOwnCapabilities) {
  ASSERT_EQ(openFile("usb-ap1302.json", 0), 0);
  std::vector<OpFormat> expected;
  ASSERT_EQ(cam().GetCaptureFormatList(expected), 0);
  DeviceWideMultiPlanar platform(optavo::platform());
  optavo::setPlatform(&platform);
  std::vector<OpFormat> formats;
  const int result = cam().GetCaptureFormatList(formats);
  optavo::setPlatform(&board());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(formats.size(), expected.size());
}

TEST_F(FormatListLimits, StepwiseSizesBeyondSixteenBitsAreNotListed) {
  json description = optavo::test::boardFile("usb-ap1302.json");
  description["usbCameras"][0]["formats"] = json::parse(R"([
      {"fourcc": "YUYV", "sizes": [{"stepwise": {"min": [16, 16], "max": [70000, 480], "step": [16, 16]},
                                   "intervals": ["1/30"]}]},
      {"fourcc": "MJPG", "sizes": [{"stepwise": {"min": [16, 16], "max": [1920, 1080], "step": [8, 8]},
                                   "intervals": ["1/30"]}]}])");
  ASSERT_EQ(openBoard(description, 0), 0);
  std::vector<OpFormat> formats;
  ASSERT_EQ(cam().GetCaptureFormatList(formats), 0);
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(formats[0].width, 1920);
  EXPECT_EQ(formats[0].format, OP_FORMAT_MJPG);
}

}  // namespace
