// Packets of the QAMS module's microcontroller boot loader.
//
// Every packet is {0x80, u16 length L, command, L - 1 data bytes, u32 CRC},
// little-endian, where L counts the command and its data and the CRC covers
// exactly those L bytes. The host sends a packet, reads one status byte
// (0 = accepted) and then a 9-byte reply frame whose byte 3 is the reply
// command 0x3B and byte 4 the reply message (0 = success).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace optavo {

// What the log says when one boot-loader exchange fails at each of its
// steps; a status text that shows the status byte gets ": status = 0x%02x!".
struct BslStepTexts {
  const char* writeFailed;
  const char* statusReadFailed;
  const char* statusFailed;
  bool showStatus;
  const char* replyReadFailed;  // nullptr: the step reads no reply
};

// CRC-32 over the reflected polynomial 0xEDB88320 with the initial value
// 0xFFFFFFFF and no final inversion (the boot loader's checksum).
uint32_t bslCrc32(const uint8_t* data, size_t length);

// Boot-loader status byte and reply frame.
constexpr uint8_t kBslReplyCommand = 0x3B;
constexpr size_t kBslReplyLength = 9;
constexpr size_t kBslReplyCommandOffset = 3;
constexpr size_t kBslReplyMessageOffset = 4;

// A reply frame says success only when it is the reply command and its
// message is 0; a refused unlock, erase or program answers 0x3B with an
// error message.
inline bool bslReplyAccepted(const uint8_t* reply) {
  return reply[kBslReplyCommandOffset] == kBslReplyCommand && reply[kBslReplyMessageOffset] == 0;
}

}  // namespace optavo

// Builds the boot-loader packets. One object per flashing run.
class BSL_Pack {
 public:
  BSL_Pack();

  const uint8_t header;
  const uint8_t connection;
  const uint8_t get_ID;
  const uint8_t password;
  const uint8_t program;
  const uint8_t range_erase;
  const uint8_t mass_erase;
  const uint8_t start_app;
  const uint16_t max_data_length;

  // CRC of the bytes, least significant byte first.
  std::vector<uint8_t> crc32(const std::vector<uint8_t>& data) const;

  std::vector<uint8_t> connection_pack() const;
  std::vector<uint8_t> get_ID_pack() const;
  std::vector<uint8_t> password_pack(const std::vector<uint8_t>& secret) const;
  // One program packet per piece of at most max_data_length bytes.
  std::vector<std::vector<uint8_t>> firmware_pack(uint32_t start, const std::vector<uint8_t>& image) const;
  std::vector<std::vector<uint8_t>> firmware_pack(uint32_t start, const uint8_t* image, size_t length) const;
  std::vector<uint8_t> range_erase_pack(uint32_t first, uint32_t last) const;
  std::vector<uint8_t> mass_erase_pack() const;
  std::vector<uint8_t> start_app_pack() const;

  // 0 for status 0; otherwise prints the status text on standard output and
  // returns non-zero.
  int check_pack(uint8_t status) const;

 private:
  // Frames a command and its data.
  std::vector<uint8_t> packet(uint8_t command, const uint8_t* data, size_t length) const;
};
