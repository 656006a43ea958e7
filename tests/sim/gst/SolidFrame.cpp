/*
 * Builds GStreamer buffers of one flat colour, raw or JPEG, and holds the raw-frame allocator that
 * other frame makers can fill through a callback. The raw path converts the colour with rawYuv and
 * repeats its bytes over the mapped buffer. The JPEG path fills an RGB image in memory and
 * compresses it with TurboJPEG. A returned buffer belongs to the caller.
 */
#include "sim/gst/SolidFrame.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "optavo/FrameColour.h"

namespace optavo::sim::gstfake {
namespace {

// Fills [begin, end) with a repeated pattern.
void fillPattern(uint8_t* begin, uint8_t* end, const uint8_t* pattern, size_t patternSize) {
  // The last copy is cut to what is left: a 4-byte pattern over 10 bytes is copied as 4, 4 and 2.
  for (uint8_t* p = begin; p < end; p += patternSize)
    std::memcpy(p, pattern, std::min<size_t>(patternSize, static_cast<size_t>(end - p)));
}

}  // namespace

std::array<uint8_t, 3> rawYuv(const uint8_t rgb[3]) {
  return colour::rgbToYuv(colour::kRawFrames, rgb[0], rgb[1], rgb[2]);
}

GstBuffer* makeRawFrame(const GstVideoInfo& info, const std::function<void(GstMapInfo& map)>& fill) {
  const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
  if (format != GST_VIDEO_FORMAT_YUY2 && format != GST_VIDEO_FORMAT_UYVY && format != GST_VIDEO_FORMAT_NV12)
    return nullptr;
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  if (!buffer) return nullptr;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
    gst_buffer_unref(buffer);
    return nullptr;
  }
  // The new buffer's memory is not cleared, so bytes that the callback leaves out have no defined
  // value.
  fill(map);
  gst_buffer_unmap(buffer, &map);
  return buffer;
}

GstBuffer* makeSolidRawFrame(const GstVideoInfo& info, const uint8_t rgb[3]) {
  const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
  const auto [y, u, v] = rawYuv(rgb);
  // The init-captures copy y, u and v because C++17 does not let a lambda capture structured
  // bindings directly.
  return makeRawFrame(info, [&, y = y, u = u, v = v](GstMapInfo& map) {
    uint8_t* data = map.data;
    uint8_t* end = map.data + map.size;
    if (format == GST_VIDEO_FORMAT_NV12) {
      // Plane sizes from the layout GStreamer gives (padded rows included).
      uint8_t* chroma = data + GST_VIDEO_INFO_PLANE_OFFSET(&info, 1);
      std::memset(data, y, static_cast<size_t>(chroma - data));
      const uint8_t uv[2] = {u, v};
      fillPattern(chroma, end, uv, sizeof uv);
    } else {
      // Packed 4:2:2 rows are a whole number of macropixels: stride is a
      // multiple of 4, so the frame is one repeated macropixel.
      const uint8_t yuy2[4] = {y, u, y, v};
      const uint8_t uyvy[4] = {u, y, v, y};
      fillPattern(data, end, format == GST_VIDEO_FORMAT_YUY2 ? yuy2 : uyvy, 4);
    }
  });
}

GstBuffer* makeSolidJpegFrame(int width, int height, const uint8_t rgb[3], int subsampling) {
  // A JPEG header stores each dimension in 16 bits, hence 65535.
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return nullptr;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  fillPattern(pixels.data(), pixels.data() + pixels.size(), rgb, 3);

  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
  if (!handle) return nullptr;
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  if (tjCompress2(handle.get(), pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &jpegSize, subsampling, 90,
                  0) != 0) {
    // TurboJPEG may have allocated the output before it failed; tjFree accepts null too.
    tjFree(jpeg);
    return nullptr;
  }
  // The bytes are copied because TurboJPEG's memory has to go back through tjFree, not through
  // GStreamer's allocator.
  GstBuffer* buffer = gst_buffer_new_memdup(jpeg, jpegSize);
  tjFree(jpeg);
  return buffer;
}

}  // namespace optavo::sim::gstfake
