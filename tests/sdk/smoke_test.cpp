// End to end: a client loads the test build of the library by name (with the
// simulated Jetson board of OPTAVO_SIM_BOARD behind it), lists the cameras,
// opens one, lists its formats and closes it, through the exported calls.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "optavo/OptavoSDK.h"

namespace {

template <typename F>
F* symbol(void* library, const char* name) {
  return reinterpret_cast<F*>(dlsym(library, name));
}

TEST(Smoke, ListOpenAndCloseThroughTheLoadedLibrary) {
  void* library = dlopen("libOptavoSDK.so", RTLD_NOW);
  ASSERT_NE(library, nullptr) << dlerror();
  auto create = symbol<decltype(OcCreateOptavoCamDevice)>(library, "OcCreateOptavoCamDevice");
  auto release = symbol<decltype(OcReleaseOptavoCamDevice)>(library, "OcReleaseOptavoCamDevice");
  auto list = symbol<decltype(OcGetVideoDeviceListWithLocation)>(library, "OcGetVideoDeviceListWithLocation");
  auto open = symbol<decltype(OcOpen)>(library, "OcOpen");
  auto formats = symbol<decltype(OcGetCaptureFormatList)>(library, "OcGetCaptureFormatList");
  auto close = symbol<decltype(OcClose)>(library, "OcClose");
  ASSERT_TRUE(create && release && list && open && formats && close);

  OptavoCam* cam = create();
  ASSERT_NE(cam, nullptr);
  std::vector<DeviceListData> devices;
  ASSERT_EQ(list(cam, devices), 0);
  ASSERT_EQ(devices.size(), 8u);
  for (size_t i = 0; i < devices.size(); ++i) {
    EXPECT_EQ(devices[i].name, "QAMS-AR0234(/dev/video" + std::to_string(i) + ")");
    EXPECT_EQ(devices[i].port, std::to_string(i));
  }

  EXPECT_EQ(open(cam, 2), 1);
  std::vector<OpFormat> modes;
  EXPECT_EQ(formats(cam, modes), 0);
  EXPECT_FALSE(modes.empty());
  EXPECT_EQ(close(cam), 0);
  EXPECT_EQ(release(cam), 0);
}

}  // namespace
