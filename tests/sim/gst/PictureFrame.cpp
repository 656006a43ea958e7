/*
 * Turns one JPEG file into GStreamer buffers, either as the file's own bytes or as raw YUV pixels.
 * loadPicture has to succeed first: it fills a Picture with the compressed bytes and the decoded
 * RGB, and both frame makers then just read it. Raw frames go through makeRawFrame, which checks
 * the format, allocates and maps the buffer, so the callback here has nothing but pixels to write.
 */
#include "sim/gst/PictureFrame.h"

#include <turbojpeg.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "sim/gst/SolidFrame.h"

namespace optavo::sim::gstfake {

bool loadPicture(const std::string& path, Picture& picture, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the picture " + path;
    return false;
  }
  picture.jpeg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (!handle || picture.jpeg.empty() ||
      tjDecompressHeader3(handle.get(), picture.jpeg.data(), picture.jpeg.size(), &width, &height,
                          &subsampling, &colourspace) != 0 ||
      width <= 0 || height <= 0) {
    error = "the picture " + path + " is not a JPEG";
    return false;
  }
  picture.width = width;
  picture.height = height;
  // The factors are widened to size_t before multiplying, so a large picture does not overflow
  // int.
  picture.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  // The pitch of 0 means tightly packed rows of width * 3 bytes, the layout that the pixel lookup
  // in makePictureRawFrame counts on.
  if (tjDecompress2(handle.get(), picture.jpeg.data(), picture.jpeg.size(), picture.rgb.data(), width, 0,
                    height, TJPF_RGB, 0) != 0) {
    error = "the picture " + path + " does not decode: " + tjGetErrorStr2(handle.get());
    return false;
  }
  return true;
}

GstBuffer* makePictureRawFrame(const GstVideoInfo& info, const Picture& picture) {
  // Nothing is scaled here, and a larger frame would index past the end of picture.rgb.
  if (GST_VIDEO_INFO_WIDTH(&info) != picture.width || GST_VIDEO_INFO_HEIGHT(&info) != picture.height)
    return nullptr;
  const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
  return makeRawFrame(info, [&](GstMapInfo& map) {
    const int width = picture.width;
    const auto pixel = [&](int x, int y) { return &picture.rgb[(static_cast<size_t>(y) * width + x) * 3]; };
    // Chroma of a pair of pixels (and, for NV12, of two rows) is their mean.
    const auto yuvOf = [&](int x, int y) { return rawYuv(pixel(x, y)); };
    const size_t stride0 = static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
    for (int y = 0; y < picture.height; ++y) {
      uint8_t* row = map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, 0) + stride0 * static_cast<size_t>(y);
      for (int x = 0; x + 1 < width; x += 2) {
        const auto a = yuvOf(x, y), b = yuvOf(x + 1, y);
        // Adding 1 before halving rounds a half up: 100 and 101 give 202 / 2 = 101.
        const uint8_t u = static_cast<uint8_t>((a[1] + b[1] + 1) / 2);
        const uint8_t v = static_cast<uint8_t>((a[2] + b[2] + 1) / 2);
        if (format == GST_VIDEO_FORMAT_YUY2) {
          uint8_t* p = row + x * 2;
          p[0] = a[0], p[1] = u, p[2] = b[0], p[3] = v;
        } else if (format == GST_VIDEO_FORMAT_UYVY) {
          uint8_t* p = row + x * 2;
          p[0] = u, p[1] = a[0], p[2] = v, p[3] = b[0];
        } else {
          row[x] = a[0];
          row[x + 1] = b[0];
          // NV12 has one chroma row for two luma rows. It is written on the even one: y = 4 fills
          // chroma row 2, and y = 5 writes luma alone.
          if (y % 2 == 0) {
            const size_t stride1 = static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 1));
            uint8_t* chroma =
                map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, 1) + stride1 * static_cast<size_t>(y / 2);
            chroma[x] = u;
            chroma[x + 1] = v;
          }
        }
      }
    }
  });
}

GstBuffer* makePictureJpegFrame(const Picture& picture) {
  return gst_buffer_new_memdup(picture.jpeg.data(), picture.jpeg.size());
}

}  // namespace optavo::sim::gstfake
