/*
 * Turns the "usb_controller" part of a board description into a simulated bus with its controllers
 * and faults, plus a configuration file in the temp directory that names their USB ids. One bus
 * and one file path are held at a time in a process-wide static, which the build, lookup and
 * release functions share. A build releases the previous pair first, parses every controller,
 * writes the file and only then publishes the bus. Bad descriptions are reported as
 * std::runtime_error or as the JSON library's own exceptions. Nothing here locks the shared state.
 */
#include "sim/usb/UsbController.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace optavo::sim {

namespace {

struct Attached {
  std::unique_ptr<SimUsbBus> bus;
  std::string configFile;
  // A process that never released its bus leaves no file behind.
  ~Attached() {
    // The error_code overload keeps a failed removal, such as a file already gone, from throwing
    // out of the destructor.
    std::error_code ec;
    if (!configFile.empty()) std::filesystem::remove(configFile, ec);
  }
};

Attached& attached() {
  // Built on first use and destroyed at normal process exit, which is when the destructor removes
  // a leftover file.
  static Attached state;
  return state;
}

// A number, or hex text ("04b4", "0x04B4").
long number(const nlohmann::json& desc, const char* key, long fallback) {
  // An absent key gives the fallback; a key that is present but unusable throws instead of quietly
  // using the default.
  if (!desc.contains(key)) return fallback;
  const auto& v = desc.at(key);
  if (v.is_number_integer()) return v.get<long>();
  if (v.is_string()) {
    const std::string text = v.get<std::string>();
    size_t used = 0;
    long value = 0;
    try {
      // Text is read as hex even without a prefix, so "10" gives 16 while the JSON integer 10
      // stays 10. `used` receives how many characters were consumed.
      value = std::stol(text, &used, 16);
    } catch (const std::exception&) {
      used = 0;
    }
    // Demands that the whole text was consumed: "0x04B4" uses all 6 characters and gives 1204,
    // while "12xy" stops after 2 of 4 and throws below. Empty or overflowing text arrives here
    // with `used` at 0.
    if (used == text.size() && used > 0) return value;
  }
  throw std::runtime_error(std::string("usb_controller: \"") + key + "\" is not a number");
}

uint16_t id(const nlohmann::json& desc, const char* key, uint16_t fallback) {
  long v = number(desc, key, fallback);
  // Checked while still a long, because the cast below would wrap 0x10000 to 0.
  if (v < 0 || v > 0xFFFF)
    throw std::runtime_error(std::string("usb_controller: \"") + key + "\" out of range");
  return static_cast<uint16_t>(v);
}

bool flag(const nlohmann::json& desc, const char* key) { return desc.value(key, false); }

Fx3Controller::Config controllerConfig(const nlohmann::json& desc) {
  if (!desc.is_object()) throw std::runtime_error("usb_controller: each controller is an object");
  Fx3Controller::Config c;
  c.vendorId = id(desc, "vendor_id", c.vendorId);
  c.bootProductId = id(desc, "product_id", c.bootProductId);
  c.programmerProductId = id(desc, "programmer_product_id", c.programmerProductId);
  c.applicationProductId = id(desc, "application_product_id", c.applicationProductId);
  const std::string mode = desc.value("mode", "boot");
  if (mode == "boot")
    c.mode = Fx3Controller::Mode::BootRom;
  else if (mode == "programmer")
    c.mode = Fx3Controller::Mode::Programmer;
  else if (mode == "application")
    c.mode = Fx3Controller::Mode::Application;
  else
    throw std::runtime_error("usb_controller: unknown mode \"" + mode + "\"");
  c.eepromCount = static_cast<size_t>(number(desc, "eeprom_count", static_cast<long>(c.eepromCount)));
  c.spiSize = static_cast<size_t>(number(desc, "spi_size", static_cast<long>(c.spiSize)));
  c.spiFill = static_cast<uint8_t>(number(desc, "spi_fill", c.spiFill));
  c.eraseBusyReads = static_cast<int>(number(desc, "erase_busy_reads", c.eraseBusyReads));
  c.holdTransfersWhile = desc.value("hold_transfers_while", "");
  // A negative count or size became a huge size_t in the casts above, so the upper bounds reject
  // it too. The flash may be at most 64 MiB and must be a whole number of 64 KiB sectors, the unit
  // the simulated erase works on.
  if (c.eepromCount > 256 || c.spiSize > (64u << 20) || c.spiSize % 65536 != 0)
    throw std::runtime_error("usb_controller: EEPROM count or SPI size out of range");
  return c;
}

Fx3Controller::Faults controllerFaults(const nlohmann::json& desc) {
  Fx3Controller::Faults f;
  if (!desc.contains("faults")) return f;
  const auto& faults = desc.at("faults");
  f.programmerNeverAppears = flag(faults, "programmer_never_appears");
  f.corruptEepromReads = flag(faults, "corrupt_eeprom_reads");
  f.spiStuckBusy = flag(faults, "spi_stuck_busy");
  f.jumpResult = static_cast<int>(faults.value("jump_result", 0));
  for (const auto& t : faults.value("transfers", nlohmann::json::array())) {
    Fx3Controller::TransferFault fault;
    // The request code may be hex text or an integer: "C2" and 194 select the same request.
    fault.request = static_cast<uint8_t>(id(t, "request", 0));
    fault.after = static_cast<int>(t.value("after", 0));
    fault.result = static_cast<int>(t.value("result", -7));
    fault.times = static_cast<int>(t.value("times", -1));
    f.transfers.push_back(fault);
  }
  return f;
}

std::string hex4(uint16_t v) {
  // Four digits and the NUL fit, as a uint16_t never needs more; 0x4B4 is padded to "04b4".
  char text[8];
  std::snprintf(text, sizeof text, "%04x", v);
  return text;
}

std::string newConfigPath() {
  static std::atomic<int> counter{0};
  // The process id separates test processes running in parallel, and the counter separates
  // successive builds within one process.
  return (std::filesystem::temp_directory_path() /
          ("optavo-sim-cyusb-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".conf"))
      .string();
}

}  // namespace

// The static keeps ownership of the returned bus, so the pointer is valid only until the next
// build or release. The old bus goes even when the new board lists no controller and the result is
// nullptr.
SimUsbBus* buildUsbController(const nlohmann::json& board, Transcript* log) {
  releaseUsbController();
  if (!board.is_object() || !board.contains("usb_controller")) return nullptr;
  const auto& desc = board.at("usb_controller");
  // A single object is treated as a list of one. An empty list still yields a bus, just without
  // controllers.
  const nlohmann::json list = desc.is_array() ? desc : nlohmann::json::array({desc});

  auto bus = std::make_unique<SimUsbBus>(log);
  std::string config = "<VPD>\n";
  for (const auto& one : list) {
    const auto c = controllerConfig(one);
    bus->addController(c)->faults() = controllerFaults(one);
    // Default ids give "04b4 00f3 boot loader" and "04b4 4720 flash programmer"; the application
    // id is not listed.
    config += hex4(c.vendorId) + " " + hex4(c.bootProductId) + " boot loader\n";
    config += hex4(c.vendorId) + " " + hex4(c.programmerProductId) + " flash programmer\n";
  }
  config += "</VPD>\n";

  Attached& a = attached();
  // The path is stored before the file is written, so a throw further down still leaves it for the
  // next release or the destructor to remove. The bus is stored last, so after such a throw
  // usbController() returns nullptr.
  a.configFile = newConfigPath();
  // The first controller that gives "config" decides the file.
  const nlohmann::json* lines = nullptr;
  for (const auto& one : list) {
    // Presence alone decides, so an explicit null in the first controller wins over a list in a
    // later one.
    if (one.contains("config")) {
      lines = &one.at("config");
      break;
    }
  }
  if (lines && !lines->is_null()) {
    if (!lines->is_array()) throw std::runtime_error("usb_controller: \"config\" is not a list of lines");
    config.clear();
    for (const auto& line : *lines) config += line.get<std::string>() + "\n";
  }
  // Three cases: no "config" writes the generated text, a list writes its own lines instead, and
  // null writes no file, leaving the path pointing at nothing.
  if (!lines || !lines->is_null()) {
    std::ofstream out(a.configFile, std::ios::binary);
    out << config;
    if (!out) throw std::runtime_error("usb_controller: cannot write " + a.configFile);
  }
  a.bus = std::move(bus);
  return a.bus.get();
}

SimUsbBus* usbController() { return attached().bus.get(); }

// Refers to the shared string itself, so its contents change with the next build and become empty
// on release; copy it to keep a path.
const std::string& usbControllerConfigFile() { return attached().configFile; }

// Can be called repeatedly or before any build, since an empty path skips the removal and
// resetting an empty pointer does nothing. Pointers to the bus dangle afterwards, so whoever uses
// it must let go first, as detachUsbController does.
void releaseUsbController() {
  Attached& a = attached();
  if (!a.configFile.empty()) {
    std::error_code ec;
    std::filesystem::remove(a.configFile, ec);
  }
  a.configFile.clear();
  a.bus.reset();
}

}  // namespace optavo::sim
