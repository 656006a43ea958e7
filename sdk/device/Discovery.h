// Building blocks of camera discovery: the V4L2 node lister, which groups the
// board's /dev/videoN nodes by device, and the small lookups the MIPI scan
// uses (platform by media model, device numbers, connector ports).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace v4l2::devices {

// One physical V4L2 device and its video nodes.
struct DEVICE_INFO {
  std::string card;
  std::string bus_info;  // grouping key
  std::string driver;    // at most 15 characters
  std::vector<std::string> nodes;  // /dev/videoN paths, by node number
};

// Lists the video nodes of /dev that answer the capability query, grouped by
// bus info in bus-info order; paths in `excluded` are left out. Throws
// std::runtime_error when /dev cannot be read.
void list(std::vector<DEVICE_INFO>& out, const std::set<std::string>& excluded);

}  // namespace v4l2::devices

namespace optavo {

// Platform type from a media device's model name (OptavoCam::PlatformType).
int GetPlatformTypeFromModelName(const std::string& model);

// Device number of a character device; 0, or -1 (with a message on standard
// error) for a path that cannot be read or is not a character device.
int get_char_device(const std::string& path, uint32_t& major, uint32_t& minor);

// File name of the entry of `folder` (ending in "/") that is the character
// device with this number, or empty text.
std::string findDeviceFile(const std::string& folder, uint32_t major, uint32_t minor);

// Connector port of a MIPI module from its I2C bus and sub-address text
// ("0" to "7"), or empty text for a bus or address off the connector table.
std::string mipiPortOf(int bus, const std::string& subaddr);

// The number N of a name "<prefix>N", or -1 when the name is not of that form.
int nodeNumberOf(const std::string& name, const std::string& prefix);

}  // namespace optavo
