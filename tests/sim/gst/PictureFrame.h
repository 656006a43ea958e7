// Frames of a picture given as a JPEG file, for simulated cameras that show
// a real scene instead of a solid colour (benchmarks of decoding and
// recording need realistic content).
#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <string>
#include <vector>

namespace optavo::sim::gstfake {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> jpeg;  // the file as it is
  std::vector<uint8_t> rgb;   // decoded, width * height * 3 bytes
};

// Reads and decodes the JPEG file; false with a reason in `error` when the
// file cannot be read or is not a JPEG TurboJPEG decodes.
bool loadPicture(const std::string& path, Picture& picture, std::string& error);

// The picture as a raw frame of the video info's format (YUY2, UYVY or NV12)
// in the cameras' raw encoding; nullptr for another format or another size.
GstBuffer* makePictureRawFrame(const GstVideoInfo& info, const Picture& picture);

// The JPEG file's bytes as one buffer.
GstBuffer* makePictureJpegFrame(const Picture& picture);

}  // namespace optavo::sim::gstfake
