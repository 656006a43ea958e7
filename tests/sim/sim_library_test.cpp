// The test build of the library (build/sim) loads by name, as the tool and
// the viewers load the real one, with the simulated board of
// OPTAVO_SIM_BOARD behind it, and its list call returns.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "optavo/OptavoSDK.h"

namespace {

TEST(SimLibrary, LoadsByNameAndListsWithoutCrashing) {
  void* handle = dlopen("libOptavoSDK.so", RTLD_NOW);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto create = reinterpret_cast<decltype(OcCreateOptavoCamDevice)*>(dlsym(handle, "OcCreateOptavoCamDevice"));
  auto release = reinterpret_cast<decltype(OcReleaseOptavoCamDevice)*>(dlsym(handle, "OcReleaseOptavoCamDevice"));
  auto list = reinterpret_cast<decltype(OcGetVideoDeviceListWithLocation)*>(
      dlsym(handle, "OcGetVideoDeviceListWithLocation"));
  ASSERT_TRUE(create && release && list);
  // The simulated build is the one that was found.
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(list), &info), 0);
  EXPECT_NE(std::string(info.dli_fname).find("/sim/"), std::string::npos) << info.dli_fname;

  OptavoCam* cam = create();
  ASSERT_NE(cam, nullptr);
  std::vector<DeviceListData> devices;
  list(cam, devices);
  release(cam);
}

}  // namespace
