// Pixel work of the frame path: copying raw frames into video frames,
// decoding JPEG frames with TurboJPEG, and the 16-bit RGB (5-6-5) pictures of
// the painted path.
//
// Colours: the cameras' encoding is stated once, in optavo/FrameColour.h
// (raw frames BT.601 video range, JPEG frames JFIF: BT.601 full range).
// Every frame given to the video sink is BT.601 video range, the one
// encoding Qt 6.4 reads right everywhere: its GL path ignores the range a
// frame is tagged with after the first frame of a sink and reads full range
// with a wrong matrix, and its CPU conversion (QVideoFrame::toImage without
// GL) reads every YUV frame as video range. Photos convert on the CPU here,
// from the frame's planes, at 8 bits per channel. So JPEG planes are
// moved into video range after decoding. The painted path converts with the
// same matrices, so both scene graphs and the photos show the same colours.
#pragma once

#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Utils.h"

namespace frameconvert {

// A TurboJPEG decompressor, released by scope.
class JpegDecoder {
 public:
  JpegDecoder();
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  struct Header {
    int width = 0;
    int height = 0;
    int subsampling = -1;  // TJSAMP_*
  };

  bool valid() const { return handle_ != nullptr; }
  // Reads the JPEG header; false when it cannot be read.
  bool readHeader(const uint8_t* jpeg, size_t size, Header& header);
  // The planes of a JPEG into the given planes and strides (fast DCT);
  // false on any error or warning (a damaged frame).
  bool decodeToPlanes(const uint8_t* jpeg, size_t size, uint8_t* const planes[3], const int strides[3],
                      int width, int height);
  // Packed pixels of `pixelFormat` (TJPF_*) rows of `pitch` bytes (fast DCT).
  bool decodeToPixels(const uint8_t* jpeg, size_t size, uint8_t* pixels, int pitch, int width, int height,
                      int pixelFormat);
  // A 4:2:2 JPEG of this size straight into YUYV rows of `pitch` bytes,
  // its codes moved from full into video range: decoded a band of rows at
  // a time, each band packed while it is still in the cache (one pass over
  // the picture instead of planes written whole and read back). The same
  // codes as decodeToPlanes followed by packJpeg422ToVideoRangeYuyv; false
  // on any error or warning (a damaged frame), for a picture of another
  // size or subsampling, and in a build without the band decoder.
  bool decode422ToVideoRangeYuyv(const uint8_t* jpeg, size_t size, uint8_t* yuyv, int pitch, int width,
                                 int height);
  // Whether this build decodes in bands (the decoder's library was found).
  static bool decodesInBands();
  // TurboJPEG's text of the last error.
  const char* errorText();

 private:
  struct Bands;
  void* handle_ = nullptr;
  std::unique_ptr<Bands> bands_;  // made on first use
};

// Bytes per line the viewer assumes for a raw frame of this format and
// width (YUY2 and UYVY width x 2, NV12 width), and the bytes of a whole
// frame; 0 for other formats.
int rawBytesPerLine(utils::OP_IMAGE_FORMAT format, int width);
size_t rawFrameBytes(utils::OP_IMAGE_FORMAT format, int width, int height);

// The sink's pixel format for a raw frame format; Format_Invalid for others.
QVideoFrameFormat::PixelFormat rawPixelFormat(utils::OP_IMAGE_FORMAT format);

// A frame format of the size and pixel format, tagged BT.601 video range.
QVideoFrameFormat frameFormat(int width, int height, QVideoFrameFormat::PixelFormat pixelFormat);

// Moves the decoded planes of a JPEG (Y, Cb, Cr of TurboJPEG's subsampling
// TJSAMP_*, full range) into video range, in place. `vectorised` false
// takes the scalar steps only (the vector steps give the same codes; tests
// compare the two).
void jpegPlanesToVideoRange(uint8_t* const planes[3], const int strides[3], int width, int height,
                            int subsampling, bool vectorised = true);

// Copies a raw frame (rows of rawBytesPerLine) into a video frame mapped for
// writing, plane by plane with the video frame's bytes per line. False when
// `size` is short of a whole frame.
bool copyRawFrame(QVideoFrame& mapped, const uint8_t* source, size_t size, utils::OP_IMAGE_FORMAT format,
                  int width, int height);

// 4:2:2 planes (Y, Cb, Cr; Cb and Cr half as wide) packed into YUYV rows.
void packPlanar422ToYuyv(const uint8_t* const planes[3], const int strides[3], uint8_t* yuyv, int pitch,
                         int width, int height);

// The decoded 4:2:2 planes of a JPEG (full range) packed into YUYV rows in
// video range: the range move of jpegPlanesToVideoRange and the packing in
// one pass over the planes, with the same codes as the two in turn.
// `vectorised` as there.
void packJpeg422ToVideoRangeYuyv(const uint8_t* const planes[3], const int strides[3], uint8_t* yuyv,
                                 int pitch, int width, int height, bool vectorised = true);

// Bytes per line of a 16-bit RGB picture of this width with Qt's default
// line length (rows padded to 32 bits).
int rgb565BytesPerLine(int width);

// A raw YUY2, UYVY or NV12 frame as a fresh 16-bit RGB 5-6-5 picture;
// null for other formats or a short frame.
std::shared_ptr<uint8_t[]> rawToRgb565(const uint8_t* source, size_t size, utils::OP_IMAGE_FORMAT format,
                                       int width, int height);

// Packed 8-bit RGB rows (3 bytes a pixel, `pitch` bytes a row) as a fresh
// 16-bit RGB 5-6-5 picture.
std::shared_ptr<uint8_t[]> rgb888ToRgb565(const uint8_t* rgb, int pitch, int width, int height);

// What a tile shows, kept for photos: the video frame given to the sink, or,
// in the software scene, the captured frame the painted picture was made
// from (the painted picture itself is 16-bit). Copies share the pixels; a
// photo thread holds its copy while it converts, so nothing it reads goes
// away under it.
struct ShownFrame {
  QVideoFrame frame;
  std::shared_ptr<uint8_t[]> buffer;
  size_t size = 0;
  int width = 0;
  int height = 0;
  utils::OP_IMAGE_FORMAT format = OP_FORMAT_YUY2;

  bool isNull() const { return !frame.isValid() && !buffer; }
  // The picture at 8 bits per channel, converted on the CPU (no GL
  // context, whatever scene graph draws the tile); null when it cannot be
  // read.
  QImage toImage() const;
};

// An RGB888 picture whose pixels are a mapping of their own, apart from the
// allocator's heaps (which keep freed blocks of up to 32 MB, see
// FrameRing::keepFreedMemory): a photo's pixels go back to the system as
// soon as the last copy of the picture goes, whatever thread made them.
// Null when the mapping fails. The conversions below give such pictures.
QImage mappedRgb888(int width, int height);

// A video frame's picture at 8 bits per channel (RGB888), converted on the
// CPU from its planes: YUYV, UYVY, NV12 and YUV420P with the BT.601 matrix
// in the range the frame is tagged with, ARGB8888 and BGRA8888 as they
// are. Null for other formats or a frame that cannot be mapped.
QImage videoFrameToImage(const QVideoFrame& frame);

// A raw YUY2, UYVY or NV12 frame (rows of rawBytesPerLine) at 8 bits per
// channel, with the raw frames' encoding; null for other formats or a
// short frame.
QImage rawToImage(const uint8_t* source, size_t size, utils::OP_IMAGE_FORMAT format, int width, int height);

// A JPEG frame at 8 bits per channel (JFIF colours); null when it cannot be
// decoded or is not of the given size.
QImage jpegToImage(const uint8_t* jpeg, size_t size, int width, int height);

}  // namespace frameconvert
