// Camera discovery: the USB cameras among the V4L2 video nodes and the MIPI
// cameras behind the board's media graphs (or, on i.MX8MM boards, behind the
// sub-device names), listed MIPI first.
#include "device/Discovery.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>
#include <regex>
#include <sstream>

#include "device/MediaGraph.h"
#include "OpLog.h"
#include "OptavoCam.h"
#include "platform/Platform.h"

namespace {

// The match is case-sensitive, which is why the sensor scan tests for both "QAMI" and "qami".
bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string upper(std::string text) {
  // The unsigned char parameter matters: passing a negative char to toupper is undefined
  // behaviour.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Line ends are dropped: "a\nb\n" gives two entries, and empty text gives none.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Fixed-size device fields may be filled to the last byte without a terminator, so the length
// search stops at the field size.
std::string fixedText(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Takes the first run of digits: "/dev/video12" gives 12. A path without digits gives -1, and so
// does a run of more than six, which keeps stoi within the range of int.
int firstNumberIn(const std::string& path) {
  auto begin = std::find_if(path.begin(), path.end(), [](unsigned char c) { return std::isdigit(c); });
  auto end = std::find_if(begin, path.end(), [](unsigned char c) { return !std::isdigit(c); });
  if (begin == end || end - begin > 6) return -1;
  return std::stoi(std::string(begin, end));
}

// Guards the arrays indexed by video number; test it before using a number taken from a path.
bool inTables(int videoNumber) { return videoNumber >= 0 && videoNumber < OptavoCam::kMaxVideoNumber; }

constexpr const char* kIpuCameraConfig = "/etc/camera/ipu_adl/sensors/qams.xml";

}  // namespace

// ---- the list -------------------------------------------------------------

int OptavoCam::GetVideoDeviceList(std::vector<std::string>& names) {
  names.clear();
  // The lock covers both the rescan and the copy, because GetVideoDevices empties and rebuilds
  // cameraList_ in place.
  std::lock_guard<std::mutex> lock(listMutex_);
  GetVideoDevices();
  for (const auto& camera : cameraList_) names.push_back(camera.displayName);
  return 0;
}

int OptavoCam::GetVideoDeviceListWithLocation(std::vector<DeviceListData>& list) {
  list.clear();
  std::lock_guard<std::mutex> lock(listMutex_);
  GetVideoDevices();
  for (const auto& camera : cameraList_)
    list.push_back({camera.displayName, camera.deviceNode, camera.serialNumber, camera.port});
  return 0;
}

// The list is rebuilt before the lookup, so a selected camera that has since disappeared gives -1.
// The name is left untouched on failure.
int OptavoCam::GetVideoDeviceName(std::string& name) {
  std::lock_guard<std::mutex> lock(listMutex_);
  GetVideoDevices();
  if (selected_dev_idx == -1) return -1;
  for (const auto& camera : cameraList_) {
    if (camera.videoNumber == selected_dev_idx) {
      name = camera.productName;
      return 0;
    }
  }
  return -1;
}

// Takes no lock itself; the three functions above call it with listMutex_ held. USB cameras are
// looked up afresh on each call, while MIPI cameras are kept in mipiList_ and their nodes in
// knownMipiNodes_, which the lister is told to leave out.
int OptavoCam::GetVideoDevices() {
  cameraList_.clear();
  try {
    std::vector<v4l2::devices::DEVICE_INFO> groups;
    v4l2::devices::list(groups, knownMipiNodes_);
    for (const auto& group : groups) {
      for (size_t i = 0; i < group.nodes.size(); ++i) {
        const std::string& path = group.nodes[i];
        DeviceInfo info;
        // The kernel's USB camera driver is called "uvcvideo"; a node of any other driver becomes
        // a MIPI candidate, to be confirmed or dropped by the scan below.
        info.kind = contains(group.driver, "uvc") ? 'u' : 'm';
        info.videoNumber = firstNumberIn(path);
        info.displayName = group.card + "(" + path + ")";
        info.productName = group.card;
        info.deviceNode = path;
        if (contains(group.card, "JMS") || contains(group.card, "JLK")) info.moduleType = "qams";
        if (info.kind == 'u') {
          // In sysfs the node's device is a USB interface, and the serial number belongs to its
          // parent. The text ends in a newline, so "A12\n" becomes "A12"; without a newline, find
          // gives npos and the whole text is kept.
          std::string serial;
          if (optavo::platform().readFile(
                  "/sys/class/video4linux/video" + std::to_string(info.videoNumber) + "/device/../serial", serial))
            info.serialNumber = serial.substr(0, serial.find('\n'));
          // One USB camera can expose several nodes, for example one for metadata, so just the
          // first node of the group is listed.
          if (i == 0) cameraList_.push_back(info);
        } else {
          knownMipiNodes_.insert(path);
          mipiList_.push_back(info);
        }
      }
    }
  } catch (const std::exception&) {
    // Entries collected before the exception stay in the lists, and the MIPI step still runs.
    optavo::oplog().error("GetVideoDevices Failed");
  }

  // The scan runs once per object, and its result is not checked, so a failed scan is not repeated
  // either. The order matters: GetMipiDeviceName fills the tables by video number, and
  // UpdateMipiDeviceInformation then reads them to name or drop the entries of mipiList_.
  if (!mipiScanDone_) {
    GetMipiDeviceName();
    mipiScanDone_ = true;
    UpdateMipiDeviceInformation();
  }
  cameraList_.insert(cameraList_.begin(), mipiList_.begin(), mipiList_.end());
  return 0;
}

// ---- the MIPI scan --------------------------------------------------------

int OptavoCam::GetMipiDeviceName() {
  // A missing v4l2-ctl only hides the i.MX8MM marker: its output is empty.
  std::string output;
  optavo::platform().run({"v4l2-ctl", "--list-devices"}, output);
  bool imx8mm = false;
  for (const auto& line : lines(output)) {
    if (contains(line, "MX6S")) {
      OPLOG_DEBUG("Platform type: IMX8MM");
      imx8mm = true;
      break;
    }
  }
  // The i.MX8MM path replaces the media graph scan; both leave their findings in the same tables.
  if (imx8mm) {
    platformType_ = PLATFORM_IMX;
    return scanImx8mmSubdevices();
  }

  std::vector<std::string> names;
  if (!optavo::platform().listDirectory("/dev/", names)) return 0;
  for (const auto& name : names) {
    int number = optavo::nodeNumberOf(name, "media");
    // Names that are not "media" plus a number give -1 and are passed over.
    if (number < 0) continue;
    scanMediaDevice("/dev/media" + std::to_string(number));
  }
  return 0;
}

// i.MX8MM boards name their module's sub-device "<driver> <bus>-<address>";
// only /dev/video0 can carry a MIPI camera there.
int OptavoCam::scanImx8mmSubdevices() {
  try {
    std::vector<std::string> entries;
    if (!optavo::platform().listDirectory("/sys/class/video4linux", entries)) {
      OPLOG_ERROR("Failed to read the sub-device names");
      return 0;
    }
    std::vector<int> subdevices;
    for (const auto& entry : entries) {
      int number = optavo::nodeNumberOf(entry, "v4l-subdev");
      if (number >= 0) subdevices.push_back(number);
    }
    // In the order of their folder names.
    std::sort(subdevices.begin(), subdevices.end(),
              [](int a, int b) { return std::to_string(a) < std::to_string(b); });

    // The numbers were compared as text, so 10 comes before 2. The first sub-device with a
    // matching name ends the scan, which makes this order decide which module is taken.
    for (int number : subdevices) {
      std::string text;
      if (!optavo::platform().readFile("/sys/class/video4linux/v4l-subdev" + std::to_string(number) + "/name", text))
        continue;
      for (const auto& line : lines(text)) {
        std::cout << "lineStr: " << line << std::endl;
        if (!contains(line, "qams") && !contains(line, "qami-ap1302")) continue;

        // Searching for the bus after the space keeps digits in the driver name out of it. In
        // "qami-ap1302 4-003c" the space is followed by bus 4, and the dash is looked for from
        // there, not from the one inside the driver name.
        size_t space = line.find(' ');
        if (space == std::string::npos) throw std::runtime_error("no bus in sub-device name: " + line);
        size_t busBegin = line.find_first_of("0123456789", space + 1);
        size_t dash = busBegin == std::string::npos ? std::string::npos : line.find('-', busBegin);
        if (dash == std::string::npos) throw std::runtime_error("no bus in sub-device name: " + line);
        int bus = std::stoi(line.substr(busBegin, dash - busBegin));
        // Leading zeros are skipped, so "003c" is stored as "3c". With no digit from 1 to 9 after
        // the dash, the address stays empty.
        size_t addrBegin = line.find_first_of("123456789", dash + 1);
        std::string subaddr;
        if (addrBegin != std::string::npos) {
          size_t addrEnd = line.find(' ', addrBegin);
          subaddr = line.substr(addrBegin, addrEnd == std::string::npos ? std::string::npos : addrEnd - addrBegin);
        }

        const bool qams = contains(line, "qams");
        i2cBuses_[0] = bus;
        i2cSubaddrs_[0] = subaddr;
        moduleTypes_[0] = qams ? "qams" : "qami";
        // The result can be ignored because a failed probe leaves the name empty, and
        // UpdateMipiDeviceInformation drops entries with an empty name.
        probeProductName(bus, subaddr, "", qams, productNames_[0]);

        struct stat st {};
        if (optavo::platform().stat("/dev/v4l-subdev0", &st) == 0) {
          subdevices_[0] = "/dev/v4l-subdev0";
          OPLOG_DEBUG("Get subdev name: %s", subdevices_[0].c_str());
        } else {
          OPLOG_DEBUG("Failed to get subdev name");
        }
        return 0;
      }
    }
    return 0;
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    // Malformed names thrown above and numbers too large for stoi both end here.
    return -1;
  }
}

// Works through one media graph: each MIPI candidate is matched to a video entity by device
// number, the links are followed back to its sensor, and the sensor's name, bus and address are
// stored under the video number. Candidates that belong to another graph are skipped and may match
// when that one is scanned.
void OptavoCam::scanMediaDevice(const std::string& path) {
  optavo::media::MediaDevice media(path);
  int ret = media.populate();
  if (ret < 0) {
    if (ret == -EBUSY)
      OPLOG_DEBUG("MediaDevice already open: %s", path.c_str());
    else
      OPLOG_ERROR("Failed to open media device at %s : [%s]", path.c_str(), std::strerror(-ret));
    return;
  }
  int type = optavo::GetPlatformTypeFromModelName(media.model());
  if (type == PLATFORM_NONE) {
    OPLOG_DEBUG("Media device model name not match: %s", media.model().c_str());
    return;
  }
  // With several recognised media devices, the last one scanned decides the platform type.
  platformType_ = type;

  for (auto& entry : mipiList_) {
    OPLOG_DEBUG("Find entity device_node: %s", entry.deviceNode.c_str());
    uint32_t major = 0;
    uint32_t minor = 0;
    if (optavo::get_char_device(entry.deviceNode, major, minor) != 0) continue;
    optavo::media::MediaEntity* video = media.getEntityByVideoNode(major, minor);
    if (!video) continue;
    // On the "ipu6" model a video entity counts only if its name contains "CSI-2"; the others are
    // passed over before the sensor search.
    if (media.model() == "ipu6" && !contains(video->name(), "CSI-2")) continue;

    OPLOG_INFO("Search sensor match : %s", video->name().c_str());
    int sensorId = media.getSensorEntityIdxByEntity(video);
    if (sensorId < 0) continue;
    optavo::media::MediaEntity* sensor = media.getEntityById(sensorId);
    if (!sensor) continue;

    // Nothing of an earlier camera may carry over to this one.
    int bus = -1;
    std::string subaddr;
    std::string subdevice;
    try {
      // An empty result is not an error: the sub-device path stays empty and the scan of this
      // camera goes on.
      std::string file = optavo::findDeviceFile("/dev/", sensor->deviceMajor(), sensor->deviceMinor());
      if (!file.empty()) subdevice = "/dev/" + file;
    } catch (const std::exception&) {
      OPLOG_DEBUG("Device Node Name Failed");
    }

    const std::string& sensorName = sensor->name();
    try {
      // For "qams 10-0054" the groups are "10" and "0054"; dropping the first two characters of
      // the second leaves bus 10 and address "54". An address shorter than two characters makes
      // substr throw, which is caught below after the bus has already been set.
      static const std::regex busAndAddress("\\b(\\d+)-(\\w+)\\b");
      std::smatch match;
      if (std::regex_search(sensorName, match, busAndAddress)) {
        bus = std::stoi(match[1].str());
        subaddr = match[2].str().substr(2);
      }
    } catch (const std::exception& e) {
      OPLOG_ERROR("Exception while processing regex match: %s", e.what());
    }
    OPLOG_INFO("Get sensor name: %s", sensorName.c_str());

    const bool qams = contains(sensorName, "qams");
    entry.moduleType = qams ? "qams" : "qami";
    std::string product;
    // A failed probe does not end the work on this camera, since the sensor's own name may still
    // identify it below.
    if (probeProductName(bus, subaddr, subdevice, qams, product) != 0) OPLOG_ERROR("GetProductName Failed");

    // A camera is accepted by its product name or by its sensor name. This lets a sensor such as
    // an ov5640, whose module gives no readable header, be listed under its sensor name.
    if (contains(product, "QAMI") || contains(product, "QAMS") || contains(sensorName, "qams") ||
        contains(sensorName, "qami") || contains(sensorName, "ov5640")) {
      if (product.empty()) product = sensorName;
      // Without this test a large node number would write past the end of the tables.
      if (inTables(entry.videoNumber)) {
        productNames_[entry.videoNumber] = product;
        i2cBuses_[entry.videoNumber] = bus;
        i2cSubaddrs_[entry.videoNumber] = subaddr;
        subdevices_[entry.videoNumber] = subdevice;
        moduleTypes_[entry.videoNumber] = entry.moduleType;
      }
    }
  }
  media.release();
}

int OptavoCam::probeProductName(int bus, const std::string& subaddr, const std::string& subdevice, bool qams,
                                std::string& name) {
  // The header is read over the module's own bus by a scratch camera
  // object: the list is built beside an open session, whose state it must
  // not touch.
  OptavoCam probe;
  probe.i2c_idx = bus;
  probe.i2c_subaddr = subaddr;
  probe.subdevicePath_ = subdevice;
  probe.isQAMS_ = qams;
  return probe.GetProductName(name);
}

// Meant for a scratch object such as the one in probeProductName: isMipi_ is forced to true for
// the reads and is false on every return, whatever it was before. The name is cleared first, so it
// is empty when the call fails. The header version selects how the name is read.
int OptavoCam::GetProductName(std::string& name) {
  // The module's header is read over I2C, whatever the opened camera is.
  isMipi_ = true;
  name.clear();
  int version = CheckHeaderVer();
  switch (version) {
    case 1: {
      uint8_t length = 0;
      char text[64] = {};
      // In a version 1 header the length byte is at register 1 and the text starts at register 2.
      if (GenI2CRead(0x54, 2, 1, 1, &length) != 0) {
        OPLOG_ERROR("Failed to read the product name length");
        isMipi_ = false;
        return -1;
      }
      // The length byte can be as large as 255 but the buffer holds 64: 12 stays 12, while 200 is
      // cut to 64.
      const uint16_t count = std::min<uint16_t>(length, sizeof text);
      if (GenI2CRead(0x54, 2, 2, count, reinterpret_cast<uint8_t*>(text)) != 0) {
        OPLOG_ERROR("Failed to read the product name");
        isMipi_ = false;
        return -1;
      }
      // Upper case lets the "QAMI" and "QAMS" tests in scanMediaDevice match however the text was
      // stored.
      name = upper(fixedText(text, count));
      break;
    }
    case 2: {
      OpHeader header{};
      // The header starts out zeroed, so if nothing is filled in the name comes out empty. The
      // scan then falls back to the sensor name, or the entry is dropped.
      GetBootdataHeader(&header);
      name = fixedText(header.productName, sizeof header.productName);
      break;
    }
    case 3: {
      OpHeaderV3 header{};
      GetBootdataHeaderV3(&header);
      name = fixedText(header.productName, sizeof header.productName);
      break;
    }
    default:
      OPLOG_ERROR("CheckHeaderVer ver: %d", version);
      isMipi_ = false;
      return -1;
  }
  OPLOG_INFO("Product name: %s", name.c_str());
  isMipi_ = false;
  return 0;
}

int OptavoCam::UpdateMipiDeviceInformation() {
  try {
    // Drops the candidates for which the scan found no product name. The range test has to come
    // before the table lookup, as the number comes from a device path.
    mipiList_.erase(std::remove_if(mipiList_.begin(), mipiList_.end(),
                                   [this](const DeviceInfo& d) {
                                     return d.kind != 'm' || !inTables(d.videoNumber) ||
                                            productNames_[d.videoNumber].empty();
                                   }),
                    mipiList_.end());
    for (auto& entry : mipiList_) {
      const int n = entry.videoNumber;
      entry.displayName = productNames_[n] + "(/dev/video" + std::to_string(n) + ")";
      entry.productName = productNames_[n];
      // Bus -1 means the sensor name held no bus and address; such a camera is still listed by
      // name, but gets no I2C details or port.
      if (i2cBuses_[n] != -1) {
        entry.i2c_idx = i2cBuses_[n];
        entry.i2c_subaddr = i2cSubaddrs_[n];
        entry.subdevice = subdevices_[n];
        entry.moduleType = moduleTypes_[n];
        entry.port = optavo::mipiPortOf(entry.i2c_idx, entry.i2c_subaddr);
      }
    }
    return 0;
  } catch (const std::exception& e) {
    optavo::oplog().error("UpdateMipiDeviceInformation encountered an exception: %s", e.what());
    return -1;
  }
}

// ---- Intel IPU6 camera map ------------------------------------------------

int OptavoCam::CreateIPUCameraMapFromXML() {
  // A filled map is kept and the file is not read again. After a failure the map is empty, so the
  // next call tries once more.
  if (!intelCameraMap_.empty()) return 0;
  std::string text;
  pugi::xml_document doc;
  if (!optavo::platform().readFile(kIpuCameraConfig, text) || !doc.load_buffer(text.data(), text.size())) {
    OPLOG_ERROR("Failed to load qams.xml");
    return -1;
  }
  // The first group leaves out a trailing number: "qams-abc12-3" gives "qams-abc12". The bus part
  // of the key comes from the video node names instead.
  static const std::regex sensorBase("(qams-[a-zA-Z0-9]+)(?:-\\d+)?");
  int count = 0;
  for (pugi::xml_node sensor : doc.child("CameraSettings").children("Sensor")) {
    // Counted before the checks below, so sensors that are skipped still use up an index and the
    // stored value remains the sensor's position in the file.
    const int index = count++;
    std::smatch match;
    const std::string sensorName = lower(sensor.attribute("name").as_string());
    if (!std::regex_search(sensorName, match, sensorBase)) continue;
    const std::string base = match[1].str();
    for (pugi::xml_node node : sensor.child("MediaCtlConfig").children("videonode")) {
      const std::string nodeName = node.attribute("name").as_string();
      if (!contains(nodeName, "qams")) continue;
      // Starting at position 1 guarantees a character before the dash. In "qams 3-0054" that
      // character is "3", so the key is the base name plus "-3"; a name whose first dash does not
      // follow a digit is ignored.
      size_t dash = nodeName.find('-', 1);
      if (dash == std::string::npos) continue;
      const char digit = nodeName[dash - 1];
      if (!std::isdigit(static_cast<unsigned char>(digit))) continue;
      // If the same base and digit occur twice, the later sensor's index replaces the earlier one.
      intelCameraMap_[base + "-" + digit] = index;
    }
  }
  if (intelCameraMap_.empty()) {
    OPLOG_ERROR("No sensors found in XML");
    return -1;
  }
  return 0;
}

// Builds the map on first use, then looks up the lower-cased name joined to the bus: "QAMS-ABC12"
// on bus 3 is searched as "qams-abc12-3". The keys were lower-cased too, so the case of the name
// does not matter.
int OptavoCam::GetDeviceNameFromIPUCameraMap(const std::string& name, int bus) {
  if (intelCameraMap_.empty()) {
    OPLOG_INFO("No matching sensors found in XML for dev_name: %s", name.c_str());
    if (CreateIPUCameraMapFromXML() != 0) return -1;
  }
  auto it = intelCameraMap_.find(lower(name) + "-" + std::to_string(bus));
  if (it != intelCameraMap_.end()) return it->second;
  OPLOG_ERROR("No matching sensor found in XML for dev_name: %s and i2c_idx: %d", name.c_str(), bus);
  return -1;
}
