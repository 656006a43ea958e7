// The vendor extension unit of a USB camera's controller (types
// "ap1302-usb" and "qams-usb"), as the uvcvideo driver exposes it through
// its extension-unit query. The controller forwards register and I2C
// requests to the devices on the camera's internal I2C bus.
//
// Driver rules (uvcvideo's checks, in its order): a unit other than 3 or
// an unknown selector fails with ENOENT; a query other than SET_CUR (0x01),
// GET_CUR (0x81), GET_LEN (0x85: the size, 2 bytes little-endian) or
// GET_INFO (0x86: 1 byte, bit 0 GET, bit 1 SET) with EINVAL; a size that
// differs from the control's size with ENOBUFS; SET_CUR on a read-only
// control or GET_CUR on a write-only one with EBADRQC. A request that the
// controller cannot carry out on its bus (no device at the address, no
// acknowledge, a malformed packet) fails with EIO.
//
// Extension unit 3:
//   1  GET 4  firmware version of the controller ("firmware_version",
//             default 23.03.03.08). Also answers a 2-byte query with the
//             first two bytes, as older controllers took it;
//             "firmware_version_size": 2 makes a controller whose control
//             is 2 bytes (a 4-byte query then fails with ENOBUFS).
//   2  SET 1  value 1: the camera leaves UVC operation for its firmware
//             program mode; every later query fails with ENODEV, as the
//             device is gone from the bus. Other values are ignored. A
//             camera linked to its USB controller (usb/CameraLink.h) comes
//             back once the controller restarts into an application: with
//             the version that image carries, or the old one without.
//             Unlinked, it stays gone.
//   3  SET 1  value 1: resets the module behind (ModuleControl::reset). A
//             linked camera restarts too: when its controller's flash
//             holds a whole image, the camera then runs it and reports its
//             version (without one it keeps the firmware it had, as the
//             flash a board starts with is not modelled).
//   4  GET 16 sensor unique id ("unique_id", 16 bytes).
//   5  SET/GET 5  ISP register packet {direction, register BE, value BE}
//             to the ISP at "isp_address" (default 0x3C for "ap1302-usb",
//             0x48 for "qams-usb") with a 2-byte register: direction 0
//             writes the value; direction 1 reads the register at once, and
//             the next GET_CUR returns {1, register, value} (or EIO when
//             that read failed). A QAMS camera's controller forwards only
//             reads on selector 5: a write packet fails with EIO (the host
//             writes QAMS registers through selector 6).
//   6  SET/GET 512, or 256 for a controller taking short packets: generic
//             I2C packet {slave << 1 | read, register length r (1 or 2),
//             register BE, data length n BE, data}. A write sends register
//             and data in one message; a read sends the register, reads n
//             bytes at once into the packet at 4 + r, and the next GET_CUR
//             returns the packet (or EIO when the read failed). r other
//             than 1 or 2 or r + n beyond the packet fails with EIO.
//             Short packets: "ap1302-usb" when the firmware version's first
//             byte is above 23 or its second above 11; "qams-usb" always;
//             "packet_size" (256 or 512) overrides.
//   7  SET 1  on-sensor profile command. "qams-usb": written to the first
//             byte of the module's register 0x3178. "ap1302-usb": the
//             controller reads the version-3 header from the EEPROM at
//             "eeprom_address" (default 0x54) and, at the profile place of
//             that header, writes the state byte (commands 0 and 1) or the
//             profile of the current controls with state 1 (command 2,
//             "profile_format" gives its format, see BootData.h); without a
//             version-3 header, and for other commands, it does nothing.
//   8  GET 8  frame count and time stamp, big-endian u32 each
//             ("frame_count", "time_stamp").
//   12 SET 1  "qams-usb" only: boot-loader mode of the module (1 on, other
//             values off) through ModuleControl; EIO without a QAMS module.
//
// Transcript: kind "xu" for every query: "unit 3 selector 6 SET_CUR 256 ->
// 0" with the bytes sent (SET_CUR) or returned (GET_CUR); kind "i2c" for the
// controller's own messages on the internal bus: "usb-bus 0x54 write" or
// "usb-bus 0x54 read" with the bytes (" nak" appended when unanswered).
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <mutex>
#include <vector>

#include "sim/SimDevices.h"
#include "sim/devices/BootData.h"

namespace optavo::sim {

class UvcExtensionUnit : public ExtensionUnit {
 public:
  enum class Series { Ap1302, Qams };
  static constexpr uint8_t kUnit = 3;

  UvcExtensionUnit(Series series, const nlohmann::json& desc, I2cBus& bus, Transcript& log);

  int query(uint8_t unit, uint8_t selector, uint8_t query, uint8_t* data, uint16_t size) override;

  // For tests and the board.
  bool programMode() const;

  // The USB controller inside the camera (usb/CameraLink.h): told when the
  // camera enters its program mode, and asked on a reset whether the camera
  // now runs another image (true, with its version when it has one).
  struct ControllerLink {
    std::function<void()> programMode;
    std::function<bool(std::array<uint8_t, 4>& version, bool& hasVersion)> reset;
  };
  void linkController(ControllerLink link);
  // The controller came up running an application: the camera is back on
  // the bus, with that version when the image carries one.
  void cameBack(const std::array<uint8_t, 4>* version);
  uint16_t packetSize() const { return packetSize_; }

 private:
  int dispatch(uint8_t selector, uint8_t query, uint8_t* data, uint16_t size);
  int setCur(uint8_t selector, const uint8_t* data, uint16_t size);
  int getCur(uint8_t selector, uint8_t* data, uint16_t size);
  int profileCommand(uint8_t command);
  std::string versionText() const;
  bool busWrite(uint8_t address, const uint8_t* data, size_t length);
  bool busRead(uint8_t address, uint8_t* data, size_t length);
  bool ispRead(uint16_t reg, uint16_t& value);

  mutable std::mutex mutex_;
  Series series_;
  I2cBus& bus_;
  Transcript& log_;
  std::array<uint8_t, 4> version_{};
  uint16_t versionSize_ = 4;
  std::vector<uint8_t> uniqueId_;
  uint32_t frameCount_ = 0;
  uint32_t timeStamp_ = 0;
  uint8_t ispAddress_ = 0x3C;
  uint8_t eepromAddress_ = 0x54;
  uint16_t packetSize_ = 512;
  ProfileFormat profileFormat_;
  bool programMode_ = false;
  ControllerLink link_;
  std::array<uint8_t, 5> ispPacket_{};
  bool ispReadFailed_ = false;
  std::vector<uint8_t> i2cPacket_;
  bool i2cReadFailed_ = false;
};

}  // namespace optavo::sim
