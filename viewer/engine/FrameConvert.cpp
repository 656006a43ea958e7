#include "FrameConvert.h"

#include <turbojpeg.h>

#ifdef OPTAVO_JPEG_BANDS
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>

#include "optavo/FrameColour.h"

namespace frameconvert {
namespace {

using optavo::colour::kJpegFrames;
using optavo::colour::kRawFrames;

uint8_t clampByte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// The raw frames' Y'CbCr to R'G'B' in 16.16 fixed point, from their
// encoding.
struct FixedMatrix {
  int y, rv, gu, gv, bu, yOffset;
};
constexpr int fixed(double v) { return static_cast<int>(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }
constexpr FixedMatrix fixedMatrix(const optavo::colour::DecodeMatrix& m) {
  return {fixed(m.y), fixed(m.rv), fixed(m.gu), fixed(m.gv), fixed(m.bu), m.yOffset};
}
constexpr FixedMatrix kRawMatrix = fixedMatrix(optavo::colour::decodeMatrix(kRawFrames));
constexpr FixedMatrix kFullRangeMatrix = fixedMatrix(optavo::colour::decodeMatrix(kJpegFrames));

// The 5- and 6-bit codes whose 8-bit value, as QImage widens them (the top
// bits repeated below), is nearest to each 8-bit value: a rounded, not a
// cut, 16-bit picture.
template <int Bits>
constexpr std::array<uint8_t, 256> nearestCodes() {
  std::array<uint8_t, 256> codes{};
  for (int value = 0; value < 256; ++value) {
    int best = 0;
    int bestError = 256;
    for (int code = 0; code < (1 << Bits); ++code) {
      const int widened = (code << (8 - Bits)) | (code >> (2 * Bits - 8));
      const int error = widened > value ? widened - value : value - widened;
      if (error < bestError) {
        best = code;
        bestError = error;
      }
    }
    codes[value] = static_cast<uint8_t>(best);
  }
  return codes;
}
constexpr std::array<uint8_t, 256> kFiveBits = nearestCodes<5>();
constexpr std::array<uint8_t, 256> kSixBits = nearestCodes<6>();

inline uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint16_t>(kFiveBits[r] << 11 | kSixBits[g] << 5 | kFiveBits[b]);
}

inline uint16_t yuvToRgb565(int y, int u, int v) {
  const int c = kRawMatrix.y * (y - kRawMatrix.yOffset) + (1 << 15);
  const int d = u - 128;
  const int e = v - 128;
  return rgb565(clampByte((c + kRawMatrix.rv * e) >> 16),
                clampByte((c - kRawMatrix.gu * d - kRawMatrix.gv * e) >> 16),
                clampByte((c + kRawMatrix.bu * d) >> 16));
}

// Full-range JPEG codes to the raw frames' video-range codes.
template <bool Luma>
constexpr std::array<uint8_t, 256> jpegToRawCodes() {
  std::array<uint8_t, 256> codes{};
  for (int code = 0; code < 256; ++code)
    codes[code] = Luma ? optavo::colour::convertLuma(kJpegFrames, kRawFrames, code)
                       : optavo::colour::convertChroma(kJpegFrames, kRawFrames, code);
  return codes;
}
constexpr std::array<uint8_t, 256> kJpegLuma = jpegToRawCodes<true>();
constexpr std::array<uint8_t, 256> kJpegChroma = jpegToRawCodes<false>();

// The same move as integer arithmetic that vector units do in 16-bit
// lanes: code' = (((code * mul) >> 8) + add) >> shift. The constants are the
// smallest whose result equals the tables above for every code.
struct RangeMove {
  int mul, add, shift;
};
constexpr RangeMove kLumaMove{14071, 1056, 6};
constexpr RangeMove kChromaMove{3598, 257, 4};
constexpr int moveRange(const RangeMove& move, int code) {
  return (((code * move.mul) >> 8) + move.add) >> move.shift;
}
constexpr bool movesAsTable(const RangeMove& move, const std::array<uint8_t, 256>& codes) {
  for (int code = 0; code < 256; ++code)
    if (moveRange(move, code) != codes[static_cast<size_t>(code)]) return false;
  return true;
}
static_assert(movesAsTable(kLumaMove, kJpegLuma) && movesAsTable(kChromaMove, kJpegChroma),
              "the arithmetic range move is the table's");
// Fits the lanes: the product's high half and the sum stay within 16 bits.
static_assert(kLumaMove.mul < 32768 && kChromaMove.mul < 32768, "a 16-bit lane multiplier");

#if defined(__SSE2__)
// 16 codes moved at once: each widened to code << 8 in a 16-bit lane, whose
// product's high half is (code * mul) >> 8.
template <const RangeMove& Move>
inline __m128i moveRange16(__m128i codes) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i mul = _mm_set1_epi16(static_cast<short>(Move.mul));
  const __m128i add = _mm_set1_epi16(static_cast<short>(Move.add));
  const __m128i low =
      _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(zero, codes), mul), add), Move.shift);
  const __m128i high =
      _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(zero, codes), mul), add), Move.shift);
  return _mm_packus_epi16(low, high);
}
#elif defined(__ARM_NEON)
// 8 codes moved at once, in 32-bit products narrowed to 16-bit lanes.
template <const RangeMove& Move>
inline uint8x8_t moveRange8(uint8x8_t codes) {
  const uint16x8_t wide = vmovl_u8(codes);
  const uint32x4_t low = vmull_n_u16(vget_low_u16(wide), static_cast<uint16_t>(Move.mul));
  const uint32x4_t high = vmull_n_u16(vget_high_u16(wide), static_cast<uint16_t>(Move.mul));
  const uint16x8_t scaled = vcombine_u16(vshrn_n_u32(low, 8), vshrn_n_u32(high, 8));
  return vmovn_u16(vshrq_n_u16(vaddq_u16(scaled, vdupq_n_u16(static_cast<uint16_t>(Move.add))), Move.shift));
}
#endif

template <const RangeMove& Move>
void movePlane(uint8_t* plane, int stride, int width, int height, const std::array<uint8_t, 256>& codes,
               bool vectorised) {
  for (int row = 0; row < height; ++row) {
    uint8_t* p = plane + static_cast<size_t>(row) * stride;
    int x = 0;
    if (vectorised) {
#if defined(__SSE2__)
      for (; x + 16 <= width; x += 16) {
        auto* at = reinterpret_cast<__m128i*>(p + x);
        _mm_storeu_si128(at, moveRange16<Move>(_mm_loadu_si128(at)));
      }
#elif defined(__ARM_NEON)
      for (; x + 8 <= width; x += 8) vst1_u8(p + x, moveRange8<Move>(vld1_u8(p + x)));
#endif
    }
    for (; x < width; ++x) p[x] = codes[p[x]];
  }
}

std::shared_ptr<uint8_t[]> newPicture(int width, int height) {
  return std::shared_ptr<uint8_t[]>(new uint8_t[static_cast<size_t>(rgb565BytesPerLine(width)) * height]);
}

#if defined(__SSE2__)
// The macropixels of a row in steps of 16: U and V interleaved, then Y with
// the UV pairs, each 16 bytes given to `store`; with `MoveRange` the codes
// are moved from full into video range on the way. The macropixels done.
template <bool MoveRange, typename Store>
int packPairsSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int pairs,
                  Store store) {
  int i = 0;
  for (; i + 16 <= pairs; i += 16) {
    __m128i us = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
    __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
    __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * i));
    __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * i + 16));
    if (MoveRange) {
      us = moveRange16<kChromaMove>(us);
      vs = moveRange16<kChromaMove>(vs);
      y0 = moveRange16<kLumaMove>(y0);
      y1 = moveRange16<kLumaMove>(y1);
    }
    const __m128i uv0 = _mm_unpacklo_epi8(us, vs);
    const __m128i uv1 = _mm_unpackhi_epi8(us, vs);
    __m128i* to = reinterpret_cast<__m128i*>(out + 4 * i);
    store(to, _mm_unpacklo_epi8(y0, uv0));
    store(to + 1, _mm_unpackhi_epi8(y0, uv0));
    store(to + 2, _mm_unpacklo_epi8(y1, uv1));
    store(to + 3, _mm_unpackhi_epi8(y1, uv1));
  }
  return i;
}
#endif

}  // namespace

#ifdef OPTAVO_JPEG_BANDS
// The band decoder: the same codec as TurboJPEG, through its row-band
// interface (raw data reads of one row of blocks at a time), with
// TurboJPEG's settings for planar output (fast DCT, no upsampling).
struct JpegDecoder::Bands {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  std::jmp_buf failed{};
  bool created = false;
  bool warned = false;
  std::vector<uint8_t> rows;  // one band of the three planes

  Bands() {
    info.err = jpeg_std_error(&errors);
    errors.error_exit = &Bands::fail;
    errors.emit_message = &Bands::message;
    info.client_data = this;
    if (setjmp(failed)) return;
    jpeg_create_decompress(&info);
    created = true;
  }
  ~Bands() {
    if (created) jpeg_destroy_decompress(&info);
  }
  Bands(const Bands&) = delete;
  Bands& operator=(const Bands&) = delete;

  // Errors end the decode where it was started; warnings (damaged data the
  // codec skips) fail it at the end, as they fail TurboJPEG's decode.
  [[noreturn]] static void fail(j_common_ptr common) {
    std::longjmp(static_cast<Bands*>(common->client_data)->failed, 1);
  }
  static void message(j_common_ptr common, int level) {
    if (level < 0) static_cast<Bands*>(common->client_data)->warned = true;
  }

  // 4:2:2 as TurboJPEG reads it: chroma of half the width and the full
  // height, with the sampling factors 2x1, 1x1, 1x1 or (as some encoders
  // write them) 2x2, 1x2, 1x2.
  bool is422(int width, int height) const {
    const jpeg_component_info* c = info.comp_info;
    if (info.num_components != 3 || static_cast<int>(info.image_width) != width ||
        static_cast<int>(info.image_height) != height)
      return false;
    const int lumaRows = c[0].v_samp_factor;
    return (lumaRows == 1 || lumaRows == 2) && c[0].h_samp_factor == 2 && c[1].h_samp_factor == 1 &&
           c[2].h_samp_factor == 1 && c[1].v_samp_factor == lumaRows && c[2].v_samp_factor == lumaRows;
  }

  // Nothing with a destructor lives in this frame: an error comes back to
  // the setjmp below past the codec's own frames only.
  bool decode(const uint8_t* jpeg, size_t size, uint8_t* yuyv, int pitch, int width, int height) {
    if (!created) return false;
    warned = false;
    if (setjmp(failed)) {
      jpeg_abort_decompress(&info);
      return false;
    }
    jpeg_mem_src(&info, jpeg, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || !is422(width, height)) {
      jpeg_abort_decompress(&info);
      return false;
    }
    info.raw_data_out = TRUE;
    info.dct_method = JDCT_IFAST;
    jpeg_start_decompress(&info);
    // One row of the picture's blocks: 8 or 16 rows of each plane (4:2:2
    // has no vertical subsampling); rows as wide as the blocks cover.
    constexpr int kMostBandRows = 2 * DCTSIZE;
    const int bandRows = info.max_v_samp_factor * DCTSIZE;
    const int strides[3] = {static_cast<int>(info.comp_info[0].width_in_blocks) * DCTSIZE,
                            static_cast<int>(info.comp_info[1].width_in_blocks) * DCTSIZE,
                            static_cast<int>(info.comp_info[2].width_in_blocks) * DCTSIZE};
    rows.resize(static_cast<size_t>(strides[0] + strides[1] + strides[2]) * bandRows);
    JSAMPROW rowPointers[3][kMostBandRows];
    const uint8_t* planes[3];
    uint8_t* band = rows.data();
    for (int plane = 0; plane < 3; ++plane) {
      planes[plane] = band;
      for (int row = 0; row < bandRows; ++row)
        rowPointers[plane][row] = band + static_cast<size_t>(row) * strides[plane];
      band += static_cast<size_t>(strides[plane]) * bandRows;
    }
    JSAMPARRAY bandPlanes[3] = {rowPointers[0], rowPointers[1], rowPointers[2]};
    for (int top = 0; top < height; top += bandRows) {
      if (jpeg_read_raw_data(&info, bandPlanes, static_cast<JDIMENSION>(bandRows)) !=
          static_cast<JDIMENSION>(bandRows)) {
        jpeg_abort_decompress(&info);
        return false;
      }
      packJpeg422ToVideoRangeYuyv(planes, strides, yuyv + static_cast<size_t>(top) * pitch, pitch, width,
                                  std::min(bandRows, height - top));
    }
    jpeg_finish_decompress(&info);
    return !warned;
  }
};

bool JpegDecoder::decodesInBands() { return true; }
#else
struct JpegDecoder::Bands {};
bool JpegDecoder::decodesInBands() { return false; }
#endif

JpegDecoder::JpegDecoder() : handle_(tjInitDecompress()) {}

JpegDecoder::~JpegDecoder() {
  if (handle_) tjDestroy(handle_);
}

bool JpegDecoder::decode422ToVideoRangeYuyv(const uint8_t* jpeg, size_t size, uint8_t* yuyv, int pitch,
                                            int width, int height) {
#ifdef OPTAVO_JPEG_BANDS
  if (!jpeg || size == 0 || size > static_cast<size_t>(0xFFFFFFFFul) || !yuyv || width <= 0 || height <= 0 ||
      pitch < (width + (width & 1)) * 2)
    return false;
  if (!bands_) bands_ = std::make_unique<Bands>();
  return bands_->decode(jpeg, size, yuyv, pitch, width, height);
#else
  (void)jpeg, (void)size, (void)yuyv, (void)pitch, (void)width, (void)height;
  return false;
#endif
}

bool JpegDecoder::readHeader(const uint8_t* jpeg, size_t size, Header& header) {
  if (!handle_ || !jpeg || size == 0 || size > static_cast<size_t>(0xFFFFFFFFul)) return false;
  int colourspace = 0;
  // A JPEG cut before its frame header reads as a picture of no size.
  return tjDecompressHeader3(handle_, jpeg, static_cast<unsigned long>(size), &header.width, &header.height,
                             &header.subsampling, &colourspace) == 0 &&
         header.width > 0 && header.height > 0;
}

bool JpegDecoder::decodeToPlanes(const uint8_t* jpeg, size_t size, uint8_t* const planes[3],
                                 const int strides[3], int width, int height) {
  unsigned char* dst[3] = {planes[0], planes[1], planes[2]};
  // TurboJPEG 2.1 takes the strides without const.
  int pitches[3] = {strides[0], strides[1], strides[2]};
  return tjDecompressToYUVPlanes(handle_, jpeg, static_cast<unsigned long>(size), dst, width, pitches, height,
                                 TJFLAG_FASTDCT) == 0;
}

bool JpegDecoder::decodeToPixels(const uint8_t* jpeg, size_t size, uint8_t* pixels, int pitch, int width,
                                 int height, int pixelFormat) {
  return tjDecompress2(handle_, jpeg, static_cast<unsigned long>(size), pixels, width, pitch, height,
                       pixelFormat, TJFLAG_FASTDCT) == 0;
}

const char* JpegDecoder::errorText() { return tjGetErrorStr2(handle_); }

int rawBytesPerLine(utils::OP_IMAGE_FORMAT format, int width) {
  switch (format) {
    case OP_FORMAT_YUY2:
    case OP_FORMAT_UYVY:
      return width * 2;
    case OP_FORMAT_NV12:
      return width;
    default:
      return 0;
  }
}

size_t rawFrameBytes(utils::OP_IMAGE_FORMAT format, int width, int height) {
  const size_t line = static_cast<size_t>(rawBytesPerLine(format, width));
  if (format == OP_FORMAT_NV12) return line * static_cast<size_t>(height + (height + 1) / 2);
  return line * static_cast<size_t>(height);
}

QVideoFrameFormat::PixelFormat rawPixelFormat(utils::OP_IMAGE_FORMAT format) {
  switch (format) {
    case OP_FORMAT_YUY2:
      return QVideoFrameFormat::Format_YUYV;
    case OP_FORMAT_UYVY:
      return QVideoFrameFormat::Format_UYVY;
    case OP_FORMAT_NV12:
      return QVideoFrameFormat::Format_NV12;
    default:
      return QVideoFrameFormat::Format_Invalid;
  }
}

QVideoFrameFormat frameFormat(int width, int height, QVideoFrameFormat::PixelFormat pixelFormat) {
  static_assert(kRawFrames.kr == 0.299 && kRawFrames.kb == 0.114 && !kRawFrames.fullRange,
                "the sink is told BT.601 video range");
  QVideoFrameFormat format(QSize(width, height), pixelFormat);
  format.setColorSpace(QVideoFrameFormat::ColorSpace_BT601);
  format.setColorRange(QVideoFrameFormat::ColorRange_Video);
  return format;
}

void jpegPlanesToVideoRange(uint8_t* const planes[3], const int strides[3], int width, int height,
                            int subsampling, bool vectorised) {
  for (int plane = 0; plane < 3; ++plane) {
    const int planeWidth = tjPlaneWidth(plane, width, subsampling);
    const int planeHeight = tjPlaneHeight(plane, height, subsampling);
    if (plane == 0)
      movePlane<kLumaMove>(planes[plane], strides[plane], planeWidth, planeHeight, kJpegLuma, vectorised);
    else
      movePlane<kChromaMove>(planes[plane], strides[plane], planeWidth, planeHeight, kJpegChroma, vectorised);
  }
}

bool copyRawFrame(QVideoFrame& mapped, const uint8_t* source, size_t size, utils::OP_IMAGE_FORMAT format,
                  int width, int height) {
  const int sourceLine = rawBytesPerLine(format, width);
  if (sourceLine == 0 || size < rawFrameBytes(format, width, height)) return false;
  const int planeRows[2] = {height, (height + 1) / 2};
  const int planes = format == OP_FORMAT_NV12 ? 2 : 1;
  if (mapped.planeCount() < planes) return false;
  const uint8_t* from = source;
  for (int plane = 0; plane < planes; ++plane) {
    const int line = mapped.bytesPerLine(plane);
    uint8_t* to = mapped.bits(plane);
    if (line < sourceLine || static_cast<qsizetype>(line) * planeRows[plane] > mapped.mappedBytes(plane))
      return false;
    if (line == sourceLine) {
      std::memcpy(to, from, static_cast<size_t>(sourceLine) * planeRows[plane]);
    } else {
      for (int row = 0; row < planeRows[plane]; ++row)
        std::memcpy(to + static_cast<size_t>(row) * line, from + static_cast<size_t>(row) * sourceLine,
                    static_cast<size_t>(sourceLine));
    }
    from += static_cast<size_t>(sourceLine) * planeRows[plane];
  }
  return true;
}

namespace {

// 4:2:2 planes packed into YUYV rows, the codes moved from full into video
// range on the way when `MoveRange`: one pass over the planes.
template <bool MoveRange>
void packRows(const uint8_t* const planes[3], const int strides[3], uint8_t* yuyv, int pitch, int width,
              int height, bool vectorised) {
  const auto luma = [](uint8_t code) { return MoveRange ? kJpegLuma[code] : code; };
  const auto chroma = [](uint8_t code) { return MoveRange ? kJpegChroma[code] : code; };
  const int pairs = width / 2;
  for (int row = 0; row < height; ++row) {
    const uint8_t* __restrict y = planes[0] + static_cast<size_t>(row) * strides[0];
    const uint8_t* __restrict u = planes[1] + static_cast<size_t>(row) * strides[1];
    const uint8_t* __restrict v = planes[2] + static_cast<size_t>(row) * strides[2];
    uint8_t* __restrict out = yuyv + static_cast<size_t>(row) * pitch;
    int i = 0;
    if (vectorised) {
#if defined(__SSE2__)
      // Rows that start on 16 bytes are written past the caches: the frame
      // is read next by another thread, and a whole frame does not fit them
      // anyway.
      if ((reinterpret_cast<uintptr_t>(out) & 15) == 0)
        i = packPairsSse2<MoveRange>(y, u, v, out, pairs,
                                     [](__m128i* to, __m128i value) { _mm_stream_si128(to, value); });
      else
        i = packPairsSse2<MoveRange>(y, u, v, out, pairs,
                                     [](__m128i* to, __m128i value) { _mm_storeu_si128(to, value); });
#elif defined(__ARM_NEON)
      // 8 macropixels a step: Y split into even and odd samples, stored
      // interleaved with U and V.
      for (; i + 8 <= pairs; i += 8) {
        uint8x8x2_t ys = vld2_u8(y + 2 * i);
        uint8x8_t us = vld1_u8(u + i);
        uint8x8_t vs = vld1_u8(v + i);
        if (MoveRange) {
          ys.val[0] = moveRange8<kLumaMove>(ys.val[0]);
          ys.val[1] = moveRange8<kLumaMove>(ys.val[1]);
          us = moveRange8<kChromaMove>(us);
          vs = moveRange8<kChromaMove>(vs);
        }
        const uint8x8x4_t packed = {{ys.val[0], us, ys.val[1], vs}};
        vst4_u8(out + 4 * i, packed);
      }
#endif
    }
    // One macropixel (Y0 U Y1 V) per 32-bit word, little-endian.
    for (; i < pairs; ++i) {
      const uint32_t word = uint32_t{luma(y[2 * i])} | uint32_t{chroma(u[i])} << 8 |
                            uint32_t{luma(y[2 * i + 1])} << 16 | uint32_t{chroma(v[i])} << 24;
      std::memcpy(out + 4 * i, &word, sizeof word);
    }
    if (width & 1) {
      const uint8_t last[4] = {luma(y[width - 1]), chroma(u[pairs]), luma(y[width - 1]), chroma(v[pairs])};
      std::memcpy(out + 4 * pairs, last, sizeof last);
    }
  }
#if defined(__SSE2__)
  // The streamed rows are in memory before the frame goes to another thread.
  _mm_sfence();
#endif
}

}  // namespace

void packPlanar422ToYuyv(const uint8_t* const planes[3], const int strides[3], uint8_t* yuyv, int pitch,
                         int width, int height) {
  packRows<false>(planes, strides, yuyv, pitch, width, height, true);
}

void packJpeg422ToVideoRangeYuyv(const uint8_t* const planes[3], const int strides[3], uint8_t* yuyv,
                                 int pitch, int width, int height, bool vectorised) {
  packRows<true>(planes, strides, yuyv, pitch, width, height, vectorised);
}

int rgb565BytesPerLine(int width) { return ((width * 16 + 31) / 32) * 4; }

std::shared_ptr<uint8_t[]> rawToRgb565(const uint8_t* source, size_t size, utils::OP_IMAGE_FORMAT format,
                                       int width, int height) {
  if (width <= 0 || height <= 0 || rawBytesPerLine(format, width) == 0 ||
      size < rawFrameBytes(format, width, height))
    return nullptr;
  // Chroma comes in pairs of pixels: rows are whole macropixels (YUY2,
  // UYVY) or whole U, V pairs (NV12).
  if (width & 1) return nullptr;
  std::shared_ptr<uint8_t[]> picture = newPicture(width, height);
  const int pitch = rgb565BytesPerLine(width);
  const int sourceLine = rawBytesPerLine(format, width);
  for (int row = 0; row < height; ++row) {
    auto* out = reinterpret_cast<uint16_t*>(picture.get() + static_cast<size_t>(row) * pitch);
    if (format == OP_FORMAT_NV12) {
      const uint8_t* y = source + static_cast<size_t>(row) * width;
      const uint8_t* uv = source + static_cast<size_t>(width) * height + static_cast<size_t>(row / 2) * width;
      for (int x = 0; x < width; ++x) out[x] = yuvToRgb565(y[x], uv[x & ~1], uv[(x & ~1) + 1]);
    } else {
      // Macropixels of two pixels: YUY2 is Y0 U Y1 V, UYVY is U Y0 V Y1.
      const uint8_t* line = source + static_cast<size_t>(row) * sourceLine;
      const bool yuy2 = format == OP_FORMAT_YUY2;
      for (int x = 0; x < width; ++x) {
        const uint8_t* pair = line + (x / 2) * 4;
        const int y = yuy2 ? pair[(x & 1) * 2] : pair[1 + (x & 1) * 2];
        const int u = yuy2 ? pair[1] : pair[0];
        const int v = yuy2 ? pair[3] : pair[2];
        out[x] = yuvToRgb565(y, u, v);
      }
    }
  }
  return picture;
}

std::shared_ptr<uint8_t[]> rgb888ToRgb565(const uint8_t* rgb, int pitch, int width, int height) {
  std::shared_ptr<uint8_t[]> picture = newPicture(width, height);
  const int outPitch = rgb565BytesPerLine(width);
  for (int row = 0; row < height; ++row) {
    const uint8_t* in = rgb + static_cast<size_t>(row) * pitch;
    auto* out = reinterpret_cast<uint16_t*>(picture.get() + static_cast<size_t>(row) * outPitch);
    for (int x = 0; x < width; ++x, in += 3) out[x] = rgb565(in[0], in[1], in[2]);
  }
  return picture;
}

namespace {

// Where the samples of a Y'CbCr picture are: luma every `yStep` bytes of a
// row, chroma every `cStep` bytes of a chroma row, one chroma sample for two
// pixels of a row and, when `halfRows`, one chroma row for two rows.
struct YuvLayout {
  const uint8_t* y;
  int yStride;
  int yStep;
  const uint8_t* u;
  const uint8_t* v;
  int cStride;
  int cStep;
  bool halfRows;
};

// The head of a picture's own mapping: its length, for the unmap.
constexpr size_t kMappingHead = 64;

void unmapPicture(void* mapping) {
  size_t length = 0;
  std::memcpy(&length, mapping, sizeof length);
  munmap(mapping, length);
}

}  // namespace

QImage mappedRgb888(int width, int height) {
  if (width <= 0 || height <= 0 || width > (INT_MAX - 3) / 3) return {};
  // Qt's line length: rows padded to 32 bits.
  const size_t line = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  const size_t length = kMappingHead + line * static_cast<size_t>(height);
  void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return {};
  std::memcpy(mapping, &length, sizeof length);
  QImage image(static_cast<uchar*>(mapping) + kMappingHead, width, height, static_cast<qsizetype>(line),
               QImage::Format_RGB888, unmapPicture, mapping);
  if (image.isNull()) munmap(mapping, length);
  return image;
}

namespace {

// The matrix's terms for each 8-bit code, so that a pixel costs lookups
// and adds: each table holds the product of the matrix as it is, so the
// sums, and the bytes, are those of the matrix worked out per pixel.
struct MatrixTerms {
  std::array<int, 256> y;  // with the rounding half
  std::array<int, 256> rv, gu, gv, bu;
};

MatrixTerms termsOf(const FixedMatrix& m) {
  MatrixTerms t{};
  for (int code = 0; code < 256; ++code) {
    const size_t i = static_cast<size_t>(code);
    t.y[i] = m.y * (code - m.yOffset) + (1 << 15);
    t.rv[i] = m.rv * (code - 128);
    t.gu[i] = m.gu * (code - 128);
    t.gv[i] = m.gv * (code - 128);
    t.bu[i] = m.bu * (code - 128);
  }
  return t;
}

// One pixel from its luma term and its pair's chroma terms.
inline void putRgb(uint8_t* out, int luma, int red, int green, int blue) {
  out[0] = clampByte((luma + red) >> 16);
  out[1] = clampByte((luma - green) >> 16);
  out[2] = clampByte((luma + blue) >> 16);
}

// The picture at 8 bits per channel; 16.16 fixed point, rounded. The two
// pixels of a chroma sample share its terms.
QImage yuvToRgb888(const YuvLayout& l, int width, int height, const FixedMatrix& m) {
  QImage image = mappedRgb888(width, height);
  if (image.isNull()) return {};
  const MatrixTerms t = termsOf(m);
  for (int row = 0; row < height; ++row) {
    const uint8_t* y = l.y + static_cast<ptrdiff_t>(row) * l.yStride;
    const ptrdiff_t chromaRow = static_cast<ptrdiff_t>(l.halfRows ? row / 2 : row) * l.cStride;
    const uint8_t* u = l.u + chromaRow;
    const uint8_t* v = l.v + chromaRow;
    uint8_t* out = image.scanLine(row);
    for (int x = 0; x < width; x += 2, y += 2 * l.yStep, u += l.cStep, v += l.cStep, out += 6) {
      const int red = t.rv[*v];
      const int green = t.gu[*u] + t.gv[*v];
      const int blue = t.bu[*u];
      putRgb(out, t.y[*y], red, green, blue);
      // An odd width ends on a pixel of its own.
      if (x + 1 < width) putRgb(out + 3, t.y[y[l.yStep]], red, green, blue);
    }
  }
  return image;
}

// Packed 32-bit pixels with the red, green and blue bytes at the given
// offsets.
QImage packedToRgb888(const uint8_t* bits, int stride, int width, int height, int r, int g, int b) {
  QImage image = mappedRgb888(width, height);
  if (image.isNull()) return {};
  for (int row = 0; row < height; ++row) {
    const uint8_t* in = bits + static_cast<ptrdiff_t>(row) * stride;
    uint8_t* out = image.scanLine(row);
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
      out[0] = in[r];
      out[1] = in[g];
      out[2] = in[b];
    }
  }
  return image;
}

}  // namespace

QImage videoFrameToImage(const QVideoFrame& frame) {
  QVideoFrame source = frame;
  if (!source.isValid() || !source.map(QVideoFrame::ReadOnly)) return {};
  const int width = source.width();
  const int height = source.height();
  const FixedMatrix& matrix = source.surfaceFormat().colorRange() == QVideoFrameFormat::ColorRange_Full
                                  ? kFullRangeMatrix
                                  : kRawMatrix;
  // Each plane must hold the rows the layout reads.
  const auto holds = [&source](int plane, int rows) {
    return plane < source.planeCount() && source.bits(plane) &&
           static_cast<qsizetype>(source.bytesPerLine(plane)) * rows <= source.mappedBytes(plane);
  };
  const int chromaRows = (height + 1) / 2;
  QImage image;
  const uint8_t* p0 = source.bits(0);
  const int s0 = source.bytesPerLine(0);
  switch (source.pixelFormat()) {
    case QVideoFrameFormat::Format_YUYV:
      if (holds(0, height) && s0 >= width * 2)
        image = yuvToRgb888({p0, s0, 2, p0 + 1, p0 + 3, s0, 4, false}, width, height, matrix);
      break;
    case QVideoFrameFormat::Format_UYVY:
      if (holds(0, height) && s0 >= width * 2)
        image = yuvToRgb888({p0 + 1, s0, 2, p0, p0 + 2, s0, 4, false}, width, height, matrix);
      break;
    case QVideoFrameFormat::Format_NV12:
      if (holds(0, height) && holds(1, chromaRows) && s0 >= width && source.bytesPerLine(1) >= width)
        image = yuvToRgb888({p0, s0, 1, source.bits(1), source.bits(1) + 1, source.bytesPerLine(1), 2, true},
                            width, height, matrix);
      break;
    case QVideoFrameFormat::Format_YUV420P:
      if (holds(0, height) && holds(1, chromaRows) && holds(2, chromaRows) && s0 >= width &&
          source.bytesPerLine(1) >= (width + 1) / 2 && source.bytesPerLine(1) == source.bytesPerLine(2))
        image = yuvToRgb888({p0, s0, 1, source.bits(1), source.bits(2), source.bytesPerLine(1), 1, true},
                            width, height, matrix);
      break;
    case QVideoFrameFormat::Format_ARGB8888:
      if (holds(0, height) && s0 >= width * 4) image = packedToRgb888(p0, s0, width, height, 1, 2, 3);
      break;
    case QVideoFrameFormat::Format_BGRA8888:
      if (holds(0, height) && s0 >= width * 4) image = packedToRgb888(p0, s0, width, height, 2, 1, 0);
      break;
    default:
      break;
  }
  source.unmap();
  return image;
}

QImage rawToImage(const uint8_t* source, size_t size, utils::OP_IMAGE_FORMAT format, int width, int height) {
  if (!source || width <= 0 || height <= 0 || (width & 1) || rawBytesPerLine(format, width) == 0 ||
      size < rawFrameBytes(format, width, height))
    return {};
  const int line = rawBytesPerLine(format, width);
  if (format == OP_FORMAT_NV12) {
    const uint8_t* uv = source + static_cast<size_t>(width) * height;
    return yuvToRgb888({source, width, 1, uv, uv + 1, width, 2, true}, width, height, kRawMatrix);
  }
  if (format == OP_FORMAT_YUY2)
    return yuvToRgb888({source, line, 2, source + 1, source + 3, line, 4, false}, width, height, kRawMatrix);
  return yuvToRgb888({source + 1, line, 2, source, source + 2, line, 4, false}, width, height, kRawMatrix);
}

QImage jpegToImage(const uint8_t* jpeg, size_t size, int width, int height) {
  JpegDecoder decoder;
  JpegDecoder::Header header;
  if (jpeg && decoder.valid() && decoder.readHeader(jpeg, size, header) && header.width == width &&
      header.height == height) {
    QImage image = mappedRgb888(width, height);
    if (!image.isNull() &&
        decoder.decodeToPixels(jpeg, size, image.bits(), static_cast<int>(image.bytesPerLine()), width,
                               height, TJPF_RGB))
      return image;
  }
  // What TurboJPEG cannot read, Qt's reader may (the renderer shows such
  // frames the same way).
  QImage image;
  if (!jpeg || size > static_cast<size_t>(INT_MAX) ||
      !image.loadFromData(jpeg, static_cast<int>(size), "JPG"))
    return {};
  if (image.size() != QSize(width, height)) return {};
  return image.convertToFormat(QImage::Format_RGB888);
}

QImage ShownFrame::toImage() const {
  if (frame.isValid()) return videoFrameToImage(frame);
  if (!buffer) return {};
  if (format == OP_FORMAT_MJPG) return jpegToImage(buffer.get(), size, width, height);
  return rawToImage(buffer.get(), size, format, width, height);
}

}  // namespace frameconvert
