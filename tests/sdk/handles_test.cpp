// Handles through the exported functions: released and unknown handles,
// one handle used from several threads at once, and the library's state
// while a client exits.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FileText.h"
#include "OpLog.h"
#include "WaitLimit.h"
#include "optavo/OptavoSDK.h"
#include "sim/BoardFiles.h"
#include "sim/SimBoard.h"
#include "sim/gst/FakeElements.h"

using optavo::test::readFile;

using optavo::test::boardFile;

namespace fs = std::filesystem;

namespace {

using nlohmann::json;
using optavo::sim::SimBoard;

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The library's log file in a folder of its own; lines arrive on the
// logger's worker, so reads wait for a marker logged last.
class LogFile {
 public:
  LogFile() : folder_(fs::temp_directory_path() / ("handles-test-" + std::to_string(getpid()))) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    EXPECT_EQ(OcSetOpLogPath(folder_.c_str()), 0);
  }
  ~LogFile() { fs::remove_all(folder_); }
  std::string textUpTo(const std::string& marker) {
    optavo::oplog().error("%s", marker.c_str());
    for (optavo_test::Deadline limit(std::chrono::seconds(30)); !limit.passed();) {
      const std::string text = readFile(folder_ / "OpLog.log");
      if (text.find(marker) != std::string::npos) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no marker in the log";
    return {};
  }

 private:
  fs::path folder_;
};

TEST(Handles, ReleasedHandleGivesMinusOneWithOneLogLine) {
  LogFile log;
  OptavoCam* cam = OcCreateOptavoCamDevice();
  ASSERT_NE(cam, nullptr);
  ASSERT_EQ(OcReleaseOptavoCamDevice(cam), 0);

  // A second release answers as for a null handle; every other call -1.
  std::string before = log.textUpTo("marker-before");
  const size_t seen = count(before, "Invalid camera handle");
  EXPECT_EQ(OcReleaseOptavoCamDevice(cam), 0);
  std::vector<DeviceListData> list;
  EXPECT_EQ(OcGetVideoDeviceListWithLocation(cam, list), -1);
  EXPECT_EQ(OcOpen(cam, 0), -1);
  EXPECT_EQ(OcSetBrightness(cam, 0.5), -1);
  uint8_t frame[16] = {};
  int size = 0;
  EXPECT_EQ(OcGetRawImageCapture(cam, frame, &size, 10), -1);
  _USB_DEVICE_SPEED speed = USB_HIGH_SPEED;
  OcGetDeviceSpeed(cam, speed);
  EXPECT_EQ(speed, USB_HIGH_SPEED);
  EXPECT_EQ(OcClose(nullptr), -1);

  const std::string text = log.textUpTo("marker-after");
  EXPECT_EQ(count(text, "Invalid camera handle") - seen, 7u);
  EXPECT_EQ(count(text, "[OcSetBrightness]"), 1u);
}

TEST(Handles, CallsOnAHandleWithoutCameraSayItNeedsOne) {
  LogFile log;
  OptavoCam* cam = OcCreateOptavoCamDevice();
  EXPECT_EQ(OcSetContrast(cam, 1.0), -1);
  EXPECT_EQ(OcGstClose(cam), 0);
  const std::string text = log.textUpTo("marker");
  EXPECT_EQ(count(text, "[OcSetContrast]"), 1u);
  EXPECT_NE(text.find("No camera is open"), std::string::npos);
  OcReleaseOptavoCamDevice(cam);
}

// ---- one handle, several threads -----------------------------------------

// Frame pulls, register writes and reads on two threads, and close/open
// cycles with a format change, all at once on one handle. Every value a
// call reports as read must be the one its thread wrote.
// A handle with the USB camera of the board open and streaming YUY2 640x480.
const OpFormat kStreamed = [] {
  OpFormat f;
  f.width = 640;
  f.height = 480;
  f.framerate = 30;
  f.format = OP_FORMAT_YUY2;
  return f;
}();

void openStreaming(OptavoCam* cam) {
  std::vector<DeviceListData> list;
  ASSERT_EQ(OcGetVideoDeviceListWithLocation(cam, list), 0);
  ASSERT_EQ(OcOpen(cam, 0), 0);
  ASSERT_EQ(OcSetCaptureFormat(cam, kStreamed), 0);
}

TEST(Handles, OneHandleFromSeveralThreadsKeepsEveryValue) {
  optavo::sim::registerFakeElements();
  SimBoard board(boardFile("usb-ap1302.json"));
  board.install();
  OptavoCam* cam = OcCreateOptavoCamDevice();
  ASSERT_NO_FATAL_FAILURE(openStreaming(cam));
  const OpFormat format = kStreamed;
  const size_t frameBytes = 640 * 480 * 2;
  std::vector<uint8_t> reference(640 * 480 * 3);
  int size = 0;
  ASSERT_EQ(OcGetRawImageCapture(cam, reference.data(), &size, 3000), 0);
  ASSERT_EQ(static_cast<size_t>(size), frameBytes);
  reference.resize(frameBytes);

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::atomic<int> frames{0};
  std::atomic<int> checkedReads{0};

  std::thread puller([&] {
    std::vector<uint8_t> frame(640 * 480 * 3);
    while (!stop) {
      int n = 0;
      const int result = OcGetRawImageCapture(cam, frame.data(), &n, 200);
      if (result == 0) {
        if (static_cast<size_t>(n) != frameBytes ||
            !std::equal(reference.begin(), reference.end(), frame.begin()))
          ++wrong;
        ++frames;
      } else if (result != -1 && result != -2 && result != -4) {
        ++wrong;
      }
    }
  });
  // Each thread owns one ISP register (contrast, saturation): a register
  // read latches the register and then fetches it, so an interleaved read
  // of the other thread would return the other register's value.
  // Each goes on until the reopener is done and it has checked 60 values
  // of its own (reads while the camera is closed fail and are not counted;
  // how many of the first ones do depends on the machine's speed).
  std::atomic<bool> reopened{false};
  const auto registerUser = [&](uint16_t reg, uint16_t base) {
    int mine = 0;
    const optavo_test::Deadline limit(std::chrono::seconds(60));
    for (uint16_t i = 0; !(reopened && mine >= 60) && !limit.passed(); ++i) {
      const uint16_t value = static_cast<uint16_t>(base + i);
      if (OcUVC_AP1302_I2C_Write(cam, reg, value) != 0) continue;
      uint16_t read = 0;
      if (OcUVC_AP1302_I2C_Read(cam, reg, read) != 0) continue;
      if (read != value) ++wrong;
      ++mine;
      ++checkedReads;
    }
  };
  std::thread first(registerUser, 0x7002, 0x1000);
  std::thread second(registerUser, 0x7006, 0x5000);
  std::thread reopener([&] {
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      if (OcClose(cam) != 0) ++wrong;
      if (OcOpen(cam, 0) != 0) ++wrong;
      if (OcSetCaptureFormat(cam, format) != 0) ++wrong;
    }
    reopened = true;
  });
  first.join();
  second.join();
  reopener.join();
  // Frames of the reopened camera, too.
  const int before = frames;
  for (optavo_test::Deadline limit(std::chrono::seconds(30)); !limit.passed() && frames < before + 3;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop = true;
  puller.join();

  EXPECT_EQ(wrong, 0);
  EXPECT_GE(frames, before + 3);
  EXPECT_GT(checkedReads, 100);
  EXPECT_EQ(OcReleaseOptavoCamDevice(cam), 0);
  EXPECT_TRUE(board.openNodes().empty());
  board.uninstall();
  optavo::sim::clearFakeElementRecords();
}

// A handle released on one thread while another pulls frames from it: the
// pull ends, and the object goes when it has.
TEST(Handles, ReleaseWhilePullingIsSafe) {
  optavo::sim::registerFakeElements();
  SimBoard board(boardFile("usb-ap1302.json"));
  board.install();
  OptavoCam* cam = OcCreateOptavoCamDevice();
  ASSERT_NO_FATAL_FAILURE(openStreaming(cam));
  std::atomic<bool> released{false};
  std::atomic<int> afterRelease{0};
  std::thread puller([&] {
    std::vector<uint8_t> frame(640 * 480 * 3);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      int n = 0;
      const bool wasReleased = released;
      const int result = OcGetRawImageCapture(cam, frame.data(), &n, 100);
      if (wasReleased) {
        afterRelease += result == -1 ? 1 : 0;
        if (afterRelease > 2) return;
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(OcReleaseOptavoCamDevice(cam), 0);
  released = true;
  puller.join();
  EXPECT_GT(afterRelease, 2);
  EXPECT_TRUE(board.openNodes().empty());
  board.uninstall();
  optavo::sim::clearFakeElementRecords();
}

// ---- the library while a client exits --------------------------------------

// The client program keeps its handle in a global holder whose destructor
// releases it after the library's statics are gone, while a thread of its
// own still calls the library; the run must be clean (under valgrind, or
// under the sanitizers in their build).
TEST(Handles, ClientExitingWithLiveHandlesAndLoggingThreadsExitsClean) {
#ifdef OPTAVO_SANITIZED_THREAD
  GTEST_SKIP() << "checked under valgrind and AddressSanitizer; the client races with its exit on purpose";
#endif
  std::vector<std::string> argv;
  // valgrind cannot run the arm64 programs of a cross build: there the
  // client runs as it is, under the emulator.
#if !defined(OPTAVO_SANITIZED) && !defined(OPTAVO_CROSS_BUILD)
  if (access("/usr/bin/valgrind", X_OK) != 0) GTEST_SKIP() << "valgrind is not installed";
  argv = {"/usr/bin/valgrind", "--quiet", "--error-exitcode=3", "--leak-check=no"};
#endif
  argv.push_back(OPTAVO_EXIT_CLIENT);
  argv.push_back(OPTAVO_LIB_DIR "/libOptavoSDK.so.24");
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
#ifdef OPTAVO_SANITIZED
    // The leak checker cannot stop a thread that runs through exit; uses
    // of freed memory are what this run is for.
    setenv("ASAN_OPTIONS", "detect_leaks=0:halt_on_error=1", 1);
#endif
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the client died by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
