// Arithmetic and names of capture modes, shared by the format listing.
#pragma once

#include <cstdint>

#include "optavo/OptavoSDK.h"

namespace optavo {

// Whole frames per second of a frame interval numerator/denominator
// (seconds per frame), rounded down and held to the 16-bit field; 0 for a
// zero numerator.
uint16_t frameRateOf(uint32_t numerator, uint32_t denominator);

// Format of a V4L2 pixel format (video node) or media-bus code (sub-device).
OP_IMAGE_FORMAT formatOfPixelFormat(uint32_t pixelFormat);
OP_IMAGE_FORMAT formatOfMbusCode(uint32_t code);

}  // namespace optavo
