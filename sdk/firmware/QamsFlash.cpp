// Flashing a QAMS module's microcontroller through its boot loader: the
// boot-loader mode switch and the connect, unlock, erase and program run of
// a QAMS firmware file.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "OpLog.h"
#include "OptavoCam.h"
#include "controls/Transports.h"
#include "firmware/BslPackets.h"
#include "firmware/BslPassword.h"
#include "firmware/FirmwareFile.h"
#include "platform/Platform.h"

namespace {

// The boot loader's steps while flashing, in the words of their failures.
const optavo::BslStepTexts kConnectStep = {"Failed to write connection command",
                                           "Failed to read connection command", "Connected fail", false,
                                           "Failed to read connection info"};
// The false is showStatus, which keeps the status byte out of the failure line. The last text is
// set, so a reply that can't be read fails the step.
const optavo::BslStepTexts kUnlockStep = {"Failed to write unlock command", "Failed to read unlock response",
                                          "Unlock fail", false, "Failed to read unlock info"};
const optavo::BslStepTexts kMassEraseStep = {"Failed to write mass erase command",
                                             "Failed to read mass erase response", "Mass erase fail", false,
                                             "Failed to read mass erase info"};
const optavo::BslStepTexts kRangeEraseStep = {"Failed to write range erase command",
                                              "Failed to read range erase response", "Range erase fail",
                                              false, "Failed to read range erase info"};
// A refused packet has the same text for control and bootdata; the function and line in the log
// tell the two apart.
const optavo::BslStepTexts kProgramControlStep = {
    "Failed to write program command for control", "Failed to read program response for control",
    "Program fail", false, "Failed to read program info for control"};
const optavo::BslStepTexts kProgramBootdataStep = {
    "Failed to write program command for bootdata", "Failed to read program response for bootdata",
    "Program fail", false, "Failed to read program info for bootdata"};

// Driver-private controls of the module's boot-loader mode on the
// sub-device; older drivers know only the second id.
constexpr uint32_t kBslModeControl = 0x0098092C;
constexpr uint32_t kBslModeControlAlt = 0x00982900;
// Module address of a USB QAMS camera.
constexpr uint8_t kUsbQamsAddress = 0x48;
// The boot loader needs this long to erase a flash range.
constexpr unsigned kRangeEraseWaitMs = 300;

}  // namespace

// Stores the CRC low byte first, so 0x12345678 becomes 78 56 34 12. out needs room for four bytes.
int OptavoCam::CRC32(uint32_t length, const uint8_t* in, uint8_t* out) {
  const uint32_t crc = optavo::bslCrc32(in, length);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(crc >> (8 * i));
  return 0;
}

// One full boot-loader step: bslExchange() does the bus traffic and bslStepPassed() turns its
// result into true or a logged failure. function and line come from the caller, so the log points
// at the step that failed and not at this helper. A true result says nothing about the content of
// the reply, which the caller still has to check.
bool OptavoCam::bslStep(uint8_t address, const std::vector<uint8_t>& packet, uint8_t& status, uint8_t* reply,
                        const optavo::BslStepTexts& texts, const char* function, int line,
                        unsigned waitBeforeStatusMs) {
  const BslResult result = bslExchange(address, packet, status, reply, waitBeforeStatusMs);
  return bslStepPassed(result, status, texts, function, line);
}

bool OptavoCam::bslStepPassed(BslResult result, uint8_t status, const optavo::BslStepTexts& texts,
                              const char* function, int line) {
  const char* text = nullptr;
  // Declared outside the switch because text may point into it until the line is logged.
  char statusText[128];
  switch (result) {
    case BslResult::Ok:
      return true;
    case BslResult::WriteFailed:
      text = texts.writeFailed;
      break;
    case BslResult::StatusReadFailed:
      text = texts.statusReadFailed;
      break;
    case BslResult::StatusError:
      text = texts.statusFailed;
      if (texts.showStatus) {
        std::snprintf(statusText, sizeof statusText, "%s: status = 0x%02x!", texts.statusFailed, status);
        text = statusText;
      }
      break;
    case BslResult::ReplyReadFailed:
      // A step without a text for this case treats its reply as optional and passes.
      if (!texts.replyReadFailed) return true;
      text = texts.replyReadFailed;
      break;
  }
  optavo::oplog().error("[%s][%d] %s", function, line, text);
  return false;
}

// Sends one packet, then reads the status byte and, if asked, the reply, all under the same
// register address. It stops at the first failure, so a reply is only read after status 0. The
// packet must hold at least two bytes, and reply, when not null, needs room for kBslReplyLength
// bytes.
OptavoCam::BslResult OptavoCam::bslExchange(uint8_t address, const std::vector<uint8_t>& packet,
                                            uint8_t& status, uint8_t* reply, unsigned waitBeforeStatusMs) {
  // The first two packet bytes (0x80 and the length's low byte) travel as a
  // 2-byte register address, so the bus carries the packet unchanged.
  const uint16_t reg = static_cast<uint16_t>(packet[0] << 8 | packet[1]);
  std::vector<uint8_t> body(packet.begin() + 2, packet.end());
  if (GenI2CWrite(address, 2, reg, static_cast<uint16_t>(body.size()), body.data()) != 0)
    return BslResult::WriteFailed;
  // The pause sits between command and status read, for commands such as a range erase that need
  // time before they can answer.
  if (waitBeforeStatusMs) optavo::platform().sleepMs(waitBeforeStatusMs);
  // Starts from a non-zero value, since 0 is what counts as success below.
  status = 0xFF;
  if (GenI2CRead(address, 2, reg, 1, &status) != 0) return BslResult::StatusReadFailed;
  if (status != 0) {
    BSL_Pack().check_pack(status);
    return BslResult::StatusError;
  }
  if (!reply) return BslResult::Ok;
  // Callers reuse one buffer for all steps; clearing it keeps bytes of an earlier reply from being
  // taken for this one.
  std::memset(reply, 0, optavo::kBslReplyLength);
  if (GenI2CRead(address, 2, reg, optavo::kBslReplyLength, reply) != 0) return BslResult::ReplyReadFailed;
  return BslResult::Ok;
}

// Switches the mode through a V4L2 control. The enum's own number is the value written, so the
// constants have to match what the driver expects.
int OptavoCam::setBslModeMipi(BSL_MODE mode) {
  if (mode == BSL_NORMAL) {
    OPLOG_DEBUG("Normal Mode");
  } else if (mode == BSL_BOOTLOADER) {
    OPLOG_DEBUG("BSL Mode");
  } else {
    OPLOG_ERROR("Invalid BSL Mode");
    return -1;
  }
  v4l2_control control{};
  control.id = kBslModeControl;
  control.value = mode;
  if (V4L2_Write(control) != 0) {
    OPLOG_TRACE("V4L2_Write BSL Mode Failed, trying alternative ID");
    control.id = kBslModeControlAlt;
    if (V4L2_Write(control) != 0) {
      OPLOG_ERROR("V4L2_Write BSL Mode Failed with both IDs");
      return -1;
    }
  }
  // Holds the caller back for a second after a successful switch, so the next bus access does not
  // follow at once. The USB path in SetBslMode() has no such wait.
  optavo::platform().sleepMs(1000);
  return 0;
}

// QAMS modules only. MIPI cameras go through the V4L2 control, USB cameras through a one-byte
// extension-unit command, where 1 selects the boot loader and any other mode is sent as 0.
int OptavoCam::SetBslMode(BSL_MODE mode) {
  if (!isQAMS_) {
    OPLOG_ERROR("Not support BSL Mode ");
    return -1;
  }
  if (isMipi_) return setBslModeMipi(mode);
  uint8_t value = mode == BSL_BOOTLOADER ? 1 : 0;
  if (write_to_UVC_extension(deviceFd_, optavo::xu::kBootLoaderMode, 1, &value) != 0) {
    OPLOG_ERROR("Write extension fail: %s", std::strerror(errno));
    return -1;
  }
  OPLOG_DEBUG("Set BSL Mode: %d Success", static_cast<int>(mode));
  return 0;
}

// Works on MIPI cameras only; a USB camera gets -1. mode is written only on success.
int OptavoCam::GetBslMode(BSL_MODE& mode) {
  if (!isMipi_) {
    OPLOG_TRACE("No need to get BSL Mode");
    return -1;
  }
  v4l2_control control{};
  control.id = kBslModeControl;
  // A value other than 0 or 1 counts as a miss as well, because the id can carry something else:
  // Headers.cpp reads a header address from the same number. A value of 0x54, say, leads to the
  // second id.
  if (V4L2_Read(control) != 0 || (control.value != 0 && control.value != 1)) {
    OPLOG_TRACE("V4L2_Read BSL Mode Failed");
    control = v4l2_control{};
    control.id = kBslModeControlAlt;
    if (V4L2_Read(control) != 0) {
      OPLOG_ERROR("V4L2_Read BSL Mode Failed with both IDs");
      return -1;
    }
  }
  // Needed for the second id, whose value has not been checked yet.
  if (control.value != 0 && control.value != 1) {
    OPLOG_ERROR("Invalid BSL Mode");
    return -1;
  }
  mode = static_cast<BSL_MODE>(control.value);
  return 0;
}

// Checks address, file, option and password before the first packet goes out, so a bad input
// leaves the flash untouched. From the erase on, a failure returns -1 at once with no roll-back,
// and the flash may be left erased or partly written. The function does not change the boot-loader
// mode itself, so the module has to be in it before the call.
int OptavoCam::FlashQAMSFirmware(const char* path, int option, int skipConnect, int /*unused*/) {
  try {
    // 1. The module's address.
    uint8_t address = kUsbQamsAddress;
    if (isMipi_) {
      if (i2c_idx < 0) {
        OPLOG_ERROR("No I2C bus for this camera");
        return -1;
      }
      const int subaddress = GetSubaddress();
      // Only 7-bit I2C addresses pass; a negative value means that none was found.
      if (subaddress < 0 || subaddress > 0x7F) {
        OPLOG_ERROR("No I2C address for this camera");
        return -1;
      }
      address = static_cast<uint8_t>(subaddress);
    }

    // 2. The file.
    std::vector<uint8_t> file;
    bool tooLarge = false;
    if (!path || !optavo::readFirmwareFile(path, optavo::kQamsFileMax, file, tooLarge)) {
      OPLOG_ERROR("Failed to open binary file:  %s", path ? path : "(null)");
      return -1;
    }
    if (tooLarge) {
      OPLOG_ERROR("Firmware file is larger than %zu bytes", optavo::kQamsFileMax);
      return -1;
    }

    // 3, 4. Limits of the flash and the file, and the option.
    optavo::QamsFirmware fw;
    optavo::QamsFileCheck check = optavo::parseQamsFirmware(file.data(), file.size(), fw);
    if (check == optavo::QamsFileCheck::NoData) {
      OPLOG_ERROR("No bootdata found in the file");
      return -1;
    }
    OPLOG_INFO("Bootdata size: %d", static_cast<int>(file.size() - sizeof(optavo::QamsFileHeader)));
    // Each check runs only if the one before passed, so the first problem is the one reported. A
    // check without a text still ends in -1, but logs nothing here.
    if (check == optavo::QamsFileCheck::Ok) check = optavo::checkQamsOption(fw, option);
    if (check == optavo::QamsFileCheck::Ok) check = optavo::checkQamsParts(fw, file.size(), option);
    if (check != optavo::QamsFileCheck::Ok) {
      if (const char* text = optavo::qamsCheckText(check)) OPLOG_ERROR("%s", text);
      return -1;
    }
    const optavo::QamsFileHeader& h = fw.header;

    std::vector<uint8_t> secret;
    if (!optavo::bslPassword(secret)) return -1;

    BSL_Pack pack;
    uint8_t status = 0;
    uint8_t reply[optavo::kBslReplyLength] = {};

    // 5. Connect.
    if (!skipConnect) {
      // Every reply is read whole, status byte and frame, so that nothing
      // of it is left for the next packet's reads.
      if (!bslStep(address, pack.connection_pack(), status, reply, kConnectStep, __func__, __LINE__))
        return -1;
      OPLOG_INFO("Connected");
    }

    // 6. Unlock.
    std::vector<uint8_t> unlock = pack.password_pack(secret);
    // The packet now carries the password, so this vector is cleared at once. The packet is
    // cleared in turn after sending and before the result is judged, so the early returns below
    // don't skip it. That order is why this step calls bslExchange() and bslStepPassed() itself
    // instead of bslStep().
    std::fill(secret.begin(), secret.end(), 0);
    const BslResult unlocked = bslExchange(address, unlock, status, reply);
    std::fill(unlock.begin(), unlock.end(), 0);
    if (!bslStepPassed(unlocked, status, kUnlockStep, __func__, __LINE__)) return -1;
    // Status 0 is not enough to go on: the reply frame must report acceptance too. The same double
    // check follows each erase and each program packet.
    if (!optavo::bslReplyAccepted(reply)) {
      OPLOG_ERROR("Unlock error [%02x][%02x]", reply[3], reply[4]);
      return -1;
    }
    OPLOG_INFO("Unlocked");

    // 7. Erase.
    if (option == optavo::kQamsBoth) {
      if (!bslStep(address, pack.mass_erase_pack(), status, reply, kMassEraseStep, __func__, __LINE__))
        return -1;
      if (!optavo::bslReplyAccepted(reply)) {
        OPLOG_ERROR("Mass erase error");
        return -1;
      }
      OPLOG_INFO("Mass erased");
    } else {
      const bool control = option == optavo::kQamsControlOnly;
      const uint32_t first = control ? h.controlAddress : h.bootdataAddress;
      // The last address belongs to the range. With bootdata at 0x4000, a control erase ends at
      // 0x3FFF, and a bootdata erase runs from 0x4000 to kQamsFlashLimit - 1. This counts on
      // control lying below bootdata.
      const uint32_t last =
          control ? h.bootdataAddress - 1 : static_cast<uint32_t>(optavo::kQamsFlashLimit - 1);
      if (!bslStep(address, pack.range_erase_pack(first, last), status, reply, kRangeEraseStep, __func__,
                   __LINE__, kRangeEraseWaitMs))
        return -1;
      if (!optavo::bslReplyAccepted(reply)) {
        if (control)
          OPLOG_ERROR("Control range erase error");
        else
          OPLOG_ERROR("Bootdata range erase error");
        return -1;
      }
      if (control)
        OPLOG_INFO("Control range erased");
      else
        OPLOG_INFO("Bootdata range erased");
    }

    // 8. Program.
    if (option != optavo::kQamsBootdataOnly) {
      // firmware_pack() splits the part into packets, and each must be accepted before the next is
      // sent. The data pointer leads into file, which therefore has to stay alive and unchanged
      // until programming ends.
      for (const auto& packet :
           pack.firmware_pack(h.controlAddress, file.data() + fw.controlOffset, h.controlLength)) {
        if (!bslStep(address, packet, status, reply, kProgramControlStep, __func__, __LINE__)) return -1;
        if (!optavo::bslReplyAccepted(reply)) {
          OPLOG_ERROR("Program control error");
          return -1;
        }
      }
      OPLOG_INFO("Program control done");
    }
    // With kQamsBoth this loop runs after the control loop, so bootdata is written last.
    if (option != optavo::kQamsControlOnly) {
      for (const auto& packet :
           pack.firmware_pack(h.bootdataAddress, file.data() + fw.bootdataOffset, h.bootdataLength)) {
        if (!bslStep(address, packet, status, reply, kProgramBootdataStep, __func__, __LINE__)) return -1;
        if (!optavo::bslReplyAccepted(reply)) {
          OPLOG_ERROR("Program bootdata error");
          return -1;
        }
      }
      OPLOG_INFO("Program bootdata done");
    }
    return 0;
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    return -1;
  }
}
