// The simulated platform converters: "nvvidconv" (Jetson; NVMM and system
// memory) and "imxvideoconvert_pxp" (i.MX; RGB16 output among others).
// Both convert for real with GStreamer's video converter and keep the frame
// size and rate; a format and size that stay the same pass through.
#include <gst/gst.h>
#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#include <string>
#include <vector>

#include "sim/gst/FakeInternal.h"

namespace optavo::sim::gstfake {
namespace {

// Provides two GStreamer video filters that share one implementation and differ in a table of
// names, formats and memory kinds. Registration creates a type for each table row, and class setup
// keeps the row and builds the pad templates from it. During negotiation transformCaps offers what
// the other side can carry, fixateCaps settles on one choice, and setInfo prepares a converter or
// switches to pass-through. Frames go through transformFrame after that, so it depends on a
// successful setInfo. The order of the format lists matters, as earlier entries are preferred.
#define FAKE_CONV_RANGES "width=(int)[1,16384], height=(int)[1,16384], framerate=(fraction)[0/1,2147483647/1]"

// One simulated converter. The registered types keep pointers to these rows and their strings, so
// rows must live as long as the process.
struct ConvertKind {
  const char* factory;
  // The GObject type name, which has to be unique in the process.
  const char* typeName;
  const char* longName;
  std::vector<const char*> sinkFormats;
  std::vector<const char*> srcFormats;
  bool nvmm;  // also handles "video/x-raw(memory:NVMM)"
};

const std::vector<const char*> kNvFormats = {"I420", "NV12", "UYVY", "YUY2", "BGRx", "RGBA", "GRAY8"};

// The PXP row differs by direction: YV12, for instance, is accepted as input but not offered as
// output.
const ConvertKind kConvertKinds[] = {
    {"nvvidconv", "OptavoFakeNvVidConv", "Simulated Jetson video converter", kNvFormats, kNvFormats, true},
    {"imxvideoconvert_pxp",
     "OptavoFakeImxPxp",
     "Simulated i.MX PXP video converter",
     {"I420", "YV12", "Y42B", "Y444", "NV12", "NV21", "NV16", "YUY2", "UYVY", "YVYU", "RGB16", "BGR16",
      "BGRx", "BGRA", "RGBx", "RGBA", "RGB", "BGR", "GRAY8"},
     {"RGB16", "BGR16", "BGRx", "BGRA", "RGBx", "RGBA", "RGB", "BGR", "YUY2", "UYVY", "NV12", "I420",
      "GRAY8"},
     false},
};

struct FakeConvert {
  // Must stay first: GObject treats a pointer to the instance as a pointer to its parent.
  GstVideoFilter parent;
  // Owned by the element. It is null before negotiation, and also while frames pass through
  // unchanged.
  GstVideoConverter* converter;
};

struct FakeConvertClass {
  GstVideoFilterClass parent;
  const ConvertKind* kind;
};

// Shared by both types. They derive directly from GstVideoFilter, so each class setup stores the
// same value.
GstVideoFilterClass* parentClass = nullptr;

FakeConvert* asConvert(gpointer p) { return static_cast<FakeConvert*>(p); }
// Each registered type has its own class structure, so the instance's class leads to its table
// row.
const ConvertKind& kindOf(gpointer instance) {
  return *reinterpret_cast<FakeConvertClass*>(G_OBJECT_GET_CLASS(instance))->kind;
}

bool contains(const std::vector<const char*>& list, const char* format) {
  for (const char* f : list)
    if (g_strcmp0(f, format) == 0) return true;
  return false;
}

// A format list with the structure's own formats first (so fixation keeps
// the input format when nothing downstream asks for another), then the rest
// of what this side of the converter handles.
void setFormatList(GstStructure* target, const GstStructure* source,
                   const std::vector<const char*>& formats) {
  std::vector<const char*> ordered;
  // Skips null, formats this side cannot handle and repeats. On nvvidconv a source of YUY2 gives
  // YUY2, I420, NV12, UYVY, BGRx, RGBA, GRAY8; a source of RGB16 adds nothing and leaves the table
  // order.
  auto add = [&](const char* f) {
    if (f && contains(formats, f) && !contains(ordered, f)) ordered.push_back(f);
  };
  if (const GValue* current = gst_structure_get_value(source, "format")) {
    if (G_VALUE_HOLDS_STRING(current)) {
      add(g_value_get_string(current));
    } else if (GST_VALUE_HOLDS_LIST(current)) {
      for (guint i = 0; i < gst_value_list_get_size(current); ++i) {
        const GValue* item = gst_value_list_get_value(current, i);
        if (G_VALUE_HOLDS_STRING(item)) add(g_value_get_string(item));
      }
    }
  }
  for (const char* f : formats) add(f);

  GValue list = G_VALUE_INIT;
  g_value_init(&list, GST_TYPE_LIST);
  for (const char* f : ordered) {
    GValue item = G_VALUE_INIT;
    g_value_init(&item, G_TYPE_STRING);
    // The value borrows the text, which belongs to the table or to "source", so both must stay
    // alive while the list in "target" is in use.
    g_value_set_static_string(&item, f);
    // The list takes over the item, so it is not unset here; the structure does the same with the
    // list below.
    gst_value_list_append_and_take_value(&list, &item);
  }
  gst_structure_take_value(target, "format", &list);
}

GstCaps* transformCaps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps, GstCaps* filter) {
  const ConvertKind& kind = kindOf(trans);
  // The direction names the pad that "caps" belongs to, so input caps are answered with output
  // formats and the reverse.
  const auto& otherFormats = direction == GST_PAD_SINK ? kind.srcFormats : kind.sinkFormats;
  GstCaps* result = gst_caps_new_empty();
  // First the caps as they are (pass-through), then every format and memory
  // this converter can give on the other side.
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    const GstCapsFeatures* features = gst_caps_get_features(caps, i);
    // Merging takes ownership of the structure and the features, hence the copies; "caps" still
    // belongs to the caller.
    result = gst_caps_merge_structure_full(result, gst_structure_copy(gst_caps_get_structure(caps, i)),
                                           features ? gst_caps_features_copy(features) : nullptr);
  }
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    const GstStructure* s = gst_caps_get_structure(caps, i);
    GstStructure* any = gst_structure_copy(s);
    // Colorimetry and chroma siting describe the old format and could rule out a new one. Size and
    // frame rate stay in the structure, which is how the offer excludes scaling.
    gst_structure_remove_fields(any, "format", "colorimetry", "chroma-site", nullptr);
    setFormatList(any, s, otherFormats);
    result = gst_caps_merge_structure_full(
        result, gst_structure_copy(any), gst_caps_features_new_single(GST_CAPS_FEATURE_MEMORY_SYSTEM_MEMORY));
    if (kind.nvmm)
      result = gst_caps_merge_structure_full(result, gst_structure_copy(any),
                                             gst_caps_features_new_single(kNvmmFeature));
    gst_structure_free(any);
  }
  // Only what the other pad's template allows, in the order built above.
  GstPad* other =
      direction == GST_PAD_SINK ? GST_BASE_TRANSFORM_SRC_PAD(trans) : GST_BASE_TRANSFORM_SINK_PAD(trans);
  GstCaps* otherTemplate = gst_pad_get_pad_template_caps(other);
  // This also removes pass-through entries the other side cannot carry: YV12 into the PXP
  // converter was added as it is above, but is missing from the output template.
  GstCaps* allowed = gst_caps_intersect_full(result, otherTemplate, GST_CAPS_INTERSECT_FIRST);
  gst_caps_unref(otherTemplate);
  gst_caps_unref(result);
  result = allowed;
  if (filter) {
    // The filter comes first, so its order of preference wins over the one built here.
    GstCaps* filtered = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(result);
    result = filtered;
  }
  return result;
}

// Null and unknown names count as not YUV. So does GRAY8, which GStreamer flags as grey.
bool isYuvFormat(const char* format) {
  const GstVideoFormat f = format ? gst_video_format_from_string(format) : GST_VIDEO_FORMAT_UNKNOWN;
  const GstVideoFormatInfo* info = f == GST_VIDEO_FORMAT_UNKNOWN ? nullptr : gst_video_format_get_info(f);
  return info && GST_VIDEO_FORMAT_INFO_IS_YUV(info);
}

// From YUV to YUV the output keeps the input's colorimetry, so the values
// are carried over, not re-encoded (the default for a size without one
// would be BT.709 from 720 lines up).
GstCaps* fixateCaps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps, GstCaps* othercaps) {
  // Keeps the first structure, which is the preferred one. The function owns "othercaps", and
  // making it writable may replace it, so the result is assigned back.
  othercaps = gst_caps_truncate(gst_caps_make_writable(othercaps));
  const GstStructure* in = gst_caps_get_structure(caps, 0);
  GstStructure* out = gst_caps_get_structure(othercaps, 0);
  const char* colorimetry = gst_structure_get_string(in, "colorimetry");
  if (colorimetry && isYuvFormat(gst_structure_get_string(in, "format"))) {
    // The output format has to be settled before it can be asked whether it is YUV. The first
    // entry of the list wins, which is the input's own format where the offer still holds it.
    gst_structure_fixate_field(out, "format");
    const bool yuvOut = isYuvFormat(gst_structure_get_string(out, "format"));
    if (yuvOut && gst_structure_has_field(out, "colorimetry"))
      gst_structure_fixate_field_string(out, "colorimetry", colorimetry);
    else if (yuvOut)
      gst_structure_set(out, "colorimetry", G_TYPE_STRING, colorimetry, nullptr);
  }
  // The parent class settles the fields that are still open.
  return GST_BASE_TRANSFORM_CLASS(parentClass)->fixate_caps(trans, direction, caps, othercaps);
}

gboolean setInfo(GstVideoFilter* filter, GstCaps* incaps, GstVideoInfo* inInfo, GstCaps* outcaps,
                 GstVideoInfo* outInfo) {
  FakeConvert* self = asConvert(filter);
  // Runs again on renegotiation, when the old converter no longer fits. Clearing the pointer keeps
  // the failing returns below from leaving a freed one behind.
  if (self->converter) gst_video_converter_free(self->converter);
  self->converter = nullptr;
  if (GST_VIDEO_INFO_WIDTH(inInfo) != GST_VIDEO_INFO_WIDTH(outInfo) ||
      GST_VIDEO_INFO_HEIGHT(inInfo) != GST_VIDEO_INFO_HEIGHT(outInfo))
    return FALSE;  // the simulated converters do not scale
  // GstVideoInfo covers format, size and colorimetry but not the memory feature: UYVY in NVMM to
  // UYVY in system memory counts as the same and passes through.
  const bool same = gst_video_info_is_equal(inInfo, outInfo);
  if (!same) {
    self->converter = gst_video_converter_new(inInfo, outInfo, nullptr);
    if (!self->converter) return FALSE;
  }
  // Set in both cases, so that a renegotiation to a different format turns pass-through off again.
  gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(filter), same);
  // Recorded after the checks, so a refused negotiation leaves no caps in the records.
  recordCaps(GST_ELEMENT(filter), "sink", incaps);
  recordCaps(GST_ELEMENT(filter), "src", outcaps);
  return TRUE;
}

GstFlowReturn transformFrame(GstVideoFilter* filter, GstVideoFrame* in, GstVideoFrame* out) {
  FakeConvert* self = asConvert(filter);
  // Frames that pass through do not come here, so a null converter means that no negotiation
  // succeeded.
  if (!self->converter) return GST_FLOW_NOT_NEGOTIATED;
  gst_video_converter_frame(self->converter, in, out);
  return GST_FLOW_OK;
}

void finalize(GObject* object) {
  FakeConvert* self = asConvert(object);
  if (self->converter) gst_video_converter_free(self->converter);
  self->converter = nullptr;
  // The parent's finalize must come last, as it releases the object itself.
  G_OBJECT_CLASS(parentClass)->finalize(object);
}

GstCaps* templateCaps(const std::vector<const char*>& formats, bool nvmm) {
  std::string list;
  for (const char* f : formats) list += std::string(list.empty() ? "" : ", ") + f;
  // The ranges join the text before them as adjacent string literals, so the macro has to remain a
  // plain literal. With NVMM the same formats follow as a second structure after a semicolon.
  std::string text = "video/x-raw, format=(string){ " + list + " }, " FAKE_CONV_RANGES;
  if (nvmm)
    text += "; video/x-raw(" + std::string(kNvmmFeature) + "), format=(string){ " + list +
            " }, " FAKE_CONV_RANGES;
  return gst_caps_from_string(text.c_str());
}

void instanceInit(GTypeInstance* instance, gpointer klass) {
  asConvert(instance)->converter = nullptr;
  // Starts the record under the factory name, which setInfo later fills with the caps.
  trackElement(GST_ELEMENT(instance), static_cast<FakeConvertClass*>(klass)->kind->factory);
}

// Runs once for each registered type, with the table row given at registration as "data".
void classInit(gpointer klass, gpointer data) {
  const auto* kind = static_cast<const ConvertKind*>(data);
  static_cast<FakeConvertClass*>(klass)->kind = kind;
  parentClass = static_cast<GstVideoFilterClass*>(g_type_class_peek_parent(klass));

  G_OBJECT_CLASS(klass)->finalize = finalize;
  auto* elementClass = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(elementClass, kind->longName, "Filter/Converter/Video",
                                        "Converts frames of the simulated board", "Optavo");
  GstCaps* sink = templateCaps(kind->sinkFormats, kind->nvmm);
  GstCaps* src = templateCaps(kind->srcFormats, kind->nvmm);
  // The base class creates the pads from templates with exactly these names, "sink" and "src".
  gst_element_class_add_pad_template(elementClass,
                                     gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, sink));
  gst_element_class_add_pad_template(elementClass,
                                     gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, src));
  // The templates hold their own references to the caps.
  gst_caps_unref(sink);
  gst_caps_unref(src);

  GST_BASE_TRANSFORM_CLASS(klass)->transform_caps = transformCaps;
  GST_BASE_TRANSFORM_CLASS(klass)->fixate_caps = fixateCaps;
  // Leaves the choice of pass-through to setInfo, which compares the formats.
  GST_BASE_TRANSFORM_CLASS(klass)->passthrough_on_same_caps = FALSE;
  GST_VIDEO_FILTER_CLASS(klass)->set_info = setInfo;
  GST_VIDEO_FILTER_CLASS(klass)->transform_frame = transformFrame;
}

}  // namespace

bool registerFakeConverters(GstPlugin* plugin) {
  for (const ConvertKind& kind : kConvertKinds) {
    GTypeInfo info{};
    info.class_size = sizeof(FakeConvertClass);
    info.class_init = classInit;
    // Kept by the type system and handed to classInit later, so it must point at the static table
    // row.
    info.class_data = &kind;
    info.instance_size = sizeof(FakeConvert);
    info.instance_init = instanceInit;
    // A type name can be registered once in a process, so this function must not run twice.
    const GType type = g_type_register_static(GST_TYPE_VIDEO_FILTER, kind.typeName, &info, GTypeFlags(0));
    // Rank NONE keeps automatic element selection from choosing the converter; it is found by
    // name. A failure stops here, and a kind registered before it stays.
    if (!gst_element_register(plugin, kind.factory, GST_RANK_NONE, type)) return false;
  }
  return true;
}

}  // namespace optavo::sim::gstfake
