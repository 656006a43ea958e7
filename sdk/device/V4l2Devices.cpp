// The V4L2 node lister and the small device-number lookups of discovery.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <stdexcept>

#include "device/Discovery.h"
#include "platform/Platform.h"

namespace {

// The search for the terminator stops at size, so a V4L2 text field filled to its last byte is not
// read past its end.
std::string fixedText(const uint8_t* text, size_t size) {
  const char* chars = reinterpret_cast<const char*>(text);
  return std::string(chars, strnlen(chars, size));
}

}  // namespace

namespace v4l2::devices {

// Appends one record per bus address to out, which is not cleared first. A failed listing of /dev
// throws, while a node that cannot be opened or queried is skipped, so the remaining cameras are
// still listed.
void list(std::vector<DEVICE_INFO>& out, const std::set<std::string>& excluded) {
  std::vector<std::string> names;
  if (!optavo::platform().listDirectory("/dev/", names))
    throw std::runtime_error(std::string("Cannot list ") + "/dev/" + " contents!");

  struct Node {
    int number;
    std::string path;
    v4l2_capability cap;
  };
  std::vector<Node> nodes;
  for (const auto& name : names) {
    int number = optavo::nodeNumberOf(name, "video");
    if (number < 0) continue;
    std::string path = "/dev/video" + std::to_string(number);
    if (excluded.count(path)) continue;
    optavo::UniqueFd fd(optavo::platform().open(path.c_str(), O_RDWR));
    if (!fd.valid()) continue;
    Node node{number, path, {}};
    if (optavo::platform().ioctl(fd.get(), VIDIOC_QUERYCAP, &node.cap) != 0) continue;
    nodes.push_back(node);
  }

  // By node number: a UVC camera's capture node comes before its metadata
  // node also across a change of digit count (video9, video10).
  std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) { return a.number < b.number; });

  std::map<std::string, DEVICE_INFO> groups;
  for (const auto& node : nodes) {
    std::string busInfo = fixedText(node.cap.bus_info, sizeof node.cap.bus_info);
    std::string card = fixedText(node.cap.card, sizeof node.cap.card);
    if (busInfo.empty() || card.empty()) continue;
    // The lowest-numbered node on a bus creates the record and supplies card and driver; later
    // ones add just their path. So video0 and video1 on one bus give one record with two nodes.
    auto it = groups.find(busInfo);
    if (it == groups.end()) {
      DEVICE_INFO info;
      info.card = card;
      info.bus_info = busInfo;
      info.driver = fixedText(node.cap.driver, std::min<size_t>(15, sizeof node.cap.driver));
      info.nodes.push_back(node.path);
      groups.emplace(busInfo, std::move(info));
    } else {
      it->second.nodes.push_back(node.path);
    }
  }
  // The map hands the records over sorted by bus string, not by node number.
  for (auto& [busInfo, info] : groups) out.push_back(std::move(info));
}

}  // namespace v4l2::devices

namespace optavo {

// Gives the number behind the prefix, or -1 when the name has any other form: with prefix "video",
// "video10" gives 10, while "video" and "video07" give -1.
int nodeNumberOf(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
  const std::string digits = name.substr(prefix.size());
  // At most six digits keep std::stoi within int, and the digit test rejects signs, blanks and
  // trailing letters that std::stoi would let through.
  if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  int number = std::stoi(digits);
  // Only the canonical spelling: the path we build must name this entry.
  if (std::to_string(number) != digits) return -1;
  return number;
}

int GetPlatformTypeFromModelName(const std::string& model) {
  static const struct {
    const char* marker;
    int type;
  } kModels[] = {
      {"TI-CSI2RX", 0},
      {"FSL Capture Media Device", 1},
      {"NVIDIA Tegra Video Input Device", 2},
      {"ipu6", 3},
  };
  for (const auto& m : kModels)
    if (model.find(m.marker) != std::string::npos) return m.type;
  return 4;
}

// The two outputs are written only on success, so after -1 the caller's values are unchanged.
int get_char_device(const std::string& path, uint32_t& major, uint32_t& minor) {
  struct stat st {};
  if (platform().stat(path.c_str(), &st) != 0) {
    std::cerr << path << ": " << std::strerror(errno) << std::endl;
    return -1;
  }
  if (!S_ISCHR(st.st_mode)) {
    std::cerr << path << ": not a char device" << std::endl;
    return -1;
  }
  major = ::major(st.st_rdev);
  minor = ::minor(st.st_rdev);
  return 0;
}

// Returns the bare entry name, not a path, and an empty string when nothing matches or the listing
// fails. The folder must end in a slash because the name is appended directly.
std::string findDeviceFile(const std::string& folder, uint32_t major, uint32_t minor) {
  try {
    std::vector<std::string> names;
    if (!platform().listDirectory(folder, names)) {
      std::cerr << "Filesystem error: " << folder << ": " << std::strerror(errno) << std::endl;
      return {};
    }
    for (const auto& name : names) {
      const std::string path = folder + name;
      struct stat st {};
      if (platform().stat(path.c_str(), &st) != 0) {
        std::cerr << "Error getting stats for file: " << path << std::endl;
        continue;
      }
      // Block devices have a number space of their own, so the node type is tested along with the
      // numbers.
      if (S_ISCHR(st.st_mode) && ::major(st.st_rdev) == major && ::minor(st.st_rdev) == minor) return name;
    }
  } catch (const std::exception& e) {
    std::cerr << "Standard exception: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "Unknown exception occurred." << std::endl;
  }
  return {};
}

// The address is compared as text, in lower-case hex without 0x: bus 10 with "3d" gives "5", while
// "0x3d" gives an empty string.
std::string mipiPortOf(int bus, const std::string& subaddr) {
  // Connector ports of the carrier boards: two I2C buses of four modules.
  static const struct {
    int bus;
    const char* subaddr;
    const char* port;
  } kPorts[] = {
      {9, "3c", "0"},  {9, "3d", "1"},  {9, "3e", "2"},  {9, "3f", "3"},
      {10, "3c", "4"}, {10, "3d", "5"}, {10, "3e", "6"}, {10, "3f", "7"},
  };
  for (const auto& p : kPorts)
    if (p.bus == bus && subaddr == p.subaddr) return p.port;
  return {};
}

}  // namespace optavo
