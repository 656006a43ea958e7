// The USB cameras' extension unit: uvcvideo's size and selector rules, and
// what the controller does on its internal bus for each selector.
#include <gtest/gtest.h>

#include <cerrno>

#include "sim/devices/Ap1302.h"
#include "sim/devices/BootData.h"
#include "sim/devices/Eeprom.h"
#include "sim/devices/ModelDescription.h"
#include "sim/devices/UvcExtensionUnit.h"
#include "sim/devices/test/DeviceTest.h"

namespace optavo::sim::test {
namespace {

using Json = nlohmann::json;
// Queries a simulated USB extension unit the way a host does and checks both the returned errno
// and the effect on an internal bus. A query names unit, selector, request and buffer, and the
// unit answers from its description or passes the request to whatever device stands at the target
// address. Register reads need two queries, a SET that carries the request and a GET that fetches
// its reply. Tests put real simulated chips on the bus to see the result, or a recording device to
// see the exact bytes sent.
constexpr uint8_t SET = 0x01;
constexpr uint8_t GET = 0x81;

struct Camera {
  // xu is made after log and bus exist and keeps working on these same objects, so devices that a
  // test adds to or removes from the bus later take effect at once. As the last member it is also
  // destroyed first.
  explicit Camera(nlohmann::json desc) { xu = makeExtensionUnit(desc, bus, log); }
  // Buffer and size come from the same vector, so a test chooses the requested size by sizing it.
  // GET replies overwrite the contents.
  int q(uint8_t selector, uint8_t query, Bytes& data, uint8_t unit = 3) {
    return xu->query(unit, selector, query, data.data(), static_cast<uint16_t>(data.size()));
  }
  int set(uint8_t selector, Bytes data) { return q(selector, SET, data); }
  Transcript log;
  I2cBus bus;
  std::unique_ptr<ExtensionUnit> xu;
};

// One query and the errno it must return, 0 for success.
struct SizeCase {
  const char* type;
  uint8_t unit;
  uint8_t selector;
  uint8_t query;
  uint16_t size;
  int expected;
};

TEST(ExtensionUnit, EnforcesTheDriversControlRules) {
  // Each kind of refusal has its own errno: ENOENT for an unknown unit or selector, ENOBUFS for a
  // wrong size, EBADRQC for a direction the control lacks, EINVAL for an unknown request. Request
  // 0x85 asks for the control's length, so it takes two bytes even where the control itself has
  // 512.
  const SizeCase cases[] = {
      {"ap1302-usb", 3, 1, GET, 4, 0},         {"ap1302-usb", 3, 1, GET, 2, 0},
      {"ap1302-usb", 3, 1, GET, 8, ENOBUFS},   {"ap1302-usb", 3, 1, SET, 4, EBADRQC},
      {"ap1302-usb", 3, 2, SET, 2, ENOBUFS},   {"ap1302-usb", 3, 3, GET, 1, EBADRQC},
      {"ap1302-usb", 3, 4, GET, 16, 0},        {"ap1302-usb", 3, 4, GET, 15, ENOBUFS},
      {"ap1302-usb", 3, 5, GET, 5, 0},         {"ap1302-usb", 3, 5, SET, 4, ENOBUFS},
      {"ap1302-usb", 3, 6, GET, 512, 0},       {"ap1302-usb", 3, 6, SET, 256, ENOBUFS},
      {"ap1302-usb", 3, 7, SET, 2, ENOBUFS},   {"ap1302-usb", 3, 8, GET, 8, 0},
      {"ap1302-usb", 3, 8, GET, 4, ENOBUFS},   {"ap1302-usb", 3, 9, GET, 1, ENOENT},
      {"ap1302-usb", 3, 12, SET, 1, ENOENT},   {"ap1302-usb", 4, 1, GET, 4, ENOENT},
      {"ap1302-usb", 3, 1, 0x82, 4, EINVAL},   {"ap1302-usb", 3, 6, 0x85, 2, 0},
      {"qams-usb", 3, 6, GET, 256, 0},         {"qams-usb", 3, 6, SET, 512, ENOBUFS},
      {"qams-usb", 3, 12, SET, 2, ENOBUFS},    {"qams-usb", 3, 0, GET, 1, ENOENT},
  };
  for (const auto& c : cases) {
    // A new camera per case keeps one case's state from reaching the next and leaves one event to
    // look at.
    Camera camera(Json{{"type", c.type}});
    Bytes data(c.size, 0);
    EXPECT_EQ(camera.q(c.selector, c.query, data, c.unit), c.expected)
        << c.type << " unit " << int(c.unit) << " selector " << int(c.selector) << " query " << int(c.query)
        << " size " << c.size;
    auto events = camera.log.of("xu");
    // Refused queries are logged too, so one event is expected whatever the result.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].detail.find("-> " + errnoName(c.expected)), std::string::npos) << events[0].detail;
  }
}

// Of the versions tried, 23.12 and later use 256-byte packets and 23.05 uses 512. An explicit
// packet_size wins over the version, as the fourth case shows.
TEST(ExtensionUnit, PacketSizeFollowsTheFirmwareVersion) {
  struct {
    nlohmann::json desc;
    uint16_t packet;
  } cases[] = {
      {{{"type", "ap1302-usb"}, {"firmware_version", "24.00.00.01"}}, 256},
      {{{"type", "ap1302-usb"}, {"firmware_version", "23.12.00.00"}}, 256},
      {{{"type", "ap1302-usb"}, {"firmware_version", "23.05.09.09"}}, 512},
      {{{"type", "ap1302-usb"}, {"firmware_version", "23.05.09.09"}, {"packet_size", 256}}, 256},
      {{{"type", "qams-usb"}}, 256},
  };
  for (auto& c : cases) {
    Camera camera(c.desc);
    Bytes packet(c.packet, 0);
    EXPECT_EQ(camera.q(6, GET, packet), 0) << c.desc.dump();
    // The other size has to be refused, or a controller that accepts both would pass.
    Bytes other(c.packet == 256 ? 512 : 256, 0);
    EXPECT_EQ(camera.q(6, GET, other), ENOBUFS) << c.desc.dump();
  }
}

// Versions may be given as a list of numbers as well as a dotted string. A two-byte read of the
// four-byte version returns its first two numbers.
TEST(ExtensionUnit, ReportsVersionUniqueIdAndTimeStamp) {
  Camera camera(Json{{"type", "ap1302-usb"},
                 {"firmware_version", {23, 3, 3, 8}},
                 {"unique_id", "000102030405060708090A0B0C0D0E0F"},
                 {"frame_count", 0x01020304},
                 {"time_stamp", "0xA0B0C0D0"}});
  Bytes version(4), shortVersion(2), id(16), stamp(8);
  EXPECT_EQ(camera.q(1, GET, version), 0);
  EXPECT_EQ(version, (Bytes{23, 3, 3, 8}));
  EXPECT_EQ(camera.q(1, GET, shortVersion), 0);
  EXPECT_EQ(shortVersion, (Bytes{23, 3}));
  EXPECT_EQ(camera.q(4, GET, id), 0);
  EXPECT_EQ(id[0], 0x00);
  EXPECT_EQ(id[15], 0x0F);
  EXPECT_EQ(camera.q(8, GET, stamp), 0);
  // The frame count comes first, then the time stamp, both with the high byte first.
  EXPECT_EQ(stamp, (Bytes{1, 2, 3, 4, 0xA0, 0xB0, 0xC0, 0xD0}));
  auto events = camera.log.of("xu");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].detail, "unit 3 selector 1 GET_CUR 4 -> 0");
  EXPECT_EQ(events[0].bytes, (Bytes{23, 3, 3, 8}));

  // A controller whose version control is two bytes wide.
  Camera older(Json{{"type", "ap1302-usb"}, {"firmware_version_size", 2}});
  // Here the control itself is two bytes wide, so asking for four fails instead of returning a
  // shortened version.
  EXPECT_EQ(older.q(1, GET, version), ENOBUFS);
  EXPECT_EQ(older.q(1, GET, shortVersion), 0);
}

TEST(ExtensionUnit, IspRegisterPacketsReachTheAp1302) {
  Camera camera(Json{{"type", "ap1302-usb"}});
  auto isp = make<Ap1302>({{"type", "ap1302"}}, camera.log);
  camera.bus.devices[0x3C] = isp;

  // Byte 0 is 0 for a write and 1 for a read request, followed by the register and the value, high
  // byte first.
  EXPECT_EQ(camera.set(5, {0, 0x70, 0x00, 0xF8, 0x00}), 0);
  EXPECT_EQ(isp->reg(0x7000), 0xF800);

  // The value bytes of a read request are placeholders. The reply repeats the first three bytes
  // and puts the register's value in the last two.
  EXPECT_EQ(camera.set(5, {1, 0x00, 0x00, 0, 0}), 0);
  Bytes reply(5);
  EXPECT_EQ(camera.q(5, GET, reply), 0);
  EXPECT_EQ(reply, (Bytes{1, 0x00, 0x00, 0x02, 0x65}));

  // Without an ISP at the address the read request and its reply fail.
  camera.bus.devices.erase(0x3C);
  EXPECT_EQ(camera.set(5, {1, 0x70, 0x00, 0, 0}), EIO);
  // The failed request leaves no reply to fetch, and the value read earlier must not come back.
  EXPECT_EQ(camera.q(5, GET, reply), EIO);
}

TEST(ExtensionUnit, QamsControllerReadsOnSelector5AndWritesOnlyOnSelector6) {
  Camera camera(Json{{"type", "qams-usb"}});
  // Answers with fixed bytes and keeps what was written to it, so the test sees the bus traffic
  // itself.
  auto module = std::make_shared<RecordingDevice>();
  module->reply = {0x12, 0x34};
  camera.bus.devices[0x48] = module;

  EXPECT_EQ(camera.set(5, {1, 0x31, 0x3E, 0, 0}), 0);
  Bytes reply(5);
  EXPECT_EQ(camera.q(5, GET, reply), 0);
  EXPECT_EQ(reply, (Bytes{1, 0x31, 0x3E, 0x12, 0x34}));
  // A read request puts the register address alone on the bus, without the two value bytes.
  ASSERT_EQ(module->writes.size(), 1u);
  EXPECT_EQ(module->writes[0], (Bytes{0x31, 0x3E}));

  EXPECT_EQ(camera.set(5, {0, 0x31, 0x3E, 0x08, 0x00}), EIO);
  // The count is still 1, so the controller refused the write itself and did not put it on the
  // bus.
  EXPECT_EQ(module->writes.size(), 1u);

  Bytes packet(256, 0);
  packet[0] = 0x48 << 1;
  packet[1] = 2;
  packet[2] = 0x31;
  packet[3] = 0x3E;
  packet[5] = 2;
  packet[6] = 0x08;
  packet[7] = 0x00;
  EXPECT_EQ(camera.q(6, SET, packet), 0);
  ASSERT_EQ(module->writes.size(), 2u);
  // The controller strips address, register length and data length, and sends register and data as
  // one write.
  EXPECT_EQ(module->writes[1], (Bytes{0x31, 0x3E, 0x08, 0x00}));
}

// Generic packet helpers: slave, register length, register, length.
Bytes i2cPacket(size_t size, uint8_t slave, bool read, uint8_t regLength, uint16_t reg, uint16_t length,
                const Bytes& data = {}) {
  Bytes p(size, 0);
  p[0] = static_cast<uint8_t>(slave << 1 | (read ? 1 : 0));
  p[1] = regLength;
  // Register lengths other than 1 are laid out as two bytes, including invalid ones.
  // GenericPacketLimits relies on this to build packets the controller must refuse.
  if (regLength == 1) {
    p[2] = static_cast<uint8_t>(reg);
  } else {
    p[2] = static_cast<uint8_t>(reg >> 8);
    p[3] = static_cast<uint8_t>(reg);
  }
  // The length field follows the register directly, at offset 3 or 4, and the data starts two
  // bytes later.
  size_t at = 2 + (regLength == 1 ? 1 : 2);
  p[at] = static_cast<uint8_t>(length >> 8);
  p[at + 1] = static_cast<uint8_t>(length);
  // There is no bounds check: the caller has to pick a size that holds the header and the data.
  for (size_t i = 0; i < data.size(); ++i) p[at + 2 + i] = data[i];
  return p;
}

TEST(ExtensionUnit, GenericPacketsCarryRegisterAndDataOnTheBus) {
  Camera camera(Json{{"type", "ap1302-usb"}});
  auto device = std::make_shared<RecordingDevice>();
  device->reply = {0xAA, 0xBB, 0xCC};
  camera.bus.devices[0x10] = device;

  // 1-byte register: register at offset 2, length at 3-4, data from 5.
  Bytes write = i2cPacket(512, 0x10, false, 1, 0x7F, 2, {0x01, 0x02});
  // Checks the helper's own layout first, so that a mistake in it is not taken for one in the
  // controller.
  EXPECT_EQ(write[2], 0x7F);
  EXPECT_EQ(write[4], 2);
  EXPECT_EQ(camera.q(6, SET, write), 0);
  ASSERT_EQ(device->writes.size(), 1u);
  EXPECT_EQ(device->writes[0], (Bytes{0x7F, 0x01, 0x02}));

  Bytes read = i2cPacket(512, 0x10, true, 2, 0x4000, 3);
  EXPECT_EQ(camera.q(6, SET, read), 0);
  // A read is done during the SET already: the register goes out, then three bytes are read. The
  // GET below returns what was kept.
  EXPECT_EQ(device->writes.back(), (Bytes{0x40, 0x00}));
  EXPECT_EQ(device->reads.back(), 3u);
  Bytes reply(512, 0);
  EXPECT_EQ(camera.q(6, GET, reply), 0);
  // The reply starts with the request's six header bytes, 0x21 being 0x10 shifted up with the read
  // bit set, and the data follows.
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 9), (Bytes{0x21, 2, 0x40, 0x00, 0, 3, 0xAA, 0xBB, 0xCC}));

  // A device that does not acknowledge: EIO on the request and the reply.
  device->answer = false;
  EXPECT_EQ(camera.q(6, SET, read), EIO);
  EXPECT_EQ(camera.q(6, GET, reply), EIO);
  // No device at all.
  Bytes nobody = i2cPacket(512, 0x11, false, 2, 0, 1, {0});
  EXPECT_EQ(camera.q(6, SET, nobody), EIO);
}

// Header and data must fit the packet. A two-byte register makes six header bytes, so 256 - 6 =
// 250 and 512 - 6 = 506 are the largest lengths; a one-byte register leaves room for 251. Register
// lengths other than 1 and 2 fail even for a single byte.
TEST(ExtensionUnit, GenericPacketLimits) {
  struct {
    uint16_t packet;
    uint8_t regLength;
    uint16_t length;
    int expected;
  } cases[] = {
      {256, 2, 250, 0}, {256, 2, 251, EIO}, {256, 1, 251, 0}, {512, 2, 506, 0},
      {512, 2, 507, EIO}, {512, 0, 1, EIO}, {512, 3, 1, EIO},
  };
  for (const auto& c : cases) {
    Camera camera(Json{{"type", "ap1302-usb"}, {"packet_size", c.packet}});
    camera.bus.devices[0x10] = std::make_shared<RecordingDevice>();
    Bytes read = i2cPacket(c.packet, 0x10, true, c.regLength == 3 ? 2 : c.regLength, 0, c.length);
    // Puts the case's register length into the packet whatever layout the helper used.
    read[1] = c.regLength;
    EXPECT_EQ(camera.q(6, SET, read), c.expected) << c.packet << " " << int(c.regLength) << " " << c.length;
  }
}

TEST(ExtensionUnit, ProgramModeTakesTheCameraOffTheBus) {
  Camera camera(Json{{"type", "ap1302-usb"}});
  // Writing 0 is accepted and changes nothing, which the version read shows.
  EXPECT_EQ(camera.set(2, {0}), 0);
  Bytes version(4);
  EXPECT_EQ(camera.q(1, GET, version), 0);
  EXPECT_EQ(camera.set(2, {1}), 0);
  EXPECT_TRUE(dynamic_cast<UvcExtensionUnit&>(*camera.xu).programMode());
  // Once in program mode the camera is gone for the host: a query that worked before now gives
  // ENODEV.
  EXPECT_EQ(camera.q(1, GET, version), ENODEV);
}

TEST(ExtensionUnit, ResetRestoresTheIspsPowerOnValues) {
  Camera camera(Json{{"type", "ap1302-usb"}});
  auto isp = make<Ap1302>({{"type", "ap1302"}}, camera.log);
  camera.bus.devices[0x3C] = isp;
  // Sets a value that differs from the power-on 0, or the reset would have nothing to undo.
  isp->setReg(0x7000, 0x1234);
  EXPECT_EQ(camera.set(3, {1}), 0);
  EXPECT_EQ(isp->reg(0x7000), 0x0000);
}

// The controller stores the profile at offset + length, so these two numbers choose where it
// lands.
nlohmann::json headerAt(uint32_t offset, uint32_t length) {
  return {{"version", 3}, {"content_offset", offset}, {"content_length", length}};
}

// The header puts the profile at 0x100 + 0x1000 = 0x1100 in the first EEPROM. Its contents come
// from three sources: the format in the camera's description, the ISP's current registers such as
// 0x7000, and fixed defaults.
TEST(ExtensionUnit, Ap1302ProfileCommandsWriteTheEeprom) {
  Camera camera(Json{{"type", "ap1302-usb"}, {"profile_format", {{"width", 1280}, {"height", 720}, {"pixel_format", 1}}}});
  auto isp = make<Ap1302>({{"type", "ap1302"}, {"registers", {{"0x7000", "0xF800"}}}}, camera.log);
  auto low = make<Eeprom>({{"type", "eeprom"}, {"address", 0x54}, {"header", headerAt(0x100, 0x1000)}}, camera.log);
  auto high = make<Eeprom>({{"type", "eeprom"}, {"address", 0x55}}, camera.log);
  camera.bus.devices[0x3C] = isp;
  camera.bus.devices[0x54] = low;
  camera.bus.devices[0x55] = high;

  EXPECT_EQ(camera.set(7, {2}), 0);
  Bytes profile = low->bytes(0x1100, kProfileSize);
  EXPECT_EQ(profile[0], 1);
  EXPECT_EQ(le16(profile.data() + 3), 1280);
  EXPECT_EQ(le16(profile.data() + 5), 720);
  EXPECT_EQ(profile[7], 1);
  EXPECT_EQ(profile[11], 30);
  EXPECT_EQ(le32(profile.data() + 23), 33333u);
  EXPECT_EQ(profile[27], 1);
  EXPECT_EQ(le16(profile.data() + 33), 0xF800);
  EXPECT_EQ(le16(profile.data() + 39), 0x2333);
  EXPECT_EQ(profile[59], 100);
  EXPECT_EQ(le16(profile.data() + 78), profileChecksum(profile.data()));

  // Command 0 clears the state byte and leaves the byte after it as stored, so the profile is
  // switched off and not erased.
  EXPECT_EQ(camera.set(7, {0}), 0);
  EXPECT_EQ(low->bytes(0x1100, 1)[0], 0);
  EXPECT_EQ(low->bytes(0x1101, 1)[0], profile[1]);
}

TEST(ExtensionUnit, Ap1302ProfilePastTheFirstEepromGoesToTheNextAddress) {
  Camera camera(Json{{"type", "ap1302-usb"}});
  // The sum is 0x10010, 16 bytes past the 64 KiB of one EEPROM, so the profile begins at offset 16
  // of the device at 0x55.
  auto low = make<Eeprom>({{"type", "eeprom"}, {"header", headerAt(0x80, 0x10000 - 0x80 + 16)}}, camera.log);
  auto high = make<Eeprom>({{"type", "eeprom"}}, camera.log);
  camera.bus.devices[0x54] = low;
  camera.bus.devices[0x55] = high;
  EXPECT_EQ(camera.set(7, {1}), 0);
  EXPECT_EQ(high->bytes(16, 1)[0], 1);

  // Without a version-3 header the command changes nothing.
  Camera old(Json{{"type", "ap1302-usb"}});
  auto v2 = make<Eeprom>({{"type", "eeprom"}, {"header", {{"version", 2}}}}, old.log);
  old.bus.devices[0x54] = v2;
  // A copy of the whole memory, so the comparison below catches a change at any address.
  auto before = v2->memory();
  // The command still reports success, so the host can't tell from the result that nothing was
  // stored.
  EXPECT_EQ(old.set(7, {1}), 0);
  EXPECT_EQ(v2->memory(), before);
}

}  // namespace
}  // namespace optavo::sim::test
