// The capture pipeline: built per capture format from the board's GStreamer
// elements, ending in an appsink from which a client pulls one frame per
// call, copied into its own buffer or handed out as the GStreamer buffer.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "OpLog.h"
#include "OptavoCam.h"
#include "platform/Platform.h"

using optavo::GstRef;
using optavo::makeElement;

namespace {

// The query before each pull waits this long for a state change in progress.
constexpr GstClockTime kStateQueryTimeout = 3000000000ULL;
// The camera starts streaming within this time of PLAYING.
constexpr unsigned kStartWaitMs = 1000;
// The appsink keeps at most this many frames, dropping the oldest.
constexpr unsigned kMaxQueuedFrames = 6;
// Clients allocate this many bytes per pixel of the format they set.
constexpr size_t kClientBytesPerPixel = 3;

// Capture result codes.
constexpr int kFrameDelivered = 0;
constexpr int kNoFrame = -1;
constexpr int kPipelineFailed = -2;
constexpr int kPipelineStopped = -4;
constexpr int kFrameDamaged = -5;
// pullSample: a sample is ready.
constexpr int kSamplePulled = 1;

std::string elementName(GstElement* element) {
  gchar* name = gst_object_get_name(GST_OBJECT(element));
  std::string text = name ? name : "";
  g_free(name);
  return text;
}

GstRef<GstElement> makeCapsFilter(const char* name, GstCaps* caps) {
  GstRef<GstElement> filter = makeElement("capsfilter", name);
  if (filter) g_object_set(filter.get(), "caps", caps, nullptr);
  return filter;
}

// The caps with every structure moved to the Jetson's device memory.
GstRef<GstCaps> withNvmm(const GstCaps* caps) {
  GstRef<GstCaps> nvmm(gst_caps_copy(caps));
  for (guint i = 0; i < gst_caps_get_size(nvmm.get()); ++i)
    gst_caps_set_features(nvmm.get(), i, gst_caps_features_new("memory:NVMM", nullptr));
  return nvmm;
}

bool addAll(GstElement* pipeline, const std::vector<GstElement*>& chain) {
  for (GstElement* element : chain)
    if (!gst_bin_add(GST_BIN(pipeline), element)) return false;
  return true;
}

// The element the field keeps: borrowed from the pipeline that holds it, or
// with the reference of the owner when it never went in.
GstElement* keepElement(GstRef<GstElement>& element) {
  if (!element) return nullptr;
  if (GST_OBJECT_PARENT(element.get()) != nullptr) return element.get();
  return element.release();
}

// Whether a started pipeline failed to start: its state change failed, or
// an element posted an error (a camera that refuses the format reports it
// on the bus, from its streaming thread, not as a failed state change).
// Waits at most kStartWaitMs more for a start still in progress: on a real
// camera the start wait has passed by now, and the answer is there at once.
bool pipelineFailedToStart(GstElement* pipeline, const char* function, int line) {
  GstRef<GstBus> bus(gst_element_get_bus(pipeline));
  GstState state = GST_STATE_VOID_PENDING;
  GstStateChangeReturn result = gst_element_get_state(pipeline, &state, nullptr, 0);
  const GstClockTime wait = result == GST_STATE_CHANGE_ASYNC ? kStartWaitMs * GST_MSECOND : 0;
  GstMessage* message = nullptr;
  if (bus) {
    const auto types = static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE);
    message = gst_bus_timed_pop_filtered(bus.get(), wait, types);
    while (message && GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) {
      gst_message_unref(message);
      message = gst_bus_timed_pop_filtered(bus.get(), 0, GST_MESSAGE_ERROR);
    }
  }
  if (message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    optavo::oplog().error("[%s][%d] Pipeline did not start: %s", function, line,
                          error && error->message ? error->message : "error");
    g_clear_error(&error);
    g_free(debug);
    gst_message_unref(message);
    return true;
  }
  if (gst_element_get_state(pipeline, &state, nullptr, 0) == GST_STATE_CHANGE_FAILURE) {
    optavo::oplog().error("[%s][%d] Pipeline did not start: state change failed", function, line);
    return true;
  }
  return false;
}

// A buffer mapped for reading for the life of the object.
class ReadMapping {
 public:
  explicit ReadMapping(GstBuffer* buffer) : buffer_(buffer) {
    mapped_ = gst_buffer_map(buffer_, &info_, GST_MAP_READ) != FALSE;
  }
  ~ReadMapping() {
    if (mapped_) gst_buffer_unmap(buffer_, &info_);
  }
  ReadMapping(const ReadMapping&) = delete;
  ReadMapping& operator=(const ReadMapping&) = delete;

  bool mapped() const { return mapped_; }
  const guint8* data() const { return info_.data; }
  size_t size() const { return info_.size; }

 private:
  GstBuffer* buffer_;
  GstMapInfo info_{};
  bool mapped_ = false;
};

}  // namespace

// ---- building blocks -------------------------------------------------------

const char* OptavoCam::GetFormatString(OP_IMAGE_FORMAT format) {
  switch (format) {
    case OP_FORMAT_YUY2:
      return "YUY2";
    case OP_FORMAT_UYVY:
      return "UYVY";
    case OP_FORMAT_NV12:
      return "NV12";
    case OP_FORMAT_MJPG:
      return "MJPG";
    default:
      OPLOG_WARN("Unknown format, defaulting to UYVY");
      return "UYVY";
  }
}

GstRef<GstCaps> OptavoCam::CreateCaps(const OpFormat& format) {
  if (format.format == OP_FORMAT_MJPG)
    return GstRef<GstCaps>(gst_caps_new_simple("image/jpeg", "width", G_TYPE_INT, int{format.width}, "height",
                                               G_TYPE_INT, int{format.height}, "framerate", GST_TYPE_FRACTION,
                                               int{format.framerate}, 1, nullptr));
  return GstRef<GstCaps>(
      gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, GetFormatString(format.format), "width",
                          G_TYPE_INT, int{format.width}, "height", G_TYPE_INT, int{format.height},
                          "framerate", GST_TYPE_FRACTION, int{format.framerate}, 1, nullptr));
}

void OptavoCam::SetElementProperties(GstElement* source, GstElement* appsink) {
  // The Intel source picks its camera by index, set when it is made.
  if (elementName(source) != "icamerasrc") {
    const std::string device = "/dev/video" + std::to_string(selected_dev_idx);
    g_object_set(source, "device", device.c_str(), nullptr);
  }
  g_object_set(appsink, "max-buffers", kMaxQueuedFrames, "drop", TRUE, "emit-signals", TRUE, "sync", FALSE,
               nullptr);
}

GstRef<GstElement> OptavoCam::CreateJetsonSource(const OpFormat& format, GstRef<GstElement>& nvmm,
                                                 GstRef<GstElement>& cpu) {
  nvmm = makeElement("nvvidconv", "nvvidconv_nvmm");
  cpu = makeElement("nvvidconv", "nvvidconv_cpu");
  if (!nvmm || !cpu) {
    OPLOG_ERROR("Failed to create nvvidconv elements for Jetson");
    nvmm.reset();
    cpu.reset();
    return makeElement("v4l2src", "v4l2src");
  }
  // The Jetson camera source takes only widths in whole 64-pixel rows.
  if (format.width % 64 == 0) {
    GstRef<GstElement> source = makeElement("nvv4l2camerasrc", "nvv4l2camerasrc");
    if (source) {
      OPLOG_INFO("Using nvv4l2camerasrc for Jetson");
      return source;
    }
  }
  OPLOG_INFO("Using v4l2src for Jetson");
  return makeElement("v4l2src", "v4l2src");
}

GstRef<GstElement> OptavoCam::CreateIntelSource() {
  GstRef<GstElement> source = makeElement("icamerasrc", "icamerasrc");
  if (!source) {
    OPLOG_ERROR("Failed to create icamerasrc for Intel platform.");
    return {};
  }
  const int index = GetDeviceNameFromIPUCameraMap(productName_, i2c_idx);
  if (index < 0) {
    OPLOG_ERROR("Failed to find device-name for Intel platform.");
    return {};
  }
  g_object_set(source.get(), "device-name", index, nullptr);
  OPLOG_INFO("Successfully created icamerasrc for Intel platform.");
  return source;
}

GstRef<GstElement> OptavoCam::CreateSourceElement(const OpFormat& format, GstRef<GstElement>& nvmm,
                                                  GstRef<GstElement>& cpu) {
  if (platformType_ == PLATFORM_JETSON && isMipi_ && format.format != OP_FORMAT_MJPG)
    return CreateJetsonSource(format, nvmm, cpu);
  if (platformType_ == PLATFORM_IPU6 && isMipi_) return CreateIntelSource();
  return makeElement("v4l2src", "v4l2src");
}

void OptavoCam::keepPipeline(GstRef<GstElement>& pipeline, GstRef<GstElement>& source,
                             GstRef<GstElement>& appsink, GstRef<GstElement>& nvmm, GstRef<GstElement>& cpu,
                             GstRef<GstElement>& converter, const OpFormat& format) {
  std::lock_guard<std::mutex> lock(pipelineMutex_);
  pipeline_ = pipeline.release();
  source_ = keepElement(source);
  appsink_ = keepElement(appsink);
  nvvidconvNvmm_ = keepElement(nvmm);
  nvvidconvCpu_ = keepElement(cpu);
  converter_ = keepElement(converter);
  state_ = GST_STATE_VOID_PENDING;
  pendingState_ = GST_STATE_VOID_PENDING;
  lastStateChange_ = GST_STATE_CHANGE_FAILURE;
  currentFormat_ = format;
  if (pipeline_ && appsink_) {
    auto target = std::make_shared<PullTarget>();
    target->pipeline.reset(GST_ELEMENT(gst_object_ref(pipeline_)));
    target->appsink.reset(GST_ELEMENT(gst_object_ref(appsink_)));
    target->format = format;
    pullTarget_ = std::move(target);
  } else {
    pullTarget_.reset();
  }
}

int OptavoCam::linkAndPlay(const std::vector<GstElement*>& chain, GstCaps* filter) {
  for (size_t i = 1; i < chain.size(); ++i) {
    const bool linked = i == 1 && filter ? gst_element_link_filtered(chain[0], chain[1], filter)
                                         : gst_element_link(chain[i - 1], chain[i]);
    if (!linked) {
      // The unstarted pipeline stays kept; the next GstClose frees it.
      OPLOG_ERROR("Element link failed. Exiting.");
      return -1;
    }
  }
  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    OPLOG_ERROR("Failed to start the pipeline");
    return -1;
  }
  optavo::platform().sleepMs(kStartWaitMs);
  return pipelineFailedToStart(pipeline_, __func__, __LINE__) ? -1 : 0;
}

// ---- pipelines ---------------------------------------------------------------

int OptavoCam::SetCaptureFormat(OpFormat format) {
  // A pipeline still running holds the camera; it goes first.
  if (pipeline_) GstClose();

  gst_init(nullptr, nullptr);
  GstRef<GstElement> pipeline = optavo::adoptElement(gst_pipeline_new("camera-pipeline"));
  GstRef<GstElement> nvmm, cpu, converter;
  GstRef<GstElement> source = CreateSourceElement(format, nvmm, cpu);
  GstRef<GstElement> appsink = makeElement("appsink", "OptavoSDK-sink");
  if (!pipeline || !source || !appsink) {
    OPLOG_ERROR("One or more elements could not be created. Exiting.");
    return -1;
  }

  const std::string sourceName = elementName(source.get());
  OPLOG_INFO("Using source name: [%s]", sourceName.c_str());
  SetElementProperties(source.get(), appsink.get());
  GstRef<GstCaps> caps = CreateCaps(format);

  // Jetson chains: the source's frames reach system memory through the
  // converters; other sources feed the appsink directly through the caps.
  GstRef<GstElement> filter, filterNvmm, filterCpu;
  std::vector<GstElement*> chain;
  GstCaps* firstLinkCaps = nullptr;
  if (nvmm && cpu) {
    GstRef<GstCaps> raw(gst_caps_new_empty_simple("video/x-raw"));
    filterCpu = makeCapsFilter("capsfilter_cpu", raw.get());
    if (sourceName == "nvv4l2camerasrc") {
      filter = makeCapsFilter("capsfilter", caps.get());
      filterNvmm = makeCapsFilter("capsfilter_nvmm", withNvmm(raw.get()).get());
      chain = {source.get(), filter.get(),    nvmm.get(),   filterNvmm.get(),
               cpu.get(),    filterCpu.get(), appsink.get()};
    } else {
      filter = makeCapsFilter("capsfilter", withNvmm(caps.get()).get());
      chain = {source.get(), filter.get(), cpu.get(), filterCpu.get(), appsink.get()};
    }
  } else {
    chain = {source.get(), appsink.get()};
    firstLinkCaps = caps.get();
  }
  for (GstElement* element : chain) {
    if (!element) {
      OPLOG_ERROR("One or more elements could not be created. Exiting.");
      return -1;
    }
  }
  if (!addAll(pipeline.get(), chain)) {
    OPLOG_ERROR("One or more elements could not be created. Exiting.");
    return -1;
  }

  keepPipeline(pipeline, source, appsink, nvmm, cpu, converter, format);
  return linkAndPlay(chain, firstLinkCaps);
}

int OptavoCam::SetCaptureFormatVideoConvert(OpFormat format) {
  if (pipeline_) GstClose();

  gst_init(nullptr, nullptr);
  GstRef<GstElement> pipeline = optavo::adoptElement(gst_pipeline_new("camera-pipeline"));
  GstRef<GstElement> source = makeElement("v4l2src", "v4l2src");
  // MIPI cameras of the i.MX boards convert in the PXP engine, USB cameras
  // in software.
  GstRef<GstElement> converter =
      isMipi_ ? makeElement("imxvideoconvert_pxp", "pxp") : makeElement("videoconvert", "videoconvert_sw");
  // Only MJPG frames need decoding before the converter.
  const bool mjpg = format.format == OP_FORMAT_MJPG;
  GstRef<GstElement> jpegdec = mjpg ? makeElement("jpegdec", "jpegdec") : GstRef<GstElement>();
  GstRef<GstElement> filter = makeElement("capsfilter", "capsfilter");
  GstRef<GstElement> appsink = makeElement("appsink", "OptavoSDK-sink");
  GstRef<GstElement> noNvmm, noCpu;
  if (!pipeline || !source || !converter || (mjpg && !jpegdec) || !filter || !appsink) {
    OPLOG_ERROR("One or more elements could not be created. Exiting.");
    return -1;
  }

  SetElementProperties(source.get(), appsink.get());
  GstRef<GstCaps> caps = CreateCaps(format);
  g_object_set(filter.get(), "caps", caps.get(), nullptr);
  GstRef<GstCaps> rgb16(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB16", nullptr));
  g_object_set(appsink.get(), "caps", rgb16.get(), nullptr);

  std::vector<GstElement*> chain;
  if (mjpg)
    chain = {source.get(), filter.get(), jpegdec.get(), converter.get(), appsink.get()};
  else
    chain = {source.get(), filter.get(), converter.get(), appsink.get()};
  if (!addAll(pipeline.get(), chain)) {
    OPLOG_ERROR("One or more elements could not be created. Exiting.");
    return -1;
  }

  keepPipeline(pipeline, source, appsink, noNvmm, noCpu, converter, format);
  return linkAndPlay(chain, nullptr);
}

// ---- frame pull --------------------------------------------------------------

// The pull's lines name the exported call that pulled.
#define PULL_ERROR(fmt, ...) ::optavo::oplog().error("[%s][%d] " fmt, caller, __LINE__, ##__VA_ARGS__)

int OptavoCam::pullSample(uint16_t timeoutMs, GstRef<GstSample>& sample, OpFormat& format,
                           const char* caller) {
  // The pull runs beside the handle's other calls: it holds a reference of
  // its own to what it pulls from, so a pipeline closed meanwhile stays
  // valid until it returns.
  std::shared_ptr<const PullTarget> target;
  {
    std::lock_guard<std::mutex> lock(pipelineMutex_);
    target = pullTarget_;
  }
  if (!target) {
    PULL_ERROR("No capture pipeline");
    return kPipelineFailed;
  }
  format = target->format;

  GstState state = GST_STATE_VOID_PENDING;
  GstState pending = GST_STATE_VOID_PENDING;
  const GstStateChangeReturn result =
      gst_element_get_state(target->pipeline.get(), &state, &pending, kStateQueryTimeout);
  // Stored when they change (while streaming they do not), for the running
  // pipeline only.
  if (state != state_.load(std::memory_order_relaxed) ||
      pending != pendingState_.load(std::memory_order_relaxed) ||
      result != lastStateChange_.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> lock(pipelineMutex_);
    if (pullTarget_ == target) {
      state_ = state;
      pendingState_ = pending;
      lastStateChange_ = result;
    }
  }
  switch (result) {
    case GST_STATE_CHANGE_SUCCESS:
      break;
    case GST_STATE_CHANGE_FAILURE:
      PULL_ERROR("GST_STATE_CHANGE_FAILURE: %s", std::strerror(errno));
      return kPipelineFailed;
    case GST_STATE_CHANGE_ASYNC:
      PULL_ERROR("GST_STATE_CHANGE_ASYNC: %s", std::strerror(errno));
      return kNoFrame;
    case GST_STATE_CHANGE_NO_PREROLL:
      PULL_ERROR("GST_STATE_CHANGE_NO_PREROLL: %s", std::strerror(errno));
      break;
    default:
      PULL_ERROR("Unexpected GSret value: %d", static_cast<int>(result));
      return kPipelineStopped;
  }

  switch (state) {
    case GST_STATE_VOID_PENDING:
      PULL_ERROR("Pipeline is GST_STATE_VOID_PENDING");
      return kNoFrame;
    case GST_STATE_NULL:
      PULL_ERROR("Pipeline is GST_STATE_NULL");
      return kPipelineStopped;
    case GST_STATE_PAUSED:
      PULL_ERROR("Pipeline is GST_STATE_PAUSED");
      return kPipelineFailed;
    case GST_STATE_READY:
      PULL_ERROR("Pipeline is GST_STATE_READY");
      break;
    case GST_STATE_PLAYING:
      break;
    default:
      PULL_ERROR("Unexpected state value: %d", static_cast<int>(state));
      return kPipelineStopped;
  }

  GstAppSink* appsink = GST_APP_SINK(target->appsink.get());
  sample.reset(gst_app_sink_try_pull_sample(appsink, static_cast<GstClockTime>(timeoutMs) * GST_MSECOND));
  if (!sample) {
    PULL_ERROR("Pipeline sample is invaild");
    return gst_app_sink_is_eos(appsink) ? kPipelineStopped : kNoFrame;
  }
  if (!gst_sample_get_buffer(sample.get())) {
    PULL_ERROR("Pipeline GstBuffer is invaild");
    return kPipelineStopped;
  }
  return kSamplePulled;
}

#undef PULL_ERROR

int OptavoCam::GetRawImageCapture(uint8_t* buffer, int* size, uint16_t timeoutMs) {
  if (!buffer || !size) {
    OPLOG_ERROR("No buffer for the frame");
    return kNoFrame;
  }
  try {
    GstRef<GstSample> sample;
    OpFormat format;
    const int pulled = pullSample(timeoutMs, sample, format, __func__);
    if (pulled != kSamplePulled) return pulled;

    GstBuffer* frame = gst_sample_get_buffer(sample.get());
    if (GST_BUFFER_FLAG_IS_SET(frame, GST_BUFFER_FLAG_CORRUPTED)) {
      OPLOG_ERROR("Buffer is corrupted");
      return kFrameDamaged;
    }
    // The client's buffer has no size of its own: clients allocate three
    // bytes per pixel of the format they set, so a larger frame is damaged.
    const size_t capacity = size_t{format.width} * format.height * kClientBytesPerPixel;
    const size_t frameSize = gst_buffer_get_size(frame);
    if (frameSize > capacity) {
      OPLOG_ERROR("Frame of %zu bytes is larger than the %zu bytes of a %ux%u client buffer", frameSize,
                  capacity, unsigned{format.width}, unsigned{format.height});
      return kFrameDamaged;
    }
    ReadMapping map(frame);
    if (!map.mapped()) {
      OPLOG_ERROR("Pipeline GstBuffer is invaild");
      return kPipelineStopped;
    }
    std::memcpy(buffer, map.data(), map.size());
    *size = static_cast<int>(map.size());
    return kFrameDelivered;
  } catch (const std::exception& e) {
    OPLOG_ERROR("GetageCapture Fail!. %s", e.what());
    closeAfterFailedPull();
    return kNoFrame;
  }
}

int OptavoCam::GetGstBufferImageCapture(GstBuffer*& buffer, GstVideoInfo& info, uint16_t timeoutMs) {
  try {
    GstRef<GstSample> sample;
    OpFormat format;
    const int pulled = pullSample(timeoutMs, sample, format, __func__);
    if (pulled != kSamplePulled) return pulled;

    gst_video_info_init(&info);
    if (GstCaps* caps = gst_sample_get_caps(sample.get())) gst_video_info_from_caps(&info, caps);
    // The caller's reference; the sample's goes with the sample.
    buffer = gst_buffer_ref(gst_sample_get_buffer(sample.get()));
    return kFrameDelivered;
  } catch (const std::exception& e) {
    OPLOG_ERROR("GetageCapture Fail!. %s", e.what());
    closeAfterFailedPull();
    return kNoFrame;
  }
}

void OptavoCam::closeAfterFailedPull() {
  // The pull runs without the handle's lock; closing changes the session.
  std::lock_guard<std::mutex> lock(sessionMutex_);
  Close();
}
