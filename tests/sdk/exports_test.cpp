// Loads the library by name, as its clients do, and checks the handle and
// version functions and that every declared name resolves.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "optavo/OptavoSDK.h"

namespace {

const char* const kExportNames[] = {
#define OC_METHOD(result, name, method, params, args) #name,
#define OC_FREE(result, name, params) #name,
#include "optavo/OcExports.def"
#undef OC_METHOD
#undef OC_FREE
};

class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen("libOptavoSDK.so", RTLD_LAZY);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    // Clients never unload the library; neither does this test.
  }
  template <typename F>
  F* bind(const char* name) {
    return reinterpret_cast<F*>(dlsym(handle_, name));
  }
  void* handle_ = nullptr;
};

TEST_F(Library, EveryDeclaredNameResolves) {
  EXPECT_EQ(std::size(kExportNames), 111u);
  for (const char* name : kExportNames) EXPECT_NE(dlsym(handle_, name), nullptr) << name;
}

TEST_F(Library, VersionIsWrittenWithItsNulAndNothingBeyond) {
  auto version = bind<decltype(OcGetOptavoSDKVersion)>("OcGetOptavoSDKVersion");
  char text[16];
  std::memset(text, 0x5A, sizeof text);
  ASSERT_EQ(version(text), 0);
  EXPECT_STREQ(text, "24.11.1");
  for (size_t i = 8; i < sizeof text; ++i) EXPECT_EQ(text[i], 0x5A) << "byte " << i;
}

TEST_F(Library, HandleLifeAndNullHandles) {
  auto create = bind<decltype(OcCreateOptavoCamDevice)>("OcCreateOptavoCamDevice");
  auto release = bind<decltype(OcReleaseOptavoCamDevice)>("OcReleaseOptavoCamDevice");
  auto open = bind<decltype(OcOpen)>("OcOpen");
  auto brightness = bind<decltype(OcGetBrightness)>("OcGetBrightness");
  auto formats = bind<decltype(OcGetCaptureFormatList)>("OcGetCaptureFormatList");

  EXPECT_EQ(release(nullptr), 0);

  double value = 0;
  std::vector<OpFormat> list;
  EXPECT_EQ(open(nullptr, 0), -1);
  EXPECT_EQ(brightness(nullptr, value), -1);
  EXPECT_EQ(formats(nullptr, list), -1);

  OptavoCam* cam = create();
  ASSERT_NE(cam, nullptr);
  // A fresh handle has no list to open from.
  EXPECT_EQ(open(cam, 0), -1);
  EXPECT_EQ(release(cam), 0);
}

}  // namespace
