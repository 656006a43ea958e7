// The UVC extension unit of a USB camera: the selectors the library uses and
// the two query functions. Every camera operation that talks to a USB
// camera's firmware goes through these on the camera's open video node.
#pragma once

#include <cstdint>

namespace optavo::xu {

// Extension unit of the camera firmware.
constexpr uint8_t kUnit = 3;

// Its selectors.
enum Selector : uint8_t {
  kFirmwareVersion = 1,  // GET_CUR 4 (or 2) bytes: USB-controller firmware version
  kProgramMode = 2,      // SET_CUR 1 byte, value 1: firmware program mode
  kReset = 3,            // SET_CUR 1 byte, value 1: reset the camera
  kSensorUid = 4,        // GET_CUR 16 bytes: sensor unique id
  kIspRegister = 5,      // 5-byte ISP register packet
  kGenericI2c = 6,       // 512- (or 256-) byte generic I2C packet
  kOspCommand = 7,       // SET_CUR 1 byte: on-sensor profile command
  kTimeStamp = 8,        // GET_CUR 8 bytes: frame count and time stamp, big-endian
  kBootLoaderMode = 12,  // SET_CUR 1 byte: 1 boot loader, 0 normal
};

// Sizes of the generic I2C packet on selector 6.
constexpr uint16_t kGenericPacket = 512;
constexpr uint16_t kShortGenericPacket = 256;
// Bytes of the packet taken by the slave, register length and data length
// fields (besides the register itself).
constexpr uint16_t kGenericPacketOverhead = 4;

}  // namespace optavo::xu

// One SET_CUR (write) or GET_CUR (read) of `size` bytes on the selector of
// extension unit 3 of the video node `fd`. 0, or -1 after logging the
// system's error text (errno is kept for the caller).
int write_to_UVC_extension(int fd, uint8_t selector, uint16_t size, uint8_t* data);
int read_from_UVC_extension(int fd, uint8_t selector, uint16_t size, uint8_t* data);
