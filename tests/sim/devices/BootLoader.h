// The boot loader of a QAMS module's microcontroller: the MSPM0 boot-strap
// loader's packet protocol over I2C, with the module's flash behind it.
//
// Packet from the host (one I2C write message):
//   0x80, u16 length L (command + data, little-endian), command, data,
//   u32 CRC of command and data (least significant byte first).
// CRC: CRC-32 with the reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF and no final inversion (CRC-32/JAMCRC).
//
// For every packet the boot loader queues an acknowledgement byte and, for
// the commands that have one, a 9-byte reply frame:
//   0x08, u16 length 2, 0x3B, message, u32 CRC of {0x3B, message}.
// The host reads them in that order (a read of 1 byte, then of 9); bytes
// asked for past the queue read 0xFF. A new packet drops what was not read.
// Writes of up to 2 bytes are not packets: they are the register bytes the
// host's combined write-then-read sends before each read, and are ignored.
//
// Acknowledgement byte (checked in this order):
//   0x51 first byte not 0x80; 0x53 L is 0; 0x54 L above "bsl_max_length"
//   (default 261: command, address and 256 data bytes); 0x55 the message is
//   not exactly 3 + L + 4 bytes long; 0x52 CRC wrong; 0x00 accepted.
// A refused packet gets no reply frame and does nothing.
//
// Commands and reply messages (0x00 success, 0x01 locked, 0x02 wrong
// password, 0x04 unknown command, 0x05 address out of flash, 0x06 wrong data
// length for the command):
//   0x12 connection       acknowledgement only.
//   0x19 get device info  reply frame 0x31 with 24 bytes of device data
//                         (0x08, u16 25, 0x31, data, CRC) instead of 0x3B.
//   0x21 unlock           data: the 32-byte password (factory default 32 x
//                         0xFF, "bsl_password" sets another); unlocks, else
//                         0x02 (also for another length).
//   0x15 mass erase       every flash byte to 0xFF; needs the unlock.
//   0x23 range erase      u32 first, u32 last (L = 9, else 0x06); erases
//                         each "sector_size" sector (default 1024) that
//                         [first, last] touches; needs the unlock; 0x05 when
//                         last < first or last is past the flash.
//   0x20 program          u32 address, then the data (L >= 5, else 0x06);
//                         needs the unlock; 0x05 past the flash. Flash
//                         programming only clears bits: each byte becomes
//                         old AND new, so programming unerased flash leaves
//                         wrong contents, as on the real part.
//   0x40 start app       acknowledgement only; the microcontroller leaves
//                         its boot loader and runs the application.
//   others               reply 0x04.
// Entering the boot loader locks it again.
//
// Reply fault ("bsl_reply_fault": {"packet": n, "ack": a, "command": c,
// "message": m}): the n-th packet since the boot loader was entered (from 0)
// is carried out as usual, but what the host reads for it is replaced: the
// acknowledgement byte a and, when a is 0, the frame {0x08, 2, 0, c, m,
// CRC}. A corrupted or lying answer, for the host's judging of replies.
//
// Transcript: kind "bsl": "connect", "get id", "unlock", "unlock refused",
// "erase mass", "erase range 0x00010000 0x0001FFFF", "program
// 0x00001000+128" (with the data), "start", "refused 0x52" (acknowledgement
// byte of a refused packet), "locked 0x15" (command refused while locked),
// "out of range 0x20".
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/SimDevices.h"

namespace optavo::sim {

uint32_t bslCrc32(const uint8_t* data, size_t length);

class BootLoader {
 public:
  struct Settings {
    std::vector<uint8_t> password = std::vector<uint8_t>(32, 0xFF);
    size_t flashSize = 0x20000;
    size_t sectorSize = 1024;
    size_t maxLength = 261;
    struct ReplyFault {
      int packet = -1;  // none
      uint8_t ack = 0;
      uint8_t command = 0x3B;
      uint8_t message = 0;
    } replyFault;
  };

  BootLoader(Settings settings, Transcript& log);

  // Entering the boot loader: locked, nothing queued.
  void enter();
  void write(const uint8_t* data, size_t length);
  void read(uint8_t* data, size_t length);
  // Set by the start-application command; the module then leaves the boot
  // loader and clears it.
  bool startRequested() const { return startRequested_; }
  void clearStartRequest() { startRequested_ = false; }
  bool unlocked() const { return unlocked_; }

  std::vector<uint8_t>& flash() { return flash_; }
  const std::vector<uint8_t>& flash() const { return flash_; }

 private:
  void command(uint8_t code, const uint8_t* data, size_t length);
  void reply(uint8_t message);
  void frame(uint8_t command, uint8_t message);
  bool needsUnlock(uint8_t code);

  Settings settings_;
  Transcript& log_;
  std::vector<uint8_t> flash_;
  std::deque<uint8_t> pending_;
  bool unlocked_ = false;
  bool startRequested_ = false;
  int packets_ = 0;  // since the boot loader was entered
};

}  // namespace optavo::sim
