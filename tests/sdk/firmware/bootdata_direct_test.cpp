// Boot data written straight to the header EEPROM of an AP1302 camera on an
// i2c-dev bus (no opened camera): erase, download with read-back and
// checksum rewrite, verification. The EEPROMs are the simulated 64 KiB
// parts at 0x54 and 0x55 of bus 3.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FirmwareFiles.h"
#include "FirmwareLog.h"
#include "FirmwareSim.h"
#include "OptavoCam.h"

using optavo::test::Bytes;
using optavo::test::eepromMemory;
using optavo::test::PageWrite;
using optavo::test::pageWrites;

namespace {

// Drives the camera object's direct boot-data calls, which take a bus number and a file path, and
// judges them from three sides: the return value, the page writes recorded in the board's
// transcript, and the bytes left in the two EEPROMs. Each test starts from a fresh board, makes an
// image with bootdataImage, writes it to the temporary folder and passes its path to the call.
// Refusal tests also require that no page write reached the bus.
constexpr int kBus = 3;

// No test here calls openCamera, so the base TearDown skips Close and only uninstalls the board.
class BootdataDirect : public optavo::test::BoardTest {
 protected:
  // The 0x5A fill differs from the erased value 0xFF, so a byte that was never written can be told
  // from one that was erased.
  void SetUp() override {
    useBoardText(R"({"i2cBuses": [{"bus": 3, "devices": [
                  {"address": "0x54", "type": "eeprom", "fill": "0x5A"},
                  {"address": "0x55", "type": "eeprom", "fill": "0x5A"}]}]})");
  }
  // Returns a copy taken at the time of the call, so later writes to the part do not show in it.
  // It is empty when the device is not an EEPROM.
  Bytes eeprom(uint8_t address) { return eepromMemory(board().i2cDevice(kBus, address)); }

  optavo::test::TempFolder folder;
};

TEST_F(BootdataDirect, ClearWritesEveryPageOfBothHalves) {
  ASSERT_EQ(cam.ClearISPBootdataDirect(kBus), 0);
  const std::vector<PageWrite> writes = pageWrites(board().transcript(), "/dev/i2c-3");
  // Two halves of 65536 bytes in pages of 128 give 2 * 512 = 1024 writes.
  ASSERT_EQ(writes.size(), 1024u);
  for (size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].address, i < 512 ? 0x54 : 0x55) << i;
    // The register restarts at 0 for the second half: write 511 goes to 511 * 128 = 0xFF80, write
    // 512 to 0 at the next address.
    EXPECT_EQ(writes[i].reg, (i % 512) * 128) << i;
    EXPECT_EQ(writes[i].data, Bytes(128, 0xFF)) << i;
  }
  EXPECT_EQ(eeprom(0x54), Bytes(0x10000, 0xFF));
  EXPECT_EQ(eeprom(0x55), Bytes(0x10000, 0xFF));
}

TEST_F(BootdataDirect, DownloadWritesPagesAndNothingElse) {
  const Bytes image = optavo::test::bootdataImage(300, 2);
  ASSERT_EQ(cam.DownloadBootdataDirect(kBus, folder.write("v2.bin", image).c_str()), 0);
  const std::vector<PageWrite> writes = pageWrites(board().transcript(), "/dev/i2c-3");
  // 300 bytes split into 128 + 128 + 44. A version-2 image gets no checksum rewrite, so a fourth
  // write would be an error.
  ASSERT_EQ(writes.size(), 3u);
  const size_t lengths[] = {128, 128, 44};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(writes[i].address, 0x54);
    EXPECT_EQ(writes[i].reg, i * 128);
    EXPECT_EQ(writes[i].data.size(), lengths[i]);
  }
  const Bytes memory = eeprom(0x54);
  EXPECT_EQ(Bytes(memory.begin(), memory.begin() + 300), image);
  // The first byte past the image keeps its fill, which shows the short last page was not padded.
  EXPECT_EQ(memory[300], 0x5A);
}

TEST_F(BootdataDirect, DownloadRefusesImagesThatDisagreeWithTheirHeaderBeforeWriting) {
  for (const auto& c : optavo::test::refusedBootdataImages()) {
    SCOPED_TRACE(c.name);
    // A new capture for each image keeps an earlier image's message from satisfying this one's
    // check.
    optavo::test::LogCapture log;
    EXPECT_EQ(cam.DownloadBootdataDirect(kBus, folder.write("bad.bin", c.image).c_str()), -1);
    EXPECT_NE(log.text().find(c.text), std::string::npos) << c.text;
  }
  EXPECT_TRUE(pageWrites(board().transcript(), "/dev/i2c-3").empty());
  EXPECT_EQ(eeprom(0x54), Bytes(0x10000, 0x5A));
  EXPECT_EQ(eeprom(0x55), Bytes(0x10000, 0x5A));
}

TEST_F(BootdataDirect, DownloadPastTheFirstHalfGoesToTheNextAddress) {
  const Bytes image = optavo::test::bootdataImage(70000, 2);
  ASSERT_EQ(cam.DownloadBootdataDirect(kBus, folder.write("big.bin", image).c_str()), 0);
  const std::vector<PageWrite> writes = pageWrites(board().transcript(), "/dev/i2c-3");
  ASSERT_EQ(writes.size(), 547u);  // 512 full pages, then 35 of the rest
  EXPECT_EQ(writes[511].address, 0x54);
  EXPECT_EQ(writes[511].reg, 0xFF80);
  EXPECT_EQ(writes[512].address, 0x55);
  EXPECT_EQ(writes[512].reg, 0x0000);
  // 70000 - 65536 = 4464 bytes remain; 34 full pages take 4352 and the last page carries 112.
  EXPECT_EQ(writes.back().data.size(), (70000 - 65536) % 128);
  const Bytes low = eeprom(0x54);
  const Bytes high = eeprom(0x55);
  EXPECT_EQ(low, Bytes(image.begin(), image.begin() + 65536));
  EXPECT_EQ(Bytes(high.begin(), high.begin() + (70000 - 65536)), Bytes(image.begin() + 65536, image.end()));
}

TEST_F(BootdataDirect, VersionThreeHeaderGetsItsChecksumsAndVerifies) {
  Bytes image = optavo::test::bootdataImage(400, 3);
  // Checksums in the file that are wrong for its header.
  image[101] = image[102] = image[123] = image[124] = 0xEE;
  const std::string path = folder.write("v3.bin", image);
  ASSERT_EQ(cam.DownloadBootdataDirect(kBus, path.c_str()), 0);

  Bytes memory = eeprom(0x54);
  // The first checksum covers bytes 0 to 100 and is stored low byte first at 101 and 102. The
  // second covers bytes 0 to 122, the first checksum included, so the first must be in place
  // before the second is summed.
  const uint16_t fixed = optavo::test::sum65535(memory.data(), 101);
  memory[101] = static_cast<uint8_t>(fixed);
  memory[102] = static_cast<uint8_t>(fixed >> 8);
  const uint16_t total = optavo::test::sum65535(memory.data(), 123);
  const Bytes stored = eeprom(0x54);
  EXPECT_EQ(stored[101] | stored[102] << 8, fixed);
  EXPECT_EQ(stored[123] | stored[124] << 8, total);
  for (size_t i = 0; i < image.size(); ++i) {
    if (i == 101 || i == 102 || i == 123 || i == 124) continue;
    ASSERT_EQ(stored[i], image[i]) << i;
  }

  // The EEPROM's checksum bytes differ from the file, but hold the sums of
  // its own header: verification passes.
  EXPECT_EQ(cam.VerifyBootdataDirect(kBus, path.c_str()), 0);

  // A changed data byte, and a wrong checksum byte, fail it.
  auto* part = board().i2cDevice(kBus, 0x54).get();
  // The part takes a two-byte register, high byte first, then data: 0x01, 0x50 addresses offset
  // 0x150 (336), inside the 400-byte image.
  const uint8_t dataByte[] = {0x01, 0x50, static_cast<uint8_t>(image[0x150] ^ 1)};
  ASSERT_TRUE(part->write(dataByte, sizeof dataByte));
  EXPECT_EQ(cam.VerifyBootdataDirect(kBus, path.c_str()), -1);
  const uint8_t restore[] = {0x01, 0x50, image[0x150]};
  ASSERT_TRUE(part->write(restore, sizeof restore));
  // Passing again after the restore ensures that the next failure comes from the checksum byte
  // alone.
  ASSERT_EQ(cam.VerifyBootdataDirect(kBus, path.c_str()), 0);
  const uint8_t badTotal[] = {0x00, 123, static_cast<uint8_t>(stored[123] ^ 0x80)};
  ASSERT_TRUE(part->write(badTotal, sizeof badTotal));
  EXPECT_EQ(cam.VerifyBootdataDirect(kBus, path.c_str()), -1);
}

TEST_F(BootdataDirect, VerifyComparesByTheImagesOwnHeaderVersion) {
  // Versions 1 and 2 carry no checksums: a correctly written image verifies
  // byte for byte, and a change at a version-3 checksum offset fails it.
  for (const uint8_t version : {uint8_t{1}, uint8_t{2}}) {
    SCOPED_TRACE(static_cast<int>(version));
    const Bytes image = optavo::test::bootdataImage(400, version);
    const std::string path = folder.write("v.bin", image);
    ASSERT_EQ(cam.DownloadBootdataDirect(kBus, path.c_str()), 0);
    EXPECT_EQ(eeprom(0x54)[101], image[101]);
    EXPECT_EQ(cam.VerifyBootdataDirect(kBus, path.c_str()), 0);
    // These are the first and last of the four bytes a version-3 header uses for checksums. Each
    // is restored before the next is changed, so every failure has a single cause.
    for (const uint8_t at : {uint8_t{101}, uint8_t{124}}) {
      const uint8_t changed[] = {0x00, at, static_cast<uint8_t>(image[at] ^ 0x10)};
      ASSERT_TRUE(board().i2cDevice(kBus, 0x54)->write(changed, sizeof changed));
      EXPECT_EQ(cam.VerifyBootdataDirect(kBus, path.c_str()), -1) << static_cast<int>(at);
      const uint8_t restore[] = {0x00, at, image[at]};
      ASSERT_TRUE(board().i2cDevice(kBus, 0x54)->write(restore, sizeof restore));
    }
  }
}

TEST_F(BootdataDirect, DeadEepromFails) {
  // Both halves are removed, so neither address answers whichever one a call reaches first.
  board().removeI2cDevice(kBus, 0x54);
  board().removeI2cDevice(kBus, 0x55);
  const std::string path = folder.write("v2.bin", optavo::test::bootdataImage(300, 2));
  EXPECT_EQ(cam.DownloadBootdataDirect(kBus, path.c_str()), -1);
  EXPECT_EQ(cam.VerifyBootdataDirect(kBus, path.c_str()), -1);
  EXPECT_EQ(cam.ClearISPBootdataDirect(kBus), -1);
}

TEST_F(BootdataDirect, RefusesFilesThatDoNotFitBeforeWriting) {
  // 0x20001 is one byte more than the two halves hold. The image's header agrees with its length,
  // so size is the only ground for refusal.
  const std::string tooBig = folder.write("big.bin", optavo::test::bootdataImage(0x20001, 2));
  const std::string empty = folder.write("empty.bin", Bytes{});
  EXPECT_EQ(cam.DownloadBootdataDirect(kBus, tooBig.c_str()), -1);
  EXPECT_EQ(cam.DownloadBootdataDirect(kBus, empty.c_str()), -1);
  EXPECT_EQ(cam.DownloadBootdataDirect(kBus, folder.missing().c_str()), -1);
  EXPECT_EQ(cam.VerifyBootdataDirect(kBus, tooBig.c_str()), -1);
  EXPECT_TRUE(pageWrites(board().transcript(), "/dev/i2c-3").empty());
  EXPECT_EQ(eeprom(0x54), Bytes(0x10000, 0x5A));

  // Exactly both halves is accepted.
  ASSERT_EQ(cam.DownloadBootdataDirect(
                kBus, folder.write("full.bin", optavo::test::bootdataImage(0x20000, 2)).c_str()),
            0);
}

}  // namespace
