// The value encodings of the ISP's 16-bit control words, as tables of cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "controls/ImageControlTable.h"

using namespace optavo::imagecontrols;

namespace {

// One pair serves both directions: the encode tests turn value into word, and the read tests turn
// word back into value.
struct EncodeCase {
  double value;
  uint16_t word;
};

// The scale is 4096: 2.2 gives 9011.2, kept as 9011 = 0x2333, and -1.00036 gives -4097.47, kept as
// -4097 = 0xEFFF. Rounding down instead of toward zero would turn -0.00012 into 0xFFFF.
TEST(ImageControlEncoding, Signed412StoresTruncatedTwosComplement) {
  const EncodeCase cases[] = {
      {0.0, 0x0000},    {-0.5, 0xF800},  {0.5, 0x0800},         {1.0, 0x1000},  {-1.0, 0xF000},
      {5.0, 0x5000},    {-5.0, 0xB000},  {7.9, 0x7E66},         {2.2, 0x2333},  {-2.0, 0xE000},
      // 0.00012 x 4096 = 0.49: truncated to 0, not rounded; likewise toward zero when negative.
      {0.00012, 0x0000}, {-0.00012, 0x0000}, {1.00036, 0x1001}, {-1.00036, 0xEFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeSigned412(c.value), c.word) << c.value;
}

TEST(ImageControlEncoding, Signed412Reads) {
  // Each value is an exact multiple of 1/4096. The rows include both ends of the range: 0x8000 is
  // -8 and 0x7FFF is one step below 8.
  const EncodeCase cases[] = {{-0.5, 0xF800}, {0.5, 0x0800}, {-1.0, 0xF000}, {5.0, 0x5000},
                              {-8.0, 0x8000}, {7.999755859375, 0x7FFF}, {-0.000244140625, 0xFFFF}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(decodeSigned412(c.word), c.value) << std::hex << c.word;
}

TEST(ImageControlEncoding, Signed88StoresTruncatedTwosComplement) {
  const EncodeCase cases[] = {{-0.5, 0xFF80}, {1.0, 0x0100},   {-15.0, 0xF100}, {15.0, 0x0F00},
                              {0.999, 0x00FF}, {-0.999, 0xFF01}, {0.001, 0x0000}};
  for (const auto& c : cases) EXPECT_EQ(encodeSigned88(c.value), c.word) << c.value;
  // Reading needs its own rows because the sign does not start at 0x8000: 0x0FFF is the largest
  // positive word, and 0x1000 reads as 16 - 256 = -240.
  const EncodeCase reads[] = {{-0.5, 0xFF80}, {-15.0, 0xF100}, {15.0, 0x0F00}, {15.99609375, 0x0FFF},
                              // above 0x0FFF the high byte counts as negative
                              {-240.0, 0x1000}, {1.0, 0x0100}};
  for (const auto& c : reads) EXPECT_DOUBLE_EQ(decodeSigned88(c.word), c.value) << std::hex << c.word;
}

TEST(ImageControlEncoding, Unsigned88AndZoomCentre) {
  const EncodeCase cases[] = {{1.0, 0x0100}, {8.5, 0x0880}, {0.5, 0x0080}, {1.999, 0x01FF}, {8.0, 0x0800}};
  for (const auto& c : cases) {
    EXPECT_EQ(encodeUnsigned88(c.value), c.word) << c.value;
    // The expected reading is the truncated value, not the input: 1.999 x 256 = 511.744 is stored
    // as 511 and reads back as 1.99609375.
    EXPECT_DOUBLE_EQ(decodeUnsigned88(c.word), std::trunc(c.value * 256) / 256) << std::hex << c.word;
  }
  // High bytes 0 and 1 keep their fraction, so 0x01C0 is 1 + 192/256 = 1.75.
  EXPECT_DOUBLE_EQ(decodeZoomCentre(0x0080), 0.5);
  EXPECT_DOUBLE_EQ(decodeZoomCentre(0x0100), 1.0);
  EXPECT_DOUBLE_EQ(decodeZoomCentre(0x01C0), 1.75);
  EXPECT_DOUBLE_EQ(decodeZoomCentre(0x0280), 2.0 - 256);  // the fraction is dropped
  EXPECT_DOUBLE_EQ(decodeZoomCentre(0xFF00), -1.0);
}

TEST(ImageControlEncoding, QamsOffsetsWrapModulo16Bits) {
  struct OffsetCase {
    double value;
    uint16_t offset;
    uint16_t stored;
  };
  // Brightness 0x1000, contrast 0x5000, sharpening and denoise 0x2000 (4.12),
  // backlight compensation 0x0F00 (8.8).
  const OffsetCase cases412[] = {{-0.5, 0x1000, 0x0800}, {-1.0, 0x1000, 0x0000}, {1.0, 0x1000, 0x2000},
                                 {5.0, 0x5000, 0xA000},  {-5.0, 0x5000, 0x0000}, {-2.0, 0x2000, 0x0000},
                                 {2.0, 0x2000, 0x4000}};
  for (const auto& c : cases412) {
    // The carry out of bit 15 must be lost: -0.5 is 0xF800, and adding 0x1000 gives 0x10800,
    // stored as 0x0800. Removing the offset borrows it back, which the round trip below checks.
    uint16_t stored = addOffset(encodeSigned412(c.value), c.offset);
    EXPECT_EQ(stored, c.stored) << c.value;
    EXPECT_DOUBLE_EQ(decodeSigned412(removeOffset(stored, c.offset)), c.value);
  }
  EXPECT_EQ(addOffset(encodeSigned88(-15.0), 0x0F00), 0x0000);
  EXPECT_EQ(addOffset(encodeSigned88(15.0), 0x0F00), 0x1E00);
  EXPECT_DOUBLE_EQ(decodeSigned88(removeOffset(0x0000, 0x0F00)), -15.0);
  EXPECT_DOUBLE_EQ(decodeSigned88(removeOffset(0x1E00, 0x0F00)), 15.0);
}

TEST(ImageControlEncoding, FieldCodecs) {
  EXPECT_DOUBLE_EQ(decode(Codec::LowNibble, 0x209C), 12);
  EXPECT_DOUBLE_EQ(decode(Codec::LowTwoBits, 0x00F1), 1);
  EXPECT_DOUBLE_EQ(decode(Codec::LowByte, 0x4464), 100);
  EXPECT_DOUBLE_EQ(decode(Codec::HighByte, 0x1E00), 30);
  // Word is unsigned, so 0x8000 reads as 32768 and not as a negative number.
  EXPECT_DOUBLE_EQ(decode(Codec::Word, 0x8000), 0x8000);
  EXPECT_EQ(encode(Codec::HighByte, 2), 0x0200);
  EXPECT_EQ(encode(Codec::LowByte, 2), 0x0002);
  EXPECT_EQ(encode(Codec::Word, 15361), 0x3C01);
  EXPECT_EQ(encode(Codec::ZoomCentre, 0.5), 0x0080);
}

}  // namespace
