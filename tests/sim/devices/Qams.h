// A QAMS camera module (type "qams"): its register file as the host reaches
// it over I2C, and the boot loader of its microcontroller (BootLoader.h).
//
// Addressing, normal operation: a message starting 0xF0 0x00 carries a
// 32-bit register address, 0xF000xxxx, followed by data: the module's
// 16-bit registers seen through its 32-bit space. Any other message starts
// with a 16-bit register address, most significant byte first (so registers
// 0xF000-0xF0FF cannot be named this way; nothing lives there). Other 32-bit
// addresses (0xF0 followed by another byte) and a 0xF0 0x00 message shorter
// than four bytes are not acknowledged. Writes of 0 or 1 bytes are
// acknowledged and do nothing; an address alone sets the read pointer. Data
// fills consecutive byte addresses, each 16-bit register taking two, most
// significant first; reads go on from the pointer.
//
// Register map (16-bit addresses):
//   0x3000-0x3003  firmware version ("firmware_version", default
//                  01.02.03.04), read-only;
//   0x3108-0x3180  the image controls, power-on values in Qams.cpp (factory
//                  defaults; brightness, contrast, sharpening, denoise and
//                  backlight compensation stored with their offsets), then
//                  "registers" ({"0x313E": "0x1800"});
//   0x3178         on-sensor profile state (first byte) and a second byte
//                  kept as written ("profile_state", default 0; "registers"
//                  may set the pair). Writing the first byte is the profile
//                  command: 0 disables, 1 enables, 2 saves the current
//                  controls as the profile at 0x4100 and enables it; other
//                  values are ignored and the state stays;
//   0x4000-0x40FF  the boot-data header, read-only: the first 256 bytes of
//                  the boot data in flash, so it reads 0xFF after an erase
//                  and the new header after programming;
//   0x4100-0x414F  the on-sensor profile ("profile", BootData.h), kept
//                  across resets;
//   elsewhere      plain memory, 0 at power-on.
//
// Flash (128 KiB, erased 0xFF): "control" bytes at "control_address"
// (default 0), "bootdata" bytes at "bootdata_address" (default 0x10000),
// then the "header" (BootData.h) at the boot-data address. Flash survives
// resets and the boot loader.
//
// Boot-loader mode (ModuleControl::setBootLoaderMode, as the driver control
// or the USB controller switches it): the boot loader is entered (locked)
// and every message goes to it; the register file is out of reach. Leaving
// the mode, the boot loader's start-application command, or a reset returns
// to normal operation.
//
// Other keys: "nak" (never acknowledges), "bsl_password" (32 bytes),
// "sector_size", "bsl_max_length", "bsl_reply_fault" (BootLoader.h),
// "profile_format" (what a save records).
//
// Transcript: kind "bsl" (BootLoader.h and "mode on", "mode off"); kind
// "profile": "command 2" with the command byte's effect.
#pragma once

#include <nlohmann/json.hpp>

#include <mutex>
#include <vector>

#include "sim/SimDevices.h"
#include "sim/devices/BootData.h"
#include "sim/devices/BootLoader.h"
#include "sim/devices/ModuleControl.h"
#include "sim/devices/RegisterSpace.h"

namespace optavo::sim {

class QamsModule : public I2cDevice, public ModuleControl {
 public:
  QamsModule(const nlohmann::json& desc, Transcript& log);

  bool write(const uint8_t* data, size_t length) override;
  bool read(uint8_t* data, size_t length) override;
  void reset() override;
  bool setBootLoaderMode(bool on) override;
  bool bootLoaderMode() const override;

  // For tests: registers as the host would read them, and the flash.
  uint16_t reg(uint16_t address) const;
  std::vector<uint8_t> bytes(uint16_t address, size_t length) const;
  std::vector<uint8_t> flash() const;
  bool bootLoaderUnlocked() const;

 private:
  void powerOnControls();
  uint8_t byteAt(uint16_t address) const;
  void profileCommand(uint8_t command, uint8_t previous);

  mutable std::mutex mutex_;
  Transcript& log_;
  nlohmann::json desc_;
  RegisterSpace regs_;
  BootLoader bootLoader_;
  ProfileFormat profileFormat_;
  uint32_t bootdataAddress_ = 0x10000;
  uint16_t pointer_ = 0;
  bool nak_ = false;
  bool bslMode_ = false;
};

}  // namespace optavo::sim
