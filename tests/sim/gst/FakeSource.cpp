// The simulated camera sources: "v4l2src", "nvv4l2camerasrc" and
// "icamerasrc". One push-source type per factory, sharing this code; the
// kind table says what differs.
#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "sim/HoldFile.h"
#include "sim/gst/FakeInternal.h"
#include "sim/gst/PictureFrame.h"
#include "sim/gst/SolidFrame.h"

namespace optavo::sim::gstfake {
namespace {

// Raw frames are in the cameras' encoding, BT.601 video range (SolidFrame.h).
#define FAKE_RAW_FORMATS "format=(string){ YUY2, UYVY, NV12 }, colorimetry=(string)bt601"
// The rate range starts at 0/1, so caps with no fixed rate still negotiate; setCaps then treats
// 0/1 as kDefaultFps.
#define FAKE_RANGES "width=(int)[1,16384], height=(int)[1,16384], framerate=(fraction)[0/1,2147483647/1]"

// Picks both the property that classInit installs and the text that deviceKey hands to the
// resolver.
enum class DeviceProperty { Path, IntelIndex };

// One row per factory. The registered class keeps a pointer to its row, so rows need static
// storage.
struct SourceKind {
  const char* factory;
  const char* typeName;
  const char* longName;
  const char* caps;
  DeviceProperty device;
  bool ioMode;  // has v4l2src's "io-mode"
};

// Structure order expresses preference, because fixate keeps only the first structure left after
// negotiation. v4l2src therefore puts system memory first and NVMM last, while nvv4l2camerasrc
// leads with NVMM.
const SourceKind kSourceKinds[] = {
    {"v4l2src", "OptavoFakeV4l2Src", "Simulated V4L2 camera source",
     "video/x-raw, " FAKE_RAW_FORMATS ", " FAKE_RANGES "; image/jpeg, " FAKE_RANGES
     "; video/x-raw(memory:NVMM), " FAKE_RAW_FORMATS ", " FAKE_RANGES,
     DeviceProperty::Path, true},
    {"nvv4l2camerasrc", "OptavoFakeNvV4l2CameraSrc", "Simulated Jetson camera source",
     "video/x-raw(memory:NVMM), " FAKE_RAW_FORMATS ", " FAKE_RANGES "; video/x-raw, " FAKE_RAW_FORMATS
     ", " FAKE_RANGES,
     DeviceProperty::Path, false},
    {"icamerasrc", "OptavoFakeICameraSrc", "Simulated IPU6 camera source",
     "video/x-raw, " FAKE_RAW_FORMATS ", " FAKE_RANGES, DeviceProperty::IntelIndex, false},
};

// Valid indices run from 0 to 31; the enum tables below are sized from this.
constexpr int kIntelCameraCount = 32;
constexpr int kDefaultFps = 30;

enum { PROP_0, PROP_DEVICE, PROP_DEVICE_NAME, PROP_IO_MODE };

// k422 shares the final return, so a value outside the enum also becomes 4:2:2.
int tjSubsampling(JpegSubsampling subsampling) {
  switch (subsampling) {
    case JpegSubsampling::k420:
      return TJSAMP_420;
    case JpegSubsampling::k444:
      return TJSAMP_444;
    case JpegSubsampling::k422:
      break;
  }
  return TJSAMP_422;
}

// Per-element state; lives from instance init to finalize.
struct SourceState {
  // Set by the application thread (properties, state changes).
  std::string device = "/dev/video0";
  int deviceName = 0;
  // Only stored and read back; it does not change how frames are made.
  int ioMode = 0;
  // Copied from the resolver on NULL to READY, so a newly installed resolver reaches this element
  // only after it has been back to NULL.
  FakeSourceInfo info;
  // Streaming thread only, between caps and stop.
  GstBuffer* frame = nullptr;  // every output buffer shares its memory
  // Number of buffers made since start(). It drives timestamps, offsets and the fault thresholds,
  // and new caps do not reset it.
  uint64_t count = 0;
  // The frame time: set with the caps on the streaming thread, read by the
  // latency query on any thread.
  std::mutex durationMutex;
  // Stays NONE until the first caps are accepted; until then latency queries go to the base class.
  GstClockTime duration = GST_CLOCK_TIME_NONE;

  void setDuration(GstClockTime value) {
    std::lock_guard<std::mutex> lock(durationMutex);
    duration = value;
  }
  GstClockTime frameDuration() {
    std::lock_guard<std::mutex> lock(durationMutex);
    return duration;
  }
  // A stalled create() waits until the base class unlocks it (flush, stop).
  std::mutex unlockMutex;
  std::condition_variable unlocked;
  // Counts unlock() calls. The waiter compares it with the value it saw, so a spurious wake-up
  // does not end the stall.
  uint64_t unlockCount = 0;

  // Gives up only this element's reference. Buffers already pushed hold their own references to
  // the shared memory, so they stay valid.
  void dropFrame() {
    if (frame) gst_buffer_unref(frame);
    frame = nullptr;
  }
};

// GObject allocates this as plain zeroed memory and runs no C++ constructors, so members such as
// strings and mutexes live in a separately allocated state. The parent must stay the first field,
// because the casts between the types rely on it.
struct FakeSrc {
  GstPushSrc parent;
  SourceState* state;
};

// Each factory has its own class with the same functions; the kind pointer is what tells them
// apart.
struct FakeSrcClass {
  GstPushSrcClass parent;
  const SourceKind* kind;
};

// Shared by all three types. Each classInit writes the same value, since they all derive directly
// from GstPushSrc.
GstPushSrcClass* parentClass = nullptr;

FakeSrc* asSrc(gpointer p) { return static_cast<FakeSrc*>(p); }
const SourceKind& kindOf(gpointer instance) {
  return *reinterpret_cast<FakeSrcClass*>(G_OBJECT_GET_CLASS(instance))->kind;
}

// Enum types mirroring the real elements' properties.
GType intelDeviceNameType() {
  static GType type = 0;
  static std::once_flag once;
  std::call_once(once, [] {
    // GLib keeps the raw pointers given in the enum values, so the texts must be static and must
    // not move. Camera 3 uses slot 6 for "camera 3" and slot 7 for "3".
    static std::array<std::string, kIntelCameraCount * 2> texts;
    // The extra zeroed entry ends the list for GLib.
    static GEnumValue values[kIntelCameraCount + 1] = {};
    for (int i = 0; i < kIntelCameraCount; ++i) {
      texts[2 * i] = "camera " + std::to_string(i);
      texts[2 * i + 1] = std::to_string(i);
      values[i] = {i, texts[2 * i].c_str(), texts[2 * i + 1].c_str()};
    }
    type = g_enum_register_static("OptavoFakeICameraDeviceName", values);
  });
  return type;
}

GType ioModeType() {
  static const GEnumValue values[] = {{0, "GST_V4L2_IO_AUTO", "auto"},
                                      {1, "GST_V4L2_IO_RW", "rw"},
                                      {2, "GST_V4L2_IO_MMAP", "mmap"},
                                      {3, "GST_V4L2_IO_USERPTR", "userptr"},
                                      {4, "GST_V4L2_IO_DMABUF", "dmabuf"},
                                      {5, "GST_V4L2_IO_DMABUF_IMPORT", "dmabuf-import"},
                                      {0, nullptr, nullptr}};
  static GType type = 0;
  static std::once_flag once;
  std::call_once(once, [] { type = g_enum_register_static("OptavoFakeV4l2IOMode", values); });
  return type;
}

// Takes the object lock because deviceKey may read the same fields from the streaming thread while
// the application sets them.
void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  SourceState& s = *asSrc(object)->state;
  GST_OBJECT_LOCK(object);
  switch (id) {
    case PROP_DEVICE: {
      const char* device = g_value_get_string(value);
      // A null string is stored as empty, since a std::string cannot be assigned from null.
      s.device = device ? device : "";
      break;
    }
    case PROP_DEVICE_NAME:
      s.deviceName = g_value_get_enum(value);
      break;
    case PROP_IO_MODE:
      s.ioMode = g_value_get_enum(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      break;
  }
  GST_OBJECT_UNLOCK(object);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  SourceState& s = *asSrc(object)->state;
  GST_OBJECT_LOCK(object);
  switch (id) {
    case PROP_DEVICE:
      g_value_set_string(value, s.device.c_str());
      break;
    case PROP_DEVICE_NAME:
      g_value_set_enum(value, s.deviceName);
      break;
    case PROP_IO_MODE:
      g_value_set_enum(value, s.ioMode);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      break;
  }
  GST_OBJECT_UNLOCK(object);
}

// The device as the resolver knows it.
std::string deviceKey(FakeSrc* src) {
  // The key is copied under the lock, so callers can use it after a later property change. An
  // "icamerasrc" with device-name 3 gives "3"; the other sources give their path, "/dev/video0" by
  // default.
  GST_OBJECT_LOCK(src);
  std::string key = kindOf(src).device == DeviceProperty::IntelIndex ? std::to_string(src->state->deviceName)
                                                                     : src->state->device;
  GST_OBJECT_UNLOCK(src);
  return key;
}

// Resolves the device before chaining up, so an unknown device fails the change without the base
// class taking part.
GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
  FakeSrc* src = asSrc(element);
  if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
    // The device is looked up where a real source would open it.
    const std::string device = deviceKey(src);
    FakeSourceInfo info;
    if (!resolveSource(device, info)) {
      GST_ELEMENT_ERROR(element, RESOURCE, NOT_FOUND, ("Cannot identify device '%s'.", device.c_str()),
                        ("simulated board has no such camera"));
      return GST_STATE_CHANGE_FAILURE;
    }
    src->state->info = info;
    // Must be settled before PAUSED: the base class decides from it whether the source prerolls
    // and whether it waits on the clock.
    gst_base_src_set_live(GST_BASE_SRC(element), info.live);
  }
  return GST_ELEMENT_CLASS(parentClass)->change_state(element, transition);
}

// The base class calls this on the way to PAUSED, so returning FALSE fails that state change.
gboolean start(GstBaseSrc* base) {
  FakeSrc* src = asSrc(base);
  if (src->state->info.failStateChange) {
    const std::string device = deviceKey(src);
    GST_ELEMENT_ERROR(base, RESOURCE, BUSY, ("Device '%s' is busy", device.c_str()),
                      ("simulated state-change failure"));
    return FALSE;
  }
  // Blocks the calling thread here, so the change to PAUSED does not complete until the wait ends.
  holdWhileFileIsThere(src->state->info.holdStartWhile, deviceKey(src));
  // A restarted source begins again at timestamp zero, and its fault counts start over.
  src->state->count = 0;
  return TRUE;
}

// The base class has ended the streaming task by now, so the frame can be dropped without a lock.
gboolean stop(GstBaseSrc* base) {
  asSrc(base)->state->dropFrame();
  return TRUE;
}

// Takes ownership of the caps and returns the fixed ones. They are made writable first because the
// structure is edited in place.
GstCaps* fixate(GstBaseSrc* base, GstCaps* caps) {
  caps = gst_caps_truncate(gst_caps_make_writable(caps));
  GstStructure* s = gst_caps_get_structure(caps, 0);
  // The nearest allowed value wins: a width range of 1 to 16384 gives 640, while 800 to 1600 gives
  // 800.
  gst_structure_fixate_field_nearest_int(s, "width", 640);
  gst_structure_fixate_field_nearest_int(s, "height", 480);
  gst_structure_fixate_field_nearest_fraction(s, "framerate", kDefaultFps, 1);
  // The parent fixes whatever is still open, such as a list of raw formats.
  return GST_BASE_SRC_CLASS(parentClass)->fixate(base, caps);
}

// Checks the mode, then builds the one frame that create() copies from. The old frame is replaced
// only once the new one exists, so a refusal leaves the previous state untouched.
gboolean setCaps(GstBaseSrc* base, GstCaps* caps) {
  FakeSrc* src = asSrc(base);
  SourceState& s = *src->state;
  const GstStructure* st = gst_caps_get_structure(caps, 0);
  int width = 0, height = 0, fpsN = 0, fpsD = 1;
  gst_structure_get_int(st, "width", &width);
  gst_structure_get_int(st, "height", &height);
  // A missing or zero rate becomes 30/1. This happens before the mode check, so offers() is asked
  // about 30/1 and the division for the duration below has a non-zero divisor.
  if (!gst_structure_get_fraction(st, "framerate", &fpsN, &fpsD) || fpsN <= 0 || fpsD <= 0) {
    fpsN = kDefaultFps;
    fpsD = 1;
  }

  // The camera takes only the modes it offers; the base class turns the
  // refusal into a negotiation error on the bus.
  const bool jpeg = gst_structure_has_name(st, "image/jpeg");
  const char* rawFormat = gst_structure_get_string(st, "format");
  const std::string format = jpeg ? "MJPG" : (rawFormat ? rawFormat : "");
  if (s.info.offers && !s.info.offers(format, width, height, fpsN, fpsD)) {
    const std::string device = deviceKey(src);
    GST_ELEMENT_ERROR(
        base, STREAM, FORMAT, ("Device '%s' cannot capture in the specified format", device.c_str()),
        ("the camera does not offer %s %dx%d at %d/%d", format.c_str(), width, height, fpsN, fpsD));
    return FALSE;
  }

  GstBuffer* frame = nullptr;
  // The file is read again at every negotiation, and the picture is not scaled, so its size must
  // match the caps exactly.
  if (!s.info.pictureFile.empty()) {
    Picture picture;
    std::string error;
    if (!loadPicture(s.info.pictureFile, picture, error)) {
      GST_ELEMENT_ERROR(base, RESOURCE, READ, ("%s", error.c_str()), (nullptr));
      return FALSE;
    }
    if (picture.width != width || picture.height != height) {
      GST_ELEMENT_ERROR(base, STREAM, FORMAT, ("Device cannot capture in the specified format"),
                        ("the camera's picture is %dx%d, asked for %dx%d", picture.width, picture.height, width,
                         height));
      return FALSE;
    }
    GstVideoInfo info;
    if (jpeg)
      frame = makePictureJpegFrame(picture);
    else if (gst_video_info_from_caps(&info, caps))
      frame = makePictureRawFrame(info, picture);
  } else if (jpeg) {
    frame = makeSolidJpegFrame(width, height, s.info.rgb, tjSubsampling(s.info.jpegSubsampling));
  } else {
    GstVideoInfo info;
    if (gst_video_info_from_caps(&info, caps)) frame = makeSolidRawFrame(info, s.info.rgb);
  }
  // Catches each way of ending without a frame, including caps that gst_video_info_from_caps could
  // not parse.
  if (!frame) {
    GST_ELEMENT_ERROR(base, STREAM, FORMAT, ("Cannot make frames for these caps"), (nullptr));
    return FALSE;
  }
  s.dropFrame();
  s.frame = frame;
  // Rounded down to whole nanoseconds: 30/1 gives 33333333 and 30000/1001 gives 33366666.
  s.setDuration(gst_util_uint64_scale_int(GST_SECOND, fpsD, fpsN));
  // Comes last so that only accepted caps reach the record.
  recordCaps(GST_ELEMENT(base), "src", caps);
  return TRUE;
}

// Live sources are paced by the base class, which waits on the clock for
// each buffer's start time.
void getTimes(GstBaseSrc* base, GstBuffer* buffer, GstClockTime* start, GstClockTime* end) {
  *start = GST_CLOCK_TIME_NONE;
  *end = GST_CLOCK_TIME_NONE;
  // Leaving both times at NONE tells the base class not to wait, so the source runs as fast as
  // downstream allows.
  if (!gst_base_src_is_live(base)) return;
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  if (!GST_CLOCK_TIME_IS_VALID(pts)) return;
  *start = pts;
  if (GST_CLOCK_TIME_IS_VALID(GST_BUFFER_DURATION(buffer))) *end = pts + GST_BUFFER_DURATION(buffer);
}

gboolean query(GstBaseSrc* base, GstQuery* q) {
  SourceState& s = *asSrc(base)->state;
  // Any query other than latency gets NONE here and so falls through to the base class.
  const GstClockTime duration =
      GST_QUERY_TYPE(q) == GST_QUERY_LATENCY ? s.frameDuration() : GST_CLOCK_TIME_NONE;
  if (GST_CLOCK_TIME_IS_VALID(duration)) {
    // A camera delivers a frame one frame time after it starts exposing it.
    gst_query_set_latency(q, gst_base_src_is_live(base), duration, duration);
    return TRUE;
  }
  return GST_BASE_SRC_CLASS(parentClass)->query(base, q);
}

// Makes one buffer per call. The order of checks matters: removal comes before end of stream, and
// end of stream before a stall, so with equal limits the stream ends rather than hangs.
GstFlowReturn create(GstPushSrc* push, GstBuffer** out) {
  SourceState& s = *asSrc(push)->state;
  if (!s.frame) return GST_FLOW_NOT_NEGOTIATED;
  const FakeSourceInfo& info = s.info;
  // A removed camera: the read fails, the source posts the error and the
  // base class ends the stream.
  if (info.present && !info.present()) {
    const std::string device = deviceKey(asSrc(push));
    GST_ELEMENT_ERROR(push, RESOURCE, READ, ("Could not read from resource."),
                      ("device '%s' was removed", device.c_str()));
    return GST_FLOW_ERROR;
  }
  // A limit of 3 lets buffers 0, 1 and 2 out and then ends the stream; 0 ends it at once, and a
  // negative value turns the limit off.
  if (info.eosAfterBuffers >= 0 && s.count >= static_cast<uint64_t>(info.eosAfterBuffers))
    return GST_FLOW_EOS;

  if (info.stallAfterBuffers >= 0 && s.count >= static_cast<uint64_t>(info.stallAfterBuffers)) {
    std::unique_lock<std::mutex> lock(s.unlockMutex);
    const uint64_t seen = s.unlockCount;
    s.unlocked.wait(lock, [&] { return s.unlockCount != seen; });
    // Woken by unlock(), the call returns without a buffer and leaves the count as it was.
    return GST_FLOW_FLUSHING;
  }

  // The copy has its own metadata, so the timestamps and flags set below do not touch the kept
  // frame.
  GstBuffer* buffer = gst_buffer_copy(s.frame);
  const uint64_t n = s.count++;
  const GstClockTime duration = s.frameDuration();
  // Multiplying keeps consecutive frames exactly one duration apart. The rounding adds up: at 30
  // fps, frame 30 is stamped 999999990 ns, 10 ns short of a second.
  GST_BUFFER_PTS(buffer) = n * duration;
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(buffer) = duration;
  GST_BUFFER_OFFSET(buffer) = n;
  GST_BUFFER_OFFSET_END(buffer) = n + 1;
  // Counting from one, a value of 3 marks the buffers with n = 2, 5 and 8.
  if (info.corruptEvery > 0 && (n + 1) % static_cast<uint64_t>(info.corruptEvery) == 0)
    GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_CORRUPTED);
  *out = buffer;
  return GST_FLOW_OK;
}

gboolean unlock(GstBaseSrc* base) {
  SourceState& s = *asSrc(base)->state;
  {
    // The count changes under the mutex so that a waiter cannot miss it between testing the
    // condition and going to sleep.
    std::lock_guard<std::mutex> lock(s.unlockMutex);
    ++s.unlockCount;
  }
  s.unlocked.notify_all();
  return TRUE;
}

// Frees the state before chaining up, as the parent's finalize must run last.
void finalize(GObject* object) {
  FakeSrc* src = asSrc(object);
  src->state->dropFrame();
  delete src->state;
  src->state = nullptr;
  G_OBJECT_CLASS(parentClass)->finalize(object);
}

void instanceInit(GTypeInstance* instance, gpointer klass) {
  FakeSrc* src = asSrc(instance);
  // Comes first because the property functions dereference the state, and g_object_new may set
  // properties as soon as initialisation is done.
  src->state = new SourceState;
  // The base class works in bytes by default; the timestamps and clock pacing here need time
  // format.
  gst_base_src_set_format(GST_BASE_SRC(src), GST_FORMAT_TIME);
  // Only a starting value; changeState replaces it with what the resolver says about the device.
  gst_base_src_set_live(GST_BASE_SRC(src), TRUE);
  trackElement(GST_ELEMENT(src), static_cast<FakeSrcClass*>(klass)->kind->factory);
}

// Runs once for each registered type, with that factory's table row as data.
void classInit(gpointer klass, gpointer data) {
  const auto* kind = static_cast<const SourceKind*>(data);
  static_cast<FakeSrcClass*>(klass)->kind = kind;
  parentClass = static_cast<GstPushSrcClass*>(g_type_class_peek_parent(klass));

  auto* objectClass = G_OBJECT_CLASS(klass);
  objectClass->set_property = setProperty;
  objectClass->get_property = getProperty;
  objectClass->finalize = finalize;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // Only the property that fits the kind is installed, so "device" does not exist on "icamerasrc",
  // nor "device-name" on the others.
  if (kind->device == DeviceProperty::Path) {
    g_object_class_install_property(
        objectClass, PROP_DEVICE,
        g_param_spec_string("device", "Device", "Device location", "/dev/video0", flags));
  } else {
    g_object_class_install_property(objectClass, PROP_DEVICE_NAME,
                                    g_param_spec_enum("device-name", "Device name", "Index of the camera",
                                                      intelDeviceNameType(), 0, flags));
  }
  if (kind->ioMode) {
    g_object_class_install_property(
        objectClass, PROP_IO_MODE,
        g_param_spec_enum("io-mode", "IO mode", "I/O mode", ioModeType(), 0, flags));
  }

  auto* elementClass = GST_ELEMENT_CLASS(klass);
  elementClass->change_state = changeState;
  gst_element_class_set_static_metadata(elementClass, kind->longName, "Source/Video",
                                        "Solid-colour frames of a simulated camera", "Optavo");
  GstCaps* caps = gst_caps_from_string(kind->caps);
  gst_element_class_add_pad_template(elementClass,
                                     gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
  // The pad template holds its own reference to the caps, so this one is released.
  gst_caps_unref(caps);

  auto* baseClass = GST_BASE_SRC_CLASS(klass);
  baseClass->start = start;
  baseClass->stop = stop;
  baseClass->fixate = fixate;
  baseClass->set_caps = setCaps;
  baseClass->get_times = getTimes;
  baseClass->query = query;
  baseClass->unlock = unlock;
  GST_PUSH_SRC_CLASS(klass)->create = create;
}

}  // namespace

// Type names can be registered only once per process, so this must not run twice;
// registerFakeElements guards that with its once flag.
bool registerFakeSources(GstPlugin* plugin) {
  for (const SourceKind& kind : kSourceKinds) {
    GTypeInfo info{};
    info.class_size = sizeof(FakeSrcClass);
    info.class_init = classInit;
    // GLib keeps this pointer until classInit runs, possibly much later, which is why it points
    // into the static table and not at a copy.
    info.class_data = &kind;
    info.instance_size = sizeof(FakeSrc);
    info.instance_init = instanceInit;
    const GType type = g_type_register_static(GST_TYPE_PUSH_SRC, kind.typeName, &info, GTypeFlags(0));
    // The first failure stops the loop and makes the plugin's initialisation fail.
    if (!gst_element_register(plugin, kind.factory, GST_RANK_PRIMARY, type)) return false;
  }
  return true;
}

}  // namespace optavo::sim::gstfake
