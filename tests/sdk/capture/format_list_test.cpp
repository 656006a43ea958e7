// The format list of a multi-planar capture node, and the error lines of the
// format list as a client's log shows them.
#include <linux/v4l2-subdev.h>

#include <cerrno>
#include <string>
#include <vector>

#include "../CameraOnBoard.h"
#include "../LibraryLog.h"

namespace optavo::test {
namespace {

// Holds the four fields of an OpFormat that the test compares. The equality operator lets whole
// vectors be compared, and the stream operator lets a failed check print readable modes.
struct Mode {
  unsigned width, height, fps;
  OP_IMAGE_FORMAT format;
  bool operator==(const Mode& o) const {
    return width == o.width && height == o.height && fps == o.fps && format == o.format;
  }
};
std::ostream& operator<<(std::ostream& os, const Mode& m) {
  return os << m.width << "x" << m.height << "@" << m.fps << "/" << m.format;
}

// Keeps the order and the count of the input, so comparing the result also checks the order of the
// list.
std::vector<Mode> modesOf(const std::vector<OpFormat>& formats) {
  std::vector<Mode> out;
  for (const auto& f : formats) out.push_back({f.width, f.height, f.framerate, f.format});
  return out;
}

// A capture node that speaks only the multi-planar buffer type (as the
// i.MX8 and Rockchip bridges do) is enumerated with that type.
TEST_F(CameraOnBoard, MultiPlanarNodeListsItsModes) {
  json board = boardFile("imx8mm.json");
  auto& node = board["videoNodes"][0];
  node["caps"] = {"video-capture-mplane", "streaming"};
  node["formats"] = json::parse(R"([
    {"fourcc": "NV12", "sizes": [{"width": 1920, "height": 1080, "intervals": ["1/30", "1/15"]}]},
    {"fourcc": "YUYV", "sizes": [{"width": 640, "height": 480, "intervals": ["1/60"]}]}
  ])");
  ASSERT_EQ(openBoard(board, 0), 1);
  // Four blank entries go in and three modes are expected back, so the call has to replace the
  // contents: appending would give seven.
  std::vector<OpFormat> formats(4);
  ASSERT_EQ(cam().GetCaptureFormatList(formats), 0);
  // Each interval becomes a mode of its own: NV12 with 1/30 and 1/15 gives 30 and 15 fps, in the
  // order of the board file. The fourcc YUYV is reported as OP_FORMAT_YUY2.
  EXPECT_EQ(modesOf(formats), (std::vector<Mode>{{1920, 1080, 30, OP_FORMAT_NV12},
                                                 {1920, 1080, 15, OP_FORMAT_NV12},
                                                 {640, 480, 60, OP_FORMAT_YUY2}}));
}

TEST_F(CameraOnBoard, FormatListErrorLines) {
  LibraryLog log;
  ASSERT_TRUE(log.ok());

  ASSERT_EQ(openFile("usb-ap1302.json", 0), 0);
  std::vector<OpFormat> formats;
  // Armed after the open above has succeeded, so that the failure hits the listing and not the
  // opening of the camera.
  board().failOpen("/dev/video0", ENODEV, 1);
  EXPECT_EQ(cam().GetCaptureFormatList(formats), -1);
  auto lines = log.take();
  EXPECT_EQ(LibraryLog::count(lines, "error", "GetCaptureFormatList",
                              "Unable to open /dev/video0 for capture device"),
            1u)
      << testing::PrintToString(lines);

  ASSERT_EQ(openFile("jetson-8-qams.json", 0), 1);
  // Drops the lines logged so far, so the counts below cover just the two calls that follow.
  log.take();
  board().failOpen("/dev/v4l-subdev0", ENOENT, 1);
  EXPECT_EQ(cam().GetCaptureFormatList(formats), -1);
  // The ioctl can fail only once the node opens again, so this second call also relies on the open
  // failure above having been used up.
  board().failIoctl("/dev/v4l-subdev0", VIDIOC_SUBDEV_ENUM_MBUS_CODE, EIO, 1);
  EXPECT_EQ(cam().GetCaptureFormatList(formats), -1);
  lines = log.take();
  EXPECT_EQ(LibraryLog::count(lines, "error", "GetCaptureFormatList",
                              "Unable to open /dev/v4l-subdev0 for capture device"),
            1u)
      << testing::PrintToString(lines);
  // The tail of the line is the system's text for EIO, the errno injected above.
  EXPECT_EQ(LibraryLog::count(lines, "error", "GetCaptureFormatList",
                              "Get VIDIOC_SUBDEV_ENUM_MBUS_CODE failed: Input/output error"),
            1u)
      << testing::PrintToString(lines);
}

}  // namespace
}  // namespace optavo::test
