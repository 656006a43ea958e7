// Boot-data headers: where the library finds them on each kind of camera,
// their two layouts as read from a module, and the version-3 checksums.
#include <cstring>
#include <string>

#include "../CameraOnBoard.h"
#include "module/Headers.h"

namespace optavo::test {
namespace {

// The numbers are picked to expose decoding errors. 305419896 is 0x12345678, whose four bytes all
// differ, so a swapped byte order shows, and 70000 does not fit 16 bits: a length cut to 16 bits
// would read 4464.
json headerV12(int version) {
  return {{"version", version},
          {"content_offset", 144},
          {"product_name", "OPTAVO-AP1302-AR1335"},
          {"product_version", 3},
          {"head_info", "AP1302 boot data"},
          {"lens_version", 1},
          {"content_version", 7},
          {"content_checksum", 305419896},
          {"content_length", 70000},
          {"pll_length", 512}};
}

// The header reads of the transcript: slave byte and register of each
// generic I2C read request on selector 6.
struct HeaderRead {
  uint8_t slave;
  uint16_t reg;
  uint16_t length;
};
// A request carries the slave address shifted left by one, the value 2, then register and length
// with the high byte first. The bytes 91 02 40 00 00 01 give slave 0x48, register 0x4000, length
// 1. The size check comes first because bytes up to index 5 are read.
std::vector<HeaderRead> headerReads(const sim::Transcript& t) {
  std::vector<HeaderRead> out;
  for (const auto& q : xuQueries(t, 6))
    if (q.query == "SET_CUR" && q.bytes.size() >= 6 && q.bytes[1] == 2)
      out.push_back({static_cast<uint8_t>(q.bytes[0] >> 1), static_cast<uint16_t>(q.bytes[2] << 8 | q.bytes[3]),
                     static_cast<uint16_t>(q.bytes[4] << 8 | q.bytes[5])});
  return out;
}

TEST_F(CameraOnBoard, Version1And2HeadersOfAnAp1302Eeprom) {
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    json description = boardFile("usb-ap1302.json");
    usbDevice(description, "0x54")["header"] = headerV12(version);
    ASSERT_EQ(openBoard(description, 0), 0);
    EXPECT_EQ(cam().CheckHeaderVer(), version);
    OpHeader header;
    // With 0xEE everywhere, a field the library leaves unwritten fails its check instead of
    // passing as a leftover zero.
    std::memset(&header, 0xEE, sizeof header);
    ASSERT_EQ(cam().GetBootdataHeader(&header), 0);
    // The unary plus passes a promoted copy, so the macro binds no reference to the struct's
    // field, and a one-byte field prints as a number, not a character.
    EXPECT_EQ(+header.headerVersion, version);
    EXPECT_EQ(+header.contentOffset, 144);
    EXPECT_EQ(headerText(header.productName), "OPTAVO-AP1302-AR1335");
    EXPECT_EQ(+header.productVersion, 3);
    EXPECT_EQ(headerText(header.headInfo), "AP1302 boot data");
    EXPECT_EQ(+header.lensVersion, 1);
    EXPECT_EQ(+header.contentVersion, 7);
    EXPECT_EQ(+header.contentChecksum, 305419896u);
    EXPECT_EQ(+header.contentLength, 70000u);
    EXPECT_EQ(+header.pllBootdataLength, 512);

    auto reads = headerReads(transcript());
    // The two calls together make two header requests: CheckHeaderVer asks for one byte,
    // GetBootdataHeader for the whole struct.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].slave, 0x54);
    EXPECT_EQ(reads[0].reg, 0);
    EXPECT_EQ(reads[0].length, 1);
    EXPECT_EQ(reads[1].slave, 0x54);
    EXPECT_EQ(reads[1].length, sizeof(OpHeader));
    closeBoard();
  }
}

TEST_F(CameraOnBoard, Version3HeaderOfAUsbQamsModule) {
  ASSERT_EQ(openFile("usb-qams.json", 0), 0);
  EXPECT_EQ(cam().CheckHeaderVer(), 3);
  OpHeaderV3 header{};
  ASSERT_EQ(cam().GetBootdataHeaderV3(&header), 0);
  EXPECT_EQ(+header.headerVersion, 3);
  EXPECT_EQ(+header.contentOffset, 125);
  EXPECT_EQ(+header.sensorColorType, 'C');
  EXPECT_EQ(+header.sensorPackage, 'B');
  // First and last byte of the id, so a shifted or reversed array is noticed.
  EXPECT_EQ(header.sensorFuseId[0], 0x19);
  EXPECT_EQ(header.sensorFuseId[15], 0x09);
  EXPECT_EQ(headerText(header.productName), "QAMS-AR0234");
  EXPECT_EQ(headerText(header.lensId), "LN-2.8");
  EXPECT_EQ(+header.fwMajorVersion, 1);
  EXPECT_EQ(+header.fwMinorVersion, 4);
  // 258 is 0x0102; read with its bytes swapped it would be 513.
  EXPECT_EQ(+header.vendorFwVersion, 258);
  EXPECT_EQ(+header.customNumber, 1);
  EXPECT_EQ(+header.buildYear, 24);
  EXPECT_EQ(+header.buildMonth, 11);
  EXPECT_EQ(+header.buildDay, 1);
  EXPECT_EQ(+header.buildHour, 12);
  EXPECT_EQ(+header.buildMinute, 30);
  EXPECT_EQ(+header.mipiDataRate, 1500);
  // The module's checksums are those the library computes.
  EXPECT_EQ(+header.fixedChecksum, headerV3FixedChecksum(header));
  EXPECT_EQ(+header.totalChecksum, headerV3TotalChecksum(header));

  // Both reads go to the module at 0x48, register 0x4000.
  auto reads = headerReads(transcript());
  ASSERT_EQ(reads.size(), 2u);
  for (const auto& r : reads) {
    EXPECT_EQ(r.slave, 0x48);
    EXPECT_EQ(r.reg, 0x4000);
  }
  EXPECT_EQ(reads[1].length, sizeof(OpHeaderV3));
}

TEST_F(CameraOnBoard, MipiQamsHeaderAtTheModulesAddress) {
  // Opening returns the kind of camera: 1 for this MIPI board, 0 for the USB boards above.
  ASSERT_EQ(openFile("jetson-8-qams.json", 0), 1);
  EXPECT_EQ(cam().CheckHeaderVer(), 3);
  auto messages = i2cMessages(transcript(), "/dev/i2c-9");
  // Taken before the full header is read, so the count covers the version check alone. Its first
  // message carries just the register address, high byte first.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].address, 0x3cu);
  EXPECT_EQ(messages[0].bytes, (Bytes{0x40, 0x00}));
  OpHeaderV3 header{};
  ASSERT_EQ(cam().GetBootdataHeaderV3(&header), 0);
  EXPECT_EQ(header.sensorFuseId[0], 0x10);
}

TEST_F(CameraOnBoard, ErasedEepromReadsVersion255) {
  json description = boardFile("usb-ap1302.json");
  // This replaces the whole header. 255 is 0xFF, what an erased byte reads, and it is handed on as
  // a version, not turned into -1.
  usbDevice(description, "0x54")["header"] = {{"version", 255}};
  ASSERT_EQ(openBoard(description, 0), 0);
  EXPECT_EQ(cam().CheckHeaderVer(), 255);
}

// A MIPI AP1302 camera's driver names the header EEPROM; 0 and 1 mean it
// does not know, and the library falls back to 0x54.
TEST_F(CameraOnBoard, HeaderAddressFromTheDriverControl) {
  ASSERT_EQ(openFile("ti-ap1302.json", 0), 1);
  EXPECT_EQ(cam().CheckHeaderVer(), 3);
  auto messages = i2cMessages(transcript(), "/dev/i2c-20");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].address, 0x50u);
  EXPECT_EQ(messages[0].bytes, (Bytes{0x00, 0x00}));
  OpHeaderV3 header{};
  ASSERT_EQ(cam().GetBootdataHeaderV3(&header), 0);
  EXPECT_EQ(headerText(header.productName), "QAMI-AP1302-AR0830");
}

TEST_F(CameraOnBoard, DriverWithoutHeaderAddressFallsBackTo0x54) {
  json description = boardFile("ti-ap1302.json");
  for (auto& control : description["media"][0]["entities"][0]["subdev"]["controls"])
    if (control["id"] == "0x0098092c") control["value"] = 1;
  // The devices move up by four, so the header is found at 0x54 only if the library really falls
  // back; a read at 0x50 would get no answer.
  for (auto& device : description["i2cBuses"][0]["devices"]) {
    if (device["address"] == "0x50") device["address"] = "0x54";
    if (device["address"] == "0x51") device["address"] = "0x55";
  }
  ASSERT_EQ(openBoard(description, 0), 1);
  EXPECT_EQ(cam().CheckHeaderVer(), 3);
  auto messages = i2cMessages(transcript(), "/dev/i2c-20");
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0].address, 0x54u);
}

// Nothing answers: no version, and a header of zeros.
TEST_F(CameraOnBoard, ModuleThatDoesNotAnswer) {
  ASSERT_EQ(openFile("usb-qams.json", 0), 0);
  // Removed after opening, so the open succeeds and just the later header reads fail.
  board().removeCameraI2cDevice("/dev/video0", 0x48);
  EXPECT_EQ(cam().CheckHeaderVer(), -1);
  OpHeaderV3 header;
  std::memset(&header, 0xEE, sizeof header);
  // A silent module still gives 0 here. A caller has to look at headerVersion, which is 0, to
  // notice that nothing was read.
  EXPECT_EQ(cam().GetBootdataHeaderV3(&header), 0);
  EXPECT_EQ(+header.headerVersion, 0);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&header);
  // Comparing raw bytes shows that the 0xEE fill is gone from the whole struct, not just from the
  // fields named in this test.
  EXPECT_EQ(Bytes(bytes, bytes + sizeof header), Bytes(sizeof header, 0));
  EXPECT_EQ(cam().GetBootdataHeaderV3(nullptr), -1);
  EXPECT_EQ(cam().GetBootdataHeader(nullptr), -1);
}

TEST_F(CameraOnBoard, SubaddressThatIsNotHexadecimal) {
  ASSERT_EQ(openFile("jetson-8-qams.json", 0), 1);
  // Set after opening, which needs the board's valid address.
  TransportsTestAccess::setSubaddress(cam(), "zz");
  EXPECT_EQ(cam().CheckHeaderVer(), -1);
  OpHeaderV3 header{};
  EXPECT_EQ(cam().GetBootdataHeaderV3(&header), -1);
  uint16_t value = 0;
  EXPECT_EQ(cam().UVC_AP1302_I2C_Read(0x3000, value), -1);
  // The text is rejected before any bus traffic, so no message goes to a wrong address.
  EXPECT_TRUE(i2cMessages(transcript(), "/dev/i2c-9").empty());
}

// Sums modulo 65535, not 65536.
TEST(HeaderChecksums, Modulo65535) {
  OpHeaderV3 header;
  std::memset(&header, 0, sizeof header);
  auto* bytes = reinterpret_cast<uint8_t*>(&header);

  // An erased fixed section.
  std::memset(bytes, 0xFF, 101);
  EXPECT_EQ(headerV3FixedChecksum(header), 25755);  // 101 x 255 mod 65535 = 0x649B
  // The total takes the fixed-section checksum in place, not what follows.
  header.fixedChecksum = 0x0102;
  // These two bytes must not count: the expected total is 25755 + 3 = 25758, and including them
  // would add 510.
  bytes[123] = 0xFF;
  bytes[124] = 0xFF;
  EXPECT_EQ(headerV3TotalChecksum(header), 25755 + 0x02 + 0x01);

  // A byte sum of exactly 65535 gives 0, not 0xFFFF.
  const Bytes sum65535(257, 0xFF);
  // 257 x 255 = 65535, which leaves 0; a sum modulo 65536 would stay at 65535.
  EXPECT_EQ(checksum65535(sum65535.data(), sum65535.size()), 0);
  const Bytes sum65536 = [] {
    Bytes b(257, 0xFF);
    b.push_back(1);
    return b;
  }();
  // One more makes 65536, which leaves 1, where modulo 65536 would give 0.
  EXPECT_EQ(checksum65535(sum65536.data(), sum65536.size()), 1);
}

// A text field that fills its place has no NUL.
TEST(HeaderText, FullFieldWithoutNul) {
  OpHeaderV3 header;
  // The neighbouring fields hold 'A' as well, so a read that ran past the end of a field would
  // return a longer text.
  std::memset(&header, 'A', sizeof header);
  EXPECT_EQ(headerText(header.productName), std::string(64, 'A'));
  EXPECT_EQ(headerText(header.lensId), std::string(16, 'A'));
  header.lensId[3] = '\0';
  EXPECT_EQ(headerText(header.lensId), "AAA");
}

}  // namespace
}  // namespace optavo::test
