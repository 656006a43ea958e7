// Identity and version queries on the simulated board.
#include <cstring>
#include <string>

#include "../CameraOnBoard.h"

namespace optavo::test {
namespace {

// A USB AP1302 camera whose version-3 header has no fuse id yet, with one
// sensor at slave id 0x6E (chip 0x1234, fuse base 0x3800): the id has to be
// read from the sensor, after probing 0x20 and 0x6C.
json fuseBoard(const std::string& controllerVersion, bool sensorAsleep) {
  json board = boardFile("usb-ap1302.json");
  usbXu(board)["firmware_version"] = controllerVersion;
  // A fuse id of all F digits counts as not filled in, which sends GetUniqueSensorID to the sensor
  // instead of the header.
  usbDevice(board, "0x54")["header"] = {{"version", 3},          {"content_offset", 125},
                                         {"product_name", "X"},   {"fuse_id", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
                                         {"content_length", 0},   {"content_checksum", 0},
                                         {"fixed_checksum", 65535}};
  auto& isp = usbDevice(board, "0x3c");
  // Every fuse word repeats its own digit, so the text shows where each word ended up. Word i lies
  // at the fuse base + 2 x i.
  isp["sensors"] = json::array({{{"slave_id", "0x6E"},
                                 {"chip_id", "0x1234"},
                                 {"fuse_id", {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888}}}});
  isp["sensor_asleep"] = sensorAsleep;
  isp["sensor_wake_reads"] = 2;
  return board;
}

// ISP register writes on selector 5 of one register.
std::vector<uint16_t> ispWrites(const sim::Transcript& t, uint16_t reg) {
  // A matching packet is 0, the register, then the value, each with the high byte first: 00 60 1A
  // 03 80 is 0x0380 written to 0x601A. Values keep their order and repeats, so comparing with a
  // one-element list also rules out a second write.
  std::vector<uint16_t> values;
  for (const auto& q : xuQueries(t, 5))
    if (q.query == "SET_CUR" && q.bytes.size() == 5 && q.bytes[0] == 0 && (q.bytes[1] << 8 | q.bytes[2]) == reg)
      values.push_back(static_cast<uint16_t>(q.bytes[3] << 8 | q.bytes[4]));
  return values;
}

TEST_F(CameraOnBoard, UniqueIdFromTheSensorFusesWakingTheSensor) {
  ASSERT_EQ(openBoard(fuseBoard("23.03.03.08", true), 0), 0);
  char id[64];
  std::memset(id, '#', sizeof id);
  ASSERT_EQ(cam().GetUniqueSensorID(id), 0);
  // The word at base + 14 leads, the word at base + 0 ends the text.
  EXPECT_STREQ(id, "88887777666655554444333322221111");
  // The camera object keeps the words in the order of the text, not in the order of their
  // addresses.
  EXPECT_EQ(TransportsTestAccess::fuseWords(cam()),
            (std::vector<uint16_t>{0x8888, 0x7777, 0x6666, 0x5555, 0x4444, 0x3333, 0x2222, 0x1111}));

  const auto& t = transcript();
  EXPECT_EQ(countEvents(t, "sleep", "2000 ms"), 1u);
  // This single write, with the one pause of 2000 ms, belongs to waking the sensor; the test on
  // older firmware expects no such write.
  EXPECT_EQ(ispWrites(t, 0x601A), (std::vector<uint16_t>{0x0380}));
  // Probed in order; the fuses were enabled and read at 0x3800-0x380E.
  EXPECT_EQ(countEvents(t, "sensor", "write 0x6E 0x304A = 0x0210"), 1u);
  EXPECT_EQ(countEvents(t, "sensor", "read 0x6E 0x3800"), 1u);
  EXPECT_EQ(countEvents(t, "sensor", "read 0x6E 0x380E"), 1u);
  const auto events = t.events();
  // Positions are stored plus one, so 0 can mean "not seen yet". Each variable keeps the first
  // match, because a slave address may turn up again after its probe.
  size_t probe20 = 0, probe6C = 0, probe6E = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].detail.find("0x20 0x3000") != std::string::npos && !probe20) probe20 = i + 1;
    if (events[i].detail.find("0x6C 0x3000") != std::string::npos && !probe6C) probe6C = i + 1;
    if (events[i].detail.find("0x6E 0x3000") != std::string::npos && !probe6E) probe6E = i + 1;
  }
  EXPECT_TRUE(probe20 && probe6C && probe6E);
  EXPECT_LT(probe20, probe6C);
  EXPECT_LT(probe6C, probe6E);
}

// The sensor is woken only by controller firmware above 22.2.2.7 in every
// field: 23.03.03.07 leaves it asleep, and no sensor answers.
TEST_F(CameraOnBoard, UniqueIdWithoutWakeOnOlderControllerFirmware) {
  ASSERT_EQ(openBoard(fuseBoard("23.03.03.07", true), 0), 0);
  char id[64] = {};
  EXPECT_EQ(cam().GetUniqueSensorID(id), -1);
  EXPECT_TRUE(ispWrites(transcript(), 0x601A).empty());
}

TEST_F(CameraOnBoard, UniqueIdOfAnAwakeSensorOnOlderFirmware) {
  // The firmware version decides just about waking. A sensor that is already awake gives its id
  // under the same firmware that failed above.
  ASSERT_EQ(openBoard(fuseBoard("23.03.03.07", false), 0), 0);
  char id[64] = {};
  EXPECT_EQ(cam().GetUniqueSensorID(id), 0);
  EXPECT_STREQ(id, "88887777666655554444333322221111");
}

TEST_F(CameraOnBoard, UniqueIdFuseBaseOfChip0x0F56) {
  json board = fuseBoard("23.03.03.08", false);
  // This chip has its fuses at 0x34C0 instead of 0x3800. It answers at 0x20, the first address
  // probed.
  usbDevice(board, "0x3c")["sensors"] = json::array(
      {{{"slave_id", "0x20"}, {"chip_id", "0x0F56"}, {"fuse_id", {1, 2, 3, 4, 5, 6, 7, 0xABCD}}}});
  ASSERT_EQ(openBoard(board, 0), 0);
  char id[64] = {};
  ASSERT_EQ(cam().GetUniqueSensorID(id), 0);
  // Each word is padded to four digits, so 7 becomes 0007 and the text keeps its 32 characters.
  // The last word, 0xABCD, leads.
  EXPECT_STREQ(id, "ABCD0007000600050004000300020001");
  EXPECT_EQ(countEvents(transcript(), "sensor", "read 0x20 0x34C0"), 1u);
}

TEST_F(CameraOnBoard, UniqueIdFromAFilledHeader) {
  ASSERT_EQ(openFile("usb-qams.json", 0), 0);
  char id[64] = {};
  ASSERT_EQ(cam().GetUniqueSensorID(id), 0);
  // The header's 16 bytes are written in their stored order, 0x19 first and 0x09 last; the
  // reversal of the sensor path does not apply. Each pair of bytes forms one of the words below.
  EXPECT_STREQ(id, "192233445566778899AABBCCDDEEF009");
  EXPECT_EQ(TransportsTestAccess::fuseWords(cam()),
            (std::vector<uint16_t>{0x1922, 0x3344, 0x5566, 0x7788, 0x99AA, 0xBBCC, 0xDDEE, 0xF009}));
  EXPECT_EQ(countEvents(transcript(), "sleep", "2000 ms"), 0u);
}

TEST_F(CameraOnBoard, UniqueIdNeedsAVersion3Header) {
  ASSERT_EQ(openFile("usb-ap1302.json", 0), 0);  // version 2
  char id[64] = {};
  EXPECT_EQ(cam().GetUniqueSensorID(id), -1);
  // The header version is settled before the sensor is touched, so the caller does not wait for a
  // wake-up that cannot help.
  EXPECT_TRUE(transcript().of("sleep").empty());
}

TEST_F(CameraOnBoard, UniqueIdRefusesAnotherIsp) {
  json board = fuseBoard("23.03.03.08", false);
  // Another chip id at the ISP's address. The call has to stop before it sends any sensor access
  // through a chip it does not know.
  usbDevice(board, "0x3c")["chip_id"] = "0x0266";
  ASSERT_EQ(openBoard(board, 0), 0);
  char id[64] = {};
  EXPECT_EQ(cam().GetUniqueSensorID(id), -1);
  EXPECT_TRUE(transcript().of("sensor").empty());
}

TEST_F(CameraOnBoard, UniqueIdGivesUpOnAnIspThatNeverAnswers) {
  ASSERT_EQ(openBoard(fuseBoard("23.03.03.08", false), 0), 0);
  // The header at 0x54 still answers, so the call gets past the version check and fails at the
  // ISP.
  board().removeCameraI2cDevice("/dev/video0", 0x3c);
  char id[64] = {};
  EXPECT_EQ(cam().GetUniqueSensorID(id), -1);
  // The wait is bounded: 49 pauses of 80 ms, 3920 ms in all, before the call returns -1.
  EXPECT_EQ(countEvents(transcript(), "sleep", "80 ms"), 49u);
}

TEST_F(CameraOnBoard, HardwareIdFromTheDevicesUevent) {
  ASSERT_EQ(openFile("usb-ap1302.json", 0), 0);
  char text[32];
  std::memset(text, '#', sizeof text);
  ASSERT_EQ(cam().GetDeviceHardwareID(text), 0);
  // Both numbers are padded to four digits, so a product given as c3 becomes 00c3.
  EXPECT_STREQ(text, "vid_04b4&pid_00c3");
  // The text has 17 characters and its NUL sits at index 17, so index 18 is the first byte that
  // must stay untouched.
  EXPECT_EQ(text[18], '#');  // nothing past the NUL
  EXPECT_TRUE(transcript().of("run").empty());
}

// The board's USB device of the camera (bus 2 for SuperSpeed, 1 below) and
// its video interface, where the camera's "device" link leads.
std::string usbDeviceFolder(int bus) {
  // For bus 2 the path ends in usb2/2-1. The tests append the interface's uevent file or the
  // device's speed file to it.
  return "/sys/devices/pci0000:00/0000:00:14.0/usb" + std::to_string(bus) + "/" + std::to_string(bus) + "-1";
}

TEST_F(CameraOnBoard, MalformedProductLineIsRefused) {
  // Each line breaks the format in its own way: five hex digits, no product part, an empty
  // product, letters that are not hex, text after valid digits, an empty vendor, and no PRODUCT
  // entry at all. Reading the digits and ignoring the rest would wrongly accept "c3;reboot".
  for (const char* product : {"PRODUCT=4b4c5/c3/1", "PRODUCT=4b4", "PRODUCT=4b4//1", "PRODUCT=zz/c3/1",
                              "PRODUCT=4b4/c3;reboot/1", "PRODUCT=/c3/1", "DEVTYPE=usb_interface"}) {
    SCOPED_TRACE(product);
    json description = boardFile("usb-ap1302.json");
    description["files"][usbDeviceFolder(2) + "/2-1:1.0/uevent"] = std::string(product) + "\n";
    ASSERT_EQ(openBoard(description, 0), 0);
    char text[32];
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(cam().GetDeviceHardwareID(text), -1);
    // A refused line leaves the caller's buffer as it was, without a partial id.
    EXPECT_EQ(text[0], '#');
  }
}

TEST_F(CameraOnBoard, HardwareIdOfAMipiCamera) {
  ASSERT_EQ(openFile("jetson-8-qams.json", 0), 1);
  char text[32] = {};
  EXPECT_EQ(cam().GetDeviceHardwareID(text), -1);
}

// The speed text as sysfs gives it, in Mbit/s; low speed is "1.5".
TEST_F(CameraOnBoard, UsbSpeeds) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {{"1.5", USB_LOW_SPEED},    {"12", USB_FULL_SPEED},          {"480", USB_HIGH_SPEED},
               {"5000", USB_SUPER_SPEED}, {"10000", USB_SUPER_SPEED_PLUS}, {"20000", -1},
               {"fast", -1},              {"", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    json description = boardFile("usb-ap1302.json");
    // The value ends in a newline, so the parser must cope with one; the empty case is a file that
    // holds nothing else.
    description["files"][usbDeviceFolder(2) + "/speed"] = std::string(c.text) + "\n";
    ASSERT_EQ(openBoard(description, 0), 0);
    // Starting from -1, the unknown speeds pass whether the call stores -1 or leaves the variable
    // alone. MipiCameraLeavesTheSpeedUnchanged starts from another value to tell the two apart.
    _USB_DEVICE_SPEED speed = static_cast<_USB_DEVICE_SPEED>(-1);
    cam().GetDeviceSpeed(speed);
    EXPECT_EQ(static_cast<int>(speed), c.expected);
    EXPECT_TRUE(transcript().of("run").empty());
  }
}

TEST_F(CameraOnBoard, UsbSpeedFromTheBoard) {
  json description = boardFile("usb-ap1302.json");
  // The description sets the speed here, with no file put in by hand. At 480 the device sits on
  // bus 1, not 2, so a path fixed to bus 2 would fail.
  description["usbCameras"][0]["usb"]["speed"] = 480;
  ASSERT_EQ(openBoard(description, 0), 0);
  _USB_DEVICE_SPEED speed = USB_LOW_SPEED;
  cam().GetDeviceSpeed(speed);
  EXPECT_EQ(speed, USB_HIGH_SPEED);
}

TEST_F(CameraOnBoard, MipiCameraLeavesTheSpeedUnchanged) {
  ASSERT_EQ(openFile("jetson-8-qams.json", 0), 1);
  // The start value is a valid speed, so a call that overwrote it with an error value would be
  // caught.
  _USB_DEVICE_SPEED speed = USB_FULL_SPEED;
  cam().GetDeviceSpeed(speed);
  EXPECT_EQ(speed, USB_FULL_SPEED);
  std::string serial = "kept";
  EXPECT_EQ(cam().GetSerialNumber(serial), -1);
  EXPECT_EQ(serial, "kept");
}

TEST_F(CameraOnBoard, SerialNumber) {
  ASSERT_EQ(openFile("usb-ap1302.json", 0), 0);
  std::string serial;
  ASSERT_EQ(cam().GetSerialNumber(serial), 0);
  EXPECT_EQ(serial, "AP1302-000123");
}

TEST_F(CameraOnBoard, PortsByBusAndAddress) {
  ASSERT_EQ(openFile("jetson-8-qams.json", 0), 1);
  EXPECT_EQ(cam().GetPortNumber(), 0);  // bus 9, 0x3c
  // The port is the address minus 0x3c, plus 4 on buses 10 and 21: bus 21 with 3f gives 3 + 4 = 7.
  // The address must be bare hex digits, so "0x3c" is refused, as are bus 11 and address 40.
  const struct {
    int bus;
    const char* address;
    int port;
  } cases[] = {{9, "3d", 1},  {9, "3f", 3},  {10, "3c", 4},  {21, "3f", 7},
               {20, "3c", 0}, {20, "0x3c", -1}, {11, "3c", -1}, {9, "40", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bus) + " " + c.address);
    // Bus and address are changed in the open camera, so the cases need no board of their own.
    TransportsTestAccess::setI2cBus(cam(), c.bus);
    TransportsTestAccess::setSubaddress(cam(), c.address);
    EXPECT_EQ(cam().GetPortNumber(), c.port);
  }
}

TEST_F(CameraOnBoard, ControllerFirmwareVersion) {
  ASSERT_EQ(openFile("usb-ap1302.json", 0), 0);
  char text[16];
  std::memset(text, '#', sizeof text);
  ASSERT_EQ(cam().GetUSBFirmwareVersion(text), 0);
  EXPECT_STREQ(text, "23.03.03.08");
  auto q = xuQueries(transcript(), 1);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].size, 4);
}

// An older controller answers only 2-byte queries; the fields it does not
// give read 0.
TEST_F(CameraOnBoard, ControllerFirmwareVersionOn2ByteControllers) {
  json description = boardFile("usb-ap1302.json");
  usbXu(description)["firmware_version_size"] = 2;
  ASSERT_EQ(openBoard(description, 0), 0);
  char text[16] = {};
  ASSERT_EQ(cam().GetUSBFirmwareVersion(text), 0);
  EXPECT_STREQ(text, "23.03.00.00");
  auto q = xuQueries(transcript(), 1);
  // The text form asks for 4 bytes first and, when the controller refuses that size, asks again
  // for 2.
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].size, 4);
  EXPECT_EQ(q[0].result, "ENOBUFS");
  EXPECT_EQ(q[1].size, 2);
  EXPECT_EQ(q[1].result, "0");
  // The array's type selects the overload: uint8_t takes the raw-byte form, char the text form.
  uint8_t bytes[4] = {};
  EXPECT_EQ(cam().GetUSBFirmwareVersion(bytes), -1);  // the byte form asks once
}

TEST_F(CameraOnBoard, ControllerFirmwareVersionWidestText) {
  json description = boardFile("usb-ap1302.json");
  // Four fields of three digits and three dots make 15 characters, 16 with the NUL. That is the
  // smallest buffer a caller may pass, and index 16 is the guard byte behind it.
  usbXu(description)["firmware_version"] = json::array({255, 255, 255, 255});
  ASSERT_EQ(openBoard(description, 0), 0);
  char text[17];
  std::memset(text, '#', sizeof text);
  ASSERT_EQ(cam().GetUSBFirmwareVersion(text), 0);
  EXPECT_STREQ(text, "255.255.255.255");
  EXPECT_EQ(text[16], '#');
}

TEST_F(CameraOnBoard, QamsFirmwareVersions) {
  {
    ASSERT_EQ(openFile("usb-qams.json", 0), 0);
    char text[16] = {};
    ASSERT_EQ(cam().GetQAMSFirmwareVersion(text), 0);
    EXPECT_STREQ(text, "01.04.00.09");
    auto q = xuQueries(transcript(), 6);
    ASSERT_FALSE(q.empty());
    // 0x91 is the module's address 0x48 shifted left with the low bit set; then follow 2, register
    // 0x3000 and length 4.
    EXPECT_EQ(packetHead(q[0].bytes), (Bytes{0x91, 2, 0x30, 0x00, 0x00, 0x04}));
    // The USB board has to be closed before the MIPI board is opened in the same test.
    closeBoard();
  }
  ASSERT_EQ(openFile("jetson-8-qams.json", 0), 1);
  char text[16] = {};
  ASSERT_EQ(cam().GetQAMSFirmwareVersion(text), 0);
  EXPECT_STREQ(text, "01.04.00.00");
  board().removeI2cDevice(9, 0x3c);
  EXPECT_EQ(cam().GetQAMSFirmwareVersion(text), -1);
}

TEST_F(CameraOnBoard, SensorUidResetAndTimeStamp) {
  json description = boardFile("usb-ap1302.json");
  // Four different bytes reveal a wrong byte order, and the time stamp's set top bit reveals a
  // signed conversion.
  usbXu(description)["frame_count"] = 0x01020304;
  usbXu(description)["time_stamp"] = 0x80000001u;
  ASSERT_EQ(openBoard(description, 0), 0);

  uint8_t uid[16] = {};
  ASSERT_EQ(cam().GetSensorUID(uid), 0);
  EXPECT_EQ(Bytes(uid, uid + 16), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));

  uint32_t frames = 0, stamp = 0;
  ASSERT_EQ(cam().ReadTimeStamp(frames, stamp), 0);
  EXPECT_EQ(frames, 0x01020304u);
  EXPECT_EQ(stamp, 0x80000001u);

  ASSERT_EQ(cam().ResetUVC(), 0);
  auto q = xuQueries(transcript(), 3);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].query, "SET_CUR");
  EXPECT_EQ(q[0].bytes, (Bytes{1}));

  // ReadTimeStamp depends on selector 8 and GetSensorUID on selector 4; an error from either query
  // comes back as -1.
  board().failXuQuery("/dev/video0", 8, EIO, 1);
  EXPECT_EQ(cam().ReadTimeStamp(frames, stamp), -1);
  board().failXuQuery("/dev/video0", 4, EIO, 1);
  EXPECT_EQ(cam().GetSensorUID(uid), -1);
}

TEST_F(CameraOnBoard, DeviceNameIsBounded) {
  ASSERT_EQ(openFile("usb-ap1302.json", 0), 0);
  char name[300];
  ASSERT_EQ(cam().GetOptavoCamDeviceName(name), 0);
  EXPECT_STREQ(name, "Optavo AP1302 USB Camera");

  // A 400-character name is cut to 255 characters with the NUL at index 255, so index 256 must
  // keep its fill. Callers need room for 256 bytes.
  TransportsTestAccess::setProductName(cam(), std::string(400, 'N'));
  std::memset(name, '#', sizeof name);
  ASSERT_EQ(cam().GetOptavoCamDeviceName(name), 0);
  EXPECT_EQ(std::string(name), std::string(255, 'N'));
  EXPECT_EQ(name[256], '#');

  TransportsTestAccess::setProductName(cam(), "");
  EXPECT_EQ(cam().GetOptavoCamDeviceName(name), -1);
}

TEST_F(CameraOnBoard, CapabilityReport) {
  ASSERT_EQ(openFile("usb-ap1302.json", 0), 0);
  ::testing::internal::CaptureStdout();
  const int result = cam().GetCapability();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Checked after the capture has ended: an ASSERT that returned earlier would leave stdout
  // captured for the tests that follow.
  ASSERT_EQ(result, 0);
  EXPECT_NE(out.find("Driver Info:\n  Driver name      : uvcvideo\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  Card type        : Optavo AP1302 USB Camera\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  Driver version   : 6.1.0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Media Driver Info:\nDriver name      : uvcvideo\n"), std::string::npos) << out;

  board().failIoctl("/dev/video0", 0, EIO, 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(cam().GetCapability(), -1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Failed to query capabilities: "), std::string::npos);
}

}  // namespace
}  // namespace optavo::test
