// Registration of the fake elements, the device resolver and the records of
// what each element was given.
#include "sim/gst/FakeElements.h"

#include <cstdint>
#include <map>
#include <mutex>

#include "sim/gst/FakeInternal.h"

namespace optavo::sim {
namespace {

struct RecordEntry {
  FakeElementRecord record;
  GstElement* live = nullptr;  // not owned; cleared when the element is freed
};

struct Records {
  std::mutex mutex;
  uint64_t nextId = 1;
  std::map<uint64_t, RecordEntry> entries;  // id order is creation order
};

// The records and the resolver live as long as the process, never
// destroyed: GStreamer's own threads may release an element (and so reach
// the records through its weak reference) while the process ends, after
// static objects are gone.
Records& records() {
  static Records* const r = new Records;
  return *r;
}

struct ResolverSlot {
  std::mutex mutex;
  FakeSourceResolver resolver;
};

ResolverSlot& resolverSlot() {
  static ResolverSlot* const slot = new ResolverSlot;
  return *slot;
}

GQuark recordQuark() {
  static const GQuark quark = g_quark_from_static_string("optavo-fake-record-id");
  return quark;
}

uint64_t recordId(GObject* object) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(g_object_get_qdata(object, recordQuark())));
}

void setEntryValue(std::vector<std::pair<std::string, std::string>>& list, const std::string& key,
                   std::string value) {
  for (auto& item : list) {
    if (item.first == key) {
      item.second = std::move(value);
      return;
    }
  }
  list.emplace_back(key, std::move(value));
}

std::string valueText(const GValue* value) {
  if (G_VALUE_HOLDS_STRING(value)) {
    const char* s = g_value_get_string(value);
    return s ? s : "";
  }
  std::string text;
  if (gchar* serialised = gst_value_serialize(value)) {
    text = serialised;
    g_free(serialised);
  } else {
    gchar* contents = g_strdup_value_contents(value);
    text = contents;
    g_free(contents);
  }
  return text;
}

void onNotify(GObject* object, GParamSpec* pspec, gpointer) {
  const std::string name = pspec->name;
  if (name == "name" || name == "parent" || !(pspec->flags & G_PARAM_READABLE)) return;
  GValue value = G_VALUE_INIT;
  g_value_init(&value, pspec->value_type);
  g_object_get_property(object, pspec->name, &value);
  std::string text = valueText(&value);
  g_value_unset(&value);

  auto& r = records();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.entries.find(recordId(object));
  if (it != r.entries.end()) setEntryValue(it->second.record.properties, name, std::move(text));
}

// Runs while the element is disposed, before its name is freed.
void onElementGone(gpointer data, GObject* object) {
  auto& r = records();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.entries.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data)));
  if (it == r.entries.end()) return;
  const char* name = GST_OBJECT_NAME(object);
  it->second.record.name = name ? name : "";
  it->second.live = nullptr;
}

constexpr const char* kFactories[] = {"v4l2src", "nvv4l2camerasrc", "icamerasrc", "nvvidconv",
                                      "imxvideoconvert_pxp"};

// Loads the installed plugin behind a factory name, if any. Its start-up
// registers its features, which would replace ours if it ran after them.
void loadInstalled(const char* factory) {
  GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), factory);
  if (!feature) return;
  if (GstPluginFeature* loaded = gst_plugin_feature_load(feature)) gst_object_unref(loaded);
  gst_object_unref(feature);
}

gboolean initPlugin(GstPlugin* plugin) {
  return gstfake::registerFakeSources(plugin) && gstfake::registerFakeConverters(plugin);
}

}  // namespace

namespace gstfake {

void trackElement(GstElement* element, const char* factory) {
  auto& r = records();
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    id = r.nextId++;
    RecordEntry& entry = r.entries[id];
    entry.record.factory = factory;
    entry.live = element;
  }
  const auto key = reinterpret_cast<gpointer>(static_cast<uintptr_t>(id));
  g_object_set_qdata(G_OBJECT(element), recordQuark(), key);
  g_object_weak_ref(G_OBJECT(element), onElementGone, key);
  g_signal_connect(element, "notify", G_CALLBACK(onNotify), nullptr);
}

void recordCaps(GstElement* element, const char* pad, const GstCaps* caps) {
  gchar* text = gst_caps_to_string(caps);
  std::string capsText = text ? text : "";
  g_free(text);
  auto& r = records();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.entries.find(recordId(G_OBJECT(element)));
  if (it != r.entries.end()) setEntryValue(it->second.record.caps, pad, std::move(capsText));
}

bool resolveSource(const std::string& device, FakeSourceInfo& info) {
  FakeSourceResolver resolver;
  {
    auto& slot = resolverSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    resolver = slot.resolver;
  }
  info = FakeSourceInfo{};
  return resolver ? resolver(device, info) : true;
}

}  // namespace gstfake

void registerFakeElements() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    for (const char* factory : kFactories) loadInstalled(factory);
    // Features of a registered plugin replace registry features of the same
    // name that belong to another plugin, so the installed v4l2src yields.
    if (!gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "optavofake",
                                    "Simulated camera sources and converters of the test board", initPlugin,
                                    "1.0", "Proprietary", "optavo-sim", "Optavo", "https://optavo.invalid"))
      g_error("registering the fake GStreamer elements failed");
  });
}

bool jpegSubsamplingOf(const std::string& text, JpegSubsampling& subsampling) {
  static const std::pair<const char*, JpegSubsampling> kTexts[] = {
      {"4:2:0", JpegSubsampling::k420}, {"4:2:2", JpegSubsampling::k422}, {"4:4:4", JpegSubsampling::k444}};
  for (const auto& [name, value] : kTexts) {
    if (text == name) {
      subsampling = value;
      return true;
    }
  }
  return false;
}

void setFakeSourceResolver(FakeSourceResolver resolver) {
  auto& slot = resolverSlot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.resolver = std::move(resolver);
}

std::vector<FakeElementRecord> fakeElementRecords() {
  auto& r = records();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<FakeElementRecord> out;
  out.reserve(r.entries.size());
  for (auto& [id, entry] : r.entries) {
    if (entry.live) {
      // The element cannot be freed meanwhile: its weak-ref callback waits
      // for this lock before the name goes.
      if (gchar* name = gst_object_get_name(GST_OBJECT(entry.live))) {
        entry.record.name = name;
        g_free(name);
      }
    }
    out.push_back(entry.record);
  }
  return out;
}

void clearFakeElementRecords() {
  auto& r = records();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.entries.clear();
}

std::string FakeElementRecord::property(const std::string& key) const {
  for (const auto& [k, v] : properties)
    if (k == key) return v;
  return {};
}

std::string FakeElementRecord::padCaps(const std::string& pad) const {
  for (const auto& [k, v] : caps)
    if (k == pad) return v;
  return {};
}

}  // namespace optavo::sim
