// The simulated board's own behaviour where a device rule is not obvious:
// media topology and its two-call protocol, V4L2 capability, enumeration
// and control rules, i2c-dev transfers and faults, the transcript, sysfs
// agreeing with /dev, and the external commands. Everything goes through
// optavo::platform(), as the library's calls do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/media.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/v4l2-subdev.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "sim/BoardFiles.h"
#include "sim/SimBoard.h"
#include "sim/devices/Qams.h"
#include "sim/gst/FakeElements.h"
#include "sim/gst/FakeInternal.h"

using optavo::test::boardPath;

namespace {

using optavo::platform;
using optavo::UniqueFd;
using optavo::sim::SimBoard;

// Each test gets a fresh fixture with no board. load or loadText builds one and installs it behind
// optavo::platform(), so the calls of the test reach the simulation. board_ stays at hand for what
// a real system could not offer, such as injecting faults, unplugging a camera or reading the
// transcript.
class Board : public ::testing::Test {
 protected:
  // Assigning board_ destroys the board held before. A test that loads a second one therefore
  // calls uninstall on the first and closes its descriptors beforehand.
  void load(const std::string& name) {
    board_ = SimBoard::fromFile(boardPath(name));
    board_->install();
  }
  void loadText(const std::string& text) {
    board_ = SimBoard::fromText(text);
    board_->install();
  }
  // The UniqueFd locals of a test body are gone by the time this runs, so a node still open here
  // is a real leak. A test may have uninstalled its board already; board_ is still set then, and
  // uninstall runs a second time.
  void TearDown() override {
    if (board_) {
      EXPECT_TRUE(board_->openNodes().empty()) << "descriptors left open";
      board_->uninstall();
    }
  }
  static UniqueFd openNode(const std::string& path) { return UniqueFd(platform().open(path.c_str(), O_RDWR)); }
  // A read failure is recorded without ending the test, and the text read so far is returned, so a
  // comparison in the caller usually fails as well and shows the value.
  static std::string file(const std::string& path) {
    std::string text;
    EXPECT_TRUE(platform().readFile(path, text)) << path;
    return text;
  }
  std::unique_ptr<SimBoard> board_;
};

// --- Every board file loads -------------------------------------------------

TEST(BoardFiles, EveryBoardLoads) {
  for (const char* name : {"usb-ap1302.json", "usb-qams.json", "usb-jlk.json", "jetson-8-qams.json", "imx8mm.json",
                           "ipu6.json", "ti-ap1302.json", "mixed.json"}) {
    // The board is built and dropped without being installed, so this covers parsing and model
    // set-up, and one bad file does not hide the names after it.
    EXPECT_NO_THROW(SimBoard::fromFile(boardPath(name))) << name;
  }
}

TEST(BoardFiles, BadDescriptionsAreRefusedWithTheirReason) {
  // Each pair is a description and a fragment its error text must contain. The texts break one
  // rule each: two cameras both claim video number 0, "MJPEG" has five characters, 256 does not
  // fit a colour byte, and 0x80 needs an eighth address bit.
  const std::pair<const char*, const char*> cases[] = {
      {"[1]", "not a JSON object"},
      {R"({"i2cBuses":[{"bus":1,"devices":[{"address":"0x50","type":"nope"}]}]})", "unknown I2C device type"},
      {R"({"usbCameras":[{"card":"c","video":0},{"card":"d","video":0}]})", "used twice"},
      {R"({"usbCameras":[{"card":"c","formats":[{"fourcc":"MJPEG","sizes":[]}]}]})", "not 4 characters"},
      {R"({"faults":[{"what":1}]})", "unknown fault"},
      {R"({"videoNodes":[{"formats":[{"fourcc":"NV12","sizes":[{"width":8,"height":8},
          {"continuous":{"min":[8,8],"max":[64,64]}}]}]}]})",
       "mixes a size range"},
      {R"({"usbCameras":[{"card":"c","colour":[0,256,0]}]})", "colour values"},
      {R"({"usbCameras":[{"card":"c","stream":{"jpegSubsampling":"4:1:1"}}]})",
       "\"jpegSubsampling\" must be"},
      {R"({"i2cBuses":[{"bus":1,"devices":[{"address":"0x80","type":"memory"}]}]})", "not a 7-bit address"},
      {R"({"i2cBuses":[{"bus":1,"devices":[{"address":"0x50","type":"memory","contents":{"0":"zz"}}]}]})",
       "not hex text"},
  };
  for (const auto& [text, reason] : cases) {
    try {
      // Only std::runtime_error is caught below. A refusal by any other exception type escapes the
      // loop and fails the test, so the type is part of what is tested.
      SimBoard::fromText(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  }
}

// --- Media controller ----------------------------------------------------------

struct Topology {
  // Holds the addresses of the vectors' storage once readTopology has filled it. Returning or
  // moving the struct keeps them valid, since a moved vector keeps its storage; in a copy they
  // would still point into the original.
  media_v2_topology topo{};
  std::vector<media_v2_entity> entities;
  std::vector<media_v2_interface> interfaces;
  std::vector<media_v2_pad> pads;
  std::vector<media_v2_link> links;
};

// Reads the whole graph in two calls. With null pointers the first returns counts alone; the
// vectors are sized from them, and the second call fills the arrays. This assumes that the graph
// does not grow in between, otherwise the second call fails with ENOSPC.
Topology readTopology(int fd) {
  Topology t;
  EXPECT_EQ(platform().ioctl(fd, MEDIA_IOC_G_TOPOLOGY, &t.topo), 0);
  t.entities.resize(t.topo.num_entities);
  t.interfaces.resize(t.topo.num_interfaces);
  t.pads.resize(t.topo.num_pads);
  t.links.resize(t.topo.num_links);
  // The addresses are taken after the resizes because a resize can move a vector's storage.
  t.topo.ptr_entities = reinterpret_cast<uintptr_t>(t.entities.data());
  t.topo.ptr_interfaces = reinterpret_cast<uintptr_t>(t.interfaces.data());
  t.topo.ptr_pads = reinterpret_cast<uintptr_t>(t.pads.data());
  t.topo.ptr_links = reinterpret_cast<uintptr_t>(t.links.data());
  EXPECT_EQ(platform().ioctl(fd, MEDIA_IOC_G_TOPOLOGY, &t.topo), 0);
  return t;
}

// Checks the counts first, then follows each id in the records to the object it names, and each
// interface on to its node in /dev and sysfs. A graph whose numbers are right but whose references
// dangle fails in the second part.
TEST_F(Board, MediaTopologyAnswersTheTwoCallProtocolWithConsistentRecords) {
  load("jetson-8-qams.json");
  UniqueFd fd = openNode("/dev/media0");
  ASSERT_TRUE(fd.valid());
  media_device_info info{};
  ASSERT_EQ(platform().ioctl(fd.get(), MEDIA_IOC_DEVICE_INFO, &info), 0);
  EXPECT_STREQ(info.model, "NVIDIA Tegra Video Input Device");
  EXPECT_TRUE(MEDIA_V2_PAD_HAS_INDEX(info.media_version));

  // First call: counts only.
  media_v2_topology counts{};
  ASSERT_EQ(platform().ioctl(fd.get(), MEDIA_IOC_G_TOPOLOGY, &counts), 0);
  EXPECT_EQ(counts.num_entities, 24u);    // sensor, nvcsi, vi-output per port
  EXPECT_EQ(counts.num_interfaces, 24u);  // each has a device node
  // The 24 entities are 8 ports of 3. A port has four pads, one on the sensor, two on the bridge
  // and one on the video output, so 8 x 4 = 32; its two data links make the 16 below.
  EXPECT_EQ(counts.num_pads, 32u);
  EXPECT_EQ(counts.num_links, 16u + 24u);  // data links and interface links

  Topology t = readTopology(fd.get());
  // Reading must not count as a change: the version stays the same over three calls on an
  // untouched graph.
  EXPECT_EQ(t.topo.topology_version, counts.topology_version);

  std::map<uint32_t, const media_v2_entity*> entities;
  for (const auto& e : t.entities) {
    // The top byte of a media object id is its type, 0 for an entity and 1 for a pad, so ids of
    // different kinds cannot collide.
    EXPECT_EQ(e.id >> 24, 0u);
    EXPECT_TRUE(entities.emplace(e.id, &e).second) << "duplicate id";
  }
  std::map<uint32_t, const media_v2_pad*> pads;
  for (const auto& p : t.pads) {
    EXPECT_EQ(p.id >> 24, 1u);
    EXPECT_TRUE(entities.count(p.entity_id));
    pads[p.id] = &p;
  }
  std::map<uint32_t, const media_v2_interface*> interfaces;
  for (const auto& i : t.interfaces) interfaces[i.id] = &i;

  int interfaceLinks = 0;
  for (const auto& l : t.links) {
    // The link type sits in its own bits of the flags, so the mask is needed to keep enabled or
    // immutable bits from disturbing the comparison.
    if ((l.flags & MEDIA_LNK_FL_LINK_TYPE) == MEDIA_LNK_FL_INTERFACE_LINK) {
      ++interfaceLinks;
      // These must be ASSERTs. Indexing a map with an unknown id inserts a null pointer, and the
      // lines below dereference what they find.
      ASSERT_TRUE(interfaces.count(l.source_id));
      ASSERT_TRUE(entities.count(l.sink_id));
      const media_v2_interface& intf = *interfaces[l.source_id];
      const std::string name = entities[l.sink_id]->name;
      // The interface's device number is the one of a node in /dev whose
      // sysfs name is the entity's.
      const bool video = intf.intf_type == MEDIA_INTF_T_V4L_VIDEO;
      ASSERT_TRUE(video || intf.intf_type == MEDIA_INTF_T_V4L_SUBDEV) << name;
      bool found = false;
      std::vector<std::string> dev;
      ASSERT_TRUE(platform().listDirectory("/dev", dev));
      for (const auto& n : dev) {
        struct stat st {};
        // Folders such as /dev/v4l are listed as well; they have no device number to compare and
        // are passed over.
        if (platform().stat(("/dev/" + n).c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
        if (major(st.st_rdev) != intf.devnode.major || minor(st.st_rdev) != intf.devnode.minor) continue;
        found = true;
        // rfind with position 0 can match at the start alone, which makes it a prefix test:
        // "video0" passes for "video", "v4l-subdev0" does not.
        EXPECT_EQ(n.rfind(video ? "video" : "v4l-subdev", 0), 0u) << n;
        // The sysfs name is compared for sub-devices. For a video node the device number and the
        // name prefix are what is checked.
        if (!video) {
          EXPECT_EQ(file("/sys/class/video4linux/" + n + "/name"), name + "\n");
        }
      }
      EXPECT_TRUE(found) << name;
    } else {
      ASSERT_TRUE(pads.count(l.source_id) && pads.count(l.sink_id));
      // A data link joins pads rather than entities, and its direction has to agree with the
      // direction flags of the pads at both ends.
      EXPECT_TRUE(pads[l.source_id]->flags & MEDIA_PAD_FL_SOURCE);
      EXPECT_TRUE(pads[l.sink_id]->flags & MEDIA_PAD_FL_SINK);
    }
  }
  EXPECT_EQ(interfaceLinks, 24);

  // The sensor feeding "vi-output, qams 10-003f" through its bridge.
  const media_v2_entity* vi = nullptr;
  for (const auto& e : t.entities)
    if (std::string(e.name) == "vi-output, qams 10-003f") vi = &e;
  ASSERT_NE(vi, nullptr);
  EXPECT_EQ(vi->function, static_cast<uint32_t>(MEDIA_ENT_F_IO_V4L));
}

// The smallest graph that can show both rules: one sensor linked to one video node, thus two
// entities, with a fault that changes the topology once.
TEST_F(Board, MediaTopologyRefusesShortArraysAndReportsChanges) {
  loadText(R"({"media":[{"driver":"d","model":"m","entities":[
      {"name":"s","function":"sensor","pads":["source"],"subdev":{}},
      {"name":"v","pads":["sink"],"video":{"driver":"x","formats":[]}}],
      "links":[{"source":"s","sink":"v"}]}],
    "faults":[{"topologyChanges":1,"node":"/dev/media0"}]})");
  UniqueFd fd = openNode("/dev/media0");
  media_v2_topology first{};
  ASSERT_EQ(platform().ioctl(fd.get(), MEDIA_IOC_G_TOPOLOGY, &first), 0);
  std::vector<media_v2_entity> one(1);
  media_v2_topology second{};
  // Room for one entity where the graph has two. The call has to fail rather than return a
  // shortened list, which a client would take for the whole graph.
  second.num_entities = 1;
  second.ptr_entities = reinterpret_cast<uintptr_t>(one.data());
  EXPECT_EQ(platform().ioctl(fd.get(), MEDIA_IOC_G_TOPOLOGY, &second), -1);
  // The version compared below comes from the call that just failed, so the board reports it even
  // when the arrays are too short.
  EXPECT_EQ(errno, ENOSPC);
  // The graph changed between the first call and later ones.
  EXPECT_NE(second.topology_version, first.topology_version);
  media_v2_topology third{};
  ASSERT_EQ(platform().ioctl(fd.get(), MEDIA_IOC_G_TOPOLOGY, &third), 0);
  // The fault was set to one change and has used it up, so the graph is stable from the second
  // call on.
  EXPECT_EQ(third.topology_version, second.topology_version);
}

TEST_F(Board, SetupLinkFollowsTheMediaCore) {
  load("jetson-8-qams.json");
  UniqueFd fd = openNode("/dev/media0");
  Topology t = readTopology(fd.get());
  auto id = [&](const std::string& name) {
    for (const auto& e : t.entities)
      if (name == e.name) return e.id;
    return 0u;
  };
  // Names a link by entity and pad index at both ends, as the ioctl does, and returns 0 or the
  // errno. Clearing errno first keeps an old value from being reported.
  auto setup = [&](uint32_t source, uint32_t sourcePad, uint32_t sink, uint32_t sinkPad, uint32_t flags) {
    media_link_desc d{};
    d.source.entity = source;
    d.source.index = static_cast<uint16_t>(sourcePad);
    d.source.flags = MEDIA_PAD_FL_SOURCE;
    d.sink.entity = sink;
    d.sink.index = static_cast<uint16_t>(sinkPad);
    d.sink.flags = MEDIA_PAD_FL_SINK;
    d.flags = flags;
    errno = 0;
    return platform().ioctl(fd.get(), MEDIA_IOC_SETUP_LINK, &d) == 0 ? 0 : errno;
  };
  const uint32_t sensor = id("qams 9-003c"), csi = id("nvcsi--1"), vi = id("vi-output, qams 9-003c");
  EXPECT_EQ(setup(sensor, 0, csi, 0, 0), 0);                           // disable a mutable link
  EXPECT_EQ(setup(sensor, 0, csi, 0, MEDIA_LNK_FL_ENABLED), 0);        // and enable it again
  EXPECT_EQ(setup(sensor, 0, csi, 0, MEDIA_LNK_FL_DYNAMIC), EINVAL);   // other flags stay
  EXPECT_EQ(setup(csi, 1, vi, 0, MEDIA_LNK_FL_IMMUTABLE), EINVAL);     // immutable: cannot disable
  // Writing back the flags an immutable link already has changes nothing and succeeds. The call
  // before it left out the enabled bit, which would have been a change.
  EXPECT_EQ(setup(csi, 1, vi, 0, MEDIA_LNK_FL_ENABLED | MEDIA_LNK_FL_IMMUTABLE), 0);
  // Both entities exist, but they are joined through the bridge. A link has to match as a whole,
  // not just by its ends.
  EXPECT_EQ(setup(sensor, 0, vi, 0, MEDIA_LNK_FL_ENABLED), EINVAL);    // no such link
}

TEST_F(Board, UvcCameraHasTheMediaDeviceUvcvideoRegisters) {
  load("usb-ap1302.json");
  UniqueFd fd = openNode("/dev/media0");
  media_device_info info{};
  ASSERT_EQ(platform().ioctl(fd.get(), MEDIA_IOC_DEVICE_INFO, &info), 0);
  EXPECT_STREQ(info.driver, "uvcvideo");
  EXPECT_STREQ(info.model, "Optavo AP1302 USB Camera");
  EXPECT_STREQ(info.serial, "AP1302-000123");
  EXPECT_STREQ(info.bus_info, "usb-0000:00:14.0-1");
  EXPECT_EQ(info.hw_revision, 1u);
  Topology t = readTopology(fd.get());
  std::vector<std::string> names;
  for (const auto& e : t.entities) names.push_back(e.name);
  // As uvcvideo of the 6.1 kernels registers them (checked against the
  // real driver by tests/kernel): the video nodes, then the units from the
  // capture node back to the camera terminal "Input 1".
  EXPECT_EQ(names, (std::vector<std::string>{"Optavo AP1302 USB Camera", "Optavo AP1302 USB Camera", "Extension 3",
                                             "Processing 2", "Input 1"}));
  EXPECT_EQ(t.interfaces.size(), 2u);  // the capture and the metadata node
  for (const auto& l : t.links)
    EXPECT_EQ(l.flags & (MEDIA_LNK_FL_ENABLED | MEDIA_LNK_FL_IMMUTABLE), MEDIA_LNK_FL_ENABLED | MEDIA_LNK_FL_IMMUTABLE);
  // Closed before the unplug, so that the failing open below is about the device node being gone
  // and not about a descriptor that is still held.
  fd.reset();
  // Naming one node removes the whole camera, its media device included.
  board_->unplug("/dev/video0");
  EXPECT_EQ(platform().open("/dev/media0", O_RDWR), -1);
}

// --- Video nodes ------------------------------------------------------------------

TEST_F(Board, UvcCameraHasACaptureAndAMetadataNodeAsUvcvideoReportsThem) {
  load("usb-ap1302.json");
  struct Expect {
    const char* node;
    uint32_t deviceCaps;
  };
  // device_caps describes the node that was opened, while capabilities covers the device as a
  // whole. The expected 0x84a00001 is the union of the two node values, 0x04a00001, with the top
  // bit set as well.
  for (const Expect& e : {Expect{"/dev/video0", 0x04200001u}, Expect{"/dev/video1", 0x04a00000u}}) {
    UniqueFd fd = openNode(e.node);
    v4l2_capability cap{};
    ASSERT_EQ(platform().ioctl(fd.get(), VIDIOC_QUERYCAP, &cap), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(cap.driver), "uvcvideo");
    EXPECT_STREQ(reinterpret_cast<char*>(cap.card), "Optavo AP1302 USB Camera");
    EXPECT_STREQ(reinterpret_cast<char*>(cap.bus_info), "usb-0000:00:14.0-1");
    EXPECT_EQ(cap.capabilities, 0x84a00001u) << e.node;
    EXPECT_EQ(cap.device_caps, e.deviceCaps) << e.node;
    // The version is packed as major, minor and patch from the high bits down, so this is 6.1.0.
    EXPECT_EQ(cap.version, (6u << 16) | (1u << 8));
  }
  // The metadata node has no capture formats and no controls.
  UniqueFd meta = openNode("/dev/video1");
  v4l2_fmtdesc desc{};
  desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  EXPECT_EQ(platform().ioctl(meta.get(), VIDIOC_ENUM_FMT, &desc), -1);
  EXPECT_EQ(errno, EINVAL);
  // The same descriptor is used again with index 0; just the buffer type decides whether this node
  // has a format.
  desc.type = V4L2_BUF_TYPE_META_CAPTURE;
  ASSERT_EQ(platform().ioctl(meta.get(), VIDIOC_ENUM_FMT, &desc), 0);
  EXPECT_EQ(desc.pixelformat, static_cast<uint32_t>(V4L2_META_FMT_UVC));
  v4l2_queryctrl q{};
  q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
  EXPECT_EQ(platform().ioctl(meta.get(), VIDIOC_QUERYCTRL, &q), -1);
  // ENOTTY says that the node does not know the request at all. A node with controls answers
  // EINVAL once the walk has passed the last one.
  EXPECT_EQ(errno, ENOTTY);
}

// Walks formats, sizes and intervals as a V4L2 client does, until EINVAL.
std::vector<std::string> enumerate(int fd) {
  std::vector<std::string> modes;
  for (uint32_t f = 0;; ++f) {
    v4l2_fmtdesc desc{};
    desc.index = f;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (platform().ioctl(fd, VIDIOC_ENUM_FMT, &desc) != 0) {
      EXPECT_EQ(errno, EINVAL);
      break;
    }
    for (uint32_t s = 0;; ++s) {
      v4l2_frmsizeenum size{};
      size.index = s;
      size.pixel_format = desc.pixelformat;
      if (platform().ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
      // A size range stands for many sizes, so its largest one is used to ask for intervals. A
      // range answers index 0 alone, which gives it a single pass of this loop.
      uint32_t w = size.type == V4L2_FRMSIZE_TYPE_DISCRETE ? size.discrete.width : size.stepwise.max_width;
      uint32_t h = size.type == V4L2_FRMSIZE_TYPE_DISCRETE ? size.discrete.height : size.stepwise.max_height;
      for (uint32_t i = 0;; ++i) {
        v4l2_frmivalenum ival{};
        ival.index = i;
        ival.pixel_format = desc.pixelformat;
        ival.width = w;
        ival.height = h;
        if (platform().ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) != 0) break;
        char text[96];
        // The pixel format is four characters packed into 32 bits without a terminating null. The
        // precision in %.4s keeps the print from running on into the next field.
        if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE)
          std::snprintf(text, sizeof text, "%.4s %ux%u %u/%u", reinterpret_cast<char*>(&desc.pixelformat), w, h,
                        ival.discrete.numerator, ival.discrete.denominator);
        else
          std::snprintf(text, sizeof text, "%.4s %ux%u %s %u/%u-%u/%u", reinterpret_cast<char*>(&desc.pixelformat), w,
                        h, ival.type == V4L2_FRMIVAL_TYPE_CONTINUOUS ? "continuous" : "stepwise",
                        ival.stepwise.min.numerator, ival.stepwise.min.denominator, ival.stepwise.max.numerator,
                        ival.stepwise.max.denominator);
        modes.push_back(text);
      }
    }
  }
  return modes;
}

TEST_F(Board, EnumerationGivesEveryModeInDriverOrder) {
  load("usb-ap1302.json");
  UniqueFd fd = openNode("/dev/video0");
  // The order is the one the board file gives, not sorted by size or rate. Intervals are seconds
  // per frame, so 1/5 is 5 frames a second and 1001/30000 is about 29.97.
  EXPECT_EQ(enumerate(fd.get()),
            (std::vector<std::string>{"MJPG 1920x1080 1/30", "MJPG 1920x1080 1/15", "MJPG 1280x720 1/60",
                                      "MJPG 1280x720 1/30", "MJPG 640x480 1/30", "YUYV 1920x1080 1/5",
                                      "YUYV 640x480 1/30", "YUYV 640x480 1001/30000"}));
  // A size the format does not offer has no intervals.
  v4l2_frmivalenum ival{};
  ival.pixel_format = V4L2_PIX_FMT_MJPEG;
  ival.width = 1920;
  // One row more than an offered size. Interval queries need an exact size and do not settle for
  // the nearest one, unlike VIDIOC_S_FMT.
  ival.height = 1081;
  EXPECT_EQ(platform().ioctl(fd.get(), VIDIOC_ENUM_FRAMEINTERVALS, &ival), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(Board, StepwiseSizesAndContinuousIntervalsAnswerIndexZeroOnly) {
  loadText(R"({"videoNodes":[{"driver":"v","formats":[{"fourcc":"NV12","sizes":[
      {"stepwise":{"min":[64,64],"max":[1920,1080],"step":[16,8]},
       "intervals":{"type":"continuous","min":"1/60","max":"1/1"}}]}]}]})");
  UniqueFd fd = openNode("/dev/video0");
  v4l2_frmsizeenum size{};
  size.pixel_format = V4L2_PIX_FMT_NV12;
  ASSERT_EQ(platform().ioctl(fd.get(), VIDIOC_ENUM_FRAMESIZES, &size), 0);
  EXPECT_EQ(size.type, static_cast<uint32_t>(V4L2_FRMSIZE_TYPE_STEPWISE));
  EXPECT_EQ(size.stepwise.step_width, 16u);
  // A stepwise range is one single entry however many sizes it spans, so index 1 is already past
  // the end.
  size.index = 1;
  EXPECT_EQ(platform().ioctl(fd.get(), VIDIOC_ENUM_FRAMESIZES, &size), -1);
  // The walk asks for intervals at the maximum, which lies on the grid: (1920 - 64) / 16 = 116 and
  // (1080 - 64) / 8 = 127 steps.
  EXPECT_EQ(enumerate(fd.get()), std::vector<std::string>{"NV12 1920x1080 continuous 1/60-1/1"});
  // Sizes on the step grid have intervals, others not.
  v4l2_frmivalenum ival{};
  ival.pixel_format = V4L2_PIX_FMT_NV12;
  // The grid starts at the minimum: 64 + 48 = 112 wide and 64 + 8 = 72 high is three steps and one
  // step from it. A width of 113 then falls between two steps.
  ival.width = 64 + 16 * 3;
  ival.height = 64 + 8;
  EXPECT_EQ(platform().ioctl(fd.get(), VIDIOC_ENUM_FRAMEINTERVALS, &ival), 0);
  ival.width += 1;
  EXPECT_EQ(platform().ioctl(fd.get(), VIDIOC_ENUM_FRAMEINTERVALS, &ival), -1);
}

TEST_F(Board, SetFormatPicksTheNearestOfferedMode) {
  load("usb-ap1302.json");
  UniqueFd fd = openNode("/dev/video0");
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  f.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
  // 650x470 is not offered. It is 10 too wide and 10 too low for 640x480, far nearer than
  // 1920x1080, the other YUYV size. The request succeeds and the structure tells the caller what
  // it really got.
  f.fmt.pix.width = 650;
  f.fmt.pix.height = 470;
  ASSERT_EQ(platform().ioctl(fd.get(), VIDIOC_S_FMT, &f), 0);
  EXPECT_EQ(f.fmt.pix.width, 640u);
  EXPECT_EQ(f.fmt.pix.height, 480u);
  // YUYV takes two bytes a pixel, so a row is 640 * 2 = 1280 bytes.
  EXPECT_EQ(f.fmt.pix.bytesperline, 1280u);
  v4l2_format g{};
  g.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // A fresh structure shows that the node stored the format and did not just correct the caller's
  // copy.
  ASSERT_EQ(platform().ioctl(fd.get(), VIDIOC_G_FMT, &g), 0);
  EXPECT_EQ(g.fmt.pix.pixelformat, static_cast<uint32_t>(V4L2_PIX_FMT_YUYV));
  // The node is a single-planar capture device, so the multi-planar buffer type is refused even
  // though a format is set.
  g.type = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
  EXPECT_EQ(platform().ioctl(fd.get(), VIDIOC_G_FMT, &g), -1);
  EXPECT_EQ(errno, EINVAL);
}

// --- Controls ----------------------------------------------------------------------

TEST_F(Board, NextCtrlWalksTheControlsInIdOrder) {
  load("usb-ap1302.json");
  UniqueFd fd = openNode("/dev/video0");
  std::vector<uint32_t> ids;
  v4l2_queryctrl q{};
  q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
  while (platform().ioctl(fd.get(), VIDIOC_QUERYCTRL, &q) == 0) {
    ids.push_back(q.id);
    // The ioctl replaces q.id with the id it found. Without the flag set again the next call would
    // ask for that same control and the loop would never end.
    q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
  }
  EXPECT_EQ(errno, EINVAL);
  ASSERT_EQ(ids.size(), 17u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(ids.front(), static_cast<uint32_t>(V4L2_CID_BRIGHTNESS));
  // uvcvideo has no control-class entries.
  for (uint32_t id : ids) EXPECT_NE(id & 0xFFFF, 1u);
}

TEST_F(Board, ControlWritesFollowUvcvideo) {
  load("usb-ap1302.json");
  UniqueFd fd = openNode("/dev/video0");
  // Returns 0 or the errno of the write. VIDIOC_S_CTRL puts the value it really stored back into
  // the structure, and `stored` hands that on, so a silent correction can be told from an exact
  // write.
  auto set = [&](uint32_t id, int32_t value, int32_t* stored = nullptr) {
    v4l2_control c{id, value};
    errno = 0;
    int r = platform().ioctl(fd.get(), VIDIOC_S_CTRL, &c);
    if (stored) *stored = c.value;
    return r == 0 ? 0 : errno;
  };
  int32_t stored = 0;
  // Integers: nearest step, then clamped; no error.
  EXPECT_EQ(set(V4L2_CID_BRIGHTNESS, 1000, &stored), 0);
  EXPECT_EQ(stored, 64);
  // The results fit steps of 100. 149 is 49 above 100 and 51 below 200, so it becomes 100; -151 is
  // 49 from -200 and 51 from -100, so it becomes -200.
  EXPECT_EQ(set(V4L2_CID_HUE, 149, &stored), 0);
  EXPECT_EQ(stored, 100);
  EXPECT_EQ(set(V4L2_CID_HUE, -151, &stored), 0);
  EXPECT_EQ(stored, -200);
  // Menus: outside the range ERANGE, not offered EINVAL.
  EXPECT_EQ(set(V4L2_CID_POWER_LINE_FREQUENCY, 3), ERANGE);
  // Item 0 lies inside the range of the menu, but this camera does not offer it, hence EINVAL;
  // item 4 is past the end of the range, hence ERANGE.
  EXPECT_EQ(set(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_AUTO), EINVAL);
  EXPECT_EQ(set(V4L2_CID_EXPOSURE_AUTO, 4), ERANGE);
  // Inactive while the automatic control is on: EACCES; active once off.
  EXPECT_EQ(set(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5000), EACCES);
  v4l2_queryctrl q{};
  // Without the next-control flag the query looks up exactly this id. An inactive control can
  // still be queried, and a user interface learns from the flag why a write is refused.
  q.id = V4L2_CID_WHITE_BALANCE_TEMPERATURE;
  ASSERT_EQ(platform().ioctl(fd.get(), VIDIOC_QUERYCTRL, &q), 0);
  EXPECT_TRUE(q.flags & V4L2_CTRL_FLAG_INACTIVE);
  // Each automatic control guards its own manual one. Switching off automatic white balance frees
  // the temperature, while exposure stays locked until its mode is set to manual.
  EXPECT_EQ(set(V4L2_CID_AUTO_WHITE_BALANCE, 0), 0);
  EXPECT_EQ(set(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5000), 0);
  EXPECT_EQ(set(V4L2_CID_EXPOSURE_ABSOLUTE, 100), EACCES);
  EXPECT_EQ(set(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL), 0);
  EXPECT_EQ(set(V4L2_CID_EXPOSURE_ABSOLUTE, 100), 0);
  // Disabled and unknown controls.
  EXPECT_EQ(set(V4L2_CID_FOCUS_ABSOLUTE, 1), EINVAL);
  q.id = V4L2_CID_FOCUS_ABSOLUTE;
  // A disabled control is still described to a client that asks for it by id, although writing to
  // it fails just like a write to an unknown id.
  ASSERT_EQ(platform().ioctl(fd.get(), VIDIOC_QUERYCTRL, &q), 0);
  EXPECT_TRUE(q.flags & V4L2_CTRL_FLAG_DISABLED);
  EXPECT_EQ(set(0x00981234, 1), EINVAL);

  int32_t value = 0;
  // This asks the board itself instead of the node, so the stored value is confirmed without
  // depending on VIDIOC_G_CTRL.
  ASSERT_TRUE(board_->controlValue("/dev/video0", V4L2_CID_WHITE_BALANCE_TEMPERATURE, value));
  EXPECT_EQ(value, 5000);
  // Every write attempt is in the transcript, with its outcome.
  const auto writes = board_->transcript().of("ctrl");
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front().detail, "/dev/video0 0x00980900=1000 -> 64");
  // The fifth write of this test: one of brightness, two of hue, one of the power line frequency,
  // then the exposure mode that is not offered. Adding a write above shifts this index.
  EXPECT_EQ(writes[4].detail, "/dev/video0 0x009a0901=0 -> EINVAL");
}

TEST_F(Board, MenusSkipItemsTheDeviceDoesNotOffer) {
  load("usb-ap1302.json");
  UniqueFd fd = openNode("/dev/video0");
  std::vector<std::string> items;
  // Goes one past the last item. A gap inside the menu fails in the same way as its end, so a
  // client has to try the whole range and cannot stop at the first failure.
  for (uint32_t i = 0; i < 5; ++i) {
    v4l2_querymenu m{};
    m.id = V4L2_CID_EXPOSURE_AUTO;
    m.index = i;
    items.push_back(platform().ioctl(fd.get(), VIDIOC_QUERYMENU, &m) == 0 ? reinterpret_cast<char*>(m.name) : "-");
  }
  EXPECT_EQ(items, (std::vector<std::string>{"-", "Manual Mode", "-", "Aperture Priority Mode", "-"}));
  v4l2_querymenu notMenu{};
  // Brightness is an integer control, so there are no items to name even though the control
  // exists.
  notMenu.id = V4L2_CID_BRIGHTNESS;
  EXPECT_EQ(platform().ioctl(fd.get(), VIDIOC_QUERYMENU, &notMenu), -1);
}

TEST_F(Board, SubdeviceControlsFollowTheControlFramework) {
  loadText(R"({"subdevs":[{"name":"s","controls":[
      {"id":"auto_white_balance","value":1},
      {"id":"white_balance_temperature","min":2300,"max":15000,"default":5000},
      {"id":"gain","min":0,"max":10,"step":4},
      {"id":"0x00982901","name":"Max FPS","min":1,"max":120,"flags":["read-only"]}]}]})");
  UniqueFd fd = openNode("/dev/v4l-subdev0");
  // The board lists gain after the white balance temperature, but the walk goes by id, and
  // V4L2_CID_GAIN is the lower of the two.
  std::vector<uint32_t> ids;
  v4l2_queryctrl q{};
  q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
  while (platform().ioctl(fd.get(), VIDIOC_QUERYCTRL, &q) == 0) {
    ids.push_back(q.id);
    q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
  }
  // The class control comes first.
  EXPECT_EQ(ids, (std::vector<uint32_t>{V4L2_CTRL_CLASS_USER | 1, V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CID_GAIN,
                                        V4L2_CID_WHITE_BALANCE_TEMPERATURE, 0x00982901}));
  // Automatic white balance is 1 here, which makes the same write fail with EACCES on the USB
  // camera. A sub-device has no such coupling, so the value is simply stored.
  v4l2_control c{V4L2_CID_WHITE_BALANCE_TEMPERATURE, 6000};
  EXPECT_EQ(platform().ioctl(fd.get(), VIDIOC_S_CTRL, &c), 0);  // no master rules here
  // ROUND_TO_RANGE: within half a step of the maximum, the maximum.
  const std::pair<int32_t, int32_t> rounding[] = {{9, 10}, {8, 10}, {7, 8}, {5, 4}, {-3, 0}, {99, 10}};
  // With minimum 0, maximum 10 and step 4, 7 becomes (7 + 2) / 4 = 1 step short of 3, that is 2
  // steps or 8, and 5 becomes 7 / 4 = 1 step or 4. From 10 - 2 = 8 upward the maximum wins, so
  // asking for 8 stores 10. -3 and 99 are clamped.
  for (const auto& [asked, stored] : rounding) {
    c = {V4L2_CID_GAIN, asked};
    ASSERT_EQ(platform().ioctl(fd.get(), VIDIOC_S_CTRL, &c), 0);
    EXPECT_EQ(c.value, stored) << asked;
  }
  // The control can be listed but not written. EACCES tells this apart from an unknown id.
  c = {0x00982901, 60};
  EXPECT_EQ(platform().ioctl(fd.get(), VIDIOC_S_CTRL, &c), -1);
  EXPECT_EQ(errno, EACCES);
  // The class entry is a heading in the walk and has no value, so even reading it is refused.
  c = {V4L2_CTRL_CLASS_USER | 1, 0};
  EXPECT_EQ(platform().ioctl(fd.get(), VIDIOC_G_CTRL, &c), -1);
  EXPECT_EQ(errno, EACCES);
}

TEST_F(Board, SubdeviceEnumeratesMediaBusModesOnItsSourcePad) {
  load("jetson-8-qams.json");
  UniqueFd fd = openNode("/dev/v4l-subdev0");
  v4l2_subdev_mbus_code_enum code{};
  code.which = V4L2_SUBDEV_FORMAT_TRY;
  ASSERT_EQ(platform().ioctl(fd.get(), VIDIOC_SUBDEV_ENUM_MBUS_CODE, &code), 0);
  EXPECT_EQ(code.code, 0x200fu);
  code.index = 1;
  EXPECT_EQ(platform().ioctl(fd.get(), VIDIOC_SUBDEV_ENUM_MBUS_CODE, &code), -1);
  EXPECT_EQ(errno, EINVAL);
  code.index = 0;
  // The sensor has a single pad, number 0. Each refusal below changes one field and puts the
  // earlier one back, so that it has one cause.
  code.pad = 1;
  EXPECT_EQ(platform().ioctl(fd.get(), VIDIOC_SUBDEV_ENUM_MBUS_CODE, &code), -1);
  code.pad = 0;
  // Neither the try nor the active configuration, so the request is refused although pad and index
  // are good.
  code.which = 7;
  EXPECT_EQ(platform().ioctl(fd.get(), VIDIOC_SUBDEV_ENUM_MBUS_CODE, &code), -1);

  v4l2_subdev_frame_size_enum size{};
  size.code = 0x200f;
  // Index 2 is the third size in the order of the board file.
  size.index = 2;
  ASSERT_EQ(platform().ioctl(fd.get(), VIDIOC_SUBDEV_ENUM_FRAME_SIZE, &size), 0);
  EXPECT_EQ(size.max_width, 1280u);
  EXPECT_EQ(size.max_height, 720u);
  v4l2_subdev_frame_interval_enum ival{};
  ival.code = 0x200f;
  ival.width = 1280;
  ival.height = 720;
  ASSERT_EQ(platform().ioctl(fd.get(), VIDIOC_SUBDEV_ENUM_FRAME_INTERVAL, &ival), 0);
  EXPECT_EQ(ival.interval.denominator, 120u);
  // The size is still a good one. Intervals belong to a media bus code and size together, so a
  // code the sensor does not offer has none.
  ival.code = 0x2008;
  EXPECT_EQ(platform().ioctl(fd.get(), VIDIOC_SUBDEV_ENUM_FRAME_INTERVAL, &ival), -1);
}

// --- i2c-dev ------------------------------------------------------------------------

const char* kI2cBoard = R"({"i2cBuses":[
    {"bus":3,"devices":[{"address":"0x50","type":"memory","addressWidth":2,"contents":{"0x0100":"a1b2c3d4"}},
                        {"address":"0x10","type":"memory","contents":{"0x05":[7,8,9]}}]},
    {"bus":4,"nakErrno":"EREMOTEIO","devices":[]}],
  "subdevs":[{"name":"sensor 3-0010","i2c":{"bus":3,"address":"0x10","driver":"sensor"}}]})";

// Runs the messages as one I2C_RDWR transfer. The result is the number of messages carried out,
// not of bytes, or -1 with errno set. The vector is taken by value because the ioctl wants a
// pointer to messages that are not const.
int rdwr(int fd, std::vector<i2c_msg> msgs) {
  i2c_rdwr_ioctl_data data{msgs.data(), static_cast<uint32_t>(msgs.size())};
  errno = 0;
  return platform().ioctl(fd, I2C_RDWR, &data);
}

TEST_F(Board, I2cRdwrRunsMessagesInOrderAndFailsAtAMissingAcknowledge) {
  loadText(kI2cBoard);
  UniqueFd fd = openNode("/dev/i2c-3");
  ASSERT_TRUE(fd.valid());
  // These requests carry a plain number in the pointer argument. I2C_TIMEOUT counts in units of 10
  // ms, so 150 means 1.5 seconds.
  EXPECT_EQ(platform().ioctl(fd.get(), I2C_RETRIES, reinterpret_cast<void*>(5)), 0);
  EXPECT_EQ(platform().ioctl(fd.get(), I2C_TIMEOUT, reinterpret_cast<void*>(150)), 0);

  // The device has two-byte register addresses with the high byte first, so 01 00 selects register
  // 0x0100, where the board file put its four bytes.
  uint8_t reg[2] = {0x01, 0x00}, data[4] = {};
  EXPECT_EQ(rdwr(fd.get(), {{0x50, 0, 2, reg}, {0x50, I2C_M_RD, 4, data}}), 2);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 4), (std::vector<uint8_t>{0xa1, 0xb2, 0xc3, 0xd4}));

  // A write message of register and data, read back.
  uint8_t write[4] = {0x01, 0x01, 0xEE, 0xFF};
  // The first two bytes are the register 0x0101 and the other two are data. They land in 0x0101
  // and 0x0102, so the read from 0x0100 shows the middle two bytes changed and the outer ones
  // kept.
  EXPECT_EQ(rdwr(fd.get(), {{0x50, 0, 4, write}}), 1);
  EXPECT_EQ(rdwr(fd.get(), {{0x50, 0, 2, reg}, {0x50, I2C_M_RD, 4, data}}), 2);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 4), (std::vector<uint8_t>{0xa1, 0xEE, 0xFF, 0xd4}));

  // No device at 0x51: ENXIO, and the messages before it did run.
  EXPECT_EQ(rdwr(fd.get(), {{0x50, 0, 2, reg}, {0x51, I2C_M_RD, 4, data}}), -1);
  EXPECT_EQ(errno, ENXIO);
  // Limits of the ioctl.
  std::vector<i2c_msg> many(43, i2c_msg{0x50, I2C_M_RD, 1, data});
  // I2C_RDWR takes at most 42 messages, so 43 is the first count to be refused.
  EXPECT_EQ(rdwr(fd.get(), many), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(platform().ioctl(fd.get(), I2C_RDWR, nullptr), -1);
  EXPECT_EQ(errno, EFAULT);
  // One byte over the 8192 that a single message may carry. The buffer really has that size, so
  // the length is the one thing wrong.
  std::vector<uint8_t> big(8193);
  EXPECT_EQ(rdwr(fd.get(), {{0x50, I2C_M_RD, 8193, big.data()}}), -1);
  EXPECT_EQ(errno, EINVAL);

  // Each message is an event of its own. The calls refused for their limits leave none behind: the
  // last event is still the read at 0x51 that got no acknowledge.
  const auto events = board_->transcript().of("i2c");
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].detail, "/dev/i2c-3 0x50 write");
  EXPECT_EQ(events[0].bytes, (std::vector<uint8_t>{0x01, 0x00}));
  EXPECT_EQ(events[1].detail, "/dev/i2c-3 0x50 read");
  EXPECT_EQ(events.back().detail, "/dev/i2c-3 0x51 read nak");

  // An adapter that reports a missing acknowledge as EREMOTEIO.
  UniqueFd other = openNode("/dev/i2c-4");
  // The same missing device on another adapter. The errno is a property of the bus, set by
  // "nakErrno", because adapter drivers differ here and a caller has to cope with both.
  EXPECT_EQ(rdwr(other.get(), {{0x50, I2C_M_RD, 1, data}}), -1);
  EXPECT_EQ(errno, EREMOTEIO);
}

TEST_F(Board, I2cSlaveRespectsBoundAddressesAndPlainReadWriteUseIt) {
  loadText(kI2cBoard);
  UniqueFd fd = openNode("/dev/i2c-3");
  EXPECT_EQ(platform().ioctl(fd.get(), I2C_SLAVE, reinterpret_cast<void*>(0x10)), -1);
  EXPECT_EQ(errno, EBUSY);  // the sensor driver holds it
  EXPECT_EQ(platform().ioctl(fd.get(), I2C_SLAVE, reinterpret_cast<void*>(0x80)), -1);
  EXPECT_EQ(errno, EINVAL);
  // The forced request skips the check for a bound driver, but the address still has to fit in 7
  // bits.
  ASSERT_EQ(platform().ioctl(fd.get(), I2C_SLAVE_FORCE, reinterpret_cast<void*>(0x10)), 0);
  uint8_t reg = 0x05, out[3] = {};
  // The one-byte write sets the register pointer of the device and the read goes on from there, so
  // 0x05 gives 7, 8 and 9. Here the pointer has to survive between two separate calls.
  EXPECT_EQ(platform().write(fd.get(), &reg, 1), 1);
  EXPECT_EQ(platform().read(fd.get(), out, 3), 3);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{7, 8, 9}));
  // Choosing an address does not touch the bus, so it succeeds with nothing at 0x22. The missing
  // device shows at the first transfer.
  ASSERT_EQ(platform().ioctl(fd.get(), I2C_SLAVE, reinterpret_cast<void*>(0x22)), 0);
  EXPECT_EQ(platform().read(fd.get(), out, 1), -1);
  EXPECT_EQ(errno, ENXIO);
}

TEST_F(Board, I2cFaultsFailTransfersAndRemovedDevicesStopAnswering) {
  loadText(kI2cBoard);
  // The fault is good for two transfers: two calls fail, and the third, with the same message,
  // gets through.
  board_->failI2cBus(3, ETIMEDOUT, 2);
  UniqueFd fd = openNode("/dev/i2c-3");
  uint8_t reg[2] = {0x01, 0x00}, data[1] = {};
  EXPECT_EQ(rdwr(fd.get(), {{0x50, 0, 2, reg}}), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_EQ(rdwr(fd.get(), {{0x50, 0, 2, reg}}), -1);
  EXPECT_EQ(rdwr(fd.get(), {{0x50, 0, 2, reg}}), 1);
  ASSERT_TRUE(board_->removeI2cDevice(3, 0x50));
  EXPECT_EQ(rdwr(fd.get(), {{0x50, I2C_M_RD, 1, data}}), -1);
  EXPECT_EQ(errno, ENXIO);
  // Removal takes away this one device; its neighbour at 0x10 on the same bus is still there.
  EXPECT_EQ(board_->i2cDevice(3, 0x50), nullptr);
  EXPECT_NE(board_->i2cDevice(3, 0x10), nullptr);
}

// "Fail the Nth transfer": the first N - 1 matching transfers go through,
// the fault then takes its count; a failed write leaves the device as it was.
TEST_F(Board, FaultsCanStartAtTheNthTransfer) {
  loadText(R"({"i2cBuses":[{"bus":3,"devices":[{"address":"0x50","type":"memory","addressWidth":2}]}],
    "faults":[{"i2cBus":3,"errno":"ETIMEDOUT","after":2,"times":2}]})");
  {
    // The enclosing block closes the bus before the board behind it is uninstalled for the second
    // half of the test.
    UniqueFd bus = openNode("/dev/i2c-3");
    std::vector<int> results;
    for (uint8_t value = 1; value <= 5; ++value) {
      uint8_t write[3] = {0x00, value, value};  // register `value` := value
      results.push_back(rdwr(bus.get(), {{0x50, 0, 3, write}}));
    }
    // "after" lets transfers 1 and 2 pass, "times" fails 3 and 4, and 5 finds the fault used up.
    EXPECT_EQ(results, (std::vector<int>{1, 1, -1, -1, 1}));
    EXPECT_EQ(board_->injectedFaults(), 2);
    uint8_t reg[2] = {0x00, 0x01}, stored[5] = {};
    ASSERT_EQ(rdwr(bus.get(), {{0x50, 0, 2, reg}, {0x50, I2C_M_RD, 5, stored}}), 2);
    // Registers 3 and 4 still hold 0xFF, the value of memory that was never written, so a failed
    // write did not store part of its data.
    EXPECT_EQ(std::vector<uint8_t>(stored, stored + 5), (std::vector<uint8_t>{1, 2, 0xFF, 0xFF, 5}));
  }

  // The same on extension-unit queries of one selector.
  board_->uninstall();
  load("usb-ap1302.json");
  // The last two arguments let one query pass and then fail one. The counter of injected faults is
  // still 0 after the first query: waiting does not count as a fault.
  board_->failXuQuery("/dev/video0", 1, EIO, 1, 1);
  UniqueFd video = openNode("/dev/video0");
  uint8_t data[4] = {};
  uvc_xu_control_query version{3, 1, UVC_GET_CUR, 4, data};
  EXPECT_EQ(platform().ioctl(video.get(), UVCIOC_CTRL_QUERY, &version), 0);
  EXPECT_EQ(board_->injectedFaults(), 0);
  EXPECT_EQ(platform().ioctl(video.get(), UVCIOC_CTRL_QUERY, &version), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(platform().ioctl(video.get(), UVCIOC_CTRL_QUERY, &version), 0);
  EXPECT_EQ(board_->injectedFaults(), 1);
}

// --- Faults on nodes ------------------------------------------------------------------

TEST_F(Board, OpenAndIoctlFaultsFailTheGivenNumberOfTimes) {
  loadText(R"({"usbCameras":[{"card":"c"}],
    "faults":[{"open":"/dev/video0","errno":"EBUSY","times":1},
              {"ioctl":"VIDIOC_QUERYCAP","node":"/dev/video0","errno":"EIO","times":2}]})");
  EXPECT_EQ(platform().open("/dev/video0", O_RDWR), -1);
  EXPECT_EQ(errno, EBUSY);
  // The single open fault was spent on the call above, so this open succeeds and the two ioctl
  // faults can be met on a good descriptor.
  UniqueFd fd = openNode("/dev/video0");
  ASSERT_TRUE(fd.valid());
  v4l2_capability cap{};
  EXPECT_EQ(platform().ioctl(fd.get(), VIDIOC_QUERYCAP, &cap), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(platform().ioctl(fd.get(), VIDIOC_QUERYCAP, &cap), -1);
  EXPECT_EQ(platform().ioctl(fd.get(), VIDIOC_QUERYCAP, &cap), 0);
  EXPECT_EQ(platform().open("/dev/video9", O_RDWR), -1);
  EXPECT_EQ(errno, ENOENT);
  // Without a count the fault does not wear off, which is why the open is tried twice.
  board_->failOpen("/dev/video1", ENOENT);
  EXPECT_EQ(platform().open("/dev/video1", O_RDWR), -1);
  EXPECT_EQ(platform().open("/dev/video1", O_RDWR), -1);
}

TEST_F(Board, AnUnpluggedCameraLeavesDevAndSysfsAndItsOpenNodeFails) {
  load("mixed.json");
  const std::string node = "/dev/video2";  // after the two MIPI video nodes
  UniqueFd fd = openNode(node);
  v4l2_capability cap{};
  ASSERT_EQ(platform().ioctl(fd.get(), VIDIOC_QUERYCAP, &cap), 0);
  // Makes sure that number 2 really is a USB camera, since the numbering depends on how many MIPI
  // nodes come before it.
  ASSERT_STREQ(reinterpret_cast<char*>(cap.driver), "uvcvideo");
  board_->unplug(node);
  // A descriptor opened earlier stays but answers ENODEV, while a new open finds no node and gets
  // ENOENT. Programs meet both when a cable is pulled.
  EXPECT_EQ(platform().ioctl(fd.get(), VIDIOC_QUERYCAP, &cap), -1);
  EXPECT_EQ(errno, ENODEV);
  EXPECT_EQ(platform().open(node.c_str(), O_RDWR), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(platform().open("/dev/video3", O_RDWR), -1);  // its metadata node too
  struct stat st {};
  EXPECT_EQ(platform().stat("/sys/class/video4linux/video2/name", &st), -1);
  EXPECT_EQ(platform().stat("/sys/class/video4linux/video4/name", &st), 0);  // the other camera stays
  // Closing must still work after the device is gone. release() gives up ownership, so the
  // UniqueFd does not close the same number again.
  EXPECT_EQ(platform().close(fd.release()), 0);
}

TEST_F(Board, ANodeCanDisappearAfterSomeIoctls) {
  loadText(R"({"usbCameras":[{"card":"c"}],"faults":[{"unplug":"/dev/video0","afterIoctls":2}]})");
  UniqueFd fd = openNode("/dev/video0");
  v4l2_capability cap{};
  EXPECT_EQ(platform().ioctl(fd.get(), VIDIOC_QUERYCAP, &cap), 0);
  EXPECT_EQ(platform().ioctl(fd.get(), VIDIOC_QUERYCAP, &cap), 0);
  // The two ioctls before it used up the allowance, so the third finds the camera gone. This
  // allows an unplug in the middle of a library call, where a test could not step in.
  EXPECT_EQ(platform().ioctl(fd.get(), VIDIOC_QUERYCAP, &cap), -1);
  EXPECT_EQ(errno, ENODEV);
  EXPECT_EQ(board_->transcript().of("unplug").size(), 1u);
}

// --- Extension unit -----------------------------------------------------------------

TEST_F(Board, ExtensionUnitQueriesGoToTheCameraAndFaultsFailThem) {
  load("usb-ap1302.json");
  UniqueFd fd = openNode("/dev/video0");
  uint8_t data[4] = {};
  uvc_xu_control_query q{3, 1, UVC_GET_CUR, 4, data};
  ASSERT_EQ(platform().ioctl(fd.get(), UVCIOC_CTRL_QUERY, &q), 0);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 4), (std::vector<uint8_t>{23, 3, 3, 8}));
  // Given without a waiting count, so the very next query fails, and one failure is all there is.
  board_->failXuQuery("/dev/video0", 1, EIO, 1);
  EXPECT_EQ(platform().ioctl(fd.get(), UVCIOC_CTRL_QUERY, &q), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(platform().ioctl(fd.get(), UVCIOC_CTRL_QUERY, &q), 0);
  const auto xu = board_->transcript().of("xu");
  // The failed query is recorded as well, with its errno in place of the result, so retries can be
  // counted from the transcript.
  ASSERT_EQ(xu.size(), 3u);
  EXPECT_EQ(xu[0].detail, "unit 3 selector 1 GET_CUR 4 -> 0");
  EXPECT_EQ(xu[1].detail, "unit 3 selector 1 GET_CUR 4 -> EIO");
  // Only the capture node takes extension-unit queries.
  UniqueFd meta = openNode("/dev/video1");
  EXPECT_EQ(platform().ioctl(meta.get(), UVCIOC_CTRL_QUERY, &q), -1);
  EXPECT_EQ(errno, ENOTTY);
}

TEST_F(Board, ACameraWithoutAnExtensionUnitAnswersEnoent) {
  loadText(R"({"usbCameras":[{"card":"plain"}]})");
  UniqueFd fd = openNode("/dev/video0");
  uint8_t data[4] = {};
  uvc_xu_control_query q{3, 1, UVC_GET_CUR, 4, data};
  EXPECT_EQ(platform().ioctl(fd.get(), UVCIOC_CTRL_QUERY, &q), -1);
  // The node understands the request but has no unit 3, hence ENOENT. A metadata node does not
  // take the request at all and gives ENOTTY.
  EXPECT_EQ(errno, ENOENT);
}

// --- Modules behind the nodes -----------------------------------------------------

TEST_F(Board, JetsonModulesAnswerTheirHeaderAndTheDriverSwitchesTheBootLoader) {
  load("jetson-8-qams.json");
  // The product name in the version-3 header at register 0x4000 of port 7.
  UniqueFd bus = openNode("/dev/i2c-10");
  // Register 0x4000 goes out high byte first. The header starts zeroed, so a short answer would
  // show up as an empty product name.
  uint8_t reg[2] = {0x40, 0x00}, header[125] = {};
  ASSERT_EQ(rdwr(bus.get(), {{0x3f, 0, 2, reg}, {0x3f, I2C_M_RD, sizeof header, header}}), 2);
  EXPECT_EQ(header[0], 3);
  EXPECT_STREQ(reinterpret_cast<char*>(header + 21), "QAMS-AR0234");

  // The sensor sub-device of port 0 is /dev/v4l-subdev0; its driver's
  // boot-loader control moves the module at 9-003c into its boot loader.
  EXPECT_EQ(file("/sys/class/video4linux/v4l-subdev0/name"), "qams 9-003c\n");
  UniqueFd subdev = openNode("/dev/v4l-subdev0");
  v4l2_control c{0x0098092C, 1};
  ASSERT_EQ(platform().ioctl(subdev.get(), VIDIOC_S_CTRL, &c), 0);
  // Overwritten before the read, so the 1 that comes back must be from the driver and not left
  // over from the write.
  c.value = 0;
  ASSERT_EQ(platform().ioctl(subdev.get(), VIDIOC_G_CTRL, &c), 0);
  EXPECT_EQ(c.value, 1);
  EXPECT_FALSE(board_->transcript().of("bsl").empty());
  // Setting the control back to 0 has to be accepted while the module is in its boot loader.
  c.value = 0;
  ASSERT_EQ(platform().ioctl(subdev.get(), VIDIOC_S_CTRL, &c), 0);
}

// --- Fake GStreamer sources ------------------------------------------------------------

TEST_F(Board, FakeSourcesFindTheirCameraOnTheInstalledBoard) {
  load("ipu6.json");
  using optavo::sim::gstfake::resolveSource;
  optavo::sim::FakeSourceInfo info;
  // A source can name its camera by device path or by index. Both ways must lead to the same
  // camera, which the colour proves because each camera of this board has its own.
  ASSERT_TRUE(resolveSource("/dev/video1", info));
  EXPECT_EQ(std::vector<uint8_t>(info.rgb, info.rgb + 3), (std::vector<uint8_t>{40, 200, 40}));
  // icamerasrc names its camera by index: the second capture node.
  ASSERT_TRUE(resolveSource("1", info));
  EXPECT_EQ(std::vector<uint8_t>(info.rgb, info.rgb + 3), (std::vector<uint8_t>{40, 200, 40}));
  EXPECT_FALSE(resolveSource("2", info));
  EXPECT_FALSE(resolveSource("/dev/video7", info));
  board_->failOpen("/dev/video0", EBUSY, 1);
  // The source is still found when its node cannot be opened. The failure is passed on as a flag
  // for the state change, where a real element would report it.
  ASSERT_TRUE(resolveSource("/dev/video0", info));
  EXPECT_TRUE(info.failStateChange);
  board_->unplug("/dev/video1");
  EXPECT_FALSE(resolveSource("/dev/video1", info));
  // A camera's stream faults from its description.
  board_->uninstall();
  loadText(R"({"usbCameras":[{"card":"c","stream":{"stallAfterBuffers":5,"corruptEvery":2}}]})");
  ASSERT_TRUE(resolveSource("/dev/video0", info));
  EXPECT_EQ(info.stallAfterBuffers, 5);
  EXPECT_EQ(info.corruptEvery, 2);
  // Not mentioned in the description, so it keeps -1: the stream is not ended early.
  EXPECT_EQ(info.eosAfterBuffers, -1);
  EXPECT_EQ(info.jpegSubsampling, optavo::sim::JpegSubsampling::k422);
  board_->uninstall();
  loadText(R"({"usbCameras":[{"card":"c","stream":{"jpegSubsampling":"4:2:0"}}]})");
  ASSERT_TRUE(resolveSource("/dev/video0", info));
  EXPECT_EQ(info.jpegSubsampling, optavo::sim::JpegSubsampling::k420);
  board_->uninstall();
  // Without a board every device is a grey camera again.
  EXPECT_TRUE(resolveSource("/dev/video7", info));
}

// --- Transcript and sleeping ---------------------------------------------------------

TEST_F(Board, TranscriptKeepsEveryEventInOrderAndSleepsAreNotSlept) {
  load("usb-ap1302.json");
  {
    // The block puts the close into the transcript before the command runs; the expected list
    // below depends on this order.
    UniqueFd fd = openNode("/dev/video0");
    v4l2_capability cap{};
    platform().ioctl(fd.get(), VIDIOC_QUERYCAP, &cap);
    // A minute of simulated waiting is recorded and returns at once. If it were really slept, the
    // test would take that long.
    platform().sleepMs(60000);
    platform().sleepUs(10);
  }
  std::string out;
  platform().run({"v4l2-ctl", "--list-devices"}, out);
  std::vector<std::string> lines;
  for (const auto& e : board_->transcript().events()) lines.push_back(e.kind + " " + e.detail);
  EXPECT_EQ(lines, (std::vector<std::string>{"open /dev/video0 -> fd 5000", "ioctl /dev/video0 VIDIOC_QUERYCAP -> 0",
                                             "sleep 60000 ms", "sleep 10 us", "close /dev/video0 fd 5000",
                                             "run v4l2-ctl --list-devices -> 0"}));
  const auto ioctl = board_->transcript().of("ioctl")[0];
  // For an ioctl the event keeps the bytes of the structure itself, so its size tells that nothing
  // was cut off.
  EXPECT_EQ(ioctl.bytes.size(), sizeof(v4l2_capability));

  char path[] = "/tmp/sim_transcript_XXXXXX";
  // mkstemp writes the chosen name into the array, which is why it is a char array and not a
  // string literal. The descriptor is closed at once because the transcript is written by name.
  int tmp = mkstemp(path);
  ASSERT_GE(tmp, 0);
  ::close(tmp);
  ASSERT_TRUE(board_->writeTranscript(path));
  std::ifstream in(path);
  std::string first;
  std::getline(in, first);
  // A line is kind, detail and hex bytes with tabs between them. An open has no bytes, so its line
  // ends with the second tab.
  EXPECT_EQ(first, "open\t/dev/video0 -> fd 5000\t");
  std::string second;
  std::getline(in, second);
  EXPECT_EQ(second.rfind("ioctl\t/dev/video0 VIDIOC_QUERYCAP -> 0\t757663766964656f00", 0), 0u) << second;
  std::remove(path);
}

// --- sysfs and /dev agree ------------------------------------------------------------

TEST_F(Board, SysfsAgreesWithDevForEveryNode) {
  load("mixed.json");
  std::vector<std::string> dev;
  ASSERT_TRUE(platform().listDirectory("/dev", dev));
  // Counts the nodes really compared. Without it the loop could skip everything through its
  // continue and still pass.
  int checked = 0;
  for (const auto& name : dev) {
    struct stat st {};
    ASSERT_EQ(platform().stat(("/dev/" + name).c_str(), &st), 0) << name;
    if (name == "v4l") continue;  // udev's folder of persistent names
    ASSERT_TRUE(S_ISCHR(st.st_mode)) << name;
    std::string sysDev;
    if (name.rfind("video", 0) == 0 || name.rfind("v4l-subdev", 0) == 0)
      sysDev = file("/sys/class/video4linux/" + name + "/dev");
    else if (name.rfind("i2c-", 0) == 0)
      sysDev = file("/sys/class/i2c-dev/" + name + "/dev");
    else
      continue;
    // sysfs gives the device number as "major:minor" and a newline, so it is built in the same
    // form from what stat reports.
    EXPECT_EQ(sysDev, std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) + "\n") << name;
    ++checked;
  }
  // 2 + 4 + 4 + 1 = 11. Media devices are in /dev too, but they fall into the last branch and are
  // not counted.
  EXPECT_EQ(checked, 2 + 4 + 4 + 1);  // MIPI video, USB video, sub-devices, I2C bus 9
  // udev's persistent names lead to the same nodes.
  std::vector<std::string> byId;
  ASSERT_TRUE(platform().listDirectory("/dev/v4l/by-id", byId));
  EXPECT_EQ(byId.front(), "usb-Optavo_Optavo_AP1302_USB_Camera_AP1302-000123-video-index0");
  struct stat viaLink {}, direct {};
  ASSERT_EQ(platform().stat(("/dev/v4l/by-id/" + byId.front()).c_str(), &viaLink), 0);
  ASSERT_EQ(platform().stat("/dev/video2", &direct), 0);
  // stat follows the persistent name, so equal device numbers mean that the link leads to
  // /dev/video2 itself.
  EXPECT_EQ(viaLink.st_rdev, direct.st_rdev);

  // A USB camera's sysfs, as the identity queries read it.
  EXPECT_EQ(file("/sys/class/video4linux/video2/device/../serial"), "AP1302-000123\n");
  const std::string uevent = file("/sys/class/video4linux/video2/device/uevent");
  // The newlines on both sides make this match a whole line and not part of a longer one.
  EXPECT_NE(uevent.find("\nPRODUCT=4b4/c3/1\n"), std::string::npos) << uevent;
  EXPECT_EQ(file("/sys/class/video4linux/video2/name"), "Optavo AP1302 USB Camera\n");
  char link[256];
  ASSERT_GT(platform().readlink("/sys/class/video4linux/video2", link, sizeof link), 0);
  EXPECT_STREQ(link, "../../devices/platform/bus@0/3610000.usb/usb2/2-1/2-1:1.0/video4linux/video2");
  ASSERT_GT(platform().readlink("/sys/class/video4linux/video2/device", link, sizeof link), 0);
  EXPECT_STREQ(link, "../../../2-1:1.0");
  struct stat st {};
  // lstat looks at the entry itself and sees a link; stat follows it and sees the device folder.
  // Code that tells the two apart needs both answers.
  ASSERT_EQ(platform().lstat("/sys/class/video4linux/video2", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(platform().stat("/sys/class/video4linux/video2", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // A MIPI sensor's sub-device sits on its I2C client.
  EXPECT_EQ(file("/sys/class/video4linux/v4l-subdev0/device/name"), "qams\n");
}

TEST_F(Board, PathsOutsideTheBoardAreTheRealSystems) {
  loadText(R"({"files":{"/etc/camera/ipu_adl/sensors/qams.xml":"<x/>"}})");
  char path[] = "/tmp/sim_real_XXXXXX";
  int tmp = mkstemp(path);
  ASSERT_GE(tmp, 0);
  ASSERT_EQ(::write(tmp, "real", 4), 4);
  ::close(tmp);
  // The temporary file is not in the description, so it is read from the real file system; the XML
  // file is served from the description.
  EXPECT_EQ(file(path), "real");
  EXPECT_EQ(file("/etc/camera/ipu_adl/sensors/qams.xml"), "<x/>");
  std::string missing;
  // sysfs belongs to the board even when it lists no camera, so this fails also on a machine that
  // has a real one.
  EXPECT_FALSE(platform().readFile("/sys/class/video4linux/video0/name", missing));
  // Reading and closing have to work on a real descriptor too, not just on those the board gives
  // out.
  UniqueFd fd(platform().open(path, O_RDONLY));
  ASSERT_TRUE(fd.valid());
  char text[8] = {};
  EXPECT_EQ(platform().read(fd.get(), text, sizeof text), 4);
  fd.reset();
  std::remove(path);
}

// --- Commands ------------------------------------------------------------------------

TEST_F(Board, ListDevicesGroupsNodesByBusInfo) {
  // The two USB cameras show the grouping: capture, metadata and media node share one bus info and
  // so one heading. The MIPI nodes end in :0 and :1 and each get their own.
  load("mixed.json");
  std::string out;
  ASSERT_EQ(platform().run({"v4l2-ctl", "--list-devices"}, out), 0);
  EXPECT_EQ(out,
            "NVIDIA Tegra Video Input Device (platform:tegra-capture-vi):\n\t/dev/media0\n\n"
            "vi-output, qams 9-003c (platform:tegra-capture-vi:0):\n\t/dev/video0\n\n"
            "vi-output, qams 9-003d (platform:tegra-capture-vi:1):\n\t/dev/video1\n\n"
            "Optavo AP1302 USB Camera (usb-3610000.usb-1):\n\t/dev/video2\n\t/dev/video3\n\t/dev/media1\n\n"
            "Optavo JMS-AR0234 USB Camera (usb-3610000.usb-2):\n\t/dev/video4\n\t/dev/video5\n\t/dev/media2\n\n");
}

TEST_F(Board, ImxBoardAnswersTheSubdeviceNamePipelineAndTheCsiMarker) {
  load("imx8mm.json");
  std::string devices;
  ASSERT_EQ(platform().run({"v4l2-ctl", "--list-devices"}, devices), 0);
  EXPECT_NE(devices.find("MX6S"), std::string::npos) << devices;
  std::string names;
  // The board has to expand the wildcard itself. The names come in the order of the sub-device
  // numbers, one a line.
  ASSERT_EQ(platform().run({"sh", "-c", "cat /sys/class/video4linux/v4l-subdev*/name"}, names), 0);
  EXPECT_EQ(names, "qams 2-003c\nmxc-mipi-csi2.0\n");
  std::string direct;
  ASSERT_EQ(platform().run({"cat", "/sys/class/video4linux/v4l-subdev0/name"}, direct), 0);
  EXPECT_EQ(direct, "qams 2-003c\n");
}

TEST_F(Board, JlkCameraIsAQamsModuleBehindACardNamedJlk) {
  load("usb-jlk.json");
  std::string cards;
  ASSERT_EQ(platform().run({"cat", "/sys/class/video4linux/video0/name"}, cards), 0);
  EXPECT_EQ(cards, "Optavo JLK-AR0234 USB Camera\n");
  // The cast gives null for any other device model, so this proves the kind of module behind the
  // camera and not just that something answers at 0x48.
  EXPECT_TRUE(std::dynamic_pointer_cast<optavo::sim::QamsModule>(board_->cameraI2cDevice("/dev/video0", 0x48)));
}

TEST_F(Board, UdevadmAndUeventPipelinesGiveSpeedAndProduct) {
  load("usb-qams.json");
  std::string walk;
  ASSERT_EQ(platform().run({"sh", "-c", "udevadm info -a -n /dev/video0 |grep '{speed}'"}, walk), 0);
  // The camera's own speed comes first, then its root hub's.
  EXPECT_EQ(walk, "    ATTRS{speed}==\"5000\"\n    ATTRS{speed}==\"5000\"\n");
  std::string product;
  ASSERT_EQ(platform().run({"sh", "-c", "cat /sys/class/video4linux/video0/device/uevent | grep 'PRODUCT'"}, product), 0);
  EXPECT_EQ(product, "PRODUCT=4b4/c5/2\n");
  std::string record;
  ASSERT_EQ(platform().run({"udevadm", "info", "--query=property", "--name=/dev/video0"}, record), 0);
  EXPECT_NE(record.find("ID_SERIAL_SHORT=JMS0000456\n"), std::string::npos) << record;
  EXPECT_NE(record.find("MAJOR=81\nMINOR=0\n"), std::string::npos) << record;
  // An unknown device gives udevadm's own exit status, 4. It is different from -1, which means
  // that the program could not be run.
  EXPECT_EQ(platform().run({"udevadm", "info", "-n", "/dev/video7"}, record), 4);
  std::string grepped;
  ASSERT_EQ(platform().run({"grep", "-E", "^(PRODUCT|DRIVER)=", "/sys/class/video4linux/video0/device/uevent"}, grepped), 0);
  // The lines come in the order of the file, DRIVER first, although the pattern names PRODUCT
  // first.
  EXPECT_EQ(grepped, "DRIVER=uvcvideo\nPRODUCT=4b4/c5/2\n");
  // grep found no line, which is status 1 and not an error of the command.
  EXPECT_EQ(platform().run({"grep", "NOPE", "/sys/class/video4linux/video0/device/uevent"}, grepped), 1);
  std::string none;
  EXPECT_EQ(platform().run({"ffmpeg", "-version"}, none), -1);
}

TEST_F(Board, MissingProgramsCannotRun) {
  loadText(R"({"missingPrograms":["v4l2-ctl"],"usbCameras":[{"card":"c"}]})");
  std::string out;
  // Run directly, the program cannot be started and the result is -1. Through sh the shell itself
  // does start, and reports the missing command with its usual status 127.
  EXPECT_EQ(platform().run({"v4l2-ctl", "--list-devices"}, out), -1);
  EXPECT_EQ(platform().run({"sh", "-c", "v4l2-ctl --list-devices"}, out), 127);
  // The shell's complaint is not part of the captured output, so a caller sees the failure in the
  // status alone.
  EXPECT_TRUE(out.empty());
}

// --- Camera colours --------------------------------------------------------------------

TEST_F(Board, EachCameraHasItsOwnColourByCaptureNode) {
  load("mixed.json");
  uint8_t rgb[3] = {};
  ASSERT_TRUE(optavo::sim::cameraColourForNode("/dev/video0", rgb));
  EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 3), (std::vector<uint8_t>{220, 40, 40}));
  ASSERT_TRUE(optavo::sim::cameraColourForNode("/dev/video4", rgb));
  EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 3), (std::vector<uint8_t>{30, 120, 250}));
  // Colours belong to capture nodes. Number 5 is the second node of the camera at number 4 and
  // carries no picture.
  EXPECT_FALSE(optavo::sim::cameraColourForNode("/dev/video5", rgb));  // a metadata node
  board_->uninstall();
  // Without a board there is no colour to report, so the lookup fails, unlike resolveSource, which
  // then falls back to a grey camera.
  EXPECT_FALSE(optavo::sim::cameraColourForNode("/dev/video0", rgb));
}

}  // namespace
