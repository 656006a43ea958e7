/*
 * Simulates an image processor on an I2C bus, with 16-bit registers and attached sensors set up
 * from a JSON description. Bus transfers go through write and read, which share an
 * auto-incrementing register pointer and pass words to wordWritten and beforeWordRead, where the
 * side effects happen. A command written to the window register ends in runWindow, which moves one
 * word between the host's registers and a sensor. Waking and window commands progress by counting
 * reads, not by time. Public calls take the mutex, and the private helpers expect it to be held
 * already.
 */
#include "sim/devices/Ap1302.h"

#include <stdexcept>

#include "sim/devices/BootData.h"
#include "sim/devices/ModelDescription.h"
#include "sim/devices/Registry.h"

namespace optavo::sim {

namespace {
// Power-on values of the image controls (the factory defaults the library
// restores) and of the status registers.
const RegValue kAp1302PowerOn[] = {
    {0x2020, 0x1E00},  // frame-rate limit 30 (high byte)
    {0x5002, 0x209C},  // exposure mode automatic (12)
    {0x5006, 0x0100},  // gain 1x (high byte)
    {0x500C, 0x0000},  // exposure time 33333 us, high word
    {0x500E, 0x8235},  //   low word
    {0x501A, 0x0100},  // backlight compensation 1.0 (8.8)
    {0x5100, 0x115F},  // white balance automatic (15)
    {0x510A, 0x1388},  // temperature 5000 K
    {0x5440, 0x0000},  // anti-flicker off
    {0x7000, 0x0000},  // brightness 0 (4.12)
    {0x7002, 0x0000},  // contrast 0
    {0x7006, 0x1000},  // saturation 1.0
    {0x700A, 0x2333},  // gamma 2.2
    {0x700C, 0x0000},  // denoise 0
    {0x7010, 0x0000},  // sharpening 0
    {0x1010, 0x0100},  // zoom target 1.0 (8.8)
    {0x1012, 0x8000},  // zoom type
    {0x118C, 0x0080},  // zoom centre X 0.5
    {0x118E, 0x0080},  // zoom centre Y 0.5
    {0x1018, 0x4464},  // JPEG quality 100
    {0x100C, 0x0000},  // flip none
    {0x1016, 0x0000},  // colour effect none
    {0x6132, 0x8000},  // USB throughput 512 (x 64)
    {0x00E8, 0x0000},  // exposure time in use, high word
    {0x00EA, 0x8235},  //   low word
    {0x00F4, 0x0001},  // gain in use (low byte)
    {0x601A, 0x0000},  // sensors awake
    {0x60AC, 0x0000},  // sensor window idle
};

constexpr uint16_t kRegChipId = 0x0000;
constexpr uint16_t kRegSleep = 0x601A;
constexpr uint16_t kSleepBit = 0x0200;
constexpr uint16_t kWakeCommand = 0x0380;
constexpr uint16_t kWindowSource = 0x60A0;
constexpr uint16_t kWindowDest = 0x60A4;
constexpr uint16_t kWindowSize = 0x60A8;
constexpr uint16_t kWindowCommand = 0x60AC;
constexpr uint16_t kWindowWrite = 0x0301;
constexpr uint16_t kWindowRead = 0x6032;
constexpr uint16_t kSensorChipId = 0x3000;
constexpr uint16_t kSensorOtpControl = 0x304A;
constexpr uint16_t kSensorOtpLoad = 0x0210;

// Lays the optional "registers" object over the values already present. The words are set
// directly, so an entry for a command register starts nothing.
void applyRegisters(RegisterSpace& regs, const nlohmann::json& desc) {
  if (!desc.contains("registers")) return;
  const auto& table = desc.at("registers");
  if (!table.is_object()) throw std::runtime_error("device description: registers: object expected");
  for (const auto& [key, value] : table.items())
    regs.setWord(static_cast<uint16_t>(toNumber(key, "registers", 0xFFFF)),
                 static_cast<uint16_t>(toNumber(value, "registers " + key, 0xFFFF)));
}
}  // namespace

// The settings read here are taken once, while powerOn reads the rest of the description again on
// each reset. bootNaks_ therefore keeps its remaining count across a reset.
Ap1302::Ap1302(const nlohmann::json& desc, Transcript& log) : log_(log), desc_(desc) {
  nak_ = descFlag(desc, "nak", false);
  bootNaks_ = descNumber(desc, "boot_naks", 0);
  windowBusyReads_ = descNumber(desc, "sensor_window_busy_reads", 0);
  windowStuck_ = descFlag(desc, "sensor_window_stuck", false);
  wakeReads_ = descNumber(desc, "sensor_wake_reads", 0);
  powerOn();
}

void Ap1302::powerOn() {
  regs_.fill(0);
  for (const auto& row : kAp1302PowerOn) regs_.setWord(row.reg, row.value);
  regs_.setWord(kRegChipId, static_cast<uint16_t>(descNumber(desc_, "chip_id", 0x0265, 0xFFFF)));
  // Comes after the defaults and chip_id, so a "registers" entry wins over both. The sleep and
  // stuck-window states below are applied later still, so that the registers agree with the flags.
  applyRegisters(regs_, desc_);
  pointer_ = 0;
  asleep_ = descFlag(desc_, "sensor_asleep", false);
  waking_ = false;
  if (asleep_) regs_.setWord(kRegSleep, regs_.word(kRegSleep) | kSleepBit);
  windowRemaining_ = 0;
  windowCommand_ = 0;
  // A stuck window reads 0x0001 for good: wordWritten puts this value back after each write, and
  // windowCommand_ stays 0, so beforeWordRead never clears it.
  if (windowStuck_) regs_.setWord(kWindowCommand, 0x0001);

  sensors_.clear();
  // One default sensor is used only when "sensors" is absent; an empty array gives a board with no
  // sensor.
  nlohmann::json list = desc_.contains("sensors")
                            ? desc_.at("sensors")
                            : nlohmann::json::array({{{"slave_id", 0x6C},
                                                      {"chip_id", 0x0F56},
                                                      {"fuse_id", {0x1A2B, 0x3C4D, 0x5E6F, 0x7081, 0x92A3, 0xB4C5,
                                                                   0xD6E7, 0xF809}}}});
  if (!list.is_array()) throw std::runtime_error("device description: sensors: array expected");
  for (const auto& item : list) {
    Sensor s;
    s.slaveId = static_cast<uint8_t>(descNumber(item, "slave_id", 0x6C, 0xFF));
    uint16_t chip = static_cast<uint16_t>(descNumber(item, "chip_id", 0, 0xFFFF));
    s.regs[kSensorChipId] = chip;
    // The default base depends on the chip ID, for example 0x34C0 for 0x0F56. A base of at most
    // 0xFFF0 keeps the last fuse word, at base + 14, within 16 bits.
    s.fuseBase = static_cast<uint16_t>(
        descNumber(item, "fuse_base", chip == 0x2557 || chip == 0x0F56 ? 0x34C0 : 0x3800, 0xFFF0));
    if (item.contains("fuse_id")) {
      const auto& words = item.at("fuse_id");
      if (!words.is_array() || words.size() != 8)
        throw std::runtime_error("device description: fuse_id: eight 16-bit words expected");
      for (const auto& w : words) s.fuse.push_back(static_cast<uint16_t>(toNumber(w, "fuse_id", 0xFFFF)));
    } else {
      // Eight zeros keep the index in sensorRead valid, as it reaches up to 7.
      s.fuse.assign(8, 0);
    }
    if (item.contains("registers")) {
      if (!item.at("registers").is_object()) throw std::runtime_error("device description: sensor registers: object expected");
      for (const auto& [key, value] : item.at("registers").items())
        s.regs[static_cast<uint16_t>(toNumber(key, "sensor registers", 0xFFFF))] =
            static_cast<uint16_t>(toNumber(value, "sensor registers " + key, 0xFFFF));
    }
    sensors_.push_back(std::move(s));
  }
}

// Reads and writes draw on the same count: with boot_naks 2 the first two transfers fail,
// whichever kind they are, and the third succeeds.
bool Ap1302::acknowledge() {
  if (nak_) return false;
  if (bootNaks_ > 0) {
    --bootNaks_;
    return false;
  }
  return true;
}

bool Ap1302::write(const uint8_t* data, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!acknowledge()) return false;
  // Too short to hold an address, so it is acknowledged and the pointer stays where it was.
  if (length < 2) return true;
  pointer_ = be16(data);
  uint16_t address = pointer_;
  // Needed when a write starts at an odd address, where the loop reaches the end of a word without
  // having passed its even byte.
  uint16_t oldWord = regs_.word(static_cast<uint16_t>(address & ~1u));
  for (size_t i = 2; i < length; ++i, ++address) {
    // Saved before the high byte is overwritten, so that wordWritten can restore a read-only word.
    if ((address & 1u) == 0) oldWord = regs_.word(address);
    regs_.setByte(address, data[i]);
    // Side effects wait for the low byte. The bytes 60 1A 03 80 store 0x03 at 0x601A and 0x80 at
    // 0x601B, then report the word 0x601A once. A lone high byte triggers nothing.
    if (address & 1u) wordWritten(static_cast<uint16_t>(address - 1u), oldWord);
  }
  pointer_ = address;
  return true;
}

// Starts at the pointer left by the last transfer; a two-byte write sets it without storing any
// data.
bool Ap1302::read(uint8_t* data, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!acknowledge()) return false;
  for (size_t i = 0; i < length; ++i, ++pointer_) {
    // Runs once per word, before its first byte is fetched, so both bytes show the same state and
    // a two-byte poll counts as one read.
    if (i == 0 || (pointer_ & 1u) == 0) beforeWordRead(static_cast<uint16_t>(pointer_ & ~1u));
    data[i] = regs_.byte(pointer_);
  }
  return true;
}

void Ap1302::wordWritten(uint16_t address, uint16_t oldValue) {
  uint16_t value = regs_.word(address);
  switch (address) {
    case kRegChipId:
      // The chip ID is read-only from the bus.
      regs_.setWord(address, oldValue);
      break;
    case kRegSleep:
      // The wake command only arms the wake-up. The sensors wake during a later read of this
      // register, even when wakeReads_ is 0.
      if (value == kWakeCommand && asleep_) {
        waking_ = true;
        wakeRemaining_ = wakeReads_;
      }
      // The sleep bit reports asleep_ and ignores what was written. Writing 0x0380 reads back as
      // 0x0380 while asleep, but as 0x0180 when awake.
      regs_.setWord(address, static_cast<uint16_t>((value & ~kSleepBit) | (asleep_ ? kSleepBit : 0)));
      break;
    case kWindowCommand:
      if (windowStuck_) {
        regs_.setWord(address, 0x0001);
        break;
      }
      windowCommand_ = value;
      windowRemaining_ = windowBusyReads_;
      // With no busy reads the command runs within the write itself. Otherwise the register keeps
      // the command value, which a polling host sees as busy.
      if (windowRemaining_ == 0) {
        runWindow(windowCommand_);
        windowCommand_ = 0;
        regs_.setWord(address, 0);
      }
      break;
    default:
      break;
  }
}

void Ap1302::beforeWordRead(uint16_t address) {
  if (address == kWindowCommand && windowCommand_ != 0) {
    // With windowBusyReads_ 2, the first two reads still return the command and the third runs it
    // and returns 0. Until then the destination register holds its old value.
    if (windowRemaining_ > 0) {
      --windowRemaining_;
    } else {
      runWindow(windowCommand_);
      windowCommand_ = 0;
      regs_.setWord(address, 0);
    }
  } else if (address == kRegSleep && waking_) {
    // Counts like the window: wakeReads_ 1 gives one read with the sleep bit still set, and the
    // next read shows it cleared.
    if (wakeRemaining_ > 0) {
      --wakeRemaining_;
    } else {
      waking_ = false;
      asleep_ = false;
      regs_.setWord(address, regs_.word(address) & static_cast<uint16_t>(~kSleepBit));
    }
  }
}

// Each 32-bit operand is a register pair with the high word first. An unsupported size or command
// is only logged, and the callers still clear the command register.
void Ap1302::runWindow(uint16_t command) {
  uint32_t source = uint32_t{regs_.word(kWindowSource)} << 16 | regs_.word(kWindowSource + 2);
  uint32_t dest = uint32_t{regs_.word(kWindowDest)} << 16 | regs_.word(kWindowDest + 2);
  uint32_t size = uint32_t{regs_.word(kWindowSize)} << 16 | regs_.word(kWindowSize + 2);
  if (size != 2 || (command != kWindowWrite && command != kWindowRead)) {
    log_.add("sensor", "window ignored: command " + hexText(command, 4) + " size " + std::to_string(size));
    return;
  }
  if (command == kWindowWrite) {
    // The value written is the low word of the source pair itself, not the content of a register
    // it points to.
    sensorWrite(dest, static_cast<uint16_t>(source));
    return;
  }
  uint16_t value = 0;
  // If the sensor does not answer, the destination keeps its old value and the window still
  // finishes; only the log shows the failure.
  if (sensorRead(source, value) && (dest >> 16) == 0) regs_.setWord(static_cast<uint16_t>(dest), value);
}

// The high word carries 0x03 in its low nibble pair's place above the slave ID: 0x036C3000 means
// register 0x3000 of slave 0x6C. The top four bits are ignored.
Ap1302::Sensor* Ap1302::sensor(uint32_t address) {
  uint16_t high = static_cast<uint16_t>(address >> 16);
  if ((high & 0x0F00) != 0x0300) return nullptr;
  for (auto& s : sensors_)
    if (s.slaveId == (high & 0xFF)) return &s;
  return nullptr;
}

bool Ap1302::sensorRead(uint32_t address, uint16_t& value) {
  Sensor* s = sensor(address);
  uint8_t id = static_cast<uint8_t>(address >> 16);
  uint16_t reg = static_cast<uint16_t>(address);
  if (!s || asleep_) {
    log_.add("sensor", "nak " + hexText(id, 2) + " " + hexText(reg, 4));
    return false;
  }
  // The fuse words sit at eight even addresses and hide ordinary registers there: with base
  // 0x34C0, 0x34C4 gives word 2. They read as 0 until the load command has been written.
  if (reg >= s->fuseBase && reg <= s->fuseBase + 14 && ((reg - s->fuseBase) & 1) == 0) {
    value = s->fuseLoaded ? s->fuse[(reg - s->fuseBase) / 2u] : 0;
  } else {
    auto it = s->regs.find(reg);
    value = it == s->regs.end() ? 0 : it->second;
  }
  log_.add("sensor", "read " + hexText(id, 2) + " " + hexText(reg, 4) + " -> " + hexText(value, 4));
  return true;
}

bool Ap1302::sensorWrite(uint32_t address, uint16_t value) {
  Sensor* s = sensor(address);
  uint8_t id = static_cast<uint8_t>(address >> 16);
  uint16_t reg = static_cast<uint16_t>(address);
  if (!s || asleep_) {
    log_.add("sensor", "nak " + hexText(id, 2) + " " + hexText(reg, 4));
    return false;
  }
  // A write to the chip ID is acknowledged and logged but changes nothing.
  if (reg != kSensorChipId) s->regs[reg] = value;
  if (reg == kSensorOtpControl && value == kSensorOtpLoad) s->fuseLoaded = true;
  log_.add("sensor", "write " + hexText(id, 2) + " " + hexText(reg, 4) + " = " + hexText(value, 4));
  return true;
}

// Discards all register and sensor writes, including the loaded state of the fuses, as the sensors
// are rebuilt from the description.
void Ap1302::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  powerOn();
}

uint16_t Ap1302::reg(uint16_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return regs_.word(address);
}

// Bypasses wordWritten, so setting a command register here starts no action and even the chip ID
// can be changed.
void Ap1302::setReg(uint16_t address, uint16_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  regs_.setWord(address, value);
}

// Looks only at stored registers, awake or asleep, without logging. Fuse words are not included,
// and an unknown slave or register gives 0.
uint16_t Ap1302::sensorReg(uint8_t slaveId, uint16_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& s : sensors_) {
    if (s.slaveId != slaveId) continue;
    auto it = s.regs.find(address);
    return it == s.regs.end() ? 0 : it->second;
  }
  return 0;
}

namespace {
// The constant exists so that the registration runs during static initialisation.
const bool kAp1302Registered = registerI2cDeviceType("ap1302", [](const nlohmann::json& desc, Transcript& log) {
  return std::make_shared<Ap1302>(desc, log);
});
}  // namespace

}  // namespace optavo::sim
