// The access layer: its configuration file, opening devices into its table,
// releasing them, and the two legacy download helpers.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Fx3Fixture.h"
#include "firmware/Cyusb.h"

using namespace fx3test;
using optavo::sim::Fx3Controller;

namespace {

using Cyusb = UsbFixture;

// One configuration text and what the access layer must make of it. ids and descriptions run in
// parallel, one element per expected list entry. When result is not 0 the tables and file names
// are not compared, so those fields have no effect in the failing cases.
struct ConfigCase {
  const char* name;
  std::string text;
  int result;  // of cyusb_open with no device attached
  std::vector<std::pair<uint16_t, uint16_t>> ids;
  std::vector<std::string> descriptions;
  std::string logFile;
  std::string pidFile;
};

// The product id of each entry is its position in the list, so a test can tell from the ids which
// entries were kept. The id is written in hex and the description in decimal: entry 98 reads "04b4
// 0062 device 98".
std::string vpdBlock(int lines) {
  std::string text = "<VPD>\n";
  for (int i = 0; i < lines; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "04b4 %04x device %d\n", i, i);
    text += line;
  }
  return text + "</VPD>\n";
}

TEST_F(Cyusb, ConfigurationFileTable) {
  const std::string longDescription(500, 'd');
  // Far longer than a usual line buffer. If the reader took it in pieces, a later piece would no
  // longer begin with '#' and would be taken for a key.
  const std::string longComment = "#" + std::string(10000, 'c') + "\n";
  // In the case of skipped entries, "zz" is not hex, "04b4" stands alone without a product id, and
  // 12345 does not fit 16 bits. The valid entry after them must still be read.
  const ConfigCase cases[] = {
      {"comments and blanks",
       "# comment\n\n   \t \nLogFile = /tmp/cy.log\nPIDFile\t/run/cy.pid\n<VPD>\n# inside\n\n  \n"
       "04b4 00f3 FX3 boot loader\n04B4\t4720\t\tFlash programmer  \n</VPD>\n",
       0,
       {{0x04B4, 0x00F3}, {0x04B4, 0x4720}},
       {"FX3 boot loader", "Flash programmer"},
       "/tmp/cy.log",
       "/run/cy.pid"},
      {"long lines are read whole and descriptions cut to 29 characters",
       longComment + "LogFile=" + std::string(300, 'l') + "\n<VPD>\n04b4 00f3 " + longDescription +
           "\n</VPD>\n",
       0,
       {{0x04B4, 0x00F3}},
       {std::string(29, 'd')},
       std::string(300, 'l'),
       ""},
      {"an entry without a description", "<VPD>\n04b4 00f3\n</VPD>\n", 0, {{0x04B4, 0x00F3}}, {""}, "", ""},
      {"entries that are not two hex numbers are skipped",
       "<VPD>\nzz 00f3 x\n04b4\n12345 1 y\n04b4 0053 ok\n</VPD>\n",
       0,
       {{0x04B4, 0x0053}},
       {"ok"},
       "",
       ""},
      {"a file without a newline at the end",
       "<VPD>\n04b4 00f3 last",
       0,
       {{0x04B4, 0x00F3}},
       {"last"},
       "",
       ""},
      {"an unknown key", "LogFile x\nBogus value\n<VPD>\n04b4 00f3 a\n</VPD>\n", -2, {}, {}, "x", ""},
      {"a list end outside the list is an unknown key", "</VPD>\n", -2, {}, {}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeConfig(c.text);
    int result = 0;
    Printed p = capture([&] { result = optavo::cyusb_open(); });
    EXPECT_EQ(result, c.result);
    const auto& vpd = optavo::cyusb_vpd_table();
    if (c.result == 0) {
      // A fatal check, because the loop below indexes the expected vectors by the size of the real
      // table.
      ASSERT_EQ(vpd.size(), c.ids.size());
      for (size_t i = 0; i < vpd.size(); ++i) {
        EXPECT_EQ(vpd[i].vid, c.ids[i].first);
        EXPECT_EQ(vpd[i].pid, c.ids[i].second);
        EXPECT_EQ(std::string(vpd[i].desc), c.descriptions[i]);
      }
      EXPECT_EQ(optavo::cyusb_log_file(), c.logFile);
      EXPECT_EQ(optavo::cyusb_pid_file(), c.pidFile);
    }
    // Closing also follows the opens that failed, and the next case starts only after the release
    // has been checked.
    optavo::cyusb_close();
    expectReleased();
  }
}

TEST_F(Cyusb, UnknownKeyFailsTheOpenAndTheProcessGoesOn) {
  writeConfig("LogFile x\nBogus value\n");
  int result = 0;
  Printed p = capture([&] { result = optavo::cyusb_open(); });
  EXPECT_EQ(result, -2);
  // The message gives the key alone, without the value that followed it.
  EXPECT_EQ(p.out, "Error in config file " + config().string() + ": Bogus \n");
  // The file is parsed before the bus is looked at, so a bad key ends the open without any
  // enumeration.
  EXPECT_EQ(bus().enumerations(), 0);
  expectReleased();
}

TEST_F(Cyusb, MissingConfigurationFile) {
  // No configuration was written in this test, so the path that config() names does not exist.
  int result = 0;
  Printed p = capture([&] { result = optavo::cyusb_open(); });
  EXPECT_EQ(result, -2);
  EXPECT_NE(p.err.find(config().string() + " file not found. Exiting"), std::string::npos);
}

TEST_F(Cyusb, DeviceListKeepsTheFirst99Entries) {
  // 120 entries against a limit of 99: ids 0 to 98 stay and the rest are dropped. The open itself
  // does not fail for that; it returns 0 because no device is attached.
  writeConfig(vpdBlock(120));
  EXPECT_EQ(optavo::cyusb_open(), 0);
  const auto& vpd = optavo::cyusb_vpd_table();
  ASSERT_EQ(vpd.size(), 99u);
  EXPECT_EQ(vpd.front().pid, 0);
  EXPECT_EQ(vpd.back().pid, 98);
  EXPECT_STREQ(vpd.back().desc, "device 98");
}

TEST_F(Cyusb, OpensListedDevicesInBusOrder) {
  writeConfig(kStandardConfig);
  bus().addDevice(0x046D, 0xC31C);  // not listed
  Fx3Controller::Config programmer;
  programmer.mode = Fx3Controller::Mode::Programmer;
  bus().addController(programmer);
  bus().addController();  // boot loader

  ASSERT_EQ(optavo::cyusb_open(), 2);
  EXPECT_EQ(optavo::cyusb_device_count(), 2);
  // Slots follow the order in which the devices were added to the bus. The unlisted one takes no
  // slot, so the programmer has index 0 and the boot loader index 1.
  EXPECT_EQ(optavo::cyusb_getproduct(optavo::cyusb_gethandle(0)), 0x4720);
  EXPECT_EQ(optavo::cyusb_getproduct(optavo::cyusb_gethandle(1)), 0x00F3);
  EXPECT_EQ(optavo::cyusb_getvendor(optavo::cyusb_gethandle(1)), 0x04B4);
  const optavo::cyusb_dev* first = optavo::cyusb_device(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->is_open, 1);
  EXPECT_EQ(first->busnum, 1);
  EXPECT_EQ(first->devaddr, optavo::cyusb_get_devaddr(first->handle));
  // An index past the last open device or below zero gives a null handle, so callers can probe
  // without knowing the count.
  EXPECT_EQ(optavo::cyusb_gethandle(2), nullptr);
  EXPECT_EQ(optavo::cyusb_gethandle(-1), nullptr);

  optavo::cyusb_close();
  expectReleased();
}

// The table stops at ten devices. The release check after closing matters here, since the
// controller that found no slot must not leave a handle behind.
TEST_F(Cyusb, ElevenControllersOpenTen) {
  writeConfig(kStandardConfig);
  for (int i = 0; i < 11; ++i) bus().addController();
  EXPECT_EQ(optavo::cyusb_open(), 10);
  optavo::cyusb_close();
  expectReleased();
}

TEST_F(Cyusb, OpenByIds) {
  int result = 0;
  // Opening by ids needs no configuration file: none is written in this test, and the second open
  // below still finds its controller.
  Printed p = capture([&] { result = optavo::cyusb_open(0x04B4, 0x4720); });
  EXPECT_EQ(result, -19);
  EXPECT_NE(p.err.find("Device not found"), std::string::npos);

  bus().addController();
  EXPECT_EQ(optavo::cyusb_open(0x04B4, 0x00F3), 1);
  EXPECT_EQ(optavo::cyusb_device_count(), 1);
  EXPECT_EQ(optavo::cyusb_device(0)->pid, 0x00F3);
  optavo::cyusb_close();
  expectReleased();
}

// Three opens follow each other without a close. Each must first give back what the previous one
// held; otherwise 2 + 1 + 2 = 5 handles would be open and the library would be initialised three
// times.
TEST_F(Cyusb, OpeningAgainReleasesWhatTheLastOpenTook) {
  writeConfig(kStandardConfig);
  bus().addController();
  bus().addController();
  EXPECT_EQ(optavo::cyusb_open(), 2);
  EXPECT_EQ(optavo::cyusb_open(0x04B4, 0x00F3), 1);
  EXPECT_EQ(optavo::cyusb_open(), 2);
  EXPECT_EQ(bus().openHandles(), 2);
  EXPECT_EQ(bus().initDepth(), 1);
  optavo::cyusb_close();
  // A second close with nothing left open must change nothing; the release check after it would
  // show an unbalanced count.
  optavo::cyusb_close();
  expectReleased();
}

TEST_F(Cyusb, ErrorTexts) {
  // The codes are libusb's error numbers. 0 is no error code and shares the text of -13.
  const std::pair<int, const char*> cases[] = {
      {-1, "Input/output error\n"},
      {-3, "Access denied (insufficient permissions)\n"},
      {-7, "Operation timed out\n"},
      {-10, "System call interrupted, ( due to signal ? )\n"},
      {-12, "Operation not supported/implemented\n"},
      {-13, "Unknown internal error\n"},
      {0, "Unknown internal error\n"},
  };
  for (const auto& c : cases) {
    Printed p = capture([&] { optavo::cyusb_error(c.first); });
    EXPECT_EQ(p.err, c.second) << c.first;
  }
}

TEST_F(Cyusb, ControlReadAndWriteSetTheDirectionBit) {
  Fx3Controller::Config programmer;
  programmer.mode = Fx3Controller::Mode::Programmer;
  bus().addController(programmer);
  ASSERT_EQ(optavo::cyusb_open(0x04B4, 0x4720), 1);
  unsigned char id[8] = {};
  // Bit 7 of the request type is the USB direction bit, set for device to host. The read is given
  // 0x40 and must send 0xC0, and the write below is given 0xC0 and must send 0x40.
  EXPECT_EQ(optavo::cyusb_control_read(optavo::cyusb_gethandle(0), 0x40, 0xB0, 0, 0, id, 8, 100), 8);
  // The reply is seven characters and a terminating zero, which fill the 8 bytes exactly, so it
  // can be compared as a string.
  EXPECT_STREQ(reinterpret_cast<char*>(id), "FX3PROG");
  unsigned char zero = 0;
  EXPECT_EQ(optavo::cyusb_control_write(optavo::cyusb_gethandle(0), 0xC0, 0xB1, 0, 0, &zero, 1, 100), 1);
  ASSERT_EQ(bus().transfers().size(), 2u);
  EXPECT_EQ(bus().transfers()[0].type, 0xC0);
  EXPECT_EQ(bus().transfers()[1].type, 0x40);
}

TEST_F(Cyusb, LegacyFx3DownloadSendsPiecesOf4096) {
  auto controller = bus().addController();
  // 2500 words are 10000 bytes, which go out as 4096 + 4096 + 1808. A fourth transfer without data
  // then starts the program.
  std::vector<uint32_t> words(2500);
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint32_t>(i * 7);
  const std::string path = image("app.img", optavo::sim::makeFx3Image({{0x40000000, words}}, 0x40000100));
  ASSERT_EQ(optavo::cyusb_open(0x04B4, 0x00F3), 1);

  int result = -1;
  Printed p = capture([&] { result = optavo::cyusb_download_fx3(optavo::cyusb_gethandle(0), path.c_str()); });
  EXPECT_EQ(result, 0);
  EXPECT_NE(p.out.find("File successfully opened"), std::string::npos);
  const auto writes = bus().transfers(0xA0);
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[0].length, 4096);
  EXPECT_EQ(writes[1].length, 4096);
  EXPECT_EQ(writes[2].length, 10000 - 8192);
  // The 32-bit address is split over two request fields, the low half in value and the high half
  // in index. The second piece at 0x40001000 therefore has value 0x1000 and index 0x4000.
  EXPECT_EQ(writes[1].value, 0x1000);
  EXPECT_EQ(writes[1].index, 0x4000);
  // A write of length 0 carries the entry address and starts the program there, here at
  // 0x40000100.
  EXPECT_EQ(writes[3].length, 0);
  EXPECT_EQ(writes[3].value, 0x0100);
  EXPECT_EQ(writes[3].timeoutMs, 1000u);
  EXPECT_EQ(platform_.sleeps, std::vector<unsigned>{1000});
  EXPECT_EQ(controller->mode(), Fx3Controller::Mode::Application);
}

TEST_F(Cyusb, LegacyFx3DownloadRefusesBadImages) {
  bus().addController();
  ASSERT_EQ(optavo::cyusb_open(0x04B4, 0x00F3), 1);
  auto truncated = optavo::sim::makeFx3Image({{0x40000000, std::vector<uint32_t>(64, 1)}}, 0);
  // The whole image has 4 header bytes, 8 bytes of section header and 256 data bytes, so cutting
  // it to 100 leaves the section incomplete.
  truncated.resize(100);
  const std::pair<std::vector<uint8_t>, int> cases[] = {
      {{'X', 'Y', 0, 0xB0, 0, 0, 0, 0}, -22},
      {optavo::sim::makeFx3Image({}, 0, 0x01), -22},
      {truncated, -22},
  };
  for (const auto& c : cases) {
    const std::string path = image("bad.img", c.first);
    int result = 0;
    capture([&] { result = optavo::cyusb_download_fx3(optavo::cyusb_gethandle(0), path.c_str()); });
    EXPECT_EQ(result, c.second);
  }
  int result = 0;
  capture(
      [&] { result = optavo::cyusb_download_fx3(optavo::cyusb_gethandle(0), (dir_ / "none.img").c_str()); });
  EXPECT_EQ(result, -2);
  // Holds for all the refused files together: the image is checked before the first byte is sent,
  // so the controller is never left half loaded.
  EXPECT_TRUE(bus().transfers().empty());
}

// Hex files are plain text, but image() is given bytes; the characters are copied as they are,
// with no terminating zero.
std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

TEST_F(Cyusb, LegacyFx2DownloadHoldsTheCpuInResetAroundTheRecords) {
  bus().addController();
  ASSERT_EQ(optavo::cyusb_open(0x04B4, 0x00F3), 1);
  const std::string hex =
      ":03000000020006F5\n"
      ":0400060075813FE4DD\n"
      ":00000001FF\n"
      ":01001000559A\n";  // after the end record: not sent
  const std::string path = image("fw.hex", text(hex));
  int result = -1;
  Printed p =
      capture([&] { result = optavo::cyusb_download_fx2(optavo::cyusb_gethandle(0), path.c_str(), 0xA0); });
  EXPECT_EQ(result, 0);
  EXPECT_NE(p.out.find("Total bytes downloaded = 7\n"), std::string::npos);
  const auto& t = bus().transfers();
  // Two data records framed by two writes to 0xE600, a 1 before the first record and a 0 after the
  // last. Reading stops at the end record, so the record behind it adds no fifth transfer and the
  // total stays 3 + 4 = 7 bytes.
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].value, 0xE600);
  EXPECT_EQ(t[0].data, std::vector<uint8_t>{1});
  EXPECT_EQ(t[1].value, 0x0000);
  EXPECT_EQ(t[1].data, (std::vector<uint8_t>{0x02, 0x00, 0x06}));
  EXPECT_EQ(t[2].value, 0x0006);
  EXPECT_EQ(t[2].data, (std::vector<uint8_t>{0x75, 0x81, 0x3F, 0xE4}));
  EXPECT_EQ(t[3].value, 0xE600);
  EXPECT_EQ(t[3].data, std::vector<uint8_t>{0});
}

TEST_F(Cyusb, LegacyFx2DownloadRefusesMalformedRecords) {
  bus().addController();
  ASSERT_EQ(optavo::cyusb_open(0x04B4, 0x00F3), 1);
  // The last byte of a record makes its sum zero modulo 256. In the first valid record 03 + 02 +
  // 06 = 0x0B, so F5 is right and F4 is not. The last case has a right checksum, but its second
  // byte would land at 0x10000.
  const char* cases[] = {
      ":FF000000020006F5\n",  // count larger than the line
      ":03000000020006F4\n",  // checksum
      ":0300000002000\n",     // odd length
      "03000000020006F5\n",   // no colon
      ":02FFFF00AABB9B\n",    // runs past the 16-bit address space (checksum right)
  };
  for (const char* c : cases) {
    const std::string path = image("bad.hex", text(c));
    int result = 0;
    capture([&] { result = optavo::cyusb_download_fx2(optavo::cyusb_gethandle(0), path.c_str(), 0xA0); });
    EXPECT_EQ(result, -22) << c;
  }
  // Not even the write to 0xE600 was sent, so the file is checked as a whole before the CPU is
  // stopped.
  EXPECT_TRUE(bus().transfers().empty());
}

// The real system, with /etc/cyusb.conf and the installed default moved
// into the test's folder.
class RedirectingPlatform : public RecordingPlatform {
 public:
  // Maps the path the library asks for to the file that is really used.
  std::map<std::string, std::string> moved;
  // stat and readFile are redirected alike, so a check for the file and the reading of it agree on
  // which file is meant.
  int stat(const char* path, struct stat* st) override {
    return RecordingPlatform::stat(where(path).c_str(), st);
  }
  bool readFile(const std::string& path, std::string& contents) override {
    return RecordingPlatform::readFile(where(path), contents);
  }

 private:
  // Paths without an entry pass through unchanged.
  std::string where(const std::string& path) const {
    auto it = moved.find(path);
    return it == moved.end() ? path : it->second;
  }
};

TEST_F(Cyusb, EtcFirstThenTheInstalledDefault) {
  RedirectingPlatform system;
  system.moved[optavo::kCyusbConfigFile] = (dir_ / "etc.conf").string();
  system.moved[optavo::cyusb_default_config_file()] = (dir_ / "default.conf").string();
  // The replacement is a local object, so the fixture's own platform has to be put back before
  // this test returns.
  optavo::setPlatform(&system);
  optavo::cyusb_set_config_file(optavo::kCyusbConfigFile);
  bus().addController();  // 04b4 00f3

  // Neither file: the error names both, in the order they were looked for.
  int result = 0;
  Printed p = capture([&] { result = optavo::cyusb_open(); });
  EXPECT_EQ(result, -2);
  EXPECT_EQ(p.err, std::string("/etc/cyusb.conf file not found (looked for /etc/cyusb.conf, then ") +
                       optavo::cyusb_default_config_file() + "). Exiting\n");

  // Only the default: it is read.
  writeText(dir_ / "default.conf", "<VPD>\n04b4 00f3 boot loader\n</VPD>\n");
  // The default lists 00f3, the id of the attached controller, so one device opened proves that
  // this file was read.
  EXPECT_EQ(optavo::cyusb_open(), 1);
  // /etc/cyusb.conf wins over it.
  writeText(dir_ / "etc.conf", "<VPD>\n04b4 4720 programmer only\n</VPD>\n");
  // The file in /etc lists only 4720, which is not attached. A result of 0 instead of 1 shows that
  // it replaced the default and was not merged with it.
  EXPECT_EQ(optavo::cyusb_open(), 0);
  optavo::cyusb_close();
  optavo::setPlatform(&platform_);
  expectReleased();
}

TEST_F(Cyusb, InstalledDefaultListsTheControllersIds) {
  optavo::cyusb_set_config_file(OPTAVO_DEFAULT_CYUSB_CONF);
  for (const uint16_t product : {0x00F3, 0x4720, 0x0053}) {
    optavo::sim::Fx3Controller::Config config;
    // The same simulated controller is attached three times, each time under another product id,
    // so that each id in the installed list has a device to match.
    config.bootProductId = product;
    bus().addController(config);
  }
  bus().addDevice(0x04B4, 0x00C3);  // an application, not listed
  EXPECT_EQ(optavo::cyusb_open(), 3);
  std::vector<uint16_t> pids;
  for (const auto& v : optavo::cyusb_vpd_table()) {
    EXPECT_EQ(v.vid, 0x04B4);
    pids.push_back(v.pid);
  }
  // Compares the whole list in its order, so adding, removing or moving an entry in the installed
  // file makes this fail.
  EXPECT_EQ(pids, (std::vector<uint16_t>{0x00F3, 0x4720, 0x0053}));
  optavo::cyusb_close();
  expectReleased();
}

}  // namespace
