// Values that would wrap or alias on the way to the camera are refused
// before any transfer: I2C addresses beyond 7 bits, a throughput the
// register cannot hold, a MIPI exposure time beyond the control's signed
// range, property ids outside the 17 properties, and mode values that are
// not modes (on USB cameras as on MIPI cameras).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../CameraOnBoard.h"
#include "OpLog.h"
#include "WaitLimit.h"

namespace {

using optavo::test::CameraOnBoard;
using optavo::test::countEvents;
using optavo::test::xuQueries;

// One call that must be turned down. The name is printed when a check fails; the call receives the
// fixture's camera, so a row can be written before it is known which camera is open.
struct Refused {
  const char* name;
  std::function<int(OptavoCam&)> call;
};

class RefusedValues : public CameraOnBoard {
 protected:
  // Every call gives -1 and nothing reaches the camera.
  void expectRefused(const std::vector<Refused>& cases) {
    for (const Refused& c : cases) {
      // Cleared for each case, so traffic from opening the camera or from an earlier row is not
      // counted against this one.
      transcript().clear();
      EXPECT_EQ(c.call(cam()), -1) << c.name;
      EXPECT_TRUE(xuQueries(transcript()).empty()) << c.name;
      // Three kinds of control traffic are ruled out: setting, getting and asking for a range. A
      // call that returned -1 only after asking the driver would still fail here.
      EXPECT_EQ(countEvents(transcript(), "ioctl", "S_CTRL"), 0u) << c.name;
      EXPECT_EQ(countEvents(transcript(), "ioctl", "G_CTRL"), 0u) << c.name;
      EXPECT_EQ(countEvents(transcript(), "ioctl", "QUERYCTRL"), 0u) << c.name;
    }
  }
};

TEST_F(RefusedValues, UsbAp1302Camera) {
  ASSERT_EQ(openFile("usb-ap1302.json", 0), 0);
  uint8_t data[2] = {};
  // The rows capture these by reference. That holds because expectRefused runs each call before it
  // returns.
  long value = 0, minimum = 0, maximum = 0, step = 0, def = 0, flags = 0;
  int automatic = 0;
  // Each value would turn into another valid one if it were cut to its field. 0x80 << 1 is 0x100,
  // which leaves address byte 0x00; 1024 x 64 is 65536, which leaves 0 in 16 bits.
  expectRefused({
      // 0xD4 << 1 would be 0xA8 on the wire: the EEPROM at 0x54.
      {"generic I2C read at 0xD4", [&](OptavoCam& c) { return c.GenI2CRead(0xD4, 2, 0, 2, data); }},
      {"generic I2C write at 0x80", [&](OptavoCam& c) { return c.GenI2CWrite(0x80, 2, 0, 2, data); }},
      {"throughput 1024 (x 64 is 65536)", [](OptavoCam& c) { return c.SetThroughPut(1024); }},
      {"throughput 65535", [](OptavoCam& c) { return c.SetThroughPut(65535); }},
      {"exposure mode -1",
       [](OptavoCam& c) { return c.SetAutoExposureMode(static_cast<AE_MODE_STATUS>(-1)); }},
      {"exposure mode 1", [](OptavoCam& c) { return c.SetAutoExposureMode(static_cast<AE_MODE_STATUS>(1)); }},
      {"white balance 3",
       [](OptavoCam& c) { return c.SetAutoWhiteBalanceMode(static_cast<AWB_MODE_STATUS>(3)); }},
      {"flip 99", [](OptavoCam& c) { return c.SetFlipMode(static_cast<FLIP_MODE>(99)); }},
      {"flip -1", [](OptavoCam& c) { return c.SetFlipMode(static_cast<FLIP_MODE>(-1)); }},
      {"effect 5", [](OptavoCam& c) { return c.SetEffectMode(static_cast<EFFECT_MODE>(5)); }},
      {"flicker 1", [](OptavoCam& c) { return c.SetFlickMode(static_cast<FLICK_MODE>(1)); }},
      {"set property 17", [](OptavoCam& c) { return c.SetPropertyValue(CAPTURE_PROP_MAX, 5, 0); }},
      {"set property -1",
       [](OptavoCam& c) { return c.SetPropertyValue(static_cast<CAPTURE_PROPETIES>(-1), 5, 0); }},
      {"get property 17",
       [&](OptavoCam& c) { return c.GetPropertyValue(CAPTURE_PROP_MAX, value, automatic); }},
      {"property range 40",
       [&](OptavoCam& c) {
         return c.GetPropertyRange(static_cast<CAPTURE_PROPETIES>(40), minimum, maximum, step, def, flags);
       }},
  });

  // The edges still go through.
  uint16_t throughput = 0;
  // 1023 x 64 is 65472, the largest multiple of 64 that 16 bits hold. The getter must give back
  // 1023, not the scaled value.
  EXPECT_EQ(cam().SetThroughPut(1023), 0);
  EXPECT_EQ(cam().GetThroughPut(throughput), 0);
  EXPECT_EQ(throughput, 1023);
  // 0x54 << 1 is 0xA8, the very byte that 0xD4 would have been cut to, so a device does answer
  // there.
  EXPECT_EQ(cam().GenI2CRead(0x54, 2, 0, 2, data), 0);
  // Starts at a mode other than the one set, so the getter has to overwrite it for the check to
  // pass.
  FLIP_MODE flip = FLIP_NORMAL;
  EXPECT_EQ(cam().SetFlipMode(FLIP_ROTATE_180), 0);
  EXPECT_EQ(cam().GetFlipMode(flip), 0);
  EXPECT_EQ(flip, FLIP_ROTATE_180);
  EXPECT_EQ(cam().SetFlickMode(_60HZ), 0);
}

TEST_F(RefusedValues, MipiExposureTimeBeyondTheSignedControl) {
  ASSERT_EQ(openFile("jetson-8-qams.json", 0), 1);
  // Read as signed 32-bit numbers these would be -2147483648 and -1.
  expectRefused({
      {"exposure 2^31", [](OptavoCam& c) { return c.SetExposureTime(0x80000000u); }},
      {"exposure 2^32 - 1", [](OptavoCam& c) { return c.SetExposureTime(0xFFFFFFFFu); }},
  });
  transcript().clear();
  // 0x7FFFFFFF is the largest signed value. Only the single S_CTRL is checked, not what the call
  // returns.
  cam().SetExposureTime(0x7FFFFFFF);
  EXPECT_EQ(countEvents(transcript(), "ioctl", "S_CTRL"), 1u);
}

// An extension-unit failure is logged once, under the operation's name.
TEST_F(RefusedValues, ExtensionUnitFailureIsLoggedOnceByItsOperation) {
  ASSERT_EQ(openFile("usb-ap1302.json", 0), 0);
  // The process id keeps test processes running side by side out of each other's log.
  const std::string folder = ::testing::TempDir() + "xu-log-" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  ASSERT_EQ(optavo::oplog().SetOpLogPath(folder.c_str()), 0);

  // Each row pairs an operation with the selector its first query uses; the name is also the tag
  // expected in the log.
  const struct {
    const char* name;
    int selector;
    std::function<int(OptavoCam&)> call;
  } cases[] = {
      {"GetSensorUID", 4,
       [](OptavoCam& c) {
         uint8_t uid[16];
         return c.GetSensorUID(uid);
       }},
      {"UVC_AP1302_I2C_Read", 5,
       [](OptavoCam& c) {
         uint16_t v = 0;
         return c.UVC_AP1302_I2C_Read(0x7000, v);
       }},
      {"UVC_AP1302_I2C_Write", 5, [](OptavoCam& c) { return c.UVC_AP1302_I2C_Write(0x7000, 1); }},
      {"GenI2CRead", 6,
       [](OptavoCam& c) {
         uint8_t b[2];
         return c.GenI2CRead(0x54, 2, 0, 2, b);
       }},
      {"ResetUVC", 3, [](OptavoCam& c) { return c.ResetUVC(); }},
      {"GotoProgramMode", 2, [](OptavoCam& c) { return c.GotoProgramMode(); }},
  };
  for (const auto& c : cases) {
    // The count of 1 is used up by the call on the next line, so no failure is left over for a
    // later row, even where two rows share selector 5.
    board().failXuQuery("/dev/video0", static_cast<uint8_t>(c.selector), EIO, 1);
    EXPECT_EQ(c.call(cam()), -1) << c.name;
  }
  // The log may reach the file later than the call returns. Once this last line is there, the
  // lines logged before it are expected to be there too.
  const std::string marker = "end-of-extension-unit-cases";
  optavo::oplog().error("%s", marker.c_str());
  std::string text;
  for (optavo_test::Deadline limit(std::chrono::seconds(30));
       !limit.passed() && text.find(marker) == std::string::npos;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Opened anew in each round to see what was appended. A file that does not exist yet gives an
    // empty text, and the loop goes on until the limit.
    std::ifstream in(folder + "/OpLog.log");
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  size_t lines = 0;
  for (size_t at = text.find("extension fail"); at != std::string::npos;
       at = text.find("extension fail", at + 1))
    ++lines;
  // Six failures must give six lines; a second layer reporting the same failure would raise the
  // count.
  EXPECT_EQ(lines, std::size(cases));
  // The total alone would not show a wrong name. The brackets keep a name from matching inside a
  // longer one.
  for (const auto& c : cases)
    EXPECT_NE(text.find(std::string("[") + c.name + "]"), std::string::npos) << c.name;
  std::filesystem::remove_all(folder);
}

}  // namespace
