// The simulated USB controller: FX3/CX3 controllers on a simulated USB bus,
// behind the access layer's backend seam (optavo::UsbBackend), so that the
// library's firmware programming runs unchanged against them.
//
// Rules of the simulated controller (what a real FX3 does, as far as the
// library relies on it):
//
// Bus
// - Devices are listed in the order they were attached. Each enumeration of
//   a device gets a new address (from 2 up, bus 1). When a controller
//   re-enumerates, its old device is gone (transfers on old handles answer
//   LIBUSB_ERROR_NO_DEVICE) and the new device takes its place in the list.
// - init/exit, device lists, opens and closes are counted; a transfer or a
//   close on a closed handle is recorded as "usb-misuse" and fails, so tests
//   can check that every handle opened is closed exactly once.
//
// Boot ROM (product id 0x00F3 by default)
// - 0xA0 OUT with data writes RAM at (index << 16 | value); any address,
//   any length up to 4096 bytes a transfer.
// - 0xA0 OUT without data jumps to the entry address (index << 16 | value)
//   and answers jump_result (0 by default). The controller then boots what
//   its RAM holds: a RAM image holding the text "FX3PROG" is the flash
//   programmer, which enumerates with the programmer's product id (0x4720
//   by default); anything else is the application (product id 0x00C3 by
//   default). With the fault "programmer never appears" the programmer
//   does not enumerate at all.
// - Every other request stalls (LIBUSB_ERROR_PIPE).
//
// Flash programmer
// - 0xB0 IN: "FX3PROG" and a NUL (at most wLength bytes).
// - 0xBA OUT / 0xBB IN: write / read I2C EEPROM number value (0 to
//   eeprom_count - 1, 64 KiB each, erased to 0xFF) at byte address index;
//   a transfer past the end of the part, or to a missing part, stalls.
// - 0xC2 OUT: SPI flash page program at page index (256 bytes a page); as
//   on NOR flash a program only clears bits (new = old & data), so writing
//   an unerased area corrupts it. Past the end of the flash it stalls.
// - 0xC4 OUT, value 1: erase the 64 KiB sector index to 0xFF; the flash is
//   then busy for erase_busy_reads status reads (1 by default).
//   0xC4 IN, value 0: the status byte, 1 while busy and 0 when idle.
// - 0xB1 OUT: accepted and counted (the host sends it when it is done).
//   A controller inside a USB camera (linked to it, usb/CameraLink.h) then
//   restarts and boots from its SPI flash (below).
// - Every other request stalls.
//
// Application: every vendor request stalls.
//
// Booting from the SPI flash (a restart of a controller inside a camera):
// when the flash holds a whole image (the "CY" header, its sections, entry
// and a matching checksum, as makeFx3Image writes it) the controller runs it
// as the application; otherwise the boot ROM takes over. An application
// image carries its firmware version as the text "UVCVER" followed by the
// four version bytes (makeUvcFirmwareImage); the camera reports that version
// once it is back.
//
// Every transfer is recorded in order, with its data (OUT data as sent, IN
// data as answered), in transfers() and in the transcript (kind "usb").
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "firmware/UsbBackend.h"
#include "sim/SimDevices.h"

namespace optavo::sim {

class Fx3Controller {
 public:
  enum class Mode { BootRom, Programmer, Application, Gone };

  struct Config {
    uint16_t vendorId = 0x04B4;
    uint16_t bootProductId = 0x00F3;
    uint16_t programmerProductId = 0x4720;
    uint16_t applicationProductId = 0x00C3;
    Mode mode = Mode::BootRom;
    size_t eepromCount = 8;
    size_t spiSize = 4 * 1024 * 1024;
    uint8_t spiFill = 0xFF;  // flash contents before any erase
    int eraseBusyReads = 1;
    // A file of the real system: while it is there, every control transfer
    // waits (sim/HoldFile.h), so that a test can act during a write.
    std::string holdTransfersWhile;
  };

  // A transfer fault: transfers with this request code fail once `after`
  // of them have succeeded, answering `result` (a negative LIBUSB_ERROR, or
  // a short byte count), `times` times (-1: every one from then on). A
  // failed transfer does nothing on the device.
  struct TransferFault {
    uint8_t request = 0;
    int after = 0;
    int result = -7;  // LIBUSB_ERROR_TIMEOUT
    int times = -1;
  };

  struct Faults {
    bool programmerNeverAppears = false;
    bool corruptEepromReads = false;  // reads answer the first byte inverted
    bool spiStuckBusy = false;        // the status never becomes idle
    int jumpResult = 0;               // what the jump request answers
    std::vector<TransferFault> transfers;
  };

  explicit Fx3Controller(Config config) : config_(config) {}

  Config& config() { return config_; }
  Faults& faults() { return faults_; }
  Mode mode() const { return mode_; }
  uint16_t productId() const;

  // A vendor request as the device sees it: bytes moved or a LIBUSB_ERROR.
  // Sets reenumerate when the controller restarts as another device.
  int control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint16_t length,
              bool& reenumerate);

  // Restarts the controller in mode (it re-enumerates on its bus).
  void restart(Mode mode);
  // The mode a boot from the SPI flash gives (Application or BootRom), and
  // the version an application image there carries (none: no "UVCVER").
  Mode flashBootMode(std::array<uint8_t, 4>* version, bool* hasVersion);

  // A controller inside a USB camera restarts from its flash after the
  // host's done request; the bus then calls onApplicationBoot when it came
  // up running an application (usb/CameraLink.h sets both).
  bool restartOnDone = false;
  std::function<void(const std::array<uint8_t, 4>* version)> onApplicationBoot;

  // What the controller holds.
  std::vector<uint8_t> ram(uint32_t address, size_t length) const;
  const std::vector<uint8_t>& eeprom(size_t index);
  const std::vector<uint8_t>& spiFlash();
  uint32_t lastEntry() const { return lastEntry_; }
  int doneRequests() const { return doneRequests_; }

 private:
  int bootRom(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint16_t length,
              bool& reenumerate);
  int programmer(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                 uint16_t length, bool& reenumerate);
  bool ramHolds(const std::string& text) const;

  friend class SimUsbBus;
  // Set by the bus the controller is on: re-enumerates it.
  std::function<void(Fx3Controller&)> reenumerate_;
  Config config_;
  Faults faults_;
  Mode mode_ = config_.mode;
  std::map<uint32_t, std::array<uint8_t, 4096>> ram_;  // by page
  std::vector<std::vector<uint8_t>> eeproms_;
  std::vector<uint8_t> spi_;
  int busyReads_ = 0;
  uint32_t lastEntry_ = 0;
  int doneRequests_ = 0;
  std::map<uint8_t, int> requestCounts_;
};

// One control transfer as the bus saw it.
struct UsbTransfer {
  uint16_t vendorId;
  uint16_t productId;
  uint8_t address;  // device address on the bus
  uint8_t type;
  uint8_t request;
  uint16_t value;
  uint16_t index;
  uint16_t length;
  unsigned timeoutMs;
  int result;
  std::vector<uint8_t> data;
};

class SimUsbBus final : public UsbBackend {
 public:
  // Records into log when given, else into a transcript of its own.
  explicit SimUsbBus(Transcript* log = nullptr);
  ~SimUsbBus() override;
  SimUsbBus(const SimUsbBus&) = delete;
  SimUsbBus& operator=(const SimUsbBus&) = delete;

  std::shared_ptr<Fx3Controller> addController(Fx3Controller::Config config = {});
  // The controllers in the order they were added.
  std::shared_ptr<Fx3Controller> controller(size_t index) const;
  // Another USB device that is no controller (it stalls every request).
  void addDevice(uint16_t vendorId, uint16_t productId);

  Transcript& transcript() { return *log_; }
  // Records into log from now on (nullptr: the bus's own transcript); what
  // the bus's own transcript holds moves over.
  void setTranscript(Transcript* log);
  const std::vector<UsbTransfer>& transfers() const { return transfers_; }
  void clearTransfers() { transfers_.clear(); }
  // Transfers with this request code, in order.
  std::vector<UsbTransfer> transfers(uint8_t request) const;

  // Balance of what the host took: all zero once it has released everything.
  int openHandles() const;
  int unfreedLists() const { return static_cast<int>(lists_.size()); }
  int initDepth() const { return initDepth_; }
  int misuses() const { return misuses_; }
  // Enumerations asked for (device-list requests).
  int enumerations() const { return enumerations_; }

  // UsbBackend
  int init() override;
  void exit() override;
  ssize_t getDeviceList(libusb_device*** list) override;
  void freeDeviceList(libusb_device** list, int unref) override;
  int getDeviceDescriptor(libusb_device* device, UsbDeviceDescriptor* descriptor) override;
  uint8_t getBusNumber(libusb_device* device) override;
  uint8_t getDeviceAddress(libusb_device* device) override;
  int open(libusb_device* device, libusb_device_handle** handle) override;
  libusb_device_handle* openDeviceWithVidPid(uint16_t vendorId, uint16_t productId) override;
  void close(libusb_device_handle* handle) override;
  libusb_device* getDevice(libusb_device_handle* handle) override;
  int controlTransfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request, uint16_t value,
                      uint16_t index, unsigned char* data, uint16_t length, unsigned int timeoutMs) override;
  int bulkTransfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
                   int* transferred, unsigned int timeoutMs) override;
  int interruptTransfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
                        int* transferred, unsigned int timeoutMs) override;
  int getMaxPacketSize(libusb_device* device, unsigned char endpoint) override;
  int getMaxIsoPacketSize(libusb_device* device, unsigned char endpoint) override;
  int getConfiguration(libusb_device_handle* handle, int* configuration) override;
  int setConfiguration(libusb_device_handle* handle, int configuration) override;
  int claimInterface(libusb_device_handle* handle, int interface) override;
  int releaseInterface(libusb_device_handle* handle, int interface) override;
  int setInterfaceAltSetting(libusb_device_handle* handle, int interface, int altSetting) override;
  int clearHalt(libusb_device_handle* handle, unsigned char endpoint) override;
  int resetDevice(libusb_device_handle* handle) override;
  int kernelDriverActive(libusb_device_handle* handle, int interface) override;
  int detachKernelDriver(libusb_device_handle* handle, int interface) override;
  int attachKernelDriver(libusb_device_handle* handle, int interface) override;
  int getActiveConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) override;
  int getConfigDescriptor(libusb_device* device, uint8_t index, libusb_config_descriptor** config) override;
  int getConfigDescriptorByValue(libusb_device* device, uint8_t value,
                                 libusb_config_descriptor** config) override;
  void freeConfigDescriptor(libusb_config_descriptor* config) override;
  int getStringDescriptorAscii(libusb_device_handle* handle, uint8_t index, unsigned char* data,
                               int length) override;
  int getDescriptor(libusb_device_handle* handle, uint8_t type, uint8_t index, unsigned char* data,
                    int length) override;
  int getStringDescriptor(libusb_device_handle* handle, uint8_t index, uint16_t languageId,
                          unsigned char* data, int length) override;

 private:
  struct Device;  // one enumeration of a controller
  struct Handle;
  struct Slot {
    std::shared_ptr<Fx3Controller> controller;
    Device* current = nullptr;
  };

  Device* enumerate(Slot& slot);
  Device* device(libusb_device* device) const;
  Handle* liveHandle(libusb_device_handle* handle, const char* what);
  void misuse(const std::string& what);

  Transcript own_;
  Transcript* log_;
  std::vector<Slot> slots_;
  std::vector<std::unique_ptr<Device>> devices_;  // every enumeration, kept so old pointers stay valid
  std::vector<std::unique_ptr<Handle>> handles_;  // every handle ever opened
  std::map<libusb_device**, std::unique_ptr<libusb_device*[]>> lists_;
  std::vector<UsbTransfer> transfers_;
  uint8_t nextAddress_ = 2;
  int initDepth_ = 0;
  int misuses_ = 0;
  int enumerations_ = 0;
};

// Builds "CY" firmware images for tests: sections of data words at load
// addresses, the entry address and the checksum of all words.
struct Fx3ImageSection {
  uint32_t address;
  std::vector<uint32_t> words;
};
std::vector<uint8_t> makeFx3Image(const std::vector<Fx3ImageSection>& sections, uint32_t entry,
                                  uint8_t control = 0x00, uint8_t type = 0xB0);
// An image that the simulated controller boots as the flash programmer.
std::vector<uint8_t> makeFlashProgrammerImage();
// A camera's application image carrying its firmware version ("UVCVER" and
// the four bytes), of about `words` data words.
std::vector<uint8_t> makeUvcFirmwareImage(const std::array<uint8_t, 4>& version, size_t words = 600);

}  // namespace optavo::sim
