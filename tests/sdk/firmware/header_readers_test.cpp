// The exported readers of boot-data headers in firmware files.
#include <gtest/gtest.h>

#include <cstring>

#include "FirmwareFiles.h"
#include "FirmwareLog.h"
#include "optavo/OptavoSDK.h"

using optavo::test::Bytes;

namespace {

TEST(HeaderFromFile, BootdataFiles) {
  optavo::test::TempFolder folder;
  const Bytes v2 = optavo::test::bootdataImage(300, 2);
  const std::string v2Path = folder.write("v2.bin", v2);
  OpHeader h2;
  // The 0xAA fill makes any byte the reader fails to write show up in the comparison of the whole
  // struct.
  std::memset(&h2, 0xAA, sizeof h2);
  ASSERT_EQ(OcGetBootdataHeaderFromFile(&h2, v2Path.c_str()), 0);
  EXPECT_EQ(std::memcmp(&h2, v2.data(), sizeof h2), 0);
  EXPECT_EQ(h2.headerVersion, 2);

  const Bytes v3 = optavo::test::bootdataImage(300, 3);
  const std::string v3Path = folder.write("v3.bin", v3);
  OpHeaderV3 h3;
  ASSERT_EQ(OcGetBootdataHeaderV3FromFile(&h3, v3Path.c_str()), 0);
  EXPECT_EQ(std::memcmp(&h3, v3.data(), sizeof h3), 0);
  EXPECT_EQ(h3.headerVersion, 3);

  // A short file fills what it holds; the rest stays as the caller had it.
  const std::string shortPath = folder.write("short.bin", Bytes(v3.begin(), v3.begin() + 100));
  // h3 still holds the full header from the read above, so without a new fill the untouched tail
  // could not be told from copied bytes.
  std::memset(&h3, 0xAA, sizeof h3);
  ASSERT_EQ(OcGetBootdataHeaderV3FromFile(&h3, shortPath.c_str()), 0);
  const auto* raw = reinterpret_cast<const uint8_t*>(&h3);
  EXPECT_EQ(std::memcmp(raw, v3.data(), 100), 0);
  for (size_t i = 100; i < sizeof h3; ++i) EXPECT_EQ(raw[i], 0xAA) << i;
}

TEST(HeaderFromFile, QamsFileSkipsTheControlPart) {
  optavo::test::TempFolder folder;
  const Bytes file = optavo::test::qamsFile(0, 0x8000, 0x10000, 0x400);
  const std::string path = folder.write("qams.bin", file);
  OpHeaderV3 h;
  ASSERT_EQ(OcGetQAMSBootdataHeaderV3FromFile(&h, path.c_str()), 0);
  // The boot data starts after the 20-byte file header and the control part: 0x14 + 0x8000 =
  // 0x8014.
  EXPECT_EQ(std::memcmp(&h, file.data() + 0x8014, sizeof h), 0);

  // A control length that runs past the file is refused, not followed.
  const std::string bad = folder.write("bad.bin", optavo::test::qamsFile(0, 0x8000, 0x10000, 0, 0x100, 0));
  EXPECT_EQ(OcGetQAMSBootdataHeaderV3FromFile(&h, bad.c_str()), -1);
  // Ten bytes cannot hold even the 20-byte file header.
  const std::string tiny = folder.write("tiny.bin", Bytes(10, 1));
  EXPECT_EQ(OcGetQAMSBootdataHeaderV3FromFile(&h, tiny.c_str()), -1);
}

// The reader of a QAMS file refuses every file that the module's updates
// refuse, with their words, so that a client can check a file through it
// before the module is erased; the destination is left as it was.
TEST(HeaderFromFile, QamsFileThatAnUpdateRefusesIsRefused) {
  optavo::test::TempFolder folder;
  // The first four numbers are the control address and length, then the boot-data address and
  // length; the optional last two set how many bytes of each part are really stored. In the first
  // case 0x300 boot-data bytes are declared and 0x200 stored. In the overlap case control runs
  // from 0 to 0x10100, 0x100 past the boot-data start at 0x10000. Each text begins at the bracket
  // that closes the log prefix and ends with the newline, so the whole message must match.
  const struct {
    const char* name;
    Bytes file;
    const char* text;
  } cases[] = {
      {"boot data cut short", optavo::test::qamsFile(0, 0x200, 0x10000, 0x300, 0x200, 0x200),
       "] Firmware file is shorter than its header says\n"},
      {"boot data holds only its header", optavo::test::qamsFile(0, 0x200, 0x10000, 0x300, 0x200, 125),
       "] Firmware file is shorter than its header says\n"},
      {"boot-data address past the flash", optavo::test::qamsFile(0, 0x200, 0x20004, 0x300),
       "] Bootdata program address is incorrect\n"},
      {"control address past the flash", optavo::test::qamsFile(0x20001, 0x10, 0x10000, 0x300),
       "] Control program address is incorrect\n"},
      {"parts overlap", optavo::test::qamsFile(0, 0x10100, 0x10000, 0x300),
       "] Control program and bootdata ranges overlap\n"},
      {"no boot data", optavo::test::qamsFile(0, 0x200, 0x10000, 0), "] Program address is zero\n"},
      {"exactly 20 bytes", optavo::test::qamsFile(0, 0, 0x10000, 0), "] No bootdata found in the file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpHeaderV3 h;
    std::memset(&h, 0xAA, sizeof h);
    // A new capture for each case keeps a message logged by an earlier one from satisfying the
    // search.
    optavo::test::LogCapture log;
    // Every case overwrites the same bad.bin; the path string returned by write lives until the
    // full expression ends, so its c_str stays valid during the call.
    EXPECT_EQ(OcGetQAMSBootdataHeaderV3FromFile(&h, folder.write("bad.bin", c.file).c_str()), -1);
    EXPECT_NE(log.text().find(c.text), std::string::npos) << c.text;
    const auto* raw = reinterpret_cast<const uint8_t*>(&h);
    // ASSERT leaves the whole test at the first changed byte, so later cases do not run after such
    // a failure.
    for (size_t i = 0; i < sizeof h; ++i) ASSERT_EQ(raw[i], 0xAA) << i;
  }
}

TEST(HeaderFromFile, MissingFilesAndNullDestinations) {
  optavo::test::TempFolder folder;
  const std::string missing = folder.missing();
  OpHeader h2;
  OpHeaderV3 h3;
  EXPECT_EQ(OcGetBootdataHeaderFromFile(&h2, missing.c_str()), -1);
  EXPECT_EQ(OcGetBootdataHeaderV3FromFile(&h3, missing.c_str()), -1);
  EXPECT_EQ(OcGetQAMSBootdataHeaderV3FromFile(&h3, missing.c_str()), -1);

  // The file exists for the null checks, so a missing path cannot be the cause of their -1.
  const std::string path = folder.write("v3.bin", optavo::test::bootdataImage(200));
  EXPECT_EQ(OcGetBootdataHeaderFromFile(nullptr, path.c_str()), -1);
  EXPECT_EQ(OcGetBootdataHeaderV3FromFile(nullptr, path.c_str()), -1);
  EXPECT_EQ(OcGetQAMSBootdataHeaderV3FromFile(nullptr, path.c_str()), -1);
  // The reverse case: the destination is valid and the null path alone must give -1 instead of a
  // crash.
  EXPECT_EQ(OcGetBootdataHeaderV3FromFile(&h3, nullptr), -1);
}

}  // namespace
