/*
 * Copies the kernel's media controller graph into linked entity, pad and link objects, which can
 * then be searched and whose links can be switched. The populate call opens the node, reads the
 * topology until its version holds still, builds entities, pads and links in that order because
 * each step looks up the objects of the one before, and closes the node again. The objects belong
 * to objects_, so pointers to them end with the next populate or clear. Searches use the copy
 * alone, but changing a link needs the node reopened first.
 */
#include "device/MediaGraph.h"

#include <fcntl.h>
#include <linux/media.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <regex>

#include "OpLog.h"
#include "platform/Platform.h"

namespace optavo::media {

namespace {

// A topology larger than this is not a camera board's; refusing it keeps a
// misbehaving driver from making us allocate without bound.
constexpr uint32_t kMaxTopologyObjects = 4096;
// Attempts to read a topology that keeps changing under us.
constexpr int kMaxTopologyReads = 16;

// The same word also carries the enabled and immutable bits, so the link kind has to be masked out
// before it is compared.
uint32_t linkType(uint32_t flags) { return flags & MEDIA_LNK_FL_LINK_TYPE; }

std::string fixedText(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Name of the /dev entry that carries the device number, or empty text.
// A symbolic link's target text is the name (the node it stands for).
std::string lookupDeviceNode(uint32_t major, uint32_t minor) {
  try {
    std::vector<std::string> names;
    if (!platform().listDirectory("/dev", names)) {
      std::cerr << "Failed to open directory: " << std::strerror(errno) << std::endl;
      return {};
    }
    for (const auto& entry : names) {
      const std::string path = "/dev/" + entry;
      // lstat looks at the entry itself, so a link can be told from a device node; other kinds of
      // entry are skipped.
      struct stat st {};
      if (platform().lstat(path.c_str(), &st) != 0) continue;
      std::string name = entry;
      if (S_ISLNK(st.st_mode)) {
        char target[4096];
        if (platform().readlink(path.c_str(), target, sizeof target) < 0) continue;
        name = target;
      } else if (!S_ISCHR(st.st_mode)) {
        continue;
      }
      // stat follows the link to the node it names.
      if (platform().stat(path.c_str(), &st) != 0) continue;
      // The first match in directory order wins.
      if (major == ::major(st.st_rdev) && minor == ::minor(st.st_rdev)) return name;
    }
  } catch (const std::exception& e) {
    std::cerr << "Exception while processing: " << e.what() << std::endl;
  }
  // Empty text does not stop populate: the entity keeps its major and minor numbers, and
  // getEntityByVideoNode searches by those.
  return {};
}

// Finds a record by id in one of the topology arrays.
template <typename Record>
const Record* findById(const std::vector<Record>& records, uint32_t id) {
  // The returned pointer refers into the vector and ends when the vector is resized or reassigned.
  for (const auto& r : records)
    if (r.id == id) return &r;
  return nullptr;
}

}  // namespace

const char* mediaEntityTypeToString(MediaEntity::Type type) {
  switch (type) {
    case MediaEntity::Type::Invalid:
      return "Invalid";
    case MediaEntity::Type::MediaEntity:
      return "MediaEntity";
    case MediaEntity::Type::V4L2Subdevice:
      return "V4L2Subdevice";
    case MediaEntity::Type::V4L2VideoDevice:
      return "V4L2VideoDevice";
  }
  // Reached just for a value outside the enumeration; leaving default out of the switch lets the
  // compiler warn about a type added later.
  return "Unknown";
}

// ---- MediaEntity ----------------------------------------------------------

MediaPad* MediaEntity::getPadByIndex(uint32_t index) const {
  // The index numbers a pad within its entity, while the id used below is unique in the whole
  // graph. Link requests to the kernel name pads by index.
  for (MediaPad* pad : pads_)
    if (pad->index() == index) return pad;
  return nullptr;
}

MediaPad* MediaEntity::getPadById(uint32_t id) const {
  for (MediaPad* pad : pads_)
    if (pad->id() == id) return pad;
  return nullptr;
}

// The path is opened only to test it, and the descriptor closes on return. A failed open gives the
// negative errno and keeps the previous path.
int MediaEntity::setDeviceNode(const std::string& path) {
  UniqueFd fd(platform().open(path.c_str(), O_RDWR));
  if (!fd.valid()) return -errno;
  deviceNode_ = path;
  return 0;
}

// ---- MediaLink ------------------------------------------------------------

int MediaLink::setEnabled(bool enable) {
  // Changes the enabled bit and passes the remaining flags through. The stored flags follow only
  // after the kernel has accepted the request, so the copy does not drift from the device.
  uint32_t flags = enable ? (flags_ | MEDIA_LNK_FL_ENABLED) : (flags_ & ~MEDIA_LNK_FL_ENABLED);
  int ret = device()->setupLink(this, flags);
  if (ret == 0) flags_ = flags;
  return ret;
}

// ---- MediaDevice ----------------------------------------------------------

MediaDevice::MediaDevice(std::string deviceNode) : deviceNode_(std::move(deviceNode)) {}

MediaDevice::~MediaDevice() {
  close();
  clear();
}

// Every object is deleted through objects_, which owns them; entities_ holds plain pointers to
// some of the same objects and must be emptied with it. Pointers handed out earlier are invalid
// afterwards.
void MediaDevice::clear() {
  for (auto& [id, object] : objects_) delete object;
  objects_.clear();
  entities_.clear();
  visited_.clear();
  valid_ = false;
}

// Takes ownership whatever the outcome. On a duplicate id the object is deleted on return, so the
// caller must not touch it after false; on success the map becomes the owner and the guard lets
// go.
bool MediaDevice::addObject(MediaObject* object) {
  std::unique_ptr<MediaObject> owned(object);
  if (!objects_.emplace(object->id(), object).second) {
    OPLOG_ERROR("Duplicate media object id %u in %s", object->id(), deviceNode_.c_str());
    return false;
  }
  owned.release();
  return true;
}

int MediaDevice::open() {
  // A second open would lose the first descriptor, so it is refused with -EBUSY.
  if (fd_ >= 0) return -EBUSY;
  int fd = platform().open(deviceNode_.c_str(), O_RDWR);
  if (fd < 0) return -errno;
  fd_ = fd;
  return 0;
}

void MediaDevice::close() {
  if (fd_ < 0) return;
  // The lock is dropped while the descriptor is still there, which also resets locked_. Closing a
  // closed device does nothing.
  if (locked_) unlock();
  platform().close(fd_);
  fd_ = -1;
}

// Marks the device as in use and leaves it open until release. It fails if already acquired, and
// also if the node is already open, because open then reports busy.
bool MediaDevice::acquire() {
  if (acquired_) return false;
  if (open() != 0) return false;
  acquired_ = true;
  return true;
}

void MediaDevice::release() {
  close();
  acquired_ = false;
}

// Needs an open node. With LOCK_NB the call returns false at once instead of waiting when another
// holder has the lock.
bool MediaDevice::lock() {
  if (fd_ < 0) return false;
  // Advisory lock among processes that share the board's media node.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return false;
  locked_ = true;
  return true;
}

void MediaDevice::unlock() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  locked_ = false;
}

// The old graph is dropped first, so after any failure the object is empty rather than stale. Open
// errors are returned as they are; later failures give -EINVAL. The node must be closed on entry,
// otherwise the result is -EBUSY.
int MediaDevice::populate() {
  clear();

  int ret = open();
  if (ret < 0) return ret;

  struct Topology {
    std::vector<media_v2_entity> entities;
    std::vector<media_v2_interface> interfaces;
    std::vector<media_v2_pad> pads;
    std::vector<media_v2_link> links;
  } topo;

  bool ok = false;
  // The loop runs once; it exists so that break can jump to the shared close and cleanup below
  // with ok still false.
  do {
    media_device_info info;
    std::memset(&info, 0, sizeof info);
    if (platform().ioctl(fd_, MEDIA_IOC_DEVICE_INFO, &info) != 0) {
      OPLOG_DEBUG("MEDIA_IOC_DEVICE_INFO failed on %s: %s", deviceNode_.c_str(), std::strerror(errno));
      break;
    }
    driver_ = fixedText(info.driver, sizeof info.driver);
    model_ = fixedText(info.model, sizeof info.model);
    mediaVersion_ = info.media_version;
    hwRevision_ = info.hw_revision;

    // The first read learns the counts; each further read passes arrays of
    // the counts the previous read reported, until the version holds still.
    media_v2_topology query;
    std::memset(&query, 0, sizeof query);
    if (platform().ioctl(fd_, MEDIA_IOC_G_TOPOLOGY, &query) != 0) {
      OPLOG_DEBUG("MEDIA_IOC_G_TOPOLOGY failed on %s: %s", deviceNode_.c_str(), std::strerror(errno));
      break;
    }
    bool settled = false;
    for (int attempt = 0; attempt < kMaxTopologyReads && !settled; ++attempt) {
      // Checked before the arrays are allocated, because the counts come straight from the driver.
      if (query.num_entities > kMaxTopologyObjects || query.num_interfaces > kMaxTopologyObjects ||
          query.num_pads > kMaxTopologyObjects || query.num_links > kMaxTopologyObjects) {
        OPLOG_ERROR("Topology of %s is too large", deviceNode_.c_str());
        break;
      }
      const uint64_t version = query.topology_version;
      topo.entities.assign(query.num_entities, media_v2_entity{});
      topo.interfaces.assign(query.num_interfaces, media_v2_interface{});
      topo.pads.assign(query.num_pads, media_v2_pad{});
      topo.links.assign(query.num_links, media_v2_link{});

      // The kernel writes directly into the vectors, so they must not be resized between taking
      // these pointers and the ioctl.
      media_v2_topology next;
      std::memset(&next, 0, sizeof next);
      next.num_entities = query.num_entities;
      next.ptr_entities = reinterpret_cast<uintptr_t>(topo.entities.data());
      next.num_interfaces = query.num_interfaces;
      next.ptr_interfaces = reinterpret_cast<uintptr_t>(topo.interfaces.data());
      next.num_pads = query.num_pads;
      next.ptr_pads = reinterpret_cast<uintptr_t>(topo.pads.data());
      next.num_links = query.num_links;
      next.ptr_links = reinterpret_cast<uintptr_t>(topo.links.data());
      if (platform().ioctl(fd_, MEDIA_IOC_G_TOPOLOGY, &next) != 0) {
        // The graph grew since it was counted: count again.
        if (errno == ENOSPC) {
          std::memset(&query, 0, sizeof query);
          // The fresh counts are used in the next round, which still uses up one of the limited
          // attempts.
          if (platform().ioctl(fd_, MEDIA_IOC_G_TOPOLOGY, &query) == 0) continue;
        }
        OPLOG_DEBUG("MEDIA_IOC_G_TOPOLOGY failed on %s: %s", deviceNode_.c_str(), std::strerror(errno));
        break;
      }
      // A device never fills more records than it was given room for; it
      // may report fewer.
      if (next.num_entities > topo.entities.size() || next.num_interfaces > topo.interfaces.size() ||
          next.num_pads > topo.pads.size() || next.num_links > topo.links.size()) {
        query = next;
        continue;
      }
      // Cuts off the unused zeroed records, which would otherwise be read as objects with id 0.
      topo.entities.resize(next.num_entities);
      topo.interfaces.resize(next.num_interfaces);
      topo.pads.resize(next.num_pads);
      topo.links.resize(next.num_links);
      // Settled means two reads in a row saw the same version. If the counting read gave version 5
      // and this one gives 6, the arrays are read again with the newer counts.
      settled = next.topology_version == version;
      query = next;
    }
    if (!settled) break;

    // Entities, with the device node of their interface.
    bool built = true;
    for (const auto& e : topo.entities) {
      const media_v2_interface* intf = nullptr;
      for (const auto& l : topo.links) {
        // An interface link runs from the interface to the entity, so the entity is the sink. The
        // first such link decides the entity's device node.
        if (linkType(l.flags) == MEDIA_LNK_FL_INTERFACE_LINK && l.sink_id == e.id) {
          intf = findById(topo.interfaces, l.source_id);
          if (!intf) {
            OPLOG_ERROR("Interface link %u of %s names no interface", l.id, deviceNode_.c_str());
            built = false;
          }
          break;
        }
      }
      // The break above leaves just the search through the links; this one ends the entity loop.
      if (!built) break;

      MediaEntity::Type type = MediaEntity::Type::MediaEntity;
      uint32_t major = 0;
      uint32_t minor = 0;
      std::string node;
      // Without an interface the entity stays a plain MediaEntity with device number 0:0. An
      // interface that is neither a V4L video node nor a sub-device makes it Invalid, also with
      // 0:0.
      if (intf) {
        if (intf->intf_type == MEDIA_INTF_T_V4L_VIDEO || intf->intf_type == MEDIA_INTF_T_V4L_SUBDEV) {
          type = intf->intf_type == MEDIA_INTF_T_V4L_VIDEO ? MediaEntity::Type::V4L2VideoDevice
                                                           : MediaEntity::Type::V4L2Subdevice;
          major = intf->devnode.major;
          minor = intf->devnode.minor;
          node = lookupDeviceNode(major, minor);
        } else {
          type = MediaEntity::Type::Invalid;
        }
      }
      auto* entity =
          new MediaEntity(this, e.id, fixedText(e.name, sizeof e.name), e.function, type, major, minor, node);
      // Registered before it joins entities_: a rejected entity has already been deleted and must
      // not stay in that list.
      if (!addObject(entity)) {
        built = false;
        break;
      }
      entities_.push_back(entity);
    }

    // Pads, each appended to its entity.
    for (size_t i = 0; built && i < topo.pads.size(); ++i) {
      const auto& p = topo.pads[i];
      // At this point objects_ holds the entities and the pads added so far. The cast turns an id
      // that belongs to a pad into null, so it is refused like an unknown id.
      auto it = objects_.find(p.entity_id);
      auto* entity = it == objects_.end() ? nullptr : dynamic_cast<MediaEntity*>(it->second);
      if (!entity) {
        OPLOG_ERROR("Pad %u of %s belongs to no entity", p.id, deviceNode_.c_str());
        built = false;
        break;
      }
      auto* pad = new MediaPad(this, p.id, p.index, entity, p.flags);
      if (!addObject(pad)) {
        built = false;
        break;
      }
      entity->addPad(pad);
    }

    // Data links between pads; ancillary links between entities.
    for (size_t i = 0; built && i < topo.links.size(); ++i) {
      const auto& l = topo.links[i];
      // Interfaces are not stored in objects_, so the source of an interface link is null here.
      // That is no error, which is why null is tested inside the cases and not before the switch.
      auto source = objects_.find(l.source_id);
      auto sink = objects_.find(l.sink_id);
      MediaObject* from = source == objects_.end() ? nullptr : source->second;
      MediaObject* to = sink == objects_.end() ? nullptr : sink->second;
      switch (linkType(l.flags)) {
        case MEDIA_LNK_FL_DATA_LINK: {
          // Casting null gives null, so the single test below covers both a missing object and one
          // of the wrong kind.
          auto* fromPad = dynamic_cast<MediaPad*>(from);
          auto* toPad = dynamic_cast<MediaPad*>(to);
          if (!fromPad || !toPad) {
            OPLOG_ERROR("Data link %u of %s does not join two pads", l.id, deviceNode_.c_str());
            built = false;
            // Leaves the switch only; the loop itself stops because its condition tests built.
            break;
          }
          auto* link = new MediaLink(this, l.id, fromPad, toPad, l.flags);
          if (!addObject(link)) {
            built = false;
            break;
          }
          // The link is attached to both of its pads, so a pad's list mixes incoming and outgoing
          // links. Code that walks the list has to compare source() or sink() to tell them apart.
          fromPad->addLink(link);
          toPad->addLink(link);
          break;
        }
        case MEDIA_LNK_FL_ANCILLARY_LINK: {
          auto* fromEntity = dynamic_cast<MediaEntity*>(from);
          auto* toEntity = dynamic_cast<MediaEntity*>(to);
          if (!fromEntity || !toEntity) {
            OPLOG_ERROR("Ancillary link %u of %s does not join two entities", l.id, deviceNode_.c_str());
            built = false;
            break;
          }
          // Recorded in one direction, from source entity to sink entity.
          fromEntity->addAncillaryEntity(toEntity);
          break;
        }
        default:  // interface links were used above; other kinds are not ours
          break;
      }
    }
    ok = built;
  } while (false);

  // The descriptor is closed on success as well as on failure.
  close();
  if (!ok) {
    clear();
    return -EINVAL;
  }
  valid_ = true;
  return 0;
}

// Accepts the -1 that the sensor search returns for no match and gives null for it. The id of a
// pad or link gives null too.
MediaEntity* MediaDevice::getEntityById(int id) const {
  if (id < 0) return nullptr;
  auto it = objects_.find(static_cast<uint32_t>(id));
  return it == objects_.end() ? nullptr : dynamic_cast<MediaEntity*>(it->second);
}

MediaEntity* MediaDevice::getEntityByName(const std::string& name) const {
  for (MediaEntity* e : entities_)
    if (e->name() == name) return e;
  return nullptr;
}

MediaEntity* MediaDevice::getEntityByVideoNode(uint32_t major, uint32_t minor) const {
  // The type test keeps out sub-devices, and entities without a device node, whose number is 0:0.
  for (MediaEntity* e : entities_)
    if (e->deviceMajor() == major && e->deviceMinor() == minor && e->type() == MediaEntity::Type::V4L2VideoDevice)
      return e;
  return nullptr;
}

int MediaDevice::getSensorEntityIdxByEntity(MediaEntity* entity) {
  // Marks left by an earlier search would make this one stop too soon.
  visited_.clear();
  return sensorSearchStep(entity);
}

// Searches depth-first towards the signal source and tests an entity's own name only after
// everything upstream has failed, so the match farthest from the start is preferred. For video <-
// receiver <- "qams 1-0054", the sensor's outgoing link leads back to itself, which is already
// visited; its name then matches and its id is passed back up. An entity without pads ends its
// branch.
int MediaDevice::sensorSearchStep(MediaEntity* entity) {
  // Inserting fails for an entity seen before, which stops the recursion on loops and on a pad's
  // own outgoing links.
  if (!entity || !visited_.insert(static_cast<int>(entity->id())).second) return -1;
  if (entity->pads().empty()) return -1;
  for (MediaPad* pad : entity->pads()) {
    for (MediaLink* link : pad->links()) {
      if (!link->source()) continue;
      int found = sensorSearchStep(link->source()->entity());
      if (found >= 0) return found;
    }
  }
  static const std::regex sensorName("(qami|qams|ov5640)");
  if (std::regex_search(entity->name(), sensorName)) return static_cast<int>(entity->id());
  return -1;
}

MediaLink* MediaDevice::link(const std::string& sourceName, uint32_t sourceIdx, const std::string& sinkName,
                             uint32_t sinkIdx) {
  // The three overloads narrow the request from names to entities to pads, and a part that is not
  // found at any stage gives null. If entities share a name, the first one is used.
  MediaEntity* source = getEntityByName(sourceName);
  MediaEntity* sink = getEntityByName(sinkName);
  if (!source || !sink) return nullptr;
  return link(source, sourceIdx, sink, sinkIdx);
}

MediaLink* MediaDevice::link(const MediaEntity* source, uint32_t sourceIdx, const MediaEntity* sink,
                             uint32_t sinkIdx) {
  if (!source || !sink) return nullptr;
  MediaPad* sourcePad = source->getPadByIndex(sourceIdx);
  MediaPad* sinkPad = sink->getPadByIndex(sinkIdx);
  if (!sourcePad || !sinkPad) return nullptr;
  return link(sourcePad, sinkPad);
}

MediaLink* MediaDevice::link(const MediaPad* source, const MediaPad* sink) {
  if (!source || !sink) return nullptr;
  // Pads are compared by address, so both must come from the current graph.
  for (MediaLink* l : source->links())
    if (l->source() == source && l->sink() == sink) return l;
  return nullptr;
}

// Needs the node open, since setupLink refuses otherwise. It stops at the first failure, leaving
// the links handled before it disabled.
int MediaDevice::disableLinks() {
  for (MediaEntity* entity : entities_) {
    for (MediaPad* pad : entity->pads()) {
      if (!(pad->flags() & MEDIA_PAD_FL_SOURCE)) continue;
      for (MediaLink* l : pad->links()) {
        // Skips links that arrive at this pad, so each link is handled once, from its source side.
        if (l->source() != pad) continue;
        // The kernel does not let immutable links change, and asking would end the loop with an
        // error.
        if (!(l->flags() & MEDIA_LNK_FL_ENABLED) || (l->flags() & MEDIA_LNK_FL_IMMUTABLE)) continue;
        int ret = l->setEnabled(false);
        if (ret < 0) return ret;
      }
    }
  }
  return 0;
}

int MediaDevice::setupLink(const MediaLink* l, uint32_t flags) {
  // A closed node gives -EBADF, which is the state populate leaves behind; call open or acquire
  // before changing links.
  if (!l || fd_ < 0) return -EBADF;
  media_link_desc desc;
  std::memset(&desc, 0, sizeof desc);
  desc.source.entity = l->source()->entity()->id();
  desc.source.index = static_cast<uint16_t>(l->source()->index());
  desc.source.flags = MEDIA_PAD_FL_SOURCE;
  desc.sink.entity = l->sink()->entity()->id();
  desc.sink.index = static_cast<uint16_t>(l->sink()->index());
  desc.sink.flags = MEDIA_PAD_FL_SINK;
  // These flags replace the link's state in the kernel. The stored copy is not updated here but in
  // setEnabled, once this returns 0.
  desc.flags = flags;
  if (platform().ioctl(fd_, MEDIA_IOC_SETUP_LINK, &desc) != 0) {
    // Saved first, because logging may itself change errno.
    int err = errno;
    OPLOG_ERROR("Failed to set up link on %s: %s", deviceNode_.c_str(), std::strerror(err));
    return -err;
  }
  return 0;
}

}  // namespace optavo::media
