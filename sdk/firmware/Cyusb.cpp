/*
 * Finds USB controllers, keeps their open handles in one process-wide table, and sends transfers
 * and firmware downloads to them. Both forms of cyusb_open release the previous state, start the
 * backend and fill the table from entry 0; the wrappers then take a handle and pass the call on to
 * the backend. The configuration file decides which devices the form without arguments opens. The
 * download helpers parse their file completely before the first transfer and build on
 * cyusb_control_transfer. After cyusb_close the old handles must not be used.
 */
#include "firmware/Cyusb.h"

#include <libusb.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "firmware/CyusbFiles.h"
#include "firmware/FileBytes.h"
#include "firmware/Fx3Image.h"
#include "platform/Platform.h"

namespace optavo {

namespace {

// The layer's process-wide state.
struct Layer {
  // Borrowed, not deleted here. releaseAll uses whichever backend is current, so a change while
  // handles are open would close them through the wrong one.
  UsbBackend* backend = nullptr;  // nullptr: libusb
  std::string configFile = kCyusbConfigFile;
  bool configChosen = false;  // set by cyusb_set_config_file: no fallback
  std::string logFile;
  std::string pidFile;
  std::vector<cyusb_vpd> vpd;
  cyusb_dev devices[kCyusbMaxDevices];
  // Entries 0 to count - 1 are filled without gaps.
  int count = 0;
  // Kept while the table is in use, because the dev pointers of entries opened from it belong to
  // this list. It stays nullptr after an open by ids.
  libusb_device** list = nullptr;
  // True between a successful init() and its exit(), so that releaseAll pairs the two calls and
  // skips exit() on a layer that was not started.
  bool initialised = false;
};

Layer& layer() {
  // Created on the first call, so the state is ready even if another file's static initialiser
  // uses the layer.
  static Layer state;
  return state;
}

UsbBackend& backend() {
  Layer& s = layer();
  return s.backend ? *s.backend : libusbBackend();
}

void printOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printOut(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  // Flushed at once so that progress text appears promptly in a pipe and keeps its order with the
  // messages on standard error.
  std::fflush(stdout);
}

void printErr(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printErr(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

// ---- Configuration file ----

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Next word of line from pos, words separated by any character of seps.
std::string nextWord(const std::string& line, size_t& pos, const char* seps) {
  while (pos < line.size() && std::strchr(seps, line[pos])) ++pos;
  size_t start = pos;
  while (pos < line.size() && !std::strchr(seps, line[pos])) ++pos;
  // The word is empty when the line has run out. pos is left just behind the word, ready for the
  // next call.
  return line.substr(start, pos - start);
}

bool parseHex16(const std::string& word, uint16_t& value) {
  // Six characters leave room for a 0x prefix, which strtoul accepts in base 16: "0x04B4" and
  // "04B4" give the same value.
  if (word.empty() || word.size() > 6) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(word.c_str(), &end, 16);
  // The first character must be a hex digit because strtoul would also take a sign, as in "-1".
  // Trailing letters fail at *end, and "12345" exceeds 0xFFFF.
  if (*end != '\0' || v > 0xFFFF || !std::isxdigit(static_cast<unsigned char>(word[0]))) return false;
  value = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

// Works line by line with one piece of state, inList: outside the <VPD> block a line is a key with
// a value, inside it is a device entry. An unknown key ends the parse with false and leaves in s
// what earlier lines set, while a bad device entry is merely skipped. A block still open at the
// end of the text is accepted.
bool parseCyusbConfig(const std::string& text, const std::string& configFile, CyusbConfig& s) {
  s.vpd.clear();
  s.logFile.clear();
  s.pidFile.clear();
  bool inList = false;
  size_t lineStart = 0;
  while (lineStart < text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    const std::string line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;

    if (line.empty() || line[0] == '#') continue;
    if (std::all_of(line.begin(), line.end(), isBlank)) continue;

    size_t pos = 0;
    if (!inList) {
      // The equals sign separates words just as a blank does, so "LogFile=/tmp/a" and "LogFile
      // /tmp/a" read the same.
      const std::string key = nextWord(line, pos, " \t\r=");
      if (key == "LogFile") {
        s.logFile = nextWord(line, pos, " \t\r=");
      } else if (key == "PIDFile") {
        s.pidFile = nextWord(line, pos, " \t\r=");
      } else if (key == "<VPD>") {
        inList = true;
      } else {
        printOut("Error in config file %s: %s \n", configFile.c_str(), key.c_str());
        return false;
      }
      continue;
    }

    const std::string first = nextWord(line, pos, " \t\r");
    if (first == "</VPD>") {
      inList = false;
      continue;
    }
    cyusb_vpd entry;
    // For "04B4 00F3 FX3 boot" this leaves vid 0x04B4, pid 0x00F3 and pos just before the
    // description.
    if (!parseHex16(first, entry.vid) || !parseHex16(nextWord(line, pos, " \t\r"), entry.pid)) continue;
    // Entries past the 99th are dropped, yet reading goes on so that </VPD> and the keys after it
    // still count.
    if (static_cast<int>(s.vpd.size()) >= kCyusbMaxVpd) continue;
    // The rest of the line, without the separators around it, cut to fit.
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    size_t last = line.size();
    while (last > pos && isBlank(line[last - 1])) --last;
    // At most 29 bytes are copied, so the terminator stays within the 30-byte array. A missing
    // description gives n = 0 and an empty string.
    const size_t n = std::min(last - pos, kCyusbDescriptionLength);
    std::memcpy(entry.desc, line.data() + pos, n);
    entry.desc[n] = '\0';
    s.vpd.push_back(entry);
  }
  return true;
}

namespace {

bool listed(const Layer& s, uint16_t vid, uint16_t pid) {
  return std::any_of(s.vpd.begin(), s.vpd.end(),
                     [&](const cyusb_vpd& v) { return v.vid == vid && v.pid == pid; });
}

// Closes what an earlier open left, so that no handle is lost when the
// table is filled again.
void releaseAll(Layer& s) {
  UsbBackend& b = backend();
  // Covers the whole table rather than count entries. The order matters: handles are closed first,
  // then the list is freed, and libusb ends last, because handles and devices depend on its
  // context.
  for (int i = 0; i < kCyusbMaxDevices; ++i) {
    if (s.devices[i].is_open && s.devices[i].handle) b.close(s.devices[i].handle);
    s.devices[i] = cyusb_dev{};
  }
  s.count = 0;
  if (s.list) {
    // The 1 makes libusb drop the list's reference on each device as well as free the array.
    b.freeDeviceList(s.list, 1);
    s.list = nullptr;
  }
  if (s.initialised) {
    b.exit();
    s.initialised = false;
  }
}

bool initialise(Layer& s) {
  if (backend().init() != 0) {
    printErr("Error in initializing libusb library...\n");
    return false;
  }
  // Set only after success, since a failed init() must not be followed by exit().
  s.initialised = true;
  return true;
}

void record(Layer& s, int index, libusb_device* dev, cyusb_handle* handle, uint16_t vid, uint16_t pid) {
  cyusb_dev& d = s.devices[index];
  d.dev = dev;
  d.handle = handle;
  d.vid = vid;
  d.pid = pid;
  d.is_open = 1;
  // Cached at opening time, so busnum and devaddr do not follow a device that enumerates again
  // later.
  d.busnum = backend().getBusNumber(dev);
  d.devaddr = backend().getDeviceAddress(dev);
}

// Maps a null handle to a null device, so the wrappers need only one test.
libusb_device* deviceOf(cyusb_handle* h) { return h ? backend().getDevice(h) : nullptr; }

}  // namespace

// ---- Settings and tables ----

void cyusb_set_backend(UsbBackend* b) { layer().backend = b; }
void cyusb_set_config_file(const std::string& path) {
  layer().configFile = path;
  // Setting the default path again brings the fallback file back into play.
  layer().configChosen = path != kCyusbConfigFile;
}

const char* cyusb_default_config_file() {
#ifdef OPTAVO_CYUSB_DEFAULT_CONFIG
  return OPTAVO_CYUSB_DEFAULT_CONFIG;
#else
  return "/usr/share/optavo/cyusb.conf";
#endif
}
const std::string& cyusb_config_file() { return layer().configFile; }
const std::vector<cyusb_vpd>& cyusb_vpd_table() { return layer().vpd; }
int cyusb_device_count() { return layer().count; }
const cyusb_dev* cyusb_device(int index) {
  if (index < 0 || index >= layer().count) return nullptr;
  // Points into the static table: the next open or close resets the entry behind the pointer.
  return &layer().devices[index];
}
const std::string& cyusb_log_file() { return layer().logFile; }
const std::string& cyusb_pid_file() { return layer().pidFile; }

// ---- Open and close ----

int cyusb_open() {
  Layer& s = layer();
  // Done before anything can fail, so no error return below leaves older handles in the table.
  // What this call itself acquires before a failure stays recorded until the next open or
  // cyusb_close.
  releaseAll(s);

  // /etc/cyusb.conf first; without it the default installed with the
  // library. A file chosen with cyusb_set_config_file is the only one.
  std::vector<std::string> lookup = {s.configFile};
  // Both paths are in place before the loop takes the address of one; a later push_back could move
  // the strings and leave readFrom dangling.
  if (!s.configChosen) lookup.push_back(cyusb_default_config_file());
  std::string text;
  const std::string* readFrom = nullptr;
  for (const std::string& file : lookup) {
    struct stat st {};
    // A directory or an unreadable file is passed over like a missing one, so the next path gets
    // its turn.
    if (platform().stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && platform().readFile(file, text)) {
      readFrom = &file;
      break;
    }
  }
  if (!readFrom) {
    if (lookup.size() == 1)
      printErr("%s file not found. Exiting\n", s.configFile.c_str());
    else
      printErr("%s file not found (looked for %s, then %s). Exiting\n", s.configFile.c_str(),
               lookup[0].c_str(), lookup[1].c_str());
    return -2;
  }
  CyusbConfig config;
  // Errors name the file that was actually read.
  const bool parsed = parseCyusbConfig(text, *readFrom, config);
  // Stored even when parsing stopped at an unknown key; the tables then show what the lines before
  // it gave.
  s.vpd = std::move(config.vpd);
  s.logFile = std::move(config.logFile);
  s.pidFile = std::move(config.pidFile);
  if (!parsed) return -2;

  if (!initialise(s)) return -13;

  libusb_device** list = nullptr;
  ssize_t n = backend().getDeviceList(&list);
  if (n < 0) {
    printErr("Library: Error in enumerating devices...\n");
    return -19;
  }
  // Handed to the layer before any device is opened, so that an early return from the loop cannot
  // lose the list.
  s.list = list;
  // Once entry 9 is filled, further matching devices are left alone.
  for (ssize_t i = 0; i < n && s.count < kCyusbMaxDevices; ++i) {
    libusb_device* dev = list[i];
    UsbDeviceDescriptor desc;
    if (backend().getDeviceDescriptor(dev, &desc) != 0) continue;
    if (!listed(s, desc.idVendor, desc.idProduct)) continue;
    cyusb_handle* handle = nullptr;
    // A device whose descriptor cannot be read is skipped, but a listed one that will not open
    // ends the whole call. Entries opened before it stay open and counted.
    if (backend().open(dev, &handle) != 0 || !handle) {
      printErr("Error in opening device\n");
      return -13;
    }
    record(s, s.count, dev, handle, desc.idVendor, desc.idProduct);
    ++s.count;
  }
  return s.count;
}

int cyusb_open(unsigned short vid, unsigned short pid) {
  Layer& s = layer();
  releaseAll(s);
  if (!initialise(s)) return -13;
  cyusb_handle* handle = backend().openDeviceWithVidPid(vid, pid);
  if (!handle) {
    printErr("Device not found\n");
    return -19;
  }
  // No device list is fetched here; the open handle itself keeps the device pointer valid.
  record(s, 0, backend().getDevice(handle), handle, vid, pid);
  s.count = 1;
  return 1;
}

cyusb_handle* cyusb_gethandle(int index) {
  const cyusb_dev* d = cyusb_device(index);
  return d ? d->handle : nullptr;
}

unsigned short cyusb_getvendor(cyusb_handle* h) {
  UsbDeviceDescriptor desc;
  libusb_device* dev = deviceOf(h);
  // The id is asked from the backend rather than looked up in the table; 0 stands for failure.
  if (!dev || backend().getDeviceDescriptor(dev, &desc) != 0) return 0;
  return desc.idVendor;
}

unsigned short cyusb_getproduct(cyusb_handle* h) {
  UsbDeviceDescriptor desc;
  libusb_device* dev = deviceOf(h);
  if (!dev || backend().getDeviceDescriptor(dev, &desc) != 0) return 0;
  return desc.idProduct;
}

void cyusb_close() { releaseAll(layer()); }

void cyusb_error(int err) {
  static const char* const kTexts[] = {
      "Input/output error\n",
      "Invalid parameter\n",
      "Access denied (insufficient permissions)\n",
      "No such device. Disconnected...?\n",
      "Entity not found\n",
      "Resource busy\n",
      "Operation timed out\n",
      "Overflow\n",
      "Pipe error\n",
      "System call interrupted, ( due to signal ? )\n",
      "Insufficient memory\n",
      "Operation not supported/implemented\n",
  };
  const int count = static_cast<int>(sizeof kTexts / sizeof kTexts[0]);
  // Maps -1 to the first text and -12 to the last: -4 picks index 3, the text for a missing
  // device. Zero and this layer's own -13, -19 and -22 fall outside and print the unknown text.
  if (err <= -1 && err >= -count)
    std::fputs(kTexts[-err - 1], stderr);
  else
    std::fputs("Unknown internal error\n", stderr);
}

// ---- Thin wrappers ----

int cyusb_get_busnumber(cyusb_handle* h) {
  libusb_device* dev = deviceOf(h);
  // A bus number is not negative, so a negative result is clearly an error. The int{...} gives
  // both arms of the conditional the same type.
  return dev ? backend().getBusNumber(dev) : int{LIBUSB_ERROR_INVALID_PARAM};
}
int cyusb_get_devaddr(cyusb_handle* h) {
  libusb_device* dev = deviceOf(h);
  return dev ? backend().getDeviceAddress(dev) : int{LIBUSB_ERROR_INVALID_PARAM};
}
int cyusb_get_max_packet_size(cyusb_handle* h, unsigned char endpoint) {
  libusb_device* dev = deviceOf(h);
  return dev ? backend().getMaxPacketSize(dev, endpoint) : int{LIBUSB_ERROR_INVALID_PARAM};
}
int cyusb_get_max_iso_packet_size(cyusb_handle* h, unsigned char endpoint) {
  libusb_device* dev = deviceOf(h);
  return dev ? backend().getMaxIsoPacketSize(dev, endpoint) : int{LIBUSB_ERROR_INVALID_PARAM};
}
int cyusb_get_configuration(cyusb_handle* h, int* config) {
  return h ? backend().getConfiguration(h, config) : int{LIBUSB_ERROR_INVALID_PARAM};
}
int cyusb_set_configuration(cyusb_handle* h, int config) {
  return h ? backend().setConfiguration(h, config) : int{LIBUSB_ERROR_INVALID_PARAM};
}
int cyusb_claim_interface(cyusb_handle* h, int interface) {
  return h ? backend().claimInterface(h, interface) : int{LIBUSB_ERROR_INVALID_PARAM};
}
int cyusb_release_interface(cyusb_handle* h, int interface) {
  return h ? backend().releaseInterface(h, interface) : int{LIBUSB_ERROR_INVALID_PARAM};
}
int cyusb_set_interface_alt_setting(cyusb_handle* h, int interface, int altsetting) {
  // libusb expects the interface to be claimed before its alternate setting is changed.
  return h ? backend().setInterfaceAltSetting(h, interface, altsetting) : int{LIBUSB_ERROR_INVALID_PARAM};
}
int cyusb_clear_halt(cyusb_handle* h, unsigned char endpoint) {
  return h ? backend().clearHalt(h, endpoint) : int{LIBUSB_ERROR_INVALID_PARAM};
}
int cyusb_reset_device(cyusb_handle* h) {
  return h ? backend().resetDevice(h) : int{LIBUSB_ERROR_INVALID_PARAM};
}
int cyusb_kernel_driver_active(cyusb_handle* h, int interface) {
  return h ? backend().kernelDriverActive(h, interface) : int{LIBUSB_ERROR_INVALID_PARAM};
}
int cyusb_detach_kernel_driver(cyusb_handle* h, int interface) {
  // An interface held by a kernel driver has to be detached before cyusb_claim_interface can
  // succeed on it.
  return h ? backend().detachKernelDriver(h, interface) : int{LIBUSB_ERROR_INVALID_PARAM};
}
int cyusb_attach_kernel_driver(cyusb_handle* h, int interface) {
  return h ? backend().attachKernelDriver(h, interface) : int{LIBUSB_ERROR_INVALID_PARAM};
}

int cyusb_get_device_descriptor(cyusb_handle* h, libusb_device_descriptor* descriptor) {
  libusb_device* dev = deviceOf(h);
  if (!dev || !descriptor) return LIBUSB_ERROR_INVALID_PARAM;
  // The backend fills its own descriptor type, so the fields are copied one by one into libusb's
  // struct. On failure the caller's struct stays untouched.
  UsbDeviceDescriptor d;
  int r = backend().getDeviceDescriptor(dev, &d);
  if (r != 0) return r;
  descriptor->bLength = d.bLength;
  descriptor->bDescriptorType = d.bDescriptorType;
  descriptor->bcdUSB = d.bcdUSB;
  descriptor->bDeviceClass = d.bDeviceClass;
  descriptor->bDeviceSubClass = d.bDeviceSubClass;
  descriptor->bDeviceProtocol = d.bDeviceProtocol;
  descriptor->bMaxPacketSize0 = d.bMaxPacketSize0;
  descriptor->idVendor = d.idVendor;
  descriptor->idProduct = d.idProduct;
  descriptor->bcdDevice = d.bcdDevice;
  descriptor->iManufacturer = d.iManufacturer;
  descriptor->iProduct = d.iProduct;
  descriptor->iSerialNumber = d.iSerialNumber;
  descriptor->bNumConfigurations = d.bNumConfigurations;
  return 0;
}
int cyusb_get_active_config_descriptor(cyusb_handle* h, libusb_config_descriptor** config) {
  libusb_device* dev = deviceOf(h);
  // After success the caller owns the descriptor and gives it back through
  // cyusb_free_config_descriptor.
  return dev ? backend().getActiveConfigDescriptor(dev, config) : int{LIBUSB_ERROR_INVALID_PARAM};
}
int cyusb_get_config_descriptor(cyusb_handle* h, uint8_t index, libusb_config_descriptor** config) {
  libusb_device* dev = deviceOf(h);
  return dev ? backend().getConfigDescriptor(dev, index, config) : int{LIBUSB_ERROR_INVALID_PARAM};
}
int cyusb_get_config_descriptor_by_value(cyusb_handle* h, uint8_t value, libusb_config_descriptor** config) {
  libusb_device* dev = deviceOf(h);
  return dev ? backend().getConfigDescriptorByValue(dev, value, config) : int{LIBUSB_ERROR_INVALID_PARAM};
}
void cyusb_free_config_descriptor(libusb_config_descriptor* config) {
  if (config) backend().freeConfigDescriptor(config);
}
int cyusb_get_string_descriptor_ascii(cyusb_handle* h, uint8_t index, unsigned char* data, int length) {
  return h ? backend().getStringDescriptorAscii(h, index, data, length) : int{LIBUSB_ERROR_INVALID_PARAM};
}
int cyusb_get_descriptor(cyusb_handle* h, uint8_t type, uint8_t index, unsigned char* data, int length) {
  return h ? backend().getDescriptor(h, type, index, data, length) : int{LIBUSB_ERROR_INVALID_PARAM};
}
int cyusb_get_string_descriptor(cyusb_handle* h, uint8_t index, uint16_t langid, unsigned char* data,
                                int length) {
  return h ? backend().getStringDescriptor(h, index, langid, data, length) : int{LIBUSB_ERROR_INVALID_PARAM};
}

int cyusb_control_transfer(cyusb_handle* h, uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                           uint16_t wIndex, unsigned char* data, uint16_t wLength, unsigned int timeout) {
  if (!h) return LIBUSB_ERROR_INVALID_PARAM;
  // The result is the number of bytes moved or a negative libusb error; the download helpers
  // compare it with the length they asked for or with zero.
  return backend().controlTransfer(h, bmRequestType, bRequest, wValue, wIndex, data, wLength, timeout);
}
int cyusb_control_read(cyusb_handle* h, uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                       uint16_t wIndex, unsigned char* data, uint16_t wLength, unsigned int timeout) {
  // Bit 7 of bmRequestType gives the direction and is set for device to host: 0x40 becomes 0xC0
  // here, while cyusb_control_write turns 0xC0 into 0x40.
  return cyusb_control_transfer(h, static_cast<uint8_t>(bmRequestType | 0x80), bRequest, wValue, wIndex, data,
                                wLength, timeout);
}
int cyusb_control_write(cyusb_handle* h, uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                        uint16_t wIndex, unsigned char* data, uint16_t wLength, unsigned int timeout) {
  return cyusb_control_transfer(h, static_cast<uint8_t>(bmRequestType & 0x7F), bRequest, wValue, wIndex, data,
                                wLength, timeout);
}
int cyusb_bulk_transfer(cyusb_handle* h, unsigned char endpoint, unsigned char* data, int length,
                        int* transferred, int timeout) {
  // The timeout is in milliseconds, and libusb takes 0 as no limit. It must not be negative,
  // because the conversion to unsigned would make it huge.
  return h ? backend().bulkTransfer(h, endpoint, data, length, transferred,
                                    static_cast<unsigned int>(timeout))
           : int{LIBUSB_ERROR_INVALID_PARAM};
}
int cyusb_interrupt_transfer(cyusb_handle* h, unsigned char endpoint, unsigned char* data, int length,
                             int* transferred, unsigned int timeout) {
  return h ? backend().interruptTransfer(h, endpoint, data, length, transferred, timeout)
           : int{LIBUSB_ERROR_INVALID_PARAM};
}

// ---- Download helpers ----

namespace {

constexpr unsigned kLegacyTimeoutMs = 1000;
// Must stay below 65536, because the length of a control transfer is a 16-bit field.
constexpr size_t kFx3LegacyPiece = 4096;

int hexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Checks each line in full before storing it, so after false the vector holds the data records
// before badLine. Records are appended to what the vector already contains.
bool parseIntelHex(const std::string& text, std::vector<HexRecord>& records, size_t& badLine) {
  size_t lineStart = 0;
  size_t lineNumber = 0;
  while (lineStart < text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    std::string line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    ++lineNumber;
    // Set before the checks, so that a false return reports the current line, counted from 1 with
    // blank lines included.
    badLine = lineNumber;
    while (!line.empty() && (isBlank(line.back()) || line.back() == '\n')) line.pop_back();
    if (line.empty()) continue;
    // Eleven characters make the shortest record: the colon and five bytes, namely count, two
    // address bytes, type and checksum.
    if (line[0] != ':' || line.size() < 11 || (line.size() - 1) % 2 != 0) return false;

    std::vector<uint8_t> bytes;
    for (size_t i = 1; i + 1 < line.size(); i += 2) {
      int hi = hexNibble(line[i]);
      int lo = hexNibble(line[i + 1]);
      if (hi < 0 || lo < 0) return false;
      bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    const uint64_t count = bytes[0];
    // The count covers the data alone: ":0300300002337A1E" has count 3 and 3 + 5 = 8 bytes in all.
    if (bytes.size() != count + 5) return false;
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    // The checksum makes the bytes add up to 0 modulo 256. In the record above they sum to 0x100,
    // which the cast cuts to 0.
    if (sum != 0) return false;

    const uint64_t address = static_cast<uint64_t>(bytes[1]) << 8 | bytes[2];
    const uint8_t type = bytes[3];
    // The end record stops the parse, so text behind it is not looked at.
    if (type == 0x01) return true;
    // Empty data records are dropped because cyusb_download_fx2 treats a transfer of zero bytes as
    // failed.
    if (type != 0x00 || count == 0) continue;
    // Sixteen bytes at 0xFFF0 end exactly at 0x10000 and pass; seventeen do not.
    if (address + count > 0x10000) return false;
    records.push_back(
        {static_cast<uint16_t>(address), std::vector<uint8_t>(bytes.begin() + 4, bytes.end() - 1)});
  }
  badLine = 0;
  return true;
}

namespace {

// A transfer that moved nothing ends a download with a negative result.
int failedTransfer(int r) {
  printErr("Error in control_transfer\n");
  // A short transfer can arrive with r >= 0, such as 2048 of 4096 bytes, and becomes
  // LIBUSB_ERROR_IO so that callers see a failure.
  return r < 0 ? r : LIBUSB_ERROR_IO;
}

}  // namespace

int cyusb_download_fx2(cyusb_handle* h, const char* filename, unsigned char vendor_command) {
  std::string text;
  struct stat st {};
  if (!filename || platform().stat(filename, &st) != 0 || !platform().readFile(filename, text)) {
    printErr("File not found\n");
    return -2;
  }
  std::vector<HexRecord> records;
  size_t badLine = 0;
  // Parsed before the CPU is touched, so a malformed file leaves the device as it was.
  if (!parseIntelHex(text, records, badLine)) {
    printErr("Invalid Intel HEX record at line %zu\n", badLine);
    return -22;
  }

  // Hold the CPU in reset while its RAM is written.
  unsigned char reset = 1;
  int r = cyusb_control_transfer(h, 0x40, 0xA0, 0xE600, 0, &reset, 1, kLegacyTimeoutMs);
  if (r != 1) return failedTransfer(r);
  platform().sleepMs(1000);

  int total = 0;
  for (auto& rec : records) {
    // The cast loses nothing: a record's count is one byte, so it holds 1 to 255 data bytes.
    const auto length = static_cast<uint16_t>(rec.data.size());
    r = cyusb_control_transfer(h, 0x40, vendor_command, rec.address, 0, rec.data.data(), length,
                               kLegacyTimeoutMs);
    if (r <= 0) return failedTransfer(r);
    total += r;
  }
  printOut("Total bytes downloaded = %d\n", total);
  platform().sleepMs(1000);

  // The CPU is released only after the last record is written, so it starts on complete code.
  reset = 0;
  r = cyusb_control_transfer(h, 0x40, 0xA0, 0xE600, 0, &reset, 1, kLegacyTimeoutMs);
  if (r != 1) return failedTransfer(r);
  return 0;
}

int cyusb_download_fx3(cyusb_handle* h, const char* filename) {
  std::vector<uint8_t> image;
  FileBytesResult read =
      filename ? readFileBytes(filename, fx3::kMaxImageSize, image) : FileBytesResult::NotFound;
  if (read == FileBytesResult::NotFound) {
    printErr("File not found\n");
    return -2;
  }
  printOut("File successfully opened\n");
  if (read == FileBytesResult::TooLarge) {
    printErr("Image larger than %zu bytes. aborting\n", fx3::kMaxImageSize);
    return -22;
  }
  if (read != FileBytesResult::Ok) {
    printErr("Error reading image. aborting\n");
    return -22;
  }

  fx3::ImageLayout layout;
  switch (fx3::parseImage(image.data(), image.size(), layout)) {
    case fx3::ImageStatus::Ok:
      break;
    case fx3::ImageStatus::NoSignature:
      printErr("Image does not have 'CY' at start. aborting\n");
      return -22;
    case fx3::ImageStatus::NotExecutable:
      printErr("Image does not contain executable code\n");
      return -22;
    case fx3::ImageStatus::WrongType:
      printErr("Not a normal FW binary with checksum\n");
      return -22;
    default:
      printErr("Image sections are truncated or malformed. aborting\n");
      return -22;
  }

  for (const auto& section : layout.sections) {
    for (size_t done = 0; done < section.length; done += kFx3LegacyPiece) {
      // A section of 10000 bytes goes out as 4096, 4096 and 1808.
      const auto piece = static_cast<uint16_t>(std::min(kFx3LegacyPiece, section.length - done));
      // The 32-bit address is split over two 16-bit request fields: 0x40013000 travels as wValue
      // 0x3000 and wIndex 0x4001.
      const uint32_t address = section.address + static_cast<uint32_t>(done);
      int r = cyusb_control_transfer(h, 0x40, 0xA0, static_cast<uint16_t>(address & 0xFFFF),
                                     static_cast<uint16_t>(address >> 16),
                                     image.data() + section.offset + done, piece, kLegacyTimeoutMs);
      if (r != piece) return failedTransfer(r);
    }
  }
  // Compared after loading but before the jump, so an image with a wrong checksum reaches RAM but
  // is not started.
  if (layout.checksum != layout.storedChecksum) {
    printErr("Error in checksum\n");
    return -22;
  }
  platform().sleepMs(1000);
  int r =
      cyusb_control_transfer(h, 0x40, 0xA0, static_cast<uint16_t>(layout.entryAddress & 0xFFFF),
                             static_cast<uint16_t>(layout.entryAddress >> 16), nullptr, 0, kLegacyTimeoutMs);
  // Success is 0 here, as the request carries no data. A failure is only printed, so a return of 0
  // does not prove that the new firmware runs.
  if (r != 0) printOut("Ignored error in control_transfer: %d\n", r);
  return 0;
}

}  // namespace optavo
