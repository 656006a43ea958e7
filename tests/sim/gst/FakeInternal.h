// Shared inside the fake elements: element records, the device resolver and
// the element types each file registers.
#pragma once

#include <gst/gst.h>

#include <string>

#include "sim/gst/FakeElements.h"

namespace optavo::sim::gstfake {

// Starts the record of a fake element: its properties are recorded from
// then on, and its name is kept when it is freed. Called from the
// element's instance initialisation.
void trackElement(GstElement* element, const char* factory);

// Stores the caps negotiated on one of the element's pads.
void recordCaps(GstElement* element, const char* pad, const GstCaps* caps);

// Asks the installed resolver about a device (default: grey, no faults).
bool resolveSource(const std::string& device, FakeSourceInfo& info);

// Register the element factories of each kind into the plugin.
bool registerFakeSources(GstPlugin* plugin);
bool registerFakeConverters(GstPlugin* plugin);

// Caps-feature name of the Jetson's device memory.
inline constexpr const char* kNvmmFeature = "memory:NVMM";

}  // namespace optavo::sim::gstfake
