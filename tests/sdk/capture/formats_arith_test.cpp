// Pure pieces of discovery and format listing: frame-rate arithmetic, format
// names, the connector port table, platform names and node names.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <string>

#include "device/Discovery.h"
#include "capture/Formats.h"

namespace {

// The input is the duration of a frame, so the rate is denominator / numerator with the fraction
// dropped: 30000 / 1001 = 29.97 gives 29, and 1 / 2 gives 0. A zero numerator gives 0 instead of a
// division by zero, and rates above 65535 stay at 65535 instead of wrapping.
TEST(FrameRate, IntervalsGiveWholeFramesPerSecond) {
  const struct {
    uint32_t numerator, denominator;
    uint16_t fps;
  } cases[] = {
      {1, 30, 30},
      {1001, 30000, 29},
      {333333, 10000000, 30},  // 100 ns units: the denominator needs all 32 bits
      {1, 100000, 65535},      // held to the 16-bit field
      {0, 30, 0},
      {2, 1, 0},
      {1, 0xFFFFFFFFu, 65535},
  };
  for (const auto& c : cases)
    EXPECT_EQ(optavo::frameRateOf(c.numerator, c.denominator), c.fps) << c.numerator << "/" << c.denominator;
}

TEST(FormatNames, PixelFormatsAndMbusCodes) {
  EXPECT_EQ(optavo::formatOfPixelFormat(v4l2_fourcc('Y', 'U', 'Y', 'V')), OP_FORMAT_YUY2);
  EXPECT_EQ(optavo::formatOfPixelFormat(v4l2_fourcc('U', 'Y', 'V', 'Y')), OP_FORMAT_UYVY);
  EXPECT_EQ(optavo::formatOfPixelFormat(v4l2_fourcc('N', 'V', '1', '2')), OP_FORMAT_NV12);
  EXPECT_EQ(optavo::formatOfPixelFormat(v4l2_fourcc('M', 'J', 'P', 'G')), OP_FORMAT_MJPG);
  // A fourcc outside the four names above, and zero, give OP_FORMAT_NONE.
  EXPECT_EQ(optavo::formatOfPixelFormat(v4l2_fourcc('H', '2', '6', '4')), OP_FORMAT_NONE);
  EXPECT_EQ(optavo::formatOfPixelFormat(0), OP_FORMAT_NONE);
  EXPECT_EQ(optavo::formatOfMbusCode(0x2008), OP_FORMAT_YUY2);
  // Two bus codes share OP_FORMAT_UYVY, so the code cannot be recovered from the format.
  EXPECT_EQ(optavo::formatOfMbusCode(0x2006), OP_FORMAT_UYVY);
  EXPECT_EQ(optavo::formatOfMbusCode(0x200f), OP_FORMAT_UYVY);
  EXPECT_EQ(optavo::formatOfMbusCode(0x4001), OP_FORMAT_MJPG);
  EXPECT_EQ(optavo::formatOfMbusCode(0x100a), OP_FORMAT_NONE);
  EXPECT_EQ(optavo::formatOfMbusCode(0), OP_FORMAT_NONE);
}

// The ports run on across the two buses: bus 9 has 0 to 3 and bus 10 has 4 to 7, so bus 10 with 3e
// is 4 + 2 = 6. The address is matched as exact text: a 0x prefix or a capital letter gives the
// empty port, as does another bus.
TEST(ConnectorPorts, BusesNineAndTen) {
  const struct {
    int bus;
    const char* subaddr;
    const char* port;
  } cases[] = {
      {9, "3c", "0"}, {9, "3d", "1"}, {9, "3e", "2"}, {9, "3f", "3"},  {10, "3c", "4"},
      {10, "3d", "5"}, {10, "3e", "6"}, {10, "3f", "7"}, {9, "0x3c", ""}, {9, "3C", ""},
      {11, "3c", ""}, {20, "3c", ""}, {-1, "3c", ""}, {9, "", ""},     {10, "40", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(optavo::mipiPortOf(c.bus, c.subaddr), c.port) << c.bus << " " << c.subaddr;
}

// The ipu6 name is also found inside a longer model name. A model that matches nothing, the empty
// one included, gets 4.
TEST(PlatformNames, FirstMatchingModel) {
  EXPECT_EQ(optavo::GetPlatformTypeFromModelName("TI-CSI2RX"), 0);
  EXPECT_EQ(optavo::GetPlatformTypeFromModelName("FSL Capture Media Device"), 1);
  EXPECT_EQ(optavo::GetPlatformTypeFromModelName("NVIDIA Tegra Video Input Device"), 2);
  EXPECT_EQ(optavo::GetPlatformTypeFromModelName("ipu6"), 3);
  EXPECT_EQ(optavo::GetPlatformTypeFromModelName("intel ipu6 isys"), 3);
  EXPECT_EQ(optavo::GetPlatformTypeFromModelName("UVC Camera"), 4);
  EXPECT_EQ(optavo::GetPlatformTypeFromModelName(""), 4);
}

// The whole name must be the prefix followed by a plain decimal number. A leading zero, a sign, a
// trailing letter or seven digits give -1, which cannot be mistaken for a node since numbering
// starts at 0.
TEST(NodeNames, OnlyCanonicalNumbers) {
  EXPECT_EQ(optavo::nodeNumberOf("video0", "video"), 0);
  EXPECT_EQ(optavo::nodeNumberOf("video10", "video"), 10);
  EXPECT_EQ(optavo::nodeNumberOf("media3", "media"), 3);
  EXPECT_EQ(optavo::nodeNumberOf("v4l-subdev12", "v4l-subdev"), 12);
  for (const char* name : {"video", "video01", "video1a", "video-1", "xvideo1", "video 1", "video1234567", "videoX"})
    EXPECT_EQ(optavo::nodeNumberOf(name, "video"), -1) << name;
}

}  // namespace
