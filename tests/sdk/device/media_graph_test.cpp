// The media-controller graph read from topology records: entities with their
// device nodes, the upstream sensor search (also on cycles), the topology
// that changes while it is read, and topologies that do not hold together.
//
// The simulated board only builds consistent graphs, so these tests serve
// the records themselves from a small media node of their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/media.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "device/MediaGraph.h"
#include "platform/Platform.h"

using optavo::media::MediaDevice;
using optavo::media::MediaEntity;

namespace {

// The only descriptor this node hands out. close and ioctl answer EBADF for any other, so a call
// on a wrong descriptor fails instead of passing unnoticed.
constexpr int kMediaFd = 7000;
// The link type sits in the top four flag bits and a data link is type 0, so this value differs
// from the interface link only by those bits being clear.
constexpr uint32_t kDataLink = MEDIA_LNK_FL_DATA_LINK | MEDIA_LNK_FL_ENABLED;
constexpr uint32_t kInterfaceLink = MEDIA_LNK_FL_INTERFACE_LINK | MEDIA_LNK_FL_ENABLED;

// Every record gets the camera sensor function, bridges and video outputs too. A search that went
// by function would therefore find a sensor in the first cycle test, where -1 is expected.
media_v2_entity entity(uint32_t id, const char* name) {
  media_v2_entity e{};
  e.id = id;
  std::strncpy(e.name, name, sizeof e.name - 1);
  e.function = MEDIA_ENT_F_CAM_SENSOR;
  return e;
}
media_v2_interface interface(uint32_t id, uint32_t type, uint32_t major, uint32_t minor) {
  media_v2_interface i{};
  i.id = id;
  i.intf_type = type;
  i.devnode.major = major;
  i.devnode.minor = minor;
  return i;
}
// The id is unique in the whole graph and is what links refer to; the index only counts within one
// entity and is what MediaDevice::link takes next to the entity name.
media_v2_pad pad(uint32_t id, uint32_t entityId, uint32_t flags, uint32_t index) {
  media_v2_pad p{};
  p.id = id;
  p.entity_id = entityId;
  p.flags = flags;
  p.index = index;
  return p;
}
// What the two ends mean depends on the flags: pads for a data link, interface and entity for an
// interface link, two entities for an ancillary link.
media_v2_link link(uint32_t id, uint32_t source, uint32_t sink, uint32_t flags) {
  media_v2_link l{};
  l.id = id;
  l.source_id = source;
  l.sink_id = sink;
  l.flags = flags;
  return l;
}

// Entities, interfaces, pads and links share one id space, so a record added to a fixture needs an
// id that none of the four vectors uses, unless the clash is the point of the test.
struct Topology {
  std::vector<media_v2_entity> entities;
  std::vector<media_v2_interface> interfaces;
  std::vector<media_v2_pad> pads;
  std::vector<media_v2_link> links;
};

// sensor "qams 9-003c" (1) -> bridge "nvcsi" (3) -> video "vi-output" (6),
// the video entity on /dev/video0 (81:0), the sensor on /dev/v4l-subdev0
// (81:1).
Topology cameraChain() {
  Topology t;
  t.entities = {entity(1, "qams 9-003c"), entity(3, "nvcsi--1"), entity(6, "vi-output, qams 9-003c")};
  t.interfaces = {interface(10, MEDIA_INTF_T_V4L_VIDEO, 81, 0), interface(11, MEDIA_INTF_T_V4L_SUBDEV, 81, 1)};
  t.pads = {pad(2, 1, MEDIA_PAD_FL_SOURCE, 0), pad(4, 3, MEDIA_PAD_FL_SINK, 0), pad(5, 3, MEDIA_PAD_FL_SOURCE, 1),
            pad(7, 6, MEDIA_PAD_FL_SINK, 0)};
  // Upstream from entity 6: pad 7, link 21, pad 5 on entity 3, then its sink pad 4, link 20 and
  // pad 2 on entity 1. The order matters too, because a rejection case edits links[2] as the
  // interface link of the video node.
  t.links = {link(20, 2, 4, kDataLink), link(21, 5, 7, kDataLink | MEDIA_LNK_FL_IMMUTABLE),
             link(22, 10, 6, kInterfaceLink), link(23, 11, 1, kInterfaceLink)};
  return t;
}

// One media node and a /dev with character devices and links.
class MediaNodePlatform : public optavo::SystemPlatform {
 public:
  struct DevEntry {
    std::string name;
    uint32_t major = 0, minor = 0;
    std::string linkTarget;  // non-empty: a symbolic link
  };

  Topology topology;
  std::string model = "NVIDIA Tegra Video Input Device";
  bool deviceInfoFails = false;
  int openErrno = 0;
  int versionChanges = 0;  // the version moves after this many answers
  // Runs after the answer has been handed over, so the caller holds the counts from before
  // whatever this changes.
  std::function<void()> onVersionChange;
  // The link stands before its target and listDirectory keeps this order; the deviceNode check on
  // the video entity relies on meeting cam0 first.
  std::vector<DevEntry> dev = {{"cam0", 0, 0, "video0"}, {"video0", 81, 0, ""}, {"v4l-subdev0", 81, 1, ""}};
  // Raised by open and lowered by close. A leaked descriptor leaves it above 0 and a double close
  // below, so the tests compare it with exactly 0.
  int openFds = 0;

  int open(const char* path, int) override {
    // The comma expression sets errno first and then returns -1, the way a failing system call
    // reports; the other overrides use the same form.
    if (std::string(path) != "/dev/media0") return errno = ENOENT, -1;
    if (openErrno) return errno = openErrno, -1;
    ++openFds;
    return kMediaFd;
  }
  int close(int fd) override {
    if (fd != kMediaFd) return errno = EBADF, -1;
    --openFds;
    return 0;
  }
  int ioctl(int fd, unsigned long request, void* arg) override {
    if (fd != kMediaFd) return errno = EBADF, -1;
    if (request == MEDIA_IOC_DEVICE_INFO) {
      if (deviceInfoFails) return errno = ENOTTY, -1;
      auto* info = static_cast<media_device_info*>(arg);
      // This name has 15 characters and the default model 31, so with the terminator they exactly
      // fill the 16 and 32 byte fields. Longer text would be cut by snprintf.
      std::snprintf(info->driver, sizeof info->driver, "%s", "tegra-camrtc-ca");
      std::snprintf(info->model, sizeof info->model, "%s", model.c_str());
      return 0;
    }
    if (request == MEDIA_IOC_G_TOPOLOGY) return answerTopology(*static_cast<media_v2_topology*>(arg));
    return errno = ENOTTY, -1;
  }
  int lstat(const char* path, struct stat* st) override { return statEntry(path, st, false); }
  int stat(const char* path, struct stat* st) override { return statEntry(path, st, true); }
  ssize_t readlink(const char* path, char* buffer, size_t size) override {
    const DevEntry* e = find(path);
    if (!e || e->linkTarget.empty() || size == 0) return errno = EINVAL, -1;
    // Size 0 is refused above because size - 1 would wrap around. For "video0" and a large buffer
    // n is 6; a buffer of 4 gets "vid" and the result 3.
    size_t n = std::min(size - 1, e->linkTarget.size());
    std::memcpy(buffer, e->linkTarget.data(), n);
    buffer[n] = '\0';
    return static_cast<ssize_t>(n);
  }
  bool listDirectory(const std::string& path, std::vector<std::string>& names) override {
    if (path != "/dev" && path != "/dev/") return false;
    for (const auto& e : dev) names.push_back(e.name);
    // The media node is listed but has no DevEntry, so stat and lstat on /dev/media0 answer
    // ENOENT.
    names.push_back("media0");
    return true;
  }

 private:
  uint64_t version_ = 1;

  // A zero pointer asks for the count only and succeeds. With a pointer, too small a count gives
  // ENOSPC, while a larger one is fine and only the existing records are written.
  template <typename T>
  static int fill(const std::vector<T>& records, uint32_t count, uint64_t pointer) {
    if (pointer) {
      if (count < records.size()) return ENOSPC;
      std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(pointer)), records.data(),
                  records.size() * sizeof(T));
    }
    return 0;
  }
  // As the kernel: nothing is copied back on failure.
  int answerTopology(media_v2_topology& answer) {
    media_v2_topology t = answer;
    int err = 0;
    // All four arrays are tried before the result is looked at. ENOSPC is the only possible error,
    // so the caller learns that something was too short but not which array.
    for (int e : {fill(topology.entities, t.num_entities, t.ptr_entities),
                  fill(topology.interfaces, t.num_interfaces, t.ptr_interfaces),
                  fill(topology.pads, t.num_pads, t.ptr_pads), fill(topology.links, t.num_links, t.ptr_links)})
      if (e) err = e;
    t.num_entities = static_cast<uint32_t>(topology.entities.size());
    t.num_interfaces = static_cast<uint32_t>(topology.interfaces.size());
    t.num_pads = static_cast<uint32_t>(topology.pads.size());
    t.num_links = static_cast<uint32_t>(topology.links.size());
    if (err) return errno = err, -1;
    // The answer carries the version from before the step below. With versionChanges at 2 the
    // successful answers report 1, 2, 3 and then stay at 3; a failed answer has returned already
    // and uses up no change.
    t.topology_version = version_;
    answer = t;
    if (versionChanges > 0) {
      --versionChanges;
      ++version_;
      if (onVersionChange) onVersionChange();
    }
    return 0;
  }
  const DevEntry* find(const char* path) const {
    std::string p = path;
    for (const auto& e : dev)
      if (p == "/dev/" + e.name) return &e;
    return nullptr;
  }
  // Follows one level of link, with the target taken relative to /dev. For /dev/cam0, lstat
  // reports a symbolic link without a device number, while stat goes on to video0 and reports
  // 81:0. A dangling link fails only when followed.
  int statEntry(const char* path, struct stat* st, bool follow) {
    const DevEntry* e = find(path);
    if (!e) return errno = ENOENT, -1;
    if (!e->linkTarget.empty()) {
      if (!follow) {
        *st = {};
        st->st_mode = S_IFLNK | 0777;
        return 0;
      }
      e = find(("/dev/" + e->linkTarget).c_str());
      if (!e) return errno = ENOENT, -1;
    }
    *st = {};
    st->st_mode = S_IFCHR | 0660;
    st->st_rdev = makedev(e->major, e->minor);
    return 0;
  }
};

// Each test gets its own node_, installed as the platform before the body runs. MediaDevice
// objects local to a test are destroyed before TearDown, so their calls still reach node_.
class MediaGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    node_.topology = cameraChain();
    optavo::setPlatform(&node_);
  }
  void TearDown() override { optavo::setPlatform(nullptr); }
  MediaNodePlatform node_;
};

TEST_F(MediaGraph, ReadsEntitiesNodesAndFindsTheSensor) {
  MediaDevice media("/dev/media0");
  ASSERT_EQ(media.populate(), 0);
  // populate closes the node itself; the lookups below work on what it has read.
  EXPECT_EQ(node_.openFds, 0);
  EXPECT_TRUE(media.isValid());
  EXPECT_EQ(media.model(), "NVIDIA Tegra Video Input Device");
  EXPECT_EQ(media.driver(), "tegra-camrtc-ca");
  ASSERT_EQ(media.entities().size(), 3u);

  MediaEntity* sensor = media.getEntityById(1);
  MediaEntity* bridge = media.getEntityByName("nvcsi--1");
  MediaEntity* video = media.getEntityByVideoNode(81, 0);
  ASSERT_TRUE(sensor && bridge && video);
  EXPECT_EQ(video->id(), 6u);
  EXPECT_EQ(video->type(), MediaEntity::Type::V4L2VideoDevice);
  EXPECT_EQ(sensor->type(), MediaEntity::Type::V4L2Subdevice);
  // No interface link points at the bridge, so it keeps the plain type and has no device node.
  EXPECT_EQ(bridge->type(), MediaEntity::Type::MediaEntity);
  // Reached first through the link /dev/cam0 -> video0: the link's target.
  EXPECT_EQ(video->deviceNode(), "video0");
  EXPECT_EQ(sensor->deviceNode(), "v4l-subdev0");
  EXPECT_EQ(bridge->deviceNode(), "");
  EXPECT_EQ(media.getEntityByVideoNode(81, 1), nullptr);  // a sub-device, not a video node
  ASSERT_EQ(bridge->pads().size(), 2u);
  EXPECT_EQ(bridge->pads()[0]->links().size(), 1u);
  EXPECT_EQ(media.link("qams 9-003c", 0, "nvcsi--1", 0), bridge->pads()[0]->links()[0]);
  // Direction counts: pad 0 of the bridge is its sink, so no link starts there.
  EXPECT_EQ(media.link("nvcsi--1", 0, "qams 9-003c", 0), nullptr);

  // The result is the entity id, not a position: the sensor is first in the list and yields 1. The
  // video entity's own name contains "qams 9-003c" as well, yet the search does not answer 6.
  EXPECT_EQ(media.getSensorEntityIdxByEntity(video), 1);
  EXPECT_EQ(media.getSensorEntityIdxByEntity(video), 1);  // the visited set starts afresh
  EXPECT_EQ(media.getSensorEntityIdxByEntity(nullptr), -1);
}

TEST_F(MediaGraph, SensorSearchEndsOnCyclesAndNeedsASensorName) {
  // Two bridges feeding each other; the video node hangs off the second.
  Topology t;
  t.entities = {entity(1, "bridge-a"), entity(2, "bridge-b"), entity(3, "vi-output")};
  t.interfaces = {interface(10, MEDIA_INTF_T_V4L_VIDEO, 81, 0)};
  t.pads = {pad(11, 1, MEDIA_PAD_FL_SINK, 0), pad(12, 1, MEDIA_PAD_FL_SOURCE, 1),
            pad(13, 2, MEDIA_PAD_FL_SINK, 0), pad(14, 2, MEDIA_PAD_FL_SOURCE, 1),
            pad(15, 2, MEDIA_PAD_FL_SOURCE, 2), pad(16, 3, MEDIA_PAD_FL_SINK, 0)};
  // Link 20 leads from a to b, link 21 from b back to a, and link 22 from b to the video entity.
  // Going upstream from entity 3 visits 2, then 1, then would reach 2 again without end if visited
  // entities were not remembered.
  t.links = {link(20, 12, 13, kDataLink), link(21, 14, 11, kDataLink), link(22, 15, 16, kDataLink),
             link(23, 10, 3, kInterfaceLink)};
  node_.topology = t;
  {
    MediaDevice media("/dev/media0");
    ASSERT_EQ(media.populate(), 0);
    EXPECT_EQ(media.getSensorEntityIdxByEntity(media.getEntityByVideoNode(81, 0)), -1);
  }

  // The same cycle with an ov5640 sensor feeding the first bridge.
  t.entities.push_back(entity(4, "ov5640 2-003c"));
  t.pads.push_back(pad(17, 4, MEDIA_PAD_FL_SOURCE, 0));
  // A second sink on bridge-a, next to the one in the cycle. The search has to go on to this pad
  // after the other leads back to a visited entity.
  t.pads.push_back(pad(18, 1, MEDIA_PAD_FL_SINK, 2));
  t.links.push_back(link(24, 17, 18, kDataLink));
  node_.topology = t;
  MediaDevice media("/dev/media0");
  ASSERT_EQ(media.populate(), 0);
  EXPECT_EQ(media.getSensorEntityIdxByEntity(media.getEntityByVideoNode(81, 0)), 4);
}

TEST_F(MediaGraph, TopologyThatChangesWhileReadIsReadAgain) {
  // After each of the first two answers another sensor appears: the arrays
  // sized from the last count are too short, and the graph is counted again.
  node_.versionChanges = 2;
  node_.onVersionChange = [this] {
    auto& t = node_.topology;
    // Gives fresh ids on each call: with 3 entities the new one is 130 and its pad 131, with 4
    // they are 140 and 141.
    uint32_t base = 100 + static_cast<uint32_t>(t.entities.size()) * 10;
    t.entities.push_back(entity(base, "qams 10-003c"));
    t.pads.push_back(pad(base + 1, base, MEDIA_PAD_FL_SOURCE, 0));
  };
  MediaDevice media("/dev/media0");
  ASSERT_EQ(media.populate(), 0);
  EXPECT_EQ(media.entities().size(), 5u);
  EXPECT_EQ(node_.openFds, 0);
}

TEST_F(MediaGraph, InconsistentTopologiesAreRejected) {
  const struct {
    const char* what;
    // Breaks one rule in an otherwise valid chain. Id 30 is free there and 99 belongs to nothing,
    // so a case using 30 fails for its ends or owner and not for its id.
    std::function<void(Topology&)> spoil;
  } cases[] = {
      {"duplicate entity id", [](Topology& t) { t.entities.push_back(entity(3, "again")); }},
      {"pad id of an entity", [](Topology& t) { t.pads.push_back(pad(1, 3, MEDIA_PAD_FL_SINK, 5)); }},
      {"pad of an unknown entity", [](Topology& t) { t.pads.push_back(pad(30, 99, MEDIA_PAD_FL_SINK, 0)); }},
      {"pad of a pad", [](Topology& t) { t.pads.push_back(pad(30, 2, MEDIA_PAD_FL_SINK, 0)); }},
      {"data link to an unknown pad", [](Topology& t) { t.links.push_back(link(30, 2, 99, kDataLink)); }},
      {"data link to an entity", [](Topology& t) { t.links.push_back(link(30, 2, 6, kDataLink)); }},
      {"duplicate link id", [](Topology& t) { t.links.push_back(link(20, 5, 7, kDataLink)); }},
      {"interface link to no interface", [](Topology& t) { t.links[2].source_id = 99; }},
      {"ancillary link between pads",
       [](Topology& t) { t.links.push_back(link(30, 2, 4, MEDIA_LNK_FL_ANCILLARY_LINK)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilt for every case, since spoil edits the topology in place and the damage would
    // otherwise add up.
    node_.topology = cameraChain();
    c.spoil(node_.topology);
    MediaDevice media("/dev/media0");
    EXPECT_EQ(media.populate(), -EINVAL);
    EXPECT_FALSE(media.isValid());
    // A rejected graph leaves nothing behind, not even the records that were valid before the bad
    // one.
    EXPECT_TRUE(media.entities().empty());
    EXPECT_EQ(media.getEntityById(1), nullptr);
    EXPECT_EQ(node_.openFds, 0);
  }

  // Unknown link kinds are not ours to judge; an ancillary link joins entities.
  node_.topology = cameraChain();
  node_.topology.links.push_back(link(30, 1, 3, MEDIA_LNK_FL_ANCILLARY_LINK));
  // Type 3 in the top bits is no known link kind. populate accepts the graph, and the count of 1
  // below shows that this link is not taken for an ancillary one.
  node_.topology.links.push_back(link(31, 1, 3, 3u << 28));
  MediaDevice media("/dev/media0");
  ASSERT_EQ(media.populate(), 0);
  ASSERT_EQ(media.getEntityById(1)->ancillaryEntities().size(), 1u);
  EXPECT_EQ(media.getEntityById(1)->ancillaryEntities()[0]->id(), 3u);
}

TEST_F(MediaGraph, NodeThatDoesNotOpenOrAnswer) {
  {
    node_.openErrno = EACCES;
    MediaDevice media("/dev/media0");
    EXPECT_EQ(media.populate(), -EACCES);
    EXPECT_TRUE(media.entities().empty());
    // The blocks share node_, so each switch is put back before the next block starts.
    node_.openErrno = 0;
  }
  {
    node_.deviceInfoFails = true;
    MediaDevice media("/dev/media0");
    // The ioctl fails with ENOTTY, but populate reports -EINVAL; only the failed open above passes
    // its own errno on. The node was open by then and must be closed again.
    EXPECT_EQ(media.populate(), -EINVAL);
    EXPECT_EQ(node_.openFds, 0);
    node_.deviceInfoFails = false;
  }
  {
    // Held open by this object already.
    MediaDevice media("/dev/media0");
    ASSERT_TRUE(media.acquire());
    EXPECT_FALSE(media.acquire());
    // populate needs to acquire the node itself, so it refuses while the object holds it and works
    // again after release.
    EXPECT_EQ(media.populate(), -EBUSY);
    media.release();
    EXPECT_EQ(node_.openFds, 0);
    EXPECT_EQ(media.populate(), 0);
  }
  EXPECT_EQ(node_.openFds, 0);
}

TEST(MediaEntityType, Names) {
  EXPECT_STREQ(optavo::media::mediaEntityTypeToString(MediaEntity::Type::Invalid), "Invalid");
  EXPECT_STREQ(optavo::media::mediaEntityTypeToString(MediaEntity::Type::MediaEntity), "MediaEntity");
  EXPECT_STREQ(optavo::media::mediaEntityTypeToString(MediaEntity::Type::V4L2Subdevice), "V4L2Subdevice");
  EXPECT_STREQ(optavo::media::mediaEntityTypeToString(MediaEntity::Type::V4L2VideoDevice), "V4L2VideoDevice");
  // A value outside the enumeration still yields a printable string rather than a null pointer.
  EXPECT_STREQ(optavo::media::mediaEntityTypeToString(static_cast<MediaEntity::Type>(7)), "Unknown");
}

}  // namespace
