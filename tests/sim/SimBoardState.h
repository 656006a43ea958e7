// Inside of the simulated board: the file tree (devtmpfs, sysfs and plain
// files in one tree), the device nodes with their drivers' ioctl rules, and
// the board's shared state. Only the board's own sources include this.
#pragma once

#include <linux/videodev2.h>
#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sim/SimDevices.h"

namespace optavo::sim {

class BoardState;

// ---------------------------------------------------------------------------
// Description helpers (SimJson.cpp)

// A number given as a JSON number or as text ("0x3c", "12").
int64_t jsonNumber(const nlohmann::json& value, const char* what);
uint8_t i2cAddressOf(const nlohmann::json& value);  // 7-bit, else throws
uint32_t fourccOf(const std::string& text);
std::string fourccText(uint32_t fourcc);
// errno from a name ("EIO") or a number.
int errnoOf(const nlohmann::json& value);
const char* errnoName(int err);
// Name of an ioctl request for the transcript, or its number in hex.
std::string ioctlName(unsigned long request);
// The request of a name given in a board description ("VIDIOC_QUERYCAP"),
// or a number; "any" is 0.
unsigned long ioctlRequestOf(const nlohmann::json& value);
std::string hexBytes(const uint8_t* data, size_t size);

// ---------------------------------------------------------------------------
// File tree

class DeviceNode;

struct VNode {
  enum class Type { Dir, File, Link, Device };
  Type type = Type::Dir;
  std::string name;
  VNode* parent = nullptr;
  std::vector<std::unique_ptr<VNode>> children;  // creation order, as readdir gives it
  std::string content;                           // File
  std::string target;                            // Link
  dev_t rdev = 0;                                // Device
  std::shared_ptr<DeviceNode> device;            // Device
  VNode* child(const std::string& childName) const;
};

class Vfs {
 public:
  Vfs();
  // Creates the folders on the way (an existing entry of another type in
  // the way is an error in the board description).
  VNode* mkdirs(const std::string& path);
  void addFile(const std::string& path, const std::string& content);
  void addLink(const std::string& path, const std::string& target);
  VNode* addDevice(const std::string& path, dev_t rdev, std::shared_ptr<DeviceNode> device);
  bool remove(const std::string& path);
  // Path resolution as the kernel does it: symbolic links are followed in
  // every component (and in the last one when followLast), ".." goes to the
  // parent of the folder reached so far. Null with err set on failure.
  VNode* resolve(const std::string& path, bool followLast, int& err) const;
  std::string pathOf(const VNode* node) const;

 private:
  VNode* walk(VNode* start, const std::string& path, bool followLast, int depth, int& err) const;
  std::unique_ptr<VNode> root_;
};

// ---------------------------------------------------------------------------
// Controls (SimControls.cpp)

struct Control {
  uint32_t id = 0;
  std::string name;
  uint32_t type = V4L2_CTRL_TYPE_INTEGER;
  int32_t minimum = 0, maximum = 0, step = 1, defaultValue = 0;
  int32_t value = 0;
  uint32_t flags = 0;
  std::vector<std::string> menu;  // menu item names by index; "" = not offered
  std::vector<int64_t> intMenu;   // integer-menu items by index
  std::set<int64_t> skipped;      // item indexes the device does not offer
};

// The controls of one node and the rules of the driver behind it:
// uvcvideo for USB cameras, the V4L2 control framework for sub-devices.
class ControlSet {
 public:
  enum class Rules { Uvc, Framework };
  ControlSet() = default;
  ControlSet(const nlohmann::json& description, Rules rules);
  bool empty() const { return controls_.empty(); }
  int queryctrl(v4l2_queryctrl& query) const;
  int querymenu(v4l2_querymenu& query) const;
  int get(v4l2_control& control) const;
  int set(v4l2_control& control);
  const Control* find(uint32_t id) const;

 private:
  uint32_t dynamicFlags(const Control& c) const;
  std::map<uint32_t, Control> controls_;
  Rules rules_ = Rules::Uvc;
};

// ---------------------------------------------------------------------------
// Device nodes (SimNodes.cpp)

struct OpenFile;

class DeviceNode {
 public:
  DeviceNode(BoardState& owner, std::string nodePath, uint32_t nodeMajor, uint32_t nodeMinor)
      : board(owner), path(std::move(nodePath)), devMajor(nodeMajor), devMinor(nodeMinor) {}
  virtual ~DeviceNode() = default;
  // Results are >= 0 or -errno.
  virtual long ioctl(OpenFile& file, unsigned long request, void* arg) = 0;
  virtual ssize_t read(OpenFile&, void*, size_t) { return -EINVAL; }
  virtual ssize_t write(OpenFile&, const void*, size_t) { return -EINVAL; }

  BoardState& board;
  std::string path;
  uint32_t devMajor, devMinor;
  std::atomic<bool> gone{false};  // read by the fake sources' streaming threads
  // Ioctls left before the node disappears (fault "unplugAfter"); -1: never.
  int unplugAfter = -1;
};

struct OpenFile {
  std::shared_ptr<DeviceNode> node;  // null for a plain file
  std::string path;
  int flags = 0;
  std::string content;  // plain file
  size_t position = 0;
  uint16_t i2cAddress = 0;  // i2c-dev: slave chosen with I2C_SLAVE
};

struct FrameSize {
  uint32_t type = V4L2_FRMSIZE_TYPE_DISCRETE;
  v4l2_frmsize_stepwise range{};  // discrete: min = max = the size
  uint32_t intervalType = V4L2_FRMIVAL_TYPE_DISCRETE;
  std::vector<v4l2_fract> intervals;     // discrete
  v4l2_frmival_stepwise intervalRange{};  // stepwise / continuous
  bool contains(uint32_t width, uint32_t height) const;
};

struct PixelFormat {
  uint32_t fourcc = 0;
  std::string description;
  uint32_t flags = 0;
  std::vector<FrameSize> sizes;
};

std::vector<PixelFormat> parseFormats(const nlohmann::json& description);

// A V4L2 video node: capture (uvcvideo or a platform capture driver) or a
// UVC metadata node.
class VideoNode : public DeviceNode {
 public:
  using DeviceNode::DeviceNode;
  long ioctl(OpenFile& file, unsigned long request, void* arg) override;

  std::string driver, card, busInfo;
  uint32_t version = 0;
  uint32_t capabilities = 0, deviceCaps = 0;
  bool metadata = false;
  std::vector<PixelFormat> formats;
  std::shared_ptr<ControlSet> controls;  // null: the node has no controls (ENOTTY)
  v4l2_pix_format current{};
  bool hasColour = false;
  uint8_t colour[3] = {0, 0, 0};
  // What the fake GStreamer source of this camera does ("stream" key).
  nlohmann::json stream;
  // USB camera: its extension unit and the bus behind it.
  std::shared_ptr<I2cBus> usbBus;
  std::unique_ptr<ExtensionUnit> xu;

 private:
  long enumFmt(v4l2_fmtdesc& desc) const;
  long enumFrameSizes(v4l2_frmsizeenum& e) const;
  long enumFrameIntervals(v4l2_frmivalenum& e) const;
  long format(unsigned long request, v4l2_format& f);
  long xuQuery(void* arg);
  uint32_t bufferType() const;
};

struct MbusCode {
  uint32_t code = 0;
  std::vector<FrameSize> sizes;
};

// A V4L2 sub-device node (sensor, bridge) with its controls.
class SubdevNode : public DeviceNode {
 public:
  using DeviceNode::DeviceNode;
  long ioctl(OpenFile& file, unsigned long request, void* arg) override;

  std::string name;
  uint32_t padCount = 1;
  uint32_t sourcePad = 0;
  std::vector<MbusCode> codes;
  // False for a sensor driver without a frame-interval enumeration (vimc's
  // sensor, many MIPI sensor drivers): the sub-device core answers ENOTTY.
  bool frameIntervals = true;
  std::shared_ptr<ControlSet> controls;
  // A QAMS module's driver: its boot-loader mode controls switch the module
  // at the sensor's address (devices/ModuleControl.h).
  std::shared_ptr<I2cDevice> module;
  // The board bus of a sensor on an I2C bus (-1: none): its driver reaches
  // the module over that bus, so control calls fail while the bus fails.
  int i2cBus = -1;
};

struct MediaGraph {
  struct Entity {
    uint32_t id = 0;
    std::string name;
    uint32_t function = 0;
    uint32_t flags = 0;
    std::vector<uint32_t> padIds;
    std::vector<uint32_t> padFlags;
    uint32_t interfaceId = 0;  // 0: none
    uint32_t interfaceType = 0, major = 0, minor = 0;
    uint32_t interfaceLinkId = 0;
  };
  struct Link {
    uint32_t id = 0;
    uint32_t source = 0, sink = 0;  // pad ids (entity ids for ancillary links)
    uint32_t sourceEntity = 0, sinkEntity = 0, sourceIndex = 0, sinkIndex = 0;
    uint32_t flags = 0;
  };
  std::vector<Entity> entities;
  std::vector<Link> links;
  uint32_t version = 1;
  uint32_t nextId = 0;
};

class MediaNode : public DeviceNode {
 public:
  using DeviceNode::DeviceNode;
  long ioctl(OpenFile& file, unsigned long request, void* arg) override;

  std::string driver, model, serial, busInfo;
  uint32_t mediaVersion = 0, hwRevision = 0, driverVersion = 0;
  MediaGraph graph;
  // Fault: the topology changes between this many calls (tests of the
  // two-call protocol).
  int topologyChanges = 0;
};

// An i2c-dev node of a board bus.
class I2cNode : public DeviceNode {
 public:
  using DeviceNode::DeviceNode;
  long ioctl(OpenFile& file, unsigned long request, void* arg) override;
  ssize_t read(OpenFile& file, void* buffer, size_t size) override;
  ssize_t write(OpenFile& file, const void* buffer, size_t size) override;

  int bus = 0;
  std::string adapterName;
  std::string folder;  // the adapter's sysfs folder, e.g. /sys/devices/platform/3180000.i2c/i2c-2/i2c-9
  I2cBus devices;
  std::set<uint16_t> claimed;  // addresses bound to a kernel driver
  int nakErrno = ENXIO;

 private:
  int transfer(uint16_t address, bool read, uint8_t* data, size_t length);
};

// ---------------------------------------------------------------------------
// Faults

struct Fault {
  enum class Kind { Open, Ioctl, Xu, I2cBus };
  Kind kind = Kind::Open;
  std::string path;
  unsigned long request = 0;
  uint8_t selector = 0;
  int bus = -1;
  int err = EIO;
  int remaining = 1;  // < 0: always
  int after = 0;      // matching calls let through before the first failure
};

// ---------------------------------------------------------------------------
// The board

struct UsbCamera {
  std::string captureNode, metadataNode, mediaNode;
  std::vector<std::string> sysfsPaths;  // sysfs and /dev/v4l entries, removed when it is unplugged
  std::shared_ptr<I2cBus> bus;
};

class BoardState {
 public:
  explicit BoardState(const nlohmann::json& description);

  // Takes a matching fault, if any; returns its errno or 0.
  int takeFault(Fault::Kind kind, const std::string& path, unsigned long request = 0, uint8_t selector = 0,
                int bus = -1);
  void unplugLocked(const std::string& path);
  int run(const std::vector<std::string>& argv, std::string& output);  // SimCommands.cpp

  mutable std::recursive_mutex mutex;
  Transcript transcript;
  Vfs vfs;
  bool realTime = false;
  uint32_t kernelVersion = 0;
  std::map<int, OpenFile> files;
  std::vector<Fault> faults;
  int injected = 0;  // failures the faults have caused
  std::set<std::string> missingPrograms;
  std::vector<std::shared_ptr<DeviceNode>> nodes;  // every node, in creation order
  std::vector<UsbCamera> usbCameras;
  std::map<int, std::shared_ptr<I2cNode>> i2cBuses;
  // Paths the board answers itself; every other path is the real system's
  // (profile and firmware files of tests, log folders).
  std::vector<std::string> ownedRoots{"/dev", "/sys", "/etc/camera"};
  std::set<std::string> ownedFiles;
  bool owns(const std::string& path) const;

 private:
  void build(const nlohmann::json& d);
  void addI2cBus(const nlohmann::json& d);
  void addUsbCamera(const nlohmann::json& d);
  std::string addMedia(const nlohmann::json& d);  // returns /dev/mediaN
  std::shared_ptr<VideoNode> addPlatformVideo(const nlohmann::json& d, const std::string& sysDevice);
  std::shared_ptr<SubdevNode> addSubdev(const nlohmann::json& d, const std::string& name);
  void addFault(const nlohmann::json& d);
  int takeNumber(std::set<int>& used, const nlohmann::json& wanted);
  void addClassEntry(const std::string& kernelName, const std::string& sysDevice, const std::string& name,
                     uint32_t major, uint32_t minor);
  std::string i2cClientPath(int bus, uint16_t address);

  uint32_t nextMinor_ = 0;
  std::set<int> videoNumbers_, subdevNumbers_, mediaNumbers_;
};

constexpr uint32_t kVideoMajor = 81;
constexpr uint32_t kI2cMajor = 89;
constexpr uint32_t kMediaMajor = 237;

}  // namespace optavo::sim
