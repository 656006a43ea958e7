// Boot-loader packets and their checksum, byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FirmwareAccess.h"
#include "firmware/BslPackets.h"
#include "firmware/BslPassword.h"

using Bytes = std::vector<uint8_t>;

namespace {

// The checksum starts at offset 3, so it leaves out the 0x80 header and the two length bytes, and
// it is appended least significant byte first. For {0x80, 0x01, 0x00, 0x15} only 0x15 is summed,
// and 99 F4 20 40 is added. The frame must hold at least 3 bytes, or the size would wrap below
// zero.
Bytes withCrc(Bytes frame) {
  const uint32_t crc = optavo::bslCrc32(frame.data() + 3, frame.size() - 3);
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  return frame;
}

TEST(BslCrc, MatchesTheBootLoaderChecksum) {
  const uint8_t mass = 0x15;
  EXPECT_EQ(optavo::bslCrc32(&mass, 1), 0x4020F499u);
  const std::string check = "123456789";  // catalogue check value of this CRC
  EXPECT_EQ(optavo::bslCrc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x340BC6D9u);
  // No input leaves the starting value 0xFFFFFFFF, which also shows that the result is not
  // inverted at the end.
  EXPECT_EQ(optavo::bslCrc32(nullptr, 0), 0xFFFFFFFFu);

  BSL_Pack pack;
  // The same checksum as the number 0x4020F499 above, now as it travels in a packet, low byte
  // first.
  EXPECT_EQ(pack.crc32({0x15}), (Bytes{0x99, 0xF4, 0x20, 0x40}));
  uint8_t out[4] = {};
  EXPECT_EQ(FirmwareTestAccess::crc32(1, &mass, out), 0);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x99, 0xF4, 0x20, 0x40}));
}

TEST(BslPack, CommandFieldsInOrder) {
  BSL_Pack p;
  EXPECT_EQ((Bytes{p.header, p.connection, p.get_ID, p.password, p.program, p.range_erase, p.mass_erase,
                   p.start_app}),
            (Bytes{0x80, 0x12, 0x19, 0x21, 0x20, 0x23, 0x15, 0x40}));
  EXPECT_EQ(p.max_data_length, 128);
}

TEST(BslPack, FixedPackets) {
  BSL_Pack p;
  // The packets are built while the table is initialised. In the range erase the length 9 is one
  // command byte plus two 4-byte addresses, and 0x1FFFF travels as FF FF 01 00.
  struct Case {
    const char* name;
    Bytes packet;
    Bytes expected;
  } cases[] = {
      {"mass erase", p.mass_erase_pack(), {0x80, 0x01, 0x00, 0x15, 0x99, 0xF4, 0x20, 0x40}},
      {"connection", p.connection_pack(), withCrc({0x80, 0x01, 0x00, 0x12})},
      {"get id", p.get_ID_pack(), withCrc({0x80, 0x01, 0x00, 0x19})},
      {"start application", p.start_app_pack(), withCrc({0x80, 0x01, 0x00, 0x40})},
      {"range erase", p.range_erase_pack(0, 0x1FFFF),
       withCrc({0x80, 0x09, 0x00, 0x23, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x00})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.packet, c.expected) << c.name;
}

TEST(BslPack, PasswordPacketCarriesThe32Bytes) {
  BSL_Pack p;
  Bytes secret(32);
  for (size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<uint8_t>(i);
  // Length 33 is the command byte 0x21 plus the 32 password bytes.
  Bytes expected{0x80, 33, 0x00, 0x21};
  expected.insert(expected.end(), secret.begin(), secret.end());
  EXPECT_EQ(p.password_pack(secret), withCrc(expected));
}

TEST(BslPack, FirmwareIsCutInto128BytePieces) {
  BSL_Pack p;
  Bytes image(300);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  const auto packets = p.firmware_pack(0x1000, image);
  ASSERT_EQ(packets.size(), 3u);
  const size_t lengths[] = {128, 128, 44};
  const uint32_t addresses[] = {0x1000, 0x1080, 0x1100};
  size_t offset = 0;
  for (size_t k = 0; k < 3; ++k) {
    // The length field counts the command byte, four address bytes and the data: 128 + 5 = 133 for
    // a full piece and 44 + 5 = 49 for the last.
    Bytes expected{0x80, static_cast<uint8_t>(lengths[k] + 5), 0x00, 0x20};
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<uint8_t>(addresses[k] >> (8 * i)));
    expected.insert(expected.end(), image.begin() + offset, image.begin() + offset + lengths[k]);
    EXPECT_EQ(packets[k], withCrc(expected)) << "packet " << k;
    offset += lengths[k];
  }
  EXPECT_EQ(packets[0][1] | packets[0][2] << 8, 133);
  EXPECT_EQ(packets[2][1] | packets[2][2] << 8, 49);
  // The edges of the cutting: no data gives no packet, 128 bytes fill one packet without an empty
  // one after it, and byte 129 starts a second.
  EXPECT_TRUE(p.firmware_pack(0x1000, Bytes{}).empty());
  EXPECT_EQ(p.firmware_pack(0, Bytes(128)).size(), 1u);
  EXPECT_EQ(p.firmware_pack(0, Bytes(129)).size(), 2u);
}

TEST(BslPack, StatusTexts) {
  BSL_Pack p;
  struct Case {
    uint8_t status;
    const char* text;
  } cases[] = {
      {0x51, "[ERROR] Header incorrect!\n"},  {0x52, "[ERROR] Checksum incorrect!\n"},
      {0x53, "[ERROR] Packet size zero!\n"},  {0x54, "[ERROR] Packet size too big!\n"},
      {0x55, "[ERROR] Unknown error!\n"},     {0x56, "[ERROR] Unknown baud rate!\n"},
      {0x57, "[ERROR] Unknow else error!\n"}, {0xFF, "[ERROR] Unknow else error!\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_NE(p.check_pack(c.status), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(p.check_pack(0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(BslPassword, FromTheEnvironmentOrTheFactoryValue) {
  std::vector<uint8_t> password;
  // This machine has no /etc/optavo/bsl-password: unset means the factory value.
  unsetenv("OPTAVO_BSL_PASSWORD");
  ASSERT_TRUE(optavo::bslPassword(password));
  EXPECT_EQ(password, Bytes(32, 0xFF));

  std::string hex;
  // Each round appends a lower-case and an upper-case digit, so both cases must parse: i = 0 gives
  // "0F", i = 1 gives "1E" and i = 15 gives "f0".
  for (int i = 0; i < 32; ++i) hex += "0123456789abcdef"[i % 16], hex += "FEDCBA9876543210"[i % 16];
  setenv("OPTAVO_BSL_PASSWORD", (hex + "\n").c_str(), 1);
  ASSERT_TRUE(optavo::bslPassword(password));
  ASSERT_EQ(password.size(), 32u);
  EXPECT_EQ(password[0], 0x0F);
  EXPECT_EQ(password[1], 0x1E);
  EXPECT_EQ(password[15], 0xF0);

  // In order: 31 bytes, 33 bytes, a wrong digit at the start, and a wrong digit in the very last
  // place.
  for (const std::string& bad : {hex.substr(2), hex + "00", "zz" + hex.substr(2), hex.substr(0, 63) + "g"}) {
    setenv("OPTAVO_BSL_PASSWORD", bad.c_str(), 1);
    // Emptied first, so that the check below proves the refused value left nothing behind.
    password.clear();
    EXPECT_FALSE(optavo::bslPassword(password)) << bad;
    EXPECT_TRUE(password.empty());
  }
  unsetenv("OPTAVO_BSL_PASSWORD");
}

}  // namespace
