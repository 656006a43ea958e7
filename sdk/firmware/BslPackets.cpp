/*
 * Turns boot-loader commands into framed byte packets and a returned status byte into a pass or
 * fail result. The command builders only arrange their data bytes; one shared framing step adds
 * header, length and checksum, the latter from a table built at compile time. Sending and reading
 * replies is left to the caller, and no call changes the object, so the builders do not depend on
 * call order.
 */
#include "firmware/BslPackets.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace optavo {

namespace {

constexpr std::array<uint32_t, 256> makeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Bits leave at the low end, as the reflected polynomial requires. For i = 128, seven plain
    // shifts give 1 and the eighth step leaves 0xEDB88320 as the entry.
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

void putLe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

// Without the final inversion the result is the bitwise complement of the common zlib CRC-32. Zero
// length returns the initial 0xFFFFFFFF and does not touch data.
uint32_t bslCrc32(const uint8_t* data, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) crc = kCrcTable[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
  return crc;
}

}  // namespace optavo

BSL_Pack::BSL_Pack()
    : header(0x80),
      connection(0x12),
      get_ID(0x19),
      password(0x21),
      program(0x20),
      range_erase(0x23),
      mass_erase(0x15),
      start_app(0x40),
      max_data_length(128) {}

std::vector<uint8_t> BSL_Pack::crc32(const std::vector<uint8_t>& data) const {
  std::vector<uint8_t> out;
  optavo::putLe32(out, optavo::bslCrc32(data.data(), data.size()));
  return out;
}

// A command without data may pass nullptr with length 0. The connection packet then has L = 1:
// bytes 80 01 00 12 and four CRC bytes, 8 in total.
std::vector<uint8_t> BSL_Pack::packet(uint8_t command, const uint8_t* data, size_t length) const {
  const size_t l = length + 1;  // command and data; callers keep it far below 64 KiB
  std::vector<uint8_t> out;
  out.reserve(l + 7);
  out.push_back(header);
  out.push_back(static_cast<uint8_t>(l & 0xFF));
  out.push_back(static_cast<uint8_t>((l >> 8) & 0xFF));
  out.push_back(command);
  if (length) out.insert(out.end(), data, data + length);
  // Offset 3 skips the header and the two length bytes, so the checksum starts at the command.
  optavo::putLe32(out, optavo::bslCrc32(out.data() + 3, l));
  return out;
}

std::vector<uint8_t> BSL_Pack::connection_pack() const { return packet(connection, nullptr, 0); }
std::vector<uint8_t> BSL_Pack::get_ID_pack() const { return packet(get_ID, nullptr, 0); }
std::vector<uint8_t> BSL_Pack::mass_erase_pack() const { return packet(mass_erase, nullptr, 0); }
std::vector<uint8_t> BSL_Pack::start_app_pack() const { return packet(start_app, nullptr, 0); }

std::vector<uint8_t> BSL_Pack::password_pack(const std::vector<uint8_t>& secret) const {
  // The password is at most 32 bytes, so the length's high byte is 0.
  std::vector<uint8_t> out = packet(password, secret.data(), secret.size() & 0xFF);
  out[2] = 0;
  return out;
}

std::vector<uint8_t> BSL_Pack::range_erase_pack(uint32_t first, uint32_t last) const {
  std::vector<uint8_t> data;
  optavo::putLe32(data, first);
  optavo::putLe32(data, last);
  return packet(range_erase, data.data(), data.size());
}

std::vector<std::vector<uint8_t>> BSL_Pack::firmware_pack(uint32_t start,
                                                          const std::vector<uint8_t>& image) const {
  return firmware_pack(start, image.data(), image.size());
}

// Each packet carries its own target address ahead of the image bytes, and max_data_length counts
// only the latter. With start 0x1000 and 300 bytes, the pieces are 128, 128 and 44 bytes at
// 0x1000, 0x1080 and 0x1100; a full piece has L = 1 + 4 + 128 = 133. An empty image yields no
// packets.
std::vector<std::vector<uint8_t>> BSL_Pack::firmware_pack(uint32_t start, const uint8_t* image,
                                                          size_t length) const {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint8_t> data;
  for (size_t offset = 0; offset < length; offset += max_data_length) {
    const size_t n = std::min<size_t>(max_data_length, length - offset);
    data.clear();
    optavo::putLe32(data, static_cast<uint32_t>(start + offset));
    data.insert(data.end(), image + offset, image + offset + n);
    packets.push_back(packet(program, data.data(), data.size()));
  }
  return packets;
}

int BSL_Pack::check_pack(uint8_t status) const {
  if (status == 0) return 0;
  const char* text;
  switch (status) {
    case 0x51:
      text = "[ERROR] Header incorrect!";
      break;
    case 0x52:
      text = "[ERROR] Checksum incorrect!";
      break;
    case 0x53:
      text = "[ERROR] Packet size zero!";
      break;
    case 0x54:
      text = "[ERROR] Packet size too big!";
      break;
    case 0x55:
      text = "[ERROR] Unknown error!";
      break;
    case 0x56:
      text = "[ERROR] Unknown baud rate!";
      break;
    default:
      text = "[ERROR] Unknow else error!";
      break;
  }
  std::printf("%s\n", text);
  // Flushing makes the text appear at once even when standard output is buffered into a pipe or
  // file.
  std::fflush(stdout);
  return 1;
}
