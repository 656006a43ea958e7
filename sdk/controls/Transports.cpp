// Device transports: the UVC extension unit of a USB camera, the ISP's
// 16-bit registers, generic I2C behind the camera, V4L2 controls on the
// sub-device and the image sensor's registers behind the AP1302.
//
// Every operation is synchronous and returns 0 or -1. i2c-dev and sub-device
// nodes are opened and closed per call; the video node belongs to the session.
#include "controls/Transports.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "OpLog.h"
#include "OptavoCam.h"
#include "platform/Platform.h"

using optavo::platform;
using optavo::UniqueFd;

static_assert(sizeof(uvc_xu_control_query) == 16, "uvc_xu_control_query layout");
static_assert(UVCIOC_CTRL_QUERY == 0xC0107521, "UVCIOC_CTRL_QUERY");
static_assert(I2C_RETRIES == 0x0701 && I2C_TIMEOUT == 0x0702, "i2c-dev set-up ioctls");
static_assert(I2C_SLAVE_FORCE == 0x0706 && I2C_RDWR == 0x0707, "i2c-dev transfer ioctls");
static_assert(VIDIOC_G_CTRL == 0xC008561B && VIDIOC_S_CTRL == 0xC008561C, "V4L2 control ioctls");

namespace {

constexpr uint8_t kSetCur = 0x01;
constexpr uint8_t kGetCur = 0x81;

// i2c-dev set-up of the register transfers: the kernel's own retries, and
// the time-out in units of 10 ms (1.5 s).
constexpr unsigned long kLinuxRetries = 5;
constexpr unsigned long kLinuxTimeout = 150;
// Our own attempts at one transfer, 1 ms apart.
constexpr int kTransferAttempts = 10;
// Transfer buffer of an i2c-dev register write: prefix and data.
constexpr size_t kLinuxWriteBuffer = 256;

// Set-up of the bus-addressed transfers.
constexpr unsigned long kBusRetries = 3;
constexpr unsigned long kBusTimeout = 150;
constexpr int kHeaderAttempts = 5;
constexpr unsigned kHeaderAttemptPauseMs = 10;

// Longest sub-device path the V4L2 control operations open.
constexpr size_t kMaxSubdevPath = 31;

// Highest 7-bit I2C address.
constexpr uint8_t kMaxI2cAddress = 0x7F;

// The I2C address of the ISP register file of a USB QAMS module.
constexpr uint8_t kUsbQamsAddress = 0x48;

int extensionQuery(int fd, uint8_t selector, uint8_t query, uint16_t size, uint8_t* data) {
  uvc_xu_control_query xu{};
  xu.unit = optavo::xu::kUnit;
  xu.selector = selector;
  xu.query = query;
  xu.size = size;
  xu.data = data;
  // The calling operation logs a failure, under its own name.
  return platform().ioctl(fd, UVCIOC_CTRL_QUERY, &xu) != 0 ? -1 : 0;
}

void* ioctlValue(unsigned long value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }

// The register prefix of an i2c-dev register access: the low byte, the
// register big-endian, or the 32-bit address 0xF000xxxx of the QAMS
// register space. Returns its length, or 0 for a length we don't speak.
size_t registerPrefix(uint8_t regLength, uint16_t reg, uint8_t* prefix) {
  const uint8_t high = static_cast<uint8_t>(reg >> 8);
  const uint8_t low = static_cast<uint8_t>(reg & 0xFF);
  switch (regLength) {
    case 1:
      prefix[0] = low;
      return 1;
    case 2:
      prefix[0] = high;
      prefix[1] = low;
      return 2;
    case 4:
      prefix[0] = 0xF0;
      prefix[1] = 0x00;
      prefix[2] = high;
      prefix[3] = low;
      return 4;
    default:
      return 0;
  }
}

// Opens /dev/i2c-<bus> for a register transfer and sets its retries and
// time-out; an invalid descriptor after logging on failure.
UniqueFd openRegisterBus(int bus) {
  char path[32];
  std::snprintf(path, sizeof path, "/dev/i2c-%d", bus);
  UniqueFd fd(platform().open(path, O_RDWR));
  if (!fd.valid()) {
    OPLOG_ERROR("Failed to open the bus.");
    return fd;
  }
  if (platform().ioctl(fd.get(), I2C_RETRIES, ioctlValue(kLinuxRetries)) < 0) {
    OPLOG_ERROR("Failed to set retry times.");
    return UniqueFd();
  }
  if (platform().ioctl(fd.get(), I2C_TIMEOUT, ioctlValue(kLinuxTimeout)) < 0) {
    OPLOG_ERROR("Failed to set timeout.");
    return UniqueFd();
  }
  return fd;
}

// One I2C_RDWR transfer, tried up to ten times 1 ms apart.
int transferWithRetries(int fd, i2c_msg* messages, uint32_t count) {
  i2c_rdwr_ioctl_data transfer{messages, count};
  for (int attempt = 1; attempt <= kTransferAttempts; ++attempt) {
    if (platform().ioctl(fd, I2C_RDWR, &transfer) >= 0) return 0;
    int saved = errno;
    if (attempt == kTransferAttempts) {
      OPLOG_ERROR("Failed to write to the i2c bus: %s", std::strerror(saved));
      errno = saved;
      return -1;
    }
    platform().sleepMs(1);
    errno = saved;
  }
  return -1;
}

// The I2C address of the ISP, from the session's hexadecimal sub-address
// text ("0x" allowed). Throws std::invalid_argument or std::out_of_range.
uint8_t ispAddress(const std::string& text) { return static_cast<uint8_t>(std::stoi(text, nullptr, 16)); }

// The AP1302's window onto the image sensor's registers.
constexpr uint16_t kWindowStatus = 0x60AC;  // command (written last) and status
constexpr uint16_t kWindowData = 0x60A4;    // read result
constexpr uint16_t kIspId = 0x0000;
constexpr int kWindowPolls = 19;

struct WindowWrite {
  uint16_t reg;
  uint16_t value;
};

// Waits until the window is idle (low three status bits clear); false when
// it is still busy after the last poll. A failed read counts as busy.
bool waitWindowIdle(OptavoCam& cam) {
  for (int poll = 0; poll < kWindowPolls; ++poll) {
    uint16_t status = 0;
    if (cam.UVC_AP1302_I2C_Read(kWindowStatus, status) == 0 && (status & 0x7) == 0) return true;
  }
  return false;
}

// Writes the window registers in order; a failed write fails the command,
// so that it is never started with a half-written window.
bool writeWindow(OptavoCam& cam, const WindowWrite* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (cam.UVC_AP1302_I2C_Write(rows[i].reg, rows[i].value) != 0) {
      OPLOG_ERROR("Failed to write sensor window register 0x%04X", rows[i].reg);
      return false;
    }
  }
  return true;
}

}  // namespace

int write_to_UVC_extension(int fd, uint8_t selector, uint16_t size, uint8_t* data) {
  return extensionQuery(fd, selector, kSetCur, size, data);
}

int read_from_UVC_extension(int fd, uint8_t selector, uint16_t size, uint8_t* data) {
  return extensionQuery(fd, selector, kGetCur, size, data);
}

int OptavoCam::UVC_AP1302_I2C_Read(uint16_t reg, uint16_t& value) {
  OPLOG_TRACE("i2c_subaddr: %s", i2c_subaddr.c_str());
  uint8_t address = 0;
  try {
    address = ispAddress(i2c_subaddr);
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    return -1;
  }

  if (isMipi_) {
    uint8_t bytes[2] = {};
    if (LinuxI2CRead(address, isQAMS_ ? 4 : 2, reg, sizeof bytes, bytes) != 0) {
      OPLOG_ERROR("Failed to read from the i2c bus: %s", std::strerror(errno));
      return -1;
    }
    value = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    return 0;
  }

  // USB: latch the register with a read request, then fetch its value. A
  // request that did not go out would return the previously latched value.
  uint8_t packet[5] = {1, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF), 0, 0};
  if (write_to_UVC_extension(deviceFd_, optavo::xu::kIspRegister, sizeof packet, packet) != 0) {
    OPLOG_ERROR("Write extension fail: %s", std::strerror(errno));
    return -1;
  }
  packet[0] = 1;
  packet[3] = 0;
  packet[4] = 0;
  if (read_from_UVC_extension(deviceFd_, optavo::xu::kIspRegister, sizeof packet, packet) != 0) {
    OPLOG_ERROR("Write extension fail: %s", std::strerror(errno));
    return -1;
  }
  value = static_cast<uint16_t>(packet[3] << 8 | packet[4]);
  return 0;
}

int OptavoCam::UVC_AP1302_I2C_Write(uint16_t reg, uint16_t value) {
  OPLOG_TRACE("i2c_subaddr: %s", i2c_subaddr.c_str());
  uint8_t address = 0;
  try {
    address = ispAddress(i2c_subaddr);
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    return -1;
  }

  uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
  if (isMipi_) {
    if (LinuxI2CWrite(address, isQAMS_ ? 4 : 2, reg, sizeof bytes, bytes) != 0) {
      OPLOG_ERROR("Failed to write to the i2c bus: %s", std::strerror(errno));
      return -1;
    }
    return 0;
  }
  if (isQAMS_) {
    // The QAMS firmware takes register writes as I2C writes to the module.
    if (GenI2CWrite(kUsbQamsAddress, 2, reg, sizeof bytes, bytes) != 0) {
      OPLOG_ERROR("Failed to write register 0x%04X", reg);
      return -1;
    }
    return 0;
  }
  uint8_t packet[5] = {0, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF), bytes[0],
                       bytes[1]};
  if (write_to_UVC_extension(deviceFd_, optavo::xu::kIspRegister, sizeof packet, packet) != 0) {
    OPLOG_ERROR("Write extension fail: %s", std::strerror(errno));
    return -1;
  }
  return 0;
}

int OptavoCam::GenI2CRead(uint8_t slave, uint8_t regLength, uint16_t reg, uint16_t length, uint8_t* data) {
  if (isMipi_) return LinuxI2CRead(slave, regLength, reg, length, data);
  if (slave > kMaxI2cAddress) {
    OPLOG_ERROR("I2C address 0x%02X is not a 7-bit address", slave);
    return -1;
  }

  const uint16_t size = shortPacket_ ? optavo::xu::kShortGenericPacket : optavo::xu::kGenericPacket;
  const unsigned limit = size - optavo::xu::kGenericPacketOverhead;
  if ((regLength != 1 && regLength != 2) || regLength + length > limit) return -1;
  if (data == nullptr && length > 0) return -1;

  uint8_t packet[optavo::xu::kGenericPacket] = {};
  packet[0] = static_cast<uint8_t>(slave << 1 | 1);
  packet[1] = regLength;
  if (regLength == 1) {
    packet[2] = static_cast<uint8_t>(reg & 0xFF);
  } else {
    packet[2] = static_cast<uint8_t>(reg >> 8);
    packet[3] = static_cast<uint8_t>(reg & 0xFF);
  }
  packet[2 + regLength] = static_cast<uint8_t>(length >> 8);
  packet[3 + regLength] = static_cast<uint8_t>(length & 0xFF);

  if (write_to_UVC_extension(deviceFd_, optavo::xu::kGenericI2c, size, packet) != 0) {
    OPLOG_ERROR("Write extension fail: %s", std::strerror(errno));
    return -1;
  }
  if (read_from_UVC_extension(deviceFd_, optavo::xu::kGenericI2c, size, packet) != 0) {
    OPLOG_ERROR("Read extension fail: %s", std::strerror(errno));
    return -1;
  }
  if (length > 0) std::memcpy(data, packet + 4 + regLength, length);
  return 0;
}

int OptavoCam::GenI2CWrite(uint8_t slave, uint8_t regLength, uint16_t reg, uint16_t length, uint8_t* data) {
  if (isMipi_) return LinuxI2CWrite(slave, regLength, reg, length, data);
  // The packet's first byte holds the address shifted by one: a larger
  // one would reach another device.
  if (slave > kMaxI2cAddress) {
    OPLOG_ERROR("I2C address 0x%02X is not a 7-bit address", slave);
    return -1;
  }

  // The packet carries a one-byte data length: more than 255 bytes would be
  // cut short, so they are refused.
  const uint16_t size = shortPacket_ ? optavo::xu::kShortGenericPacket : optavo::xu::kGenericPacket;
  const unsigned limit = size - optavo::xu::kGenericPacketOverhead;
  if ((regLength != 1 && regLength != 2) || regLength + length > limit || length > 0xFF) return -1;
  if (data == nullptr && length > 0) return -1;

  uint8_t packet[optavo::xu::kGenericPacket] = {};
  packet[0] = static_cast<uint8_t>(slave << 1);
  packet[1] = regLength;
  if (regLength == 1) {
    packet[2] = static_cast<uint8_t>(reg & 0xFF);
  } else {
    packet[2] = static_cast<uint8_t>(reg >> 8);
    packet[3] = static_cast<uint8_t>(reg & 0xFF);
  }
  packet[2 + regLength] = 0;
  packet[3 + regLength] = static_cast<uint8_t>(length);
  if (length > 0) std::memcpy(packet + 4 + regLength, data, length);

  if (write_to_UVC_extension(deviceFd_, optavo::xu::kGenericI2c, size, packet) != 0) {
    OPLOG_ERROR("Write extension fail: %s", std::strerror(errno));
    return -1;
  }
  return 0;
}

int OptavoCam::LinuxI2CRead(uint8_t slave, uint8_t regLength, uint16_t reg, uint16_t length, uint8_t* data) {
  if (i2c_idx < 0) return -1;
  if (data == nullptr && length > 0) return -1;

  UniqueFd fd = openRegisterBus(i2c_idx);
  if (!fd.valid()) return -1;

  uint8_t prefix[4] = {};
  const size_t prefixLength = registerPrefix(regLength, reg, prefix);
  if (prefixLength == 0) {
    OPLOG_ERROR("Invalid reglen.");
    return -1;
  }

  i2c_msg messages[2] = {};
  messages[0].addr = slave;
  messages[0].flags = 0;
  messages[0].len = static_cast<uint16_t>(prefixLength);
  messages[0].buf = prefix;
  messages[1].addr = slave;
  messages[1].flags = I2C_M_RD;
  messages[1].len = length;
  messages[1].buf = data;
  return transferWithRetries(fd.get(), messages, 2);
}

int OptavoCam::LinuxI2CWrite(uint8_t slave, uint8_t regLength, uint16_t reg, uint16_t length, uint8_t* data) {
  if (i2c_idx < 0) return -1;
  if (data == nullptr && length > 0) return -1;

  UniqueFd fd = openRegisterBus(i2c_idx);
  if (!fd.valid()) return -1;

  uint8_t buffer[kLinuxWriteBuffer] = {};
  const size_t prefixLength = registerPrefix(regLength, reg, buffer);
  if (prefixLength == 0) {
    OPLOG_ERROR("Failed to write register address");
    return -1;
  }
  if (prefixLength + length > sizeof buffer) {
    OPLOG_ERROR("Write of %u bytes does not fit one transfer of %zu bytes", static_cast<unsigned>(length),
                sizeof buffer - prefixLength);
    return -1;
  }
  if (length > 0) std::memcpy(buffer + prefixLength, data, length);

  i2c_msg message{};
  message.addr = slave;
  message.flags = 0;
  message.len = static_cast<uint16_t>(prefixLength + length);
  message.buf = buffer;
  return transferWithRetries(fd.get(), &message, 1);
}

int OptavoCam::subdeviceControl(unsigned long request, v4l2_control& control, const char* function,
                                int line) {
  if (subdevicePath_.size() > kMaxSubdevPath) {
    optavo::oplog().error("[%s][%d] Sub-device path too long: %s", function, line, subdevicePath_.c_str());
    return -1;
  }
  UniqueFd fd(platform().open(subdevicePath_.c_str(), O_RDWR));
  if (!fd.valid()) {
    optavo::oplog().trace("[%s][%d] %s open failed", function, line, subdevicePath_.c_str());
    return -1;
  }
  if (platform().ioctl(fd.get(), request, &control) != 0) {
    optavo::oplog().trace("[%s][%d] %s ioctl failed", function, line, subdevicePath_.c_str());
    return -1;
  }
  return 0;
}

int OptavoCam::V4L2_Read(v4l2_control& control) {
  return subdeviceControl(VIDIOC_G_CTRL, control, __func__, __LINE__);
}

int OptavoCam::V4L2_Write(v4l2_control control) {
  return subdeviceControl(VIDIOC_S_CTRL, control, __func__, __LINE__);
}

int OptavoCam::AdvWriteSensorRegister(uint16_t sensorSlave, uint16_t reg, uint16_t value) {
  if (!waitWindowIdle(*this)) {
    OPLOG_ERROR("I2C BUS 1 Check Fail!");
    return -1;
  }
  const WindowWrite window[] = {
      {0x60A8, 0},
      {0x60AA, 2},
      {0x60A0, 0},
      {0x60A2, value},
      {0x60A4, static_cast<uint16_t>(sensorSlave | 0xF300)},
      {0x60A6, reg},
      {kWindowStatus, 0x0301},
  };
  if (!writeWindow(*this, window, sizeof window / sizeof window[0])) return -1;

  uint16_t ispId = 0;
  if (UVC_AP1302_I2C_Read(kIspId, ispId) != 0) {
    OPLOG_ERROR("Check ISP ID Fail!");
    return -1;
  }
  OPLOG_DEBUG("ISP IS WORKING! ISP_ID:0x%04X", ispId);

  if (!waitWindowIdle(*this)) {
    OPLOG_ERROR("Check Status Fail!");
    return -1;
  }
  OPLOG_DEBUG("AdvWriteSensorRegister Success. Sensor Reg=0x%04x, Data=0x%04x", reg, value);
  return 0;
}

int OptavoCam::AdvReadSensorRegister(uint16_t sensorSlave, uint16_t reg, uint16_t& value) {
  if (!waitWindowIdle(*this)) {
    OPLOG_ERROR("I2C BUS 1 Check Fail!");
    return -1;
  }
  const WindowWrite window[] = {
      {0x60A8, 0},
      {0x60AA, 2},
      {0x60A0, static_cast<uint16_t>(sensorSlave | 0x0300)},
      {0x60A2, reg},
      {0x60A4, 0},
      {0x60A6, kWindowData},
      {kWindowStatus, 0x6032},
  };
  if (!writeWindow(*this, window, sizeof window / sizeof window[0])) return -1;

  if (!waitWindowIdle(*this)) {
    OPLOG_ERROR("Check Status Fail!");
    return -1;
  }
  uint16_t data = 0;
  if (UVC_AP1302_I2C_Read(kWindowData, data) != 0) {
    OPLOG_ERROR("Failed to read sensor window data");
    return -1;
  }
  value = data;
  return 0;
}

int OptavoCam::I2CWrite(int bus, int slave, uint8_t* buffer, int length) {
  if (length < 0 || (buffer == nullptr && length > 0)) return -1;
  char path[32];
  std::snprintf(path, sizeof path, "/dev/i2c-%d", bus);
  UniqueFd fd(platform().open(path, O_RDWR));
  if (!fd.valid()) {
    OPLOG_ERROR("Failed to open the bus %s.", path);
    return -1;
  }
  if (platform().ioctl(fd.get(), I2C_SLAVE_FORCE, ioctlValue(static_cast<unsigned long>(slave))) < 0) {
    OPLOG_ERROR("Failed to acquire bus access and/or talk to slave.");
    return -1;
  }
  if (platform().ioctl(fd.get(), I2C_TIMEOUT, ioctlValue(kBusTimeout)) < 0) {
    OPLOG_ERROR("Failed to set timeout.");
    return -1;
  }
  if (platform().ioctl(fd.get(), I2C_RETRIES, ioctlValue(kBusRetries)) < 0) {
    OPLOG_ERROR("Failed to set retry times.");
    return -1;
  }
  if (platform().write(fd.get(), buffer, static_cast<size_t>(length)) != length) {
    std::fprintf(stderr, "Failed to write data\n");
    return -1;
  }
  return 0;
}

int OptavoCam::I2CRead(int bus, int slave, uint8_t* buffer, int length) {
  if (length < 0 || length > 0xFFFF || (buffer == nullptr && length > 0)) return -1;
  char path[32];
  std::snprintf(path, sizeof path, "/dev/i2c-%d", bus);
  UniqueFd fd(platform().open(path, O_RDWR));
  if (!fd.valid()) {
    OPLOG_ERROR("Failed to open the bus.");
    return -1;
  }
  if (platform().ioctl(fd.get(), I2C_SLAVE_FORCE, ioctlValue(static_cast<unsigned long>(slave))) < 0) {
    OPLOG_ERROR("Failed to acquire bus access and/or talk to slave.");
    return -1;
  }
  if (platform().ioctl(fd.get(), I2C_TIMEOUT, ioctlValue(kBusTimeout)) < 0) {
    OPLOG_ERROR("Failed to set timeout.");
    return -1;
  }
  if (platform().ioctl(fd.get(), I2C_RETRIES, ioctlValue(kBusRetries)) < 0) {
    OPLOG_ERROR("Failed to set retry times.");
    return -1;
  }
  i2c_msg message{};
  message.addr = static_cast<uint16_t>(slave);
  message.flags = I2C_M_RD;
  message.len = static_cast<uint16_t>(length);
  message.buf = buffer;
  i2c_rdwr_ioctl_data transfer{&message, 1};
  if (platform().ioctl(fd.get(), I2C_RDWR, &transfer) < 0) {
    std::printf("Failed to read data: %s\n", std::strerror(errno));
    return -1;
  }
  return 0;
}

int OptavoCam::I2CHeaderReadname(int bus, uint8_t slave, uint8_t regLength, uint16_t reg, uint16_t length,
                                 uint8_t* buffer) {
  if (buffer == nullptr && length > 0) return -1;
  char path[32];
  std::snprintf(path, sizeof path, "/dev/i2c-%d", bus);
  UniqueFd fd(platform().open(path, O_RDWR));
  if (!fd.valid()) {
    OPLOG_ERROR("Failed to open the bus.");
    return -1;
  }
  if (platform().ioctl(fd.get(), I2C_SLAVE_FORCE, ioctlValue(slave)) < 0) {
    OPLOG_ERROR("Failed to acquire bus access and/or talk to slave.");
    return -1;
  }

  uint8_t address[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF)};
  if (regLength == 1) {
    if (platform().write(fd.get(), &address[1], 1) != 1) return -1;
  } else if (regLength == 2) {
    bool written = false;
    for (int attempt = 0; attempt < kHeaderAttempts && !written; ++attempt) {
      if (attempt > 0) platform().sleepMs(kHeaderAttemptPauseMs);
      written = platform().write(fd.get(), address, sizeof address) == static_cast<ssize_t>(sizeof address);
    }
    if (!written) return -1;
  } else {
    OPLOG_ERROR("Failed to Write the register address.");
    return -1;
  }

  for (int attempt = 0; attempt < kHeaderAttempts; ++attempt) {
    if (attempt > 0) platform().sleepMs(kHeaderAttemptPauseMs);
    if (platform().read(fd.get(), buffer, length) == static_cast<ssize_t>(length)) return 0;
  }
  return -1;
}
