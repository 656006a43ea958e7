// Test access to the camera object's firmware helpers and session state.
#pragma once

#include "OptavoCam.h"

struct FirmwareTestAccess {
  static int crc32(uint32_t length, const uint8_t* in, uint8_t* out) { return OptavoCam::CRC32(length, in, out); }
  static int i2cBus(const OptavoCam& cam) { return cam.i2c_idx; }
  static uint8_t headerAddress(const OptavoCam& cam) { return cam.header_addr; }
};
