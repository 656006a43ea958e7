// Test access to the camera object's firmware helpers and session state.
#pragma once

#include <string>

#include "OptavoCam.h"

struct FirmwareTestAccess {
  static int crc32(uint32_t length, const uint8_t* in, uint8_t* out) {
    return OptavoCam::CRC32(length, in, out);
  }
  static int i2cBus(const OptavoCam& cam) { return cam.i2c_idx; }
  static uint8_t headerAddress(const OptavoCam& cam) { return cam.header_addr; }
  // The session state Open gives a MIPI AP1302 camera.
  static void setMipiAp1302(OptavoCam& cam, int bus, const std::string& subaddress,
                            const std::string& subdevice) {
    cam.isMipi_ = true;
    cam.isQAMS_ = false;
    cam.i2c_idx = bus;
    cam.i2c_subaddr = subaddress;
    cam.subdevicePath_ = subdevice;
  }
};
