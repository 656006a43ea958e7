// Fuzz target: the media-controller topology as the kernel hands it over.
// A fake platform behind the library's seam answers one media node: its
// device information, MEDIA_IOC_G_TOPOLOGY (counts, records and topology
// versions that may change between calls, as a graph that changes while it
// is read does), MEDIA_IOC_SETUP_LINK, and a /dev of character devices and
// links for the device-node lookup, all taken from the input. The graph is
// then queried the way discovery does.
//
// Checks: no node is left open, populate gives 0 or -22, a failed populate
// leaves an empty graph, and a sensor found upstream is an entity of the
// graph whose name names a sensor.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <linux/media.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "OpLog.h"
#include "device/MediaGraph.h"
#include "platform/Platform.h"

namespace {

// Turns each input into a small media graph and a /dev directory, held by a platform object that
// answers the library's system calls. The constructor consumes the input up front; later answers
// depend only on the stored records and on how many topology calls came before. The entry point
// installs the platform, populates a MediaDevice through it, walks entities, pads and links, and
// removes the platform again. Broken expectations trap, both in the entry point's checks and
// inside the platform when a descriptor is misused.
constexpr int kMediaFd = 7000;
constexpr const char* kMediaNode = "/dev/media0";

// Device numbers come from the same small range as those of the interfaces, so that lookups by
// number often find a match. A link's target is taken relative to /dev.
struct DevEntry {
  std::string name;
  mode_t type = S_IFCHR;
  uint32_t major = 0, minor = 0;
  std::string target;  // of a link
};

class FuzzPlatform : public optavo::SystemPlatform {
 public:
  // The order of these reads defines the input format, so moving one changes what saved inputs
  // mean. Once the input runs out, the provider returns the lowest value of each range, so a short
  // input still gives a valid, mostly empty graph.
  explicit FuzzPlatform(FuzzedDataProvider& in) {
    const uint8_t flags = in.ConsumeIntegral<uint8_t>();
    // Needs all four low bits, so only one flag byte in sixteen stops at the device information.
    // Each other fault has its own bit: 0x2F sets this one and countTooLow_.
    deviceInfoFails_ = (flags & 0x0F) == 0x0F;
    setupLinkFails_ = flags & 0x10;
    countTooLow_ = flags & 0x20;
    reportTooMany_ = flags & 0x40;
    // May be longer than the 32-byte model field; the ioctl then cuts it and leaves the field
    // without a NUL.
    model_ = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 40));
    for (int i = in.ConsumeIntegralInRange(0, 4); i > 0; --i)
      versions_.push_back(in.ConsumeIntegralInRange<uint8_t>(0, 3));

    const int entities = in.ConsumeIntegralInRange(0, 12);
    const int interfaces = in.ConsumeIntegralInRange(0, 8);
    const int pads = in.ConsumeIntegralInRange(0, 16);
    const int links = in.ConsumeIntegralInRange(0, 20);
    for (int i = 0; i < entities; ++i) {
      media_v2_entity e{};
      // Ids are one byte wide here and below, so that pads and links often refer to something that
      // exists, and duplicate ids can occur.
      e.id = in.ConsumeIntegral<uint8_t>();
      const std::string name = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, sizeof e.name));
      std::memcpy(e.name, name.data(), name.size());  // a full-length name has no NUL
      e.function = in.ConsumeIntegral<uint32_t>();
      entities_.push_back(e);
    }
    static const uint32_t kInterfaceTypes[] = {MEDIA_INTF_T_V4L_VIDEO, MEDIA_INTF_T_V4L_SUBDEV,
                                               MEDIA_INTF_T_DVB_FE, 0};
    for (int i = 0; i < interfaces; ++i) {
      media_v2_interface f{};
      f.id = in.ConsumeIntegral<uint8_t>();
      f.intf_type = in.PickValueInArray(kInterfaceTypes);
      f.devnode.major = in.ConsumeIntegralInRange<uint32_t>(0, 3) + 80;
      f.devnode.minor = in.ConsumeIntegralInRange<uint32_t>(0, 3);
      interfaces_.push_back(f);
    }
    for (int i = 0; i < pads; ++i) {
      media_v2_pad p{};
      p.id = in.ConsumeIntegral<uint8_t>();
      p.entity_id = in.ConsumeIntegral<uint8_t>();
      // Covers the sink and source bits in all combinations, including neither and both.
      p.flags = in.ConsumeIntegralInRange<uint32_t>(0, 3);
      p.index = in.ConsumeIntegralInRange<uint32_t>(0, 3);
      pads_.push_back(p);
    }
    for (int i = 0; i < links; ++i) {
      media_v2_link l{};
      l.id = in.ConsumeIntegral<uint8_t>();
      l.source_id = in.ConsumeIntegral<uint8_t>();
      l.sink_id = in.ConsumeIntegral<uint8_t>();
      // The upper part is the link type and the lower part the enabled and immutable bits: 1 and 3
      // give 0x10000003, an interface link with both set.
      l.flags = (in.ConsumeIntegralInRange<uint32_t>(0, 3) << 28) | in.ConsumeIntegralInRange<uint32_t>(0, 3);
      links_.push_back(l);
    }
    for (int i = in.ConsumeIntegralInRange(0, 4); i > 0; --i) {
      DevEntry d;
      d.name = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(1, 12));
      const int kind = in.ConsumeIntegralInRange(0, 2);
      d.type = kind == 0 ? S_IFCHR : kind == 1 ? S_IFLNK : S_IFREG;
      d.major = in.ConsumeIntegralInRange<uint32_t>(0, 3) + 80;
      d.minor = in.ConsumeIntegralInRange<uint32_t>(0, 3);
      if (d.type == S_IFLNK) d.target = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 12));
      dev_.push_back(d);
    }
  }

  int openNodes() const { return open_; }

  int open(const char* path, int) override {
    // The comma operator sets errno first and then yields the -1 that is returned.
    if (std::strcmp(path, kMediaNode) != 0) return errno = ENOENT, -1;
    // A second open is refused while the first is held, so open_ is only ever 0 or 1.
    if (open_ > 0) return errno = EBUSY, -1;
    ++open_;
    return kMediaFd;
  }
  int close(int fd) override {
    if (fd != kMediaFd || open_ == 0) __builtin_trap();  // closing what was never opened
    --open_;
    return 0;
  }
  int ioctl(int fd, unsigned long request, void* arg) override {
    if (fd != kMediaFd || open_ == 0) __builtin_trap();  // an ioctl on a closed node
    switch (request) {
      case MEDIA_IOC_DEVICE_INFO: {
        if (deviceInfoFails_) return errno = ENOTTY, -1;
        auto* info = static_cast<media_device_info*>(arg);
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->model, model_.data(), std::min(model_.size(), sizeof info->model));
        std::memcpy(info->driver, "fuzz", 4);
        return 0;
      }
      case MEDIA_IOC_G_TOPOLOGY:
        return topology(*static_cast<media_v2_topology*>(arg));
      case MEDIA_IOC_SETUP_LINK:
        return setupLinkFails_ ? (errno = EINVAL, -1) : 0;
      default:
        return errno = ENOTTY, -1;
    }
  }
  bool listDirectory(const std::string& path, std::vector<std::string>& names) override {
    if (path != "/dev" && path != "/dev/") return errno = ENOENT, false;
    for (const auto& d : dev_) names.push_back(d.name);
    return true;
  }
  int lstat(const char* path, struct stat* st) override { return statEntry(path, st, false); }
  int stat(const char* path, struct stat* st) override { return statEntry(path, st, true); }
  ssize_t readlink(const char* path, char* buffer, size_t size) override {
    const DevEntry* d = find(path);
    // Size 0 must be refused here, since size - 1 below would wrap around.
    if (!d || d->type != S_IFLNK || size == 0) return errno = EINVAL, -1;
    // Unlike the system call, this terminates the text: a 12-character target read into 8 bytes
    // gives 7 characters and a NUL, and returns 7.
    const size_t n = std::min(size - 1, d->target.size());
    std::memcpy(buffer, d->target.data(), n);
    buffer[n] = '\0';
    return static_cast<ssize_t>(n);
  }
  bool readFile(const std::string&, std::string&) override { return false; }
  int run(const std::vector<std::string>&, std::string&) override { return -1; }
  void sleepMs(unsigned) override {}
  void sleepUs(unsigned) override {}

 private:
  // The kernel's answer: counts and version; records only into arrays that
  // were given, and ENOSPC when a given array is too small.
  int topology(media_v2_topology& t) {
    // After the list is used up its last entry repeats, so the version settles: {1, 2} answers 1,
    // 2, 2 and so on. A caller that rereads until the version holds still can therefore finish.
    const uint64_t version =
        calls_ < versions_.size() ? versions_[calls_] : (versions_.empty() ? 0 : versions_.back());
    const bool first = calls_ == 0;
    ++calls_;
    t.topology_version = version;
    if (!fill(t.ptr_entities, t.num_entities, entities_) ||
        !fill(t.ptr_interfaces, t.num_interfaces, interfaces_) || !fill(t.ptr_pads, t.num_pads, pads_) ||
        !fill(t.ptr_links, t.num_links, links_))
      return errno = ENOSPC, -1;
    // A count that is stale by the time the records are asked for, or one
    // that claims more records than were written.
    const uint32_t less = countTooLow_ && first ? 1 : 0;
    // With both faults on, five entities are announced as 4 on the first call and as 6 on later
    // ones, though five records are written.
    const uint32_t more = reportTooMany_ && !first ? 1 : 0;
    t.num_entities = count(entities_, less, more);
    t.num_interfaces = count(interfaces_, less, more);
    t.num_pads = count(pads_, less, more);
    t.num_links = count(links_, less, more);
    return 0;
  }
  // Stops at zero before adding, because an empty list minus one would wrap to a huge count.
  template <typename Record>
  static uint32_t count(const std::vector<Record>& records, uint32_t less, uint32_t more) {
    const auto n = static_cast<uint32_t>(records.size());
    return (n >= less ? n - less : 0) + more;
  }
  // A null pointer means that only the count is wanted, so room is ignored. Otherwise room,
  // counted in records, is checked before anything is written.
  template <typename Record>
  static bool fill(uint64_t pointer, uint32_t room, const std::vector<Record>& records) {
    if (pointer == 0) return true;
    if (room < records.size()) return false;
    if (records.empty()) return true;
    std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(pointer)), records.data(),
                records.size() * sizeof(Record));
    return true;
  }
  // The first entry of a name hides later duplicates. The pointer stays valid because dev_ does
  // not change after construction.
  const DevEntry* find(const char* path) const {
    const std::string p = path;
    if (p.rfind("/dev/", 0) != 0) return nullptr;
    for (const auto& d : dev_)
      if (d.name == p.substr(5)) return &d;
    return nullptr;
  }
  int statEntry(const char* path, struct stat* st, bool follow) {
    const DevEntry* d = find(path);
    // There are at most four entries, so a chain without a loop ends within three hops. What is
    // still a link after four is a loop, and is reported as ENOENT.
    for (int hops = 0; d && follow && d->type == S_IFLNK && hops < 4; ++hops)
      d = find(("/dev/" + d->target).c_str());
    if (!d || (follow && d->type == S_IFLNK)) return errno = ENOENT, -1;
    std::memset(st, 0, sizeof *st);
    st->st_mode = d->type | 0660;
    if (d->type == S_IFCHR) st->st_rdev = makedev(d->major, d->minor);
    return 0;
  }

  bool deviceInfoFails_ = false, setupLinkFails_ = false, countTooLow_ = false, reportTooMany_ = false;
  std::string model_;
  std::vector<uint8_t> versions_;
  // Counts topology requests over the platform's whole life; it selects the version and which
  // count fault applies.
  size_t calls_ = 0;
  std::vector<media_v2_entity> entities_;
  std::vector<media_v2_interface> interfaces_;
  std::vector<media_v2_pad> pads_;
  std::vector<media_v2_link> links_;
  std::vector<DevEntry> dev_;
  int open_ = 0;
};

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  optavo::oplog().SetLogLevel(OP_LOG_OFF);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FuzzPlatform platform(in);
  // The inner block destroys the device while the platform is still installed, so any call its
  // destructor makes still has somewhere to go.
  optavo::setPlatform(&platform);
  {
    optavo::media::MediaDevice device(kMediaNode);
    const int result = device.populate();
    check(platform.openNodes() == 0);
    check(result == 0 || result == -EINVAL);
    if (result != 0) {
      check(device.getEntityById(0) == nullptr && device.getEntityByName("") == nullptr);
    } else {
      // Static, so the pattern is compiled once rather than for each input. The search is
      // case-sensitive and matches anywhere in a name.
      static const std::regex sensorName("(qami|qams|ov5640)");
      const auto& entities = device.entities();
      for (auto* e : entities) {
        // Demands the same object back, so the graph may not list two entities under one id even
        // when the input repeats it. Names may repeat, so the next check asks only for some match.
        check(device.getEntityById(static_cast<int>(e->id())) == e);
        check(device.getEntityByName(e->name()) != nullptr);
        if (auto* video = device.getEntityByVideoNode(e->deviceMajor(), e->deviceMinor()))
          check(video->type() == optavo::media::MediaEntity::Type::V4L2VideoDevice);
        // Despite its name the result is used as an entity id; a negative value means that no
        // sensor was found.
        const int sensor = device.getSensorEntityIdxByEntity(e);
        if (sensor >= 0) {
          auto* found = device.getEntityById(sensor);
          check(found != nullptr && std::regex_search(found->name(), sensorName));
        }
        (void)optavo::media::mediaEntityTypeToString(e->type());
        // Every pad is paired with every other and with itself. The link results are ignored: the
        // queries only have to survive odd graphs. The limit of 16 pads keeps this square small.
        for (auto* pad : e->pads()) {
          check(e->getPadById(pad->id()) == pad);
          for (auto* other : entities)
            for (auto* otherPad : other->pads()) (void)device.link(pad, otherPad);
        }
      }
      // Disabling links may rightly fail when setupLinkFails_ is set, so its result is not
      // checked, but the node must be closed either way.
      if (device.open() == 0) {
        (void)device.disableLinks();
        device.close();
      }
      check(platform.openNodes() == 0);
    }
  }
  // Must come before the return, which destroys the local platform the library points to.
  optavo::setPlatform(nullptr);
  return 0;
}
