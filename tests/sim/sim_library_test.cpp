// The test build of the library (build/sim) loads by name, as the tool and
// the viewers load the real one, with the simulated board of
// OPTAVO_SIM_BOARD (the mixed board) behind it: its list call answers, and
// the transcript reaches the file OPTAVO_SIM_TRANSCRIPT names when the
// process ends.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "optavo/OptavoSDK.h"

namespace {

struct Library {
  Library() {
    handle = dlopen("libOptavoSDK.so", RTLD_NOW);
    if (!handle) return;
    create = reinterpret_cast<decltype(OcCreateOptavoCamDevice)*>(dlsym(handle, "OcCreateOptavoCamDevice"));
    release = reinterpret_cast<decltype(OcReleaseOptavoCamDevice)*>(dlsym(handle, "OcReleaseOptavoCamDevice"));
    list = reinterpret_cast<decltype(OcGetVideoDeviceListWithLocation)*>(
        dlsym(handle, "OcGetVideoDeviceListWithLocation"));
  }
  std::vector<DeviceListData> devices() const {
    std::vector<DeviceListData> out;
    OptavoCam* cam = create();
    list(cam, out);
    release(cam);
    return out;
  }
  void* handle = nullptr;
  decltype(OcCreateOptavoCamDevice)* create = nullptr;
  decltype(OcReleaseOptavoCamDevice)* release = nullptr;
  decltype(OcGetVideoDeviceListWithLocation)* list = nullptr;
};

TEST(SimLibrary, LoadsByNameAndListsTheBoardsCameras) {
  Library lib;
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  ASSERT_TRUE(lib.create && lib.release && lib.list);
  // The simulated build is the one that was found.
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(lib.list), &info), 0);
  EXPECT_NE(std::string(info.dli_fname).find("/sim/"), std::string::npos) << info.dli_fname;

  std::vector<std::string> nodes;
  for (const auto& d : lib.devices()) nodes.push_back(d.devicePath);
  // Two MIPI modules first, then one entry per USB camera.
  EXPECT_EQ(nodes, (std::vector<std::string>{"/dev/video0", "/dev/video1", "/dev/video2", "/dev/video4"}));
}

TEST(SimLibrary, TranscriptIsWrittenWhenTheProcessEnds) {
  // The child is a fresh run of this program (the library's threads make a
  // plain fork unsafe); it finds the file name in the environment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string path;
  if (const char* given = std::getenv("SIM_LIBRARY_TEST_TRANSCRIPT")) {
    path = given;
  } else {
    char name[] = "/tmp/sim_library_transcript_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path = name;
    setenv("SIM_LIBRARY_TEST_TRANSCRIPT", name, 1);
  }
  // A child process lists the cameras and exits; its board writes the file.
  EXPECT_EXIT(
      {
        setenv("OPTAVO_SIM_TRANSCRIPT", path.c_str(), 1);
        Library lib;
        if (!lib.handle || lib.devices().empty()) std::_Exit(1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path.c_str());
  unsetenv("SIM_LIBRARY_TEST_TRANSCRIPT");
  EXPECT_NE(text.str().find("run\tv4l2-ctl --list-devices -> 0\t\n"), std::string::npos);
  EXPECT_NE(text.str().find("ioctl\t/dev/media0 MEDIA_IOC_G_TOPOLOGY -> 0\t"), std::string::npos);
  EXPECT_NE(text.str().find("i2c\t/dev/i2c-9 0x3c read\t"), std::string::npos);
}

}  // namespace
