/*
 * Emulates a QAMS camera module whose I2C messages go either to a register file or, in boot-loader
 * mode, to the boot loader that holds the flash. The header window is read straight from that
 * flash, so programming it changes what the host sees. Public methods lock the mutex; the private
 * helpers do not, and expect the caller to hold it once the object is built. Since the mutex is
 * not recursive, code under the lock must use those helpers, not the public accessors.
 */
#include "sim/devices/Qams.h"

#include <stdexcept>

#include "sim/devices/ModelDescription.h"
#include "sim/devices/Registry.h"

namespace optavo::sim {

namespace {
// Power-on values of the image controls: the factory defaults the library
// restores, with the module's offsets where it keeps one.
const RegValue kQamsPowerOn[] = {
    {0x3108, 0x0200},  // USB throughput
    {0x310A, 0x1E00},  // frame-rate limit 30 (high byte)
    {0x3116, 0x209C},  // exposure mode automatic (12)
    {0x3118, 0x0000},  // exposure time 33333 us, high word
    {0x311A, 0x8235},  //   low word
    {0x3124, 0x0001},  // gain 1x (low byte)
    {0x312A, 0x0000},  // exposure time in use, high word
    {0x312C, 0x8235},  //   low word
    {0x312E, 0x0001},  // gain in use
    {0x3130, 0x1000},  // backlight compensation 1.0 (8.8) + 0x0F00
    {0x3136, 0x115F},  // white balance automatic (15)
    {0x3138, 0x1388},  // temperature 5000 K
    {0x313E, 0x1000},  // brightness 0 (4.12) + 0x1000
    {0x3144, 0x5000},  // contrast 0 + 0x5000
    {0x314A, 0x1000},  // saturation 1.0
    {0x3150, 0x2333},  // gamma 2.2
    {0x3156, 0x2000},  // denoise 0 + 0x2000
    {0x315C, 0x2000},  // sharpening 0 + 0x2000
    {0x3162, 0x0000},  // flip none
    {0x3164, 0x0000},  // colour effect none
    {0x3166, 0x8000},  // zoom type
    {0x3168, 0x0100},  // zoom target 1.0 (8.8)
    {0x316E, 0x0080},  // zoom centre X 0.5
    {0x3170, 0x0080},  // zoom centre Y 0.5
    {0x317C, 0x0000},  // anti-flicker off
    {0x3180, 0x0064},  // JPEG quality 100
};

constexpr uint16_t kRegVersion = 0x3000;
constexpr uint16_t kRegProfileState = 0x3178;
constexpr uint16_t kHeaderWindow = 0x4000;
constexpr uint16_t kHeaderWindowSize = 0x100;
constexpr uint16_t kProfileRegister = 0x4100;
constexpr uint8_t kWidePrefix = 0xF0;

// Shared by write(), which skips such addresses silently, and powerOnControls(), which rejects
// them in a description.
bool readOnly(uint16_t address) {
  return (address >= kRegVersion && address < kRegVersion + 4) ||
         (address >= kHeaderWindow && address < kHeaderWindow + kHeaderWindowSize);
}

// Runs in the constructor's initializer list, before the flash is filled. Without "bsl_password",
// the password that Settings starts with stays in force.
BootLoader::Settings bootLoaderSettings(const nlohmann::json& desc) {
  BootLoader::Settings settings;
  std::vector<uint8_t> password = descBlob(desc, "bsl_password");
  if (!password.empty()) {
    if (password.size() != 32) throw std::runtime_error("device description: bsl_password: 32 bytes expected");
    settings.password = password;
  }
  settings.sectorSize = descNumber(desc, "sector_size", 1024, 0x20000);
  if (settings.sectorSize == 0) throw std::runtime_error("device description: sector_size: must not be 0");
  settings.maxLength = descNumber(desc, "bsl_max_length", 261, 0xFFFF);
  // Keys missing inside this object take the defaults given here; without the object, replyFault
  // is left as Settings creates it.
  if (desc.contains("bsl_reply_fault")) {
    const nlohmann::json& f = desc["bsl_reply_fault"];
    settings.replyFault.packet = static_cast<int>(descNumber(f, "packet", 0, 0xFFFF));
    settings.replyFault.ack = static_cast<uint8_t>(descNumber(f, "ack", 0, 0xFF));
    settings.replyFault.command = static_cast<uint8_t>(descNumber(f, "command", 0x3B, 0xFF));
    settings.replyFault.message = static_cast<uint8_t>(descNumber(f, "message", 0, 0xFF));
  }
  return settings;
}

void placeInFlash(std::vector<uint8_t>& flash, uint32_t address, const std::vector<uint8_t>& bytes, const char* what) {
  // Checking the address first keeps the subtraction from wrapping. In a flash of 0x20000 bytes,
  // 256 bytes fit at 0x1FF00 and 257 throw.
  if (address > flash.size() || bytes.size() > flash.size() - address)
    throw std::runtime_error(std::string("device description: ") + what + ": does not fit in the 128 KiB flash");
  std::copy(bytes.begin(), bytes.end(), flash.begin() + address);
}
}  // namespace

// The description is kept in desc_ because powerOnControls() reads "registers" from it again at
// each reset.
QamsModule::QamsModule(const nlohmann::json& desc, Transcript& log)
    : log_(log), desc_(desc), bootLoader_(bootLoaderSettings(desc), log), profileFormat_(descProfileFormat(desc)) {
  nak_ = descFlag(desc, "nak", false);
  bootdataAddress_ = descNumber(desc, "bootdata_address", 0x10000, 0x1FFFF);
  auto& flash = bootLoader_.flash();
  placeInFlash(flash, descNumber(desc, "control_address", 0, 0x1FFFF), descBlob(desc, "control"), "control");
  placeInFlash(flash, bootdataAddress_, descBlob(desc, "bootdata"), "bootdata");
  // Placed after "bootdata" so that it replaces the start of that blob when both are given.
  if (desc.contains("header")) placeInFlash(flash, bootdataAddress_, makeBootHeader(desc.at("header")), "header");

  // Version, profile state and profile are set here and not in powerOnControls(), so a reset does
  // not reload them. The controls come last, which lets "registers" override "profile_state".
  auto version = descVersion(desc, "firmware_version", {1, 2, 3, 4});
  regs_.setBytes(kRegVersion, {version[0], version[1], version[2], version[3]});
  regs_.setByte(kRegProfileState, static_cast<uint8_t>(descNumber(desc, "profile_state", 0, 0xFF)));
  if (desc.contains("profile")) regs_.setBytes(kProfileRegister, makeSensorProfile(desc.at("profile")));
  powerOnControls();
}

// Called at construction and by reset(). It rewrites just the registers in the table and in
// "registers"; others keep their contents, which is how a saved profile survives a reset.
void QamsModule::powerOnControls() {
  for (const auto& row : kQamsPowerOn) regs_.setWord(row.reg, row.value);
  if (!desc_.contains("registers")) return;
  const auto& table = desc_.at("registers");
  if (!table.is_object()) throw std::runtime_error("device description: registers: object expected");
  for (const auto& [key, value] : table.items()) {
    // Keys are JSON texts, so toNumber() parses them: "0x313E" becomes the address. The value is a
    // whole 16-bit word, stored high byte first.
    uint16_t reg = static_cast<uint16_t>(toNumber(key, "registers", 0xFFFF));
    if (readOnly(reg)) throw std::runtime_error("device description: registers: " + key + " is read-only");
    regs_.setWord(reg, static_cast<uint16_t>(toNumber(value, "registers " + key, 0xFFFF)));
  }
}

uint8_t QamsModule::byteAt(uint16_t address) const {
  if (address >= kHeaderWindow && address < kHeaderWindow + kHeaderWindowSize) {
    const auto& flash = bootLoader_.flash();
    // With the boot data at 0x10000, register 0x4010 reads flash byte 0x10010. Boot data may start
    // near the end of the flash, so positions past it read 0xFF, like erased memory.
    size_t at = bootdataAddress_ + (address - kHeaderWindow);
    return at < flash.size() ? flash[at] : 0xFF;
  }
  return regs_.byte(address);
}

bool QamsModule::write(const uint8_t* data, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (nak_) return false;
  if (bslMode_) {
    bootLoader_.write(data, length);
    // Checked after each message, so a start command ends the mode within the same write and the
    // next message reaches the registers. The request is cleared so that it takes effect once.
    if (bootLoader_.startRequested()) {
      bootLoader_.clearStartRequest();
      bslMode_ = false;
      log_.add("bsl", "mode off");
    }
    return true;
  }
  if (length < 2) return true;
  size_t at = 2;
  // F0 00 31 3E 18 00 and 31 3E 18 00 both store 0x1800 in register 0x313E. The length is tested
  // before data[1] to data[3] are read.
  if (data[0] == kWidePrefix) {
    if (length < 4 || data[1] != 0x00) return false;
    pointer_ = be16(data + 2);
    at = 4;
  } else {
    pointer_ = be16(data);
  }
  // The pointer also advances over read-only bytes, keeping later data aligned: four bytes written
  // at 0x3002 leave 0x3002 and 0x3003 alone and change 0x3004 and 0x3005.
  for (; at < length; ++at, ++pointer_) {
    if (readOnly(pointer_)) continue;
    // Fetched before the store, because profileCommand() needs the old state to undo an unknown
    // command.
    const uint8_t previous = regs_.byte(pointer_);
    regs_.setByte(pointer_, data[at]);
    // Acts as soon as the command byte is stored, so a save does not see data that follows it in
    // the same message.
    if (pointer_ == kRegProfileState) profileCommand(data[at], previous);
  }
  return true;
}

bool QamsModule::read(uint8_t* data, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (nak_) return false;
  if (bslMode_) {
    bootLoader_.read(data, length);
    return true;
  }
  for (size_t i = 0; i < length; ++i, ++pointer_) data[i] = byteAt(pointer_);
  return true;
}

// The state register already holds the command byte on entry. That is the right final state for 0
// and 1, so they are just logged; 2 must become 1, and other values are replaced by `previous`.
void QamsModule::profileCommand(uint8_t command, uint8_t previous) {
  switch (command) {
    case 0:
    case 1:
      log_.add("profile", "command " + std::to_string(command) + (command ? " enabled" : " disabled"));
      return;
    case 2: {
      std::vector<uint8_t> profile;
      // Reads regs_ directly: reg() would lock the mutex that write() already holds.
      auto read = [this](uint16_t reg, uint16_t& value) {
        value = regs_.word(reg);
        return true;
      };
      profileFromControls(ModuleSeries::Qams, read, profileFormat_, 1, profile);
      regs_.setBytes(kProfileRegister, profile);
      regs_.setByte(kRegProfileState, 1);
      log_.add("profile", "command 2 saved", profile);
      return;
    }
    default:
      regs_.setByte(kRegProfileState, previous);
      log_.add("profile", "command " + std::to_string(command) + " ignored");
      return;
  }
}

void QamsModule::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Logged just when the mode was on, whereas setBootLoaderMode() logs every call.
  if (bslMode_) log_.add("bsl", "mode off");
  bslMode_ = false;
  pointer_ = 0;
  powerOnControls();
}

bool QamsModule::setBootLoaderMode(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Switching on while already on enters the boot loader again.
  if (on) bootLoader_.enter();
  bslMode_ = on;
  log_.add("bsl", on ? "mode on" : "mode off");
  return true;
}

bool QamsModule::bootLoaderMode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bslMode_;
}

uint16_t QamsModule::reg(uint16_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The cast wraps the second address, so register 0xFFFF takes its low byte from 0x0000. The
  // host's read pointer is not moved.
  return static_cast<uint16_t>(byteAt(address) << 8 | byteAt(static_cast<uint16_t>(address + 1)));
}

std::vector<uint8_t> QamsModule::bytes(uint16_t address, size_t length) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint8_t> out(length);
  for (size_t i = 0; i < length; ++i) out[i] = byteAt(static_cast<uint16_t>(address + i));
  return out;
}

std::vector<uint8_t> QamsModule::flash() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so the caller can examine it after the lock is released.
  return bootLoader_.flash();
}

bool QamsModule::bootLoaderUnlocked() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bootLoader_.unlocked();
}

namespace {
// The constant exists so that its initializer runs at program start and registers the type by
// name.
const bool kQamsRegistered = registerI2cDeviceType("qams", [](const nlohmann::json& desc, Transcript& log) {
  return std::make_shared<QamsModule>(desc, log);
});
}  // namespace

}  // namespace optavo::sim
