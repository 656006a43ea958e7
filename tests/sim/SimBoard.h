// The simulated board: a whole Linux board with its cameras behind the
// library's platform seam. It answers device nodes (/dev/videoN,
// /dev/v4l-subdevN, /dev/mediaN, /dev/i2c-N), sysfs, plain files and the
// external commands the library runs, as the real drivers and programs do,
// and records everything in a transcript.
//
// A board is built from a JSON description (see tests/sim/README.md for the
// keys and the device rules it follows):
//
//   optavo::sim::SimBoard board = optavo::sim::SimBoard::fromFile(path);
//   board.install();            // optavo::platform() is now the board
//   ... library calls ...
//   board.transcript().of("i2c");
//   board.uninstall();          // the system platform again
//
// Faults can be described in the JSON ("faults") or injected at any time
// with the calls below. All calls are thread-safe.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "sim/SimDevices.h"

namespace optavo::sim {

class BoardState;
struct FakeSourceInfo;

class SimBoard : public Platform {
 public:
  // Builds the board; throws std::runtime_error with a clear text for a
  // description it cannot use.
  explicit SimBoard(const nlohmann::json& description);
  static std::unique_ptr<SimBoard> fromFile(const std::string& path);
  static std::unique_ptr<SimBoard> fromText(const std::string& text);
  ~SimBoard() override;
  SimBoard(const SimBoard&) = delete;
  SimBoard& operator=(const SimBoard&) = delete;

  // Makes this board the library's platform, and back. Installing also
  // answers the fake GStreamer sources (gst/FakeElements.h) from this
  // board: a source's "device" path gives its camera's colour; a path that
  // does not open (no such node, unplugged, an ENOENT open fault) is a
  // device that does not exist; an EBUSY open fault makes the source fail
  // to start. An "icamerasrc" index k is the k-th capture node of the
  // board's media graphs.
  void install();
  void uninstall();

  Transcript& transcript();
  // Writes the transcript, one event a line: kind TAB detail TAB hex bytes.
  bool writeTranscript(const std::string& path) const;

  // Sleeps are recorded and skipped unless real time is asked for (board
  // key "realTime", or this call).
  void setRealTime(bool realTime);

  // --- Faults --------------------------------------------------------------
  // times < 0: every time from now on. `after` matching calls still
  // succeed before the first failure (fail the Nth transfer: after = N - 1).
  // Opening the path fails with err (ENOENT, EBUSY, ...).
  void failOpen(const std::string& path, int err, int times = -1);
  // An ioctl on the node fails with err; request 0 matches every request.
  void failIoctl(const std::string& path, unsigned long request, int err, int times = 1);
  // Extension-unit queries on the node's selector fail with err (selector
  // 0 matches every selector).
  void failXuQuery(const std::string& path, uint8_t selector, int err, int times = 1, int after = 0);
  // Transfers on the board's I2C bus N fail with err (and the control calls
  // of the sensor drivers on that bus, which talk to their module over it).
  void failI2cBus(int bus, int err, int times = 1, int after = 0);
  // How many calls the faults have failed so far (a fault that never came
  // due shows as nothing failed).
  int injectedFaults() const;
  // The device at the address stops answering (missing acknowledge).
  // A board bus is named by its number; a USB camera's internal bus by the
  // camera's capture node, e.g. "/dev/video0".
  bool removeI2cDevice(int bus, uint8_t address);
  bool removeCameraI2cDevice(const std::string& captureNode, uint8_t address);
  // The device behind the node disappears (a USB camera: both of its video
  // nodes and its sysfs entries): later opens fail with ENOENT, calls on
  // descriptors still open fail with ENODEV.
  void unplug(const std::string& path);

  // --- Lookups for tests and for the fake GStreamer elements --------------
  // The solid test colour of the camera whose capture node this is.
  bool cameraColourForNode(const std::string& devicePath, uint8_t rgb[3]) const;
  // Current value of a control of a node (video node or sub-device).
  bool controlValue(const std::string& path, uint32_t id, int32_t& value) const;
  // The I2C device at an address of a board bus or of a USB camera's bus.
  std::shared_ptr<I2cDevice> i2cDevice(int bus, uint8_t address) const;
  std::shared_ptr<I2cDevice> cameraI2cDevice(const std::string& captureNode, uint8_t address) const;
  // The extension unit of a node (a USB camera's capture node), or null.
  ExtensionUnit* extensionUnit(const std::string& captureNode) const;
  // Descriptors currently open (tests check that nothing leaks).
  std::vector<std::string> openNodes() const;

  // --- Platform --------------------------------------------------------------
  int open(const char* path, int flags) override;
  int close(int fd) override;
  int ioctl(int fd, unsigned long request, void* arg) override;
  ssize_t read(int fd, void* buffer, size_t size) override;
  ssize_t write(int fd, const void* buffer, size_t size) override;
  int stat(const char* path, struct stat* st) override;
  int lstat(const char* path, struct stat* st) override;
  ssize_t readlink(const char* path, char* buffer, size_t size) override;
  bool listDirectory(const std::string& path, std::vector<std::string>& names) override;
  bool readFile(const std::string& path, std::string& contents) override;
  int run(const std::vector<std::string>& argv, std::string& output) override;
  void sleepMs(unsigned milliseconds) override;
  void sleepUs(unsigned microseconds) override;

 private:
  // stat and lstat: follow the last link or not.
  int statPath(const char* path, struct stat* st, bool followLinks);
  bool resolveFakeSource(const std::string& device, FakeSourceInfo& info) const;
  std::unique_ptr<BoardState> state_;
};

// The board most recently installed (or null), for the fake GStreamer
// elements that find their camera's colour by device path.
SimBoard* installedBoard();

// Colour lookup on the installed board; false when there is none.
bool cameraColourForNode(const std::string& devicePath, uint8_t rgb[3]);

}  // namespace optavo::sim
