// The library against real Linux media drivers: vivid, vimc and a uvcvideo
// camera (a USB gadget), in the virtual machine that tests/kernel/run.sh
// boots. The library runs with its real platform; what it reads is compared
// with what the kernel's own tools (media-ctl, v4l2-ctl) print on the same
// machine, written by run.sh into the folder named by OPTAVO_KERNEL_REF.
//
// Environment (set by run.sh inside the guest):
//   OPTAVO_KERNEL_REF        folder with the tools' outputs
//   OPTAVO_KERNEL_VIVID      vivid's capture node
//   OPTAVO_KERNEL_SENSOR     vimc's "Sensor A" sub-device node
//   OPTAVO_KERNEL_UVC        the gadget camera's capture node
//   OPTAVO_KERNEL_UVC_STATE  the gadget responder's state file
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "OptavoCam.h"
#include "WaitLimit.h"
#include "device/Discovery.h"
#include "device/MediaGraph.h"

// Sets the session state that discovery and Open would set, for nodes the
// device list does not offer (vivid, vimc).
struct OptavoCamTestPeer {
  static void useVideoNode(OptavoCam& cam, int number) {
    cam.selected_dev_idx = number;
    cam.isMipi_ = false;
    cam.platformType_ = OptavoCam::PLATFORM_NONE;
  }
  static void useSubdevice(OptavoCam& cam, const std::string& path, int platform) {
    cam.isMipi_ = true;
    cam.platformType_ = platform;
    cam.subdevicePath_ = path;
  }
};

namespace {

using optavo::media::MediaDevice;
using optavo::media::MediaEntity;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) {
    ADD_FAILURE() << name << " is not set: run this program through tests/kernel/run.sh";
    return {};
  }
  return value;
}

std::vector<std::string> referenceLines(const std::string& file) {
  std::ifstream in(env("OPTAVO_KERNEL_REF") + "/" + file);
  EXPECT_TRUE(in.good()) << "no reference output " << file;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int videoNumber(const std::string& path) {
  return optavo::nodeNumberOf(path.substr(path.rfind('/') + 1), "video");
}

// ---- media graph -------------------------------------------------------

struct GraphEntity {
  uint32_t id = 0;
  std::string name;
  size_t pads = 0;
  size_t links = 0;
  std::string node;                   // "/dev/..." or empty
  std::vector<std::string> padKinds;  // "Sink" / "Source" by index
  std::vector<std::string> outLinks;  // "padN -> \"Sink\":M [FLAGS]"
  bool operator==(const GraphEntity& o) const {
    return id == o.id && name == o.name && pads == o.pads && links == o.links && node == o.node &&
           padKinds == o.padKinds && outLinks == o.outLinks;
  }
};

std::ostream& operator<<(std::ostream& os, const GraphEntity& e) {
  os << e.id << " " << e.name << " pads " << e.pads << " links " << e.links << " node '" << e.node << "'";
  for (const auto& k : e.padKinds) os << " " << k;
  for (const auto& l : e.outLinks) os << " {" << l << "}";
  return os;
}

// The entities as `media-ctl -p` prints them.
std::vector<GraphEntity> mediaCtlGraph(const std::vector<std::string>& lines) {
  static const std::regex entityRe(R"(^- entity (\d+): (.*) \((\d+) pads?, (\d+) links?\)$)");
  static const std::regex nodeRe(R"(^\s+device node name (\S+)$)");
  static const std::regex padRe(R"(^\s+pad(\d+): (Sink|Source))");
  static const std::regex linkRe(R"(^\s+-> (".*":\d+) \[(.*)\]$)");
  std::vector<GraphEntity> out;
  int pad = -1;
  for (const auto& line : lines) {
    std::smatch m;
    if (std::regex_match(line, m, entityRe)) {
      GraphEntity e;
      e.id = std::stoul(m[1]);
      e.name = m[2];
      e.pads = std::stoul(m[3]);
      e.links = std::stoul(m[4]);
      out.push_back(e);
      pad = -1;
    } else if (out.empty()) {
      continue;
    } else if (std::regex_match(line, m, nodeRe)) {
      out.back().node = m[1];
    } else if (std::regex_search(line, m, padRe)) {
      pad = std::stoi(m[1]);
      out.back().padKinds.push_back(m[2]);
    } else if (std::regex_match(line, m, linkRe)) {
      out.back().outLinks.push_back("pad" + std::to_string(pad) + " -> " + m[1].str() + " [" + m[2].str() +
                                    "]");
    }
  }
  return out;
}

std::string linkFlags(uint32_t flags) {
  std::string text;
  if (flags & 0x1) text = "ENABLED";
  if (flags & 0x2) text += text.empty() ? "IMMUTABLE" : ",IMMUTABLE";
  return text;
}

// The same picture from the library's graph.
std::vector<GraphEntity> libraryGraph(const MediaDevice& device) {
  std::vector<GraphEntity> out;
  for (const MediaEntity* entity : device.entities()) {
    GraphEntity e;
    e.id = entity->id();
    e.name = entity->name();
    e.pads = entity->pads().size();
    if (!entity->deviceNode().empty()) e.node = "/dev/" + entity->deviceNode();
    for (const auto* pad : entity->pads()) {
      e.links += pad->links().size();
      e.padKinds.push_back((pad->flags() & 0x1) ? "Sink" : "Source");
      for (const auto* link : pad->links()) {
        if (link->source() != pad) continue;
        e.outLinks.push_back("pad" + std::to_string(pad->index()) + " -> \"" +
                             link->sink()->entity()->name() + "\":" + std::to_string(link->sink()->index()) +
                             " [" + linkFlags(link->flags()) + "]");
      }
    }
    out.push_back(e);
  }
  return out;
}

std::string mediaNodeOfDriver(const std::string& driver) {
  for (int n = 0; n < 16; ++n) {
    MediaDevice device("/dev/media" + std::to_string(n));
    if (device.populate() == 0 && device.driver() == driver) return device.deviceNode();
  }
  return {};
}

TEST(KernelMediaGraph, TopologiesAreWhatMediaCtlPrints) {
  // vimc: sensors, debayers, a scaler, capture nodes and lenses; vivid:
  // unlinked nodes of every kind; uvcvideo: the camera's two video nodes
  // (both named after the card) and its units back to the camera terminal.
  const struct {
    const char* driver;
    const char* model;
    size_t entities;
  } cases[] = {{"vimc", "VIMC MDEV", 11}, {"vivid", "vivid", 8}, {"uvcvideo", "Kernel Test Camera", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    const std::string node = mediaNodeOfDriver(c.driver);
    ASSERT_FALSE(node.empty()) << "no media device";
    MediaDevice device(node);
    ASSERT_EQ(device.populate(), 0);
    EXPECT_TRUE(device.isValid());
    EXPECT_EQ(device.model(), c.model);
    EXPECT_EQ(optavo::GetPlatformTypeFromModelName(device.model()), OptavoCam::PLATFORM_NONE);
    auto expected = mediaCtlGraph(referenceLines("media-ctl-" + node.substr(5) + ".txt"));
    ASSERT_EQ(expected.size(), c.entities) << "media-ctl output not understood";
    const auto actual = libraryGraph(device);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      // Only video and sub-device interfaces give the library a device
      // node; vivid's VBI, radio, SDR and touch nodes make Invalid entities.
      const std::string& dn = expected[i].node;
      if (!dn.empty() && dn.rfind("/dev/video", 0) != 0 && dn.rfind("/dev/v4l-subdev", 0) != 0) {
        EXPECT_EQ(device.entities()[i]->type(), MediaEntity::Type::Invalid) << expected[i];
        EXPECT_EQ(device.entities()[i]->deviceMajor(), 0u);
        expected[i].node.clear();
      }
      EXPECT_EQ(actual[i], expected[i]) << "entity " << i;
    }
  }
}

TEST(KernelMediaGraph, VimcEntityKindsAndAncillaryLens) {
  MediaDevice device(mediaNodeOfDriver("vimc"));
  ASSERT_EQ(device.populate(), 0);

  // Entity kinds follow their interfaces; the lens has no pads but hangs
  // off its sensor through an ancillary link.
  for (const MediaEntity* entity : device.entities()) {
    const std::string& dn = entity->deviceNode();
    if (dn.rfind("video", 0) == 0) {
      EXPECT_EQ(entity->type(), MediaEntity::Type::V4L2VideoDevice) << entity->name();
    }
    if (dn.rfind("v4l-subdev", 0) == 0) {
      EXPECT_EQ(entity->type(), MediaEntity::Type::V4L2Subdevice) << entity->name();
    }
  }
  const MediaEntity* sensor = device.getEntityByName("Sensor A");
  ASSERT_NE(sensor, nullptr);
  ASSERT_EQ(sensor->ancillaryEntities().size(), 1u);
  EXPECT_EQ(sensor->ancillaryEntities()[0]->name(), "Lens A");
}

TEST(KernelMediaGraph, VideoNodeLookupAndSensorSearch) {
  MediaDevice device(mediaNodeOfDriver("vimc"));
  ASSERT_EQ(device.populate(), 0);
  for (const MediaEntity* entity : device.entities()) {
    if (entity->deviceNode().empty()) continue;
    uint32_t major = 0, minor = 0;
    ASSERT_EQ(optavo::get_char_device("/dev/" + entity->deviceNode(), major, minor), 0);
    EXPECT_EQ(entity->deviceMajor(), major) << entity->name();
    EXPECT_EQ(entity->deviceMinor(), minor) << entity->name();
    EXPECT_EQ(optavo::findDeviceFile("/dev/", major, minor), entity->deviceNode());
    const MediaEntity* found = device.getEntityByVideoNode(major, minor);
    if (entity->type() == MediaEntity::Type::V4L2VideoDevice) {
      EXPECT_EQ(found, entity) << entity->name();
    } else {
      EXPECT_EQ(found, nullptr) << entity->name() << " is not a video node";
    }
  }
  // vimc's sensors are not named like camera modules: no sensor upstream,
  // and the walk ends on the graph's shared scaler.
  MediaEntity* capture = device.getEntityByName("RGB/YUV Capture");
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(device.getSensorEntityIdxByEntity(capture), -1);
}

// ---- node lister and device list --------------------------------------

struct ListedGroup {
  std::string card;
  std::vector<std::string> nodes;
};

// bus info -> card and /dev/videoN nodes (sorted as text) of
// `v4l2-ctl --list-devices`.
std::map<std::string, ListedGroup> v4l2CtlGroups() {
  static const std::regex headRe(R"(^(.*) \((.*)\):$)");
  std::map<std::string, ListedGroup> out;
  std::string bus;
  for (const auto& line : referenceLines("list-devices.txt")) {
    std::smatch m;
    if (std::regex_match(line, m, headRe)) {
      bus = m[2];
      out[bus].card = m[1];
    } else if (!bus.empty() && line.find("/dev/video") != std::string::npos) {
      out[bus].nodes.push_back(line.substr(line.find("/dev/")));
    }
  }
  for (auto it = out.begin(); it != out.end();) {
    std::sort(it->second.nodes.begin(), it->second.nodes.end());
    it = it->second.nodes.empty() ? out.erase(it) : std::next(it);
  }
  return out;
}

TEST(KernelDiscovery, NodeListerGroupsAsV4l2Ctl) {
  std::vector<v4l2::devices::DEVICE_INFO> groups;
  v4l2::devices::list(groups, {});
  const auto expected = v4l2CtlGroups();
  ASSERT_EQ(groups.size(), expected.size());
  std::map<std::string, std::string> drivers;
  for (const auto& g : groups) {
    auto it = expected.find(g.bus_info);
    ASSERT_NE(it, expected.end()) << g.bus_info;
    EXPECT_EQ(g.card, it->second.card) << g.bus_info;
    EXPECT_EQ(g.nodes, it->second.nodes) << g.bus_info;
    drivers[g.bus_info] = g.driver;
  }
  EXPECT_EQ(drivers["platform:vivid-000"], "vivid");
  EXPECT_EQ(drivers["platform:vimc"], "vimc");
  EXPECT_EQ(drivers["usb-dummy_hcd.0-1"], "uvcvideo");
  EXPECT_EQ(drivers["gadget.0"], "g_uvc");
}

TEST(KernelDiscovery, DeviceListOffersTheUvcDriversNodes) {
  OptavoCam cam;
  std::vector<DeviceListData> list;
  ASSERT_EQ(cam.GetVideoDeviceListWithLocation(list), 0);

  // vivid and vimc are platform drivers whose media models name no known
  // board, so the MIPI scan takes none of their nodes. Every node of a
  // driver whose name contains "uvc" is a USB camera, one entry per device:
  // the gadget camera (uvcvideo) and also the gadget's own output node
  // (g_uvc), which no board with cameras carries.
  std::vector<std::string> expected;
  std::vector<v4l2::devices::DEVICE_INFO> groups;
  v4l2::devices::list(groups, {});
  for (const auto& g : groups)
    if (g.driver.find("uvc") != std::string::npos) expected.push_back(g.card + "(" + g.nodes.front() + ")");
  std::vector<std::string> names;
  for (const auto& entry : list) names.push_back(entry.name);
  EXPECT_EQ(names, expected);

  // The gadget's output node: listed, without a serial number; it opens as
  // a USB camera (its version reads fail) and has no capture formats.
  auto gadget = std::find_if(list.begin(), list.end(),
                             [](const DeviceListData& d) { return d.name.rfind("dummy_udc(", 0) == 0; });
  ASSERT_NE(gadget, list.end());
  EXPECT_EQ(gadget->serialNumber, "");
  {
    OptavoCam other;
    std::vector<DeviceListData> again;
    ASSERT_EQ(other.GetVideoDeviceListWithLocation(again), 0);
    ASSERT_EQ(other.Open(static_cast<int>(gadget - list.begin())), 0);
    std::vector<OpFormat> formats(2);
    EXPECT_EQ(other.GetCaptureFormatList(formats), 0);
    EXPECT_TRUE(formats.empty());
    EXPECT_EQ(other.Close(), 0);
  }

  const std::string uvc = env("OPTAVO_KERNEL_UVC");
  auto camera =
      std::find_if(list.begin(), list.end(), [&](const DeviceListData& d) { return d.devicePath == uvc; });
  ASSERT_NE(camera, list.end());
  EXPECT_EQ(camera->name, "Kernel Test Camera(" + uvc + ")");
  EXPECT_EQ(camera->serialNumber, "KT-0042");
  EXPECT_EQ(camera->port, "");
  for (const auto& entry : list) {
    EXPECT_EQ(entry.name.find("vivid"), std::string::npos);
    EXPECT_EQ(entry.port, "");
  }

  // A second call lists the same.
  std::vector<DeviceListData> again;
  ASSERT_EQ(cam.GetVideoDeviceListWithLocation(again), 0);
  ASSERT_EQ(again.size(), list.size());
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(again[i].name, list[i].name);
}

// ---- formats ----------------------------------------------------------

std::string describe(const std::vector<OpFormat>& formats) {
  std::ostringstream os;
  for (const auto& f : formats)
    os << f.width << "x" << f.height << "@" << f.framerate << "/" << f.format << " ";
  return os.str();
}

bool sameFormats(const std::vector<OpFormat>& a, const std::vector<OpFormat>& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const OpFormat& x, const OpFormat& y) {
           return x.width == y.width && x.height == y.height && x.framerate == y.framerate &&
                  x.format == y.format;
         });
}

OP_IMAGE_FORMAT formatOf(const std::string& fourcc) {
  if (fourcc == "YUYV") return OP_FORMAT_YUY2;
  if (fourcc == "UYVY") return OP_FORMAT_UYVY;
  if (fourcc == "NV12") return OP_FORMAT_NV12;
  if (fourcc == "MJPG") return OP_FORMAT_MJPG;
  return OP_FORMAT_NONE;
}

// The modes of `v4l2-ctl --list-formats-ext`, one per frame interval, with
// the frame rate rounded down.
std::vector<OpFormat> v4l2CtlFormats(const std::string& file) {
  static const std::regex fmtRe(R"(^\s+\[\d+\]: '(....)')");
  static const std::regex sizeRe(R"(^\s+Size: Discrete (\d+)x(\d+))");
  static const std::regex ivalRe(R"(^\s+Interval: Discrete \S+ \(([0-9.]+) fps\))");
  std::vector<OpFormat> out;
  OpFormat current;
  for (const auto& line : referenceLines(file)) {
    std::smatch m;
    if (std::regex_search(line, m, fmtRe)) {
      current.format = formatOf(m[1]);
    } else if (std::regex_search(line, m, sizeRe)) {
      current.width = static_cast<uint16_t>(std::stoi(m[1]));
      current.height = static_cast<uint16_t>(std::stoi(m[2]));
    } else if (std::regex_search(line, m, ivalRe)) {
      current.framerate = static_cast<uint16_t>(std::stod(m[1]));
      out.push_back(current);
    }
  }
  return out;
}

TEST(KernelFormats, VividCaptureNodeListsWhatV4l2CtlLists) {
  OptavoCam cam;
  OptavoCamTestPeer::useVideoNode(cam, videoNumber(env("OPTAVO_KERNEL_VIVID")));
  std::vector<OpFormat> formats;
  ASSERT_EQ(cam.GetCaptureFormatList(formats), 0);
  const auto expected = v4l2CtlFormats("vivid-formats.txt");
  ASSERT_GT(expected.size(), 100u) << "v4l2-ctl output not understood";
  EXPECT_TRUE(sameFormats(formats, expected)) << describe(formats) << "\n!=\n" << describe(expected);
  // vivid names formats the library does not (listed as 0), and has no MJPG.
  EXPECT_TRUE(std::any_of(formats.begin(), formats.end(),
                          [](const OpFormat& f) { return f.format == OP_FORMAT_NONE; }));
  EXPECT_FALSE(std::any_of(formats.begin(), formats.end(),
                           [](const OpFormat& f) { return f.format == OP_FORMAT_MJPG; }));
}

TEST(KernelFormats, VimcSensorSubdeviceHasSizesButNoIntervals) {
  // vimc's sensor answers its media-bus codes and one size range per code,
  // but has no frame intervals: the listing ends normally with no modes.
  const auto codes = referenceLines("sensor-codes.txt");
  ASSERT_GT(codes.size(), 10u);
  const auto sizes = referenceLines("sensor-sizes.txt");
  ASSERT_TRUE(std::any_of(sizes.begin(), sizes.end(), [](const std::string& l) {
    return l.find("Size Range: 16x16 - 4096x2160") != std::string::npos;
  }));
  for (const auto& line : referenceLines("sensor-intervals.txt"))
    EXPECT_EQ(line.find("Interval"), std::string::npos) << line;

  OptavoCam cam;
  OptavoCamTestPeer::useSubdevice(cam, env("OPTAVO_KERNEL_SENSOR"), OptavoCam::PLATFORM_JETSON);
  std::vector<OpFormat> formats(3);
  EXPECT_EQ(cam.GetCaptureFormatList(formats), 0);
  EXPECT_TRUE(formats.empty()) << describe(formats);
}

// ---- sub-device controls ---------------------------------------------

TEST(KernelTransports, SubdeviceControlsOnVimcSensor) {
  OptavoCam cam;
  OptavoCamTestPeer::useSubdevice(cam, env("OPTAVO_KERNEL_SENSOR"), OptavoCam::PLATFORM_NONE);
  v4l2_control control{V4L2_CID_BRIGHTNESS, 0};
  ASSERT_EQ(cam.V4L2_Read(control), 0);
  EXPECT_EQ(control.value, 128);

  struct Case {
    uint32_t id;
    int32_t write;
    int result;
    int32_t readBack;
  };
  const Case cases[] = {
      {V4L2_CID_BRIGHTNESS, 200, 0, 200},
      {V4L2_CID_BRIGHTNESS, 300, 0, 255},  // integers are clamped, not refused
      {V4L2_CID_BRIGHTNESS, -5, 0, 0},
      {V4L2_CID_HUE, -100, 0, -100},
      {V4L2_CID_HFLIP, 7, 0, 1},               // booleans too
      {0x00f0f000, 21, 0, 21},                 // vimc's test pattern menu
      {0x00f0f000, 22, -1, 21},                // a menu index past the end is refused
      {V4L2_CID_EXPOSURE_ABSOLUTE, 1, -1, 0},  // no such control
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cam.V4L2_Write(v4l2_control{c.id, c.write}), c.result)
        << std::hex << c.id << " " << std::dec << c.write;
    v4l2_control back{c.id, 0};
    if (c.result == 0 || c.id != V4L2_CID_EXPOSURE_ABSOLUTE) {
      ASSERT_EQ(cam.V4L2_Read(back), 0);
      EXPECT_EQ(back.value, c.readBack) << std::hex << c.id;
    } else {
      EXPECT_EQ(cam.V4L2_Read(back), -1);
    }
  }
  EXPECT_EQ(cam.V4L2_Write(v4l2_control{V4L2_CID_BRIGHTNESS, 128}), 0);
  EXPECT_EQ(cam.V4L2_Write(v4l2_control{0x00f0f000, 0}), 0);
}

// ---- the gadget camera ------------------------------------------------

// A control value as the camera received it. The responder records a
// SET_CUR only after the transfer has completed on the USB side, so the
// file may lag behind the ioctl that sent it: wait for the expected value
// (for at most 30 s) and return what the camera holds.
nlohmann::json cameraControl(const std::string& name, const nlohmann::json& expected) {
  nlohmann::json value;
  for (optavo_test::Deadline limit(std::chrono::seconds(30)); !limit.passed();) {
    std::ifstream in(env("OPTAVO_KERNEL_UVC_STATE"));
    const auto state = nlohmann::json::parse(in, nullptr, false);
    if (state.is_object() && state.contains("controls"))
      value = state["controls"].value(name, nlohmann::json());
    if (value == expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return value;
}

class KernelUvcCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<DeviceListData> list;
    ASSERT_EQ(cam.GetVideoDeviceListWithLocation(list), 0);
    const std::string node = env("OPTAVO_KERNEL_UVC");
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].devicePath == node) index = static_cast<int>(i);
    ASSERT_GE(index, 0) << node << " not listed";
    // A USB camera: the extension unit does not answer on the gadget, so
    // the version reads fail and are logged; the open still succeeds.
    ASSERT_EQ(cam.Open(index), 0);
  }
  void TearDown() override {
    if (index >= 0) {
      EXPECT_EQ(cam.Close(), 0);
    }
  }
  OptavoCam cam;
  int index = -1;
};

TEST_F(KernelUvcCamera, FormatsAreTheDescribedModes) {
  EXPECT_EQ(cam.GetSubaddress(), 0x54);
  // The opened camera's name, found by its video number (which is past the
  // end of this short list).
  std::string name;
  EXPECT_EQ(cam.GetVideoDeviceName(name), 0);
  EXPECT_EQ(name, "Kernel Test Camera");
  std::vector<OpFormat> formats;
  ASSERT_EQ(cam.GetCaptureFormatList(formats), 0);
  // tests/kernel/usb-camera.json
  const std::vector<OpFormat> described = {
      {0, 640, 480, 30, OP_FORMAT_YUY2},   {0, 640, 480, 15, OP_FORMAT_YUY2},
      {0, 1280, 720, 10, OP_FORMAT_YUY2},  {0, 1920, 1080, 30, OP_FORMAT_MJPG},
      {0, 1920, 1080, 15, OP_FORMAT_MJPG}, {0, 1280, 720, 60, OP_FORMAT_MJPG},
      {0, 1280, 720, 30, OP_FORMAT_MJPG},
  };
  EXPECT_TRUE(sameFormats(formats, described)) << describe(formats);
  EXPECT_TRUE(sameFormats(formats, v4l2CtlFormats("uvc-formats.txt"))) << describe(formats);
}

TEST_F(KernelUvcCamera, PropertiesReachTheCamera) {
  long min = 0, max = 0, step = 0, def = 0, flags = 0;
  ASSERT_EQ(cam.GetPropertyRange(CAPTURE_BRIGHTNESS, min, max, step, def, flags), 0);
  EXPECT_EQ(min, -64);
  EXPECT_EQ(max, 64);
  EXPECT_EQ(step, 2);
  EXPECT_EQ(def, 4);
  long value = 0;
  int automatic = -1;
  ASSERT_EQ(cam.GetPropertyValue(CAPTURE_BRIGHTNESS, value, automatic), 0);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(automatic, 0);

  ASSERT_EQ(cam.SetPropertyValue(CAPTURE_BRIGHTNESS, -20, 0), 0);
  EXPECT_EQ(cameraControl("brightness", -20), -20);
  ASSERT_EQ(cam.GetPropertyValue(CAPTURE_BRIGHTNESS, value, automatic), 0);
  EXPECT_EQ(value, -20);

  // uvcvideo rounds to the control's step from its minimum and clamps to
  // its range before the value goes to the camera.
  ASSERT_EQ(cam.SetPropertyValue(CAPTURE_BRIGHTNESS, 5, 0), 0);
  EXPECT_EQ(cameraControl("brightness", 6), 6);
  ASSERT_EQ(cam.SetPropertyValue(CAPTURE_BRIGHTNESS, 1000, 0), 0);
  EXPECT_EQ(cameraControl("brightness", 64), 64);

  ASSERT_EQ(cam.GetPropertyRange(CAPTURE_EXPOSURE, min, max, step, def, flags), 0);
  EXPECT_EQ(min, 3);
  EXPECT_EQ(max, 2047);
  EXPECT_EQ(def, 250);
  ASSERT_EQ(cam.GetPropertyRange(CAPTURE_GAIN, min, max, step, def, flags), 0);
  EXPECT_EQ(def, 10);
  // A property the camera does not declare has no control.
  EXPECT_EQ(cam.GetPropertyRange(CAPTURE_ZOOM, min, max, step, def, flags), -1);
}

TEST_F(KernelUvcCamera, AutomaticExposureAndWhiteBalance) {
  long value = 0;
  int automatic = -1;
  // The camera starts in automatic exposure (UVC mode 2).
  ASSERT_EQ(cam.GetPropertyValue(CAPTURE_EXPOSURE, value, automatic), 0);
  EXPECT_EQ(automatic, 1);

  // Manual: the mode goes to the camera first, then the exposure time.
  ASSERT_EQ(cam.SetPropertyValue(CAPTURE_EXPOSURE, 300, 0), 0);
  EXPECT_EQ(cameraControl("ae_mode", 1), 1);
  EXPECT_EQ(cameraControl("exposure_time_absolute", 300), 300);
  ASSERT_EQ(cam.GetPropertyValue(CAPTURE_EXPOSURE, value, automatic), 0);
  EXPECT_EQ(value, 300);
  EXPECT_EQ(automatic, 0);

  // Manual while already manual: the exposure time is written again.
  EXPECT_EQ(cam.SetPropertyValue(CAPTURE_EXPOSURE, 400, 0), 0);
  EXPECT_EQ(cameraControl("exposure_time_absolute", 400), 400);

  // Automatic again: only the mode is written.
  ASSERT_EQ(cam.SetPropertyValue(CAPTURE_EXPOSURE, 999, 1), 0);
  EXPECT_EQ(cameraControl("ae_mode", 2), 2);
  EXPECT_EQ(cameraControl("exposure_time_absolute", 400), 400);
  ASSERT_EQ(cam.GetPropertyValue(CAPTURE_EXPOSURE, value, automatic), 0);
  EXPECT_EQ(automatic, 1);

  // White balance: manual writes the temperature after switching off the
  // automatic mode; automatic leaves the temperature alone.
  ASSERT_EQ(cam.SetPropertyValue(CAPTURE_WHITEBALANCE, 5000, 0), 0);
  EXPECT_EQ(cameraControl("white_balance_temperature_auto", 0), 0);
  EXPECT_EQ(cameraControl("white_balance_temperature", 5000), 5000);
  ASSERT_EQ(cam.SetPropertyValue(CAPTURE_WHITEBALANCE, 3000, 1), 0);
  EXPECT_EQ(cameraControl("white_balance_temperature_auto", 1), 1);
  EXPECT_EQ(cameraControl("white_balance_temperature", 5000), 5000);
  ASSERT_EQ(cam.GetPropertyValue(CAPTURE_WHITEBALANCE, value, automatic), 0);
  EXPECT_EQ(automatic, 1);
  EXPECT_EQ(value, 5000);
}

// ---- capture ----------------------------------------------------------

TEST(KernelCapture, VividFramesThroughTheLibrarysPipeline) {
  OptavoCam cam;
  const std::string vivid = env("OPTAVO_KERNEL_VIVID");
  OptavoCamTestPeer::useVideoNode(cam, videoNumber(vivid));
  std::vector<OpFormat> formats;
  ASSERT_EQ(cam.GetCaptureFormatList(formats), 0);
  auto mode = std::find_if(formats.begin(), formats.end(), [](const OpFormat& f) {
    return f.format == OP_FORMAT_YUY2 && f.width == 640 && f.height == 480 && f.framerate > 0;
  });
  ASSERT_NE(mode, formats.end()) << describe(formats);

  ASSERT_EQ(cam.SetCaptureFormat(*mode), 0);
  std::vector<uint8_t> frame(640 * 480 * 3);
  for (int i = 0; i < 3; ++i) {
    int size = 0;
    ASSERT_EQ(cam.GetRawImageCapture(frame.data(), &size, 5000), 0) << "frame " << i;
    EXPECT_EQ(size, 640 * 480 * 2);
  }
  EXPECT_EQ(cam.GstClose(), 0);
  int size = 0;
  EXPECT_EQ(cam.GetRawImageCapture(frame.data(), &size, 100), -2);
}

}  // namespace
