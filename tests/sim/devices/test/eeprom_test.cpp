// The boot-data EEPROM: addressing, page writes that roll over within their
// page, sequential reads, and the contents a description gives it.
#include <gtest/gtest.h>

#include "sim/devices/BootData.h"
#include "sim/devices/Eeprom.h"
#include "sim/devices/test/DeviceTest.h"

namespace optavo::sim::test {
namespace {

using Json = nlohmann::json;

// Drives simulated EEPROMs built from JSON descriptions and checks the bytes they hold and return.
// Content arrives in two ways, from the description when the device is made or from bus messages
// that start with a two-byte address, and the tests compare both with expected offsets. Where a
// test reads without sending an address, it relies on the counter left by the transfer before it,
// so the order of those calls matters. The header and profile tests pin the byte layout and both
// checksums. Devices write their events to a transcript that has to outlive them.
Bytes counting(size_t n, uint8_t from = 0) {
  Bytes b(n);
  // The cast wraps after 255. The largest case here is 130 bytes, so no value repeats within a
  // write and a misplaced byte shows up.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i);
  return b;
}

// Puts the address in front of the data, high byte first: 0x012B goes out as 01 2B. With no data
// the message would only set the address.
Bytes message(uint16_t address, const Bytes& data) {
  Bytes m = {uint8_t(address >> 8), uint8_t(address)};
  m.insert(m.end(), data.begin(), data.end());
  return m;
}

// The cases put the page size at 128 bytes: a write that reaches 0x007F goes on at 0x0000, not at
// 0x0080. Expected pairs include the byte just past the page or the data, which must still be
// 0xFF.
TEST(Eeprom, PageWritesRollOverWithinTheirPage) {
  struct {
    uint16_t address;
    size_t count;
    std::vector<std::pair<uint16_t, uint8_t>> expect;  // address, value
    bool wrapped;
  } cases[] = {
      {0x0000, 128, {{0x0000, 0}, {0x007F, 127}, {0x0080, 0xFF}}, false},
      {0x0100, 44, {{0x0100, 0}, {0x012B, 43}, {0x012C, 0xFF}}, false},
      // Four bytes from 0x7E: two at the page's end, two at its start.
      {0x007E, 4, {{0x007E, 0}, {0x007F, 1}, {0x0000, 2}, {0x0001, 3}, {0x0080, 0xFF}}, true},
      // 130 bytes: the last two overwrite the first two.
      {0x0200, 130, {{0x0200, 128}, {0x0201, 129}, {0x0202, 2}, {0x027F, 127}, {0x0280, 0xFF}}, true},
  };
  for (const auto& c : cases) {
    Transcript log;
    // A new device for each case, so that bytes no write has touched still read 0xFF and the log
    // holds one event.
    auto eeprom = make<Eeprom>(Json{{"type", "eeprom"}, {"address", 0x54}}, log);
    EXPECT_TRUE(send(*eeprom, message(c.address, counting(c.count))));
    for (const auto& [address, value] : c.expect)
      EXPECT_EQ(eeprom->bytes(address, 1)[0], value) << std::hex << c.address << " at " << address;
    auto events = log.of("eeprom");
    // An assert, because events[0] is read next. The event carries all bytes sent, 130 in the last
    // case, although the page keeps 128 of them.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].bytes.size(), c.count);
    // Compares presence with the flag, so a wrap reported where none happened fails as well as one
    // left out.
    EXPECT_EQ(events[0].detail.find("wrapped") != std::string::npos, c.wrapped) << events[0].detail;
  }
}

TEST(Eeprom, ReadsAreSequentialAndWrapAtTheEnd) {
  Transcript log;
  // Offsets may be given as hex strings or as numbers, and patches are laid over the fill. These
  // two sit at the last two and the first two addresses of the 64 KiB, so that a read across the
  // end shows both.
  auto eeprom = make<Eeprom>(Json{{"type", "eeprom"}, {"fill", 0}, {"patches", {{{"offset", "0xFFFE"}, {"bytes", "A1A2"}}, {{"offset", 0}, {"bytes", "B0B1"}}}}}, log);
  EXPECT_EQ(readAt(*eeprom, {0xFF, 0xFE}, 4), (Bytes{0xA1, 0xA2, 0xB0, 0xB1}));
  // The counter goes on from where the last read stopped.
  Bytes next(1);
  // No address is sent first. The four bytes read from 0xFFFE end at 0x0001, so this read takes
  // 0x0002, which holds the fill.
  EXPECT_TRUE(eeprom->read(next.data(), 1));
  EXPECT_EQ(next[0], 0);
  // After a page write the counter stands behind the written bytes.
  EXPECT_TRUE(send(*eeprom, message(0x0010, {1, 2})));
  // Starts where the write before it ended. The read back from 0x0010 then shows that neither
  // write disturbed the other.
  EXPECT_TRUE(send(*eeprom, message(0x0012, {3})));
  EXPECT_EQ(readAt(*eeprom, {0x00, 0x10}, 3), (Bytes{1, 2, 3}));
  // One byte of address alone changes nothing.
  EXPECT_TRUE(send(*eeprom, {0x00}));
  // The three-byte read from 0x0010 left the counter at 0x0013, where the fill value still stands.
  EXPECT_TRUE(eeprom->read(next.data(), 1));
  EXPECT_EQ(next[0], 0);
}

// An EEPROM described without contents reads as 0xFF. One with "nak" refuses both directions:
// readAt gives back an empty vector and send gives false.
TEST(Eeprom, ErasedOrAbsent) {
  Transcript log;
  auto erased = make<Eeprom>(Json{{"type", "eeprom"}}, log);
  EXPECT_EQ(readAt(*erased, {0, 0}, 1), (Bytes{0xFF}));
  auto absent = make<Eeprom>(Json{{"type", "eeprom"}, {"nak", true}}, log);
  EXPECT_TRUE(readAt(*absent, {0, 0}, 1).empty());
  EXPECT_FALSE(send(*absent, message(0, {1})));
}

TEST(Eeprom, HoldsHeadersOfEachVersion) {
  Transcript log;
  auto v3 = make<Eeprom>(Json{{"type", "eeprom"},
                              {"header",
                               {{"version", 3},
                                {"content_offset", 0x200},
                                {"color_type", "C"},
                                {"fuse_id", "00112233445566778899AABBCCDDEEFF"},
                                {"product_name", "OPT-M12"},
                                {"lens_id", "L1"},
                                {"fw_major", 2},
                                {"vendor_fw_version", "0x1234"},
                                {"build_date", {24, 11, 5, 13, 45, 59}},
                                {"content_length", 70000},
                                {"content_checksum", "0xABCD"}}}},
                         log);
  // The offsets checked below are the stored format, so moving a field breaks them. Multi-byte
  // numbers are little-endian.
  Bytes h = v3->bytes(0, kHeaderV3Size);
  EXPECT_EQ(h[0], 3);
  EXPECT_EQ(le16(&h[1]), 0x200);
  EXPECT_EQ(h[3], 'C');
  EXPECT_EQ(h[5], 0x00);
  EXPECT_EQ(h[20], 0xFF);
  // Reading the field as a C string needs a zero byte after the name, so this also checks the
  // padding. The field runs from 21 to 84, as the lens id starts at 85.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h[21])), "OPT-M12");
  EXPECT_EQ(h[85], 'L');
  EXPECT_EQ(h[103], 2);
  EXPECT_EQ(le16(&h[105]), 0x1234);
  EXPECT_EQ(h[109], 24);
  EXPECT_EQ(h[114], 59);
  // 70000 does not fit 16 bits and would come back as 4464 from a two-byte field, so the length
  // check below needs all four bytes.
  EXPECT_EQ(le32(&h[117]), 70000u);
  EXPECT_EQ(le16(&h[121]), 0xABCD);
  // Two checksums share this running sum. The one at 101 covers bytes 0 to 100; the one at 123
  // covers bytes 0 to 122, including the first checksum's own two bytes. The first must therefore
  // be in place before the second is computed.
  uint32_t sum = 0;
  for (int i = 0; i < 101; ++i) sum += h[i];
  EXPECT_EQ(le16(&h[101]), sum % 65535);
  sum += h[101] + h[102];
  for (int i = 103; i < 123; ++i) sum += h[i];
  EXPECT_EQ(le16(&h[123]), sum % 65535);

  auto v2 = make<Eeprom>(Json{{"type", "eeprom"},
                              {"header",
                               {{"version", 2},
                                {"product_name", "AP-CAM"},
                                {"head_info", "rev B"},
                                {"content_length", 300},
                                {"pll_length", 16}}}},
                         log);
  // One byte more than the header is fetched, so that the last check can see that nothing was
  // written behind it.
  Bytes h2 = v2->bytes(0, kHeaderV12Size + 1);
  EXPECT_EQ(h2[0], 2);
  EXPECT_EQ(h2[3], 'A');
  EXPECT_EQ(h2[68], 'r');
  EXPECT_EQ(le32(&h2[138]), 300u);
  EXPECT_EQ(le16(&h2[142]), 16);
  EXPECT_EQ(h2[144], 0xFF);  // past the header: erased

  // A blob, base64: the version-1 byte and two more.
  auto blob = make<Eeprom>(Json{{"type", "eeprom"}, {"content_base64", "AQID"}}, log);
  // The fourth byte shows that a blob sets as many bytes as it has and leaves the rest erased.
  EXPECT_EQ(blob->bytes(0, 4), (Bytes{1, 2, 3, 0xFF}));

  // A header whose fuse id is still to be filled in.
  auto unfilled = make<Eeprom>(Json{{"type", "eeprom"}, {"header", {{"version", 3}, {"fixed_checksum", 65535}}}}, log);
  // A sum modulo 65535 is at most 65534, so 0xFFFF can't be a computed checksum. It must be the
  // described value, stored as it is.
  EXPECT_EQ(le16(unfilled->bytes(101, 2).data()), 0xFFFF);
}

// The first sum is 101 x 255 = 25755 = 0x649B, below the modulus. A v3 header is too short ever to
// reach 65535 (123 x 255 = 31365), so the reduction needs the longer buffer.
TEST(Eeprom, ChecksumsAreModulo65535) {
  Bytes erased(101, 0xFF);
  EXPECT_EQ(headerSum(erased.data(), erased.size()), 0x649B);
  Bytes exact(257, 0xFF);  // 257 x 255 = 65535
  // Plain 16-bit truncation would give 0xFFFF here instead of 0.
  EXPECT_EQ(headerSum(exact.data(), exact.size()), 0);
}

// With no offset of its own the profile goes directly behind the content: 0x100 + 0x300 = 0x400.
TEST(Eeprom, ProfileLandsWhereTheHeaderPutsIt) {
  Transcript log;
  auto eeprom = make<Eeprom>(Json{{"type", "eeprom"},
                                  {"header", {{"version", 3}, {"content_offset", 0x100}, {"content_length", 0x300}}},
                                  {"profile", {{"state", 1}, {"width", 1920}, {"brightness", "0xF800"}}}},
                             log);
  Bytes p = eeprom->bytes(0x400, kProfileSize);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(le16(&p[3]), 1920);
  EXPECT_EQ(le16(&p[33]), 0xF800);
  EXPECT_EQ(le16(&p[78]), profileChecksum(p.data()));

  // An explicit offset makes the header unnecessary, and an explicit checksum replaces the
  // computed one, which lets a test store a damaged profile.
  auto damaged = make<Eeprom>(Json{{"type", "eeprom"}, {"profile_offset", 0x10}, {"profile", {{"checksum", 7}}}}, log);
  EXPECT_EQ(le16(damaged->bytes(0x10 + 78, 2).data()), 7);
  // Neither an offset nor a header says where this profile belongs, so the description is refused.
  // The next one is refused for a 65-character name, one more than its field holds.
  EXPECT_THROW(make<Eeprom>(Json{{"type", "eeprom"}, {"profile", Json::object()}}, log), std::runtime_error);
  EXPECT_THROW(make<Eeprom>(Json{{"type", "eeprom"}, {"header", {{"product_name", std::string(65, 'x')}}}}, log),
               std::runtime_error);
}

// Keys under "unused" are offsets within the profile, and values are hex strings or lists of
// numbers.
TEST(Eeprom, ProfileBytesTheLibraryDoesNotReadCountInTheChecksum) {
  Transcript log;
  auto eeprom =
      make<Eeprom>(Json{{"type", "eeprom"},
                        {"profile_offset", 0x20},
                        {"profile", {{"width", 640}, {"unused", {{"0", "a5"}, {"60", {1, 2, 3}}}}}}},
                   log);
  Bytes p = eeprom->bytes(0x20, kProfileSize);
  EXPECT_EQ(p[0], 0xA5);
  EXPECT_EQ(le16(&p[3]), 640);
  EXPECT_EQ(Bytes(p.begin() + 60, p.begin() + 63), (Bytes{1, 2, 3}));
  // 165 + 128 + 2 + 1 + 2 + 3 = 301. The sum comes out only if the fields left out of the
  // description are stored as zero.
  EXPECT_EQ(le16(&p[78]), 0xA5 + 640 % 256 + 640 / 256 + 1 + 2 + 3);
  for (const Json& bad : {Json{{"77", "0102"}}, Json{{"1", "zz"}}, Json{"0102"}})
    EXPECT_THROW(make<Eeprom>(Json{{"type", "eeprom"}, {"profile", {{"unused", bad}}}}, log),
                 std::runtime_error)
        << bad.dump();
}

}  // namespace
}  // namespace optavo::sim::test
