// Programming the USB controller against the simulated FX3: image checks,
// RAM download, I2C EEPROM and SPI flash through the flash programmer, the
// missing programmer, and the results of OcStartFWDownload.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Fx3Fixture.h"
#include "OpLog.h"
#include "WaitLimit.h"
#include "firmware/Fx3Download.h"
#include "firmware/Fx3Image.h"
#include "optavo/OptavoSDK.h"

using namespace fx3test;
using optavo::sim::Fx3Controller;
using optavo::sim::makeFx3Image;
using optavo::sim::UsbTransfer;

namespace {

// Word i is seed + i * 0x01010101, wrapping at 32 bits. With seed 5 the words begin 0x00000005,
// 0x01010106, so a piece that lands at the wrong offset does not compare equal.
std::vector<uint32_t> counting(size_t n, uint32_t seed) {
  std::vector<uint32_t> words(n);
  for (size_t i = 0; i < n; ++i) words[i] = seed + static_cast<uint32_t>(i) * 0x01010101u;
  return words;
}

// An image of exactly `size` bytes with the given control byte. A size that
// is a multiple of 4 and at least 24 gives a whole image (one section of
// patterned words, the end section, the checksum), which every target
// takes; any other size the header and a pattern, for the header checks.
std::vector<uint8_t> rawImage(size_t size, uint8_t control) {
  // The 24 bytes around the words are the 4-byte header, the 8-byte section header, the 8-byte end
  // section and the 4-byte checksum. A size of 100 thus holds 19 words.
  if (size >= 24 && size % 4 == 0) {
    std::vector<uint32_t> words((size - 24) / 4);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint32_t>(i * 0x9E3779B1u + (i >> 7));
    return makeFx3Image({{0x40000000, words}}, 0x40000000, control);
  }
  std::vector<uint8_t> bytes(size);
  // The second term keeps the pattern from repeating every 256 bytes, as i * 31 alone would. The
  // four assignments below need a size of at least 4.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + i / 251);
  bytes[0] = 'C';
  bytes[1] = 'Y';
  bytes[2] = control;
  bytes[3] = 0xB0;
  return bytes;
}

// Picks the 0xA0 requests without data, which start the program instead of writing RAM. Tests
// subtract them to count the real writes.
std::vector<UsbTransfer> jumps(const optavo::sim::SimUsbBus& bus) {
  std::vector<UsbTransfer> out;
  for (const auto& t : bus.transfers(0xA0))
    if (t.length == 0) out.push_back(t);
  return out;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class Fx3 : public UsbFixture {
 protected:
  // A controller in its boot loader with everything a full run needs: the device list and the
  // flash programmer's image. Tests call it again after resetBus(), since they need a new
  // controller then.
  std::shared_ptr<Fx3Controller> bootLoader() {
    writeConfig(kStandardConfig);
    installProgrammer();
    return bus().addController();
  }
  // Runs the public entry point with its output captured. The captured text is handed out only
  // when the caller asks for it.
  int download(FX3_FW_TARGET target, const std::string& path, Printed* printed = nullptr) {
    int result = 0;
    Printed p = capture([&] { result = OcStartFWDownload(target, path.c_str()); });
    if (printed) *printed = p;
    return result;
  }
};

// ---- Image checks ----

TEST_F(Fx3, ImageChecks) {
  // 300 words make a 1224-byte image: 4 header bytes, 8 of section header, 1200 of data, 8 of end
  // section and 4 of checksum. The broken variants below are cut from it by these sizes.
  auto good = makeFx3Image({{0x40000000, counting(300, 5)}}, 0x40000040);
  auto badChecksum = good;
  badChecksum.back() ^= 0x01;
  auto noTerminator = good;
  // Drops the 8-byte end section and the 4-byte checksum, so the file ends right after the data.
  noTerminator.resize(good.size() - 12);
  auto truncated = good;
  // Keeps the header, the section header and 600 of the 1200 data bytes.
  truncated.resize(4 + 8 + 600);
  auto hugeLength = makeFx3Image({{0x40000000, counting(4, 1)}}, 0);
  // Times 4 this length does not fit 32 bits, so the check has to hold with a wider sum or it
  // would accept the section.
  hugeLength[4] = hugeLength[5] = hugeLength[6] = hugeLength[7] = 0xFF;  // 2^32 - 1 words
  auto noChecksumWord = good;
  noChecksumWord.resize(good.size() - 4);
  // 8 words from 0xFFFFFFF0 would end at 0x100000010, beyond the 32-bit address space.
  auto wrapsAddress = makeFx3Image({{0xFFFFFFF0u, counting(8, 1)}}, 0);
  auto oversize = good;
  oversize.resize(optavo::fx3::kMaxImageSize + 1);
  auto badSignature = good;
  badSignature[1] = 'X';
  auto codeBit = good;
  // Bit 0 of the control byte marks an image that holds no executable code.
  codeBit[2] = 0x01;
  auto wrongType = good;
  wrongType[3] = 0xB2;

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;        // of fx3_usbboot_download
    const char* text;  // on standard error
    size_t ramWrites;  // data transfers that reached the controller
    bool jump;
  };
  // Two very short files show the order of the checks: the empty one already fails at the
  // signature, while the three-byte one passes it and fails at the type byte it does not have.
  const Case cases[] = {
      {"good", good, 0, "", 1, true},
      {"bad signature", badSignature, -2, "Error: Image does not have 'CY' at start.\n", 0, false},
      {"code bit set", codeBit, -2, "Error: Image does not contain executable code\n", 0, false},
      {"wrong image type", wrongType, -2, "Error: Not a normal FW binary with checksum\n", 0, false},
      {"oversize", oversize, -2, "Error: File size exceeds maximum firmware image size\n", 0, false},
      {"truncated section", truncated, -2, "runs past the end of the file", 0, false},
      {"section length beyond any file", hugeLength, -2, "runs past the end of the file", 0, false},
      {"no checksum word", noChecksumWord, -2, "runs past the end of the file", 0, false},
      {"section past the address space", wrapsAddress, -2, "runs past the end of the address space", 0,
       false},
      {"no terminator", noTerminator, -2, "has no end section", 0, false},
      {"bad checksum", badChecksum, -4, "Error: Checksum error in firmware binary\n", 0, false},
      {"empty file", {}, -2, "Error: Image does not have 'CY' at start.\n", 0, false},
      {"header only", {'C', 'Y', 0x00}, -2, "Error: Not a normal FW binary with checksum\n", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The transfers are counted per case, so the earlier ones are dropped first.
    bus().clearTransfers();
    // A controller that took the good image has left its boot loader, so the cases after it need
    // another one.
    bus().addController();
    ASSERT_EQ(optavo::cyusb_open(0x04B4, 0x00F3), 1);
    const std::string path = image("case.img", c.bytes);
    int result = 1;
    Printed p =
        capture([&] { result = optavo::fx3_usbboot_download(optavo::cyusb_gethandle(0), path.c_str()); });
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(contains(p.err, c.text)) << p.err;
    // Zero-length requests are not data. The good image has 1200 data bytes, which go out in a
    // single write.
    EXPECT_EQ(bus().transfers(0xA0).size() - jumps(bus()).size(), c.ramWrites);
    EXPECT_EQ(jumps(bus()).size(), c.jump ? 1u : 0u);
    optavo::cyusb_close();
  }
}

TEST_F(Fx3, ImageReaderGivesTheEepromSizeAndKeepsTheLimit) {
  std::vector<uint8_t> buffer(optavo::fx3::kMaxImageSize);
  // The EEPROM size is coded in the control byte above bit 0: 1024 shifted left by control >> 1.
  // For 0x0A that is 1024 << 5 = 32768.
  const std::pair<uint8_t, int> sizes[] = {
      {0x00, 1024}, {0x02, 2048}, {0x0A, 32768}, {0x0C, 65536}, {0x0E, 131072}};
  for (const auto& s : sizes) {
    const std::string path = image("size.img", rawImage(100, s.first));
    int eeprom = 0;
    size_t size = 0;
    EXPECT_EQ(optavo::read_firmware_image(path.c_str(), buffer.data(), &eeprom, &size), 0);
    EXPECT_EQ(eeprom, s.second);
    EXPECT_EQ(size, 100u);
  }
  // Exactly the limit is accepted, one byte more is not.
  const std::string full = image("full.img", rawImage(optavo::fx3::kMaxImageSize, 0));
  size_t size = 0;
  // The EEPROM size is an optional result, so a null pointer is accepted for it.
  EXPECT_EQ(optavo::read_firmware_image(full.c_str(), buffer.data(), nullptr, &size), 0);
  EXPECT_EQ(size, optavo::fx3::kMaxImageSize);
  const std::string over = image("over.img", rawImage(optavo::fx3::kMaxImageSize + 1, 0));
  Printed p = capture(
      [&] { EXPECT_EQ(optavo::read_firmware_image(over.c_str(), buffer.data(), nullptr, &size), -2); });
  EXPECT_EQ(p.err, "Error: File size exceeds maximum firmware image size\n");
  p = capture([&] {
    // A file that cannot be found gives -1, unlike the -2 of a file that was found and refused.
    EXPECT_EQ(optavo::read_firmware_image((dir_ / "none").c_str(), buffer.data(), nullptr, &size), -1);
  });
  EXPECT_EQ(p.err, "Error: Failed to stat file " + (dir_ / "none").string() + "\n");
}

// ---- RAM ----

TEST_F(Fx3, RamDownloadInPiecesWithChecksumAndJump) {
  auto controller = bootLoader();
  const auto first = counting(1250, 0x11111111);  // 5000 bytes: 2048 + 2048 + 904
  // A section of its own, with an address that differs in both halves: 0x40080010 becomes index
  // 0x4008 and value 0x0010.
  const auto second = counting(2, 0xA5A5A5A5);
  const std::string path =
      image("app.img", makeFx3Image({{0x40000000, first}, {0x40080010, second}}, 0x40000124));

  Printed p;
  EXPECT_EQ(download(FW_TARGET_RAM, path, &p), 0);
  EXPECT_TRUE(contains(p.out, "Found device 0\n"));

  const auto writes = bus().transfers(0xA0);
  // Three pieces of the first section, one of the second, and the zero-length start request at the
  // end. Pieces never join two sections.
  ASSERT_EQ(writes.size(), 5u);
  const struct {
    uint16_t value, index, length;
  } expected[] = {{0x0000, 0x4000, 2048},
                  {0x0800, 0x4000, 2048},
                  {0x1000, 0x4000, 904},
                  {0x0010, 0x4008, 8},
                  {0x0124, 0x4000, 0}};
  for (size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(writes[i].type, 0x40);
    EXPECT_EQ(writes[i].value, expected[i].value);
    EXPECT_EQ(writes[i].index, expected[i].index);
    EXPECT_EQ(writes[i].length, expected[i].length);
    EXPECT_EQ(writes[i].timeoutMs, 5000u);
  }
  // Reads the simulated RAM back, so the order and the place of the pieces are checked as well as
  // the requests.
  const auto ram = controller->ram(0x40000000, 5000);
  for (size_t i = 0; i < first.size(); ++i)
    ASSERT_EQ(optavo::fx3::readLe32(ram.data(), i * 4), first[i]) << i;
  EXPECT_EQ(controller->lastEntry(), 0x40000124u);
  EXPECT_EQ(controller->mode(), Fx3Controller::Mode::Application);

  // The final request follows the download once.
  const auto done = bus().transfers(0xB1);
  // This request belongs to the end of a successful run. The failure tests below look for its
  // absence.
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].type, 0x40);
  EXPECT_EQ(done[0].data, std::vector<uint8_t>{0});
  EXPECT_EQ(done[0].timeoutMs, 1000u);
  EXPECT_EQ(platform_.sleeps, std::vector<unsigned>{100});
  expectReleased();
}

TEST_F(Fx3, RamDownloadIgnoresAnErrorOfTheJump) {
  auto controller = bootLoader();
  // -4 is libusb's code for a device that is gone. A controller that starts its new program drops
  // off the bus, so an error of this last transfer does not mean that the download failed.
  controller->faults().jumpResult = -4;
  const std::string path = image("app.img", makeFx3Image({{0x40000000, counting(8, 1)}}, 0x40000000));
  Printed p;
  EXPECT_EQ(download(FW_TARGET_RAM, path, &p), 0);
  EXPECT_TRUE(contains(p.out, "Info: Ignored error in control transfer: -4\n"));
  expectReleased();
}

TEST_F(Fx3, RamWriteFailure) {
  auto controller = bootLoader();
  // The fields are the request, how many of them pass first, and the result given after that. 1024
  // words are 4096 bytes in two pieces, so the first write succeeds and the second one times out.
  controller->faults().transfers.push_back({0xA0, 1, -7});
  const std::string path = image("app.img", makeFx3Image({{0x40000000, counting(1024, 1)}}, 0x40000000));
  Printed p;
  EXPECT_EQ(download(FW_TARGET_RAM, path, &p), -3);
  EXPECT_TRUE(
      contains(p.err, "Error: Vendor write to FX3 RAM failed\nError: Failed to download data to FX3 RAM\n"));
  // After a failed write the program must not be started, as its code in RAM is incomplete, and
  // the final request is not sent either.
  EXPECT_TRUE(jumps(bus()).empty());
  EXPECT_TRUE(bus().transfers(0xB1).empty());
  expectReleased();
}

// ---- I2C EEPROM ----

TEST_F(Fx3, I2cEepromWritesAcrossDevicesAndVerifies) {
  struct Case {
    const char* name;
    uint8_t control;
    size_t size;
    std::vector<std::pair<uint16_t, size_t>> parts;  // device index, bytes
  };
  // A 128 KiB part is addressed as two halves of 64 KiB whose indexes are 4 apart, hence the order
  // 0, 4, 1, 5. The length is rounded up to a multiple of 64: 3000 becomes 3008, which is 1024 +
  // 1024 + 960, and 4100 becomes 4160.
  const Case cases[] = {
      {"128 KiB parts", 0x0E, 200000, {{0, 65536}, {4, 65536}, {1, 65536}, {5, 3392}}},
      {"1 KiB parts, length rounded up to 64", 0x00, 3000, {{0, 1024}, {1, 1024}, {2, 960}}},
      {"64 KiB part", 0x0C, 4100, {{0, 4160}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetBus();
    platform_.sleeps.clear();
    auto controller = bootLoader();
    const auto bytes = rawImage(c.size, c.control);
    const std::string path = image("eeprom.img", bytes);

    Printed p;
    ASSERT_EQ(download(FW_TARGET_I2C, path, &p), 0) << p.err;
    EXPECT_TRUE(contains(p.out,
                         "Info: Current device is not the FX3 flash programmer\n"
                         "Info: Trying to download flash programmer to RAM\n"));
    EXPECT_TRUE(contains(p.out, "Info: Got handle to FX3 flash programmer\n"));
    EXPECT_TRUE(contains(p.out, "Info: Writing firmware image to I2C EEPROM\n"));
    EXPECT_TRUE(contains(p.out, "Info: I2C programming completed\n"));
    EXPECT_EQ(controller->mode(), Fx3Controller::Mode::Programmer);

    // Each part written from address 0 in pieces of 2048, then read back.
    size_t offset = 0;
    const auto writes = bus().transfers(0xBA);
    const auto reads = bus().transfers(0xBB);
    // Both counters run on across the parts, so the parts must be handled in the order listed.
    size_t w = 0, r = 0;
    for (const auto& part : c.parts) {
      SCOPED_TRACE(part.first);
      // The last piece of a part is the remainder: 3392 bytes are written as 2048 + 1344.
      for (size_t done = 0; done < part.second; done += 2048, ++w) {
        ASSERT_LT(w, writes.size());
        EXPECT_EQ(writes[w].value, part.first);
        EXPECT_EQ(writes[w].index, done);
        EXPECT_EQ(writes[w].length, std::min<size_t>(2048, part.second - done));
      }
      for (size_t done = 0; done < part.second; done += 2048, ++r) {
        ASSERT_LT(r, reads.size());
        EXPECT_EQ(reads[r].value, part.first);
        EXPECT_EQ(reads[r].index, done);
      }
      const auto& eeprom = controller->eeprom(part.first);
      for (size_t i = 0; i < part.second; ++i) {
        // Beyond the end of the image, the bytes added by the rounding must be zero.
        const uint8_t want = offset + i < bytes.size() ? bytes[offset + i] : 0;
        ASSERT_EQ(eeprom[i], want) << "byte " << i;
      }
      // A part written to its end has no byte behind it to look at.
      if (part.second < eeprom.size()) {
        EXPECT_EQ(eeprom[part.second], 0xFF);  // the rest of the part untouched
      }
      offset += part.second;
    }
    // Together with the bounds checks in the loops, this proves that there were no transfers
    // beyond the expected ones.
    EXPECT_EQ(w, writes.size());
    EXPECT_EQ(r, reads.size());
    EXPECT_EQ(controller->doneRequests(), 1);
    // The programmer was looked for after one wait, and the final wait.
    EXPECT_EQ(platform_.sleeps, (std::vector<unsigned>{1000, 100}));
    expectReleased();
  }
}

TEST_F(Fx3, I2cFailures) {
  struct Case {
    const char* name;
    optavo::sim::Fx3Controller::Faults faults;
    int result;
    const char* text;
  };
  Fx3Controller::Faults corrupt;
  corrupt.corruptEepromReads = true;
  Fx3Controller::Faults writeTimeout;
  // Three writes pass and the fourth fails. The 20000 bytes are rounded to 20032 and need ten
  // pieces, so the failure falls in the middle of the work.
  writeTimeout.transfers.push_back({0xBA, 3, -7});
  Fx3Controller::Faults readTimeout;
  readTimeout.transfers.push_back({0xBB, 0, -7});
  const Case cases[] = {
      {"verify mismatch", corrupt, -3,
       "Error: Failed to read expected data from I2C EEPROM\nError: Read-verify from I2C EEPROM failed\n"},
      {"write timeout", writeTimeout, -4, "Error: I2C write failed\nError: Write to I2C EEPROM failed\n"},
      {"read timeout", readTimeout, -3,
       "Error: I2C read failed\nError: Read-verify from I2C EEPROM failed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetBus();
    Fx3Controller::Config programmer;
    // The programmer is already running, so the faults hit the EEPROM steps and no download comes
    // before them.
    programmer.mode = Fx3Controller::Mode::Programmer;
    writeConfig(kStandardConfig);
    auto controller = bus().addController(programmer);
    controller->faults() = c.faults;
    const std::string path = image("eeprom.img", rawImage(20000, 0x0C));
    Printed p;
    // The code tells the stages apart: -4 when a write fails, and -3 when reading back fails or
    // gives other data.
    EXPECT_EQ(download(FW_TARGET_I2C, path, &p), c.result);
    EXPECT_TRUE(contains(p.out, "Info: Found FX3 flash programmer\n"));
    EXPECT_TRUE(contains(p.err, c.text)) << p.err;
    EXPECT_EQ(controller->doneRequests(), 0);
    expectReleased();
  }
}

// ---- SPI flash ----

TEST_F(Fx3, SpiErasesTheSectorsAndWritesPages) {
  Fx3Controller::Config programmer;
  programmer.mode = Fx3Controller::Mode::Programmer;
  programmer.spiFill = 0x00;  // old contents: a write without erase would leave zeros
  programmer.eraseBusyReads = 2;
  writeConfig(kStandardConfig);
  auto controller = bus().addController(programmer);
  // 300000 bytes end inside the fifth sector of 65536 bytes, so sectors 0 to 4 must be erased and
  // sector 5 must not.
  const auto bytes = rawImage(300000, 0x00);
  const std::string path = image("flash.img", bytes);

  Printed p;
  ASSERT_EQ(download(FW_TARGET_SPI, path, &p), 0) << p.err;
  EXPECT_TRUE(contains(p.out, "Info: Found FX3 flash programmer\n"));
  EXPECT_TRUE(contains(p.out, "Info: Erased sector 0 of SPI flash\n"));
  EXPECT_TRUE(contains(p.out, "Info: Erased sector 4 of SPI flash\n"));
  EXPECT_FALSE(contains(p.out, "Erased sector 5"));
  EXPECT_TRUE(contains(p.out, "Info: SPI flash programming completed\n"));

  std::vector<uint16_t> erased;
  int statusReads = 0;
  for (const auto& t : bus().transfers(0xC4)) {
    // Erasing and reading the status share request 0xC4, and the direction tells them apart. An
    // erase carries the sector number in index.
    if (t.type == 0x40) {
      EXPECT_EQ(t.value, 1);
      erased.push_back(t.index);
    } else {
      EXPECT_EQ(t.length, 1);
      ++statusReads;
    }
  }
  EXPECT_EQ(erased, (std::vector<uint16_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(statusReads, 5 * 3);  // busy, busy, idle

  const auto writes = bus().transfers(0xC2);
  size_t pages = 0;
  for (size_t i = 0; i < writes.size(); ++i) {
    // The index counts 256-byte pages, not bytes. A piece of 2048 bytes covers 8 pages.
    EXPECT_EQ(writes[i].index, i * 8);
    pages += writes[i].length / 256;
  }
  // 300000 / 256 is 1171.875, rounded up to 1172 whole pages, or 300032 bytes. After 146 full
  // pieces the last one has 1024 bytes.
  EXPECT_EQ(pages, 1172u);
  EXPECT_EQ(writes.back().length, 300032 - 146 * 2048);

  const auto& flash = controller->spiFlash();
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), flash.begin()));
  EXPECT_TRUE(std::all_of(flash.begin() + 300000, flash.begin() + 300032, [](uint8_t b) { return b == 0; }));
  // Behind the padded last page, sector 4 shows the erased value 0xFF, not the old zeros.
  EXPECT_TRUE(
      std::all_of(flash.begin() + 300032, flash.begin() + 5 * 65536, [](uint8_t b) { return b == 0xFF; }));
  // The flash was filled with 0x00 beforehand, so an erase too many would show here as 0xFF.
  EXPECT_EQ(flash[5 * 65536], 0x00);  // sector 5 untouched
  EXPECT_EQ(controller->doneRequests(), 1);
  // One wait per status read, then the final wait.
  EXPECT_EQ(std::count(platform_.sleeps.begin(), platform_.sleeps.end(), 1000u), 15);
  expectReleased();
}

TEST_F(Fx3, SpiFailures) {
  struct Case {
    const char* name;
    Fx3Controller::Faults faults;
    int result;
    const char* text;
  };
  Fx3Controller::Faults stuck;
  stuck.spiStuckBusy = true;
  Fx3Controller::Faults eraseFails;
  eraseFails.transfers.push_back({0xC4, 0, -7});
  Fx3Controller::Faults writeFails;
  // Five pieces pass and the sixth fails. 70000 bytes need 35 pieces, so there is a sixth one to
  // fail.
  writeFails.transfers.push_back({0xC2, 5, -7});
  const Case cases[] = {
      {"status never idle", stuck, -4,
       "Error: Timed out on SPI status read\nError: Failed to erase SPI flash\n"},
      {"erase timeout", eraseFails, -4, "Error: SPI sector erase failed\nError: Failed to erase SPI flash\n"},
      {"write timeout", writeFails, -1, "Error: Write to SPI flash failed\nError: SPI write failed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetBus();
    platform_.sleeps.clear();
    Fx3Controller::Config programmer;
    programmer.mode = Fx3Controller::Mode::Programmer;
    writeConfig(kStandardConfig);
    auto controller = bus().addController(programmer);
    controller->faults() = c.faults;
    const std::string path = image("flash.img", rawImage(70000, 0));
    Printed p;
    EXPECT_EQ(download(FW_TARGET_SPI, path, &p), c.result);
    EXPECT_TRUE(contains(p.err, c.text)) << p.err;
    EXPECT_EQ(controller->doneRequests(), 0);
    if (c.faults.spiStuckBusy) {
      // The wait for an idle flash is bounded: after ten pauses of 1000 the run gives up and
      // reports the failed erase.
      EXPECT_EQ(platform_.sleeps, std::vector<unsigned>(10, 1000));
    }
    expectReleased();
  }
}

// ---- One failure at each transfer ----

// For each target, starting from the controller's boot loader (the flash
// programmer is loaded first for the EEPROM and the SPI flash): a clean run
// gives the requests and how many of each; then each transfer of each
// request fails once, in turn. Every run either reports failure or leaves
// the whole image where it belongs.
TEST_F(Fx3, OneFailureAtEachTransferNeverReportsAPartialWrite) {
  // The size and control byte suit all three targets: the image fits in RAM, takes one flash
  // sector, and stays inside the first EEPROM.
  const std::vector<uint8_t> bytes = rawImage(20000, 0x0C);  // one section at 0x40000000, 64 KiB EEPROMs
  const size_t data = bytes.size() - 24;                     // the section's words start at offset 12
  const struct {
    const char* name;
    FX3_FW_TARGET target;
    // Decides from the simulated memory alone whether the image arrived whole, independent of what
    // the run reported.
    std::function<bool(Fx3Controller&)> holdsTheImage;
  } targets[] = {
      {"RAM", FW_TARGET_RAM,
       [&](Fx3Controller& c) {
         return c.ram(0x40000000, data) ==
                std::vector<uint8_t>(bytes.begin() + 12, bytes.begin() + 12 + data);
       }},
      {"SPI flash", FW_TARGET_SPI,
       [&](Fx3Controller& c) {
         const auto& flash = c.spiFlash();
         // The image is padded to 79 pages, or 20224 bytes, and the padding is part of a complete
         // write.
         return std::equal(bytes.begin(), bytes.end(), flash.begin()) &&
                std::all_of(flash.begin() + 20000, flash.begin() + 20224, [](uint8_t b) { return b == 0; });
       }},
      {"I2C EEPROM", FW_TARGET_I2C,
       [&](Fx3Controller& c) {
         const auto& eeprom = c.eeprom(0);
         // The second EEPROM must keep its erased value, as nothing may spill over from the first.
         return std::equal(bytes.begin(), bytes.end(), eeprom.begin()) && c.eeprom(1)[0] == 0xFF;
       }},
  };
  for (const auto& t : targets) {
    SCOPED_TRACE(t.name);
    resetBus();
    auto clean = bootLoader();
    const std::string path = image("fw.img", bytes);
    // The counts below are only meaningful for a run that succeeded, so a failure here ends the
    // test.
    ASSERT_EQ(download(t.target, path), 0);
    ASSERT_TRUE(t.holdsTheImage(*clean));
    std::map<uint8_t, int> counts;
    // Counted per request code, so that a fault can be placed at each transfer of a kind by
    // letting the ones before it pass.
    for (const auto& transfer : bus().transfers()) ++counts[transfer.request];

    int runs = 0;
    int failed = 0;
    for (const auto& [request, count] : counts) {
      for (int good = 0; good < count; ++good) {
        SCOPED_TRACE(::testing::Message() << "request 0x" << std::hex << int(request) << std::dec
                                          << ", transfer " << good + 1 << " of " << count);
        resetBus();
        platform_.sleeps.clear();
        auto controller = bootLoader();
        // The last field limits the fault to one transfer; later ones of the same request work
        // again.
        controller->faults().transfers.push_back({request, good, -7, 1});
        const int result = download(t.target, path);
        ++runs;
        // A failed transfer may still end in success, as with the start request whose error is
        // ignored. What is not allowed is success with an incomplete image.
        if (result == 0) {
          EXPECT_TRUE(t.holdsTheImage(*controller)) << "success reported over a partial write";
        } else {
          ++failed;
        }
        expectReleased();
      }
    }
    // Guards the test itself: if the faults never struck, each run would succeed and the check
    // above would prove nothing.
    EXPECT_GT(failed, runs / 2) << failed << " of " << runs;
  }
}

// ---- The flash programmer ----

TEST_F(Fx3, ProgrammerImageLookup) {
  EXPECT_EQ(optavo::flashProgrammerImagePath(), dir_.string() + "/fx3_images/cyfxflashprog.img");
  // Without CYUSB_ROOT the path is relative to the current directory.
  unsetenv("CYUSB_ROOT");
  EXPECT_EQ(optavo::flashProgrammerImagePath(), "fx3_images/cyfxflashprog.img");
}

TEST_F(Fx3, ProgrammerImageMissing) {
  // The steps of bootLoader() without installProgrammer(), so the programmer's image file is
  // absent.
  writeConfig(kStandardConfig);
  auto controller = bus().addController();
  const std::string path = image("flash.img", rawImage(1000, 0));
  Printed p;
  EXPECT_EQ(download(FW_TARGET_SPI, path, &p), -1);
  EXPECT_TRUE(contains(
      p.err, "Error: Failed to find cyfxflashprog.img file\nError: FX3 flash programmer not found\n"));
  // The missing image is noticed before anything is sent, so the controller stays in its boot
  // loader.
  EXPECT_EQ(bus().transfers(0xA0).size(), 0u);
  EXPECT_EQ(controller->mode(), Fx3Controller::Mode::BootRom);
  expectReleased();
}

TEST_F(Fx3, ProgrammerNeverAppears) {
  auto controller = bootLoader();
  controller->faults().programmerNeverAppears = true;
  const std::string path = image("eeprom.img", rawImage(1000, 0));
  Printed p;
  EXPECT_EQ(download(FW_TARGET_I2C, path, &p), -1);
  EXPECT_TRUE(contains(
      p.err, "Error: Failed to get handle to flash programmer\nError: FX3 flash programmer not found\n"));
  // The programmer was loaded and started once. Only the search for it is repeated, not the
  // download.
  EXPECT_EQ(jumps(bus()).size(), 1u);
  EXPECT_TRUE(bus().transfers(0xBA).empty());
  EXPECT_TRUE(bus().transfers(0xB1).empty());
  // Five attempts with a pause of 1000 each, then the run gives up.
  EXPECT_EQ(platform_.sleeps, std::vector<unsigned>(5, 1000));
  expectReleased();
}

// ---- Results of the entry point ----

class Fx3Log : public Fx3 {
 protected:
  // The base class runs first because the log folder lies inside the test folder it sets up.
  void SetUp() override {
    Fx3::SetUp();
    logDir_ = dir_ / "log";
    fs::create_directories(logDir_);
    ASSERT_EQ(optavo::oplog().SetOpLogPath(logDir_.c_str()), 0);
  }
  // Waits for a marker text in the library's log file.
  bool logged(const std::string& marker) {
    // The file is opened and read afresh every 10 ms, since the text may reach it after the call
    // that logged it has returned. A file that does not exist yet reads as empty. The wait ends at
    // the first match, so only a missing marker costs the full 30 seconds.
    for (optavo_test::Deadline limit(std::chrono::seconds(30)); !limit.passed();) {
      std::ifstream in(logDir_ / "OpLog.log");
      std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (all.find(marker) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  fs::path logDir_;
};

TEST_F(Fx3Log, InvalidTargetFailsAndNamesFailed) {
  bootLoader();
  const std::string path = image("app.img", makeFx3Image({{0x40000000, counting(8, 1)}}, 0));
  // A number outside the known targets must be refused by the entry point itself, before any
  // transfer.
  EXPECT_EQ(download(static_cast<FX3_FW_TARGET>(4), path), -1);
  EXPECT_TRUE(logged("Error: Invalid target specified"));
  EXPECT_TRUE(logged("Error: Firmware download failed unexpectedly with error code: FAILED"));
  EXPECT_TRUE(bus().transfers().empty());
  expectReleased();
}

TEST_F(Fx3Log, NegativeCodesAreUnknownErrors) {
  auto controller = bootLoader();
  const std::string path = image("bad.img", makeFx3Image({{0x40000000, counting(8, 1)}}, 0, 0x01));
  EXPECT_EQ(download(FW_TARGET_RAM, path), -2);
  EXPECT_TRUE(logged("Error: FX3 firmware programming failed"));
  // The caller gets the exact code -2, while the log line names -1 for it, so the two must not be
  // compared with each other.
  EXPECT_TRUE(logged("Error: Firmware download failed unexpectedly with error code: -1 (unknown error)"));
}

TEST_F(Fx3, EntryPointResults) {
  const std::string path = image("app.img", makeFx3Image({{0x40000000, counting(8, 1)}}, 0));
  EXPECT_EQ(download(FW_TARGET_NONE, path), -1);
  EXPECT_EQ(OcStartFWDownload(FW_TARGET_RAM, nullptr), -1);
  // Neither a missing target nor a null path gets as far as looking at the bus.
  EXPECT_EQ(bus().enumerations(), 0);

  // No configuration file and no programmer: not found.
  EXPECT_EQ(download(FW_TARGET_RAM, path), -19);
  expectReleased();

  // Devices listed and found, but none is a USB controller: nothing is
  // programmed, and that is no success.
  writeConfig("<VPD>\n046d c31c keyboard\n</VPD>\n");
  bus().addDevice(0x046D, 0xC31C);
  Printed p;
  EXPECT_EQ(download(FW_TARGET_RAM, path, &p), -19);
  // The device was opened and listed, yet the result is -19: finding a device is not enough, one
  // must be a controller that can be programmed.
  EXPECT_TRUE(contains(p.out, "Found device 0\n"));
  EXPECT_TRUE(bus().transfers().empty());
  expectReleased();
}

TEST_F(Fx3, FallsBackToTheProgrammerIdsWithoutConfiguration) {
  Fx3Controller::Config programmer;
  programmer.mode = Fx3Controller::Mode::Programmer;
  auto controller = bus().addController(programmer);
  const std::string path = image("flash.img", rawImage(5000, 0));
  Printed p;
  // No configuration was written, so opening by list fails and prints its error. The run then
  // opens the programmer by its ids and still succeeds.
  EXPECT_EQ(download(FW_TARGET_SPI, path, &p), 0) << p.err;
  EXPECT_TRUE(contains(p.err, "file not found. Exiting"));
  EXPECT_EQ(platform_.sleeps.front(), 1u);
  EXPECT_EQ(controller->doneRequests(), 1);
  expectReleased();
}

TEST_F(Fx3, ProgramsEveryListedController) {
  // Two boot loaders: each is re-opened by its ids and programmed in turn;
  // opening again rewrites the table, so the ids are taken first.
  writeConfig(kStandardConfig);
  auto a = bus().addController();
  auto b = bus().addController();
  const std::string path = image("app.img", makeFx3Image({{0x40000000, counting(8, 1)}}, 0x40000000));
  Printed p;
  EXPECT_EQ(download(FW_TARGET_RAM, path, &p), 0);
  EXPECT_TRUE(contains(p.out, "Found device 0\n"));
  EXPECT_TRUE(contains(p.out, "Found device 1\n"));
  EXPECT_EQ(a->mode(), Fx3Controller::Mode::Application);
  EXPECT_EQ(b->mode(), Fx3Controller::Mode::Application);
  // One start request for each controller, so neither was programmed twice.
  EXPECT_EQ(jumps(bus()).size(), 2u);
  expectReleased();
}

// Broken images are refused by every target before anything is erased or
// written: not the flash programmer, not an erase, not a page.
TEST_F(Fx3, EveryTargetChecksTheWholeImageFirst) {
  auto good = makeFx3Image({{0x40000000, counting(3000, 5)}, {0x40008000, counting(50, 9)}}, 0x40000040);
  auto badChecksum = good;
  badChecksum.back() ^= 0x01;
  auto truncated = good;
  // Cuts the first section, which has 12000 data bytes, after 2000 of them.
  truncated.resize(4 + 8 + 2000);
  auto secondSectionCut = good;
  // Removes the 12 bytes of end section and checksum and then half of the 200 data bytes in the
  // second section. The first section is intact, so a check that stops after it would miss this.
  secondSectionCut.resize(good.size() - 12 - 100);
  auto noTerminator = good;
  noTerminator.resize(good.size() - 12);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } images[] = {{"bad checksum", badChecksum},
                {"truncated first section", truncated},
                {"truncated second section", secondSectionCut},
                {"no end section", noTerminator}};
  for (const FX3_FW_TARGET target : {FW_TARGET_SPI, FW_TARGET_I2C, FW_TARGET_RAM}) {
    // Both starting states matter: from the boot loader a run could wrongly load the programmer,
    // and with the programmer running it could wrongly erase at once.
    for (const bool programmerRunning : {false, true}) {
      for (const auto& i : images) {
        SCOPED_TRACE(std::string(i.name) + " target " + std::to_string(target) +
                     (programmerRunning ? " programmer" : " boot loader"));
        resetBus();
        writeConfig(kStandardConfig);
        installProgrammer();
        Fx3Controller::Config config;
        if (programmerRunning) config.mode = Fx3Controller::Mode::Programmer;
        auto controller = bus().addController(config);
        Printed p;
        EXPECT_LT(download(target, image("broken.img", i.bytes), &p), 0);
        // 0xB0 is the request that reads the programmer's identification. It changes nothing, so
        // it is the one request allowed before the refusal.
        for (const auto& t : bus().transfers())
          EXPECT_TRUE(t.request == 0xB0) << "request " << std::hex << int(t.request);
        EXPECT_EQ(controller->mode(), config.mode);
        EXPECT_EQ(controller->doneRequests(), 0);
        expectReleased();
      }
    }
  }
}

TEST_F(Fx3, I2cImageMustFitTheEepromsBeforeAnyWrite) {
  // 32 KiB parts (control 0x0A): eight of them hold 256 KiB.
  const struct {
    const char* name;
    size_t size;
    bool fits;
  } cases[] = {{"300 KB", 300000, false},
               {"one byte more than the parts", 262144 + 4, false},
               {"exactly the eight parts", 262144, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetBus();
    auto controller = bootLoader();
    Printed p;
    const int result = download(FW_TARGET_I2C, image("big.img", rawImage(c.size, 0x0A)), &p);
    if (c.fits) {
      EXPECT_EQ(result, 0) << p.err;
      // Each part of 32768 bytes takes 16 pieces of 2048.
      EXPECT_EQ(bus().transfers(0xBA).size(), 8u * 16u);
    } else {
      EXPECT_EQ(result, -2);
      EXPECT_TRUE(contains(p.err, "does not fit the I2C EEPROM of 262144 bytes")) << p.err;
      EXPECT_TRUE(bus().transfers(0xBA).empty());
      EXPECT_TRUE(bus().transfers(0xA0).empty());  // not even the programmer
    }
    expectReleased();
  }
}

// Transfers of one kind per device address.
std::map<int, int> perAddress(const std::vector<UsbTransfer>& transfers, uint8_t type) {
  // Counts by the device address that a transfer went to, which separates the controllers when
  // both receive the same requests.
  std::map<int, int> out;
  for (const auto& t : transfers)
    if (t.type == type) ++out[t.address];
  return out;
}

TEST_F(Fx3, TwoControllersAreEachProgrammedOnce) {
  for (const FX3_FW_TARGET target : {FW_TARGET_SPI, FW_TARGET_I2C}) {
    SCOPED_TRACE(target);
    resetBus();
    writeConfig(kStandardConfig);
    installProgrammer();
    auto a = bus().addController();
    auto b = bus().addController();
    // 70000 bytes do not fit one 64 KiB EEPROM, so 4464 bytes go to the second one and both parts
    // are compared below.
    const auto bytes = rawImage(70000, 0x0C);
    Printed p;
    ASSERT_EQ(download(target, image("fw.img", bytes), &p), 0) << p.err;
    for (const auto& c : {a, b}) {
      EXPECT_EQ(c->mode(), Fx3Controller::Mode::Programmer);
      EXPECT_EQ(c->doneRequests(), 1);
      if (target == FW_TARGET_SPI) {
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), c->spiFlash().begin()));
      } else {
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 65536, c->eeprom(0).begin()));
        EXPECT_TRUE(std::equal(bytes.begin() + 65536, bytes.end(), c->eeprom(1).begin()));
      }
    }
    // Two programmers, each written by one pass: the writes went to two
    // addresses in equal numbers.
    const auto writes = perAddress(bus().transfers(target == FW_TARGET_SPI ? 0xC2 : 0xBA), 0x40);
    // Two addresses are required before the comparison, which takes the first entry and the one
    // after it.
    ASSERT_EQ(writes.size(), 2u);
    // Equal counts rule out one controller being written twice while the other was skipped.
    EXPECT_EQ(writes.begin()->second, std::next(writes.begin())->second);
    expectReleased();
  }
}

TEST_F(Fx3Log, AFailedControllerIsNamedAndFailsTheRun) {
  // Failing first and failing last are different risks: the first could stop the run too early,
  // and the last could have its error hidden or hide an earlier success.
  for (const int failing : {0, 1}) {
    SCOPED_TRACE(failing);
    resetBus();
    writeConfig(kStandardConfig);
    installProgrammer();
    auto a = bus().addController();
    auto b = bus().addController();
    (failing == 0 ? a : b)->faults().transfers.push_back({0xC2, 2, -7});
    const auto bytes = rawImage(70000, 0);
    Printed p;
    // One failed controller makes the whole run fail, although the other one was completed.
    EXPECT_EQ(download(FW_TARGET_SPI, image("fw.img", bytes), &p), -1);
    // The healthy one was programmed all the same.
    auto healthy = failing == 0 ? b : a;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), healthy->spiFlash().begin()));
    EXPECT_EQ(healthy->doneRequests(), 1);
    // Both rounds write to the same log, so the device number in the marker keeps the second round
    // from matching text left by the first.
    EXPECT_TRUE(logged("Error: FX3 firmware programming failed on device " + std::to_string(failing) +
                       " (bus 1, address "));
    EXPECT_TRUE(
        logged("Error: 1 of 2 USB controller(s) failed: device(s) " + std::to_string(failing) + "\n"));
  }
}

}  // namespace
