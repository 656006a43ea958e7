// Scoped ownership of GStreamer objects: one reference each, released when
// the owner goes out of scope, so every early return gives back what it took.
#pragma once

#include <gst/gst.h>

#include <memory>

namespace optavo {

inline void gstRelease(GstElement* element) { gst_object_unref(element); }
inline void gstRelease(GstCaps* caps) { gst_caps_unref(caps); }
inline void gstRelease(GstSample* sample) { gst_sample_unref(sample); }
inline void gstRelease(GstBuffer* buffer) { gst_buffer_unref(buffer); }
inline void gstRelease(GstBus* bus) { gst_object_unref(bus); }

template <typename T>
struct GstReleaser {
  void operator()(T* object) const { gstRelease(object); }
};

// Holds one reference of its own.
template <typename T>
using GstRef = std::unique_ptr<T, GstReleaser<T>>;

// Takes a newly made element (floating or not) as a reference of our own;
// empty for nullptr.
inline GstRef<GstElement> adoptElement(GstElement* element) {
  if (element) gst_object_ref_sink(element);
  return GstRef<GstElement>(element);
}

// An element made by factory name, or empty when the factory is missing.
inline GstRef<GstElement> makeElement(const char* factory, const char* name) {
  return adoptElement(gst_element_factory_make(factory, name));
}

}  // namespace optavo
