/*
 * Simulates a USB bus and its programmable controllers behind calls shaped like libusb's, and
 * builds firmware images in the format the controllers read back. A control transfer passes from
 * the bus, which checks the handle and records the result, to the controller, whose mode decides
 * which requests it understands. A request that changes the mode makes the bus retire the old
 * device record and attach a new one, so the host must open the device again. RAM, EEPROM and
 * flash contents belong to the controller and outlive these changes. Calls made in the wrong order
 * are counted and logged as misuse.
 */
#include "sim/usb/SimUsb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/HoldFile.h"

namespace optavo::sim {

namespace {

// libusb's codes, spelled out so the simulator needs no libusb header.
constexpr int kErrorNoDevice = -4;
constexpr int kErrorNotFound = -5;
constexpr int kErrorPipe = -9;
constexpr int kErrorNotSupported = -12;

// 64 KiB is the full reach of the 16-bit index that addresses bytes within one EEPROM.
constexpr size_t kEepromSize = 65536;
// Flash writes count their index in pages and erases count it in sectors, which lets 16 bits reach
// beyond 64 KiB.
constexpr size_t kSpiPage = 256;
constexpr size_t kSpiSector = 65536;
// RAM is stored sparsely in pages of this size, so only the ranges written take memory.
constexpr size_t kRamPage = 4096;

// The digits are a minimum width: hex(0xC3, 4) gives "00C3", and a wider value is printed in full.
std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

}  // namespace

// ---- Controller ----

uint16_t Fx3Controller::productId() const {
  // Gone also falls into the default, but enumerate() returns before it asks for an id in that
  // mode.
  switch (mode_) {
    case Mode::BootRom:
      return config_.bootProductId;
    case Mode::Programmer:
      return config_.programmerProductId;
    default:
      return config_.applicationProductId;
  }
}

// Injected faults come first: a matching one returns its result before the controller sees the
// request. With "after" 1 and result -7, the first success raises the count to 1 and the next
// request of that code returns -7.
int Fx3Controller::control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                           uint16_t length, bool& reenumerate) {
  reenumerate = false;
  // Counted per request code over all modes, and only for results of zero or more, so failed
  // attempts do not bring a fault closer.
  int& count = requestCounts_[request];
  for (auto& fault : faults_.transfers) {
    if (fault.request != request || count < fault.after || fault.times == 0) continue;
    // A negative number of times is never used up, while a positive one runs down to 0 and the
    // fault is then skipped.
    if (fault.times > 0) --fault.times;
    return fault.result;
  }
  // This stays the answer in application mode, where none of the programming requests is
  // understood.
  int r = kErrorPipe;
  // The mode before the request decides who answers it: the boot ROM's jump
  // into the programmer is answered by the boot ROM.
  if (mode_ == Mode::BootRom)
    r = bootRom(type, request, value, index, data, length, reenumerate);
  else if (mode_ == Mode::Programmer)
    r = programmer(type, request, value, index, data, length, reenumerate);
  if (r >= 0) ++count;
  return r;
}

int Fx3Controller::bootRom(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                           uint16_t length, bool& reenumerate) {
  if (type != 0x40 || request != 0xA0) return kErrorPipe;
  // The address is split over two 16-bit fields: index 0x4000 and value 0x3000 give 0x40003000.
  const uint32_t address = static_cast<uint32_t>(index) << 16 | value;
  // A write without data is the jump to the loaded program. What was loaded is recognised by its
  // text in RAM, not by the entry address, which is only remembered.
  if (length == 0) {
    lastEntry_ = address;
    if (ramHolds("FX3PROG"))
      mode_ = faults_.programmerNeverAppears ? Mode::Gone : Mode::Programmer;
    else
      mode_ = Mode::Application;
    // The mode has already changed here, so the device re-enumerates even when the configured jump
    // result is an error.
    reenumerate = true;
    return faults_.jumpResult;
  }
  if (length > 4096 || !data) return kErrorPipe;
  // The page is worked out for each byte because a block may start inside one page and end in the
  // next.
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t at = address + i;
    ram_[at / kRamPage][at % kRamPage] = data[i];
  }
  return length;
}

int Fx3Controller::programmer(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                              uint16_t length, bool& reenumerate) {
  // Memories are filled on first use. Erased EEPROM reads as 0xFF, and eeprom() uses the same fill
  // so that both see the same start.
  if (eeproms_.empty()) eeproms_.assign(config_.eepromCount, std::vector<uint8_t>(kEepromSize, 0xFF));
  if (spi_.empty()) spi_.assign(config_.spiSize, config_.spiFill);

  if (type == 0xC0 && request == 0xB0) {
    static const char kId[8] = "FX3PROG";
    // The eight bytes include the closing zero; a shorter request gets only the beginning.
    const uint16_t n = std::min<uint16_t>(length, sizeof kId);
    std::memcpy(data, kId, n);
    return n;
  }
  if (type == 0x40 && request == 0xB1) {
    ++doneRequests_;
    // Only the mode is needed here. controlTransfer() reads the version later, once the device is
    // attached again.
    if (restartOnDone) {
      mode_ = flashBootMode(nullptr, nullptr);
      reenumerate = true;
    }
    return length;
  }
  if ((type == 0x40 && request == 0xBA) || (type == 0xC0 && request == 0xBB)) {
    // The sum is made in size_t so that it cannot wrap at 16 bits: index 0xFFFF with length 2
    // gives 65537 and is refused.
    if (value >= eeproms_.size() || size_t{index} + length > kEepromSize || (length && !data))
      return kErrorPipe;
    auto& part = eeproms_[value];
    if (request == 0xBA) {
      std::copy(data, data + length, part.begin() + index);
    } else {
      std::copy(part.begin() + index, part.begin() + index + length, data);
      // Only the returned copy is changed, so a read-back comparison fails while the stored bytes
      // stay as written.
      if (faults_.corruptEepromReads && length) data[0] = static_cast<uint8_t>(~data[0]);
    }
    return length;
  }
  if (type == 0x40 && request == 0xC2) {
    const size_t at = size_t{index} * kSpiPage;
    if (at + length > spi_.size() || (length && !data)) return kErrorPipe;
    // Programming flash can only clear bits, hence the AND: 0xF0 written over 0xFF gives 0xF0, but
    // over 0x0F gives 0x00. New data therefore needs an erase first.
    for (size_t i = 0; i < length; ++i) spi_[at + i] &= data[i];
    return length;
  }
  if (type == 0x40 && request == 0xC4 && value == 1) {
    const size_t at = size_t{index} * kSpiSector;
    if (at + kSpiSector > spi_.size()) return kErrorPipe;
    std::fill(spi_.begin() + at, spi_.begin() + at + kSpiSector, 0xFF);
    // The erase itself is already complete; this only sets how many of the following status reads
    // still report busy.
    busyReads_ = config_.eraseBusyReads;
    return 0;
  }
  if (type == 0xC0 && request == 0xC4 && value == 0) {
    if (length < 1 || !data) return kErrorPipe;
    // With two busy reads configured, the polls after an erase return 1, 1 and then 0. The stuck
    // fault reports busy regardless of the counter.
    const bool busy = faults_.spiStuckBusy || busyReads_ > 0;
    if (busyReads_ > 0) --busyReads_;
    data[0] = busy ? 1 : 0;
    return 1;
  }
  return kErrorPipe;
}

// For restarts that do not come from a transfer. The bus is told through its callback; once the
// bus is destroyed the callback is empty and only the mode changes.
void Fx3Controller::restart(Mode mode) {
  mode_ = mode;
  if (reenumerate_) reenumerate_(*this);
}

// Decides what the flash would boot without changing the mode: a whole image gives Application,
// anything else BootRom. The version is written only when both pointers are given and the image
// carries one; otherwise the caller's array keeps its value.
Fx3Controller::Mode Fx3Controller::flashBootMode(std::array<uint8_t, 4>* version, bool* hasVersion) {
  const std::vector<uint8_t>& flash = spiFlash();
  if (hasVersion) *hasVersion = false;
  auto word = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(flash[at + i]) << (8 * i);
    return v;
  };
  // "CY", control, type; then sections (length in words, address, words)
  // up to a length of 0; the entry; the checksum of all data words.
  if (flash.size() < 16 || flash[0] != 'C' || flash[1] != 'Y') return Mode::BootRom;
  // For one section of three words, the header is at 4, the words at 12 to 23, the zero length at
  // 24, the entry at 28 and the checksum at 32. Adding 8 also steps over the entry, because it
  // stands where a section has its address.
  size_t at = 4;
  uint32_t sum = 0;
  for (;;) {
    if (at + 8 > flash.size()) return Mode::BootRom;
    const size_t words = word(at);
    at += 8;
    if (words == 0) break;
    // Compared by division, so a huge length such as 0xFFFFFFFF is refused without a
    // multiplication that could overflow.
    if (words > (flash.size() - at) / 4) return Mode::BootRom;
    for (size_t i = 0; i < words; ++i, at += 4) sum += word(at);
  }
  // The sum wraps at 32 bits, just as it does in makeFx3Image().
  if (at + 4 > flash.size() || word(at) != sum) return Mode::BootRom;
  static const char kMarker[] = "UVCVER";
  const auto end = flash.begin() + static_cast<std::ptrdiff_t>(at);
  // The search stops at the checksum, so bytes left in the flash behind the image cannot supply a
  // version. Ten bytes are needed: six of marker and four of version.
  const auto found = std::search(flash.begin(), end, kMarker, kMarker + 6);
  if (found != end && end - found >= 10 && version && hasVersion) {
    std::copy(found + 6, found + 10, version->begin());
    *hasVersion = true;
  }
  return Mode::Application;
}

bool Fx3Controller::ramHolds(const std::string& text) const {
  std::vector<uint8_t> bytes;
  // Pages are joined without regard to gaps in their addresses, so text across a page border can
  // match, and a match tells nothing about its address.
  for (const auto& page : ram_) bytes.insert(bytes.end(), page.second.begin(), page.second.end());
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

std::vector<uint8_t> Fx3Controller::ram(uint32_t address, size_t length) const {
  std::vector<uint8_t> out(length, 0);
  for (size_t i = 0; i < length; ++i) {
    const uint32_t at = address + static_cast<uint32_t>(i);
    // Looked up with find() so that reading creates no page; bytes never written read as zero.
    auto page = ram_.find(at / kRamPage);
    if (page != ram_.end()) out[i] = page->second[at % kRamPage];
  }
  return out;
}

const std::vector<uint8_t>& Fx3Controller::eeprom(size_t index) {
  if (eeproms_.empty()) eeproms_.assign(config_.eepromCount, std::vector<uint8_t>(kEepromSize, 0xFF));
  // An index beyond the configured parts throws std::out_of_range.
  return eeproms_.at(index);
}

const std::vector<uint8_t>& Fx3Controller::spiFlash() {
  if (spi_.empty()) spi_.assign(config_.spiSize, config_.spiFill);
  return spi_;
}

// ---- Bus ----

struct SimUsbBus::Device {
  std::shared_ptr<Fx3Controller> controller;
  uint16_t vendorId;
  // Copied at attach time, because the controller's own product id follows its mode while this
  // record must keep describing the device as it was.
  uint16_t productId;
  uint8_t address;
  // Cleared when the slot enumerates again. The record itself stays in the bus's list, so an old
  // device pointer or handle can still be examined and answered with "no device".
  bool connected = true;
};

struct SimUsbBus::Handle {
  // Closing only clears the open flag and keeps the handle, so a later use of it is recognised as
  // misuse.
  Device* device;
  bool open = true;
};

// Without a transcript the bus writes to its own, which setTranscript() can hand over later.
SimUsbBus::SimUsbBus(Transcript* log) : log_(log ? log : &own_) {}

SimUsbBus::~SimUsbBus() {
  // A controller a test still holds no longer reaches this bus.
  for (auto& slot : slots_) slot.controller->reenumerate_ = nullptr;
}

void SimUsbBus::setTranscript(Transcript* log) {
  Transcript* next = log ? log : &own_;
  // Events gathered in the bus's own transcript move to the new one in order, so attaches from
  // before the switch are not lost. Events in an outside transcript stay there.
  if (log_ == &own_ && next != &own_) {
    for (const auto& e : own_.events()) next->add(e.kind, e.detail, e.bytes);
    own_.clear();
  }
  log_ = next;
}

std::shared_ptr<Fx3Controller> SimUsbBus::addController(Fx3Controller::Config config) {
  auto controller = std::make_shared<Fx3Controller>(config);
  controller->reenumerate_ = [this](Fx3Controller& c) {
    // The slot is found by its controller at each call, so no reference to a slot is kept while
    // more are added.
    for (auto& slot : slots_)
      if (slot.controller.get() == &c) enumerate(slot);
  };
  slots_.push_back({controller, nullptr});
  enumerate(slots_.back());
  return controller;
}

std::shared_ptr<Fx3Controller> SimUsbBus::controller(size_t index) const {
  // An index past the end gives null, which linkUsbCameras() turns into its error.
  return index < slots_.size() ? slots_[index].controller : nullptr;
}

// A device that is only there to be listed is a controller already in application mode, so its
// control transfers end in a pipe error.
void SimUsbBus::addDevice(uint16_t vendorId, uint16_t productId) {
  Fx3Controller::Config config;
  config.vendorId = vendorId;
  config.applicationProductId = productId;
  config.mode = Fx3Controller::Mode::Application;
  addController(config);
}

SimUsbBus::Device* SimUsbBus::enumerate(Slot& slot) {
  // The old record is disconnected before the mode is looked at, so a controller that is gone
  // drops out of the device list and transfers on its old handles fail.
  if (slot.current) slot.current->connected = false;
  slot.current = nullptr;
  if (slot.controller->mode() == Fx3Controller::Mode::Gone) {
    log_->add("usb-bus", "controller did not come back");
    return nullptr;
  }
  auto dev = std::make_unique<Device>();
  dev->controller = slot.controller;
  dev->vendorId = slot.controller->config().vendorId;
  dev->productId = slot.controller->productId();
  dev->address = nextAddress_++;
  slot.current = dev.get();
  log_->add("usb-bus", "attach " + hex(dev->vendorId, 4) + ":" + hex(dev->productId, 4) + " address " +
                           std::to_string(dev->address));
  devices_.push_back(std::move(dev));
  return slot.current;
}

SimUsbBus::Device* SimUsbBus::device(libusb_device* device) const {
  // The opaque libusb pointers handed out are these records themselves, so the cast is the whole
  // lookup.
  return reinterpret_cast<Device*>(device);
}

// Only counts and logs; the caller decides whether the call goes on, as open() does without init,
// or stops.
void SimUsbBus::misuse(const std::string& what) {
  ++misuses_;
  log_->add("usb-misuse", what);
}

// Checks for null and closed handles but not for a disconnected device; controlTransfer() makes
// that check itself.
SimUsbBus::Handle* SimUsbBus::liveHandle(libusb_device_handle* handle, const char* what) {
  auto* h = reinterpret_cast<Handle*>(handle);
  if (!h) {
    misuse(std::string(what) + " on a null handle");
    return nullptr;
  }
  if (!h->open) {
    misuse(std::string(what) + " on a closed handle");
    return nullptr;
  }
  return h;
}

std::vector<UsbTransfer> SimUsbBus::transfers(uint8_t request) const {
  std::vector<UsbTransfer> out;
  for (const auto& t : transfers_)
    if (t.request == request) out.push_back(t);
  return out;
}

int SimUsbBus::openHandles() const {
  return static_cast<int>(std::count_if(handles_.begin(), handles_.end(),
                                        [](const std::unique_ptr<Handle>& h) { return h->open; }));
}

int SimUsbBus::init() {
  ++initDepth_;
  return 0;
}

void SimUsbBus::exit() {
  // The depth is a count, so nested init calls need as many exits, and one exit too many is
  // reported rather than taking it below zero.
  if (initDepth_ == 0) {
    misuse("exit without init");
    return;
  }
  --initDepth_;
}

ssize_t SimUsbBus::getDeviceList(libusb_device*** list) {
  if (initDepth_ == 0) misuse("device list without init");
  ++enumerations_;
  std::vector<Device*> present;
  for (auto& slot : slots_)
    if (slot.current) present.push_back(slot.current);
  // One more entry than there are devices, for the null that ends a libusb list.
  auto array = std::make_unique<libusb_device*[]>(present.size() + 1);
  for (size_t i = 0; i < present.size(); ++i) array[i] = reinterpret_cast<libusb_device*>(present[i]);
  array[present.size()] = nullptr;
  *list = array.get();
  // The move only takes effect inside the assignment, after the key has been read from the same
  // pointer.
  lists_[array.get()] = std::move(array);
  return static_cast<ssize_t>(present.size());
}

void SimUsbBus::freeDeviceList(libusb_device** list, int /*unref*/) {
  // The unref argument has no effect because device records belong to the bus, not to the list.
  if (lists_.erase(list) == 0) misuse("free of an unknown device list");
}

int SimUsbBus::getDeviceDescriptor(libusb_device* dev, UsbDeviceDescriptor* descriptor) {
  Device* d = device(dev);
  *descriptor = UsbDeviceDescriptor{};
  descriptor->bLength = 18;
  descriptor->bDescriptorType = 1;
  descriptor->bcdUSB = 0x0300;
  // At USB 3 this field holds an exponent: 9 means 2 to the 9th, or 512 bytes.
  descriptor->bMaxPacketSize0 = 9;
  descriptor->idVendor = d->vendorId;
  descriptor->idProduct = d->productId;
  descriptor->bNumConfigurations = 1;
  return 0;
}

uint8_t SimUsbBus::getBusNumber(libusb_device* /*device*/) { return 1; }

uint8_t SimUsbBus::getDeviceAddress(libusb_device* dev) { return device(dev)->address; }

int SimUsbBus::open(libusb_device* dev, libusb_device_handle** handle) {
  if (initDepth_ == 0) misuse("open without init");
  Device* d = device(dev);
  // Reached with a pointer from a list taken before the device enumerated again; the host must
  // fetch a new list.
  if (!d->connected) return kErrorNoDevice;
  handles_.push_back(std::make_unique<Handle>(Handle{d}));
  *handle = reinterpret_cast<libusb_device_handle*>(handles_.back().get());
  log_->add("usb-open",
            hex(d->vendorId, 4) + ":" + hex(d->productId, 4) + " address " + std::to_string(d->address));
  return 0;
}

libusb_device_handle* SimUsbBus::openDeviceWithVidPid(uint16_t vendorId, uint16_t productId) {
  for (auto& slot : slots_) {
    Device* d = slot.current;
    // The first slot in order wins when several devices share the same ids.
    if (!d || d->vendorId != vendorId || d->productId != productId) continue;
    libusb_device_handle* handle = nullptr;
    return open(reinterpret_cast<libusb_device*>(d), &handle) == 0 ? handle : nullptr;
  }
  return nullptr;
}

void SimUsbBus::close(libusb_device_handle* handle) {
  Handle* h = liveHandle(handle, "close");
  if (!h) return;
  h->open = false;
  log_->add("usb-close", "address " + std::to_string(h->device->address));
}

libusb_device* SimUsbBus::getDevice(libusb_device_handle* handle) {
  auto* h = reinterpret_cast<Handle*>(handle);
  return h ? reinterpret_cast<libusb_device*>(h->device) : nullptr;
}

int SimUsbBus::controlTransfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request,
                               uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                               unsigned int timeoutMs) {
  Handle* h = liveHandle(handle, "control transfer");
  if (!h) return kErrorNoDevice;
  Device* d = h->device;
  // The hold comes before the connection check and before anything is recorded, so a device that
  // leaves during the wait is answered as gone.
  holdWhileFileIsThere(d->controller->config().holdTransfersWhile, "usb " + std::to_string(d->address));
  UsbTransfer t{d->vendorId, d->productId, d->address, requestType, request, value,
                index,       length,       timeoutMs,  0,           {}};
  // Bit 7 gives the direction: 0x40 sends and 0xC0 receives. Sent data is copied before the call;
  // received data only afterwards, and only as many bytes as the result says.
  const bool out = (requestType & 0x80) == 0;
  if (out && data) t.data.assign(data, data + length);

  bool reenumerate = false;
  if (!d->connected)
    t.result = kErrorNoDevice;
  else
    t.result = d->controller->control(requestType, request, value, index, data, length, reenumerate);
  if (!out && data && t.result > 0) t.data.assign(data, data + t.result);

  // Logged before the re-enumeration below, so the transcript shows the request ahead of the
  // attach it causes.
  log_->add("usb",
            "ctrl " + hex(requestType, 2) + " " + hex(request, 2) + " value=" + hex(value, 4) + " index=" +
                hex(index, 4) + " len=" + std::to_string(length) + " -> " + std::to_string(t.result),
            t.data);
  transfers_.push_back(std::move(t));

  const int result = transfers_.back().result;
  if (reenumerate) {
    for (auto& slot : slots_)
      if (slot.current == d) enumerate(slot);
    // A restart after the done request that came up running an
    // application: the camera it sits in is back.
    Fx3Controller& c = *d->controller;
    // Limited to the done request, so an application started by a jump into RAM does not bring the
    // camera back. The device is attached by now, and null tells the camera that the image names
    // no version.
    if (request == 0xB1 && c.mode() == Fx3Controller::Mode::Application && c.onApplicationBoot) {
      std::array<uint8_t, 4> version{};
      bool hasVersion = false;
      c.flashBootMode(&version, &hasVersion);
      c.onApplicationBoot(hasVersion ? &version : nullptr);
    }
  }
  return result;
}

int SimUsbBus::bulkTransfer(libusb_device_handle* handle, unsigned char, unsigned char*, int,
                            int* transferred, unsigned int) {
  // Cleared before the handle is checked, so a failed call also leaves a defined count.
  if (transferred) *transferred = 0;
  return liveHandle(handle, "bulk transfer") ? kErrorNotSupported : kErrorNoDevice;
}

int SimUsbBus::interruptTransfer(libusb_device_handle* handle, unsigned char, unsigned char*, int,
                                 int* transferred, unsigned int) {
  if (transferred) *transferred = 0;
  return liveHandle(handle, "interrupt transfer") ? kErrorNotSupported : kErrorNoDevice;
}

int SimUsbBus::getMaxPacketSize(libusb_device*, unsigned char) { return 1024; }
int SimUsbBus::getMaxIsoPacketSize(libusb_device*, unsigned char) { return 1024; }
int SimUsbBus::getConfiguration(libusb_device_handle* handle, int* configuration) {
  if (!liveHandle(handle, "get configuration")) return kErrorNoDevice;
  if (configuration) *configuration = 1;
  return 0;
}
int SimUsbBus::setConfiguration(libusb_device_handle* handle, int configuration) {
  if (!liveHandle(handle, "set configuration")) return kErrorNoDevice;
  // In libusb -1 asks for the unconfigured state. It is accepted but not stored, and
  // getConfiguration() goes on reporting 1.
  return configuration == 1 || configuration == -1 ? 0 : kErrorNotFound;
}
int SimUsbBus::claimInterface(libusb_device_handle* handle, int interface) {
  if (!liveHandle(handle, "claim interface")) return kErrorNoDevice;
  // Claims are not tracked, so interface 0 can be claimed twice or released unclaimed without an
  // error.
  return interface == 0 ? 0 : kErrorNotFound;
}
int SimUsbBus::releaseInterface(libusb_device_handle* handle, int interface) {
  if (!liveHandle(handle, "release interface")) return kErrorNoDevice;
  return interface == 0 ? 0 : kErrorNotFound;
}
int SimUsbBus::setInterfaceAltSetting(libusb_device_handle* handle, int interface, int altSetting) {
  if (!liveHandle(handle, "set alternate setting")) return kErrorNoDevice;
  return interface == 0 && altSetting == 0 ? 0 : kErrorNotFound;
}
int SimUsbBus::clearHalt(libusb_device_handle* handle, unsigned char) {
  return liveHandle(handle, "clear halt") ? 0 : kErrorNoDevice;
}
int SimUsbBus::resetDevice(libusb_device_handle* handle) {
  // Unlike a mode change, this keeps the device record and address, so the handle remains usable.
  return liveHandle(handle, "reset") ? 0 : kErrorNoDevice;
}
int SimUsbBus::kernelDriverActive(libusb_device_handle* handle, int) {
  return liveHandle(handle, "kernel driver query") ? 0 : kErrorNoDevice;
}
int SimUsbBus::detachKernelDriver(libusb_device_handle* handle, int) {
  // Matches kernelDriverActive(), which reports no driver: there is none to detach.
  return liveHandle(handle, "kernel driver detach") ? kErrorNotFound : kErrorNoDevice;
}
int SimUsbBus::attachKernelDriver(libusb_device_handle* handle, int) {
  return liveHandle(handle, "kernel driver attach") ? kErrorNotSupported : kErrorNoDevice;
}
int SimUsbBus::getActiveConfigDescriptor(libusb_device*, libusb_config_descriptor**) {
  return kErrorNotSupported;
}
int SimUsbBus::getConfigDescriptor(libusb_device*, uint8_t, libusb_config_descriptor**) {
  return kErrorNotSupported;
}
int SimUsbBus::getConfigDescriptorByValue(libusb_device*, uint8_t, libusb_config_descriptor**) {
  return kErrorNotSupported;
}
void SimUsbBus::freeConfigDescriptor(libusb_config_descriptor*) {
  // No call here hands out a configuration descriptor, so there is never one to free.
  misuse("free of a configuration descriptor");
}
int SimUsbBus::getStringDescriptorAscii(libusb_device_handle* handle, uint8_t, unsigned char*, int) {
  return liveHandle(handle, "string descriptor") ? kErrorNotSupported : kErrorNoDevice;
}
int SimUsbBus::getDescriptor(libusb_device_handle* handle, uint8_t, uint8_t, unsigned char*, int) {
  return liveHandle(handle, "descriptor") ? kErrorNotSupported : kErrorNoDevice;
}
int SimUsbBus::getStringDescriptor(libusb_device_handle* handle, uint8_t, uint16_t, unsigned char*, int) {
  return liveHandle(handle, "string descriptor") ? kErrorNotSupported : kErrorNoDevice;
}

// ---- Images ----

std::vector<uint8_t> makeFx3Image(const std::vector<Fx3ImageSection>& sections, uint32_t entry,
                                  uint8_t control, uint8_t type) {
  std::vector<uint8_t> image = {'C', 'Y', control, type};
  auto put32 = [&](uint32_t v) {
    // Lowest byte first, the order in which flashBootMode() puts the words together again.
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  uint32_t sum = 0;
  for (const auto& section : sections) {
    // A section needs at least one word, since a length of 0 would be read as the end of the
    // sections.
    put32(static_cast<uint32_t>(section.words.size()));
    put32(section.address);
    for (uint32_t w : section.words) {
      put32(w);
      // Only data words enter the checksum, not lengths, addresses or the entry.
      sum += w;
    }
  }
  put32(0);
  put32(entry);
  put32(sum);
  return image;
}

std::vector<uint8_t> makeFlashProgrammerImage() {
  // "FX3PROG " as two little-endian words, then some code words.
  std::vector<uint32_t> words = {0x50335846, 0x20474F52};
  // Together with the two text words this makes 128 words, or 512 bytes. The text is what
  // bootRom() looks for at the jump.
  for (uint32_t i = 0; i < 126; ++i) words.push_back(0xE1A00000u + i);
  return makeFx3Image({{0x40003000, words}}, 0x40003000);
}

// Version 24, 2, 1, 7 gives the words 0x02185245 and 0x00000701, stored as "ER", 24, 2, 1, 7. The
// four version bytes thus follow the marker directly, where flashBootMode() reads them.
std::vector<uint8_t> makeUvcFirmwareImage(const std::array<uint8_t, 4>& version, size_t words) {
  // "UVCV", "ER" and the version's first two bytes, its last two and
  // padding, little-endian words as the image stores them; then code words.
  std::vector<uint32_t> data = {0x56435655,
                                0x00005245u | uint32_t{version[0]} << 16 | uint32_t{version[1]} << 24,
                                uint32_t{version[2]} | uint32_t{version[3]} << 8};
  // At least three words are kept, so a small size cannot cut off the version.
  for (uint32_t i = 0; data.size() < std::max<size_t>(words, 3); ++i) data.push_back(0xE3A00000u + i * 7);
  return makeFx3Image({{0x40000000, data}}, 0x40000000);
}

}  // namespace optavo::sim
