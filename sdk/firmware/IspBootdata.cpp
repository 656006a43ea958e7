// Boot data of the image signal processor: the header EEPROM behind an
// AP1302 (erase, program, read back, checksum rewrite), the flash of a QAMS
// module through its boot loader, and the switch of a USB camera into its
// firmware program mode.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "module/Headers.h"
#include "OpLog.h"
#include "OptavoCam.h"
#include "controls/Transports.h"
#include "firmware/BslPackets.h"
#include "firmware/BslPassword.h"
#include "firmware/FirmwareFile.h"
#include "platform/Platform.h"

namespace {

// The boot loader's steps while writing boot data, in the words of their
// failures.
const optavo::BslStepTexts kUnlockStep = {"Failed to write unlock command", "Failed to read unlock response",
                                          "Unlock Flash Fail", true, "Failed to read unlock info"};
// Passed to the exchange with the boot loader, so that a failed mass erase is logged in its own
// words and not as a failed unlock.
const optavo::BslStepTexts kMassEraseStep = {"Failed to write mass erase command",
                                             "Failed to read mass erase response", "Mass Erase Flash Fail",
                                             true, "Failed to read mass erase info"};
// Control and bootdata parts go through the same programming loop; separate texts let the log tell
// which of the two failed.
const optavo::BslStepTexts kProgramControlStep = {
    "Failed to write program command for control", "Failed to read program response for control",
    "Program Flash Fail", true, "Failed to read program info for control"};
const optavo::BslStepTexts kProgramBootdataStep = {
    "Failed to write program command for bootdata", "Failed to read program response for bootdata",
    "Program Flash Fail", true, "Failed to read program info for bootdata"};

// Header address of the EEPROM when nothing else was found.
constexpr uint8_t kDefaultHeaderAddress = 0x54;
// Offsets come from the struct, so they follow its layout. kTotalChecksumAt doubles as the number
// of header bytes that headerChecksums reads.
constexpr size_t kFixedChecksumAt = offsetof(OpHeaderV3, fixedChecksum);
constexpr size_t kTotalChecksumAt = offsetof(OpHeaderV3, totalChecksum);
constexpr size_t kFuseIdAt = offsetof(OpHeaderV3, sensorFuseId);
// Eight 16-bit words, so writeFuseId fills 16 bytes from kFuseIdAt on.
constexpr size_t kFuseWords = 8;

// A download checks the whole image before the first byte is written: an
// image cut short would leave the EEPROM erased or holding a header that
// promises boot data it does not hold. False, logged for the calling
// method, for an image that disagrees with its header.
bool wholeImage(const std::vector<uint8_t>& image, const char* function, int line) {
  // A null text means the image passed. The caller's function name and line are logged, so the
  // message points to the operation that was refused.
  const char* refused = optavo::bootImageCheckText(optavo::checkBootdataImage(image.data(), image.size()));
  if (refused) optavo::oplog().error("[%s][%d] %s", function, line, refused);
  return refused == nullptr;
}

}  // namespace

// Overwrites the session fields of an open camera, so callers build a SavedSession first. Clearing
// isQAMS_ goes with the direct operations, which work on the header EEPROM.
void OptavoCam::setDirectState(int bus) {
  i2c_idx = bus;
  isMipi_ = true;
  isQAMS_ = false;
  header_addr = kDefaultHeaderAddress;
}

// Sends the single byte 1 to the camera's program mode control. A 0 means that this write
// succeeded; the method does not wait for the camera to change mode.
int OptavoCam::GotoProgramMode() {
  uint8_t value = 1;
  if (write_to_UVC_extension(deviceFd_, optavo::xu::kProgramMode, 1, &value) != 0) {
    OPLOG_ERROR("Write extension fail: %s", std::strerror(errno));
    return -1;
  }
  return 0;
}

// ---- AP1302 header EEPROM ------------------------------------------------

int OptavoCam::readEepromPage(size_t offset, uint8_t* data, size_t length) {
  // The EEPROM is addressed as two halves at neighbouring I2C addresses: with header_addr 0x54,
  // offsets from kEepromHalf on go to 0x55. The slave is chosen from the first byte alone, so one
  // read must not cross the middle. Only the low 16 bits of the offset are sent, for example
  // 0x0020 for 0x10020.
  const uint8_t slave = static_cast<uint8_t>(header_addr + (offset >= optavo::kEepromHalf ? 1 : 0));
  return GenI2CRead(slave, 2, static_cast<uint16_t>(offset & 0xFFFF), static_cast<uint16_t>(length), data);
}

// Writes from offset 0 in page steps. With checkEachPage the first failed page ends the run,
// leaving the pages before it written. Without it failures are passed over and the result is 0
// whatever happened, so such a caller has to compare the EEPROM with the image itself.
int OptavoCam::writeEepromImage(const std::vector<uint8_t>& image, bool checkEachPage) {
  std::vector<uint8_t> page(optavo::kEepromPage);
  for (size_t offset = 0; offset < image.size(); offset += optavo::kEepromPage) {
    // The last page may be shorter. Sending only n bytes keeps the stale rest of the page buffer
    // out of the EEPROM.
    const size_t n = std::min(optavo::kEepromPage, image.size() - offset);
    std::memcpy(page.data(), image.data() + offset, n);
    // Must pick the slave exactly as readEepromPage does, or a read-back would look at a different
    // half from the one written.
    const uint8_t slave = static_cast<uint8_t>(header_addr + (offset >= optavo::kEepromHalf ? 1 : 0));
    const int result =
        GenI2CWrite(slave, 2, static_cast<uint16_t>(offset & 0xFFFF), static_cast<uint16_t>(n), page.data());
    if (result != 0 && checkEachPage) {
      OPLOG_ERROR("GenI2CWrite fail: %s", std::strerror(errno));
      return -1;
    }
  }
  return 0;
}

int OptavoCam::eraseEeprom() {
  // A failed header check is only logged, because an EEPROM that is blank or holds a damaged
  // header must still be erasable. The erase then uses whatever address header_addr holds at this
  // point.
  if (CheckHeaderVer() < 0) OPLOG_DEBUG("CheckHeaderVer Failed");
  OPLOG_DEBUG("header_addr: %d", header_addr);
  // Erasing means writing 0xFF over the full EEPROM size, not just over the length of the present
  // boot data.
  const std::vector<uint8_t> erased(optavo::kEepromSize, 0xFF);
  return writeEepromImage(erased, true);
}

// Computes both checksums from the header now in the EEPROM, not from an image file, and writes
// nothing back. rewriteHeaderChecksums stores the results, while VerifyBootdataDirect uses them as
// the expected values.
int OptavoCam::headerChecksums(uint16_t& fixed, uint16_t& total) {
  // Header bytes 0-122: everything the two checksums cover.
  OpHeaderV3 header{};
  if (GenI2CRead(header_addr, 2, 0, kTotalChecksumAt, reinterpret_cast<uint8_t*>(&header)) != 0) {
    OPLOG_ERROR("Failed to read the boot-data header");
    return -1;
  }
  fixed = optavo::headerV3FixedChecksum(header);
  // The new fixed checksum goes into the copy before the total is computed, so the total belongs
  // to the header as it will stand after the rewrite. Swapping the two steps would base it on the
  // old stored value.
  header.fixedChecksum = fixed;
  total = optavo::headerV3TotalChecksum(header);
  return 0;
}

// Has to run after the last change to the header bytes, since it sums what the EEPROM holds at
// that moment. Both values are computed before either is written.
int OptavoCam::rewriteHeaderChecksums() {
  OPLOG_DEBUG("Calculate CheckSum of Fixed Section...");
  uint16_t fixed = 0;
  uint16_t total = 0;
  if (headerChecksums(fixed, total) != 0) return -1;
  // Checksums are stored low byte first: 0x1234 becomes 0x34, 0x12.
  uint8_t bytes[2] = {static_cast<uint8_t>(fixed & 0xFF), static_cast<uint8_t>(fixed >> 8)};
  if (GenI2CWrite(header_addr, 2, kFixedChecksumAt, 2, bytes) != 0) {
    OPLOG_ERROR("GenI2CWrite fail: %s", std::strerror(errno));
    return -1;
  }
  bytes[0] = static_cast<uint8_t>(total & 0xFF);
  bytes[1] = static_cast<uint8_t>(total >> 8);
  if (GenI2CWrite(header_addr, 2, kTotalChecksumAt, 2, bytes) != 0) {
    OPLOG_ERROR("GenI2CWrite fail: %s", std::strerror(errno));
    return -1;
  }
  OPLOG_DEBUG("Fixed Checksum: 0x%04X", fixed);
  OPLOG_DEBUG("Total Checksum: 0x%04X", total);
  return 0;
}

// Puts this camera's sensor id into the version-3 header. It changes header bytes, so
// downloadAp1302Bootdata calls rewriteHeaderChecksums afterwards. The header is read once at the
// start, so an unreadable one ends the method before anything is changed.
int OptavoCam::writeFuseId() {
  OpHeaderV3 header{};
  if (readHeaderV3(header) != 0) {
    OPLOG_ERROR("GetBootdataHeaderV3 Fail!");
    return -1;
  }
  char id[64] = {};
  const int result = GetUniqueSensorID(id);
  // The code from GetUniqueSensorID is returned as it is, so callers must test for non-zero and
  // not just for -1.
  if (result != 0) {
    OPLOG_ERROR("Get Unique Sensor ID Fail!");
    return result;
  }
  OPLOG_DEBUG("Get Unique Sensor ID: %s", id);
  // GetUniqueSensorID has just filled the fuse words with the id it read,
  // from the sensor or from the header, so they belong to this camera.
  for (size_t w = 0; w < kFuseWords; ++w) {
    // Fuse words are stored high byte first, the reverse of the checksums: 0xABCD becomes 0xAB,
    // 0xCD.
    uint8_t bytes[2] = {static_cast<uint8_t>(fuseWords_[w] >> 8), static_cast<uint8_t>(fuseWords_[w] & 0xFF)};
    if (GenI2CWrite(header_addr, 2, static_cast<uint16_t>(kFuseIdAt + 2 * w), 2, bytes) != 0) {
      OPLOG_ERROR("GenI2CWrite fail: %s", std::strerror(errno));
      return -1;
    }
  }
  // Lets the last write settle before the header is read again. That second read supplies the id
  // for the log, and it fails the method only when the read itself fails.
  optavo::platform().sleepMs(100);
  header = OpHeaderV3{};
  if (readHeaderV3(header) != 0) {
    OPLOG_ERROR("GetBootdataHeaderV3 Fail!");
    return -1;
  }
  std::string fuse;
  // Room for two hex digits and the terminating zero.
  char hex[3];
  for (uint8_t b : header.sensorFuseId) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    fuse += hex;
  }
  OPLOG_DEBUG("Get Header Fuse ID: %s", fuse.c_str());
  return 0;
}

// An unreadable file and an empty one share the caller's emptyText; a file larger than the EEPROM
// has its own message. True guarantees at least one byte in image, but says nothing about its
// content, which wholeImage checks.
bool OptavoCam::loadEepromImage(const char* path, const char* emptyText, std::vector<uint8_t>& image,
                                const char* function, int line) {
  bool tooLarge = false;
  if (!optavo::readFirmwareFile(path, optavo::kEepromSize, image, tooLarge) || image.empty()) {
    optavo::oplog().error("[%s][%d] %s", function, line, emptyText);
    return false;
  }
  if (tooLarge) {
    optavo::oplog().error("[%s][%d] Bootdata is larger than the EEPROM (%zu bytes)", function, line,
                          optavo::kEepromSize);
    return false;
  }
  optavo::oplog().debug("[%s][%d] Bootdata size: %d", function, line, static_cast<int>(image.size()));
  return true;
}

// The order matters: the file is checked in full, then written, then the header version is read
// from the EEPROM. For version 3 the fuse id follows and the checksums come last, because they
// must cover the id. Other versions stay as the file had them.
int OptavoCam::downloadAp1302Bootdata(const char* path) {
  std::vector<uint8_t> image;
  if (!loadEepromImage(path, "Bootdata is empty", image, __func__, __LINE__)) return -1;
  if (!wholeImage(image, __func__, __LINE__)) return -1;
  if (writeEepromImage(image, true) != 0) return -1;
  optavo::platform().sleepMs(100);
  const int version = CheckHeaderVer();
  if (version < 0) {
    OPLOG_ERROR("CheckHeaderVer Failed");
    return -1;
  }
  if (version == 3) {
    const int result = writeFuseId();
    if (result != 0) return result;
    if (rewriteHeaderChecksums() != 0) return -1;
  }
  OPLOG_DEBUG("DownloadBootdata Completed.");
  return 0;
}

// ---- QAMS module flash -----------------------------------------------------

int OptavoCam::clearQamsBootdata() {
  // Success leaves the module in boot loader mode, unlocked and erased. downloadQamsBootdata
  // enters, unlocks and erases nothing itself, so it relies on this state and switches back to
  // normal mode when it is done.
  if (SetBslMode(BSL_BOOTLOADER) != 0) return -1;
  // Gives the module a second to come up in its boot loader before the first packet is sent.
  optavo::platform().sleepMs(1000);

  std::vector<uint8_t> secret;
  if (!optavo::bslPassword(secret)) return -1;
  BSL_Pack pack;
  std::vector<uint8_t> unlock = pack.password_pack(secret);
  // The password is wiped as soon as the packet holds it.
  std::fill(secret.begin(), secret.end(), 0);
  uint8_t status = 0;
  uint8_t reply[optavo::kBslReplyLength] = {};
  const BslResult unlocked = bslExchange(header_addr, unlock, status, reply);
  // The packet carries the password too. It is wiped between the exchange and the judgement of its
  // result, so the failure returns below leave no copy in this buffer.
  std::fill(unlock.begin(), unlock.end(), 0);
  if (!bslStepPassed(unlocked, status, kUnlockStep, __func__, __LINE__)) return -1;
  // Two separate tests are needed: the step can pass as an exchange while the reply still says
  // that the boot loader refused the command.
  if (!optavo::bslReplyAccepted(reply)) {
    OPLOG_ERROR("Unlock Error");
    return -1;
  }
  OPLOG_DEBUG("Unlocked Flash");

  // Reached only after an accepted unlock.
  if (!bslStep(header_addr, pack.mass_erase_pack(), status, reply, kMassEraseStep, __func__, __LINE__))
    return -1;
  if (!optavo::bslReplyAccepted(reply)) {
    OPLOG_ERROR("Mass Erase Error");
    return -1;
  }
  OPLOG_DEBUG("Mass Erased Flash");
  return 0;
}

// Programs the control part and then the bootdata part of one file. The file is checked completely
// before the first packet, since a refusal halfway would leave the flash partly programmed.
int OptavoCam::downloadQamsBootdata(const char* path) {
  std::vector<uint8_t> file;
  bool tooLarge = false;
  if (!optavo::readFirmwareFile(path, optavo::kQamsFileMax, file, tooLarge) || file.empty()) {
    OPLOG_ERROR("Bootdata is empty");
    return -1;
  }
  if (tooLarge) {
    OPLOG_ERROR("Firmware file is larger than %zu bytes", optavo::kQamsFileMax);
    return -1;
  }
  optavo::QamsFirmware fw;
  optavo::QamsFileCheck check = optavo::parseQamsFirmware(file.data(), file.size(), fw);
  // Handled before the header is logged, because a file without data has no header values worth
  // showing.
  if (check == optavo::QamsFileCheck::NoData) {
    OPLOG_ERROR("Bootdata is empty");
    return -1;
  }
  const optavo::QamsFileHeader& h = fw.header;
  OPLOG_DEBUG("Bin Version: %02d.%02d.%02d.%02d", h.version[0], h.version[1], h.version[2], h.version[3]);
  OPLOG_DEBUG("Control Addr: 0x%08x, Len: 0x%08x", h.controlAddress, h.controlLength);
  OPLOG_DEBUG("Bootdata Addr: 0x%08x, Len: 0x%08x", h.bootdataAddress, h.bootdataLength);
  // Both parts are programmed into the erased flash: the same checks as a
  // flashing run with option 0, before the first packet.
  if (check == optavo::QamsFileCheck::Ok) check = optavo::checkQamsOption(fw, optavo::kQamsBoth);
  // Each check runs only while the result is still Ok, so the first failure is the one reported.
  // The header values are already in the log by then, which helps to explain a refusal.
  if (check == optavo::QamsFileCheck::Ok) check = optavo::checkQamsParts(fw, file.size(), optavo::kQamsBoth);
  if (check != optavo::QamsFileCheck::Ok) {
    // A status without a text is not logged, but it still ends the download.
    if (const char* text = optavo::qamsCheckText(check)) OPLOG_ERROR("%s", text);
    return -1;
  }

  // What the loop needs for one part: address is where it goes in the flash, offset is where its
  // bytes start in the file.
  struct Part {
    const optavo::BslStepTexts* step;
    const char* flashed;
    uint32_t address;
    uint64_t offset;
    uint32_t length;
  };
  const Part parts[] = {
      {&kProgramControlStep, "Flashed Control Part", h.controlAddress, fw.controlOffset, h.controlLength},
      {&kProgramBootdataStep, "Flashed Bootdata Part", h.bootdataAddress, fw.bootdataOffset,
       h.bootdataLength}};
  BSL_Pack pack;
  uint8_t status = 0;
  uint8_t reply[optavo::kBslReplyLength] = {};
  for (const Part& part : parts) {
    const auto packets = pack.firmware_pack(part.address, file.data() + part.offset, part.length);
    for (size_t i = 0; i < packets.size(); ++i) {
      // Used only in the error text. With a max_data_length of 256, packet 3 of a part at 0x1000
      // would be reported as 0x1300.
      const uint32_t address = part.address + static_cast<uint32_t>(i * pack.max_data_length);
      // The first failed packet ends the download: earlier packets stay in the flash, and the
      // switch to normal mode below is not reached.
      if (!bslStep(header_addr, packets[i], status, reply, *part.step, __func__, __LINE__)) return -1;
      if (!optavo::bslReplyAccepted(reply)) {
        OPLOG_ERROR("Program Error: address = 0x%08x", address);
        return -1;
      }
    }
    OPLOG_DEBUG("%s", part.flashed);
  }
  // Comes after both parts, because the boot loader has to stay active until the last packet is
  // accepted.
  if (SetBslMode(BSL_NORMAL) != 0) return -1;
  optavo::platform().sleepMs(300);
  return 0;
}

// ---- operations --------------------------------------------------------------

int OptavoCam::ClearISPBootdata() {
  // Exceptions, such as a failed allocation of the page buffers, are turned into -1 here and do
  // not reach the caller. The other operations below do the same.
  try {
    return isQAMS_ ? clearQamsBootdata() : eraseEeprom();
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    return -1;
  }
}

int OptavoCam::ClearISPBootdataDirect(int bus) {
  try {
    // Must be built before setDirectState, which overwrites the fields it is there to preserve.
    const SavedSession saved(*this);  // an open camera keeps its session
    setDirectState(bus);
    return eraseEeprom();
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    return -1;
  }
}

int OptavoCam::DownloadBootdata(const char* path) {
  try {
    // Both routes may leave the device partly written when they return an error, so a failed
    // download has to be repeated.
    return isQAMS_ ? downloadQamsBootdata(path) : downloadAp1302Bootdata(path);
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    return -1;
  }
}

// Unlike DownloadBootdata, this takes the EEPROM route whatever camera is open, and it does not
// write a fuse id: the id bytes stay as in the file. Success means that the whole image was read
// back equal before the checksums were renewed.
int OptavoCam::DownloadBootdataDirect(int bus, const char* path) {
  try {
    const SavedSession saved(*this);  // an open camera keeps its session
    setDirectState(bus);
    std::vector<uint8_t> image;
    if (!loadEepromImage(path, "Bootdata size is 0", image, __func__, __LINE__)) return -1;
    if (!wholeImage(image, __func__, __LINE__)) return -1;
    // Single page writes are caught by the read-back below.
    writeEepromImage(image, false);
    optavo::platform().sleepMs(100);
    uint8_t page[optavo::kEepromPage];
    // This comparison has to come before rewriteHeaderChecksums, which may change header bytes so
    // that they no longer equal the file.
    for (size_t offset = 0; offset < image.size(); offset += optavo::kEepromPage) {
      const size_t n = std::min(optavo::kEepromPage, image.size() - offset);
      // The read result is tested first, so a page left over from an earlier read is never
      // compared.
      if (readEepromPage(offset, page, n) != 0 || std::memcmp(page, image.data() + offset, n) != 0) {
        OPLOG_TRACE("Verification failed at address %d", static_cast<int>(offset));
        return -1;
      }
    }
    optavo::platform().sleepMs(100);
    const int version = CheckHeaderVer();
    // Only version 3 reaches the rewrite; for other versions the second half of the test is
    // skipped and the download counts as complete.
    if (version < 0 || (version == 3 && rewriteHeaderChecksums() != 0)) return -1;
    OPLOG_DEBUG("DownloadBootdata Completed. Please Reboot.");
    return 0;
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    return -1;
  }
}

// Compares the EEPROM with a file and writes nothing to it. Fuse id bytes are compared with the
// file like other data, so an EEPROM given a camera's own id by DownloadBootdata matches only a
// file that holds the same id.
int OptavoCam::VerifyBootdataDirect(int bus, const char* path) {
  try {
    const SavedSession saved(*this);  // an open camera keeps its session
    setDirectState(bus);
    std::vector<uint8_t> image;
    // Also refuses an empty file, which the look at image[0] below depends on.
    if (!loadEepromImage(path, "Bootdata size is 0", image, __func__, __LINE__)) return -1;

    // Only a version-3 header carries checksums, which the download
    // rewrites from the EEPROM's own header bytes; an image of another
    // version is compared byte for byte.
    const bool checksummed = image[0] == 3;
    uint16_t fixed = 0;
    uint16_t total = 0;
    if (checksummed) {
      // The expected checksums come from the EEPROM's header, so a match shows that the header is
      // consistent in itself. The remaining bytes are what tie it to the file.
      if (headerChecksums(fixed, total) != 0) return -1;
      OPLOG_DEBUG("Fixed Checksum: 0x%04X", fixed);
      OPLOG_DEBUG("Total Checksum: 0x%04X", total);
    }
    OPLOG_DEBUG("Verify Bootdata...");
    optavo::platform().sleepMs(100);

    uint8_t page[optavo::kEepromPage];
    for (size_t offset = 0; offset < image.size(); offset += optavo::kEepromPage) {
      const size_t n = std::min(optavo::kEepromPage, image.size() - offset);
      if (readEepromPage(offset, page, n) != 0) {
        OPLOG_TRACE("Verification failed at address %d", static_cast<int>(offset));
        return -1;
      }
      // Goes byte by byte, not with one memcmp per page, because four bytes of a version-3 header
      // are judged by the computed checksums and not by the file.
      for (size_t i = 0; i < n; ++i) {
        const size_t at = offset + i;
        if (checksummed && (at == kFixedChecksumAt || at == kFixedChecksumAt + 1)) {
          // Low byte first, as rewriteHeaderChecksums stores it: for 0x1234, 0x34 is expected at
          // kFixedChecksumAt and 0x12 right behind it.
          const uint8_t expected = static_cast<uint8_t>(at == kFixedChecksumAt ? fixed & 0xFF : fixed >> 8);
          if (page[i] != expected) {
            OPLOG_TRACE("Fix Checksum verification failed");
            return -1;
          }
        } else if (checksummed && (at == kTotalChecksumAt || at == kTotalChecksumAt + 1)) {
          const uint8_t expected = static_cast<uint8_t>(at == kTotalChecksumAt ? total & 0xFF : total >> 8);
          if (page[i] != expected) {
            OPLOG_TRACE("Total Checksum verification failed");
            return -1;
          }
        } else if (page[i] != image[at]) {
          // Gives the exact byte that differs, while a failed read above can give only the start
          // of its page.
          OPLOG_TRACE("Verification failed at address %d", static_cast<int>(at));
          return -1;
        }
      }
    }
    OPLOG_DEBUG("Bootdata Verification Completed.");
    return 0;
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    return -1;
  }
}
