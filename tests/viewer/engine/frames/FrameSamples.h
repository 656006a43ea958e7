// Frames for the frame-path tests, made by GStreamer: a solid colour
// converted to a camera's raw format (videoconvert, BT.601 video range as
// the cameras send them), or encoded by jpegenc from a chosen planar layout
// (full-range YUV, as JFIF decoders read it).
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <cstdint>
#include <memory>

namespace samples {

// The size of the frames the frame path's tests make.
inline constexpr int kWidth = 320;
inline constexpr int kHeight = 240;

// One raw frame: format "YUY2", "UYVY" or "NV12"; empty on failure.
QByteArray rawFrame(const char* format, int width, int height, QColor colour);

// One JPEG made by jpegenc from `layout` ("I420" gives 4:2:0, "Y42B" 4:2:2,
// "Y444" 4:4:4, "GRAY8" a grey JPEG); empty on failure.
QByteArray jpegFrame(const char* layout, int width, int height, QColor colour);

// One frame of a simulated camera of this colour (tests/sim), as the
// library's capture pipeline takes it from the camera: format "YUY2",
// "UYVY", "NV12" or "MJPG", the JPEG's chroma subsampling "4:2:0", "4:2:2"
// or "4:4:4" (ignored for the raw formats); empty on failure.
QByteArray cameraFrame(const char* format, const char* subsampling, int width, int height, QColor colour);

// A capture buffer as the capture thread allocates it (width x height x 3
// bytes, or the frame's size when larger) holding the frame.
std::shared_ptr<uint8_t[]> captureBuffer(const QByteArray& frame, int width, int height);

// The largest difference of any colour channel between `image` at every
// one of a few points spread over it and `colour`.
int colourDistance(const QImage& image, QColor colour);

}  // namespace samples
