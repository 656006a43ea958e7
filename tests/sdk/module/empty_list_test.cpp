// The reset and the on-sensor profile command do nothing, successfully,
// when the handle's last device list came back empty: the camera is gone
// and nothing may be sent to whatever node the session still holds.
#include <string>
#include <vector>

#include "../CameraOnBoard.h"

namespace optavo::test {
namespace {

struct EmptyListCase {
  const char* name;
  const char* board;
};

const EmptyListCase kCases[] = {
    {"UsbAp1302", "usb-ap1302.json"},
    // A QAMS module takes the command through its register 0x3178.
    {"UsbQams", "usb-qams.json"},
};

class EmptyList : public CameraOnBoard, public ::testing::WithParamInterface<EmptyListCase> {};

TEST_P(EmptyList, ResetAndProfileCommandSendNothing) {
  const EmptyListCase& c = GetParam();
  ASSERT_EQ(openFile(c.board, 0), 0);

  // The camera goes away and a new list finds nothing.
  board().unplug("/dev/video0");
  std::vector<std::string> names;
  cam().GetVideoDeviceList(names);
  ASSERT_TRUE(names.empty());
  transcript().clear();

  EXPECT_EQ(cam().ResetUVC(), 0);
  for (uint8_t command : {0, 1, 2}) EXPECT_EQ(cam().GotoSaveOSPProfile(command), 0) << int{command};
  EXPECT_TRUE(transcript().of("xu").empty());
  EXPECT_TRUE(transcript().of("i2c").empty());
  EXPECT_TRUE(transcript().of("ioctl").empty());
  EXPECT_TRUE(transcript().of("sleep").empty());
}

INSTANTIATE_TEST_SUITE_P(Table, EmptyList, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EmptyListCase>& p) {
                           return std::string(p.param.name);
                         });

// The same camera with a list that still holds it: both are sent.
TEST_F(CameraOnBoard, ResetAndProfileCommandGoOutWithAListedCamera) {
  ASSERT_EQ(openFile("usb-ap1302.json", 0), 0);
  EXPECT_EQ(cam().ResetUVC(), 0);
  EXPECT_EQ(cam().GotoSaveOSPProfile(1), 0);
  const auto queries = xuQueries(transcript());
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[0].selector, 3);
  EXPECT_EQ(queries[0].bytes, Bytes{1});
  EXPECT_EQ(queries[1].selector, 7);
  EXPECT_EQ(queries[1].bytes, Bytes{1});
}

}  // namespace
}  // namespace optavo::test
