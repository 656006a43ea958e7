// The QAMS module: its register file under both address forms, the header
// window over its flash, the profile command, and the module behind a USB
// camera's controller.
#include <gtest/gtest.h>

#include <cerrno>

#include "sim/devices/BootData.h"
#include "sim/devices/BootLoader.h"
#include "sim/devices/Qams.h"
#include "sim/devices/UvcExtensionUnit.h"
#include "sim/devices/test/DeviceTest.h"

namespace optavo::sim::test {
namespace {

using Json = nlohmann::json;

// Exercises a simulated camera module first directly on its bus interface and then through a USB
// controller. Direct tests write a register address, in a two-byte or a four-byte form, and read
// back what the module shows for registers, the boot header and the stored profile. The USB tests
// reach the same module object by extension-unit queries and then look at its state and at the
// shared transcript. A boot-loader exchange has a fixed order: switch the mode on, send a packet,
// then fetch its answers with read requests.
Bytes wide(uint16_t reg) { return {0xF0, 0x00, uint8_t(reg >> 8), uint8_t(reg)}; }
Bytes narrow(uint16_t reg) { return {uint8_t(reg >> 8), uint8_t(reg)}; }

// Values are written under one form and read back under the other, in both directions, so the two
// can't be backed by separate storage.
TEST(Qams, BothRegisterPrefixesNameTheSameRegisters) {
  Transcript log;
  auto qams = make<QamsModule>(Json{{"type", "qams"}, {"firmware_version", "02.01.00.07"}}, log);
  EXPECT_EQ(readAt(*qams, narrow(0x3000), 4), (Bytes{2, 1, 0, 7}));
  EXPECT_EQ(readAt(*qams, wide(0x3000), 4), (Bytes{2, 1, 0, 7}));
  EXPECT_EQ(readAt(*qams, wide(0x313E), 2), (Bytes{0x10, 0x00}));  // brightness 0 with its offset

  Bytes write = wide(0x313E);
  write.insert(write.end(), {0x08, 0x00});
  EXPECT_TRUE(send(*qams, write));
  EXPECT_EQ(readAt(*qams, narrow(0x313E), 2), (Bytes{0x08, 0x00}));
  EXPECT_TRUE(send(*qams, {0x31, 0x44, 0xA0, 0x00}));
  EXPECT_EQ(readAt(*qams, wide(0x3144), 2), (Bytes{0xA0, 0x00}));

  // Only the 0xF000xxxx window of the 32-bit space exists.
  EXPECT_FALSE(send(*qams, {0xF0, 0x01, 0x31, 0x3E}));
  // Three bytes are an unfinished four-byte address and are refused, not taken as register 0xF000
  // with one data byte.
  EXPECT_FALSE(send(*qams, {0xF0, 0x00, 0x31}));
  // The version is read-only.
  EXPECT_TRUE(send(*qams, {0x30, 0x00, 9, 9, 9, 9}));
  // The write was acknowledged, so the sender sees no error. Reading back is the way to tell that
  // the version stayed.
  EXPECT_EQ(readAt(*qams, narrow(0x3000), 4), (Bytes{2, 1, 0, 7}));

  auto absent = make<QamsModule>(Json{{"type", "qams"}, {"nak", true}}, log);
  EXPECT_TRUE(readAt(*absent, narrow(0x3000), 4).empty());
}

TEST(Qams, HeaderWindowShowsTheBootDataInFlash) {
  Transcript log;
  auto qams = make<QamsModule>(
      Json{{"type", "qams"}, {"bootdata_address", "0x8000"}, {"header", {{"version", 3}, {"product_name", "QAMS-5M"}}}}, log);
  Bytes header = readAt(*qams, narrow(0x4000), kHeaderV3Size);
  // The expected bytes are built from the same description, so this checks that the window passes
  // the flash contents through unchanged, not the header layout itself.
  EXPECT_EQ(header, makeBootHeader(Json{{"version", 3}, {"product_name", "QAMS-5M"}}));
  EXPECT_EQ(qams->flash()[0x8000], 3);
  // A write into the window is acknowledged but has no effect: the first byte is still 3
  // afterwards.
  EXPECT_TRUE(send(*qams, {0x40, 0x00, 0x02}));
  EXPECT_EQ(readAt(*qams, narrow(0x4000), 1), (Bytes{3}));

  auto erased = make<QamsModule>(Json{{"type", "qams"}}, log);
  EXPECT_EQ(readAt(*erased, narrow(0x4000), 1), (Bytes{0xFF}));
}

TEST(Qams, ProfileCommands) {
  Transcript log;
  auto qams = make<QamsModule>(Json{{"type", "qams"},
                                    {"registers", {{"0x3178", "0x0042"}, {"0x313E", "0x1800"}}},
                                    {"profile", {{"width", 640}, {"checksum", 1}}}},
                               log);
  // Before any command the window shows the profile as described, including the checksum 1 that
  // was set by hand.
  Bytes stored = readAt(*qams, narrow(0x4100), kProfileSize);
  EXPECT_EQ(le16(&stored[3]), 640);
  EXPECT_EQ(le16(&stored[78]), 1);

  struct {
    uint8_t command;
    uint8_t state;
  } steps[] = {{1, 1}, {0, 0}, {7, 0}, {2, 1}};
  // The command is the high byte of register 0x3178 and reads back as the resulting state; the low
  // byte 0x42 must survive. The order counts: 7 follows 0, so it has to leave the state at 0, and
  // 2 comes last, so a saved, enabled profile is what the checks below find.
  for (const auto& s : steps) {
    EXPECT_TRUE(send(*qams, {0x31, 0x78, s.command, 0x42}));
    EXPECT_EQ(readAt(*qams, narrow(0x3178), 2), (Bytes{s.state, 0x42})) << int(s.command);
  }
  Bytes saved = readAt(*qams, narrow(0x4100), kProfileSize);
  EXPECT_EQ(saved[0], 1);
  // The described width of 640 is gone: the commands replaced the whole profile with the module's
  // current settings and gave it a valid checksum in place of the 1.
  EXPECT_EQ(le16(&saved[3]), 1920);
  EXPECT_EQ(le16(&saved[33]), 0x1800);  // brightness 0.5 with the module's offset
  EXPECT_EQ(le16(&saved[35]), 0x5000);
  EXPECT_EQ(saved[27], 1);
  EXPECT_EQ(le16(&saved[78]), profileChecksum(saved.data()));
}

// A USB QAMS camera: the controller with the module at 0x48 behind it.
struct UsbQams {
  UsbQams() {
    qams = make<QamsModule>(Json{{"type", "qams"}}, log);
    bus.devices[0x48] = qams;
    xu = makeExtensionUnit(Json{{"type", "qams-usb"}}, bus, log);
  }
  // Takes a copy, because query wants a writable buffer and callers pass temporaries. get takes a
  // reference instead, as the reply is written into the caller's buffer.
  int set(uint8_t selector, Bytes data) {
    return xu->query(3, selector, 0x01, data.data(), static_cast<uint16_t>(data.size()));
  }
  int get(uint8_t selector, Bytes& data) {
    return xu->query(3, selector, 0x81, data.data(), static_cast<uint16_t>(data.size()));
  }
  // A write through selector 6 as the host sends a boot-loader packet:
  // register = bytes 0-1 of the packet, data = the rest.
  int sendPacket(const Bytes& p) {
    Bytes packet(256, 0);
    // The 7-bit address sits above the direction bit: 0x48 becomes 0x90 for a write and 0x91 for a
    // read.
    packet[0] = 0x48 << 1;
    packet[1] = 2;
    packet[2] = p[0];
    packet[3] = p[1];
    // Bytes 4 and 5 hold the length, high byte first. Byte 4 stays zero, as at most 250 data bytes
    // fit behind the six header bytes.
    packet[5] = uint8_t(p.size() - 2);
    // The module receives register and data as one run, so it sees the boot-loader packet whole
    // again.
    std::copy(p.begin() + 2, p.end(), packet.begin() + 6);
    return set(6, packet);
  }
  // Reading takes two queries: the SET makes the controller read from the module, and the GET
  // fetches the result. The data stands behind the six header bytes. If either query fails the
  // result is empty, so check the size before indexing.
  Bytes readPacket(const Bytes& p, uint16_t length) {
    Bytes packet(256, 0);
    packet[0] = 0x48 << 1 | 1;
    packet[1] = 2;
    packet[2] = p[0];
    packet[3] = p[1];
    packet[5] = uint8_t(length);
    if (set(6, packet) != 0 || get(6, packet) != 0) return {};
    return Bytes(packet.begin() + 6, packet.begin() + 6 + length);
  }
  // Declared before xu so that the controller, which works on both log and bus, is destroyed
  // first.
  Transcript log;
  I2cBus bus;
  std::shared_ptr<QamsModule> qams;
  std::unique_ptr<ExtensionUnit> xu;
};

TEST(Qams, UsbCameraSwitchesAndFlashesTheModule) {
  UsbQams camera;
  EXPECT_EQ(camera.set(12, {1}), 0);
  EXPECT_TRUE(camera.qams->bootLoaderMode());

  Bytes unlock = hostPacket(0x21, Bytes(32, 0xFF));
  EXPECT_EQ(camera.sendPacket(unlock), 0);
  // The length picks the answer: one byte returns the 0, nine bytes return the full reply to the
  // same packet.
  EXPECT_EQ(camera.readPacket(unlock, 1), (Bytes{0}));
  Bytes reply = camera.readPacket(unlock, 9);
  // Must stop the test on failure, as a failed read leaves an empty vector and the next lines
  // index it.
  ASSERT_EQ(reply.size(), 9u);
  EXPECT_EQ(reply[3], 0x3B);
  EXPECT_EQ(reply[4], 0x00);

  Bytes erase = {0x80, 0x01, 0x00, 0x15, 0x99, 0xF4, 0x20, 0x40};
  EXPECT_EQ(camera.sendPacket(erase), 0);
  EXPECT_EQ(camera.readPacket(erase, 1), (Bytes{0}));
  EXPECT_EQ(camera.readPacket(erase, 9)[4], 0x00);
  auto bsl = camera.log.of("bsl");
  // More events may follow, but the first three have to be these and in this order.
  ASSERT_GE(bsl.size(), 3u);
  EXPECT_EQ(bsl[0].detail, "mode on");
  EXPECT_EQ(bsl[1].detail, "unlock");
  EXPECT_EQ(bsl[2].detail, "erase mass");

  EXPECT_EQ(camera.set(12, {0}), 0);
  EXPECT_FALSE(camera.qams->bootLoaderMode());
}

TEST(Qams, UsbCameraProfileCommandAndReset) {
  UsbQams camera;
  EXPECT_EQ(camera.set(7, {1}), 0);
  // The controller turned selector 7 into the module's own profile command, whose state shows in
  // the high byte of 0x3178.
  EXPECT_EQ(camera.qams->bytes(0x3178, 1), (Bytes{1}));
  EXPECT_EQ(camera.set(12, {1}), 0);
  // The reset on selector 3 also ends boot-loader mode, without a 0 on selector 12.
  EXPECT_EQ(camera.set(3, {1}), 0);
  EXPECT_FALSE(camera.qams->bootLoaderMode());

  // Selector 12 without a QAMS module behind the controller.
  Transcript log;
  I2cBus empty;
  auto xu = makeExtensionUnit(Json{{"type", "qams-usb"}}, empty, log);
  Bytes on = {1};
  // The control exists on this controller, so the failure comes from the bus (EIO), not from the
  // selector lookup (ENOENT).
  EXPECT_EQ(xu->query(3, 12, 0x01, on.data(), 1), EIO);
}

}  // namespace
}  // namespace optavo::sim::test
