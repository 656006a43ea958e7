// The transports on the simulated board: what goes over the extension unit
// and the I2C buses for each operation, and how limits and failing devices
// are answered.
#include <cerrno>
#include <functional>
#include <string>

#include "../CameraOnBoard.h"
#include "sim/devices/Ap1302.h"
#include "sim/devices/Registry.h"

namespace optavo::test {
namespace {

// An AP1302 that does not acknowledge writes to one register ("refuse"), to
// see a sensor-window write fail half-way.
class RefusingAp1302 : public sim::I2cDevice {
 public:
  RefusingAp1302(std::shared_ptr<sim::I2cDevice> inner, uint16_t refused) : inner_(std::move(inner)), refused_(refused) {}
  bool write(const uint8_t* data, size_t length) override {
    // The first two bytes are the register, high byte first. A message of just those two only
    // selects a register for a read and still passes: 60 A2 goes through, 60 A2 12 34 is refused
    // when refused_ is 0x60A2.
    if (length > 2 && (data[0] << 8 | data[1]) == refused_) return false;
    return inner_->write(data, length);
  }
  bool read(uint8_t* data, size_t length) override { return inner_->read(data, length); }

 private:
  // The real device model. It sees everything except the refused write, so its state stays as if
  // that write had never been sent.
  std::shared_ptr<sim::I2cDevice> inner_;
  uint16_t refused_;
};

// Runs during static initialization, so the type name is known before a test builds a board that
// uses it. The variable exists only to make the call happen.
const bool kRefusingRegistered = sim::registerI2cDeviceType(
    "ap1302-refusing", [](const nlohmann::json& desc, sim::Transcript& log) -> std::shared_ptr<sim::I2cDevice> {
      nlohmann::json inner = desc;
      // Without the changed type, makeI2cDevice would pick this same factory again and never reach
      // the AP1302. The edits are made on a copy; the board's own description keeps its entries.
      inner["type"] = "ap1302";
      inner.erase("refuse");
      // Base 16 accepts the 0x prefix, so "0x60A2" gives 0x60A2. A description without "refuse"
      // throws here instead of building a device that refuses nothing.
      const auto refused = static_cast<uint16_t>(std::stoi(desc.at("refuse").get<std::string>(), nullptr, 16));
      return std::make_shared<RefusingAp1302>(sim::makeI2cDevice(inner, log), refused);
    });

// The default is not zero, so data can be told from the zero padding behind it in a packet.
Bytes filled(size_t n, uint8_t value = 0x5A) { return Bytes(n, value); }

// ISP register requests on selector 5 for one register, by direction.
size_t ispRequests(const sim::Transcript& t, uint8_t direction, uint16_t reg) {
  size_t n = 0;
  // A request is five bytes: direction (1 reads, 0 writes), register and value, each high byte
  // first. {1, 0x30, 0x00, 0, 0} asks for register 0x3000. The GET_CUR that fetches the reply is
  // not counted, so one register read counts once.
  for (const auto& q : xuQueries(t, 5))
    if (q.query == "SET_CUR" && q.bytes.size() == 5 && q.bytes[0] == direction && (q.bytes[1] << 8 | q.bytes[2]) == reg)
      ++n;
  return n;
}

// One row of the table: the board is described and tweaked, the camera opened, act run and its
// result compared with expected, then check looks at the traffic. The name becomes part of the
// test's name, so it must be unique and made of letters, digits or underscores.
struct TransportCase {
  const char* name;
  const char* boardFile;
  std::function<void(json&)> tweak;  // changes to the board before it is built
  // Gets the board as well, so a row can make a bus or query fail after the camera has opened. It
  // may hold checks of its own on values read.
  std::function<int(OptavoCam&, sim::SimBoard&)> act;
  int expected;
  // Many rows expect exact counts, so the transcript has to hold the traffic of act alone, without
  // that of opening the camera.
  std::function<void(const sim::Transcript&, sim::SimBoard&)> check;
};

// GoogleTest finds this by the argument's namespace and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const TransportCase& c, std::ostream* os) { *os << c.name; }

// Stands in for an empty std::function, which would throw when the test calls it.
void noTweak(json&) {}

const TransportCase kCases[] = {
    // Packet limits of selector 6: 508 bytes of register and data in a
    // 512-byte packet, 252 in a 256-byte one.
    {"Read506DataBytesAt2ByteRegisterIn512Packets", "usb-ap1302.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) {
       Bytes data(506);
       return cam.GenI2CRead(0x54, 2, 0x0000, 506, data.data());
     },
     0,
     [](const sim::Transcript& t, sim::SimBoard&) {
       auto q = xuQueries(t, 6);
       // A read takes two queries: SET_CUR carries the request, GET_CUR fetches the reply.
       ASSERT_EQ(q.size(), 2u);
       EXPECT_EQ(q[0].query, "SET_CUR");
       EXPECT_EQ(q[0].size, 512);
       // 0xA9 is 0x54 << 1 with the read bit set. Then come the register length, the register and
       // the data length, 506 being 0x01FA. These 6 bytes and 506 of data fill the 512-byte packet
       // exactly.
       EXPECT_EQ(packetHead(q[0].bytes, 2), (Bytes{0xA9, 2, 0x00, 0x00, 0x01, 0xFA}));
       EXPECT_EQ(q[1].query, "GET_CUR");
       EXPECT_EQ(q[1].size, 512);
     }},
    {"Read507DataBytesRefusedIn512Packets", "usb-ap1302.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) {
       // 507 and the 2 register bytes make 509, one over the limit of 508. The buffer is full
       // size, so only the limit is being tested.
       Bytes data(507);
       return cam.GenI2CRead(0x54, 2, 0x0000, 507, data.data());
     },
     -1, [](const sim::Transcript& t, sim::SimBoard&) { EXPECT_TRUE(xuQueries(t).empty()); }},
    {"Read250DataBytesInShortPackets", "usb-ap1302.json",
     [](json& b) { usbXu(b)["firmware_version"] = "23.12.00.00"; },
     [](OptavoCam& cam, sim::SimBoard&) {
       Bytes data(250);
       return cam.GenI2CRead(0x54, 2, 0x0010, 250, data.data());
     },
     0,
     [](const sim::Transcript& t, sim::SimBoard&) {
       auto q = xuQueries(t, 6);
       ASSERT_EQ(q.size(), 2u);
       // The firmware version set in the board decides the packet size. Here 6 bytes of head and
       // 250 of data fill 256.
       EXPECT_EQ(q[0].size, 256);
       EXPECT_EQ(q[0].bytes.size(), 256u);
       EXPECT_EQ(packetHead(q[0].bytes, 2), (Bytes{0xA9, 2, 0x00, 0x10, 0x00, 0xFA}));
     }},
    {"Read251DataBytesRefusedInShortPackets", "usb-ap1302.json",
     [](json& b) { usbXu(b)["firmware_version"] = "24.01.00.00"; },
     [](OptavoCam& cam, sim::SimBoard&) {
       // 251 + 2 is 253, one over the limit of 252 for short packets.
       Bytes data(251);
       return cam.GenI2CRead(0x54, 2, 0x0010, 251, data.data());
     },
     -1, [](const sim::Transcript& t, sim::SimBoard&) { EXPECT_TRUE(xuQueries(t).empty()); }},
    {"ReadAt1ByteRegister", "usb-ap1302.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) {
       Bytes data(4);
       return cam.GenI2CRead(0x54, 1, 0x0012, 4, data.data());
     },
     0,
     [](const sim::Transcript& t, sim::SimBoard&) {
       auto q = xuQueries(t, 6);
       ASSERT_FALSE(q.empty());
       // A 1-byte register sends only its low byte, so the head shrinks to 5 bytes and the length
       // moves forward by one.
       EXPECT_EQ(packetHead(q[0].bytes, 1), (Bytes{0xA9, 1, 0x12, 0x00, 0x04}));
     }},
    {"GenericReadRefusesRegisterLength3", "usb-ap1302.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) {
       Bytes data(2);
       return cam.GenI2CRead(0x54, 3, 0, 2, data.data());
     },
     -1, [](const sim::Transcript& t, sim::SimBoard&) { EXPECT_TRUE(xuQueries(t).empty()); }},
    {"GenericWriteRefusesRegisterLength0", "usb-ap1302.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) {
       Bytes data(2);
       return cam.GenI2CWrite(0x54, 0, 0, 2, data.data());
     },
     -1, [](const sim::Transcript& t, sim::SimBoard&) { EXPECT_TRUE(xuQueries(t).empty()); }},
    // The write packet's length field is one byte.
    {"GenericWriteOf255Bytes", "usb-ap1302.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) {
       // 255 is the last length one byte holds; 256 would be cut to 0, which is why the next row
       // expects a refusal.
       Bytes data = filled(255);
       return cam.GenI2CWrite(0x55, 2, 0x0100, 255, data.data());
     },
     0,
     [](const sim::Transcript& t, sim::SimBoard&) {
       auto q = xuQueries(t, 6);
       ASSERT_EQ(q.size(), 1u);
       EXPECT_EQ(packetHead(q[0].bytes, 2), (Bytes{0xAA, 2, 0x01, 0x00, 0x00, 0xFF}));
       // The data starts after the 6-byte head and ends before offset 6 + 255 = 261. The byte at
       // 261 must be padding, which shows that nothing beyond the data was copied.
       EXPECT_EQ(Bytes(q[0].bytes.begin() + 6, q[0].bytes.begin() + 261), filled(255));
       EXPECT_EQ(q[0].bytes[261], 0);
     }},
    {"GenericWriteOf256BytesRefused", "usb-ap1302.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) {
       Bytes data = filled(256);
       return cam.GenI2CWrite(0x55, 2, 0x0100, 256, data.data());
     },
     -1, [](const sim::Transcript& t, sim::SimBoard&) { EXPECT_TRUE(xuQueries(t).empty()); }},
    // i2c-dev register prefixes.
    {"LinuxReadWith1ByteRegister", "jetson-8-qams.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) {
       Bytes data(2);
       return cam.LinuxI2CRead(0x3c, 1, 0x1234, 2, data.data());
     },
     0,
     [](const sim::Transcript& t, sim::SimBoard&) {
       auto m = i2cMessages(t, "/dev/i2c-9");
       ASSERT_EQ(m.size(), 2u);
       EXPECT_EQ(m[0].verb, "write");
       // Of register 0x1234 only the low byte 0x34 is sent. The read follows as a second message.
       EXPECT_EQ(m[0].bytes, (Bytes{0x34}));
       EXPECT_EQ(m[1].verb, "read");
       EXPECT_EQ(m[1].bytes.size(), 2u);
     }},
    {"LinuxReadWith2ByteRegister", "jetson-8-qams.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) {
       Bytes data(4);
       return cam.LinuxI2CRead(0x3c, 2, 0x3000, 4, data.data());
     },
     0,
     [](const sim::Transcript& t, sim::SimBoard&) {
       auto m = i2cMessages(t, "/dev/i2c-9");
       ASSERT_EQ(m.size(), 2u);
       EXPECT_EQ(m[0].bytes, (Bytes{0x30, 0x00}));
       EXPECT_EQ(m[1].bytes, (Bytes{1, 4, 0, 0}));  // the module's firmware version
       EXPECT_EQ(countEvents(t, "ioctl", "I2C_RETRIES=5"), 1u);
       // The I2C_TIMEOUT ioctl counts in units of 10 ms, so 150 is 1.5 s. Both settings are made
       // once for the transfer.
       EXPECT_EQ(countEvents(t, "ioctl", "I2C_TIMEOUT=150"), 1u);
     }},
    {"LinuxReadWith4ByteRegister", "jetson-8-qams.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) {
       Bytes data(2);
       return cam.LinuxI2CRead(0x3c, 4, 0x3000, 2, data.data());
     },
     0,
     [](const sim::Transcript& t, sim::SimBoard&) {
       auto m = i2cMessages(t, "/dev/i2c-9");
       ASSERT_EQ(m.size(), 2u);
       // The 4-byte form puts F0 00 in front of the 16-bit register, whose high byte still comes
       // first.
       EXPECT_EQ(m[0].bytes, (Bytes{0xF0, 0x00, 0x30, 0x00}));
     }},
    {"LinuxReadRefusesRegisterLength3", "jetson-8-qams.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) {
       Bytes data(2);
       return cam.LinuxI2CRead(0x3c, 3, 0x3000, 2, data.data());
     },
     -1,
     [](const sim::Transcript& t, sim::SimBoard& b) {
       EXPECT_TRUE(i2cMessages(t, "/dev/i2c-9").empty());
       EXPECT_TRUE(b.openNodes().empty() || b.openNodes().size() == 1u);  // only the video node
     }},
    // The 256-byte transfer buffer holds the prefix and the data.
    {"LinuxWriteFillingTheTransferBuffer", "jetson-8-qams.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) {
       // 2 prefix bytes and 254 of data are exactly 256, so the last data byte lands at index 255.
       Bytes data = filled(254);
       return cam.LinuxI2CWrite(0x3c, 2, 0x5000, 254, data.data());
     },
     0,
     [](const sim::Transcript& t, sim::SimBoard&) {
       auto m = i2cMessages(t, "/dev/i2c-9");
       ASSERT_EQ(m.size(), 1u);
       ASSERT_EQ(m[0].bytes.size(), 256u);
       EXPECT_EQ(m[0].bytes[0], 0x50);
       EXPECT_EQ(m[0].bytes[1], 0x00);
       EXPECT_EQ(m[0].bytes[255], 0x5A);
     }},
    {"LinuxWriteBeyondTheTransferBufferRefused", "jetson-8-qams.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) {
       // 4 + 253 is 257, one byte too many. The source holds 300 bytes, so the refusal cannot come
       // from a short source.
       Bytes data = filled(300);
       return cam.LinuxI2CWrite(0x3c, 4, 0x5000, 253, data.data());
     },
     -1, [](const sim::Transcript& t, sim::SimBoard&) { EXPECT_TRUE(i2cMessages(t, "/dev/i2c-9").empty()); }},
    // ISP registers.
    {"IspReadOnMipiQamsUses4BytePrefix", "jetson-8-qams.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) {
       uint16_t value = 0;
       int result = cam.UVC_AP1302_I2C_Read(0x3000, value);
       // The first two version bytes, 1 and 4, joined high byte first.
       EXPECT_EQ(value, 0x0104);
       return result;
     },
     0,
     [](const sim::Transcript& t, sim::SimBoard&) {
       auto m = i2cMessages(t, "/dev/i2c-9");
       ASSERT_EQ(m.size(), 2u);
       EXPECT_EQ(m[0].address, 0x3cu);
       EXPECT_EQ(m[0].bytes, (Bytes{0xF0, 0x00, 0x30, 0x00}));
       EXPECT_EQ(m[1].bytes.size(), 2u);
     }},
    {"IspReadOnMipiAp1302Uses2BytePrefix", "ti-ap1302.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) {
       uint16_t value = 0;
       int result = cam.UVC_AP1302_I2C_Read(0x0000, value);
       EXPECT_EQ(value, 0x0265);
       return result;
     },
     0,
     [](const sim::Transcript& t, sim::SimBoard&) {
       auto m = i2cMessages(t, "/dev/i2c-20");
       ASSERT_EQ(m.size(), 2u);
       EXPECT_EQ(m[0].address, 0x3cu);
       // The same call sends a 2-byte prefix here and the 4-byte one on the QAMS module, so the
       // form depends on the camera and not on the caller.
       EXPECT_EQ(m[0].bytes, (Bytes{0x00, 0x00}));
     }},
    {"IspWriteOnMipiAp1302", "ti-ap1302.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) { return cam.UVC_AP1302_I2C_Write(0x1010, 0xBEEF); }, 0,
     [](const sim::Transcript& t, sim::SimBoard&) {
       auto m = i2cMessages(t, "/dev/i2c-20");
       ASSERT_EQ(m.size(), 1u);
       // Register and value travel in one message, both high byte first; a write has no second
       // message.
       EXPECT_EQ(m[0].bytes, (Bytes{0x10, 0x10, 0xBE, 0xEF}));
     }},
    {"IspWriteOnUsbAp1302GoesThroughSelector5", "usb-ap1302.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) { return cam.UVC_AP1302_I2C_Write(0x1010, 0xBEEF); }, 0,
     [](const sim::Transcript& t, sim::SimBoard&) {
       auto q = xuQueries(t);
       ASSERT_EQ(q.size(), 1u);
       EXPECT_EQ(q[0].selector, 5);
       // The leading 0 marks a write. It needs no GET_CUR, hence the single query.
       EXPECT_EQ(q[0].bytes, (Bytes{0, 0x10, 0x10, 0xBE, 0xEF}));
     }},
    // A USB QAMS module takes register writes as I2C writes to 0x48 and
    // answers reads on selector 5.
    {"IspWriteOnUsbQamsGoesTo0x48ThroughSelector6", "usb-qams.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) { return cam.UVC_AP1302_I2C_Write(0x3108, 0xABCD); }, 0,
     [](const sim::Transcript& t, sim::SimBoard&) {
       auto q = xuQueries(t);
       ASSERT_EQ(q.size(), 1u);
       EXPECT_EQ(q[0].selector, 6);
       EXPECT_EQ(q[0].size, 256);
       // 0x90 is 0x48 << 1 with the read bit clear. Then come register length 2, register 0x3108,
       // data length 2 and the value.
       EXPECT_EQ(Bytes(q[0].bytes.begin(), q[0].bytes.begin() + 8), (Bytes{0x90, 2, 0x31, 0x08, 0, 2, 0xAB, 0xCD}));
     }},
    {"IspReadOnUsbQamsGoesThroughSelector5", "usb-qams.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) {
       uint16_t value = 0;
       int result = cam.UVC_AP1302_I2C_Read(0x3000, value);
       EXPECT_EQ(value, 0x0104);
       return result;
     },
     0,
     [](const sim::Transcript& t, sim::SimBoard&) {
       auto q = xuQueries(t);
       ASSERT_EQ(q.size(), 2u);
       EXPECT_EQ(q[0].selector, 5);
       EXPECT_EQ(q[0].query, "SET_CUR");
       // Direction 1 asks for a read; the two value bytes are sent as zero and carry nothing.
       EXPECT_EQ(q[0].bytes, (Bytes{1, 0x30, 0x00, 0, 0}));
       EXPECT_EQ(q[1].selector, 5);
       EXPECT_EQ(q[1].query, "GET_CUR");
     }},
    // A read request that did not go out must not return the register the
    // controller latched before.
    {"IspReadFailsWhenItsRequestFails", "usb-ap1302.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard& b) {
       uint16_t value = 0;
       EXPECT_EQ(cam.UVC_AP1302_I2C_Read(0x0000, value), 0);
       // Fails just the next query on selector 5, which is the request of the second read. Three
       // queries are expected in all: two for the first read and the failed one. A fourth would
       // mean the old reply had been fetched.
       b.failXuQuery("/dev/video0", 5, EIO, 1);
       // A value no register here is expected to give, to show that a failed read leaves the
       // caller's variable alone.
       value = 0x1111;
       int result = cam.UVC_AP1302_I2C_Read(0x1010, value);
       EXPECT_EQ(value, 0x1111);
       return result;
     },
     -1, [](const sim::Transcript& t, sim::SimBoard&) { EXPECT_EQ(xuQueries(t, 5).size(), 3u); }},
    // i2c-dev transfers of a MIPI camera.
    {"NoBusOpensNothing", "jetson-8-qams.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) {
       // A bus number of -1 means the camera has no bus. Both a plain transfer and an ISP register
       // read must stop before opening a node.
       TransportsTestAccess::setI2cBus(cam, -1);
       uint16_t value = 0;
       uint8_t byte = 0;
       EXPECT_EQ(cam.LinuxI2CWrite(0x3c, 2, 0x3108, 1, &byte), -1);
       return cam.UVC_AP1302_I2C_Read(0x3000, value);
     },
     -1, [](const sim::Transcript& t, sim::SimBoard&) { EXPECT_EQ(countEvents(t, "open", "/dev/i2c"), 0u); }},
    {"FailingBusTakesTenAttempts1msApart", "jetson-8-qams.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard& b) {
       // A count of -1 makes the bus fail for good, so the attempts end by their own limit and not
       // because the bus recovers.
       b.failI2cBus(9, EIO, -1);
       Bytes data(2);
       return cam.LinuxI2CRead(0x3c, 2, 0x3000, 2, data.data());
     },
     -1,
     [](const sim::Transcript& t, sim::SimBoard&) {
       EXPECT_EQ(countEvents(t, "ioctl", "I2C_RDWR"), 10u);
       // Ten attempts have nine gaps; there is no wait after the last one. The node is opened once
       // for all of them.
       EXPECT_EQ(countEvents(t, "sleep", "1 ms"), 9u);
       EXPECT_EQ(countEvents(t, "open", "/dev/i2c-9"), 1u);
       EXPECT_EQ(countEvents(t, "close", "/dev/i2c-9"), 1u);
     }},
    {"MissingModuleTakesTenAttempts", "jetson-8-qams.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard& b) {
       // The bus works but nobody answers at 0x3c; this must be retried just like a failing bus.
       b.removeI2cDevice(9, 0x3c);
       return cam.UVC_AP1302_I2C_Write(0x3108, 1);
     },
     -1, [](const sim::Transcript& t, sim::SimBoard&) { EXPECT_EQ(countEvents(t, "ioctl", "I2C_RDWR"), 10u); }},
    // The sensor window behind a USB AP1302.
    {"SensorRegisterRoundTrip", "usb-ap1302.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard& b) {
       EXPECT_EQ(cam.AdvWriteSensorRegister(0x6C, 0x3010, 0x1234), 0);
       auto isp = std::dynamic_pointer_cast<sim::Ap1302>(b.cameraI2cDevice("/dev/video0", 0x3c));
       // Looks into the simulated sensor itself, so a write and a read that are wrong in the same
       // way cannot hide each other. The cast gives null if another device type sits at 0x3c, and
       // the check then fails without a crash.
       EXPECT_TRUE(isp && isp->sensorReg(0x6C, 0x3010) == 0x1234);
       uint16_t value = 0;
       int result = cam.AdvReadSensorRegister(0x6C, 0x3010, value);
       EXPECT_EQ(value, 0x1234);
       return result;
     },
     0,
     [](const sim::Transcript& t, sim::SimBoard&) {
       EXPECT_EQ(ispRequests(t, 0, 0x60AC), 2u);  // one command per operation
       EXPECT_EQ(countEvents(t, "sensor", "write 0x6C 0x3010"), 1u);
     }},
    {"BusyWindowFailsAfter19Polls", "usb-ap1302.json",
     [](json& b) { usbDevice(b, "0x3c")["sensor_window_stuck"] = true; },
     [](OptavoCam& cam, sim::SimBoard&) {
       uint16_t value = 0;
       return cam.AdvReadSensorRegister(0x6C, 0x3000, value);
     },
     -1,
     [](const sim::Transcript& t, sim::SimBoard&) {
       // The window is polled before a command is started. As it never becomes free, all 19 polls
       // are spent there and the command register is never written.
       EXPECT_EQ(ispRequests(t, 1, 0x60AC), 19u);
       EXPECT_EQ(ispRequests(t, 0, 0x60AC), 0u);  // never started
     }},
    {"WindowDoneAtThe19thPoll", "usb-ap1302.json",
     [](json& b) { usbDevice(b, "0x3c")["sensor_window_busy_reads"] = 18; },
     [](OptavoCam& cam, sim::SimBoard&) {
       uint16_t value = 0;
       // One poll finds the window free before the command. After it, 18 polls are busy and the
       // 19th finds it done, so 1 + 19 requests are seen. With 19 busy reads, as in the next row,
       // the same number is sent but the operation fails.
       int result = cam.AdvReadSensorRegister(0x6C, 0x3000, value);
       EXPECT_EQ(value, 0x0F56);
       return result;
     },
     0, [](const sim::Transcript& t, sim::SimBoard&) { EXPECT_EQ(ispRequests(t, 1, 0x60AC), 1u + 19u); }},
    {"WindowStillBusyAfterTheCommand", "usb-ap1302.json",
     [](json& b) { usbDevice(b, "0x3c")["sensor_window_busy_reads"] = 19; },
     [](OptavoCam& cam, sim::SimBoard&) { return cam.AdvWriteSensorRegister(0x6C, 0x3010, 1); }, -1,
     [](const sim::Transcript& t, sim::SimBoard&) { EXPECT_EQ(ispRequests(t, 1, 0x60AC), 1u + 19u); }},
    // A window write that fails stops the operation before its command.
    {"FailedWindowWriteFailsTheOperation", "usb-ap1302.json",
     [](json& b) {
       // A reference, so the changes reach the board description. The other settings of the module
       // stay and are handed on to the wrapped AP1302.
       auto& isp = usbDevice(b, "0x3c");
       isp["type"] = "ap1302-refusing";
       isp["refuse"] = "0x60A2";
     },
     [](OptavoCam& cam, sim::SimBoard&) { return cam.AdvWriteSensorRegister(0x6C, 0x3010, 0x1234); }, -1,
     [](const sim::Transcript& t, sim::SimBoard&) {
       // The refused write is sent once and not repeated. The registers after it, the command
       // included, stay untouched, so no half-set window is ever started.
       EXPECT_EQ(ispRequests(t, 0, 0x60A2), 1u);
       EXPECT_EQ(ispRequests(t, 0, 0x60A4), 0u);
       EXPECT_EQ(ispRequests(t, 0, 0x60AC), 0u);
       EXPECT_EQ(countEvents(t, "sensor", "write"), 0u);
     }},
    // V4L2 controls on the sub-device.
    {"SubdevicePathLongerThan31IsRefused", "ti-ap1302.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) {
       // 16 characters and 20 slashes make 36, over the limit of 31. The path must be refused
       // before any open, not shortened to one that names another node.
       TransportsTestAccess::setSubdevice(cam, "/dev/v4l-subdev0" + std::string(20, '/'));
       v4l2_control control{};
       control.id = 0x0098092C;
       return cam.V4L2_Read(control);
     },
     -1, [](const sim::Transcript& t, sim::SimBoard&) { EXPECT_EQ(countEvents(t, "open", "subdev"), 0u); }},
    {"SubdeviceControlRead", "ti-ap1302.json", noTweak,
     [](OptavoCam& cam, sim::SimBoard&) {
       v4l2_control control{};
       control.id = 0x0098092C;
       int result = cam.V4L2_Read(control);
       EXPECT_EQ(control.value, 0x50);
       return result;
     },
     0,
     [](const sim::Transcript& t, sim::SimBoard&) {
       EXPECT_EQ(countEvents(t, "ioctl", "VIDIOC_G_CTRL"), 1u);
       // Compares opens with closes instead of fixing a number, so the check holds however many
       // times the node is opened.
       EXPECT_EQ(countEvents(t, "open", "v4l-subdev"), countEvents(t, "close", "v4l-subdev"));
     }},
};

class Transports : public CameraOnBoard, public ::testing::WithParamInterface<TransportCase> {};

TEST_P(Transports, Case) {
  const TransportCase& c = GetParam();
  // Each test works on its own description, so a tweak in one row does not reach another.
  json description = boardFile(c.boardFile);
  c.tweak(description);
  // Boards open with different results, 0 for usb-ap1302.json and 1 for jetson-8-qams.json, so
  // anything not negative counts as opened. ASSERT stops here, as act needs an open camera.
  ASSERT_GE(openBoard(description, 0), 0);
  EXPECT_EQ(c.act(cam(), board()), c.expected);
  c.check(transcript(), board());
}

INSTANTIATE_TEST_SUITE_P(Table, Transports, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TransportCase>& p) { return std::string(p.param.name); });

// Nodes opened per call are closed again on every path.
TEST_F(CameraOnBoard, TransfersLeaveNoNodeOpen) {
  ASSERT_EQ(openFile("jetson-8-qams.json", 0), 1);
  // The camera keeps its video node open, so the end state is compared with this list and not with
  // an empty one.
  const auto before = board().openNodes();
  uint16_t value = 0;
  EXPECT_EQ(cam().UVC_AP1302_I2C_Read(0x3000, value), 0);
  Bytes data(2);
  EXPECT_EQ(cam().LinuxI2CRead(0x3c, 3, 0, 2, data.data()), -1);
  // Comes last because a count of -1 leaves the bus failing. The three calls cover success, a
  // refused register length and a transfer that runs out of attempts.
  board().failI2cBus(9, EIO, -1);
  EXPECT_EQ(cam().UVC_AP1302_I2C_Write(0x3108, 1), -1);
  EXPECT_EQ(board().openNodes(), before);
}

// The bus-addressed transfers select the slave with I2C_SLAVE_FORCE and
// count a short write as a failure.
TEST_F(CameraOnBoard, BusAddressedTransfers) {
  ASSERT_EQ(openFile("jetson-8-qams.json", 0), 1);
  // Register 0x3000, high byte first. The write sets the module's register pointer, and the
  // separate read that follows starts from there, so the order matters.
  uint8_t request[2] = {0x30, 0x00};
  EXPECT_EQ(cam().I2CWrite(9, 0x3d, request, 2), 0);
  uint8_t version[4] = {};
  EXPECT_EQ(cam().I2CRead(9, 0x3d, version, 4), 0);
  // The last version byte differs by address: 0 at 0x3c, 1 at 0x3d, 2 at 0x3e. It shows that the
  // intended module answered.
  EXPECT_EQ(Bytes(version, version + 4), (Bytes{1, 4, 0, 1}));
  // 61 is 0x3d in decimal. Two selections are expected, one for the write and one for the read.
  EXPECT_EQ(countEvents(transcript(), "ioctl", "I2C_SLAVE_FORCE=61"), 2u);

  uint8_t name[4] = {};
  // Sends the register and reads the reply in one call, unlike the pair above.
  EXPECT_EQ(cam().I2CHeaderReadname(9, 0x3e, 2, 0x3000, 4, name), 0);
  EXPECT_EQ(Bytes(name, name + 4), (Bytes{1, 4, 0, 2}));

  // From here on the calls must fail: a write to an absent module, a header read with register
  // length 3, and a read on bus 99.
  board().removeI2cDevice(9, 0x3f);
  EXPECT_EQ(cam().I2CWrite(9, 0x3f, request, 2), -1);
  EXPECT_EQ(cam().I2CHeaderReadname(9, 0x3f, 3, 0, 4, name), -1);
  EXPECT_EQ(cam().I2CRead(99, 0x3f, version, 4), -1);
}

}  // namespace
}  // namespace optavo::test
