// Building a simulated board from its description: device numbers, sysfs
// and /dev entries made the way the kernel makes them.
//
// Numbering rules (as without CONFIG_VIDEO_FIXED_MINOR_RANGES):
// - /dev/videoN and /dev/v4l-subdevN take the lowest free N of their kind
//   in registration order (platform media graphs first, then stand-alone
//   nodes, then USB cameras), unless the description fixes N; all of them
//   share the video4linux major 81 and take minors 0, 1, 2... in the same
//   order.
// - /dev/mediaN: major 237 (a dynamic major), minor N.
// - /dev/i2c-N: major 89, minor N.
// - A USB camera (uvcvideo) registers its capture node, then its metadata
//   node: two consecutive video numbers.
// sysfs: /sys/class/video4linux/<node> is a relative link to the node's
// folder under its parent device; that folder holds "name", "dev" ("81:m"),
// "index", "uevent" and a "device" link to the parent device. For a USB
// camera the parent is the USB interface (…/2-1/2-1:1.0) whose "uevent"
// carries PRODUCT=vid/pid/bcd in lower-case hex without leading zeros; the
// USB device folder above it holds idVendor, idProduct, bcdDevice,
// manufacturer, product, serial, speed, busnum, devnum and version.
#include <linux/media.h>
#include <linux/videodev2.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "sim/SimBoardState.h"
#include "sim/devices/Registry.h"
#include "sim/gst/FakeElements.h"

namespace optavo::sim {

namespace {

uint32_t versionCode(const std::string& text) {
  unsigned a = 0, b = 0, c = 0;
  if (std::sscanf(text.c_str(), "%u.%u.%u", &a, &b, &c) < 2)
    throw std::runtime_error("board description: bad kernel version \"" + text + "\"");
  return (a << 16) + (b << 8) + (c > 255 ? 255 : c);
}

// Relative link text from the folder `from` to the path `to`, as sysfs
// writes its links.
std::string relativeLink(const std::string& from, const std::string& to) {
  // Starting at 1 skips the leading slash, so both arguments must be absolute paths. Empty parts
  // from doubled or trailing slashes are dropped.
  auto split = [](const std::string& p) {
    std::vector<std::string> parts;
    size_t start = 1;
    while (start < p.size()) {
      size_t end = p.find('/', start);
      if (end == std::string::npos) end = p.size();
      if (end > start) parts.push_back(p.substr(start, end - start));
      start = end + 1;
    }
    return parts;
  };
  const auto a = split(from), b = split(to);
  // As sysfs does, the shared part stops above the target itself, so a
  // link to an ancestor names it from its parent ("../../../2-1:1.0").
  size_t common = 0;
  while (common < a.size() && common + 1 < b.size() && a[common] == b[common]) ++common;
  // One "../" for each part of `from` beyond the shared ones, then the rest of `to`. From
  // /sys/class/video4linux to /sys/devices/platform/x/video4linux/video0 only "sys" is shared,
  // which gives "../../devices/platform/x/video4linux/video0". The work is purely on text, so
  // neither path has to exist yet.
  std::string link;
  for (size_t i = common; i < a.size(); ++i) link += "../";
  for (size_t i = common; i < b.size(); ++i) link += b[i] + (i + 1 < b.size() ? "/" : "");
  return link;
}

// udev's encoding of a USB string in a persistent name: spaces become
// underscores, other characters outside [0-9A-Za-z#+-.:=@_] are dropped.
std::string udevName(const std::string& text) {
  std::string out;
  for (char c : text) {
    // "Cam X (B)" becomes "Cam_X_B". The cast in the next test is needed because isalnum is
    // undefined for negative values, which plain char can hold for non-ASCII bytes.
    if (c == ' ') out += '_';
    else if (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("#+-.:=@_", c)) out += c;
  }
  return out;
}

// Pads to four lower-case digits as the idVendor, idProduct and bcdDevice files do: 0x4b4 gives
// "04b4". The width is a minimum, not a cut; what does not fit the buffer is truncated by
// snprintf.
std::string hex4(int64_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04llx", static_cast<long long>(v));
  return text;
}

// Pairs a word usable as an entity's "function" in the description with its media controller code.
// addMedia reads a value that matches no key here as a number, so functions missing from the table
// can still be given.
struct FunctionName {
  const char* key;
  uint32_t function;
};
constexpr FunctionName kFunctions[] = {
    {"sensor", MEDIA_ENT_F_CAM_SENSOR},       {"io", MEDIA_ENT_F_IO_V4L},
    {"bridge", MEDIA_ENT_F_VID_IF_BRIDGE},    {"lens", MEDIA_ENT_F_LENS},
    {"isp", MEDIA_ENT_F_PROC_VIDEO_ISP},      {"scaler", MEDIA_ENT_F_PROC_VIDEO_SCALER},
    {"unknown", MEDIA_ENT_F_V4L2_SUBDEV_UNKNOWN}, {"mux", MEDIA_ENT_F_VID_MUX},
};

// Pairs a word of a node's "caps" list with its V4L2 capability bit. Unlike entity functions there
// is no numeric way in: capsOf throws on a word that is not in the table.
struct CapName {
  const char* key;
  uint32_t cap;
};
constexpr CapName kCaps[] = {
    {"video-capture", V4L2_CAP_VIDEO_CAPTURE}, {"video-capture-mplane", V4L2_CAP_VIDEO_CAPTURE_MPLANE},
    {"meta-capture", V4L2_CAP_META_CAPTURE},   {"streaming", V4L2_CAP_STREAMING},
    {"readwrite", V4L2_CAP_READWRITE},         {"io-mc", V4L2_CAP_IO_MC},
    {"video-output", V4L2_CAP_VIDEO_OUTPUT},
};

// The fallback stands in for a missing list only. An empty list is a real answer and gives 0, a
// node with no capabilities.
uint32_t capsOf(const nlohmann::json& list, uint32_t fallback) {
  if (list.is_null()) return fallback;
  uint32_t caps = 0;
  for (const auto& c : list) {
    bool known = false;
    // The comma joins both assignments under the one if, so `known` is set exactly when a bit was
    // added.
    for (const auto& k : kCaps)
      if (c == k.key) caps |= k.cap, known = true;
    if (!known) throw std::runtime_error("board description: unknown capability " + c.dump());
  }
  return caps;
}

// Returns false and leaves rgb untouched when no colour is described, so the caller's hasColour
// flag tells whether the bytes mean something. A malformed colour throws instead of counting as
// absent.
bool colourOf(const nlohmann::json& d, uint8_t rgb[3]) {
  if (!d.contains("colour")) return false;
  const auto& c = d["colour"];
  if (!c.is_array() || c.size() != 3) throw std::runtime_error("board description: \"colour\" must be [r, g, b]");
  for (int i = 0; i < 3; ++i) {
    const int64_t v = jsonNumber(c[static_cast<size_t>(i)], "colour");
    // Checked before the narrowing cast, since 256 would otherwise wrap to 0 and give a wrong but
    // plausible colour.
    if (v < 0 || v > 255) throw std::runtime_error("board description: colour values are 0 to 255");
    rgb[i] = static_cast<uint8_t>(v);
  }
  return true;
}

// A camera's stream description, checked where the board is built.
nlohmann::json streamOf(const nlohmann::json& d) {
  // Callers must first check that "stream" exists: operator[] on a const JSON object has undefined
  // behaviour for a missing key.
  const nlohmann::json& stream = d["stream"];
  if (stream.is_object() && stream.contains("jpegSubsampling")) {
    JpegSubsampling subsampling;
    const nlohmann::json& text = stream["jpegSubsampling"];
    // The parsed subsampling is thrown away; the call serves only to make a bad value fail while
    // the board is built. The JSON itself is returned unchanged, and its other keys are not
    // checked here.
    if (!text.is_string() || !jpegSubsamplingOf(text.get<std::string>(), subsampling))
      throw std::runtime_error(
          "board description: \"jpegSubsampling\" must be \"4:2:0\", \"4:2:2\" or \"4:4:4\"");
  }
  return stream;
}

// A string is used exactly as given, with no newline added. A list is taken as lines, each ended
// by a newline: ["a", "b"] gives "a\nb\n".
std::string textOf(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  std::string text;
  for (const auto& line : value) text += line.get<std::string>() + "\n";
  return text;
}

}  // namespace

// True for a file given under "files" and for an owned root or anything below it. The comparison
// includes the slash after the root, so owning /a/b does not claim /a/bc.
bool BoardState::owns(const std::string& path) const {
  if (ownedFiles.count(path)) return true;
  for (const auto& root : ownedRoots)
    if (path == root || path.compare(0, root.size() + 1, root + "/") == 0) return true;
  return false;
}

BoardState::BoardState(const nlohmann::json& description) {
  if (!description.is_object()) throw std::runtime_error("board description: not a JSON object");
  build(description);
}

// Hands out a device number and marks it used in the set for its kind. With 0 and 2 taken, an
// unspecified number becomes 1. Numbers go out in build order, so a fixed number throws if an
// earlier node already received it automatically; a description that fixes 0 must do so on the
// first node or fix the others too.
int BoardState::takeNumber(std::set<int>& used, const nlohmann::json& wanted) {
  int n = 0;
  if (!wanted.is_null()) {
    n = static_cast<int>(jsonNumber(wanted, "device number"));
    if (used.count(n)) throw std::runtime_error("board description: device number " + std::to_string(n) + " used twice");
  } else {
    while (used.count(n)) ++n;
  }
  used.insert(n);
  return n;
}

// Makes the sysfs folder of a video node or sub-device and its class link. The "device" link
// climbs out of the folder to the parent: for /sys/devices/platform/x it reads "../../../x". No
// "index" file is made here; the video node callers add their own, as its value differs between
// the two nodes of a USB camera.
void BoardState::addClassEntry(const std::string& kernelName, const std::string& sysDevice, const std::string& name,
                               uint32_t major, uint32_t minor) {
  const std::string folder = sysDevice + "/video4linux/" + kernelName;
  const std::string dev = std::to_string(major) + ":" + std::to_string(minor);
  vfs.addFile(folder + "/name", name + "\n");
  vfs.addFile(folder + "/dev", dev + "\n");
  vfs.addFile(folder + "/uevent", "MAJOR=" + std::to_string(major) + "\nMINOR=" + std::to_string(minor) +
                                      "\nDEVNAME=" + kernelName + "\n");
  vfs.addLink(folder + "/device", relativeLink(folder, sysDevice));
  vfs.addLink(folder + "/subsystem", relativeLink(folder, "/sys/class/video4linux"));
  vfs.addLink("/sys/class/video4linux/" + kernelName, relativeLink("/sys/class/video4linux", folder));
}

// Gives a client's folder under its adapter, named as the kernel names it: bus 10, address 0x1a
// ends in "10-001a". The bus must already have been added.
std::string BoardState::i2cClientPath(int bus, uint16_t address) {
  auto it = i2cBuses.find(bus);
  if (it == i2cBuses.end()) throw std::runtime_error("board description: no I2C bus " + std::to_string(bus));
  char name[32];
  std::snprintf(name, sizeof name, "%d-%04x", bus, address);
  return it->second->folder + "/" + name;
}

// The order matters. I2C buses come first because sub-devices look up their adapter's folder and
// claim addresses on it. Media graphs, stand-alone nodes and USB cameras follow in the order that
// sets their numbers and minors. Faults come last because unplug and topology faults are stored on
// nodes that must already exist.
void BoardState::build(const nlohmann::json& d) {
  realTime = d.value("realTime", false);
  // Set before the first device is made, since video and media nodes copy it when they are
  // created.
  kernelVersion = versionCode(d.value("kernel", "6.1.0"));
  vfs.mkdirs("/dev");
  vfs.mkdirs("/sys/class/video4linux");
  if (d.contains("i2cBuses"))
    for (const auto& b : d["i2cBuses"]) addI2cBus(b);
  if (d.contains("media"))
    for (const auto& m : d["media"]) addMedia(m);
  if (d.contains("videoNodes"))
    for (const auto& v : d["videoNodes"]) {
      // The parent folder follows from the bus info: "platform:abc" gives
      // /sys/devices/platform/abc, the 9 characters of "platform:" being cut off. Other bus info
      // is used whole as the folder name.
      const std::string bus = v.value("busInfo", "platform:" + v.value("driver", std::string("video")));
      addPlatformVideo(v, "/sys/devices/platform/" + (bus.rfind("platform:", 0) == 0 ? bus.substr(9) : bus));
    }
  if (d.contains("subdevs"))
    for (const auto& s : d["subdevs"]) addSubdev(s, s.at("name").get<std::string>());
  if (d.contains("usbCameras"))
    for (const auto& c : d["usbCameras"]) addUsbCamera(c);
  if (d.contains("files"))
    for (const auto& [path, content] : d["files"].items()) {
      vfs.addFile(path, textOf(content));
      // Recorded so that owns() answers for the described files. Symlinks below are added to the
      // file tree without being recorded.
      ownedFiles.insert(path);
    }
  if (d.contains("symlinks"))
    for (const auto& [path, target] : d["symlinks"].items()) vfs.addLink(path, target.get<std::string>());
  if (d.contains("missingPrograms"))
    for (const auto& p : d["missingPrograms"]) missingPrograms.insert(p.get<std::string>());
  if (d.contains("faults"))
    for (const auto& f : d["faults"]) addFault(f);
}

// Adds an adapter with its simulated devices, its /dev/i2c-N node and the sysfs entries that lead
// to it from the i2c-dev class and the i2c bus folder. The bus number comes from the description
// and doubles as the minor number, so it does not go through takeNumber.
void BoardState::addI2cBus(const nlohmann::json& d) {
  const int bus = static_cast<int>(jsonNumber(d.at("bus"), "I2C bus"));
  if (i2cBuses.count(bus)) throw std::runtime_error("board description: I2C bus " + std::to_string(bus) + " given twice");
  auto node = std::make_shared<I2cNode>(*this, "/dev/i2c-" + std::to_string(bus), kI2cMajor, static_cast<uint32_t>(bus));
  node->bus = bus;
  node->adapterName = d.value("name", "i2c-adapter." + std::to_string(bus));
  node->folder = d.value("folder", "/sys/devices/platform/i2c-adapter." + std::to_string(bus) + "/i2c-" + std::to_string(bus));
  if (d.contains("nakErrno")) node->nakErrno = errnoOf(d["nakErrno"]);
  i2cBuses[bus] = node;
  const std::string adapter = node->folder;
  vfs.addFile(adapter + "/name", node->adapterName + "\n");
  const std::string devFolder = adapter + "/i2c-dev/i2c-" + std::to_string(bus);
  vfs.addFile(devFolder + "/name", node->adapterName + "\n");
  vfs.addFile(devFolder + "/dev", std::to_string(kI2cMajor) + ":" + std::to_string(bus) + "\n");
  // The target is an ancestor two levels up, so the link names it from its own parent: for bus 4
  // with the default folder it reads "../../../i2c-4".
  vfs.addLink(devFolder + "/device", relativeLink(devFolder, adapter));
  vfs.addLink("/sys/class/i2c-dev/i2c-" + std::to_string(bus), relativeLink("/sys/class/i2c-dev", devFolder));
  vfs.addLink("/sys/bus/i2c/devices/i2c-" + std::to_string(bus), relativeLink("/sys/bus/i2c/devices", adapter));
  if (d.contains("devices")) {
    for (const auto& dev : d["devices"]) {
      // One address can hold one device. A second would silently replace the first in the map, so
      // it is refused while the description is being read.
      const auto address = i2cAddressOf(dev.at("address"));
      if (node->devices.devices.count(address))
        throw std::runtime_error("board description: two devices at one address of bus " + std::to_string(bus));
      node->devices.devices[address] = makeI2cDevice(dev, transcript);
    }
  }
  vfs.addDevice(node->path, makedev(kI2cMajor, static_cast<unsigned>(bus)), node);
  nodes.push_back(node);
}

// Makes a video node of a platform driver, for addMedia (under the media device's folder) and for
// stand-alone nodes. The video number and the minor are counted apart: the number may be fixed by
// the description, while the minor comes from the counter shared with sub-devices and USB cameras,
// so the two need not match.
std::shared_ptr<VideoNode> BoardState::addPlatformVideo(const nlohmann::json& d, const std::string& sysDevice) {
  const int n = takeNumber(videoNumbers_, d.contains("video") ? d["video"] : nlohmann::json());
  auto node = std::make_shared<VideoNode>(*this, "/dev/video" + std::to_string(n), kVideoMajor, nextMinor_++);
  node->driver = d.value("driver", "video");
  node->card = d.value("card", node->driver);
  node->busInfo = d.value("busInfo", "platform:" + node->driver);
  node->version = kernelVersion;
  node->deviceCaps = capsOf(d.contains("caps") ? d["caps"] : nlohmann::json(), V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING);
  // A platform node reports the same bits for the device and for the node. addUsbCamera differs:
  // there the device bits are the union over both nodes.
  node->capabilities = node->deviceCaps;
  node->formats = parseFormats(d.contains("formats") ? d["formats"] : nlohmann::json());
  if (d.contains("controls"))
    node->controls = std::make_shared<ControlSet>(d["controls"], ControlSet::Rules::Framework);
  node->hasColour = colourOf(d, node->colour);
  if (d.contains("stream")) node->stream = streamOf(d);
  // The node starts in the first listed format at the maximum of its first listed size, which need
  // not be the largest size in the list. A format without sizes gives 0 x 0.
  if (!node->formats.empty()) {
    node->current.pixelformat = node->formats[0].fourcc;
    node->current.width = node->formats[0].sizes.empty() ? 0 : node->formats[0].sizes[0].range.max_width;
    node->current.height = node->formats[0].sizes.empty() ? 0 : node->formats[0].sizes[0].range.max_height;
  }
  addClassEntry("video" + std::to_string(n), sysDevice, node->card, kVideoMajor, node->devMinor);
  vfs.addFile(sysDevice + "/video4linux/video" + std::to_string(n) + "/index", "0\n");
  vfs.addDevice(node->path, makedev(kVideoMajor, node->devMinor), node);
  nodes.push_back(node);
  return node;
}

// Makes a sub-device node, either under a platform folder or, with an "i2c" key, as a client of a
// bus that was added before. The name is passed in because a graph member takes its entity's name
// while a stand-alone one has its own. addMedia fills in the pad details afterwards.
std::shared_ptr<SubdevNode> BoardState::addSubdev(const nlohmann::json& d, const std::string& name) {
  const int n = takeNumber(subdevNumbers_, d.contains("subdev") ? d["subdev"] : nlohmann::json());
  auto node = std::make_shared<SubdevNode>(*this, "/dev/v4l-subdev" + std::to_string(n), kVideoMajor, nextMinor_++);
  node->name = name;
  if (d.contains("controls"))
    node->controls = std::make_shared<ControlSet>(d["controls"], ControlSet::Rules::Framework);
  node->frameIntervals = d.value("frameIntervals", true);
  if (d.contains("mbus")) {
    for (const auto& m : d["mbus"]) {
      MbusCode code;
      code.code = static_cast<uint32_t>(jsonNumber(m.at("code"), "media-bus code"));
      // Media-bus sizes are written like those of a pixel format, so they are wrapped in a
      // one-entry format list to reuse parseFormats. The fourcc is a dummy; only the parsed sizes
      // are kept.
      nlohmann::json asFormat = {{"fourcc", "XXXX"}, {"sizes", m.at("sizes")}};
      code.sizes = parseFormats(nlohmann::json::array({asFormat}))[0].sizes;
      node->codes.push_back(std::move(code));
    }
  }
  // Default parent folder, replaced below by the I2C client's folder when the sub-device sits on a
  // bus.
  std::string sysDevice = "/sys/devices/platform/" + d.value("platformDevice", std::string("v4l2-subdev"));
  if (d.contains("i2c")) {
    const auto& i2c = d["i2c"];
    const int bus = static_cast<int>(jsonNumber(i2c.at("bus"), "I2C bus"));
    const uint16_t address = i2cAddressOf(i2c.at("address"));
    node->i2cBus = bus;
    // This call throws for an unknown bus, which is what makes the plain i2cBuses[bus] below
    // sound: operator[] would otherwise insert a null adapter and the next step would dereference
    // it.
    sysDevice = i2cClientPath(bus, address);
    vfs.addFile(sysDevice + "/name", i2c.value("driver", std::string("sensor")) + "\n");
    vfs.addLink("/sys/bus/i2c/devices/" + sysDevice.substr(sysDevice.rfind('/') + 1),
                relativeLink("/sys/bus/i2c/devices", sysDevice));
    // A bound driver makes the address busy for I2C_SLAVE.
    i2cBuses[bus]->claimed.insert(address);
    // For this driver the node shares the very device object that sits on the bus at its address,
    // so state changed through one is seen through the other. If the description puts no device
    // there, `module` is left unset.
    if (i2c.value("driver", std::string()) == "qams") {
      auto& devices = i2cBuses[bus]->devices.devices;
      auto it = devices.find(static_cast<uint8_t>(address));
      if (it != devices.end()) node->module = it->second;
    }
  }
  addClassEntry("v4l-subdev" + std::to_string(n), sysDevice, name, kVideoMajor, node->devMinor);
  vfs.addDevice(node->path, makedev(kVideoMajor, node->devMinor), node);
  nodes.push_back(node);
  return node;
}

// Builds a media device and its graph, registering the video nodes and sub-devices of the entities
// as it meets them, so the order of "entities" decides their numbers and minors. Entities come
// before links because links find them by name. Returns the device path, which addUsbCamera needs
// for its own records.
std::string BoardState::addMedia(const nlohmann::json& d) {
  const int n = takeNumber(mediaNumbers_, d.contains("media") ? d["media"] : nlohmann::json());
  auto media = std::make_shared<MediaNode>(*this, "/dev/media" + std::to_string(n), kMediaMajor, static_cast<uint32_t>(n));
  media->driver = d.value("driver", "media");
  media->model = d.value("model", media->driver);
  media->serial = d.value("serial", "");
  media->busInfo = d.value("busInfo", "platform:" + media->driver);
  media->mediaVersion = kernelVersion;
  media->driverVersion = kernelVersion;
  const std::string sysDevice = d.value(
      "sysDevice",
      "/sys/devices/platform/" + (media->busInfo.rfind("platform:", 0) == 0 ? media->busInfo.substr(9) : media->driver));
  media->hwRevision = static_cast<uint32_t>(jsonNumber(d.value("hwRevision", nlohmann::json(0)), "hwRevision"));

  MediaGraph& g = media->graph;
  // Graph object ids carry the kind in the top byte (0 entity, 1 pad, 2 link, 3 interface) and a
  // running count below it. The count is shared by the kinds and raised before use: from 4, the
  // next pad becomes 0x01000005.
  auto newId = [&g](uint32_t type) { return (type << 24) | ++g.nextId; };
  for (const auto& e : d.at("entities")) {
    MediaGraph::Entity entity;
    entity.id = newId(0);
    entity.name = e.at("name").get<std::string>();
    const bool isVideo = e.contains("video"), isSubdev = e.contains("subdev");
    // The default depends on the "video" key alone, so an entity that refers to an existing node
    // should state its function.
    entity.function = isVideo ? MEDIA_ENT_F_IO_V4L : MEDIA_ENT_F_V4L2_SUBDEV_UNKNOWN;
    if (e.contains("function")) {
      bool known = false;
      for (const auto& f : kFunctions)
        if (e["function"] == f.key) entity.function = f.function, known = true;
      if (!known) entity.function = static_cast<uint32_t>(jsonNumber(e["function"], "entity function"));
    }
    uint32_t sourcePad = 0;
    bool sawSource = false;
    for (const auto& p : e.value("pads", nlohmann::json::array())) {
      entity.padIds.push_back(newId(1));
      // "sink" makes a sink pad; other text makes a source pad.
      const uint32_t flags = p == "sink" ? MEDIA_PAD_FL_SINK : MEDIA_PAD_FL_SOURCE;
      // Remembers the index of the first source pad, which is the number of pads stored so far:
      // ["sink", "source"] gives 1. It has to run before the push below. Without a source pad the
      // index stays 0.
      if (flags == MEDIA_PAD_FL_SOURCE && !sawSource) sourcePad = static_cast<uint32_t>(entity.padFlags.size()), sawSource = true;
      entity.padFlags.push_back(flags);
    }
    if (e.contains("node")) {
      // A node its driver registered already (a USB camera's video nodes).
      std::shared_ptr<DeviceNode> existing;
      for (const auto& registered : nodes)
        if (registered->path == e["node"]) existing = registered;
      if (!existing) throw std::runtime_error("board description: entity of unknown node " + e["node"].dump());
      // The interface type follows from the node's class: a SubdevNode is a sub-device interface
      // and another node counts as video. Its own major and minor are reused, so no second node or
      // number is created.
      entity.interfaceType = dynamic_cast<SubdevNode*>(existing.get()) ? MEDIA_INTF_T_V4L_SUBDEV : MEDIA_INTF_T_V4L_VIDEO;
      entity.major = existing->devMajor;
      entity.minor = existing->devMinor;
    } else if (isVideo) {
      auto video = addPlatformVideo(e["video"], sysDevice);
      if (video->card.empty()) video->card = entity.name;
      entity.interfaceType = MEDIA_INTF_T_V4L_VIDEO;
      entity.major = video->devMajor;
      entity.minor = video->devMinor;
    } else if (isSubdev) {
      auto subdev = addSubdev(e["subdev"], entity.name);
      // The sub-device is made before its pad layout is handed over, as addSubdev sees just the
      // "subdev" part of the entity and not its "pads".
      subdev->padCount = static_cast<uint32_t>(entity.padIds.size());
      subdev->sourcePad = sourcePad;
      entity.interfaceType = MEDIA_INTF_T_V4L_SUBDEV;
      entity.major = subdev->devMajor;
      entity.minor = subdev->devMinor;
    }
    // An entity without a device node, such as a unit inside a USB camera, keeps interface type 0
    // and uses up no ids for an interface and its link.
    if (entity.interfaceType) {
      entity.interfaceId = newId(3);
      entity.interfaceLinkId = newId(2);
    }
    g.entities.push_back(entity);
  }
  // The first entity with the name wins. USB cameras rely on this: both of their video entities
  // carry the card's name, and a link to that name must reach the capture node, which is listed
  // first. The references returned stay valid because no entity is added while links are built.
  auto entityByName = [&g](const nlohmann::json& name) -> const MediaGraph::Entity& {
    for (const auto& e : g.entities)
      if (e.name == name) return e;
    throw std::runtime_error("board description: link to unknown entity " + name.dump());
  };
  for (const auto& l : d.value("links", nlohmann::json::array())) {
    MediaGraph::Link link;
    link.id = newId(2);
    const auto& source = entityByName(l.at("source"));
    const auto& sink = entityByName(l.at("sink"));
    // An ancillary link joins two entities directly, so it stores entity ids where a data link
    // stores pad ids, and its pad keys are not read.
    if (l.value("ancillary", false)) {
      link.source = source.id;
      link.sink = sink.id;
      link.flags = MEDIA_LNK_FL_ANCILLARY_LINK | MEDIA_LNK_FL_ENABLED | MEDIA_LNK_FL_IMMUTABLE;
    } else {
      // Pad numbers default to 0. On an entity with pads ["sink", "source"] the outgoing link must
      // therefore give "sourcePad": 1, or it would start at the sink pad. A negative number turns
      // into a huge unsigned one and fails the bounds check below.
      link.sourceIndex = static_cast<uint32_t>(jsonNumber(l.value("sourcePad", nlohmann::json(0)), "pad"));
      link.sinkIndex = static_cast<uint32_t>(jsonNumber(l.value("sinkPad", nlohmann::json(0)), "pad"));
      if (link.sourceIndex >= source.padIds.size() || link.sinkIndex >= sink.padIds.size())
        throw std::runtime_error("board description: link to a pad that does not exist");
      link.source = source.padIds[link.sourceIndex];
      link.sink = sink.padIds[link.sinkIndex];
      link.sourceEntity = source.id;
      link.sinkEntity = sink.id;
      // Without "flags" a link is enabled. An explicit empty list leaves the flags as they are,
      // which is how to describe a link that exists but is off.
      for (const auto& f : l.value("flags", nlohmann::json::array({"enabled"}))) {
        if (f == "enabled") link.flags |= MEDIA_LNK_FL_ENABLED;
        else if (f == "immutable") link.flags |= MEDIA_LNK_FL_IMMUTABLE;
        else if (f == "dynamic") link.flags |= MEDIA_LNK_FL_DYNAMIC;
        else throw std::runtime_error("board description: unknown link flag " + f.dump());
      }
    }
    g.links.push_back(link);
  }
  const std::string folder = sysDevice + "/media" + std::to_string(n);
  vfs.addFile(folder + "/model", media->model + "\n");
  vfs.addFile(folder + "/dev", std::to_string(kMediaMajor) + ":" + std::to_string(n) + "\n");
  vfs.addLink(folder + "/device", relativeLink(folder, sysDevice));
  vfs.addLink("/sys/bus/media/devices/media" + std::to_string(n), relativeLink("/sys/bus/media/devices", folder));
  vfs.addDevice(media->path, makedev(kMediaMajor, static_cast<unsigned>(n)), media);
  nodes.push_back(media);
  return media->path;
}

// Builds a whole USB camera: the sysfs tree of hub, device and interface, the camera's internal
// I2C bus, the capture and metadata nodes, and normally a media device. The paths made on the way
// are gathered in a UsbCamera record, so that the camera can later be dealt with as one unit.
void BoardState::addUsbCamera(const nlohmann::json& d) {
  const auto& usb = d.value("usb", nlohmann::json::object());
  const std::string host = usb.value("host", "0000:00:14.0");
  const std::string hostPath = usb.value("hostPath", "/sys/devices/pci0000:00/" + host);
  const int speed = static_cast<int>(jsonNumber(usb.value("speed", nlohmann::json(5000)), "speed"));
  // xHCI: the high-speed root hub is bus 1, the SuperSpeed one bus 2.
  const int busNumber = static_cast<int>(jsonNumber(usb.value("bus", nlohmann::json(speed >= 5000 ? 2 : 1)), "USB bus"));
  const std::string port = usb.value("port", "1");
  // With the defaults the device is "2-1" and its interface "2-1:1.0", nested as
  // <host>/usb2/2-1/2-1:1.0.
  const std::string deviceName = std::to_string(busNumber) + "-" + port;
  const std::string rootHub = hostPath + "/usb" + std::to_string(busNumber);
  const std::string device = rootHub + "/" + deviceName;
  const std::string interface = device + "/" + deviceName + ":1.0";
  const int64_t vid = jsonNumber(usb.value("vendorId", nlohmann::json("0x04b4")), "vendorId");
  const int64_t pid = jsonNumber(usb.value("productId", nlohmann::json("0x00c5")), "productId");
  const int64_t bcd = jsonNumber(usb.value("bcdDevice", nlohmann::json("0x0001")), "bcdDevice");
  const int devnum = static_cast<int>(jsonNumber(usb.value("devnum", nlohmann::json(2)), "devnum"));
  const std::string card = d.at("card").get<std::string>();
  // The leading space is intended: the kernel prints the major part two characters wide.
  const std::string usbVersion = speed >= 5000 ? " 3.20" : " 2.10";

  // The same ids are needed in two spellings. The default ids give "4b4/c5/1" for PRODUCT, without
  // padding, and "usb:v04B4p00C5d0001..." for the modalias, padded and in upper case.
  char product[48], busnum[8], devnumText[8], modalias[96];
  std::snprintf(product, sizeof product, "%llx/%llx/%llx", static_cast<long long>(vid), static_cast<long long>(pid),
                static_cast<long long>(bcd));
  std::snprintf(busnum, sizeof busnum, "%03d", busNumber);
  std::snprintf(devnumText, sizeof devnumText, "%03d", devnum);
  std::snprintf(modalias, sizeof modalias, "usb:v%04llXp%04llXd%04llXdcEFdsc02dp01ic0Eisc01ip00in00",
                static_cast<long long>(vid), static_cast<long long>(pid), static_cast<long long>(bcd));

  UsbCamera camera;
  camera.sysfsPaths = {device};
  // Root hub (only if this is the first device on it) and the device.
  int missing = 0;
  // The hub's speed file serves as the marker that the hub was already made, so a second camera on
  // the same bus adds just its own device folder.
  if (!vfs.resolve(rootHub + "/speed", true, missing)) {
    vfs.addFile(rootHub + "/speed", std::to_string(speed >= 5000 ? 5000 : 480) + "\n");
    vfs.addFile(rootHub + "/idVendor", "1d6b\n");
    vfs.addFile(rootHub + "/idProduct", std::string(speed >= 5000 ? "0003" : "0002") + "\n");
    vfs.addFile(rootHub + "/product", "xHCI Host Controller\n");
    vfs.addFile(rootHub + "/busnum", std::to_string(busNumber) + "\n");
  }
  vfs.addFile(device + "/idVendor", hex4(vid) + "\n");
  vfs.addFile(device + "/idProduct", hex4(pid) + "\n");
  vfs.addFile(device + "/bcdDevice", hex4(bcd) + "\n");
  vfs.addFile(device + "/manufacturer", usb.value("manufacturer", "Optavo") + "\n");
  vfs.addFile(device + "/product", usb.value("product", card) + "\n");
  // A camera without a serial gets no file at all rather than an empty one, and its by-id name
  // below leaves the serial out as well.
  if (usb.contains("serial")) vfs.addFile(device + "/serial", usb["serial"].get<std::string>() + "\n");
  vfs.addFile(device + "/speed", std::to_string(speed) + "\n");
  vfs.addFile(device + "/busnum", std::to_string(busNumber) + "\n");
  vfs.addFile(device + "/devnum", std::to_string(devnum) + "\n");
  vfs.addFile(device + "/version", usbVersion + "\n");
  // USB device minors run in blocks of 128 per bus, both counted from 1: bus 2, device 2 gives (2
  // - 1) * 128 + 2 - 1 = 129. DEVNAME uses the three-digit texts, here bus/usb/002/002.
  vfs.addFile(device + "/uevent", "MAJOR=189\nMINOR=" + std::to_string((busNumber - 1) * 128 + devnum - 1) +
                                      "\nDEVNAME=bus/usb/" + busnum + "/" + devnumText +
                                      "\nDEVTYPE=usb_device\nDRIVER=usb\nPRODUCT=" + product +
                                      "\nTYPE=239/2/1\nBUSNUM=" + busnum + "\nDEVNUM=" + devnumText + "\n");
  vfs.addFile(interface + "/uevent", std::string("DEVTYPE=usb_interface\nDRIVER=uvcvideo\nPRODUCT=") + product +
                                         "\nTYPE=239/2/1\nINTERFACE=14/1/0\nMODALIAS=" + modalias + "\n");
  vfs.addFile(interface + "/bInterfaceClass", "0e\n");
  vfs.addFile(interface + "/bInterfaceNumber", "00\n");
  vfs.addFile(interface + "/modalias", std::string(modalias) + "\n");
  vfs.addLink(interface + "/driver", relativeLink(interface, "/sys/bus/usb/drivers/uvcvideo"));
  vfs.mkdirs("/sys/bus/usb/drivers/uvcvideo");

  // Made before the video nodes because the capture node shares it and the extension unit is built
  // over it. This bus is internal to the camera and gets no /dev/i2c-N node.
  camera.bus = std::make_shared<I2cBus>();
  for (const auto& dev : d.value("i2c", nlohmann::json::array())) {
    const auto address = i2cAddressOf(dev.at("address"));
    camera.bus->devices[address] = makeI2cDevice(dev, transcript);
  }

  const std::string busInfo = "usb-" + host + "-" + port;
  // Both nodes report this union as the device's capabilities, while deviceCaps tells them apart.
  // Code that looks at `capabilities` alone cannot distinguish the capture node from the metadata
  // node.
  const uint32_t allCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
  // The description can fix the capture number; the metadata node takes the lowest one still free.
  // Both are taken before the loop, capture first, so that automatic numbers keep that order.
  const int captureNumber = takeNumber(videoNumbers_, d.contains("video") ? d["video"] : nlohmann::json());
  const int metaNumber = takeNumber(videoNumbers_, nlohmann::json());
  for (int which = 0; which < 2; ++which) {
    const int n = which == 0 ? captureNumber : metaNumber;
    auto node = std::make_shared<VideoNode>(*this, "/dev/video" + std::to_string(n), kVideoMajor, nextMinor_++);
    node->driver = "uvcvideo";
    node->card = card;
    node->busInfo = busInfo;
    node->version = kernelVersion;
    node->capabilities = allCaps;
    node->metadata = which == 1;
    if (which == 0) {
      node->deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
      node->formats = parseFormats(d.contains("formats") ? d["formats"] : nlohmann::json());
      node->controls = std::make_shared<ControlSet>(d.contains("controls") ? d["controls"] : nlohmann::json(),
                                                    ControlSet::Rules::Uvc);
      node->hasColour = colourOf(d, node->colour);
      if (d.contains("stream")) node->stream = streamOf(d);
      node->usbBus = camera.bus;
      if (d.contains("xu")) node->xu = makeExtensionUnit(d["xu"], *camera.bus, transcript);
      // Formats without sizes leave the current format as constructed, unlike a platform node,
      // which would take the format at 0 x 0.
      if (!node->formats.empty() && !node->formats[0].sizes.empty()) {
        node->current.pixelformat = node->formats[0].fourcc;
        node->current.width = node->formats[0].sizes[0].range.max_width;
        node->current.height = node->formats[0].sizes[0].range.max_height;
      }
      camera.captureNode = node->path;
    } else {
      node->deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
      camera.metadataNode = node->path;
    }
    const std::string kernelName = "video" + std::to_string(n);
    addClassEntry(kernelName, interface, card, kVideoMajor, node->devMinor);
    vfs.addFile(interface + "/video4linux/" + kernelName + "/index", std::to_string(which) + "\n");
    camera.sysfsPaths.push_back("/sys/class/video4linux/" + kernelName);
    // udev's persistent names (60-persistent-v4l.rules).
    const std::string index = "-video-index" + std::to_string(which);
    // Built from the same strings as the sysfs files, each cleaned by udevName. Manufacturer
    // "Optavo", product "Cam X" and no serial give usb-Optavo_Cam_X-video-index0.
    const std::string byId = "/dev/v4l/by-id/usb-" + udevName(usb.value("manufacturer", "Optavo")) + "_" +
                             udevName(usb.value("product", card)) + (usb.contains("serial") ? "_" + udevName(usb["serial"].get<std::string>()) : "") + index;
    // Names the port rather than the camera, so it stays the same when another camera is plugged
    // in there. The prefix depends on whether the host controller's folder lies under a PCI root.
    const std::string byPath = "/dev/v4l/by-path/" + std::string(hostPath.find("/pci") != std::string::npos ? "pci-" : "platform-") +
                               host + "-usb-0:" + port + ":1.0" + index;
    // Both links lie two folders below /dev, so "../../video0" leads back to /dev/video0. They are
    // listed with the sysfs paths because they belong to the camera too.
    vfs.addLink(byId, "../../" + kernelName);
    vfs.addLink(byPath, "../../" + kernelName);
    camera.sysfsPaths.push_back(byId);
    camera.sysfsPaths.push_back(byPath);
    vfs.addDevice(node->path, makedev(kVideoMajor, node->devMinor), node);
    nodes.push_back(node);
  }
  // uvcvideo's media device, as the 6.1 kernels build it: the two video
  // nodes first (both named after the card; the metadata node has no
  // pads), then the chain's units from the capture node back to the camera
  // terminal, which uvcvideo names "Input 1". Links are enabled and
  // immutable; the units have no device nodes.
  if (d.value("mediaNode", true)) {
    // The graph is written as a description and given to addMedia, so it follows the same rules as
    // a described one. This has to come after the loop above: the entities refer to the two video
    // nodes by path, and addMedia throws for a node that is not registered yet.
    const auto chain = nlohmann::json::array({"enabled", "immutable"});
    nlohmann::json media = {
        {"driver", "uvcvideo"},
        {"model", card},
        {"serial", usb.value("serial", "")},
        {"busInfo", busInfo},
        {"hwRevision", bcd},
        {"sysDevice", interface},
        {"entities",
         {{{"name", card}, {"function", "io"}, {"pads", {"sink"}}, {"node", camera.captureNode}},
          {{"name", card}, {"function", "io"}, {"node", camera.metadataNode}},
          {{"name", "Extension 3"}, {"function", MEDIA_ENT_F_PROC_VIDEO_PIXEL_FORMATTER}, {"pads", {"sink", "source"}}},
          {{"name", "Processing 2"}, {"function", MEDIA_ENT_F_PROC_VIDEO_PIXEL_FORMATTER}, {"pads", {"sink", "source"}}},
          {{"name", "Input 1"}, {"function", "sensor"}, {"pads", {"source"}}}}},
        {"links",
         {{{"source", "Input 1"}, {"sink", "Processing 2"}, {"flags", chain}},
          {{"source", "Processing 2"}, {"sourcePad", 1}, {"sink", "Extension 3"}, {"flags", chain}},
          {{"source", "Extension 3"}, {"sourcePad", 1}, {"sink", card}, {"flags", chain}}}}};
    const std::string mediaPath = addMedia(media);
    camera.mediaNode = mediaPath;
    // Dropping the 5 characters of "/dev/" turns "/dev/media0" into the kernel name "media0".
    camera.sysfsPaths.push_back("/sys/bus/media/devices/" + mediaPath.substr(5));
  }
  usbCameras.push_back(std::move(camera));
}

// Turns one fault description into a Fault record, or into a setting on the node itself. The first
// key found in the order open, ioctl, xu, i2cBus, unplug, topologyChanges decides the kind, so one
// entry describes one fault. Unless stated otherwise the error is EIO, it strikes once, and no
// matching call succeeds first.
void BoardState::addFault(const nlohmann::json& d) {
  Fault f;
  f.err = d.contains("errno") ? errnoOf(d["errno"]) : EIO;
  f.remaining = static_cast<int>(jsonNumber(d.value("times", nlohmann::json(1)), "times"));
  f.after = static_cast<int>(jsonNumber(d.value("after", nlohmann::json(0)), "after"));
  if (d.contains("open")) {
    f.kind = Fault::Kind::Open;
    f.path = d["open"].get<std::string>();
    // An open fault lasts by default, as failOpen does, because a missing or busy device usually
    // stays that way. A "times" in the description still wins.
    if (!d.contains("times")) f.remaining = -1;
  } else if (d.contains("ioctl")) {
    f.kind = Fault::Kind::Ioctl;
    f.request = ioctlRequestOf(d["ioctl"]);
    f.path = d.at("node").get<std::string>();
  } else if (d.contains("xu")) {
    f.kind = Fault::Kind::Xu;
    f.path = d["xu"].get<std::string>();
    f.selector = static_cast<uint8_t>(jsonNumber(d.value("selector", nlohmann::json(0)), "selector"));
  } else if (d.contains("i2cBus")) {
    f.kind = Fault::Kind::I2cBus;
    f.bus = static_cast<int>(jsonNumber(d["i2cBus"], "I2C bus"));
  } else if (d.contains("unplug")) {
    const std::string path = d["unplug"].get<std::string>();
    // Kept on the node as a count of ioctls and not added to the fault list, so "errno", "times"
    // and "after" have no effect on it. A path that matches no node is ignored without an error.
    const int after = static_cast<int>(jsonNumber(d.value("afterIoctls", nlohmann::json(0)), "afterIoctls"));
    for (auto& n : nodes)
      if (n->path == path) n->unplugAfter = after;
    return;
  } else if (d.contains("topologyChanges")) {
    const std::string path = d.at("node").get<std::string>();
    // The cast limits this to media nodes; a path naming another kind of node changes nothing.
    // Like unplug, it returns before the fault list is touched.
    for (auto& n : nodes)
      if (auto* m = dynamic_cast<MediaNode*>(n.get()); m && m->path == path)
        m->topologyChanges = static_cast<int>(jsonNumber(d["topologyChanges"], "topologyChanges"));
    return;
  } else {
    throw std::runtime_error("board description: unknown fault " + d.dump());
  }
  faults.push_back(f);
}

}  // namespace optavo::sim
