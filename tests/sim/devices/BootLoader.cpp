/*
 * Plays the device side of a packet protocol: write checks a packet, queues its acknowledgement
 * and carries out the command, and read drains the queued bytes. The queue is the only path from a
 * command to the host, so the order in which bytes are pushed is the order in which they are read.
 * Erase and program commands work on an in-memory flash image and need an earlier unlock. The
 * start command only raises a flag, which the owner polls and clears.
 */
#include "sim/devices/BootLoader.h"

#include <algorithm>

#include "sim/devices/BootData.h"
#include "sim/devices/ModelDescription.h"

namespace optavo::sim {

namespace {
constexpr uint8_t kHeader = 0x80;
constexpr uint8_t kReplyHeader = 0x08;
constexpr uint8_t kReplyMessage = 0x3B;
constexpr uint8_t kReplyDeviceInfo = 0x31;

// These codes judge the packet itself; the message codes further down judge the command inside an
// accepted packet. A command can therefore fail although its acknowledgement is 0x00.
constexpr uint8_t kAckOk = 0x00;
constexpr uint8_t kAckHeader = 0x51;
constexpr uint8_t kAckChecksum = 0x52;
constexpr uint8_t kAckSizeZero = 0x53;
constexpr uint8_t kAckTooBig = 0x54;
constexpr uint8_t kAckUnknown = 0x55;

constexpr uint8_t kCmdConnection = 0x12;
constexpr uint8_t kCmdGetId = 0x19;
constexpr uint8_t kCmdPassword = 0x21;
constexpr uint8_t kCmdProgram = 0x20;
constexpr uint8_t kCmdRangeErase = 0x23;
constexpr uint8_t kCmdMassErase = 0x15;
constexpr uint8_t kCmdStart = 0x40;

constexpr uint8_t kMsgSuccess = 0x00;
constexpr uint8_t kMsgLocked = 0x01;
constexpr uint8_t kMsgPassword = 0x02;
constexpr uint8_t kMsgUnknownCommand = 0x04;
constexpr uint8_t kMsgRange = 0x05;
constexpr uint8_t kMsgLength = 0x06;

// Device data of the get-ID reply: command interpreter version, build id,
// application version, plug-in version, buffer size, buffer start, BCR and
// BSL configuration ids.
const uint8_t kDeviceInfo[24] = {0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x05, 0x01,
                                 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
}  // namespace

// The mask 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, which applies the
// polynomial without a branch. Empty input returns 0xFFFFFFFF, and the text "123456789" gives
// 0x340BC6D9.
uint32_t bslCrc32(const uint8_t* data, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

// flash_ is sized from the member settings_, not from the moved-from parameter. This relies on
// settings_ being declared before flash_. The flash starts out erased.
BootLoader::BootLoader(Settings settings, Transcript& log)
    : settings_(std::move(settings)), log_(log), flash_(settings_.flashSize, 0xFF) {}

// Flash contents survive. Restarting the packet count makes the reply fault's index count from
// this entry.
void BootLoader::enter() {
  unlocked_ = false;
  startRequested_ = false;
  packets_ = 0;
  pending_.clear();
}

void BootLoader::write(const uint8_t* data, size_t length) {
  // This return must come before the queue is cleared: otherwise the register bytes sent ahead of
  // each read would discard the reply about to be read.
  if (length <= 2) return;
  pending_.clear();
  uint8_t ack = kAckOk;
  const size_t declared = length >= 3 ? le16(data + 1) : 0;
  // The length test must precede the CRC test, as it guarantees that the four CRC bytes lie inside
  // the message. A mass erase has L = 1 and is 3 + 1 + 4 = 8 bytes long.
  if (data[0] != kHeader)
    ack = kAckHeader;
  else if (declared == 0)
    ack = kAckSizeZero;
  else if (declared > settings_.maxLength)
    ack = kAckTooBig;
  else if (length != 3 + declared + 4)
    ack = kAckUnknown;
  else if (bslCrc32(data + 3, declared) != le32(data + 3 + declared))
    ack = kAckChecksum;
  // Queued before the command runs, so that it precedes any reply frame.
  pending_.push_back(ack);
  if (ack != kAckOk) {
    log_.add("bsl", "refused " + hexText(ack, 2), std::vector<uint8_t>(data, data + length));
  } else {
    command(data[3], data + 4, declared - 1);
  }
  const auto& fault = settings_.replyFault;
  // Refused packets count too. The default index of -1 never matches. The command has already run,
  // so its effects on flash and lock stay while only the queued answer is replaced.
  if (packets_++ == fault.packet) {
    pending_.assign(1, fault.ack);
    if (fault.ack == kAckOk) frame(fault.command, fault.message);
    log_.add("bsl", "reply replaced " + hexText(fault.ack, 2) + " " + hexText(fault.command, 2) + " " +
                        hexText(fault.message, 2));
  }
}

// Bytes are consumed as they are read, so a 1-byte read takes the acknowledgement and leaves the
// frame for the next read.
void BootLoader::read(uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (pending_.empty()) {
      data[i] = 0xFF;
    } else {
      data[i] = pending_.front();
      pending_.pop_front();
    }
  }
}

void BootLoader::reply(uint8_t message) { frame(kReplyMessage, message); }

// The CRC covers the command and message only, not the header or length bytes.
void BootLoader::frame(uint8_t command, uint8_t message) {
  const uint8_t body[2] = {command, message};
  const uint32_t crc = bslCrc32(body, 2);
  const uint8_t bytes[9] = {
      kReplyHeader,      2, 0, command, message, uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16),
      uint8_t(crc >> 24)};
  pending_.insert(pending_.end(), bytes, bytes + 9);
}

// Returns true when the command must be dropped. The locked reply is already queued by then, so
// the caller has to return without queuing another.
bool BootLoader::needsUnlock(uint8_t code) {
  if (unlocked_) return false;
  log_.add("bsl", "locked " + hexText(code, 2));
  reply(kMsgLocked);
  return true;
}

void BootLoader::command(uint8_t code, const uint8_t* data, size_t length) {
  switch (code) {
    case kCmdConnection:
      log_.add("bsl", "connect");
      return;
    // The body is 25 bytes (one command byte and 24 of data), which makes the whole frame 1 + 2 +
    // 25 + 4 = 32 bytes.
    case kCmdGetId: {
      log_.add("bsl", "get id");
      std::vector<uint8_t> body = {kReplyDeviceInfo};
      body.insert(body.end(), kDeviceInfo, kDeviceInfo + sizeof kDeviceInfo);
      const uint32_t crc = bslCrc32(body.data(), body.size());
      pending_.push_back(kReplyHeader);
      pending_.push_back(static_cast<uint8_t>(body.size()));
      pending_.push_back(static_cast<uint8_t>(body.size() >> 8));
      pending_.insert(pending_.end(), body.begin(), body.end());
      for (int i = 0; i < 4; ++i) pending_.push_back(static_cast<uint8_t>(crc >> (8 * i)));
      return;
    }
    case kCmdPassword: {
      // Comparing lengths first keeps std::equal within the password. A wrong password after a
      // successful unlock is answered as refused but does not lock again.
      const bool match = length == settings_.password.size() && std::equal(data, data + length, settings_.password.begin());
      unlocked_ = unlocked_ || match;
      log_.add("bsl", match ? "unlock" : "unlock refused");
      reply(match ? kMsgSuccess : kMsgPassword);
      return;
    }
    case kCmdMassErase:
      if (needsUnlock(code)) return;
      std::fill(flash_.begin(), flash_.end(), 0xFF);
      log_.add("bsl", "erase mass");
      reply(kMsgSuccess);
      return;
    case kCmdRangeErase: {
      // The length is judged before the lock, so a malformed request gets 0x06 even while locked.
      if (length != 8) {
        reply(kMsgLength);
        return;
      }
      if (needsUnlock(code)) return;
      const uint32_t first = le32(data);
      const uint32_t last = le32(data + 4);
      if (last < first || last >= flash_.size()) {
        log_.add("bsl", "out of range " + hexText(code, 2));
        reply(kMsgRange);
        return;
      }
      // Widens the inclusive range to whole sectors: with 1024-byte sectors, 0x500 to 0x900 erases
      // bytes 1024 to 3071. The minimum matters when the flash size is not a multiple of the
      // sector size, which must not be zero.
      const size_t from = first / settings_.sectorSize * settings_.sectorSize;
      const size_t to = std::min(flash_.size(), (last / settings_.sectorSize + 1) * settings_.sectorSize);
      std::fill(flash_.begin() + static_cast<std::ptrdiff_t>(from), flash_.begin() + static_cast<std::ptrdiff_t>(to), 0xFF);
      log_.add("bsl", "erase range " + hexText(first, 8) + " " + hexText(last, 8));
      reply(kMsgSuccess);
      return;
    }
    case kCmdProgram: {
      if (length < 4) {
        reply(kMsgLength);
        return;
      }
      if (needsUnlock(code)) return;
      const uint32_t address = le32(data);
      const size_t count = length - 4;
      // Subtracting after the first test cannot wrap, whereas address + count might. An address
      // equal to the flash size passes only with no data.
      if (address > flash_.size() || count > flash_.size() - address) {
        log_.add("bsl", "out of range " + hexText(code, 2));
        reply(kMsgRange);
        return;
      }
      // Old 0xF0 and new 0x3C leave 0x30; only an erased byte takes the new value unchanged in
      // every case.
      for (size_t i = 0; i < count; ++i) flash_[address + i] &= data[4 + i];
      log_.add("bsl", "program " + hexText(address, 8) + "+" + std::to_string(count),
               std::vector<uint8_t>(data + 4, data + length));
      reply(kMsgSuccess);
      return;
    }
    // Accepted while locked as well. Nothing else changes here; acting on the flag is left to the
    // owner.
    case kCmdStart:
      log_.add("bsl", "start");
      startRequested_ = true;
      return;
    default:
      log_.add("bsl", "unknown command " + hexText(code, 2));
      reply(kMsgUnknownCommand);
      return;
  }
}

}  // namespace optavo::sim
