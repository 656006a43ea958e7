// Load-time set-up of the test build of the library (build/sim): the
// simulated board named by OPTAVO_SIM_BOARD becomes the library's platform,
// and at process exit the board's transcript is written to the file named
// by OPTAVO_SIM_TRANSCRIPT (one event a line: kind TAB detail TAB hex bytes).
// The shipping library holds none of this.
//
// The library's capture pipelines get the fake platform GStreamer elements
// (gst/FakeElements.h) in place of the real sources and converters; the
// board tells each source its camera.
//
// A board that lists a "usb_controller" gets the simulated USB controller
// (usb/UsbController.h) behind the library's USB access layer. It is
// attached at load time, before the library can read the layer's settings,
// and records into the board's transcript once the board is built; a
// controller that names its "camera" is then linked to that USB camera
// (usb/CameraLink.h).
//
// The device models register themselves from static initialisers of their
// own files, in no fixed order with this one, so the board is built on the
// first platform call (after loading has finished) by a small stand-in that
// then hands over to the board.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "sim/SimBoard.h"
#include "sim/gst/FakeElements.h"
#include "sim/usb/CameraLink.h"
#include "sim/usb/UsbAttach.h"

namespace {

class BoardLoader : public optavo::Platform {
 public:
  BoardLoader() {
    optavo::setPlatform(this);
    attachUsb();
  }

  // The variable is read at exit, so a program may still set it late.
  ~BoardLoader() override {
    const char* path = std::getenv("OPTAVO_SIM_TRANSCRIPT");

    if (optavo::sim::SimUsbBus* bus = optavo::sim::usbController()) bus->setTranscript(nullptr);
    if (!board_) {
      // Nothing was asked of the board: an empty transcript.
      if (path && *path) {
        if (std::FILE* f = std::fopen(path, "w")) std::fclose(f);
      }
      optavo::setPlatform(nullptr);
      return;
    }
    if (path && *path && !board_->writeTranscript(path))
      std::fprintf(stderr, "libOptavoSDK (simulated board): cannot write %s\n", path);
    board_->uninstall();
  }

  optavo::sim::SimBoard& board() {
    std::call_once(once_, [this] {
      const char* boardFile = std::getenv("OPTAVO_SIM_BOARD");
      try {
        if (!boardFile || !*boardFile) throw std::runtime_error("OPTAVO_SIM_BOARD is not set; the board is empty");
        board_ = optavo::sim::SimBoard::fromFile(boardFile);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "libOptavoSDK (simulated board): %s\n", e.what());
        board_ = std::make_unique<optavo::sim::SimBoard>(nlohmann::json::object());
      }
      board_->install();
      optavo::sim::registerFakeElements();
      if (optavo::sim::SimUsbBus* bus = optavo::sim::usbController()) {
        bus->setTranscript(&board_->transcript());
        try {
          std::ifstream in(boardFile);
          optavo::sim::linkUsbCameras(*board_, *bus, nlohmann::json::parse(in));
        } catch (const std::exception& e) {
          std::fprintf(stderr, "libOptavoSDK (simulated board): usb_controller: %s\n", e.what());
        }
      }
    });
    return *board_;
  }

  int open(const char* path, int flags) override { return board().open(path, flags); }
  int close(int fd) override { return board().close(fd); }
  int ioctl(int fd, unsigned long request, void* arg) override { return board().ioctl(fd, request, arg); }
  ssize_t read(int fd, void* buffer, size_t size) override { return board().read(fd, buffer, size); }
  ssize_t write(int fd, const void* buffer, size_t size) override { return board().write(fd, buffer, size); }
  int stat(const char* path, struct stat* st) override { return board().stat(path, st); }
  int lstat(const char* path, struct stat* st) override { return board().lstat(path, st); }
  ssize_t readlink(const char* path, char* buffer, size_t size) override { return board().readlink(path, buffer, size); }
  bool listDirectory(const std::string& path, std::vector<std::string>& names) override {
    return board().listDirectory(path, names);
  }
  bool readFile(const std::string& path, std::string& contents) override { return board().readFile(path, contents); }
  int run(const std::vector<std::string>& argv, std::string& output) override { return board().run(argv, output); }
  void sleepMs(unsigned milliseconds) override { board().sleepMs(milliseconds); }
  void sleepUs(unsigned microseconds) override { board().sleepUs(microseconds); }

 private:
  static void attachUsb() {
    const char* boardFile = std::getenv("OPTAVO_SIM_BOARD");
    if (!boardFile || !*boardFile) return;
    try {
      std::ifstream in(boardFile);
      optavo::sim::attachUsbController(nlohmann::json::parse(in));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "libOptavoSDK (simulated board): usb_controller: %s\n", e.what());
    }
  }

  std::once_flag once_;
  std::unique_ptr<optavo::sim::SimBoard> board_;
};

BoardLoader g_loader;

}  // namespace
