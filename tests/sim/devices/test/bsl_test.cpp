// The QAMS module's boot loader: packet checks, acknowledgement bytes and
// reply frames, and what erase and program do to the flash.
#include <gtest/gtest.h>

#include "sim/devices/BootData.h"
#include "sim/devices/BootLoader.h"
#include "sim/devices/Qams.h"
#include "sim/devices/test/DeviceTest.h"

namespace optavo::sim::test {
namespace {

using Json = nlohmann::json;

// Addresses travel low byte first: 0x10000 becomes 00 00 01 00.
Bytes le32Bytes(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// The host's exchange: the packet, then a 1-byte and a 9-byte read, each
// read behind the two register bytes 0x80 and the length's low byte.
struct Exchange {
  // Tells whether the packet itself was well formed; 0 means accepted, not that the command
  // succeeded.
  uint8_t status;
  // The command's outcome, or nine 0xFF bytes when the module sends no frame.
  Bytes reply;
};
Exchange transact(I2cDevice& module, const Bytes& p) {
  // Even a damaged packet is acknowledged on the bus; its error shows in the status byte.
  EXPECT_TRUE(module.write(p.data(), p.size()));
  Bytes prefix = {p[0], p.size() > 1 ? p[1] : uint8_t(0)};
  Exchange e{};
  // An unanswered read gives an empty vector, and at(0) then throws instead of passing off a wrong
  // status.
  e.status = readAt(module, prefix, 1).at(0);
  e.reply = readAt(module, prefix, 9);
  return e;
}

Bytes replyFrame(uint8_t message) {
  Bytes body = {0x3B, message};
  // The checksum covers the two body bytes, not the three before them. With 3 + 2 + 4 bytes the
  // frame fills the 9-byte read exactly.
  uint32_t crc = bslCrc32(body.data(), 2);
  Bytes frame = {0x08, 0x02, 0x00, 0x3B, message};
  for (int i = 0; i < 4; ++i) frame.push_back(uint8_t(crc >> (8 * i)));
  return frame;
}
const Bytes kNoFrame(9, 0xFF);

struct Module {
  explicit Module(Json desc = Json{{"type", "qams"}}) {
    qams = make<QamsModule>(desc, log);
    // The loader starts locked, so tests that erase or program send the password first.
    qams->setBootLoaderMode(true);
  }
  // Declared before qams so that it is built first and destroyed last, as the model is given a
  // reference to it.
  Transcript log;
  std::shared_ptr<QamsModule> qams;
};

TEST(BootLoader, ChecksumIsCrc32WithoutFinalInversion) {
  const uint8_t erase = 0x15;
  EXPECT_EQ(bslCrc32(&erase, 1), 0x4020F499u);
  // The length 1 counts the command byte alone, and the checksum 0x4020F499 follows low byte
  // first.
  EXPECT_EQ(hostPacket(0x15), (Bytes{0x80, 0x01, 0x00, 0x15, 0x99, 0xF4, 0x20, 0x40}));
  Bytes range = hostPacket(0x23, {0, 0, 0, 0, 0xFF, 0xFF, 0x01, 0x00});
  EXPECT_EQ(Bytes(range.begin(), range.begin() + 12), (Bytes{0x80, 0x09, 0x00, 0x23, 0, 0, 0, 0, 0xFF, 0xFF, 0x01, 0x00}));
  // Eight data bytes and the command give length 9; with 3 bytes in front and 4 of checksum that
  // makes 16.
  EXPECT_EQ(range.size(), 16u);
}

TEST(BootLoader, AcknowledgesAndRepliesPerPacket) {
  Bytes badCrc = hostPacket(0x12);
  // One flipped bit in the checksum leaves length and command intact, so nothing but the checksum
  // can be at fault.
  badCrc.back() ^= 1;
  Bytes badHeader = hostPacket(0x12);
  badHeader[0] = 0x81;
  Bytes tooBig = {0x80, 0x2C, 0x01, 0x20};  // L = 300
  // All announced bytes are present, so the packet is not cut short. Its checksum is left at zero,
  // yet the size error is the one expected.
  tooBig.resize(3 + 300 + 4, 0);
  Bytes cut = hostPacket(0x20, Bytes(8, 1));
  // The missing byte belongs to the checksum; the expected status is the one for a short packet,
  // not for a wrong checksum.
  cut.pop_back();
  const Bytes wrongPassword = hostPacket(0x21, Bytes(32, 0x00));
  const Bytes shortPassword = hostPacket(0x21, Bytes(31, 0xFF));
  struct {
    const char* name;
    Bytes packet;
    uint8_t status;
    Bytes reply;
  } cases[] = {
      {"connection", hostPacket(0x12), 0x00, kNoFrame},
      {"mass erase while locked", hostPacket(0x15), 0x00, replyFrame(0x01)},
      {"program while locked", hostPacket(0x20, {0, 0, 1, 0, 0xAA}), 0x00, replyFrame(0x01)},
      {"wrong password", wrongPassword, 0x00, replyFrame(0x02)},
      {"short password", shortPassword, 0x00, replyFrame(0x02)},
      {"checksum", badCrc, 0x52, kNoFrame},
      {"header", badHeader, 0x51, kNoFrame},
      {"size zero", {0x80, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 0x53, kNoFrame},
      {"too big", tooBig, 0x54, kNoFrame},
      {"cut short", cut, 0x55, kNoFrame},
      {"unknown command", hostPacket(0x77), 0x00, replyFrame(0x04)},
      {"factory password", hostPacket(0x21, Bytes(32, 0xFF)), 0x00, replyFrame(0x00)},
  };
  // Two kinds of failure: a bad packet gives a non-zero status and no frame, while a sound packet
  // with a refused command gives status 0 and the reason in the frame. The connection command
  // succeeds without a frame.
  for (const auto& c : cases) {
    // A new module for each case, so that no unlocking or packet count carries over.
    Module module;
    Exchange e = transact(*module.qams, c.packet);
    EXPECT_EQ(e.status, c.status) << c.name;
    EXPECT_EQ(e.reply, c.reply) << c.name;
  }
}

TEST(BootLoader, UnlockEraseProgramAndStart) {
  Module module(Json{{"type", "qams"}, {"header", {{"version", 3}, {"product_name", "OLD"}}}});
  EXPECT_EQ(module.qams->bytes(0x4000, 1)[0], 3);  // the header window over the old flash
  auto& qams = *module.qams;

  EXPECT_EQ(transact(qams, hostPacket(0x21, Bytes(32, 0xFF))).reply, replyFrame(0));
  EXPECT_TRUE(qams.bootLoaderUnlocked());
  EXPECT_EQ(transact(qams, hostPacket(0x15)).reply, replyFrame(0));
  // The mass erase also wipes the old header, so the name read at the end can only come from the
  // new image.
  EXPECT_EQ(qams.flash(), Bytes(0x20000, 0xFF));

  // A new header in pieces of 128 bytes, as the host cuts an image.
  Bytes image = makeBootHeader(Json{{"version", 3}, {"product_name", "NEW"}});
  // 300 bytes are cut into 128, 128 and 44. The last piece starts at 0x10000 + 256 = 0x10100,
  // which the log line checked below shows.
  image.resize(300, 0x5A);
  for (size_t o = 0; o < image.size(); o += 128) {
    Bytes data = le32Bytes(0x10000 + uint32_t(o));
    data.insert(data.end(), image.begin() + long(o), image.begin() + long(std::min(image.size(), o + 128)));
    Exchange e = transact(qams, hostPacket(0x20, data));
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.reply, replyFrame(0));
  }
  Bytes flash = qams.flash();
  EXPECT_EQ(Bytes(flash.begin() + 0x10000, flash.begin() + 0x10000 + 300), image);
  auto programs = module.log.of("bsl");
  EXPECT_EQ(programs[programs.size() - 1].detail, "program 0x00010100+44");

  // Start: back to normal operation, the header read from the new flash.
  EXPECT_EQ(transact(qams, hostPacket(0x40)).status, 0);
  EXPECT_FALSE(qams.bootLoaderMode());
  // Reads three bytes at offset 0x15 of the header window at 0x4000, where the product name
  // begins.
  EXPECT_EQ(readAt(qams, {0x40, 0x15}, 3), (Bytes{'N', 'E', 'W'}));
}

TEST(BootLoader, FlashOnlyClearsBitsAndErasesBySector) {
  Module module;
  auto& qams = *module.qams;
  transact(qams, hostPacket(0x21, Bytes(32, 0xFF)));
  transact(qams, hostPacket(0x20, {0x00, 0x04, 0, 0, 0xF0}));  // 0x400: 0xF0
  transact(qams, hostPacket(0x20, {0x00, 0x04, 0, 0, 0x3C}));  // unerased: 0xF0 & 0x3C
  // Programming can only turn ones into zeros: 11110000 & 00111100 = 00110000.
  EXPECT_EQ(qams.flash()[0x400], 0x30);

  // Two bytes on either side of a sector boundary, to show where the erase stops.
  transact(qams, hostPacket(0x20, {0xFF, 0x07, 0, 0, 0x00, 0x00}));  // 0x7FF and 0x800
  // Erasing 0x400-0x400 clears the whole first sector it touches.
  Bytes range = le32Bytes(0x400);
  Bytes last = le32Bytes(0x400);
  range.insert(range.end(), last.begin(), last.end());
  EXPECT_EQ(transact(qams, hostPacket(0x23, range)).reply, replyFrame(0));
  EXPECT_EQ(qams.flash()[0x400], 0xFF);
  // Erased although the range named only 0x400, while 0x800 in the next sector keeps its 0x00.
  EXPECT_EQ(qams.flash()[0x7FF], 0xFF);
  EXPECT_EQ(qams.flash()[0x800], 0x00);

  Bytes outside = le32Bytes(0x10000);
  // The end of a range is inclusive: the flash has 0x20000 bytes, so its last address is 0x1FFFF
  // and this one lies just outside.
  Bytes end = le32Bytes(0x20000);
  outside.insert(outside.end(), end.begin(), end.end());
  EXPECT_EQ(transact(qams, hostPacket(0x23, outside)).reply, replyFrame(0x05));
  // Starts on the last byte, 0x1FFFF, so the second data byte falls outside the flash.
  EXPECT_EQ(transact(qams, hostPacket(0x20, {0xFF, 0xFF, 0x01, 0x00, 1, 2})).reply, replyFrame(0x05));
  // An erase range needs two 4-byte addresses; three bytes are refused for their length, not for
  // their address.
  EXPECT_EQ(transact(qams, hostPacket(0x23, {1, 2, 3})).reply, replyFrame(0x06));
}

TEST(BootLoader, PasswordFromTheDescriptionAndRelockOnEntry) {
  Bytes password(32);
  for (size_t i = 0; i < 32; ++i) password[i] = uint8_t(i);
  Module module(Json{{"type", "qams"}, {"bsl_password", password}});
  auto& qams = *module.qams;
  // A password in the description replaces the factory one, which no longer unlocks.
  EXPECT_EQ(transact(qams, hostPacket(0x21, Bytes(32, 0xFF))).reply, replyFrame(0x02));
  EXPECT_EQ(transact(qams, hostPacket(0x21, password)).reply, replyFrame(0x00));
  qams.setBootLoaderMode(false);
  qams.setBootLoaderMode(true);
  // Leaving and entering again locks the loader, even though the right password was given before.
  EXPECT_FALSE(qams.bootLoaderUnlocked());
  EXPECT_EQ(transact(qams, hostPacket(0x15)).reply, replyFrame(0x01));
}

TEST(BootLoader, GetIdRepliesWithDeviceData) {
  Module module;
  auto& qams = *module.qams;
  Bytes p = hostPacket(0x19);
  ASSERT_TRUE(qams.write(p.data(), p.size()));
  // One read can span the status byte and the whole frame: 1 status, 3 bytes of frame start, 25 of
  // body and 4 of checksum.
  Bytes all = readAt(qams, {0x80, 0x01}, 1 + 3 + 25 + 4);
  EXPECT_EQ(all[0], 0);
  EXPECT_EQ(Bytes(all.begin() + 1, all.begin() + 5), (Bytes{0x08, 25, 0, 0x31}));
  // The body runs from index 4 to 28, so its checksum starts at 1 + 3 + 25 = 29.
  EXPECT_EQ(le32(&all[29]), bslCrc32(&all[4], 25));
}

TEST(BootLoader, ReplyFaultReplacesWhatTheHostReadsButNotWhatIsDone) {
  // Packet 2 (the mass erase) is carried out, but its answer is replaced.
  Module module(Json{{"type", "qams"},
                     {"bsl_reply_fault", {{"packet", 2}, {"ack", 0}, {"command", "0x3B"}, {"message", 5}}}});
  auto& qams = *module.qams;
  // Packets count from 0: the password is 0, the program command 1 and the mass erase 2, where the
  // fault applies.
  EXPECT_EQ(transact(qams, hostPacket(0x21, Bytes(32, 0xFF))).reply, replyFrame(0x00));
  EXPECT_EQ(transact(qams, hostPacket(0x20, {0x00, 0x01, 0, 0, 0x12})).reply, replyFrame(0x00));
  EXPECT_EQ(qams.flash()[0x100], 0x12);
  Exchange erase = transact(qams, hostPacket(0x15));
  EXPECT_EQ(erase.status, 0);
  EXPECT_EQ(erase.reply, replyFrame(0x05));
  EXPECT_EQ(qams.flash()[0x100], 0xFF);  // erased all the same
  // Later packets answer truly; a non-zero acknowledgement has no frame.
  EXPECT_EQ(transact(qams, hostPacket(0x15)).reply, replyFrame(0x00));

  Module acked(Json{{"type", "qams"}, {"bsl_reply_fault", {{"packet", 0}, {"ack", "0x52"}}}});
  Exchange e = transact(*acked.qams, hostPacket(0x21, Bytes(32, 0xFF)));
  EXPECT_EQ(e.status, 0x52);
  EXPECT_EQ(e.reply, kNoFrame);
  // The password took effect although the host was told of a checksum error.
  EXPECT_TRUE(acked.qams->bootLoaderUnlocked());
  // Entering the boot loader counts packets from 0 again.
  acked.qams->setBootLoaderMode(false);
  acked.qams->setBootLoaderMode(true);
  // The password is packet 0 once more, so the fault strikes a second time.
  EXPECT_EQ(transact(*acked.qams, hostPacket(0x21, Bytes(32, 0xFF))).status, 0x52);
}

}  // namespace
}  // namespace optavo::sim::test
