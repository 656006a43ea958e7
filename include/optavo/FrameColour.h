// How the cameras' frames encode colour: the one statement that everything
// in this tree which makes or reads frame pixels follows (the viewer's
// renderer, painted item and photos; the simulated cameras of the tests).
//
// - Raw frames (YUY2, UYVY, NV12): Y'CbCr with the BT.601 matrix in video
//   (limited) range: Y' 16..235, Cb and Cr 16..240 around 128. UVC cameras
//   and MIPI modules with an ISP send this unless they state otherwise:
//   uvcvideo reports the sRGB colour space, whose default Y'CbCr encoding is
//   BT.601 and whose default quantisation for Y'CbCr is limited range, at
//   every frame size (no switch to BT.709 for HD sizes).
// - MJPEG frames: JFIF, that is the BT.601 matrix in full range: Y', Cb and
//   Cr 0..255, chroma around 128, whatever the chroma subsampling.
//
// Header only and without dependencies, so the simulator (which has no Qt)
// and the viewer (which has no GStreamer) share it.
#pragma once

#include <array>
#include <cstdint>

namespace optavo::colour {

struct YuvEncoding {
  double kr;       // weight of red in luma
  double kb;       // weight of blue in luma
  bool fullRange;  // 0..255 for all three; otherwise 16..235 and 16..240
};

inline constexpr YuvEncoding kRawFrames{0.299, 0.114, false};
inline constexpr YuvEncoding kJpegFrames{0.299, 0.114, true};

namespace detail {

constexpr int roundToInt(double v) { return v < 0 ? -static_cast<int>(-v + 0.5) : static_cast<int>(v + 0.5); }
constexpr uint8_t toByte(double v) {
  const int i = roundToInt(v);
  return static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
}
constexpr double lumaScale(const YuvEncoding& e) { return e.fullRange ? 255.0 : 219.0; }
constexpr double chromaScale(const YuvEncoding& e) { return e.fullRange ? 255.0 : 224.0; }
constexpr double lumaOffset(const YuvEncoding& e) { return e.fullRange ? 0.0 : 16.0; }

}  // namespace detail

// Y', Cb, Cr of an 8-bit R'G'B' colour, rounded to the nearest code.
constexpr std::array<uint8_t, 3> rgbToYuv(const YuvEncoding& e, uint8_t r, uint8_t g, uint8_t b) {
  const double rf = r / 255.0, gf = g / 255.0, bf = b / 255.0;
  const double y = e.kr * rf + (1.0 - e.kr - e.kb) * gf + e.kb * bf;
  const double pb = (bf - y) / (2.0 * (1.0 - e.kb));
  const double pr = (rf - y) / (2.0 * (1.0 - e.kr));
  return {detail::toByte(detail::lumaOffset(e) + detail::lumaScale(e) * y),
          detail::toByte(128.0 + detail::chromaScale(e) * pb),
          detail::toByte(128.0 + detail::chromaScale(e) * pr)};
}

// The decoding matrix, in 8-bit steps:
//   R' = y (Y' - yOffset) + rv (Cr - 128)
//   G' = y (Y' - yOffset) - gu (Cb - 128) - gv (Cr - 128)
//   B' = y (Y' - yOffset) + bu (Cb - 128)
struct DecodeMatrix {
  double y, rv, gu, gv, bu;
  int yOffset;
};
constexpr DecodeMatrix decodeMatrix(const YuvEncoding& e) {
  const double ys = 255.0 / detail::lumaScale(e);
  const double cs = 255.0 / detail::chromaScale(e);
  const double kg = 1.0 - e.kr - e.kb;
  return {ys,
          cs * 2.0 * (1.0 - e.kr),
          cs * 2.0 * (1.0 - e.kb) * e.kb / kg,
          cs * 2.0 * (1.0 - e.kr) * e.kr / kg,
          cs * 2.0 * (1.0 - e.kb),
          static_cast<int>(detail::lumaOffset(e))};
}

// A code of encoding `from` as the code of encoding `to` that means the
// same (same matrix, another range); luma and chroma have ranges of their
// own, so they are two maps.
constexpr uint8_t convertLuma(const YuvEncoding& from, const YuvEncoding& to, int code) {
  const double v = (code - detail::lumaOffset(from)) / detail::lumaScale(from);
  return detail::toByte(detail::lumaOffset(to) + detail::lumaScale(to) * v);
}
constexpr uint8_t convertChroma(const YuvEncoding& from, const YuvEncoding& to, int code) {
  const double v = (code - 128.0) / detail::chromaScale(from);
  return detail::toByte(128.0 + detail::chromaScale(to) * v);
}

}  // namespace optavo::colour
