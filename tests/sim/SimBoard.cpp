// The simulated board as the library's platform: file descriptors, the file
// tree, faults, the transcript and sleeping.
//
// Paths under /dev, /sys and /etc/camera, and the board's own "files", are
// the board's; every other path (profiles and firmware files of a test, log
// folders) goes to the real system, so tests can hand the library real
// files. Descriptors of the board are numbered from 5000 so they never meet
// the system's.
#include "sim/SimBoard.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "sim/SimBoardState.h"
#include "sim/gst/FakeElements.h"

namespace optavo::sim {

namespace {
// Splits the two descriptor ranges. A number the board does not know goes to the real system when
// it is below this and fails with EBADF otherwise, so 7 is forwarded and a closed 5000 is not.
constexpr int kFirstFd = 5000;
// Not an owner: install() stores the board here and uninstall() clears it. Atomic because
// installedBoard() reads it without taking a lock.
std::atomic<SimBoard*> g_installed{nullptr};

SystemPlatform& systemPlatform() {
  static SystemPlatform system;
  return system;
}
}  // namespace

// ---------------------------------------------------------------------------
// Board state: faults and unplugging

int BoardState::takeFault(Fault::Kind kind, const std::string& path, unsigned long request, uint8_t selector, int bus) {
  // The first queued fault that matches and is due wins; later ones keep their counts for later
  // calls. The caller must hold the state mutex, since the list is changed here.
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    Fault& f = *it;
    if (f.kind != kind || f.remaining == 0) continue;
    // Bus faults are matched by bus number, all other kinds by path. In the two checks below, a
    // request or selector of 0 in the fault matches any value.
    if (kind == Fault::Kind::I2cBus ? f.bus != bus : f.path != path) continue;
    if (kind == Fault::Kind::Ioctl && f.request != 0 && f.request != request) continue;
    if (kind == Fault::Kind::Xu && f.selector != 0 && f.selector != selector) continue;
    // With after = 2 and remaining = 1, the first two matching calls only count down and pass this
    // fault by, the third gets the error, and the fault is then gone.
    if (f.after > 0) {
      --f.after;
      continue;
    }
    // Copied before the erase below, which destroys the fault that f refers to.
    const int err = f.err;
    // A negative count is never decremented, so such a fault stays for good. A positive one is
    // dropped as it reaches 0.
    if (f.remaining > 0 && --f.remaining == 0) faults.erase(it);
    ++injected;
    return err;
  }
  return 0;
}

// The caller must hold the state mutex, as unplug() and ioctl() do. The device nodes stay in the
// list, only marked gone, so descriptors still open on them get ENODEV instead of dangling.
void BoardState::unplugLocked(const std::string& path) {
  std::vector<std::string> gonePaths{path};
  std::vector<std::string> sysfs;
  for (const auto& camera : usbCameras) {
    // Any one node of a USB camera takes the whole camera with it. The empty check keeps a camera
    // without a media node from matching an empty path.
    if (camera.captureNode == path || camera.metadataNode == path || (!camera.mediaNode.empty() && camera.mediaNode == path)) {
      gonePaths = {camera.captureNode, camera.metadataNode};
      if (!camera.mediaNode.empty()) gonePaths.push_back(camera.mediaNode);
      sysfs = camera.sysfsPaths;
    }
  }
  for (const auto& p : gonePaths) {
    for (auto& n : nodes) {
      // Skipping nodes already gone keeps a second unplug of the same camera from removing their
      // paths again.
      if (n->path != p || n->gone) continue;
      n->gone = true;
      vfs.remove(p);
      // Drops the leading "/dev/", five characters: "/dev/video2" becomes "video2".
      const std::string kernelName = p.substr(5);
      // The class link and the node's sysfs folder go with it.
      int err = 0;
      // The link is followed to the real folder while it still exists; once the link was removed,
      // that folder could no longer be found from here.
      if (VNode* folder = vfs.resolve("/sys/class/video4linux/" + kernelName, true, err))
        sysfs.push_back(vfs.pathOf(folder));
      sysfs.push_back("/sys/class/video4linux/" + kernelName);
    }
  }
  // Removal waits until every node is handled, because the lookups above still need the links.
  for (const auto& s : sysfs) vfs.remove(s);
  transcript.add("unplug", path);
}

// ---------------------------------------------------------------------------
// Construction

SimBoard::SimBoard(const nlohmann::json& description) : state_(std::make_unique<BoardState>(description)) {}

// Parses the file only to make picture paths independent of the working directory, then hands the
// text to fromText(), which builds the board and words its errors.
std::unique_ptr<SimBoard> SimBoard::fromFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read board file " + path);
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json description;
  try {
    description = nlohmann::json::parse(text.str());
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("board description is not JSON: ") + e.what());
  }
  // A camera's picture file named relative to the board file is found
  // beside it.
  const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
  // A std::function because the lambda calls itself. It walks the whole description, so a "stream"
  // object is found at whatever depth a camera is described.
  std::function<void(nlohmann::json&)> resolvePictures = [&](nlohmann::json& value) {
    if (value.is_object()) {
      if (value.contains("stream") && value["stream"].is_object() && value["stream"].contains("jpeg") &&
          value["stream"]["jpeg"].is_string()) {
        const std::string file = value["stream"]["jpeg"].get<std::string>();
        // Absolute and empty names stay as they are. For a board file "boards/a.json", "pic.jpg"
        // becomes "boards/pic.jpg"; for a bare "a.json" it becomes "./pic.jpg".
        if (!file.empty() && file[0] != '/') value["stream"]["jpeg"] = folder + "/" + file;
      }
      for (auto& item : value.items()) resolvePictures(item.value());
    } else if (value.is_array()) {
      for (auto& item : value) resolvePictures(item);
    }
  };
  resolvePictures(description);
  return fromText(description.dump());
}

// Text that is not JSON and JSON with missing or mistyped values are reported with different
// messages, both as std::runtime_error. Runtime errors thrown while the board is built pass
// through with their own text.
std::unique_ptr<SimBoard> SimBoard::fromText(const std::string& text) {
  nlohmann::json description;
  try {
    description = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("board description is not JSON: ") + e.what());
  }
  try {
    return std::make_unique<SimBoard>(description);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("board description: ") + e.what());
  }
}

// The platform pointer and the source resolver both refer to this object, so they must be
// withdrawn before it goes away.
SimBoard::~SimBoard() { uninstall(); }

// Registers raw pointers to this board, which must therefore outlive its use by the library.
// Installing another board afterwards replaces this one.
void SimBoard::install() {
  setPlatform(this);
  g_installed = this;
  setFakeSourceResolver([this](const std::string& device, FakeSourceInfo& info) { return resolveFakeSource(device, info); });
}

void SimBoard::uninstall() {
  SimBoard* self = this;
  // Only the board that is currently installed may clear the globals. If board B was installed
  // after A, destroying A changes nothing and B stays active. The local copy is needed because a
  // failed exchange overwrites its first argument.
  if (g_installed.compare_exchange_strong(self, nullptr)) {
    setFakeSourceResolver({});
    setPlatform(nullptr);
  }
}

namespace {

// The caps format name of a V4L2 pixel format, empty for one the fake
// sources do not make.
std::string capsFormatOf(uint32_t fourcc) {
  switch (fourcc) {
    case V4L2_PIX_FMT_YUYV: return "YUY2";
    case V4L2_PIX_FMT_UYVY: return "UYVY";
    case V4L2_PIX_FMT_NV12: return "NV12";
    case V4L2_PIX_FMT_MJPEG: return "MJPG";
    default: return "";
  }
}

// Whether an interval (seconds per frame) of a size is the frame rate
// fpsN/fpsD exactly, or lies in its stepwise range.
bool intervalOffered(const FrameSize& size, int fpsN, int fpsD) {
  // Compares by cross-multiplying, so no rounding is involved: an interval of 1/30 and a rate of
  // 30/1 give 1*30 == 30*1. The 64-bit products keep large 32-bit terms from overflowing.
  const auto same = [&](const v4l2_fract& t) {
    return uint64_t{t.numerator} * static_cast<uint64_t>(fpsN) == uint64_t{t.denominator} * static_cast<uint64_t>(fpsD);
  };
  // a/b <= c/d for positive fractions
  const auto notAbove = [](uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return a * d <= c * b; };
  if (size.intervalType == V4L2_FRMIVAL_TYPE_DISCRETE) {
    for (const auto& t : size.intervals)
      if (same(t)) return true;
    return false;
  }
  const v4l2_fract& lo = size.intervalRange.min;
  const v4l2_fract& hi = size.intervalRange.max;
  // The rate is turned upside down to become an interval: 30/1 frames per second is 1/30 second
  // per frame.
  const auto n = static_cast<uint64_t>(fpsD);
  const auto d = static_cast<uint64_t>(fpsN);
  // For a range of 1/60 to 1/5 and 30 fps, the tests are 1*30 <= 1*60 and 1*5 <= 1*30, so the rate
  // is accepted. Both ends belong to the range.
  return notAbove(lo.numerator, lo.denominator, n, d) && notAbove(n, d, hi.numerator, hi.denominator);
}

}  // namespace

// Finds the camera behind a source element's device name and fills in how the fake source should
// behave. Returns false when there is no such camera, or when a pending open fault other than
// EBUSY stands on it.
bool SimBoard::resolveFakeSource(const std::string& device, FakeSourceInfo& info) const {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  const VideoNode* camera = nullptr;
  std::shared_ptr<DeviceNode> cameraNode;
  // A name made of digits alone is an index; anything else is compared with the nodes' paths.
  if (!device.empty() && device.find_first_not_of("0123456789") == std::string::npos) {
    // icamerasrc: the k-th capture node of the media graphs.
    size_t k = std::stoul(device);
    for (const auto& n : state_->nodes) {
      auto* v = dynamic_cast<const VideoNode*>(n.get());
      // Skipped nodes do not use up an index, so once a camera is unplugged the ones after it move
      // down by one.
      if (!v || v->driver == "uvcvideo" || v->metadata || v->gone) continue;
      // Tests before decrementing: with k = 1 the first eligible node leaves k at 0 and the second
      // one is taken.
      if (k-- == 0) {
        camera = v;
        cameraNode = n;
        break;
      }
    }
  } else {
    for (const auto& n : state_->nodes) {
      auto* v = dynamic_cast<const VideoNode*>(n.get());
      if (v && v->path == device && !v->gone && !v->metadata) {
        camera = v;
        cameraNode = n;
      }
    }
  }
  if (!camera) return false;
  // The faults are only looked at, not taken: their counts and the injected total stay unchanged
  // for later calls of open().
  for (const auto& f : state_->faults) {
    if (f.kind != Fault::Kind::Open || f.path != camera->path || f.remaining == 0) continue;
    // A busy camera is still found, but its source then fails to change state; other errors make
    // it look absent.
    if (f.err == EBUSY) info.failStateChange = true;
    else return false;
  }
  if (camera->hasColour) std::memcpy(info.rgb, camera->colour, 3);
  const nlohmann::json& stream = camera->stream;
  if (stream.is_object()) {
    // Each key falls back to the value already in info, so a key left out of the description keeps
    // the default, or what the fault check above has set.
    info.eosAfterBuffers = stream.value("eosAfterBuffers", info.eosAfterBuffers);
    info.corruptEvery = stream.value("corruptEvery", info.corruptEvery);
    info.stallAfterBuffers = stream.value("stallAfterBuffers", info.stallAfterBuffers);
    info.failStateChange = stream.value("failStart", info.failStateChange);
    info.live = stream.value("live", info.live);
    info.holdStartWhile = stream.value("holdStartWhile", info.holdStartWhile);
    info.pictureFile = stream.value("jpeg", info.pictureFile);
    // Checked when the board was built.
    if (stream.contains("jpegSubsampling"))
      jpegSubsamplingOf(stream["jpegSubsampling"].get<std::string>(), info.jpegSubsampling);
  }
  // Cameras whose stream says "offeredModesOnly" take only the modes of
  // their format list.
  const bool offeredOnly = stream.is_object() && stream.value("offeredModesOnly", false);
  // A camera without a format list gets no filter even with "offeredModesOnly", since otherwise it
  // would refuse every mode.
  if (offeredOnly && !camera->formats.empty()) {
    // The formats are captured by value, so the callback can run later without the state lock and
    // without referring to the board.
    info.offers = [formats = camera->formats](const std::string& format, int width, int height, int fpsN,
                                              int fpsD) {
      // Zero or negative values are refused first: the casts to unsigned types below would turn a
      // negative one into a huge number, and the interval comparison needs positive terms.
      if (width <= 0 || height <= 0 || fpsN <= 0 || fpsD <= 0) return false;
      for (const auto& f : formats) {
        if (capsFormatOf(f.fourcc) != format) continue;
        for (const auto& size : f.sizes)
          if (size.contains(static_cast<uint32_t>(width), static_cast<uint32_t>(height)) &&
              intervalOffered(size, fpsN, fpsD))
            return true;
      }
      return false;
    };
  }
  // A weak reference lets the source ask about the camera without keeping its node alive. The
  // answer is false both after an unplug and once the node has been destroyed.
  std::weak_ptr<DeviceNode> weak = cameraNode;
  info.present = [weak] {
    const std::shared_ptr<DeviceNode> node = weak.lock();
    return node && !node->gone;
  };
  return true;
}

SimBoard* installedBoard() { return g_installed.load(); }

bool cameraColourForNode(const std::string& devicePath, uint8_t rgb[3]) {
  SimBoard* board = installedBoard();
  return board && board->cameraColourForNode(devicePath, rgb);
}

Transcript& SimBoard::transcript() { return state_->transcript; }

// Replaces the file with one line per event: kind, detail and the bytes as hex, separated by tabs.
// The bytes column is still written when an event carries none.
bool SimBoard::writeTranscript(const std::string& path) const {
  std::ofstream out(path, std::ios::trunc);
  if (!out) return false;
  for (const auto& e : state_->transcript.events())
    out << e.kind << '\t' << e.detail << '\t' << hexBytes(e.bytes.data(), e.bytes.size()) << '\n';
  return static_cast<bool>(out);
}

void SimBoard::setRealTime(bool realTime) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  state_->realTime = realTime;
}

// ---------------------------------------------------------------------------
// Faults

void SimBoard::failOpen(const std::string& path, int err, int times) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  Fault f;
  f.kind = Fault::Kind::Open;
  f.path = path;
  f.err = err;
  // A positive count is used up call by call, a negative one lasts for the board's life, and 0
  // never fires.
  f.remaining = times;
  state_->faults.push_back(f);
}

// A request of 0 makes the fault apply to any ioctl on the path, as takeFault() treats 0 as a
// wildcard.
void SimBoard::failIoctl(const std::string& path, unsigned long request, int err, int times) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  Fault f;
  f.kind = Fault::Kind::Ioctl;
  f.path = path;
  f.request = request;
  f.err = err;
  f.remaining = times;
  state_->faults.push_back(f);
}

// Lets the first "after" matching queries through before failing the next "times" ones; a selector
// of 0 matches every selector.
void SimBoard::failXuQuery(const std::string& path, uint8_t selector, int err, int times, int after) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  Fault f;
  f.kind = Fault::Kind::Xu;
  f.path = path;
  f.selector = selector;
  f.err = err;
  f.remaining = times;
  f.after = after;
  state_->faults.push_back(f);
}

void SimBoard::failI2cBus(int bus, int err, int times, int after) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  Fault f;
  f.kind = Fault::Kind::I2cBus;
  f.bus = bus;
  f.err = err;
  f.remaining = times;
  f.after = after;
  state_->faults.push_back(f);
}

// Counts errors handed out by takeFault(), not faults queued, so a test can check that its fault
// was really reached.
int SimBoard::injectedFaults() const {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  return state_->injected;
}

// True only if a device was there to remove; an unknown bus and an empty address both give false.
bool SimBoard::removeI2cDevice(int bus, uint8_t address) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  auto it = state_->i2cBuses.find(bus);
  return it != state_->i2cBuses.end() && it->second->devices.devices.erase(address) > 0;
}

// A USB camera has a bus of its own, reached through its capture node and not through the numbered
// buses that removeI2cDevice() searches.
bool SimBoard::removeCameraI2cDevice(const std::string& captureNode, uint8_t address) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  for (auto& c : state_->usbCameras)
    if (c.captureNode == captureNode) return c.bus->devices.erase(address) > 0;
  return false;
}

void SimBoard::unplug(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  state_->unplugLocked(path);
}

// ---------------------------------------------------------------------------
// Lookups

bool SimBoard::cameraColourForNode(const std::string& devicePath, uint8_t rgb[3]) const {
  // rgb is written only on success. A node with the right path but no colour set counts as not
  // found.
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  for (const auto& n : state_->nodes) {
    auto* video = dynamic_cast<VideoNode*>(n.get());
    if (video && video->path == devicePath && video->hasColour) {
      std::memcpy(rgb, video->colour, 3);
      return true;
    }
  }
  return false;
}

// False covers three cases: no node at the path, a node without controls, and a control id the
// node does not have. The value is left alone then.
bool SimBoard::controlValue(const std::string& path, uint32_t id, int32_t& value) const {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  for (const auto& n : state_->nodes) {
    if (n->path != path) continue;
    std::shared_ptr<ControlSet> controls;
    if (auto* v = dynamic_cast<VideoNode*>(n.get())) controls = v->controls;
    if (auto* s = dynamic_cast<SubdevNode*>(n.get())) controls = s->controls;
    const Control* c = controls ? controls->find(id) : nullptr;
    if (!c) return false;
    value = c->value;
    return true;
  }
  return false;
}

// The shared pointer keeps the device usable by the caller even after removeI2cDevice() has taken
// it off the bus.
std::shared_ptr<I2cDevice> SimBoard::i2cDevice(int bus, uint8_t address) const {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  auto it = state_->i2cBuses.find(bus);
  if (it == state_->i2cBuses.end()) return nullptr;
  auto d = it->second->devices.devices.find(address);
  return d == it->second->devices.devices.end() ? nullptr : d->second;
}

std::shared_ptr<I2cDevice> SimBoard::cameraI2cDevice(const std::string& captureNode, uint8_t address) const {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  for (const auto& c : state_->usbCameras) {
    if (c.captureNode != captureNode) continue;
    auto d = c.bus->devices.find(address);
    return d == c.bus->devices.end() ? nullptr : d->second;
  }
  return nullptr;
}

// The pointer is borrowed from the video node and must not be deleted or kept beyond the board. It
// is null for an unknown path or a node without an extension unit.
ExtensionUnit* SimBoard::extensionUnit(const std::string& captureNode) const {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  for (const auto& n : state_->nodes) {
    auto* video = dynamic_cast<VideoNode*>(n.get());
    if (video && video->path == captureNode) return video->xu.get();
  }
  return nullptr;
}

// One entry per open descriptor, so a node opened twice is listed twice. Descriptors passed on to
// the real system are not tracked here.
std::vector<std::string> SimBoard::openNodes() const {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  std::vector<std::string> paths;
  for (const auto& [fd, file] : state_->files) paths.push_back(file.path);
  return paths;
}

// ---------------------------------------------------------------------------
// Platform: descriptors

int SimBoard::open(const char* path, int flags) {
  if (!path) {
    errno = EFAULT;
    return -1;
  }
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  BoardState& s = *state_;
  if (!s.owns(path)) return systemPlatform().open(path, flags);
  // The fault is asked first, so a test can make even a path that does not exist fail with an
  // error of its choice.
  int err = s.takeFault(Fault::Kind::Open, path);
  VNode* node = nullptr;
  if (!err) node = s.vfs.resolve(path, true, err);
  // O_RDONLY is zero and cannot be tested as a flag, so the access mode is masked out and compared
  // whole.
  const int access = flags & O_ACCMODE;
  if (!err && node->type == VNode::Type::Dir && access != O_RDONLY) err = EISDIR;
  // The board's regular files are read-only, in line with the 0444 mode that fillStat() reports.
  if (!err && node->type == VNode::Type::File && access != O_RDONLY) err = EACCES;
  if (!err && node->type == VNode::Type::Device && node->device->gone) err = ENODEV;
  if (err) {
    s.transcript.add("open", std::string(path) + " -> " + errnoName(err));
    errno = err;
    return -1;
  }
  // Takes the lowest free number, as the kernel does: with 5000 and 5001 open, closing 5000 makes
  // the next open return 5000 again.
  int fd = kFirstFd;
  while (s.files.count(fd)) ++fd;
  OpenFile file;
  file.path = path;
  file.flags = flags;
  // Device nodes answer through the node and regular files through their content. A directory gets
  // neither, so ioctl() answers ENOTTY for it.
  if (node->type == VNode::Type::Device) file.node = node->device;
  if (node->type == VNode::Type::File) file.content = node->content;
  s.files[fd] = std::move(file);
  s.transcript.add("open", std::string(path) + " -> fd " + std::to_string(fd));
  return fd;
}

// Forgetting the table entry is the whole close, so closing the same number again gives EBADF
// unless an open has reused it meanwhile.
int SimBoard::close(int fd) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  auto it = state_->files.find(fd);
  if (it == state_->files.end()) {
    if (fd < kFirstFd) return systemPlatform().close(fd);
    errno = EBADF;
    return -1;
  }
  state_->transcript.add("close", it->second.path + " fd " + std::to_string(fd));
  state_->files.erase(it);
  return 0;
}

int SimBoard::ioctl(int fd, unsigned long request, void* arg) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  BoardState& s = *state_;
  auto it = s.files.find(fd);
  if (it == s.files.end()) {
    if (fd < kFirstFd) return systemPlatform().ioctl(fd, request, arg);
    errno = EBADF;
    return -1;
  }
  OpenFile& file = it->second;
  std::string detail = file.path + " " + ioctlName(request);
  // The request number itself encodes the direction and size of its record, so the transcript can
  // copy the record without knowing its structure.
  const size_t size = _IOC_SIZE(request);
  const bool hasRecord = _IOC_DIR(request) != _IOC_NONE && size > 0 && arg;
  // i2c-dev's requests are plain numbers; these take a value, not a record.
  if (request == I2C_SLAVE || request == I2C_SLAVE_FORCE || request == I2C_RETRIES || request == I2C_TIMEOUT ||
      request == I2C_TENBIT || request == I2C_PEC)
    detail += "=" + std::to_string(reinterpret_cast<unsigned long>(arg));

  long result;
  // I2C_RDWR and I2C_FUNCS are plain numbers with no size encoded, yet they take a pointer, so
  // they are named explicitly.
  const bool needsRecord = (_IOC_DIR(request) != _IOC_NONE && size > 0) || request == I2C_RDWR || request == I2C_FUNCS;
  // The order of these checks matters: a wrong kind of file, a null record or a vanished device is
  // answered before takeFault(), so such calls do not use up an injected fault.
  if (!file.node) {
    result = -ENOTTY;
  } else if (needsRecord && !arg) {
    result = -EFAULT;  // the kernel's answer to a bad user pointer
  } else if (file.node->gone) {
    result = -ENODEV;
  } else if (int err = s.takeFault(Fault::Kind::Ioctl, file.path, request)) {
    result = -err;
  } else if (file.node->unplugAfter == 0) {
    // The node's path is still valid after this, because the open file holds a reference to the
    // node.
    s.unplugLocked(file.node->path);
    result = -ENODEV;
  } else {
    // With unplugAfter = 2, two calls reach the device and count it down to 0; the third unplugs
    // the camera and gets ENODEV. A negative value disables this.
    if (file.node->unplugAfter > 0) --file.node->unplugAfter;
    result = file.node->ioctl(file, request, arg);
  }
  detail += result < 0 ? std::string(" -> ") + errnoName(static_cast<int>(-result)) : " -> " + std::to_string(result);
  std::vector<uint8_t> bytes;
  // Copied after the call, so the transcript shows the record as the device left it, including the
  // answer of a reading request.
  if (hasRecord) bytes.assign(static_cast<uint8_t*>(arg), static_cast<uint8_t*>(arg) + size);
  s.transcript.add("ioctl", detail, std::move(bytes));
  if (result < 0) {
    // Devices return errors as negative errno values; callers expect the C convention of -1 with
    // errno set.
    errno = static_cast<int>(-result);
    return -1;
  }
  return static_cast<int>(result);
}

ssize_t SimBoard::read(int fd, void* buffer, size_t size) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  auto it = state_->files.find(fd);
  if (it == state_->files.end()) {
    if (fd < kFirstFd) return systemPlatform().read(fd, buffer, size);
    errno = EBADF;
    return -1;
  }
  OpenFile& file = it->second;
  ssize_t result;
  if (!file.node) {
    // At or past the end this is 0, which signals end of file. Ten bytes read through an 8-byte
    // buffer come back as 8, 2 and then 0.
    const size_t n = file.position < file.content.size() ? std::min(size, file.content.size() - file.position) : 0;
    std::memcpy(buffer, file.content.data() + file.position, n);
    file.position += n;
    result = static_cast<ssize_t>(n);
  } else if (file.node->gone) {
    result = -ENODEV;
  } else {
    result = file.node->read(file, buffer, size);
  }
  if (result < 0) {
    errno = static_cast<int>(-result);
    return -1;
  }
  return result;
}

ssize_t SimBoard::write(int fd, const void* buffer, size_t size) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  auto it = state_->files.find(fd);
  if (it == state_->files.end()) {
    if (fd < kFirstFd) return systemPlatform().write(fd, buffer, size);
    errno = EBADF;
    return -1;
  }
  OpenFile& file = it->second;
  ssize_t result;
  // Regular files and directories can only be opened for reading, and writing to such a descriptor
  // is EBADF on Linux too.
  if (!file.node) result = -EBADF;
  else if (file.node->gone) result = -ENODEV;
  else result = file.node->write(file, buffer, size);
  if (result < 0) {
    errno = static_cast<int>(-result);
    return -1;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Platform: the file tree

namespace {
void fillStat(const VNode* node, struct stat* st) {
  std::memset(st, 0, sizeof *st);
  // Derived from the node's address, so a path and a link leading to it report the same inode
  // number when links are followed.
  st->st_ino = static_cast<ino_t>(reinterpret_cast<uintptr_t>(node) & 0xFFFFFFFF);
  st->st_nlink = 1;
  st->st_blksize = 4096;
  switch (node->type) {
    case VNode::Type::Dir:
      st->st_mode = S_IFDIR | 0755;
      st->st_nlink = 2;
      break;
    case VNode::Type::File:
      st->st_mode = S_IFREG | 0444;
      st->st_size = static_cast<off_t>(node->content.size());
      break;
    case VNode::Type::Link:
      st->st_mode = S_IFLNK | 0777;
      // The length of the target text, as lstat reports it on Linux; callers use it to size the
      // buffer for readlink.
      st->st_size = static_cast<off_t>(node->target.size());
      break;
    case VNode::Type::Device:
      st->st_mode = S_IFCHR | 0660;
      st->st_rdev = node->rdev;
      break;
  }
}
}  // namespace

int SimBoard::stat(const char* path, struct stat* st) { return statPath(path, st, true); }

int SimBoard::lstat(const char* path, struct stat* st) { return statPath(path, st, false); }

// Shared by stat() and lstat(). Without followLinks a link at the end of the path is described
// itself instead of its target.
int SimBoard::statPath(const char* path, struct stat* st, bool followLinks) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  if (!state_->owns(path))
    return followLinks ? systemPlatform().stat(path, st) : systemPlatform().lstat(path, st);
  int err = 0;
  const VNode* node = state_->vfs.resolve(path, followLinks, err);
  if (!node) {
    errno = err;
    return -1;
  }
  fillStat(node, st);
  return 0;
}

ssize_t SimBoard::readlink(const char* path, char* buffer, size_t size) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  if (!state_->owns(path)) return systemPlatform().readlink(path, buffer, size);
  int err = 0;
  const VNode* node = state_->vfs.resolve(path, false, err);
  // A size of 0 must be caught here, as size - 1 below would wrap around to a huge length.
  if (!node || node->type != VNode::Type::Link || size == 0) {
    errno = node ? EINVAL : err;
    return -1;
  }
  // One byte is kept for the terminator, which the plain system call does not write. An
  // 11-character target and a size of 8 give 7 characters, a NUL and a return value of 7.
  const size_t n = std::min(node->target.size(), size - 1);
  std::memcpy(buffer, node->target.data(), n);
  buffer[n] = '\0';
  return static_cast<ssize_t>(n);
}

bool SimBoard::listDirectory(const std::string& path, std::vector<std::string>& names) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  if (!state_->owns(path)) return systemPlatform().listDirectory(path, names);
  int err = 0;
  const VNode* node = state_->vfs.resolve(path, true, err);
  if (!node || node->type != VNode::Type::Dir) return false;
  // Names are appended, so whatever the caller's vector already held stays in front.
  for (const auto& c : node->children) names.push_back(c->name);
  return true;
}

// For the board's own paths, contents is replaced only on success; a missing path or a directory
// leaves it as it was.
bool SimBoard::readFile(const std::string& path, std::string& contents) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  if (!state_->owns(path)) return systemPlatform().readFile(path, contents);
  int err = 0;
  const VNode* node = state_->vfs.resolve(path, true, err);
  if (!node || node->type != VNode::Type::File) return false;
  contents = node->content;
  return true;
}

// ---------------------------------------------------------------------------
// Platform: commands and sleeping

int SimBoard::run(const std::vector<std::string>& argv, std::string& output) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  std::string line;
  for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
  const int status = state_->run(argv, output);
  // Logged once the status is known. The lock is held from before the command until here, so no
  // other thread's board calls come in between.
  state_->transcript.add("run", line + " -> " + std::to_string(status));
  return status;
}

// The requested time is logged even when no real waiting happens, so tests can check delays
// without spending them.
void SimBoard::sleepMs(unsigned milliseconds) {
  bool real;
  {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    state_->transcript.add("sleep", std::to_string(milliseconds) + " ms");
    real = state_->realTime;
  }
  // Sleeps after the lock is released, so other threads can go on using the board meanwhile.
  if (real) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SimBoard::sleepUs(unsigned microseconds) {
  bool real;
  {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    state_->transcript.add("sleep", std::to_string(microseconds) + " us");
    real = state_->realTime;
  }
  if (real) std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

}  // namespace optavo::sim
