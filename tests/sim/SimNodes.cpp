// The ioctls of the simulated device nodes, following the drivers behind
// them. Every rule is noted where it is implemented; results are >= 0 or
// -errno, and an ioctl a node does not implement is ENOTTY, as the V4L2 and
// media cores answer.
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/media.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/v4l2-subdev.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "sim/SimBoardState.h"
#include "sim/devices/ModuleControl.h"

namespace optavo::sim {

namespace {

template <size_t N>
void copyText(uint8_t (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}
template <size_t N>
void copyText(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

v4l2_fract fractionOf(const nlohmann::json& value) {
  const std::string text = value.get<std::string>();
  v4l2_fract f{1, 1};
  size_t slash = text.find('/');
  try {
    if (slash == std::string::npos) {
      f.numerator = static_cast<uint32_t>(std::stoul(text));
    } else {
      f.numerator = static_cast<uint32_t>(std::stoul(text.substr(0, slash)));
      f.denominator = static_cast<uint32_t>(std::stoul(text.substr(slash + 1)));
    }
  } catch (const std::exception&) {
    throw std::runtime_error("board description: bad frame interval \"" + text + "\"");
  }
  return f;
}

struct KnownFormat {
  const char* fourcc;
  const char* description;
  bool compressed;
};
// Descriptions as the V4L2 core fills them in (v4l_fill_fmtdesc).
constexpr KnownFormat kKnownFormats[] = {
    {"YUYV", "YUYV 4:2:2", false}, {"UYVY", "UYVY 4:2:2", false},   {"NV12", "Y/UV 4:2:0", false},
    {"MJPG", "Motion-JPEG", true}, {"H264", "H.264", true},          {"GREY", "8-bit Greyscale", false},
    {"RG10", "10-bit Bayer RGRG/GBGB", false}, {"BA10", "10-bit Bayer GRGR/BGBG", false},
};

FrameSize parseSize(const nlohmann::json& d) {
  FrameSize s;
  if (d.contains("stepwise") || d.contains("continuous")) {
    const auto& r = d.contains("stepwise") ? d["stepwise"] : d["continuous"];
    s.type = d.contains("stepwise") ? V4L2_FRMSIZE_TYPE_STEPWISE : V4L2_FRMSIZE_TYPE_CONTINUOUS;
    s.range.min_width = static_cast<uint32_t>(jsonNumber(r.at("min").at(0), "width"));
    s.range.min_height = static_cast<uint32_t>(jsonNumber(r.at("min").at(1), "height"));
    s.range.max_width = static_cast<uint32_t>(jsonNumber(r.at("max").at(0), "width"));
    s.range.max_height = static_cast<uint32_t>(jsonNumber(r.at("max").at(1), "height"));
    s.range.step_width = s.type == V4L2_FRMSIZE_TYPE_CONTINUOUS ? 1 : static_cast<uint32_t>(jsonNumber(r.at("step").at(0), "step"));
    s.range.step_height = s.type == V4L2_FRMSIZE_TYPE_CONTINUOUS ? 1 : static_cast<uint32_t>(jsonNumber(r.at("step").at(1), "step"));
    if (!s.range.step_width || !s.range.step_height) throw std::runtime_error("board description: frame size step 0");
  } else {
    s.range.min_width = s.range.max_width = static_cast<uint32_t>(jsonNumber(d.at("width"), "width"));
    s.range.min_height = s.range.max_height = static_cast<uint32_t>(jsonNumber(d.at("height"), "height"));
    s.range.step_width = s.range.step_height = 1;
  }
  const auto& iv = d.contains("intervals") ? d["intervals"] : nlohmann::json::array({"1/30"});
  if (iv.is_array()) {
    for (const auto& i : iv) s.intervals.push_back(fractionOf(i));
  } else {
    s.intervalType = iv.value("type", "stepwise") == "continuous" ? V4L2_FRMIVAL_TYPE_CONTINUOUS : V4L2_FRMIVAL_TYPE_STEPWISE;
    s.intervalRange.min = fractionOf(iv.at("min"));
    s.intervalRange.max = fractionOf(iv.at("max"));
    s.intervalRange.step = s.intervalType == V4L2_FRMIVAL_TYPE_CONTINUOUS ? v4l2_fract{1, 1} : fractionOf(iv.at("step"));
  }
  return s;
}

uint32_t bytesPerLine(uint32_t fourcc, uint32_t width) {
  if (fourcc == V4L2_PIX_FMT_YUYV || fourcc == V4L2_PIX_FMT_UYVY) return width * 2;
  if (fourcc == V4L2_PIX_FMT_NV12 || fourcc == V4L2_PIX_FMT_GREY) return width;
  if (fourcc == V4L2_PIX_FMT_SRGGB10 || fourcc == V4L2_PIX_FMT_SGRBG10) return width * 2;
  return 0;  // compressed
}

uint32_t imageSize(uint32_t fourcc, uint32_t width, uint32_t height) {
  if (fourcc == V4L2_PIX_FMT_NV12) return width * height * 3 / 2;
  const uint32_t line = bytesPerLine(fourcc, width);
  return line ? line * height : width * height * 2;
}

}  // namespace

bool FrameSize::contains(uint32_t width, uint32_t height) const {
  if (width < range.min_width || width > range.max_width || height < range.min_height || height > range.max_height)
    return false;
  return (width - range.min_width) % range.step_width == 0 && (height - range.min_height) % range.step_height == 0;
}

std::vector<PixelFormat> parseFormats(const nlohmann::json& description) {
  std::vector<PixelFormat> formats;
  if (description.is_null()) return formats;
  for (const auto& d : description) {
    PixelFormat f;
    const std::string fourcc = d.at("fourcc").get<std::string>();
    f.fourcc = fourccOf(fourcc);
    const KnownFormat* known = nullptr;
    for (const auto& k : kKnownFormats)
      if (fourcc == k.fourcc) known = &k;
    f.description = d.value("description", known ? std::string(known->description) : fourcc);
    if (d.value("compressed", known ? known->compressed : false)) f.flags |= V4L2_FMT_FLAG_COMPRESSED;
    for (const auto& s : d.at("sizes")) f.sizes.push_back(parseSize(s));
    // V4L2 has one stepwise or continuous range per format, or a list of
    // discrete sizes.
    for (const auto& size : f.sizes)
      if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE && f.sizes.size() > 1)
        throw std::runtime_error("board description: format " + fourcc + " mixes a size range with other sizes");
    formats.push_back(std::move(f));
  }
  return formats;
}

// ---------------------------------------------------------------------------
// Video nodes.
//
// VIDIOC_QUERYCAP: driver, card, bus_info and version (the kernel's) as
// described; the V4L2 core adds V4L2_CAP_EXT_PIX_FORMAT to both words.
// uvcvideo reports in "capabilities" every node of the camera
// (VIDEO_CAPTURE | META_CAPTURE | STREAMING | DEVICE_CAPS) and in
// "device_caps" the node's own: VIDEO_CAPTURE | STREAMING on the capture
// node, META_CAPTURE | STREAMING on the metadata node.
// VIDIOC_ENUM_FMT: the buffer type must be the node's (else EINVAL); an index
// past the end is EINVAL. The metadata node offers only the metadata format
// "UVCH" of type META_CAPTURE, and no frame sizes, intervals or controls.
// VIDIOC_ENUM_FRAMESIZES: unknown pixel format or index past the end EINVAL;
// a stepwise or continuous size answers index 0 only.
// VIDIOC_ENUM_FRAMEINTERVALS: pixel format, width and height must name a
// size of the format, else EINVAL; stepwise/continuous intervals answer
// index 0 only.
// VIDIOC_S_FMT / TRY_FMT: an unknown pixel format falls back to the first
// format; the size becomes the nearest one offered (as uvcvideo picks it).

uint32_t VideoNode::bufferType() const {
  if (metadata) return V4L2_BUF_TYPE_META_CAPTURE;
  return (deviceCaps & V4L2_CAP_VIDEO_CAPTURE_MPLANE) ? V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE : V4L2_BUF_TYPE_VIDEO_CAPTURE;
}

long VideoNode::enumFmt(v4l2_fmtdesc& desc) const {
  if (desc.type != bufferType()) return -EINVAL;
  const uint32_t index = desc.index, type = desc.type;
  if (metadata) {
    if (index != 0) return -EINVAL;
    std::memset(&desc, 0, sizeof desc);
    desc.type = type;
    desc.pixelformat = V4L2_META_FMT_UVC;
    copyText(desc.description, "UVC Payload Header Metadata");
    return 0;
  }
  if (index >= formats.size()) return -EINVAL;
  const PixelFormat& f = formats[index];
  std::memset(&desc, 0, sizeof desc);
  desc.index = index;
  desc.type = type;
  desc.flags = f.flags;
  desc.pixelformat = f.fourcc;
  copyText(desc.description, f.description);
  return 0;
}

long VideoNode::enumFrameSizes(v4l2_frmsizeenum& e) const {
  if (metadata) return -ENOTTY;
  auto f = std::find_if(formats.begin(), formats.end(), [&](const PixelFormat& p) { return p.fourcc == e.pixel_format; });
  if (f == formats.end()) return -EINVAL;
  const uint32_t index = e.index, pixelFormat = e.pixel_format;
  if (f->sizes.empty()) return -EINVAL;
  const bool ranged = f->sizes[0].type != V4L2_FRMSIZE_TYPE_DISCRETE;
  if (ranged ? index != 0 : index >= f->sizes.size()) return -EINVAL;
  const FrameSize& s = f->sizes[index];
  std::memset(&e, 0, sizeof e);
  e.index = index;
  e.pixel_format = pixelFormat;
  e.type = s.type;
  if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
    e.discrete.width = s.range.min_width;
    e.discrete.height = s.range.min_height;
  } else {
    e.stepwise = s.range;
  }
  return 0;
}

long VideoNode::enumFrameIntervals(v4l2_frmivalenum& e) const {
  if (metadata) return -ENOTTY;
  auto f = std::find_if(formats.begin(), formats.end(), [&](const PixelFormat& p) { return p.fourcc == e.pixel_format; });
  if (f == formats.end()) return -EINVAL;
  auto s = std::find_if(f->sizes.begin(), f->sizes.end(), [&](const FrameSize& fs) { return fs.contains(e.width, e.height); });
  if (s == f->sizes.end()) return -EINVAL;
  const uint32_t index = e.index, pixelFormat = e.pixel_format, width = e.width, height = e.height;
  if (s->intervalType == V4L2_FRMIVAL_TYPE_DISCRETE ? index >= s->intervals.size() : index != 0) return -EINVAL;
  std::memset(&e, 0, sizeof e);
  e.index = index;
  e.pixel_format = pixelFormat;
  e.width = width;
  e.height = height;
  e.type = s->intervalType;
  if (s->intervalType == V4L2_FRMIVAL_TYPE_DISCRETE)
    e.discrete = s->intervals[index];
  else
    e.stepwise = s->intervalRange;
  return 0;
}

long VideoNode::format(unsigned long request, v4l2_format& f) {
  if (f.type != bufferType()) return -EINVAL;
  if (metadata) {
    const uint32_t type = f.type;
    std::memset(&f, 0, sizeof f);
    f.type = type;
    f.fmt.meta.dataformat = V4L2_META_FMT_UVC;
    f.fmt.meta.buffersize = 10240;  // uvcvideo's metadata buffer size
    return 0;
  }
  if (formats.empty()) return -EINVAL;
  if (request == VIDIOC_G_FMT) {
    f.fmt.pix = current;
    return 0;
  }
  v4l2_pix_format& pix = f.fmt.pix;
  auto fmt = std::find_if(formats.begin(), formats.end(), [&](const PixelFormat& p) { return p.fourcc == pix.pixelformat; });
  if (fmt == formats.end()) fmt = formats.begin();
  // Nearest size: the smallest difference in area not shared (uvcvideo).
  uint32_t bestW = 0, bestH = 0;
  uint64_t bestDistance = UINT64_MAX;
  for (const auto& s : fmt->sizes) {
    uint32_t w = std::clamp(pix.width, s.range.min_width, s.range.max_width);
    uint32_t h = std::clamp(pix.height, s.range.min_height, s.range.max_height);
    w -= (w - s.range.min_width) % s.range.step_width;
    h -= (h - s.range.min_height) % s.range.step_height;
    const uint64_t shared = uint64_t{std::min(w, pix.width)} * std::min(h, pix.height);
    const uint64_t distance = uint64_t{w} * h + uint64_t{pix.width} * pix.height - 2 * shared;
    if (distance < bestDistance) bestDistance = distance, bestW = w, bestH = h;
  }
  v4l2_pix_format result{};
  result.width = bestW;
  result.height = bestH;
  result.pixelformat = fmt->fourcc;
  result.field = V4L2_FIELD_NONE;
  result.bytesperline = bytesPerLine(fmt->fourcc, bestW);
  result.sizeimage = imageSize(fmt->fourcc, bestW, bestH);
  result.colorspace = V4L2_COLORSPACE_SRGB;
  pix = result;
  if (request == VIDIOC_S_FMT) current = result;
  return 0;
}

long VideoNode::xuQuery(void* arg) {
  auto* q = static_cast<uvc_xu_control_query*>(arg);
  // Same form as the extension-unit model's own events.
  std::string detail = "unit " + std::to_string(q->unit) + " selector " + std::to_string(q->selector) + " " +
                       (q->query == UVC_SET_CUR ? "SET_CUR" : q->query == UVC_GET_CUR ? "GET_CUR" : std::to_string(q->query)) +
                       " " + std::to_string(q->size);
  std::vector<uint8_t> sent;
  if (q->query == UVC_SET_CUR && q->data) sent.assign(q->data, q->data + q->size);
  int err = board.takeFault(Fault::Kind::Xu, path, 0, q->selector);
  // The extension-unit model records the queries it answers; the board
  // records those that do not reach it. uvcvideo answers ENOENT when the
  // camera has no unit with that id.
  if (!err && xu) return -xu->query(q->unit, q->selector, q->query, q->data, q->size);
  if (!err) err = ENOENT;
  board.transcript.add("xu", detail + " -> " + errnoName(err), std::move(sent));
  return -err;
}

long VideoNode::ioctl(OpenFile&, unsigned long request, void* arg) {
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* cap = static_cast<v4l2_capability*>(arg);
      std::memset(cap, 0, sizeof *cap);
      copyText(cap->driver, driver);
      copyText(cap->card, card);
      copyText(cap->bus_info, busInfo);
      cap->version = version;
      cap->capabilities = capabilities | V4L2_CAP_EXT_PIX_FORMAT | V4L2_CAP_DEVICE_CAPS;
      cap->device_caps = deviceCaps | V4L2_CAP_EXT_PIX_FORMAT;
      return 0;
    }
    case VIDIOC_ENUM_FMT:
      return enumFmt(*static_cast<v4l2_fmtdesc*>(arg));
    case VIDIOC_ENUM_FRAMESIZES:
      return enumFrameSizes(*static_cast<v4l2_frmsizeenum*>(arg));
    case VIDIOC_ENUM_FRAMEINTERVALS:
      return enumFrameIntervals(*static_cast<v4l2_frmivalenum*>(arg));
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT:
      return format(request, *static_cast<v4l2_format*>(arg));
    case VIDIOC_QUERYCTRL:
      return controls ? controls->queryctrl(*static_cast<v4l2_queryctrl*>(arg)) : -ENOTTY;
    case VIDIOC_QUERYMENU:
      return controls ? controls->querymenu(*static_cast<v4l2_querymenu*>(arg)) : -ENOTTY;
    case VIDIOC_G_CTRL:
      return controls ? controls->get(*static_cast<v4l2_control*>(arg)) : -ENOTTY;
    case VIDIOC_S_CTRL: {
      if (!controls) return -ENOTTY;
      auto* c = static_cast<v4l2_control*>(arg);
      char text[64];
      std::snprintf(text, sizeof text, " 0x%08x=%d", c->id, c->value);
      const int result = controls->set(*c);
      board.transcript.add("ctrl", path + text + (result ? std::string(" -> ") + errnoName(-result) : " -> " + std::to_string(c->value)));
      return result;
    }
    case UVCIOC_CTRL_QUERY:
      if (driver != "uvcvideo" || metadata) return -ENOTTY;
      return xuQuery(arg);
    default:
      return -ENOTTY;
  }
}

// ---------------------------------------------------------------------------
// Sub-devices (V4L2 sub-device core and a sensor driver):
// the enumerations check "which" (TRY or ACTIVE, else EINVAL) and the pad
// (a pad the entity does not have, or not its source pad, EINVAL); an index
// past the end, an unknown code or a size the code does not offer is EINVAL.
// A size range (vimc's sensor: 16x16 to 4096x2160) answers index 0 only. A
// driver without a frame-interval enumeration leaves that ioctl ENOTTY.
// Controls follow the control framework; a sub-device without controls
// answers ENOTTY. The driver of a sensor on an I2C bus talks to the module
// over that bus: while the bus fails (fault "i2cBus"), its control calls
// fail with the bus's error.

long SubdevNode::ioctl(OpenFile&, unsigned long request, void* arg) {
  auto padOk = [&](uint32_t pad, uint32_t which) {
    return (which == V4L2_SUBDEV_FORMAT_TRY || which == V4L2_SUBDEV_FORMAT_ACTIVE) && pad < padCount && pad == sourcePad;
  };
  auto findCode = [&](uint32_t code) -> const MbusCode* {
    for (const auto& c : codes)
      if (c.code == code) return &c;
    return nullptr;
  };
  switch (request) {
    case VIDIOC_SUBDEV_ENUM_MBUS_CODE: {
      auto* e = static_cast<v4l2_subdev_mbus_code_enum*>(arg);
      if (!padOk(e->pad, e->which) || e->index >= codes.size()) return -EINVAL;
      e->code = codes[e->index].code;
      e->flags = 0;
      return 0;
    }
    case VIDIOC_SUBDEV_ENUM_FRAME_SIZE: {
      auto* e = static_cast<v4l2_subdev_frame_size_enum*>(arg);
      const MbusCode* c = findCode(e->code);
      if (!padOk(e->pad, e->which) || !c || e->index >= c->sizes.size()) return -EINVAL;
      const auto& r = c->sizes[e->index].range;
      e->min_width = r.min_width;
      e->max_width = r.max_width;
      e->min_height = r.min_height;
      e->max_height = r.max_height;
      return 0;
    }
    case VIDIOC_SUBDEV_ENUM_FRAME_INTERVAL: {
      if (!frameIntervals) return -ENOTTY;
      auto* e = static_cast<v4l2_subdev_frame_interval_enum*>(arg);
      const MbusCode* c = findCode(e->code);
      if (!padOk(e->pad, e->which) || !c) return -EINVAL;
      for (const auto& s : c->sizes) {
        if (!s.contains(e->width, e->height)) continue;
        if (e->index >= s.intervals.size()) return -EINVAL;
        e->interval = s.intervals[e->index];
        return 0;
      }
      return -EINVAL;
    }
    case VIDIOC_QUERYCTRL:
      return controls ? controls->queryctrl(*static_cast<v4l2_queryctrl*>(arg)) : -ENOTTY;
    case VIDIOC_QUERYMENU:
      return controls ? controls->querymenu(*static_cast<v4l2_querymenu*>(arg)) : -ENOTTY;
    case VIDIOC_G_CTRL: {
      if (!controls) return -ENOTTY;
      if (i2cBus >= 0)
        if (int err = board.takeFault(Fault::Kind::I2cBus, "", 0, 0, i2cBus)) return -err;
      auto* c = static_cast<v4l2_control*>(arg);
      const int result = controls->get(*c);
      auto* line = dynamic_cast<ModuleControl*>(module.get());
      if (result == 0 && line && (c->id == kBootLoaderModeControl || c->id == kBootLoaderModeControlAlt))
        c->value = line->bootLoaderMode() ? 1 : 0;
      return result;
    }
    case VIDIOC_S_CTRL: {
      if (!controls) return -ENOTTY;
      if (i2cBus >= 0)
        if (int err = board.takeFault(Fault::Kind::I2cBus, "", 0, 0, i2cBus)) return -err;
      auto* c = static_cast<v4l2_control*>(arg);
      char text[64];
      std::snprintf(text, sizeof text, " 0x%08x=%d", c->id, c->value);
      int result = controls->set(*c);
      // The QAMS driver drives the module's boot-loader line.
      auto* line = dynamic_cast<ModuleControl*>(module.get());
      if (result == 0 && line && (c->id == kBootLoaderModeControl || c->id == kBootLoaderModeControlAlt) &&
          !line->setBootLoaderMode(c->value != 0))
        result = -EIO;
      board.transcript.add("ctrl", path + text + (result ? std::string(" -> ") + errnoName(-result) : " -> " + std::to_string(c->value)));
      return result;
    }
    default:
      return -ENOTTY;
  }
}

// ---------------------------------------------------------------------------
// Media controller (media core, media-device.c):
// MEDIA_IOC_G_TOPOLOGY always reports the counts and topology_version; for
// each array whose pointer is not null, a count below the graph's is ENOSPC,
// else the records are copied. Data links are reported once (no back
// links); each interface is tied to its entity by an interface link
// (MEDIA_LNK_FL_INTERFACE_LINK | ENABLED | IMMUTABLE, source = interface id,
// sink = entity id). Object ids carry the kernel's type in bits 24-31
// (entity 0, pad 1, link 2, interface 3) over one shared counter.
// MEDIA_IOC_SETUP_LINK: unknown pads or no link between them EINVAL; flags
// other than ENABLED must stay as they are (EINVAL); an immutable link
// accepts only its own flags.

long MediaNode::ioctl(OpenFile&, unsigned long request, void* arg) {
  switch (request) {
    case MEDIA_IOC_DEVICE_INFO: {
      auto* info = static_cast<media_device_info*>(arg);
      std::memset(info, 0, sizeof *info);
      copyText(info->driver, driver);
      copyText(info->model, model);
      copyText(info->serial, serial);
      copyText(info->bus_info, busInfo);
      info->media_version = mediaVersion;
      info->hw_revision = hwRevision;
      info->driver_version = driverVersion;
      return 0;
    }
    case MEDIA_IOC_G_TOPOLOGY: {
      auto* topo = static_cast<media_v2_topology*>(arg);
      size_t interfaces = 0, interfaceLinks = 0;
      for (const auto& e : graph.entities)
        if (e.interfaceId) ++interfaces, ++interfaceLinks;
      size_t pads = 0;
      for (const auto& e : graph.entities) pads += e.padIds.size();
      const size_t links = graph.links.size() + interfaceLinks;

      topo->topology_version = graph.version;
      // Fault: the graph changes right after this answer.
      if (topologyChanges > 0) {
        --topologyChanges;
        ++graph.version;
      }
      if (topo->ptr_entities) {
        if (topo->num_entities < graph.entities.size()) return -ENOSPC;
        auto* out = reinterpret_cast<media_v2_entity*>(static_cast<uintptr_t>(topo->ptr_entities));
        for (const auto& e : graph.entities) {
          std::memset(out, 0, sizeof *out);
          out->id = e.id;
          copyText(out->name, e.name);
          out->function = e.function;
          out->flags = e.flags;
          ++out;
        }
      }
      topo->num_entities = static_cast<uint32_t>(graph.entities.size());
      if (topo->ptr_interfaces) {
        if (topo->num_interfaces < interfaces) return -ENOSPC;
        auto* out = reinterpret_cast<media_v2_interface*>(static_cast<uintptr_t>(topo->ptr_interfaces));
        for (const auto& e : graph.entities) {
          if (!e.interfaceId) continue;
          std::memset(out, 0, sizeof *out);
          out->id = e.interfaceId;
          out->intf_type = e.interfaceType;
          out->devnode.major = e.major;
          out->devnode.minor = e.minor;
          ++out;
        }
      }
      topo->num_interfaces = static_cast<uint32_t>(interfaces);
      if (topo->ptr_pads) {
        if (topo->num_pads < pads) return -ENOSPC;
        auto* out = reinterpret_cast<media_v2_pad*>(static_cast<uintptr_t>(topo->ptr_pads));
        for (const auto& e : graph.entities) {
          for (size_t i = 0; i < e.padIds.size(); ++i) {
            std::memset(out, 0, sizeof *out);
            out->id = e.padIds[i];
            out->entity_id = e.id;
            out->flags = e.padFlags[i];
            out->index = static_cast<uint32_t>(i);
            ++out;
          }
        }
      }
      topo->num_pads = static_cast<uint32_t>(pads);
      if (topo->ptr_links) {
        if (topo->num_links < links) return -ENOSPC;
        auto* out = reinterpret_cast<media_v2_link*>(static_cast<uintptr_t>(topo->ptr_links));
        for (const auto& l : graph.links) {
          std::memset(out, 0, sizeof *out);
          out->id = l.id;
          out->source_id = l.source;
          out->sink_id = l.sink;
          out->flags = l.flags;
          ++out;
        }
        for (const auto& e : graph.entities) {
          if (!e.interfaceId) continue;
          std::memset(out, 0, sizeof *out);
          out->id = e.interfaceLinkId;
          out->source_id = e.interfaceId;
          out->sink_id = e.id;
          out->flags = MEDIA_LNK_FL_INTERFACE_LINK | MEDIA_LNK_FL_ENABLED | MEDIA_LNK_FL_IMMUTABLE;
          ++out;
        }
      }
      topo->num_links = static_cast<uint32_t>(links);
      return 0;
    }
    case MEDIA_IOC_SETUP_LINK: {
      auto* desc = static_cast<media_link_desc*>(arg);
      for (auto& l : graph.links) {
        if ((l.flags & MEDIA_LNK_FL_LINK_TYPE) != MEDIA_LNK_FL_DATA_LINK) continue;
        if (l.sourceEntity != desc->source.entity || l.sourceIndex != desc->source.index ||
            l.sinkEntity != desc->sink.entity || l.sinkIndex != desc->sink.index)
          continue;
        const uint32_t mask = MEDIA_LNK_FL_ENABLED;
        if ((l.flags & ~mask) != (desc->flags & ~mask)) return -EINVAL;
        if (l.flags & MEDIA_LNK_FL_IMMUTABLE) return l.flags == desc->flags ? 0 : -EINVAL;
        l.flags = desc->flags;
        return 0;
      }
      return -EINVAL;
    }
    default:
      return -ENOTTY;
  }
}

// ---------------------------------------------------------------------------
// i2c-dev (drivers/i2c/i2c-dev.c):
// I2C_SLAVE / I2C_SLAVE_FORCE take the address as the argument value; above
// 0x7f is EINVAL; I2C_SLAVE on an address a kernel driver has bound is EBUSY
// (I2C_SLAVE_FORCE takes it anyway). I2C_RETRIES and I2C_TIMEOUT take a value
// (above INT_MAX EINVAL). I2C_RDWR: more than 42 messages or a message
// longer than 8192 bytes is EINVAL; messages run in order with repeated
// starts, and the first one whose address does not acknowledge ends the
// transfer with the adapter's errno (ENXIO, the documented fault code for a
// missing acknowledge; some adapters, such as Tegra's, use EREMOTEIO);
// success returns the number of messages. Plain read()/write() go to the
// address chosen with I2C_SLAVE (0 until then) and are cut to 8192 bytes.

int I2cNode::transfer(uint16_t address, bool read, uint8_t* data, size_t length) {
  char text[96];
  std::snprintf(text, sizeof text, "%s 0x%02x %s", path.c_str(), address, read ? "read" : "write");
  I2cDevice* device = address <= 0x7f ? devices.at(static_cast<uint8_t>(address)) : nullptr;
  bool ack = device && (read ? device->read(data, length) : device->write(data, length));
  if (!ack) {
    board.transcript.add("i2c", std::string(text) + " nak", read ? std::vector<uint8_t>{} : std::vector<uint8_t>(data, data + length));
    return -nakErrno;
  }
  board.transcript.add("i2c", text, std::vector<uint8_t>(data, data + length));
  return 0;
}

long I2cNode::ioctl(OpenFile& file, unsigned long request, void* arg) {
  const auto value = reinterpret_cast<unsigned long>(arg);
  switch (request) {
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE:
      if (value > 0x7f) return -EINVAL;
      if (request == I2C_SLAVE && claimed.count(static_cast<uint16_t>(value))) return -EBUSY;
      file.i2cAddress = static_cast<uint16_t>(value);
      return 0;
    case I2C_RETRIES:
    case I2C_TIMEOUT:
      return value > INT_MAX ? -EINVAL : 0;
    case I2C_FUNCS:
      *static_cast<unsigned long*>(arg) = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
      return 0;
    case I2C_RDWR: {
      auto* data = static_cast<i2c_rdwr_ioctl_data*>(arg);
      if (!data->msgs) return -EFAULT;
      if (data->nmsgs > I2C_RDWR_IOCTL_MAX_MSGS) return -EINVAL;
      for (uint32_t i = 0; i < data->nmsgs; ++i)
        if (data->msgs[i].len > 8192 || !data->msgs[i].buf) return -EINVAL;
      if (int err = board.takeFault(Fault::Kind::I2cBus, "", 0, 0, bus)) {
        board.transcript.add("i2c", path + " transfer -> " + errnoName(err));
        return -err;
      }
      for (uint32_t i = 0; i < data->nmsgs; ++i) {
        const i2c_msg& m = data->msgs[i];
        if (int r = transfer(m.addr, (m.flags & I2C_M_RD) != 0, m.buf, m.len)) return r;
      }
      return data->nmsgs;
    }
    default:
      return -ENOTTY;
  }
}

ssize_t I2cNode::read(OpenFile& file, void* buffer, size_t size) {
  size = std::min<size_t>(size, 8192);
  if (int err = board.takeFault(Fault::Kind::I2cBus, "", 0, 0, bus)) return -err;
  int r = transfer(file.i2cAddress, true, static_cast<uint8_t*>(buffer), size);
  return r ? r : static_cast<ssize_t>(size);
}

ssize_t I2cNode::write(OpenFile& file, const void* buffer, size_t size) {
  size = std::min<size_t>(size, 8192);
  if (int err = board.takeFault(Fault::Kind::I2cBus, "", 0, 0, bus)) return -err;
  std::vector<uint8_t> copy(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + size);
  int r = transfer(file.i2cAddress, false, copy.data(), copy.size());
  return r ? r : static_cast<ssize_t>(size);
}

}  // namespace optavo::sim
