// Frames of one solid colour, as the simulated cameras deliver them.
#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <array>
#include <cstdint>
#include <functional>

namespace optavo::sim::gstfake {

// Y, Cb, Cr of an RGB colour in a raw frame: the cameras' raw encoding
// (optavo/FrameColour.h), whatever the frame size.
std::array<uint8_t, 3> rawYuv(const uint8_t rgb[3]);

// The colorimetry of raw frames in caps, the text of that encoding.
inline constexpr const char* kRawColorimetry = "bt601";

// A new raw frame of exactly info.size bytes, mapped for writing while
// `fill` writes its pixels. nullptr for a format other than YUY2, UYVY and
// NV12, or when the buffer cannot be made.
GstBuffer* makeRawFrame(const GstVideoInfo& info, const std::function<void(GstMapInfo& map)>& fill);

// A raw frame of exactly info.size bytes filled with the colour. Supports
// YUY2, UYVY and NV12; nullptr for any other format.
GstBuffer* makeSolidRawFrame(const GstVideoInfo& info, const uint8_t rgb[3]);

// A baseline JPEG (JFIF, quality 90) of the colour with the chroma
// subsampling `subsampling` (TurboJPEG's TJSAMP_*); nullptr when encoding
// fails.
GstBuffer* makeSolidJpegFrame(int width, int height, const uint8_t rgb[3], int subsampling);

}  // namespace optavo::sim::gstfake
