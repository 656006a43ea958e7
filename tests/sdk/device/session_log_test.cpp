// The error lines of opening and closing a camera, as a client's log shows
// them.
#include <cerrno>
#include <string>
#include <vector>

#include "../CameraOnBoard.h"
#include "../LibraryLog.h"

namespace optavo::test {
namespace {

TEST(SessionLog, OpenAndCloseErrorLines) {
  LibraryLog log;
  ASSERT_TRUE(log.ok());
  sim::SimBoard board(boardFile("usb-ap1302.json"));
  board.install();
  {
    OptavoCam cam;
    std::vector<std::string> names;
    ASSERT_EQ(cam.GetVideoDeviceList(names), 0);
    log.take();

    // A node that does not open: two lines, the first without the prefix.
    board.failOpen("/dev/video0", EBUSY, 1);
    EXPECT_EQ(cam.Open(0), -1);
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
    EXPECT_EQ(LibraryLog::count(lines, "error", "", "Error opening device"), 1u);
    EXPECT_EQ(LibraryLog::count(lines, "error", "Open", "Error opening device"), 1u);
    EXPECT_EQ(lines[0].function, "") << "the line without the prefix comes first";

    // The controller's firmware version cannot be read: logged, still open.
    board.failXuQuery("/dev/video0", 1, EIO, -1);
    EXPECT_EQ(cam.Open(0), 0);
    lines = log.take();
    EXPECT_EQ(LibraryLog::count(lines, "error", "Open", "GetUSBFirmwareVersion failed"), 1u)
        << testing::PrintToString(lines);

    // Closing twice: the second close has no node.
    EXPECT_EQ(cam.Close(), 0);
    EXPECT_TRUE(log.take().empty());
    EXPECT_EQ(cam.Close(), -1);
    lines = log.take();
    EXPECT_EQ(LibraryLog::count(lines, "error", "Close", "Invalid file descriptor"), 1u)
        << testing::PrintToString(lines);
  }
  board.uninstall();
}

}  // namespace
}  // namespace optavo::test
