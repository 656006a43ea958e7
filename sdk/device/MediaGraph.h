// The graph of one media controller (/dev/mediaN): its entities with their
// device nodes, their pads and the data links between them, read from the
// kernel's topology. Discovery uses it to find, for a video node, the camera
// sensor that feeds it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace optavo::media {

class MediaDevice;
class MediaEntity;
class MediaPad;
class MediaLink;

// Base of every member of a graph. Entities, pads and links share one id
// space, the kernel's object ids.
class MediaObject {
 public:
  virtual ~MediaObject() = default;
  MediaObject(const MediaObject&) = delete;
  MediaObject& operator=(const MediaObject&) = delete;

  MediaDevice* device() const { return device_; }
  uint32_t id() const { return id_; }

 protected:
  MediaObject(MediaDevice* device, uint32_t id) : device_(device), id_(id) {}

 private:
  MediaDevice* device_;
  uint32_t id_;
};

class MediaPad : public MediaObject {
 public:
  MediaPad(MediaDevice* device, uint32_t id, uint32_t index, MediaEntity* entity, uint32_t flags)
      : MediaObject(device, id), index_(index), entity_(entity), flags_(flags) {}

  uint32_t index() const { return index_; }
  MediaEntity* entity() const { return entity_; }
  uint32_t flags() const { return flags_; }
  const std::vector<MediaLink*>& links() const { return links_; }
  void addLink(MediaLink* link) { links_.push_back(link); }

 private:
  uint32_t index_;
  MediaEntity* entity_;
  uint32_t flags_;
  std::vector<MediaLink*> links_;
};

class MediaLink : public MediaObject {
 public:
  MediaLink(MediaDevice* device, uint32_t id, MediaPad* source, MediaPad* sink, uint32_t flags)
      : MediaObject(device, id), source_(source), sink_(sink), flags_(flags) {}

  MediaPad* source() const { return source_; }
  MediaPad* sink() const { return sink_; }
  uint32_t flags() const { return flags_; }
  // Enables or disables the link on the device; the flags change only when
  // the device accepted the change. 0 or a negative errno.
  int setEnabled(bool enable);

 private:
  MediaPad* source_;
  MediaPad* sink_;
  uint32_t flags_;
};

class MediaEntity : public MediaObject {
 public:
  enum class Type { Invalid = 0, MediaEntity = 1, V4L2Subdevice = 2, V4L2VideoDevice = 3 };

  MediaEntity(MediaDevice* device, uint32_t id, std::string name, uint32_t function, Type type, uint32_t major,
              uint32_t minor, std::string deviceNode)
      : MediaObject(device, id),
        name_(std::move(name)),
        function_(function),
        type_(type),
        major_(major),
        minor_(minor),
        deviceNode_(std::move(deviceNode)) {}

  const std::string& name() const { return name_; }
  uint32_t function() const { return function_; }
  Type type() const { return type_; }
  const std::string& deviceNode() const { return deviceNode_; }
  uint32_t deviceMajor() const { return major_; }
  uint32_t deviceMinor() const { return minor_; }
  const std::vector<MediaPad*>& pads() const { return pads_; }
  const std::vector<MediaEntity*>& ancillaryEntities() const { return ancillary_; }

  MediaPad* getPadByIndex(uint32_t index) const;
  MediaPad* getPadById(uint32_t id) const;
  // Records the path as the entity's device node when it opens for reading
  // and writing; 0 or the negative errno of the open.
  int setDeviceNode(const std::string& path);

  void addPad(MediaPad* pad) { pads_.push_back(pad); }
  void addAncillaryEntity(MediaEntity* entity) { ancillary_.push_back(entity); }

 private:
  std::string name_;
  uint32_t function_;
  Type type_;
  uint32_t major_;
  uint32_t minor_;
  std::string deviceNode_;
  std::vector<MediaPad*> pads_;
  std::vector<MediaEntity*> ancillary_;
};

const char* mediaEntityTypeToString(MediaEntity::Type type);

class MediaDevice {
 public:
  explicit MediaDevice(std::string deviceNode);
  ~MediaDevice();
  MediaDevice(const MediaDevice&) = delete;
  MediaDevice& operator=(const MediaDevice&) = delete;

  // Reads the device information and topology. 0; the negative errno of an
  // open that failed (-EBUSY when this object holds the node open already);
  // -EINVAL for a failing query or an inconsistent topology, which leaves an
  // empty, invalid graph. The node is closed again on return.
  int populate();
  bool isValid() const { return valid_; }

  const std::string& driver() const { return driver_; }
  const std::string& model() const { return model_; }
  const std::string& deviceNode() const { return deviceNode_; }
  uint32_t mediaVersion() const { return mediaVersion_; }
  uint32_t hwRevision() const { return hwRevision_; }
  const std::vector<MediaEntity*>& entities() const { return entities_; }

  MediaEntity* getEntityById(int id) const;
  MediaEntity* getEntityByName(const std::string& name) const;
  // The video-device entity whose interface carries this device number.
  MediaEntity* getEntityByVideoNode(uint32_t major, uint32_t minor) const;
  // Id of the first sensor upstream of the entity (depth first), or -1.
  // Sensors are recognised by name; every entity is visited at most once.
  int getSensorEntityIdxByEntity(MediaEntity* entity);

  int open();
  void close();
  bool acquire();
  void release();
  bool lock();
  void unlock();

  MediaLink* link(const std::string& sourceName, uint32_t sourceIdx, const std::string& sinkName, uint32_t sinkIdx);
  MediaLink* link(const MediaEntity* source, uint32_t sourceIdx, const MediaEntity* sink, uint32_t sinkIdx);
  MediaLink* link(const MediaPad* source, const MediaPad* sink);
  int disableLinks();
  int setupLink(const MediaLink* link, uint32_t flags);

 private:
  void clear();
  bool addObject(MediaObject* object);
  int sensorSearchStep(MediaEntity* entity);

  std::set<int> visited_;
  std::string driver_;
  std::string model_;
  std::string deviceNode_;
  uint32_t mediaVersion_ = 0;
  uint32_t hwRevision_ = 0;
  int fd_ = -1;
  bool valid_ = false;
  bool acquired_ = false;
  bool locked_ = false;
  std::map<uint32_t, MediaObject*> objects_;
  std::vector<MediaEntity*> entities_;
};

}  // namespace optavo::media
