// Frames of one solid colour, as the simulated cameras deliver them.
#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <array>
#include <cstdint>
#include <functional>

namespace optavo::sim::gstfake {

// Y, Cb, Cr of an RGB colour in the colorimetry (matrix and range) of the
// video info; BT.601 when the info gives no YUV matrix.
std::array<uint8_t, 3> rgbToYuv(const GstVideoInfo& info, const uint8_t rgb[3]);

// A new raw frame of exactly info.size bytes, mapped for writing while
// `fill` writes its pixels. nullptr for a format other than YUY2, UYVY and
// NV12, or when the buffer cannot be made.
GstBuffer* makeRawFrame(const GstVideoInfo& info, const std::function<void(GstMapInfo& map)>& fill);

// A raw frame of exactly info.size bytes filled with the colour. Supports
// YUY2, UYVY and NV12; nullptr for any other format.
GstBuffer* makeSolidRawFrame(const GstVideoInfo& info, const uint8_t rgb[3]);

// A baseline JPEG (4:2:2, quality 90) of the colour; nullptr when encoding
// fails.
GstBuffer* makeSolidJpegFrame(int width, int height, const uint8_t rgb[3]);

}  // namespace optavo::sim::gstfake
