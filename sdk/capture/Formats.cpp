// Capture formats: the modes of the opened camera, from its video node or,
// for MIPI cameras on Jetson and IPU6 boards, from its sensor sub-device.
#include "capture/Formats.h"

#include <fcntl.h>
#include <linux/v4l2-subdev.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "OpLog.h"
#include "OptavoCam.h"
#include "platform/Platform.h"

namespace optavo {

// Integer division drops the fraction: an interval of 1/30 s gives 30, 1001/30000 gives 29. A zero
// numerator returns 0 instead of dividing by zero, and the quotient is capped at 65535 before it
// is narrowed.
uint16_t frameRateOf(uint32_t numerator, uint32_t denominator) {
  if (numerator == 0) return 0;
  return static_cast<uint16_t>(
      std::min<uint32_t>(denominator / numerator, std::numeric_limits<uint16_t>::max()));
}

namespace {

// A zero means the row has no code of that kind. UYVY has two rows because two bus codes lead to
// it, the second without a pixel format of its own.
const struct {
  uint32_t pixelFormat;
  uint32_t mbusCode;
  OP_IMAGE_FORMAT format;
} kFormats[] = {
    {V4L2_PIX_FMT_YUYV, 0x2008, OP_FORMAT_YUY2},
    {V4L2_PIX_FMT_UYVY, 0x2006, OP_FORMAT_UYVY},
    {0, 0x200f, OP_FORMAT_UYVY},
    {V4L2_PIX_FMT_NV12, 0, OP_FORMAT_NV12},
    {V4L2_PIX_FMT_MJPEG, 0x4001, OP_FORMAT_MJPG},
};

}  // namespace

// The zero test keeps a pixel format of 0 from matching the row that has only a bus code, which
// would report UYVY. Codes not in the table give OP_FORMAT_NONE.
OP_IMAGE_FORMAT formatOfPixelFormat(uint32_t pixelFormat) {
  for (const auto& f : kFormats)
    if (f.pixelFormat != 0 && f.pixelFormat == pixelFormat) return f.format;
  return OP_FORMAT_NONE;
}

// Here the zero test guards the NV12 row, which has no bus code: without it, code 0 would come
// back as NV12.
OP_IMAGE_FORMAT formatOfMbusCode(uint32_t code) {
  for (const auto& f : kFormats)
    if (f.mbusCode != 0 && f.mbusCode == code) return f.format;
  return OP_FORMAT_NONE;
}

}  // namespace optavo

namespace {

// An enumeration ended: EINVAL is the end of the list, ENOTTY a driver that
// does not enumerate this (nothing to list). Other errors are failures.
bool listEnded(int error) { return error == EINVAL || error == ENOTTY; }

// Sizes travel as 16-bit numbers: larger ones are not listed.
bool sizeFits(uint32_t width, uint32_t height) {
  // The limit itself passes: 65535 is listed, while 65536 would become 0 in makeFormat's cast to
  // 16 bits.
  if (width <= std::numeric_limits<uint16_t>::max() && height <= std::numeric_limits<uint16_t>::max())
    return true;
  // The name is written out so that the log shows the listing call; __func__ would give this
  // helper's name.
  optavo::oplog().warn("[%s][%d] Size %ux%u is too large to list", "GetCaptureFormatList", __LINE__, width,
                       height);
  return false;
}

OpFormat makeFormat(uint32_t width, uint32_t height, const v4l2_fract& interval, OP_IMAGE_FORMAT format) {
  OpFormat mode;
  mode.width = static_cast<uint16_t>(width);
  mode.height = static_cast<uint16_t>(height);
  mode.framerate = optavo::frameRateOf(interval.numerator, interval.denominator);
  mode.format = format;
  return mode;
}

}  // namespace

// Returns 0 when the enumeration ran to its end, even if it found no modes, and -1 on failure. The
// list is emptied first, but modes added before a later failure stay in it, so the return value
// has to be checked before the list is used. Exceptions, such as a failed allocation while the
// list grows, also end as -1.
int OptavoCam::GetCaptureFormatList(std::vector<OpFormat>& formats) {
  formats.clear();
  try {
    auto& sys = optavo::platform();
    const bool fromSubdevice =
        isMipi_ && (platformType_ == PLATFORM_JETSON || platformType_ == PLATFORM_IPU6);

    if (!fromSubdevice) {
      const std::string path = "/dev/video" + std::to_string(selected_dev_idx);
      optavo::UniqueFd fd(sys.open(path.c_str(), O_RDWR));
      if (!fd.valid()) {
        OPLOG_ERROR("Unable to open %s for capture device", path.c_str());
        return -1;
      }
      v4l2_capability cap;
      std::memset(&cap, 0, sizeof cap);
      if (sys.ioctl(fd.get(), VIDIOC_QUERYCAP, &cap) != 0) {
        OPLOG_ERROR("VIDIOC_QUERYCAP failed: %s", std::strerror(errno));
        return -1;
      }
      OPLOG_DEBUG("Capabilities: %d", cap.capabilities);
      // The capabilities of this node; the other word covers the whole
      // device (all its nodes).
      const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
      // VIDIOC_ENUM_FMT lists formats per buffer type, so the type has to match what the node
      // supports. Multi-planar wins if both bits are set.
      uint32_t bufferType;
      if (caps & V4L2_CAP_VIDEO_CAPTURE_MPLANE)
        bufferType = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
      else if (caps & V4L2_CAP_VIDEO_CAPTURE)
        bufferType = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      else
        return 0;  // not a capture node (a metadata node, for one)

      // The first error that is not the end of a list.
      int failure = 0;
      // Takes errno first, since logging may change it. A real error goes into failure, which the
      // format and size loops test, so an error three levels down stops the whole walk; the end of
      // a list stops only the loop that met it.
      const auto ended = [&failure](const char* request) {
        const int error = errno;
        if (listEnded(error)) return;
        failure = error;
        OPLOG_ERROR("%s failed: %s", request, std::strerror(error));
      };
      for (uint32_t f = 0; failure == 0; ++f) {
        v4l2_fmtdesc desc;
        // V4L2 wants reserved fields zeroed, so each request structure is cleared before its
        // inputs are filled in.
        std::memset(&desc, 0, sizeof desc);
        desc.index = f;
        desc.type = bufferType;
        if (sys.ioctl(fd.get(), VIDIOC_ENUM_FMT, &desc) != 0) {
          ended("VIDIOC_ENUM_FMT");
          break;
        }
        const OP_IMAGE_FORMAT format = optavo::formatOfPixelFormat(desc.pixelformat);
        // Only ever set in this method: a later listing without UYVY leaves it true.
        if (format == OP_FORMAT_UYVY) uyvySeen_ = true;

        for (uint32_t s = 0; failure == 0; ++s) {
          v4l2_frmsizeenum size;
          std::memset(&size, 0, sizeof size);
          size.index = s;
          size.pixel_format = desc.pixelformat;
          if (sys.ioctl(fd.get(), VIDIOC_ENUM_FRAMESIZES, &size) != 0) {
            ended("VIDIOC_ENUM_FRAMESIZES");
            break;
          }
          // A stepwise or continuous range is listed at its largest size.
          const bool discreteSize = size.type == V4L2_FRMSIZE_TYPE_DISCRETE;
          const uint32_t width = discreteSize ? size.discrete.width : size.stepwise.max_width;
          const uint32_t height = discreteSize ? size.discrete.height : size.stepwise.max_height;
          if (!sizeFits(width, height)) {
            // A range is the only entry of its list, so nothing follows it; after an oversized
            // discrete size, smaller ones may still come.
            if (!discreteSize) break;
            continue;
          }

          // Needs no failure test of its own, because a failing request leaves the loop directly.
          // A size whose first interval request fails adds no mode.
          for (uint32_t i = 0;; ++i) {
            v4l2_frmivalenum interval;
            std::memset(&interval, 0, sizeof interval);
            interval.index = i;
            interval.pixel_format = desc.pixelformat;
            interval.width = width;
            interval.height = height;
            if (sys.ioctl(fd.get(), VIDIOC_ENUM_FRAMEINTERVALS, &interval) != 0) {
              ended("VIDIOC_ENUM_FRAMEINTERVALS");
              break;
            }
            // A stepwise or continuous range is listed at its shortest
            // interval, the highest frame rate.
            const bool discrete = interval.type == V4L2_FRMIVAL_TYPE_DISCRETE;
            // With a range from 1/60 s to 1/5 s, the minimum interval is taken and the mode is
            // listed at 60. Formats missing from the table are listed too, as OP_FORMAT_NONE.
            formats.push_back(
                makeFormat(width, height, discrete ? interval.discrete : interval.stepwise.min, format));
            if (!discrete) break;
          }
          if (!discreteSize) break;
        }
      }
      return failure == 0 ? 0 : -1;
    }

    optavo::UniqueFd fd(sys.open(subdevicePath_.c_str(), O_RDWR));
    if (!fd.valid()) {
      OPLOG_ERROR("Unable to open %s for capture device", subdevicePath_.c_str());
      return -1;
    }
    // The code loop can end only through a failed request, so this holds that request's errno
    // afterwards. Errors in the two inner loops just end their own list and do not affect the
    // result.
    int codeError = 0;
    for (uint32_t c = 0;; ++c) {
      v4l2_subdev_mbus_code_enum code;
      std::memset(&code, 0, sizeof code);
      code.pad = 0;
      code.index = c;
      // TRY asks about the trial configuration, so the sensor's active format is not involved.
      code.which = V4L2_SUBDEV_FORMAT_TRY;
      if (sys.ioctl(fd.get(), VIDIOC_SUBDEV_ENUM_MBUS_CODE, &code) != 0) {
        codeError = errno;
        break;
      }
      OPLOG_TRACE("mbus_code.code: %d", code.code);
      const OP_IMAGE_FORMAT format = optavo::formatOfMbusCode(code.code);
      if (format == OP_FORMAT_UYVY) uyvySeen_ = true;

      for (uint32_t s = 0;; ++s) {
        v4l2_subdev_frame_size_enum size;
        std::memset(&size, 0, sizeof size);
        size.index = s;
        size.pad = 0;
        size.code = code.code;
        size.which = V4L2_SUBDEV_FORMAT_TRY;
        if (sys.ioctl(fd.get(), VIDIOC_SUBDEV_ENUM_FRAME_SIZE, &size) != 0) break;
        OPLOG_TRACE("width: %d height: %d", size.max_width, size.max_height);

        for (uint32_t i = 0;; ++i) {
          v4l2_subdev_frame_interval_enum interval;
          std::memset(&interval, 0, sizeof interval);
          interval.index = i;
          interval.pad = 0;
          interval.code = code.code;
          // Sub-device sizes come as a minimum and a maximum; intervals are asked for, and modes
          // listed, at the maximum.
          interval.width = size.max_width;
          interval.height = size.max_height;
          interval.which = V4L2_SUBDEV_FORMAT_TRY;
          if (sys.ioctl(fd.get(), VIDIOC_SUBDEV_ENUM_FRAME_INTERVAL, &interval) != 0) break;
          formats.push_back(makeFormat(size.max_width, size.max_height, interval.interval, format));
          OPLOG_INFO("framerate: %d", formats.back().framerate);
        }
      }
    }
    // EINVAL marks the end of the codes. Unlike on the video node path, ENOTTY counts as a failure
    // here.
    if (codeError != EINVAL) {
      OPLOG_ERROR("Get VIDIOC_SUBDEV_ENUM_MBUS_CODE failed: %s", std::strerror(codeError));
      return -1;
    }
    return 0;
  } catch (const std::exception& e) {
    OPLOG_ERROR("GetCaptureFormatList Fail!. %s", e.what());
    return -1;
  }
}
