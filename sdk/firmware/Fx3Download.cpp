#include "firmware/Fx3Download.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include "OpLog.h"
#include "OptavoCam.h"
#include "firmware/FileBytes.h"
#include "firmware/Fx3Image.h"
#include "platform/Platform.h"

namespace optavo {

namespace {

// Vendor requests of the boot ROM and the flash programmer.
constexpr uint8_t kReqRamWrite = 0xA0;
constexpr uint8_t kReqIdentify = 0xB0;
constexpr uint8_t kReqDone = 0xB1;
constexpr uint8_t kReqI2cWrite = 0xBA;
constexpr uint8_t kReqI2cRead = 0xBB;
constexpr uint8_t kReqSpiWrite = 0xC2;
constexpr uint8_t kReqSpiErase = 0xC4;  // OUT: erase a sector; IN: status
constexpr uint8_t kTypeOut = 0x40;
constexpr uint8_t kTypeIn = 0xC0;
constexpr unsigned kVendorTimeoutMs = 5000;

constexpr size_t kPiece = 2048;
constexpr size_t kI2cChip = 65536;
constexpr size_t kI2cDevices = 8;  // device indices 0-7 on the controller's I2C bus
constexpr size_t kSpiPage = 256;
constexpr size_t kSpiSector = 65536;
constexpr int kSpiStatusReads = 10;
constexpr int kProgrammerRounds = 5;

constexpr uint16_t kCypressVendor = 0x04B4;
constexpr uint16_t kControllerProducts[] = {0x4720, 0x00F3, 0x0053};

void info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

void error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

uint16_t low16(uint64_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
uint16_t high16(uint64_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }

// A zeroed image buffer, or empty when memory runs out.
std::vector<uint8_t> imageBuffer() {
  try {
    return std::vector<uint8_t>(fx3::kMaxImageSize, 0);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

bool isProgrammer(cyusb_handle* h) {
  unsigned char id[8] = {};
  int r = cyusb_control_transfer(h, kTypeIn, kReqIdentify, 0, 0, id, sizeof id, kVendorTimeoutMs);
  return r >= 7 && strncasecmp(reinterpret_cast<const char*>(id), "FX3PROG", 7) == 0;
}

enum class I2cResult { Ok, WriteFailed, VerifyFailed };

// Writes length bytes to EEPROM device from byte address 0, then reads them
// back and compares.
I2cResult i2cWriteVerify(cyusb_handle* h, uint16_t device, const uint8_t* data, size_t length) {
  for (size_t done = 0; done < length; done += kPiece) {
    const auto piece = static_cast<uint16_t>(std::min(kPiece, length - done));
    int r = cyusb_control_transfer(h, kTypeOut, kReqI2cWrite, device, static_cast<uint16_t>(done),
                                   const_cast<uint8_t*>(data + done), piece, kVendorTimeoutMs);
    if (r != piece) {
      error("Error: I2C write failed\n");
      return I2cResult::WriteFailed;
    }
  }
  uint8_t readBack[kPiece];
  for (size_t done = 0; done < length; done += kPiece) {
    const auto piece = static_cast<uint16_t>(std::min(kPiece, length - done));
    int r = cyusb_control_transfer(h, kTypeIn, kReqI2cRead, device, static_cast<uint16_t>(done), readBack,
                                   piece, kVendorTimeoutMs);
    if (r != piece) {
      error("Error: I2C read failed\n");
      return I2cResult::VerifyFailed;
    }
    if (std::memcmp(readBack, data + done, piece) != 0) {
      error("Error: Failed to read expected data from I2C EEPROM\n");
      return I2cResult::VerifyFailed;
    }
  }
  return I2cResult::Ok;
}

// Erases one 64 KiB sector and waits until the flash is idle again:
// 0, -1 erase, -2 status read, -3 still busy.
int spiEraseSector(cyusb_handle* h, uint16_t sector) {
  int r = cyusb_control_transfer(h, kTypeOut, kReqSpiErase, 1, sector, nullptr, 0, kVendorTimeoutMs);
  if (r != 0) {
    error("Error: SPI sector erase failed\n");
    return -1;
  }
  unsigned char status = 0;
  int reads = 0;
  do {
    r = cyusb_control_transfer(h, kTypeIn, kReqSpiErase, 0, 0, &status, 1, kVendorTimeoutMs);
    if (r != 1) {
      error("Error: SPI status read failed\n");
      return -2;
    }
    platform().sleepMs(1000);
    ++reads;
  } while (status != 0 && reads < kSpiStatusReads);
  if (status != 0) {
    error("Error: Timed out on SPI status read\n");
    return -3;
  }
  info("Info: Erased sector %d of SPI flash\n", sector);
  return 0;
}

size_t roundUp(size_t value, size_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// What the EEPROMs behind the controller hold: eight parts of the image's
// size on device indices 0-7, or four 128 KiB parts that each answer at two
// indices four apart.
size_t i2cCapacity(size_t chipSize) {
  return chipSize <= kI2cChip ? kI2cDevices * chipSize : kI2cDevices / 2 * chipSize;
}

enum class ImageCheck { Ok, Malformed, BadChecksum };

// Walks every section of an image already read and compares the checksum,
// printing what is wrong.
ImageCheck checkImage(const uint8_t* image, size_t size, const char* path, fx3::ImageLayout& layout) {
  switch (fx3::checkWholeImage(image, size, layout)) {
    case fx3::ImageStatus::Ok:
      return ImageCheck::Ok;
    case fx3::ImageStatus::BadChecksum:
      error("Error: Checksum error in firmware binary\n");
      return ImageCheck::BadChecksum;
    case fx3::ImageStatus::NoTerminator:
      error("Error: Firmware image %s has no end section\n", path);
      return ImageCheck::Malformed;
    case fx3::ImageStatus::BadAddress:
      error("Error: Section of firmware image %s runs past the end of the address space\n", path);
      return ImageCheck::Malformed;
    case fx3::ImageStatus::TruncatedSection:
      error("Error: Section of firmware image %s runs past the end of the file\n", path);
      return ImageCheck::Malformed;
    default:
      error("Error: Firmware image %s has no valid header\n", path);
      return ImageCheck::Malformed;
  }
}

}  // namespace

std::string flashProgrammerImagePath() {
  const char* root = std::getenv("CYUSB_ROOT");
  if (root) return std::string(root) + "/fx3_images/cyfxflashprog.img";
  return "fx3_images/cyfxflashprog.img";
}

int read_firmware_image(const char* path, uint8_t* buffer, int* i2cSize, size_t* fileSize) {
  struct stat st {};
  if (!path || platform().stat(path, &st) != 0) {
    error("Error: Failed to stat file %s\n", path ? path : "");
    return -1;
  }
  if (st.st_size > static_cast<off_t>(fx3::kMaxImageSize)) {
    error("Error: File size exceeds maximum firmware image size\n");
    return -2;
  }
  std::vector<uint8_t> bytes;
  switch (readFileBytes(path, fx3::kMaxImageSize, bytes)) {
    case FileBytesResult::Ok:
      break;
    case FileBytesResult::TooLarge:
      error("Error: File size exceeds maximum firmware image size\n");
      return -2;
    default:
      error("Error: File not found\n");
      return -3;
  }
  uint32_t eepromSize = 0;
  switch (fx3::checkImageHeader(bytes.data(), bytes.size(), &eepromSize)) {
    case fx3::ImageStatus::Ok:
      break;
    case fx3::ImageStatus::NotExecutable:
      error("Error: Image does not contain executable code\n");
      return -5;
    case fx3::ImageStatus::WrongType:
      error("Error: Not a normal FW binary with checksum\n");
      return -6;
    default:
      error("Error: Image does not have 'CY' at start.\n");
      return -4;
  }
  std::memcpy(buffer, bytes.data(), bytes.size());
  if (i2cSize) *i2cSize = static_cast<int>(eepromSize);
  if (fileSize) *fileSize = bytes.size();
  return 0;
}

int fx3_usbboot_download(cyusb_handle* h, const char* path) {
  std::vector<uint8_t> buffer = imageBuffer();
  if (buffer.empty()) {
    error("Error: Failed to allocate buffer to store firmware binary\n");
    return -1;
  }
  size_t size = 0;
  if (read_firmware_image(path, buffer.data(), nullptr, &size) != 0) {
    error("Error: Failed to read firmware file %s\n", path ? path : "");
    return -2;
  }

  // The whole image, every section and the checksum, is checked before the
  // first byte goes to the controller: a broken image must not leave half a
  // program in its RAM.
  fx3::ImageLayout layout;
  switch (checkImage(buffer.data(), size, path, layout)) {
    case ImageCheck::Ok:
      break;
    case ImageCheck::BadChecksum:
      return -4;
    case ImageCheck::Malformed:
      return -2;
  }

  for (const auto& section : layout.sections) {
    for (size_t done = 0; done < section.length; done += kPiece) {
      const auto piece = static_cast<uint16_t>(std::min(kPiece, section.length - done));
      const uint64_t address = uint64_t{section.address} + done;
      int r = cyusb_control_transfer(h, kTypeOut, kReqRamWrite, low16(address), high16(address),
                                     buffer.data() + section.offset + done, piece, kVendorTimeoutMs);
      if (r != piece) {
        error("Error: Vendor write to FX3 RAM failed\n");
        error("Error: Failed to download data to FX3 RAM\n");
        return -3;
      }
    }
  }

  int r = cyusb_control_transfer(h, kTypeOut, kReqRamWrite, low16(layout.entryAddress),
                                 high16(layout.entryAddress), nullptr, 0, kVendorTimeoutMs);
  if (r != 0) info("Info: Ignored error in control transfer: %d\n", r);
  return 0;
}

int get_fx3_prog_handle(cyusb_handle** h) {
  if (isProgrammer(*h)) {
    info("Info: Found FX3 flash programmer\n");
    return 0;
  }
  info("Info: Current device is not the FX3 flash programmer\n");
  info("Info: Trying to download flash programmer to RAM\n");

  const std::string image = flashProgrammerImagePath();
  struct stat st {};
  if (platform().stat(image.c_str(), &st) != 0) {
    error("Error: Failed to find cyfxflashprog.img file\n");
    return -1;
  }
  if (fx3_usbboot_download(*h, image.c_str()) != 0) {
    error("Error: Failed to download flash prog utility\n");
    return -1;
  }

  // The controller now re-enumerates as the programmer on the same bus at a
  // new address: every handle of the layer is stale, and a device that was
  // on the bus before (another controller, perhaps already running the
  // programmer) is not this one.
  const int bus = cyusb_get_busnumber(*h);
  std::vector<int> before = {cyusb_get_devaddr(*h)};
  for (int i = 0; i < cyusb_device_count(); ++i)
    if (const cyusb_dev* dev = cyusb_device(i)) before.push_back(dev->devaddr);
  cyusb_close();
  *h = nullptr;
  for (int round = 0; round < kProgrammerRounds; ++round) {
    platform().sleepMs(1000);
    const int count = cyusb_open();
    for (int i = 0; i < count; ++i) {
      const cyusb_dev* dev = cyusb_device(i);
      if (!dev || dev->vid != kCypressVendor || dev->busnum != bus) continue;
      if (std::find(before.begin(), before.end(), dev->devaddr) != before.end()) continue;
      if (isProgrammer(dev->handle)) {
        *h = dev->handle;
        info("Info: Got handle to FX3 flash programmer\n");
        return 0;
      }
    }
    cyusb_close();
  }
  error("Error: Failed to get handle to flash programmer\n");
  return -2;
}

int fx3_i2cboot_download(cyusb_handle** h, const char* path) {
  // The image is read and checked whole, and its size against the parts,
  // before the programmer is loaded and anything is written.
  std::vector<uint8_t> buffer = imageBuffer();
  int eepromSize = 0;
  size_t size = 0;
  fx3::ImageLayout layout;
  if (buffer.empty() || read_firmware_image(path, buffer.data(), &eepromSize, &size) != 0 ||
      checkImage(buffer.data(), size, path, layout) != ImageCheck::Ok) {
    error("Error: File %s does not contain valid FX3 firmware image\n", path ? path : "");
    return -2;
  }
  // The image limit is a multiple of 64, so the rounded length stays in the buffer.
  const size_t length = roundUp(size, 64);
  const auto chipSize = static_cast<size_t>(eepromSize);
  const size_t capacity = i2cCapacity(chipSize);
  if (length > capacity) {
    error("Error: Firmware image of %zu bytes does not fit the I2C EEPROM of %zu bytes\n", length, capacity);
    return -2;
  }
  if (get_fx3_prog_handle(h) != 0) {
    error("Error: FX3 flash programmer not found\n");
    return -1;
  }
  info("Info: Writing firmware image to I2C EEPROM\n");
  size_t offset = 0;
  for (uint16_t device = 0; offset < length; ++device) {
    const size_t n = std::min(chipSize, length - offset);
    I2cResult r;
    if (n <= kI2cChip) {
      r = i2cWriteVerify(*h, device, buffer.data() + offset, n);
    } else {
      // A 128 KiB part answers at two device indices, four apart.
      r = i2cWriteVerify(*h, device, buffer.data() + offset, kI2cChip);
      if (r == I2cResult::Ok)
        r = i2cWriteVerify(*h, static_cast<uint16_t>(device + 4), buffer.data() + offset + kI2cChip,
                           n - kI2cChip);
    }
    if (r == I2cResult::WriteFailed) {
      error("Error: Write to I2C EEPROM failed\n");
      return -4;
    }
    if (r == I2cResult::VerifyFailed) {
      error("Error: Read-verify from I2C EEPROM failed\n");
      return -3;
    }
    offset += n;
  }
  info("Info: I2C programming completed\n");
  return 0;
}

int fx3_spiboot_download(cyusb_handle** h, const char* path) {
  // The image is read and checked whole before the programmer is loaded and
  // the first sector is erased.
  std::vector<uint8_t> buffer = imageBuffer();
  if (buffer.empty()) {
    error("Error: Failed to allocate buffer to store firmware binary\n");
    return -2;
  }
  size_t size = 0;
  fx3::ImageLayout layout;
  if (read_firmware_image(path, buffer.data(), nullptr, &size) != 0 ||
      checkImage(buffer.data(), size, path, layout) != ImageCheck::Ok) {
    error("Error: File %s does not contain valid FX3 firmware image\n", path ? path : "");
    return -3;
  }
  if (get_fx3_prog_handle(h) != 0) {
    error("Error: FX3 flash programmer not found\n");
    return -1;
  }

  const size_t length = roundUp(size, kSpiPage);
  const size_t sectors = (length + kSpiSector - 1) / kSpiSector;
  for (size_t sector = 0; sector < sectors; ++sector) {
    if (spiEraseSector(*h, static_cast<uint16_t>(sector)) != 0) {
      error("Error: Failed to erase SPI flash\n");
      return -4;
    }
  }
  for (size_t done = 0; done < length; done += kPiece) {
    const auto piece = static_cast<uint16_t>(std::min(kPiece, length - done));
    int r = cyusb_control_transfer(*h, kTypeOut, kReqSpiWrite, 0, static_cast<uint16_t>(done / kSpiPage),
                                   buffer.data() + done, piece, kVendorTimeoutMs);
    if (r != piece) {
      error("Error: Write to SPI flash failed\n");
      error("Error: SPI write failed\n");
      return -1;
    }
  }
  info("Info: SPI flash programming completed\n");
  return 0;
}

void print_usage_info(const char* program) {
  std::printf("%s: FX3 firmware programmer\n\n", program);
  std::printf("Usage: %s <target> <image file>\n\n", program);
  std::printf("Targets:\n  RAM  the controller's RAM\n  I2C  the I2C EEPROM\n  SPI  the SPI flash\n");
}

}  // namespace optavo

namespace {

// Serialises firmware downloads: the access layer's tables are process-wide.
std::mutex g_downloadMutex;

// Releases the access layer however the download ends.
struct LayerGuard {
  ~LayerGuard() { optavo::cyusb_close(); }
};

// The devices found at the start, taken before any of them is opened again
// (which rewrites the table). Bus and address follow each one across the
// re-opening of the layer.
struct FoundDevice {
  int index;
  bool hasHandle;
  uint16_t productId;
  int bus;
  int address;
};

bool isController(uint16_t productId) {
  return std::find(std::begin(optavo::kControllerProducts), std::end(optavo::kControllerProducts),
                   productId) != std::end(optavo::kControllerProducts);
}

FoundDevice found(int index) {
  optavo::cyusb_handle* h = optavo::cyusb_gethandle(index);
  const optavo::cyusb_dev* dev = optavo::cyusb_device(index);
  return {index, h != nullptr, h ? optavo::cyusb_getproduct(h) : uint16_t{0}, dev ? dev->busnum : -1,
          dev ? dev->devaddr : -1};
}

// Opens the layer again and gives the handle of the device at the bus and
// address, or nullptr (printed) when it is no longer there. `listed` tells
// how the layer found it: by the configuration file, or alone by its ids.
optavo::cyusb_handle* reopen(const FoundDevice& dev, bool listed) {
  using namespace optavo;
  const int count = listed ? cyusb_open() : cyusb_open(kCypressVendor, dev.productId);
  for (int i = 0; i < count; ++i) {
    const cyusb_dev* d = cyusb_device(i);
    if (d && d->busnum == dev.bus && d->devaddr == dev.address) return d->handle;
  }
  error("Error: Device %d (bus %d, address %d) is no longer there\n", dev.index, dev.bus, dev.address);
  return nullptr;
}

}  // namespace

OC_API int OcStartFWDownload(FX3_FW_TARGET target, const char* path) {
  using namespace optavo;
  try {
    std::lock_guard<std::mutex> lock(g_downloadMutex);
    if (target == FW_TARGET_NONE || !path) {
      OPLOG_ERROR("Error: Firmware binary or target not specified");
      return -1;
    }
    LayerGuard guard;

    std::vector<FoundDevice> devices;
    const int count = cyusb_open();
    const bool listed = count > 0;
    if (listed) {
      OPLOG_INFO("Found %d device(s)", count);
      for (int i = 0; i < count; ++i) devices.push_back(found(i));
    } else {
      OPLOG_WARN("No devices found");
      const int r = cyusb_open(kCypressVendor, 0x4720);
      if (r == -13) {
        OPLOG_ERROR("Error in initializing libusb library");
        return -13;
      }
      if (r == -19) {
        OPLOG_ERROR("No Device not found");
        return -19;
      }
      OPLOG_INFO("Found device");
      platform().sleepMs(1);
      devices.push_back(found(0));
    }

    // Every controller is programmed once, in table order; the result is
    // the first failure, so a failed controller is never hidden behind a
    // healthy one.
    int result = -19;  // stays so when no device is a USB controller
    int programmed = 0;
    int failures = 0;
    std::string failed;  // their indices
    for (const FoundDevice& dev : devices) {
      if (!dev.hasHandle) {
        OPLOG_ERROR("Error: Failed to get device");
        continue;
      }
      info("Found device %d\n", dev.index);
      if (!isController(dev.productId)) continue;

      cyusb_handle* h = reopen(dev, listed);
      int r = -19;
      int errorName = r;  // the code whose name the failure log gives
      if (h) {
        switch (target) {
          case FW_TARGET_SPI:
            r = errorName = fx3_spiboot_download(&h, path);
            break;
          case FW_TARGET_RAM:
            r = errorName = fx3_usbboot_download(h, path);
            break;
          case FW_TARGET_I2C:
            r = errorName = fx3_i2cboot_download(&h, path);
            break;
          default:
            OPLOG_ERROR("Error: Invalid target specified");
            r = -1;
            errorName = 1;  // "FAILED"
            break;
        }
      }
      if (programmed++ == 0 || (result == 0 && r != 0)) result = r;

      if (r != 0) {
        OPLOG_ERROR("Error: FX3 firmware programming failed on device %d (bus %d, address %d)", dev.index,
                    dev.bus, dev.address);
        const std::string text =
            errorName >= 0 && errorName <= 9
                ? "Error: Firmware download failed unexpectedly with error code: " +
                      m_FWDWNLOAD_ERROR_MSG[errorName]
                : std::string(
                      "Error: Firmware download failed unexpectedly with error code: -1 (unknown error)");
        OPLOG_ERROR("%s", text.c_str());
        failed += (failures++ ? ", " : "") + std::to_string(dev.index);
      } else {
        OPLOG_DEBUG("FX3 firmware programming completed");
        platform().sleepMs(100);
        unsigned char done = 0;
        cyusb_control_transfer(h, kTypeOut, kReqDone, 0, 0, &done, 1, 1000);
      }
    }
    if (!programmed) OPLOG_ERROR("No devices found");
    if (failures)
      OPLOG_ERROR("Error: %d of %d USB controller(s) failed: device(s) %s", failures, programmed,
                  failed.c_str());
    return result;
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    return -1;
  }
}
