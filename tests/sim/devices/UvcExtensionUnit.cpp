/*
 * Answers control queries as a USB camera's extension unit and turns some of them into messages on
 * the camera's internal I2C bus. query takes the lock, turns away what the camera cannot answer
 * and logs the outcome; dispatch checks selector, query code and size against a table, so setCur
 * and getCur can rely on the length of data. Bus reads take two queries: SET_CUR performs the read
 * and keeps the answer, and a later GET_CUR returns it. The private helpers run with mutex_
 * already held and must not lock it again.
 */
#include "sim/devices/UvcExtensionUnit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "sim/devices/ModelDescription.h"
#include "sim/devices/ModuleControl.h"
#include "sim/devices/Registry.h"

namespace optavo::sim {

namespace {
constexpr uint8_t kSetCur = 0x01;
constexpr uint8_t kGetCur = 0x81;
constexpr uint8_t kGetLen = 0x85;
constexpr uint8_t kGetInfo = 0x86;

constexpr uint8_t kSelVersion = 1;
constexpr uint8_t kSelProgramMode = 2;
constexpr uint8_t kSelReset = 3;
constexpr uint8_t kSelUniqueId = 4;
constexpr uint8_t kSelIspRegister = 5;
constexpr uint8_t kSelI2cPacket = 6;
constexpr uint8_t kSelProfile = 7;
constexpr uint8_t kSelTimeStamp = 8;
constexpr uint8_t kSelBootLoader = 12;

constexpr uint16_t kQamsProfileState = 0x3178;
constexpr size_t kEepromPage = 128;

// The controls of the unit: size (0: the generic packet size) and the
// queries they take.
struct Control {
  uint8_t selector;
  uint16_t size;
  bool get;
  bool set;
  // For the other series dispatch treats such a selector as unknown, so it gives ENOENT rather
  // than EBADRQC.
  bool qamsOnly;
};
const Control kExtensionControls[] = {
    {kSelVersion, 4, true, false, false},     {kSelProgramMode, 1, false, true, false},
    {kSelReset, 1, false, true, false},       {kSelUniqueId, 16, true, false, false},
    {kSelIspRegister, 5, true, true, false},  {kSelI2cPacket, 0, true, true, false},
    {kSelProfile, 1, false, true, false},     {kSelTimeStamp, 8, true, false, false},
    {kSelBootLoader, 1, false, true, true},
};

const char* queryName(uint8_t query) {
  switch (query) {
    case kSetCur: return "SET_CUR";
    case kGetCur: return "GET_CUR";
    case kGetLen: return "GET_LEN";
    case kGetInfo: return "GET_INFO";
    default: return "query";
  }
}
}  // namespace

UvcExtensionUnit::UvcExtensionUnit(Series series, const nlohmann::json& desc, I2cBus& bus, Transcript& log)
    : series_(series), bus_(bus), log_(log) {
  const bool qams = series == Series::Qams;
  version_ = descVersion(desc, "firmware_version", {23, 3, 3, 8});
  versionSize_ = static_cast<uint16_t>(descNumber(desc, "firmware_version_size", 4, 4));
  if (versionSize_ != 4 && versionSize_ != 2)
    throw std::runtime_error("device description: firmware_version_size: 2 or 4 expected");
  uniqueId_ = descBlob(desc, "unique_id");
  if (uniqueId_.empty()) uniqueId_ = toBytes("0123456789ABCDEF0011223344556677", "unique_id");
  if (uniqueId_.size() != 16) throw std::runtime_error("device description: unique_id: 16 bytes expected");
  frameCount_ = descNumber(desc, "frame_count", 0);
  timeStamp_ = descNumber(desc, "time_stamp", 0);
  ispAddress_ = static_cast<uint8_t>(descNumber(desc, "isp_address", qams ? 0x48 : 0x3C, 0x7F));
  eepromAddress_ = static_cast<uint8_t>(descNumber(desc, "eeprom_address", 0x54, 0x7E));
  // Needs version_ to be set already. The default 23.3 passes neither limit and gives 512; 23.12
  // gives 256 because 12 > 11. The second byte counts whatever the first is, so 22.12 gives 256
  // too.
  bool shortPackets = qams || version_[0] > 23 || version_[1] > 11;
  packetSize_ = static_cast<uint16_t>(descNumber(desc, "packet_size", shortPackets ? 256 : 512, 512));
  if (packetSize_ != 256 && packetSize_ != 512)
    throw std::runtime_error("device description: packet_size: 256 or 512 expected");
  profileFormat_ = descProfileFormat(desc);
  // Sized here so that a GET_CUR before any SET_CUR has packetSize_ zeros to copy.
  i2cPacket_.assign(packetSize_, 0);
}

bool UvcExtensionUnit::programMode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return programMode_;
}

void UvcExtensionUnit::linkController(ControllerLink link) {
  std::lock_guard<std::mutex> lock(mutex_);
  // setCur calls these callbacks with mutex_ held, so they must not call query, programMode,
  // linkController or cameBack on the same thread.
  link_ = std::move(link);
}

void UvcExtensionUnit::cameBack(const std::array<uint8_t, 4>* version) {
  std::lock_guard<std::mutex> lock(mutex_);
  programMode_ = false;
  // A null version keeps the old one. packetSize_ is not derived again from the new version.
  if (version) version_ = *version;
  log_.add("usb-camera", "back on the bus, firmware " + versionText());
}

std::string UvcExtensionUnit::versionText() const {
  std::string text;
  for (size_t i = 0; i < version_.size(); ++i) {
    char part[4];
    std::snprintf(part, sizeof part, "%02u", version_[i]);
    text += (i ? "." : "") + std::string(part);
  }
  return text;
}

int UvcExtensionUnit::query(uint8_t unit, uint8_t selector, uint8_t query, uint8_t* data, uint16_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint8_t> sent;
  // Copied before the checks, so a rejected SET_CUR is logged with its bytes as well.
  if (query == kSetCur && data) sent.assign(data, data + size);
  int result = 0;
  // Program mode is tested first: the device counts as gone, so even a wrong unit gets ENODEV.
  if (programMode_)
    result = ENODEV;
  else if (unit != kUnit)
    result = ENOENT;
  else if (size > 0 && !data)
    result = EFAULT;
  else
    result = dispatch(selector, query, data, size);
  std::vector<uint8_t> bytes = query == kSetCur ? sent : std::vector<uint8_t>();
  // After a success data is not null: a size of 0 gets past the EFAULT check but matches no
  // control's size and fails in dispatch.
  if (query != kSetCur && result == 0) bytes.assign(data, data + size);
  log_.add("xu",
           "unit " + std::to_string(unit) + " selector " + std::to_string(selector) + " " + queryName(query) + " " +
               std::to_string(size) + " -> " + errnoName(result),
           std::move(bytes));
  return result;
}

int UvcExtensionUnit::dispatch(uint8_t selector, uint8_t query, uint8_t* data, uint16_t size) {
  const Control* control = nullptr;
  for (const auto& c : kExtensionControls)
    if (c.selector == selector && (!c.qamsOnly || series_ == Series::Qams)) control = &c;
  if (!control) return ENOENT;
  // Size 0 in the table stands for packetSize_, and the version control's 4 gives way to
  // versionSize_, so GET_LEN and the size check below see the configured values.
  uint16_t controlSize = control->size == 0 ? packetSize_ : control->size;
  if (selector == kSelVersion) controlSize = versionSize_;

  switch (query) {
    case kGetLen:
      if (size != 2) return ENOBUFS;
      // Low byte first: 512 is returned as 0x00, 0x02.
      data[0] = static_cast<uint8_t>(controlSize);
      data[1] = static_cast<uint8_t>(controlSize >> 8);
      return 0;
    case kGetInfo:
      if (size != 1) return ENOBUFS;
      data[0] = static_cast<uint8_t>((control->get ? 1 : 0) | (control->set ? 2 : 0));
      return 0;
    case kSetCur:
    case kGetCur:
      break;
    default:
      return EINVAL;
  }
  // The version control also answers the 2-byte query of older hosts.
  bool sizeOk = size == controlSize || (selector == kSelVersion && versionSize_ == 4 && size == 2);
  // Size is judged before direction: a 2-byte GET_CUR on the 1-byte program mode control gives
  // ENOBUFS, a 1-byte one EBADRQC.
  if (!sizeOk) return ENOBUFS;
  if ((query == kSetCur && !control->set) || (query == kGetCur && !control->get)) return EBADRQC;
  return query == kSetCur ? setCur(selector, data, size) : getCur(selector, data, size);
}

int UvcExtensionUnit::setCur(uint8_t selector, const uint8_t* data, uint16_t size) {
  switch (selector) {
    case kSelProgramMode:
      if (data[0] == 1) {
        // This query still returns 0; the ones after it get ENODEV until cameBack clears the flag.
        programMode_ = true;
        if (link_.programMode) link_.programMode();
      }
      return 0;
    case kSelReset:
      if (data[0] == 1) {
        // Devices on the bus that do not implement ModuleControl are passed over.
        for (auto& [address, device] : bus_.devices)
          if (auto* module = dynamic_cast<ModuleControl*>(device.get())) module->reset();
        std::array<uint8_t, 4> version{};
        bool hasVersion = false;
        if (link_.reset && link_.reset(version, hasVersion)) {
          // The link can report a restart without a version; the camera then keeps the one it had.
          if (hasVersion) version_ = version;
          log_.add("usb-camera", "restarted, firmware " + versionText());
        }
      }
      return 0;
    case kSelIspRegister: {
      // The whole packet is kept, so the next GET_CUR returns direction and register as sent; a
      // read replaces the two value bytes below.
      std::memcpy(ispPacket_.data(), data, ispPacket_.size());
      ispReadFailed_ = false;
      if (data[0] == 0) {
        if (series_ == Series::Qams) return EIO;
        return busWrite(ispAddress_, data + 1, 4) ? 0 : EIO;
      }
      if (data[0] != 1) return EIO;
      uint8_t value[2] = {0, 0};
      // The read is attempted only if the register write was acknowledged. A failure is returned
      // now and also remembered, so that the next GET_CUR fails instead of handing out stale
      // bytes.
      ispReadFailed_ = !(busWrite(ispAddress_, data + 1, 2) && busRead(ispAddress_, value, 2));
      ispPacket_[3] = value[0];
      ispPacket_[4] = value[1];
      return ispReadFailed_ ? EIO : 0;
    }
    case kSelI2cPacket: {
      // dispatch has matched size to packetSize_, so the buffer keeps the length that getCur
      // copies.
      i2cPacket_.assign(data, data + size);
      i2cReadFailed_ = false;
      const uint8_t slave = data[0] >> 1;
      const bool isRead = data[0] & 1;
      const size_t regLength = data[1];
      if (regLength != 1 && regLength != 2) {
        // Only a failed read blocks the next GET_CUR; after a malformed write it returns the
        // packet as sent.
        i2cReadFailed_ = isRead;
        return EIO;
      }
      // The length field follows the register: bytes 3 and 4 for a 1-byte register, 4 and 5 for a
      // 2-byte one. The data starts at 4 + regLength.
      const size_t count = be16(data + 2 + regLength);
      // Four bytes go to the slave, the register length and the data length. With size 256 and a
      // 2-byte register, count may reach 250, as 2 + 250 = 252. This check bounds both the write's
      // copy and the read into i2cPacket_.
      if (regLength + count > size - 4u) {
        i2cReadFailed_ = isRead;
        return EIO;
      }
      if (!isRead) {
        // On the bus: the register, then the data (the length field stays in the packet).
        std::vector<uint8_t> message(data + 2, data + 2 + regLength);
        message.insert(message.end(), data + 4 + regLength, data + 4 + regLength + count);
        return busWrite(slave, message.data(), message.size()) ? 0 : EIO;
      }
      // Example: first byte 0xA9 is a read from slave 0x54. With a 2-byte register and count 3,
      // bytes 2 and 3 are sent and the answer lands in bytes 6 to 8 of the kept packet.
      i2cReadFailed_ = !(busWrite(slave, data + 2, regLength) && busRead(slave, i2cPacket_.data() + 4 + regLength, count));
      return i2cReadFailed_ ? EIO : 0;
    }
    case kSelProfile:
      if (series_ == Series::Qams) {
        const uint8_t message[3] = {kQamsProfileState >> 8, kQamsProfileState & 0xFF, data[0]};
        return busWrite(ispAddress_, message, sizeof message) ? 0 : EIO;
      }
      return profileCommand(data[0]);
    case kSelBootLoader: {
      // dynamic_cast of a null pointer gives null, so an empty address and a device without
      // ModuleControl both end in EIO.
      auto* module = dynamic_cast<ModuleControl*>(bus_.at(ispAddress_));
      if (!module || !module->setBootLoaderMode(data[0] == 1)) return EIO;
      return 0;
    }
    default:
      return EBADRQC;
  }
}

int UvcExtensionUnit::getCur(uint8_t selector, uint8_t* data, uint16_t size) {
  switch (selector) {
    case kSelVersion:
      // dispatch lets only 2 or 4 through as size, which keeps the copy inside version_.
      std::memcpy(data, version_.data(), size);
      return 0;
    case kSelUniqueId:
      std::memcpy(data, uniqueId_.data(), 16);
      return 0;
    case kSelIspRegister:
      if (ispReadFailed_) return EIO;
      std::memcpy(data, ispPacket_.data(), ispPacket_.size());
      return 0;
    case kSelI2cPacket:
      if (i2cReadFailed_) return EIO;
      std::memcpy(data, i2cPacket_.data(), size);
      return 0;
    case kSelTimeStamp:
      // High half first: a frame count of 0x00012345 is returned as 00 01 23 45.
      putBe16(data, static_cast<uint16_t>(frameCount_ >> 16));
      putBe16(data + 2, static_cast<uint16_t>(frameCount_));
      putBe16(data + 4, static_cast<uint16_t>(timeStamp_ >> 16));
      putBe16(data + 6, static_cast<uint16_t>(timeStamp_));
      return 0;
    default:
      return EBADRQC;
  }
}

// The AP1302 camera's controller keeps the profile in the header EEPROM,
// after the boot data; byte 0 of the profile is its state.
int UvcExtensionUnit::profileCommand(uint8_t command) {
  uint8_t header[kHeaderV3Size];
  const uint8_t reg0[2] = {0, 0};
  // The header is read before the command is looked at, so an EEPROM that does not answer gives
  // EIO even for a command that would do nothing.
  if (!busWrite(eepromAddress_, reg0, 2) || !busRead(eepromAddress_, header, sizeof header)) return EIO;
  ProfilePlace where{};
  if (!profilePlace(header, sizeof header, where) || command > 2) return 0;
  const uint8_t address = static_cast<uint8_t>(eepromAddress_ + where.addressOffset);
  std::vector<uint8_t> bytes;
  if (command == 2) {
    auto read = [this](uint16_t reg, uint16_t& value) { return ispRead(reg, value); };
    // The profile is built completely before the first write, so a failed register read leaves the
    // EEPROM as it was.
    if (!profileFromControls(ModuleSeries::Ap1302, read, profileFormat_, 1, bytes)) return EIO;
  } else {
    // Commands 0 and 1 replace the state byte alone; the rest of the stored profile stays.
    bytes.assign(1, command);
  }
  // Page writes that do not cross the EEPROM's pages.
  size_t done = 0;
  while (done < bytes.size()) {
    uint16_t reg = static_cast<uint16_t>(where.reg + done);
    // Bytes left in the current page. For 40 bytes at 0x01F0, 0x01F0 % 128 = 112 leaves room for
    // 16; the other 24 go to 0x0200 in a second message.
    size_t room = kEepromPage - (reg % kEepromPage);
    size_t count = std::min(room, bytes.size() - done);
    std::vector<uint8_t> message = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    message.insert(message.end(), bytes.begin() + static_cast<std::ptrdiff_t>(done),
                   bytes.begin() + static_cast<std::ptrdiff_t>(done + count));
    // Pages written before a failing one stay written.
    if (!busWrite(address, message.data(), message.size())) return EIO;
    done += count;
  }
  return 0;
}

bool UvcExtensionUnit::ispRead(uint16_t reg, uint16_t& value) {
  const uint8_t address[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  uint8_t bytes[2] = {0, 0};
  // On failure value is left untouched.
  if (!busWrite(ispAddress_, address, 2) || !busRead(ispAddress_, bytes, 2)) return false;
  value = be16(bytes);
  return true;
}

bool UvcExtensionUnit::busWrite(uint8_t address, const uint8_t* data, size_t length) {
  I2cDevice* device = bus_.at(address);
  // A missing device is treated and logged like one that does not acknowledge.
  bool ok = device && device->write(data, length);
  log_.add("i2c", "usb-bus " + hexText(address, 2) + " write" + (ok ? "" : " nak"),
           std::vector<uint8_t>(data, data + length));
  return ok;
}

bool UvcExtensionUnit::busRead(uint8_t address, uint8_t* data, size_t length) {
  I2cDevice* device = bus_.at(address);
  bool ok = device && device->read(data, length);
  log_.add("i2c", "usb-bus " + hexText(address, 2) + " read" + (ok ? "" : " nak"),
           ok ? std::vector<uint8_t>(data, data + length) : std::vector<uint8_t>());
  return ok;
}

namespace {
// Initialising these constants at load time is what registers the two types; a name already taken
// would leave its constant false.
const bool registeredAp1302 =
    registerExtensionUnitType("ap1302-usb", [](const nlohmann::json& desc, I2cBus& bus, Transcript& log) {
      return std::make_unique<UvcExtensionUnit>(UvcExtensionUnit::Series::Ap1302, desc, bus, log);
    });
const bool registeredQams =
    registerExtensionUnitType("qams-usb", [](const nlohmann::json& desc, I2cBus& bus, Transcript& log) {
      return std::make_unique<UvcExtensionUnit>(UvcExtensionUnit::Series::Qams, desc, bus, log);
    });
}  // namespace

}  // namespace optavo::sim
