// Module boot-data headers: finding the header on a camera, reading it, and
// the checksums of a version-3 header.
#include "module/Headers.h"

#include <linux/videodev2.h>

#include <cstddef>
#include <cstring>
#include <exception>
#include <string>

#include "OpLog.h"
#include "OptavoCam.h"

namespace {

// Driver-private control of a MIPI AP1302 camera: the header EEPROM's I2C
// address, or 0/1 when the driver does not know it.
constexpr uint32_t kHeaderAddressControl = 0x0098092C;

// Where the header lives.
constexpr uint8_t kQamsDefaultAddress = 0x48;
constexpr uint16_t kQamsHeaderRegister = 0x4000;
constexpr uint8_t kEepromAddress = 0x54;
constexpr uint16_t kEepromHeaderRegister = 0;

// Reads hexadecimal with or without a prefix: "48" and "0x48" both give 0x48, which is 72. Text
// that is no number makes std::stoi throw, so callers need their try block.
uint8_t addressFromText(const std::string& text) {
  return static_cast<uint8_t>(std::stoi(text, nullptr, 16));
}

}  // namespace

namespace optavo {

// Sums the bytes and takes the remainder by 65535, not 65536, so the result runs from 0 to 65534.
// For example, 300 bytes of 0xFF add up to 76500 and give 10965. Zero length gives 0.
uint16_t checksum65535(const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint64_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum += bytes[i];
  return static_cast<uint16_t>(sum % 0xFFFF);
}

// Covers the bytes ahead of the fixedChecksum field and leaves the field itself out, so the result
// can be compared with what is stored there.
uint16_t headerV3FixedChecksum(const OpHeaderV3& header) {
  return checksum65535(&header, offsetof(OpHeaderV3, fixedChecksum));
}

// Works the same way up to totalChecksum; whatever lies ahead of that field must be final before
// this is computed.
uint16_t headerV3TotalChecksum(const OpHeaderV3& header) {
  return checksum65535(&header, offsetof(OpHeaderV3, totalChecksum));
}

}  // namespace optavo

// Finds the header and returns its version byte, or -1. It also stores header_addr and
// headerVersion_. On non-QAMS cameras the header readers below take their address from
// header_addr, so this has to run before them.
int OptavoCam::CheckHeaderVer() {
  try {
    uint8_t version = 0;
    if (isMipi_ && !isQAMS_) {
      v4l2_control control{};
      control.id = kHeaderAddressControl;
      if (V4L2_Read(control) != 0) {
        OPLOG_TRACE("V4L2_Read addr Failed");
      } else if (control.value < 2 || control.value > 0x7F) {
        // 0 and 1 mean the driver does not know; anything above 0x7F is no
        // 7-bit address.
        OPLOG_DEBUG("Can't get header address by v4l2-ctl");
      } else {
        header_addr = static_cast<uint8_t>(control.value);
        OPLOG_DEBUG("header_addr: %d", header_addr);
        // Once the driver has named an address, a failed read ends the search; the default EEPROM
        // address is only tried when the driver gave no usable one.
        if (GenI2CRead(header_addr, 2, kEepromHeaderRegister, 1, &version) != 0) {
          OPLOG_ERROR("CheckHeaderVer failed");
          return -1;
        }
        OPLOG_DEBUG("header_ver: %d", version);
        headerVersion_ = version;
        return version;
      }
    }

    // QAMS modules and USB cameras start here, as do MIPI cameras whose driver gave no address
    // from 2 to 0x7F.
    if (isQAMS_) {
      const uint8_t address =
          (isMipi_ && !i2c_subaddr.empty()) ? addressFromText(i2c_subaddr) : kQamsDefaultAddress;
      if (GenI2CRead(address, 2, kQamsHeaderRegister, 1, &version) != 0) {
        OPLOG_DEBUG("CheckHeaderVer failed, subaddress: %d", address);
        return -1;
      }
      // Stored only after the module has answered, so a failed read keeps the former address.
      header_addr = address;
      OPLOG_DEBUG("Device type: QAMS");
    } else {
      header_addr = kEepromAddress;
      if (GenI2CRead(header_addr, 2, kEepromHeaderRegister, 1, &version) != 0) {
        OPLOG_ERROR("CheckHeaderVer failed");
        return -1;
      }
    }
    OPLOG_DEBUG("header_addr: %d", header_addr);
    OPLOG_DEBUG("header_ver: %d", version);
    headerVersion_ = version;
    return version;
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    return -1;
  }
}

// Reads into a zeroed scratch header and copies it out at the end, so the caller's struct stays as
// it was if the address text can't be parsed. A result of 0 therefore doesn't prove that a header
// was read; the version has to be checked.
int OptavoCam::GetBootdataHeader(OpHeader* header) {
  if (header == nullptr) return -1;
  try {
    OpHeader scratch;
    std::memset(&scratch, 0, sizeof scratch);
    auto* bytes = reinterpret_cast<uint8_t*>(&scratch);
    // The transfer's result is not checked: a module that does not answer
    // reads as an all-zero header (version 0).
    if (isQAMS_) {
      const uint8_t address = i2c_subaddr.empty() ? kQamsDefaultAddress : addressFromText(i2c_subaddr);
      GenI2CRead(address, 2, kQamsHeaderRegister, sizeof scratch, bytes);
    } else {
      GenI2CRead(header_addr, 2, kEepromHeaderRegister, sizeof scratch, bytes);
    }
    std::memcpy(header, &scratch, sizeof scratch);
    return 0;
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    return -1;
  }
}

// The strict reader: the transfer must succeed and the version must be 3, or header is left
// unchanged and -1 comes back. Checksums are not compared here.
int OptavoCam::readHeaderV3(OpHeaderV3& header) {
  try {
    OpHeaderV3 scratch;
    std::memset(&scratch, 0, sizeof scratch);
    // An address text counts only for MIPI QAMS modules; USB ones use the default, and other
    // cameras the address found by CheckHeaderVer().
    const uint8_t address =
        isQAMS_ ? ((isMipi_ && !i2c_subaddr.empty()) ? addressFromText(i2c_subaddr) : kQamsDefaultAddress)
                : header_addr;
    const uint16_t reg = isQAMS_ ? kQamsHeaderRegister : kEepromHeaderRegister;
    if (GenI2CRead(address, 2, reg, sizeof scratch, reinterpret_cast<uint8_t*>(&scratch)) != 0) {
      OPLOG_ERROR("Failed to read the boot-data header");
      return -1;
    }
    if (scratch.headerVersion != 3) {
      OPLOG_ERROR("Boot-data header version %d, not 3", scratch.headerVersion);
      return -1;
    }
    header = scratch;
    return 0;
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    return -1;
  }
}

// The lenient counterpart of readHeaderV3(): neither the transfer nor the version is checked, and
// -1 comes only from a null pointer or an exception. Callers have to look at headerVersion before
// they use the other fields.
int OptavoCam::GetBootdataHeaderV3(OpHeaderV3* header) {
  if (header == nullptr) return -1;
  try {
    OpHeaderV3 scratch;
    std::memset(&scratch, 0, sizeof scratch);
    auto* bytes = reinterpret_cast<uint8_t*>(&scratch);
    OPLOG_DEBUG("Device Type  %d", isQAMS_ ? 1 : 0);
    OPLOG_DEBUG("header_addr: %d", header_addr);
    if (isQAMS_) {
      const uint8_t address =
          (isMipi_ && !i2c_subaddr.empty()) ? addressFromText(i2c_subaddr) : kQamsDefaultAddress;
      GenI2CRead(address, 2, kQamsHeaderRegister, sizeof scratch, bytes);
    } else {
      GenI2CRead(header_addr, 2, kEepromHeaderRegister, sizeof scratch, bytes);
    }
    std::memcpy(header, &scratch, sizeof scratch);
    return 0;
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    return -1;
  }
}
