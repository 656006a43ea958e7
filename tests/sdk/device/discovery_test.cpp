// Camera discovery, open and close, and capture formats on simulated boards:
// what a client sees in the device list of each board family, what crosses
// the buses while it is built, and the session and format calls after it.
#include <gtest/gtest.h>
#include <linux/v4l2-subdev.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OptavoCam.h"
#include "sim/BoardFiles.h"
#include "sim/SimBoard.h"

using optavo::test::boardFile;

// Shown in failure messages.
std::ostream& operator<<(std::ostream& out, const DeviceListData& d) {
  return out << "{" << d.name << ", " << d.devicePath << ", " << d.serialNumber << ", " << d.port << "}";
}

// Sits at global scope rather than in the unnamed namespace below, so it is the same type for any
// code that names it. It only forwards its arguments and the result. Going by the tests that use
// it, the result is an index, or -1 where name and bus have no match.
struct OptavoCamTestPeer {
  static int ipuCameraIndex(OptavoCam& cam, const std::string& name, int bus) {
    return cam.GetDeviceNameFromIPUCameraMap(name, bus);
  }
};

namespace {

using optavo::sim::SimBoard;
using Json = nlohmann::json;

// One expected row of the device list. Serial and port stay empty strings for a camera that has
// none, and are compared like the other two fields.
struct Entry {
  std::string name, node, serial, port;
};

// Takes the expected row on the left and the listed device on the right; one differing field is
// enough to make them unequal.
bool operator==(const Entry& a, const DeviceListData& b) {
  return a.name == b.name && a.node == b.devicePath && a.serial == b.serialNumber && a.port == b.port;
}

// The four fields of an OpFormat that the tests compare. The mode tables fill this by position, so
// a change in field order changes what they mean.
struct Mode {
  uint16_t width, height, fps;
  OP_IMAGE_FORMAT format;
};

// Keeps the order of the listed formats, so comparing the result with a table checks their order
// as well as their content.
std::vector<Mode> modesOf(const std::vector<OpFormat>& formats) {
  std::vector<Mode> out;
  for (const auto& f : formats) out.push_back({f.width, f.height, f.framerate, f.format});
  return out;
}

// Comparing two vectors of Mode with EXPECT_EQ relies on this operator, and it is found because it
// shares a namespace with Mode.
bool operator==(const Mode& a, const Mode& b) {
  return a.width == b.width && a.height == b.height && a.fps == b.fps && a.format == b.format;
}

std::ostream& operator<<(std::ostream& out, const Mode& m) {
  return out << m.width << "x" << m.height << "@" << m.fps << "/" << m.format;
}

// Fixture for one simulated board and one camera object. A test calls use() first, then list()
// where it needs positions to open. Tests that loop over boards end each round with TearDown()
// themselves; the framework's own call after the test then finds both pointers empty and does
// nothing.
class Discovery : public ::testing::Test {
 protected:
  // The board is installed before the camera object exists, so the camera meets the simulated
  // nodes from its construction on. Call TearDown() before a second use(), or the old camera is
  // still alive while its board is replaced.
  void use(const Json& description) {
    board_ = std::make_unique<SimBoard>(description);
    board_->install();
    cam_ = std::make_unique<OptavoCam>();
  }
  void use(const char* file) { use(boardFile(file)); }
  void TearDown() override {
    cam_.reset();  // its close goes to the board
    // The pointer is empty when a test has already torn down by hand, or never called use().
    if (board_) {
      // Runs after the camera is destroyed, so each test that installed a board also checks that
      // no node stays open, even if the test never called Close().
      EXPECT_TRUE(board_->openNodes().empty());
      board_->uninstall();
      board_.reset();
    }
  }

  // Starts with a made-up entry, so a call that appends to the caller's vector instead of
  // replacing its content shows up as one device too many.
  std::vector<DeviceListData> list() {
    std::vector<DeviceListData> devices{{"stale", "", "", ""}};
    EXPECT_EQ(cam_->GetVideoDeviceListWithLocation(devices), 0);
    return devices;
  }

  // The failed size check returns from this helper only, before the loop could index past the
  // shorter list; the calling test goes on with its next line.
  void expectList(const std::vector<Entry>& expected) {
    auto devices = list();
    ASSERT_EQ(devices.size(), expected.size());
    // Entry has no stream operator, so the position and the device actually listed are added to
    // the message by hand.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(expected[i] == devices[i]) << i << ": " << devices[i];
  }

  // Counts the events of one kind whose detail contains the given text anywhere. A search for
  // empty text succeeds at position 0, so passing it counts all events of that kind.
  size_t eventsOf(const std::string& kind, const std::string& part) const {
    size_t n = 0;
    for (const auto& e : board_->transcript().of(kind))
      if (e.detail.find(part) != std::string::npos) ++n;
    return n;
  }

  // Declared before the camera, so the camera is destroyed first if the fixture goes away without
  // a TearDown() that released them.
  std::unique_ptr<SimBoard> board_;
  std::unique_ptr<OptavoCam> cam_;
};

// ---- device lists -----------------------------------------------------------

TEST_F(Discovery, UsbCameraIsListedOnceWithItsCaptureNode) {
  // The capture node comes first also where the metadata node's number has
  // one digit more (video9, video10). The platform nodes that take the
  // numbers below belong to no camera module and are left out.
  for (int video : {0, 9}) {
    SCOPED_TRACE(video);
    Json description = boardFile("usb-ap1302.json");
    // For 0 this adds nothing. For 9 it adds platform nodes 0 to 8, and the camera is then
    // expected at /dev/video9.
    for (int n = 0; n < video; ++n)
      description["videoNodes"].push_back(
          {{"video", n}, {"driver", "vivid"}, {"card", "vivid"}, {"busInfo", "platform:vivid-" + std::to_string(n)}});
    use(description);
    const std::string node = "/dev/video" + std::to_string(video);
    expectList({{"Optavo AP1302 USB Camera(" + node + ")", node, "AP1302-000123", ""}});

    std::vector<std::string> names;
    EXPECT_EQ(cam_->GetVideoDeviceList(names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"Optavo AP1302 USB Camera(" + node + ")"});

    // The argument is a position in the list, not a node number: the camera is at position 0 even
    // when its node is /dev/video9.
    ASSERT_EQ(cam_->Open(0), 0);
    std::vector<OpFormat> formats;
    EXPECT_EQ(cam_->GetCaptureFormatList(formats), 0);
    EXPECT_FALSE(formats.empty());
    // Ends this round, closing the camera and removing its board before the next description is
    // installed.
    TearDown();
  }
}

TEST_F(Discovery, JetsonListsItsEightModulesWithPortsAndProductNames) {
  for (bool changingTopology : {false, true}) {
    SCOPED_TRACE(changingTopology);
    Json description = boardFile("jetson-8-qams.json");
    // The second round adds a topology fault on the media device. The expected list is the same
    // for both rounds, so the fault must neither lose a module nor list one twice.
    if (changingTopology) description["faults"] = Json::array({{{"topologyChanges", 3}, {"node", "/dev/media0"}}});
    use(description);
    std::vector<Entry> expected;
    // On this board the port number equals the video node number: the module on /dev/video5 has
    // port "5". These modules have no serial number.
    for (int i = 0; i < 8; ++i) {
      const std::string node = "/dev/video" + std::to_string(i);
      expected.push_back({"QAMS-AR0234(" + node + ")", node, "", std::to_string(i)});
    }
    expectList(expected);
    TearDown();
  }
}

TEST_F(Discovery, SecondListCallReusesTheMipiScan) {
  use("mixed.json");
  const std::vector<Entry> expected = {
      {"QAMS-AR0234(/dev/video0)", "/dev/video0", "", "0"},
      {"QAMS-AR0234(/dev/video1)", "/dev/video1", "", "1"},
      {"Optavo AP1302 USB Camera(/dev/video2)", "/dev/video2", "AP1302-000123", ""},
      {"Optavo JMS-AR0234 USB Camera(/dev/video4)", "/dev/video4", "JMS0000456", ""},
  };
  expectList(expected);
  // Shows that the first call did use bus 9; without this, the zero counts below would also hold
  // for a board that is never probed.
  EXPECT_GT(eventsOf("i2c", "/dev/i2c-9"), 0u);

  // From here the transcript holds only what the second list call causes.
  board_->transcript().clear();
  expectList(expected);
  EXPECT_EQ(eventsOf("i2c", ""), 0u);
  EXPECT_EQ(eventsOf("open", "/dev/i2c"), 0u);
  EXPECT_EQ(eventsOf("open", "/dev/media"), 0u);
  EXPECT_EQ(eventsOf("run", ""), 0u);
}

TEST_F(Discovery, Imx8mmModuleIsFoundThroughItsSubdeviceName) {
  use("imx8mm.json");
  expectList({{"QAMS-AR0234(/dev/video0)", "/dev/video0", "", ""}});
  // Open() returns 1 for a MIPI module, 0 for a USB camera and -1 on failure, so success is not
  // simply zero.
  ASSERT_EQ(cam_->Open(0), 1);
  EXPECT_EQ(cam_->GetSubaddress(), 0x3c);
  EXPECT_GT(eventsOf("i2c", "/dev/i2c-2 0x3c"), 0u);

  // Listed from the video node on i.MX boards.
  std::vector<OpFormat> formats;
  ASSERT_EQ(cam_->GetCaptureFormatList(formats), 0);
  EXPECT_EQ(formats.size(), 4u);
}

TEST_F(Discovery, Ipu6ListsItsModulesAndReadsTheCameraMap) {
  use("ipu6.json");
  expectList({{"QAMS-AR0234(/dev/video0)", "/dev/video0", "", ""},
              {"QAMS-AR0234(/dev/video1)", "/dev/video1", "", ""}});
  // Name and bus must both match: the same name gives index 0 on bus 1 and index 1 on bus 2. Bus 3
  // has no such module, and the right bus with another sensor's name finds nothing either.
  EXPECT_EQ(OptavoCamTestPeer::ipuCameraIndex(*cam_, "QAMS-AR0234", 1), 0);
  EXPECT_EQ(OptavoCamTestPeer::ipuCameraIndex(*cam_, "QAMS-AR0234", 2), 1);
  EXPECT_EQ(OptavoCamTestPeer::ipuCameraIndex(*cam_, "QAMS-AR0234", 3), -1);
  EXPECT_EQ(OptavoCamTestPeer::ipuCameraIndex(*cam_, "QAMS-OV9281", 1), -1);
}

TEST_F(Discovery, IpuCameraMapWithoutFileOrSensors) {
  // Three maps that hold no match: no file, a root element without sensors, and a sensor entry
  // whose video node name belongs to another sensor.
  for (const char* xml : {"", "<CameraSettings/>", "<CameraSettings><Sensor name=\"qams-ar0234-1\">"
                                                     "<MediaCtlConfig><videonode name=\"ov 1-0010\"/>"
                                                     "</MediaCtlConfig></Sensor></CameraSettings>"}) {
    SCOPED_TRACE(xml);
    Json description = boardFile("ipu6.json");
    if (*xml)
      description["files"]["/etc/camera/ipu_adl/sensors/qams.xml"] = xml;
    else
      description.erase("files");
    use(description);
    EXPECT_EQ(OptavoCamTestPeer::ipuCameraIndex(*cam_, "QAMS-AR0234", 1), -1);
    TearDown();
  }
}

TEST_F(Discovery, MediaDeviceOfAnotherModelIsSkipped) {
  Json description = boardFile("mixed.json");
  // Only the model string changes. Both MIPI modules drop out of the list while the USB cameras
  // stay, and the silent I2C buses show that the modules were not probed either.
  description["media"][0]["model"] = "Some Other Capture Device";
  use(description);
  expectList({{"Optavo AP1302 USB Camera(/dev/video2)", "/dev/video2", "AP1302-000123", ""},
              {"Optavo JMS-AR0234 USB Camera(/dev/video4)", "/dev/video4", "JMS0000456", ""}});
  EXPECT_EQ(eventsOf("i2c", ""), 0u);
}

TEST_F(Discovery, MipiModuleWithoutHeaderIsNamedBySensorOrLeftOut) {
  Json description = boardFile("jetson-8-qams.json");
  description["i2cBuses"][0]["devices"].erase(0);  // port 0 answers nothing
  use(description);
  auto devices = list();
  // The silent module keeps its place in the list, so the positions of the other seven do not
  // shift.
  ASSERT_EQ(devices.size(), 8u);
  // A QAMS sensor name stands in for the product name it cannot read.
  EXPECT_EQ(devices[0].name, "qams 9-003c(/dev/video0)");
  EXPECT_EQ(devices[0].port, "0");
  EXPECT_EQ(devices[1].name, "QAMS-AR0234(/dev/video1)");
}

TEST_F(Discovery, VersionOneProductNameIsBoundedByItsBuffer) {
  // A version-1 module keeps its name behind a length byte at register 1 of
  // the EEPROM at 0x54; the length comes from the device.
  auto hex = [](const std::string& text) {
    // Turns text into the hex digits the board description expects: "q" becomes "71". The loop
    // variable is unsigned, so a byte above 127 cannot give a negative index.
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) out += {digits[c >> 4], digits[c & 15]};
    return out;
  };
  const std::string longName = "qams-ar0234-" + std::string(200, 'x');
  // In the first case the length byte matches the name. In the second it claims 255 while 212
  // characters are stored, and the expected name stops at 64: the 12 characters of "QAMS-AR0234-"
  // and 52 of the 200 that follow. Stored names are lower case and listed in upper case.
  const struct {
    int length;
    std::string stored, expected;
  } cases[] = {
      {11, "qams-ar0234", "QAMS-AR0234"},
      {255, longName, "QAMS-AR0234-" + std::string(52, 'X')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    Json description = boardFile("jetson-8-qams.json");
    auto& devices = description["i2cBuses"][0]["devices"];
    // Replaces the first module's device by a memory with just one byte at 0x4000; its name comes
    // from the second device, added below at 0x54.
    devices[0] = {{"address", "0x3c"}, {"type", "memory"}, {"addressWidth", 2}, {"contents", {{"0x4000", "01"}}}};
    // Room for two hex digits and the terminator: 11 becomes "0b" and 255 becomes "ff". A larger
    // length would be cut off.
    char length[3];
    std::snprintf(length, sizeof length, "%02x", c.length);
    // The length byte and the name are written as one run from register 1, so the name itself
    // starts at register 2: "0b71616d73" for the length 11 and "qams".
    devices.push_back({{"address", "0x54"},
                       {"type", "memory"},
                       {"addressWidth", 2},
                       {"contents", {{"0x0001", std::string(length) + hex(c.stored)}}}});
    use(description);
    // The local variable hides the method of the same name, hence the explicit this.
    auto list = this->list();
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[0].name, c.expected + "(/dev/video0)");
    EXPECT_EQ(list[0].port, "0");
    TearDown();
  }
}

// ---- open and close ---------------------------------------------------------

TEST_F(Discovery, OpenTellsMipiFromUsbAndSetsTheModuleAddress) {
  // Positions index the device list of the board named. The addresses do not simply grow with the
  // position: on the Jetson board position 3 has 0x3f and position 6 has 0x3e.
  const struct {
    const char* board;
    int position;
    int result;
    int subaddress;
  } cases[] = {
      {"usb-ap1302.json", 0, 0, 0x54},
      {"usb-qams.json", 0, 0, 0x48},
      {"jetson-8-qams.json", 3, 1, 0x3f},
      {"jetson-8-qams.json", 6, 1, 0x3e},
      {"mixed.json", 1, 1, 0x3d},
      {"mixed.json", 3, 0, 0x48},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.board) + " " + std::to_string(c.position));
    use(c.board);
    list();
    EXPECT_EQ(cam_->Open(c.position), c.result);
    EXPECT_EQ(cam_->GetSubaddress(), c.subaddress);
    // An opened camera holds one node, for MIPI and USB alike.
    EXPECT_EQ(board_->openNodes().size(), 1u);
    EXPECT_EQ(cam_->Close(), 0);
    EXPECT_EQ(cam_->Close(), -1);  // nothing left to close
    TearDown();
  }
}

TEST_F(Discovery, UsbPacketSizeFollowsTheControllerFirmware) {
  // The I2C packets of the header probe at open show the size chosen.
  const struct {
    const char* board;
    const char* version;
    int versionSize;
    const char* size;
  } cases[] = {
      {"usb-ap1302.json", "24.00.00.00", 4, "256"},
      {"usb-ap1302.json", "23.12.00.00", 4, "256"},
      {"usb-ap1302.json", "23.05.00.00", 4, "512"},
      {"usb-ap1302.json", "23.11.00.00", 4, "512"},
      {"usb-ap1302.json", "23.03.03.08", 2, "512"},  // the version does not read: long packets
      {"usb-qams.json", "23.05.00.00", 4, "256"},    // QAMS cameras always take short ones
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.board) + " " + c.version + " " + std::to_string(c.versionSize));
    Json description = boardFile(c.board);
    description["usbCameras"][0]["xu"]["firmware_version"] = c.version;
    description["usbCameras"][0]["xu"]["firmware_version_size"] = c.versionSize;
    use(description);
    list();
    // Drops the transfers made while listing, so only the packets sent by Open() are measured.
    board_->transcript().clear();
    ASSERT_EQ(cam_->Open(0), 0);
    size_t packets = 0;
    for (const auto& e : board_->transcript().of("xu")) {
      if (e.detail.find("selector 6 SET_CUR") == std::string::npos) continue;
      ++packets;
      EXPECT_NE(e.detail.find(c.size), std::string::npos) << e.detail;
      // The success mark must be the last four characters of the event. If it is absent, find()
      // gives npos, which does not equal that position, and the check fails too.
      EXPECT_EQ(e.detail.find("-> 0"), e.detail.size() - 4) << e.detail;
    }
    // Without this the test would pass when no packet matched the filter and the loop checked
    // nothing.
    EXPECT_GT(packets, 0u);
    TearDown();
  }
}

TEST_F(Discovery, OpenFailuresAndPositionsOutOfRange) {
  use("mixed.json");
  EXPECT_EQ(cam_->Open(0), -1);  // no list yet
  list();
  EXPECT_EQ(cam_->Open(-1), -1);
  // The board lists four cameras, so 3 is the last valid position and 4 the first one beyond it.
  EXPECT_EQ(cam_->Open(4), -1);
  board_->failOpen("/dev/video2", ENOENT);
  EXPECT_EQ(cam_->Open(2), -1);
  EXPECT_TRUE(board_->openNodes().empty());
  // The failed open left no session behind, so there is nothing to close.
  EXPECT_EQ(cam_->Close(), -1);

  // Modules that do not answer do not fail the open.
  board_->failI2cBus(9, EIO, -1);
  EXPECT_EQ(cam_->Open(0), 1);
  board_->failXuQuery("/dev/video4", 0, EIO, -1);
  EXPECT_EQ(cam_->Open(3), 0);
  EXPECT_EQ(cam_->Close(), 0);
}

TEST_F(Discovery, SecondOpenClosesTheFirstNode) {
  use("mixed.json");
  list();
  ASSERT_EQ(cam_->Open(0), 1);
  ASSERT_EQ(cam_->Open(2), 0);
  // The first node was never closed by the test, so a count of 1 shows that the second open
  // released it.
  EXPECT_EQ(board_->openNodes().size(), 1u);
  EXPECT_EQ(cam_->Close(), 0);
  EXPECT_TRUE(board_->openNodes().empty());
}

TEST_F(Discovery, VideoDeviceNameIsThatOfTheOpenedNode) {
  use("mixed.json");
  std::string name = "unchanged";
  EXPECT_EQ(cam_->GetVideoDeviceName(name), -1);
  EXPECT_EQ(name, "unchanged");
  list();
  // The USB QAMS camera is /dev/video4 at list position 3.
  ASSERT_EQ(cam_->Open(3), 0);
  ASSERT_EQ(cam_->GetVideoDeviceName(name), 0);
  // The bare name, without the node path in brackets that the device list appends.
  EXPECT_EQ(name, "Optavo JMS-AR0234 USB Camera");
  ASSERT_EQ(cam_->Open(1), 1);
  ASSERT_EQ(cam_->GetVideoDeviceName(name), 0);
  EXPECT_EQ(name, "QAMS-AR0234");
}

// ---- capture formats --------------------------------------------------------

TEST_F(Discovery, FormatListsFromVideoNodeAndSubdevice) {
  // Shared by the Jetson and IPU6 cases, which are expected to list the same modes in the same
  // order.
  const Mode jetsonSubdevice[] = {
      {1920, 1200, 60, OP_FORMAT_UYVY}, {1920, 1200, 30, OP_FORMAT_UYVY}, {1920, 1080, 60, OP_FORMAT_UYVY},
      {1920, 1080, 30, OP_FORMAT_UYVY}, {1280, 720, 120, OP_FORMAT_UYVY}, {1280, 720, 60, OP_FORMAT_UYVY},
  };
  const struct {
    const char* board;
    int position;
    std::vector<Mode> modes;
  } cases[] = {
      {"usb-ap1302.json",
       0,
       {{1920, 1080, 30, OP_FORMAT_MJPG},
        {1920, 1080, 15, OP_FORMAT_MJPG},
        {1280, 720, 60, OP_FORMAT_MJPG},
        {1280, 720, 30, OP_FORMAT_MJPG},
        {640, 480, 30, OP_FORMAT_MJPG},
        {1920, 1080, 5, OP_FORMAT_YUY2},
        {640, 480, 30, OP_FORMAT_YUY2},
        {640, 480, 29, OP_FORMAT_YUY2}}},
      {"usb-qams.json",
       0,
       {{1920, 1200, 30, OP_FORMAT_UYVY},
        {1280, 720, 60, OP_FORMAT_UYVY},
        {1280, 720, 30, OP_FORMAT_UYVY},
        {1920, 1200, 60, OP_FORMAT_MJPG},
        {1920, 1200, 30, OP_FORMAT_MJPG},
        {1280, 720, 30, OP_FORMAT_NONE}}},
      {"jetson-8-qams.json", 5, {std::begin(jetsonSubdevice), std::end(jetsonSubdevice)}},
      {"ipu6.json", 1, {std::begin(jetsonSubdevice), std::end(jetsonSubdevice)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.board);
    use(c.board);
    list();
    // Both 0 for USB and 1 for MIPI count as success here, as the table mixes the two kinds.
    ASSERT_GE(cam_->Open(c.position), 0);
    // Starts with three blank entries, which must be gone from the result.
    std::vector<OpFormat> formats(3);
    ASSERT_EQ(cam_->GetCaptureFormatList(formats), 0);
    EXPECT_EQ(modesOf(formats), c.modes);
    // Listing again gives the same list, not a longer one.
    ASSERT_EQ(cam_->GetCaptureFormatList(formats), 0);
    EXPECT_EQ(modesOf(formats), c.modes);
    TearDown();
  }
}

TEST_F(Discovery, FormatRangesAndHundredNanosecondIntervals) {
  Json description = boardFile("usb-ap1302.json");
  // Rates are the inverse of the interval: 10000000/333333 gives 30, and 1/100000 would be 100000,
  // too large for the 16-bit rate, so 65535 is expected. The continuous range counts by its
  // shortest interval, 1/60, giving 60, and the stepwise size by its maximum, 1280x960. Each range
  // yields one mode.
  description["usbCameras"][0]["formats"] = Json::parse(R"([
    {"fourcc": "YUYV", "sizes": [
      {"width": 1920, "height": 1080, "intervals": ["333333/10000000", "1/100000"]},
      {"width": 640, "height": 480,
       "intervals": {"type": "continuous", "min": "1/60", "max": "1/1", "step": "1/1"}}]},
    {"fourcc": "NV12", "sizes": [
      {"stepwise": {"min": [160, 120], "max": [1280, 960], "step": [16, 8]}, "intervals": ["1/25"]}]}
  ])");
  use(description);
  list();
  ASSERT_EQ(cam_->Open(0), 0);
  std::vector<OpFormat> formats;
  ASSERT_EQ(cam_->GetCaptureFormatList(formats), 0);
  EXPECT_EQ(modesOf(formats), (std::vector<Mode>{{1920, 1080, 30, OP_FORMAT_YUY2},
                                                  {1920, 1080, 65535, OP_FORMAT_YUY2},
                                                  {640, 480, 60, OP_FORMAT_YUY2},
                                                  {1280, 960, 25, OP_FORMAT_NV12}}));
}

TEST_F(Discovery, FormatListFailures) {
  use("jetson-8-qams.json");
  list();
  ASSERT_EQ(cam_->Open(0), 1);
  // Not empty at the start, so an empty vector after the first failure shows that the call cleared
  // it.
  std::vector<OpFormat> formats(2);

  // The sub-device does not open.
  board_->failOpen("/dev/v4l-subdev0", ENOENT, 1);
  EXPECT_EQ(cam_->GetCaptureFormatList(formats), -1);
  EXPECT_TRUE(formats.empty());

  // The code enumeration ends with an error other than its normal end.
  board_->failIoctl("/dev/v4l-subdev0", VIDIOC_SUBDEV_ENUM_MBUS_CODE, EIO, 1);
  EXPECT_EQ(cam_->GetCaptureFormatList(formats), -1);
  EXPECT_TRUE(formats.empty());
  // With both faults spent, the same open camera lists its six modes again; a failed listing does
  // not end the session.
  EXPECT_EQ(cam_->GetCaptureFormatList(formats), 0);
  EXPECT_EQ(formats.size(), 6u);
}

TEST_F(Discovery, FormatListOfUsbCameraThatDoesNotAnswer) {
  use("usb-ap1302.json");
  list();
  ASSERT_EQ(cam_->Open(0), 0);
  std::vector<OpFormat> formats(2);
  board_->failIoctl("/dev/video0", VIDIOC_QUERYCAP, EIO, 1);
  EXPECT_EQ(cam_->GetCaptureFormatList(formats), -1);
  EXPECT_TRUE(formats.empty());
  // The camera is already open here, yet a failing open of its node makes the listing fail: the
  // call opens the node anew instead of relying on the session's handle.
  board_->failOpen("/dev/video0", ENODEV, 1);
  EXPECT_EQ(cam_->GetCaptureFormatList(formats), -1);
}

}  // namespace
