// Checks of QAMS firmware files, on bytes in memory; and the flashing run's
// refusals of bad files, which must come before any device is touched.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FirmwareFiles.h"
#include "OptavoCam.h"
#include "firmware/FirmwareFile.h"
#include "platform/Platform.h"

using optavo::QamsFileCheck;
using optavo::test::Bytes;
using optavo::test::qamsFile;

namespace {

TEST(QamsFirmwareFile, Checks) {
  // The arguments of qamsFile are control address and length, then boot data address and length.
  // Two further numbers, where given, are the bytes really stored for each part, which is how cut
  // files are made. Option 0 needs both parts, option 1 the control part and option 2 the boot
  // data. The flash ends at 0x20000: 0x1FF00 + 0x101 = 0x20001 is one byte too far, while 0x10000
  // + 0x10000 just fits.
  struct Case {
    const char* name;
    Bytes file;
    int option;
    QamsFileCheck expected;
  } cases[] = {
      {"both parts", qamsFile(0x0, 0x100, 0x10000, 0x80), 0, QamsFileCheck::Ok},
      {"control only", qamsFile(0x0, 0x100, 0x10000, 0), 1, QamsFileCheck::Ok},
      {"boot data only", qamsFile(0x0, 0x100, 0x10000, 0x80), 2, QamsFileCheck::Ok},
      {"parts up to the flash end", qamsFile(0x0, 0x10000, 0x10000, 0x10000), 0, QamsFileCheck::Ok},
      {"header only", qamsFile(0x0, 0, 0x10000, 0), 0, QamsFileCheck::NoData},
      {"shorter than a header", Bytes(7, 0), 0, QamsFileCheck::NoData},
      {"control address out of flash", qamsFile(0x20001, 0, 0x10000, 0x80), 0, QamsFileCheck::ControlAddress},
      {"control too long", qamsFile(0x1FF00, 0x101, 0x0, 0x80, 0, 0x80), 0, QamsFileCheck::ControlLength},
      {"boot data address out of flash", qamsFile(0, 0x10, 0x20004, 0x80), 0, QamsFileCheck::BootdataAddress},
      {"boot data ends at 0x20001", qamsFile(0, 0x10, 0x10000, 0x10001), 0, QamsFileCheck::BootdataLength},
      // Address + length wraps in 32 bits; 64-bit sums catch it.
      {"control length wraps", qamsFile(0x100, 0xFFFFFF00u, 0x10000, 0x80, 0, 0x80), 0,
       QamsFileCheck::ControlLength},
      {"boot data length wraps", qamsFile(0, 0x10, 0x10000, 0xFFFF0001u, 0x10, 4), 0,
       QamsFileCheck::BootdataLength},
      {"option 0 without boot data", qamsFile(0x0, 0x100, 0x10000, 0), 0, QamsFileCheck::ZeroLength},
      {"option 1 without control", qamsFile(0x0, 0, 0x10000, 0x80), 1, QamsFileCheck::ZeroLength},
      {"option 2 without boot data", qamsFile(0x0, 0x100, 0x10000, 0), 2, QamsFileCheck::ZeroLength},
      {"option 3", qamsFile(0x0, 0x100, 0x10000, 0x80), 3, QamsFileCheck::UnknownOption},
      {"option -1", qamsFile(0x0, 0x100, 0x10000, 0x80), -1, QamsFileCheck::UnknownOption},
      {"option 1 range inverted", qamsFile(0x10000, 0x100, 0x8000, 0x80), 1, QamsFileCheck::InvertedRange},
      {"option 1 range empty", qamsFile(0x8000, 0x100, 0x8000, 0x80), 1, QamsFileCheck::InvertedRange},
      {"control part cut short", qamsFile(0x0, 0x100, 0x10000, 0x80, 0x80, 0), 1, QamsFileCheck::Truncated},
      {"boot data part cut short", qamsFile(0x0, 0x100, 0x10000, 0x80, 0x100, 0x7F), 0,
       QamsFileCheck::Truncated},
      {"boot data cut short, control only", qamsFile(0x0, 0x100, 0x10000, 0x80, 0x100, 0x7F), 1,
       QamsFileCheck::Ok},
  };
  for (const auto& c : cases) {
    optavo::QamsFirmware fw;
    EXPECT_EQ(optavo::checkQamsFirmware(c.file.data(), c.file.size(), c.option, fw), c.expected) << c.name;
    // The offsets are only compared for accepted files. The control part follows the 20-byte
    // header and the boot data follows the control part, so a control length of 0x100 puts the
    // boot data at 276.
    if (c.expected == QamsFileCheck::Ok) {
      EXPECT_EQ(fw.controlOffset, 20u) << c.name;
      EXPECT_EQ(fw.bootdataOffset, 20u + fw.header.controlLength) << c.name;
    }
  }
}

TEST(QamsFirmwareFile, LocatesTheBootdataHeader) {
  size_t offset = 0;
  size_t available = 0;
  Bytes f = qamsFile(0, 0x8000, 0x10000, 200);
  ASSERT_TRUE(optavo::locateQamsBootdataHeader(f.data(), f.size(), offset, available));
  // 0x8000 control bytes after the 20-byte header give 0x8014.
  EXPECT_EQ(offset, 0x8014u);
  // 200 bytes follow, but no more than one boot data header is offered.
  EXPECT_EQ(available, sizeof(OpHeaderV3));

  f = qamsFile(0, 0x10, 0x10000, 100);
  ASSERT_TRUE(optavo::locateQamsBootdataHeader(f.data(), f.size(), offset, available));
  // With fewer bytes left than a full header, available tells how many there are. The call still
  // succeeds, so callers must look at this number before they read fields.
  EXPECT_EQ(available, 100u);

  f = qamsFile(0, 0x100, 0x10000, 0, 0x80, 0);  // control length past the end of the file
  EXPECT_FALSE(optavo::locateQamsBootdataHeader(f.data(), f.size(), offset, available));
  f = qamsFile(0, 0xFFFFFFF0u, 0x10000, 0, 0x10, 0);  // control length past the flash
  EXPECT_FALSE(optavo::locateQamsBootdataHeader(f.data(), f.size(), offset, available));
  // One byte short of the 20-byte file header.
  EXPECT_FALSE(optavo::locateQamsBootdataHeader(f.data(), 19, offset, available));
}

// The system platform that records every device access: a refused file
// must not reach a device node or an ioctl.
class DeviceWatch : public optavo::SystemPlatform {
 public:
  int open(const char* path, int flags) override {
    // Matches the first five characters only, so any path below /dev/ is noted. The call is still
    // passed on, as is the ioctl below, so the library behaves as it would without the watch.
    if (std::strncmp(path, "/dev/", 5) == 0) devices.push_back(path);
    return SystemPlatform::open(path, flags);
  }
  int ioctl(int fd, unsigned long request, void* arg) override {
    ++ioctls;
    return SystemPlatform::ioctl(fd, request, arg);
  }
  std::vector<std::string> devices;
  int ioctls = 0;
};

TEST(FlashQAMSFirmware, RefusesBadFilesBeforeAnyPacket) {
  optavo::test::TempFolder folder;
  struct Case {
    const char* name;
    Bytes file;
    int option;
  } cases[] = {
      {"boot data ends at 0x20001", qamsFile(0, 0x10, 0x10000, 0x10001, 0x10, 4), 0},
      {"control address out of flash", qamsFile(0x30000, 0x10, 0x10000, 0x10), 0},
      {"exactly 20 bytes", qamsFile(0, 0, 0x10000, 0), 0},
      {"option 1 without control", qamsFile(0, 0, 0x10000, 0x10), 1},
      {"option 3", qamsFile(0, 0x10, 0x10000, 0x10), 3},
      {"part past the end of the file", qamsFile(0, 0x10, 0x10000, 0x1000, 0x10, 0x10), 0},
  };
  DeviceWatch watch;
  optavo::setPlatform(&watch);
  // Made after the watch is installed, so device access by the constructor would be recorded too.
  OptavoCam cam;  // a USB QAMS module until opened otherwise
  for (const auto& c : cases) {
    // The path returned by write() is a temporary, but it lives until the end of the whole
    // expression and so outlasts the call.
    EXPECT_EQ(cam.FlashQAMSFirmware(folder.write("fw.bin", c.file).c_str(), c.option, 1, 0), -1) << c.name;
  }
  EXPECT_EQ(cam.FlashQAMSFirmware(folder.missing().c_str(), 0, 1, 0), -1);
  EXPECT_EQ(cam.FlashQAMSFirmware(nullptr, 0, 1, 0), -1);
  // The watch is a local object and must be detached before it is destroyed.
  optavo::setPlatform(nullptr);
  // Checked once for all the refusals, including the missing file and the null path.
  EXPECT_TRUE(watch.devices.empty());
  EXPECT_EQ(watch.ioctls, 0);
}

}  // namespace
