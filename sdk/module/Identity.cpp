// Identity and version queries of an opened camera: USB ids, link speed and
// serial number, device name, the unique sensor id, firmware versions, the
// board port, the driver report, reset and the frame time stamp.
#include <fcntl.h>
#include <linux/media.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "module/Headers.h"
#include "OpLog.h"
#include "OptavoCam.h"
#include "controls/Transports.h"
#include "platform/Platform.h"

using optavo::platform;
using optavo::UniqueFd;

// An ioctl number encodes the size of its argument structure, here 0x68 (104 bytes) for
// v4l2_capability and 0x100 (256 bytes) for media_device_info. A build whose headers lay these
// structures out differently stops here instead of failing at run time.
static_assert(VIDIOC_QUERYCAP == 0x80685600, "VIDIOC_QUERYCAP");
static_assert(MEDIA_IOC_DEVICE_INFO == 0xC1007C00, "MEDIA_IOC_DEVICE_INFO");

namespace {

// Buffers the callers provide.
constexpr size_t kNameBuffer = 256;     // device name
constexpr size_t kIdBuffer = 64;        // unique sensor id
constexpr size_t kVersionBuffer = 16;   // firmware version texts
constexpr size_t kHardwareIdText = 18;  // "vid_xxxx&pid_xxxx" and its NUL

constexpr uint16_t kIspIdRegister = 0x0000;
constexpr uint16_t kAp1302Id = 0x0265;
constexpr uint16_t kSensorPowerRegister = 0x601A;
// A mask for one bit of kSensorPowerRegister, while kSensorWake is a whole register value that has
// this same bit set. Whether the sensor woke is therefore judged by reading the register back, not
// from the write.
constexpr uint16_t kSensorAsleep = 0x0200;
constexpr uint16_t kSensorWake = 0x0380;
constexpr uint16_t kChipIdRegister = 0x3000;
// The same number as kChipIdRegister but on another device: this one is read at the QAMS I2C
// address, the other from the sensor behind the ISP.
constexpr uint16_t kQamsVersionRegister = 0x3000;
constexpr uint8_t kUsbQamsAddress = 0x48;

// Sensors that may sit behind the ISP, tried in this order.
constexpr uint16_t kSensorCandidates[] = {0x20, 0x6C, 0x6E};

// The USB-controller firmware from which the sensor may be asleep and has
// to be woken before its fuses can be read: every byte above these.
constexpr uint8_t kWakeAfterVersion[4] = {22, 2, 2, 7};

// Text of the sysfs entry `name` of the opened camera's video node: the
// number is the only part of the path that comes from the session.
std::string videoSysfsPath(int videoNumber, const char* name) {
  // `name` may climb the tree: "device" is a link to the USB interface, so "device/../serial"
  // names an entry of the USB device above it. Number 2 gives
  // /sys/class/video4linux/video2/device/../serial.
  return "/sys/class/video4linux/video" + std::to_string(videoNumber) + "/" + name;
}

// Without a newline find returns npos and substr then yields the whole text, so a file with no
// line end works too.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string withoutSpace(const std::string& text) {
  std::string out;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  return out;
}

// One part of a USB id: 1 to 4 hexadecimal digits.
bool isUsbIdPart(const std::string& part) {
  // The upper limit also protects padded, whose 4 - size() would wrap around for a longer part.
  if (part.empty() || part.size() > 4) return false;
  for (char c : part)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Needs a part of at most 4 characters, so isUsbIdPart has to pass first. "b3" becomes "00b3".
std::string padded(const std::string& part) { return std::string(4 - part.size(), '0') + part; }

void formatVersion(char* text, const uint8_t bytes[4]) {
  std::snprintf(text, kVersionBuffer, "%02d.%02d.%02d.%02d", bytes[0], bytes[1], bytes[2], bytes[3]);
}

// Driver strings may fill their array with no NUL, so the search for the end stops at `size`.
std::string bounded(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

std::string kernelVersion(uint32_t version) {
  // One byte each for major, minor and patch, as the kernel packs them: 0x00060142 gives "6.1.66".
  return std::to_string((version >> 16) & 0xFF) + "." + std::to_string((version >> 8) & 0xFF) + "." +
         std::to_string(version & 0xFF);
}

}  // namespace

// `name` must have room for kNameBuffer bytes. A longer product name is cut to 255 characters, and
// the NUL is added by hand because memcpy copies none.
int OptavoCam::GetOptavoCamDeviceName(char* name) {
  if (name == nullptr || productName_.empty()) return -1;
  const size_t length = std::min(productName_.size(), kNameBuffer - 1);
  std::memcpy(name, productName_.data(), length);
  name[length] = '\0';
  return 0;
}

// Builds the id from the kernel's uevent text. `text` is written only after both ids have passed
// their checks, so a return of -1 leaves it as it was. MIPI cameras have no USB id and are
// refused.
int OptavoCam::GetDeviceHardwareID(char* text) {
  if (text == nullptr || isMipi_ || selected_dev_idx < 0) return -1;
  std::string uevent;
  if (!platform().readFile(videoSysfsPath(selected_dev_idx, "device/uevent"), uevent)) {
    OPLOG_ERROR("OcGetDeviceHardwareID cmd error: %s", std::strerror(errno));
    return -1;
  }
  // The line PRODUCT=<vendor>/<product>/<release>, ids in hexadecimal
  // without leading zeros.
  std::string product;
  size_t start = 0;
  // Walks the text line by line and stops at the first line that contains PRODUCT. If that line
  // has no '=', `product` stays empty and the call fails below.
  while (start < uevent.size()) {
    size_t end = uevent.find('\n', start);
    if (end == std::string::npos) end = uevent.size();
    std::string line = uevent.substr(start, end - start);
    if (line.find("PRODUCT") != std::string::npos) {
      size_t equals = line.find('=');
      if (equals != std::string::npos) product = withoutSpace(line.substr(equals + 1));
      break;
    }
    start = end + 1;
  }
  if (product.empty()) return -1;

  const size_t slash = product.find('/');
  const std::string vendor = product.substr(0, slash);
  std::string model;
  // Takes the part between the first and second slash. With no second slash the length becomes
  // huge and substr clips it to the rest of the text. With no slash at all `model` stays empty and
  // isUsbIdPart refuses it.
  if (slash != std::string::npos) model = product.substr(slash + 1, product.find('/', slash + 1) - slash - 1);
  if (!isUsbIdPart(vendor) || !isUsbIdPart(model)) {
    OPLOG_ERROR("Malformed USB product id: %s", product.c_str());
    return -1;
  }
  // For PRODUCT=1a2/b3/100 this gives "vid_01a2&pid_00b3". Padding makes the length always 17,
  // which with the NUL is the kHardwareIdText bytes the caller provides.
  const std::string id = "vid_" + padded(vendor) + "&pid_" + padded(model);
  static_assert(kHardwareIdText == sizeof "vid_xxxx&pid_xxxx", "hardware id text");
  std::memcpy(text, id.c_str(), id.size() + 1);
  return 0;
}

// There is no return value: on a MIPI camera, a failed read or a rate not listed below, `speed`
// keeps what the caller put in it. Callers should set it beforehand to tell these cases apart.
void OptavoCam::GetDeviceSpeed(_USB_DEVICE_SPEED& speed) {
  if (isMipi_ || selected_dev_idx < 0) return;
  // The link speed of the USB device the video interface belongs to, in
  // Mbit/s ("1.5", "12", "480", "5000", "10000").
  std::string text;
  if (!platform().readFile(videoSysfsPath(selected_dev_idx, "device/../speed"), text)) {
    OPLOG_ERROR("GetDeviceSpeed cmd error: %s", std::strerror(errno));
    return;
  }
  text = withoutSpace(firstLine(text));
  size_t digits = 0;
  while (digits < text.size() && digits < 8 && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  if (digits == 0) {
    OPLOG_ERROR("Failed to convert speed to integer.");
    return;
  }
  // Only the leading digits count, so "1.5" arrives here as 1. The limit of 8 digits keeps the
  // number within the range of stoul, which would throw otherwise.
  switch (std::stoul(text.substr(0, digits))) {
    case 1:
      speed = USB_LOW_SPEED;
      break;
    case 12:
      speed = USB_FULL_SPEED;
      break;
    case 480:
      speed = USB_HIGH_SPEED;
      break;
    case 5000:
      speed = USB_SUPER_SPEED;
      break;
    case 10000:
      speed = USB_SUPER_SPEED_PLUS;
      break;
    default:
      break;
  }
}

// `serial` is assigned only when a non-empty text was found. White space is removed inside the
// serial number as well as at its ends.
int OptavoCam::GetSerialNumber(std::string& serial) {
  if (isMipi_ || selected_dev_idx < 0) return -1;
  std::string text;
  if (!platform().readFile(videoSysfsPath(selected_dev_idx, "device/../serial"), text)) return -1;
  text = withoutSpace(firstLine(text));
  if (text.empty()) return -1;
  serial = text;
  return 0;
}

// Two sources give the same form of result: the boot-data header, or, when its fixed section is
// erased, the sensor's fuses. Both also fill fuseWords_ with the word that leads the text at index
// 0. The second way sleeps for more than two seconds, so it does not belong on a thread that must
// stay responsive.
int OptavoCam::GetUniqueSensorID(char* text) {
  if (text == nullptr) return -1;
  if (CheckHeaderVer() != 3) {
    optavo::oplog().debug("Header please update to V3");
    return -1;
  }

  OpHeaderV3 header{};
  if (readHeaderV3(header) != 0) return -1;
  // A sum modulo 65535 is at most 0xFFFE, so 0xFFFF cannot be a computed checksum and marks the
  // erased section.
  if (header.fixedChecksum != 0xFFFF) {
    // The header carries the id: the fuse words, most significant byte first.
    char id[2 * sizeof header.sensorFuseId + 1] = {};
    // The size 3 is two digits and a NUL; each NUL is overwritten by the next pair and the last
    // one ends the text. Bytes 0x12 0x34 give "1234" here and the word 0x1234 in the loop below.
    for (size_t i = 0; i < sizeof header.sensorFuseId; ++i)
      std::snprintf(id + 2 * i, 3, "%02X", header.sensorFuseId[i]);
    for (size_t i = 0; i < 8; ++i)
      fuseWords_[i] = static_cast<uint16_t>(header.sensorFuseId[2 * i] << 8 | header.sensorFuseId[2 * i + 1]);
    std::snprintf(text, kIdBuffer, "%s", id);
    OPLOG_DEBUG("Get Header V3 Fuse ID: %s", id);
    return 0;
  }

  // An erased fixed section: read the fuses from the sensor, through the ISP.
  platform().sleepMs(2000);
  uint16_t ispId = 0;
  bool answered = false;
  // Waits up to 49 times 80 ms, about 3.9 seconds, for the ISP to answer. Only the answer ends the
  // loop; its value is checked afterwards, so a wrong chip is not retried.
  for (int attempt = 0; attempt < 49 && !answered; ++attempt) {
    answered = UVC_AP1302_I2C_Read(kIspIdRegister, ispId) == 0;
    if (!answered) platform().sleepMs(80);
  }
  if (!answered) {
    OPLOG_ERROR("Check ISP ID Fail!");
    return -1;
  }
  if (ispId != kAp1302Id) {
    OPLOG_ERROR("Check ISP ID Fail! ISP ID: 0x%04X", ispId);
    return -1;
  }
  OPLOG_DEBUG("Check ISP ID Success! ISP ID: 0x%04X", ispId);

  // The result is not needed: on failure the bytes stay 0, newFirmware becomes false and the wake
  // step is skipped.
  uint8_t version[4] = {};
  GetUSBFirmwareVersion(version);
  uint16_t power = 0;
  UVC_AP1302_I2C_Read(kSensorPowerRegister, power);
  bool newFirmware = true;
  for (size_t i = 0; i < 4; ++i) newFirmware = newFirmware && version[i] > kWakeAfterVersion[i];
  if (newFirmware && (power & kSensorAsleep)) {
    UVC_AP1302_I2C_Write(kSensorPowerRegister, kSensorWake);
    int retry = 0;
    bool awake = false;
    // At most nine polls, 450 ms in all. A failed read counts as still asleep. If the sensor does
    // not wake this is only logged, and the search for the sensor below decides whether the call
    // fails.
    while (retry < 9 && !awake) {
      platform().sleepMs(50);
      ++retry;
      awake = UVC_AP1302_I2C_Read(kSensorPowerRegister, power) == 0 && !(power & kSensorAsleep);
    }
    if (awake)
      OPLOG_DEBUG("Wake Sensor Up Success! retry count = %d, Status=0x%04X", retry, power);
    else
      OPLOG_ERROR("Wake Sensor Up Fail! retry count = %d, Status=0x%04X", retry, power);
  }

  platform().sleepMs(50);
  uint16_t sensor = 0;
  uint16_t chipId = 0;
  // The first address that answers with a non-zero chip id wins. An id of 0 is treated like no
  // answer, and `sensor` can use 0 for "none found" because no candidate has that address.
  for (uint16_t candidate : kSensorCandidates) {
    uint16_t id = 0;
    if (AdvReadSensorRegister(candidate, kChipIdRegister, id) == 0 && id != 0) {
      sensor = candidate;
      chipId = id;
      OPLOG_DEBUG("AdvReadSensorRegister Success. Sensor ID=0x%04x", chipId);
      break;
    }
  }
  if (sensor == 0) {
    OPLOG_ERROR("Check Sensor SID Fail!");
    return -1;
  }

  // The fuse words lie at one of two places, chosen by chip id. They are read as eight consecutive
  // 16-bit registers, so from base 0x34C0 the last is 0x34CE.
  const uint16_t fuseBase = (chipId == 0x2557 || chipId == 0x0F56) ? 0x34C0 : 0x3800;
  // Make the fuses readable.
  if (AdvWriteSensorRegister(sensor, 0x304C, 0x0100) != 0 || AdvWriteSensorRegister(sensor, 0x304A, 0x0210) != 0) {
    OPLOG_ERROR("AdvWriteSensorRegister Fail! Fuse read not enabled");
    return -1;
  }
  platform().sleepMs(50);

  uint16_t words[8] = {};
  // Words are collected in a local array so that a failure part way leaves both `text` and
  // fuseWords_ unchanged.
  for (int i = 0; i < 8; ++i) {
    uint16_t word = 0;
    if (AdvReadSensorRegister(sensor, static_cast<uint16_t>(fuseBase + 2 * i), word) != 0) {
      OPLOG_ERROR("AdvReadSensorRegister Fail! Read FuseID[%d] Fail", i);
      return -1;
    }
    OPLOG_DEBUG("AdvReadSensorRegister Success. FuseID[%d]=0x%04x", i, word);
    words[7 - i] = word;  // the word at base + 14 leads the id
  }
  std::memcpy(fuseWords_, words, sizeof words);
  std::snprintf(text, kIdBuffer, "%04X%04X%04X%04X%04X%04X%04X%04X", words[0], words[1], words[2], words[3],
                words[4], words[5], words[6], words[7]);
  OPLOG_DEBUG("GetUniqueSensorID Success! Sensor UID = %s", text);
  return 0;
}

// `uid` must hold 16 bytes. The device data is read straight into it with no local copy between,
// so its content should not be used after a return of -1.
int OptavoCam::GetSensorUID(uint8_t* uid) {
  if (uid == nullptr) return -1;
  if (read_from_UVC_extension(deviceFd_, optavo::xu::kSensorUid, 16, uid) != 0) {
    OPLOG_ERROR("Write extension fail: %s", std::strerror(errno));
    return -1;
  }
  char hex[33] = {};
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", uid[i]);
  OPLOG_DEBUG("Get Sensor UID SUCCESS! ID=%s", hex);
  return 0;
}

int OptavoCam::GetUSBFirmwareVersion(char* text) {
  if (text == nullptr || isMipi_) return -1;
  // Older controller firmware answers only two bytes; the others stay 0.
  uint8_t version[4] = {};
  if (read_from_UVC_extension(deviceFd_, optavo::xu::kFirmwareVersion, 4, version) != 0) {
    OPLOG_ERROR("First time write extension fail: %s", std::strerror(errno));
    OPLOG_DEBUG("Size change to 2");
    std::memset(version, 0, sizeof version);
    if (read_from_UVC_extension(deviceFd_, optavo::xu::kFirmwareVersion, 2, version) != 0) {
      OPLOG_ERROR("Second time write extension fail: %s", std::strerror(errno));
      return -1;
    }
  }
  formatVersion(text, version);
  return 0;
}

// Unlike the text overload this one does not retry with two bytes, so older controller firmware
// gives -1. `version` is untouched on failure, which GetUniqueSensorID relies on.
int OptavoCam::GetUSBFirmwareVersion(uint8_t* version) {
  if (version == nullptr || isMipi_) return -1;
  uint8_t bytes[4] = {};
  if (read_from_UVC_extension(deviceFd_, optavo::xu::kFirmwareVersion, 4, bytes) != 0) {
    OPLOG_ERROR("Write extension fail: %s", std::strerror(errno));
    return -1;
  }
  std::memcpy(version, bytes, sizeof bytes);
  return 0;
}

int OptavoCam::GetQAMSFirmwareVersion(char* text) {
  if (text == nullptr) return -1;
  try {
    // On MIPI the address comes from the session and may be negative when there is none, hence the
    // int and the check before it is narrowed to a byte.
    int address = isMipi_ ? GetSubaddress() : kUsbQamsAddress;
    if (address < 0) {
      OPLOG_ERROR("Get version fail: %s", "no I2C address");
      return -1;
    }
    uint8_t version[4] = {};
    if (GenI2CRead(static_cast<uint8_t>(address), 2, kQamsVersionRegister, sizeof version, version) != 0) {
      OPLOG_ERROR("Get version fail: %s", std::strerror(errno));
      return -1;
    }
    formatVersion(text, version);
    return 0;
  } catch (const std::exception& e) {
    OPLOG_ERROR("Get version fail: %s", e.what());
    return -1;
  }
}

int OptavoCam::GetPortNumber() {
  // Connector of a MIPI camera from its bus and I2C address, on the boards
  // whose buses 9/20 and 10/21 each serve four connectors.
  int base = -1;
  // `base` is the highest port of the bus group, giving ports 0-3 or 4-7. Bus 20 with address 3e
  // is 3 - 3 + 2 = 2; bus 10 with 3d is 7 - 3 + 1 = 5.
  if (i2c_idx == 9 || i2c_idx == 20)
    base = 3;
  else if (i2c_idx == 10 || i2c_idx == 21)
    base = 7;
  static const char* const kAddresses[] = {"3c", "3d", "3e", "3f"};
  if (base >= 0) {
    for (int i = 0; i < 4; ++i)
      if (i2c_subaddr == kAddresses[i]) return base - 3 + i;
  }
  OPLOG_ERROR("Get port number fail");
  return -1;
}

// Prints to standard output, errors to standard error. The driver part is already printed when the
// media device fails, so a return of -1 can follow half a report.
int OptavoCam::GetCapability() {
  v4l2_capability cap{};
  if (platform().ioctl(deviceFd_, VIDIOC_QUERYCAP, &cap) != 0) {
    std::fprintf(stderr, "Failed to query capabilities: %s\n", std::strerror(errno));
    return -1;
  }
  const auto text = [](const uint8_t* field, size_t size) {
    return bounded(reinterpret_cast<const char*>(field), size);
  };
  std::printf("Driver Info:\n");
  std::printf("  Driver name      : %s\n", text(cap.driver, sizeof cap.driver).c_str());
  std::printf("  Card type        : %s\n", text(cap.card, sizeof cap.card).c_str());
  std::printf("  Bus info         : %s\n", text(cap.bus_info, sizeof cap.bus_info).c_str());
  std::printf("  Driver version   : %s\n", kernelVersion(cap.version).c_str());
  std::printf("  Capabilities     : 0x%x\n", cap.capabilities);

  UniqueFd media(platform().open("/dev/media0", O_RDWR));
  media_device_info info{};
  if (!media.valid() || platform().ioctl(media.get(), MEDIA_IOC_DEVICE_INFO, &info) != 0) {
    std::fprintf(stderr, "Failed to query media device info: %s\n", std::strerror(errno));
    return -1;
  }
  std::printf("Media Driver Info:\n");
  std::printf("Driver name      : %s\n", bounded(info.driver, sizeof info.driver).c_str());
  std::printf("Model            : %s\n", bounded(info.model, sizeof info.model).c_str());
  std::printf("Media version    : %s\n", kernelVersion(info.media_version).c_str());
  std::printf("Hardware revision: 0x%x\n", info.hw_revision);
  std::printf("Driver version   : %s\n", kernelVersion(info.driver_version).c_str());
  // Standard output may be buffered when it is not a terminal; the flush makes the report appear
  // at once.
  std::fflush(stdout);
  return 0;
}

// With an empty list there is nothing to reset, and 0 is returned without sending a command.
int OptavoCam::ResetUVC() {
  if (listEmpty()) return 0;
  if (!cameraOpen(__func__, __LINE__)) return -1;
  uint8_t reset = 1;
  if (write_to_UVC_extension(deviceFd_, optavo::xu::kReset, 1, &reset) != 0) {
    OPLOG_ERROR("Write extension fail: %s", std::strerror(errno));
    return -1;
  }
  return 0;
}

int OptavoCam::ReadTimeStamp(uint32_t& frameCount, uint32_t& timeStamp) {
  uint8_t bytes[8] = {};
  if (read_from_UVC_extension(deviceFd_, optavo::xu::kTimeStamp, sizeof bytes, bytes) != 0) {
    OPLOG_ERROR("Write extension fail: %s", std::strerror(errno));
    OPLOG_ERROR("Get Time Stamp Fail!");
    return -1;
  }
  // The casts come before the shifts because a byte of 0x80 or more shifted by 24 does not fit a
  // signed int. Bytes 00 00 01 02 give 258.
  const auto bigEndian = [](const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
  };
  frameCount = bigEndian(bytes);
  timeStamp = bigEndian(bytes + 4);
  OPLOG_TRACE("Get Time Stamp SUCCESS! frame count=%d, time stamp=%d", static_cast<int>(frameCount),
              static_cast<int>(timeStamp));
  return 0;
}
