/*
 * Makes single test frames by writing a GStreamer pipeline as text, running it and copying out the
 * one sample that reaches an appsink. The raw, JPEG and simulated-camera variants differ in the
 * description they build and share one runner, which finds the appsink by the name out and gives
 * empty bytes when no sample arrives. Two more helpers put a frame into a capture buffer and
 * measure how far a picture is from an expected colour.
 */
#include "FrameSamples.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sim/gst/FakeElements.h"

namespace samples {
namespace {

QByteArray runPipeline(const QString& description) {
  gst_init(nullptr, nullptr);
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
  if (!pipeline) {
    if (error) g_error_free(error);
    return {};
  }
  // A launch can return a pipeline and still set a recoverable error, so the error is freed on
  // this path too.
  if (error) g_error_free(error);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  QByteArray bytes;
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      // The constructor copies the mapped bytes, so the result stays valid after the unmap.
      bytes = QByteArray(reinterpret_cast<const char*>(map.data), static_cast<int>(map.size));
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }
  // An element has to be in the NULL state before its last reference goes. The lookup by name gave
  // the sink a reference of its own, released separately.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return bytes;
}

// The text ends with a link mark, so the caller appends the target caps. Alpha is forced to opaque
// and the value padded to eight hex digits: red becomes 0xffff0000.
QString solidSource(int width, int height, QColor colour) {
  return QStringLiteral(
             "videotestsrc num-buffers=1 pattern=solid-color foreground-color=0x%1 ! "
             "video/x-raw,format=RGB,width=%2,height=%3 ! videoconvert ! ")
      .arg(colour.rgba() | 0xff000000u, 8, 16, QLatin1Char('0'))
      .arg(width)
      .arg(height);
}

}  // namespace

QByteArray rawFrame(const char* format, int width, int height, QColor colour) {
  return runPipeline(solidSource(width, height, colour) +
                     QStringLiteral("video/x-raw,format=%1,colorimetry=bt601 ! appsink name=out")
                         .arg(QLatin1String(format)));
}

QByteArray jpegFrame(const char* layout, int width, int height, QColor colour) {
  // 1:4:0:0 is full range with the BT.601 matrix: the values a JPEG holds.
  const QString colorimetry =
      qstrcmp(layout, "GRAY8") == 0 ? QString() : QStringLiteral(",colorimetry=1:4:0:0");
  return runPipeline(solidSource(width, height, colour) +
                     QStringLiteral("video/x-raw,format=%1%2 ! jpegenc quality=95 ! appsink name=out")
                         .arg(QLatin1String(layout), colorimetry));
}

QByteArray cameraFrame(const char* format, const char* subsampling, int width, int height, QColor colour) {
  optavo::sim::FakeSourceInfo camera;
  camera.rgb[0] = static_cast<uint8_t>(colour.red());
  camera.rgb[1] = static_cast<uint8_t>(colour.green());
  camera.rgb[2] = static_cast<uint8_t>(colour.blue());
  const bool jpeg = qstrcmp(format, "MJPG") == 0;
  if (jpeg && !optavo::sim::jpegSubsamplingOf(subsampling, camera.jpegSubsampling)) return {};
  optavo::sim::registerFakeElements();
  optavo::sim::setFakeSourceResolver([camera](const std::string&, optavo::sim::FakeSourceInfo& info) {
    info = camera;
    return true;
  });
  // The caps the library asks a USB camera for.
  const QString caps = jpeg ? QStringLiteral("image/jpeg")
                            : QStringLiteral("video/x-raw,format=%1").arg(QLatin1String(format));
  const QByteArray frame = runPipeline(
      QStringLiteral("v4l2src device=/dev/video0 ! %1,width=%2,height=%3,framerate=30/1 ! appsink name=out")
          .arg(caps)
          .arg(width)
          .arg(height));
  optavo::sim::setFakeSourceResolver({});
  return frame;
}

std::shared_ptr<uint8_t[]> captureBuffer(const QByteArray& frame, int width, int height) {
  // A 64 x 48 YUY2 frame has 6144 bytes but gets a buffer of 9216, zero after the frame.
  const size_t bytes =
      std::max<size_t>(static_cast<size_t>(width) * height * 3, static_cast<size_t>(frame.size()));
  std::shared_ptr<uint8_t[]> buffer(new uint8_t[bytes]());
  std::memcpy(buffer.get(), frame.constData(), static_cast<size_t>(frame.size()));
  return buffer;
}

int colourDistance(const QImage& image, QColor colour) {
  // A missing picture counts as worse than a wrong colour, since a channel differs by at most 255.
  if (image.isNull()) return 1000;
  int worst = 0;
  // Nine points away from the edges: at 320 x 240 the columns 32, 160 and 288 in the rows 24, 120
  // and 216.
  for (const double fx : {0.1, 0.5, 0.9}) {
    for (const double fy : {0.1, 0.5, 0.9}) {
      const QColor c =
          image.pixelColor(static_cast<int>(fx * image.width()), static_cast<int>(fy * image.height()));
      worst = std::max({worst, std::abs(c.red() - colour.red()), std::abs(c.green() - colour.green()),
                        std::abs(c.blue() - colour.blue())});
    }
  }
  return worst;
}

}  // namespace samples
