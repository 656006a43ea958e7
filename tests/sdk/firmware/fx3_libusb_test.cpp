// The access layer over the real libusb on a machine without USB
// controllers: nothing is found, nothing ends the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "firmware/Cyusb.h"
#include "optavo/OptavoSDK.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a private folder and points the access layer at a cyusb.conf inside it, which
// does not exist until a test writes it, so the machine's own configuration plays no part.
class LibusbLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("fx3-libusb-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    optavo::cyusb_set_config_file((dir_ / "cyusb.conf").string());
  }
  void TearDown() override {
    // The path is set through a free function and outlives the fixture, so the default goes back
    // before the folder disappears.
    optavo::cyusb_set_config_file(optavo::kCyusbConfigFile);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(LibusbLayer, NoControllerIsNotFoundAndTheCallerGoesOn) {
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // download opens it.
  std::ofstream(dir_ / "app.img") << "CY\x00\xB0";
  for (FX3_FW_TARGET target : {FW_TARGET_RAM, FW_TARGET_I2C, FW_TARGET_SPI})
    EXPECT_EQ(OcStartFWDownload(target, (dir_ / "app.img").c_str()), -19);
  // A second time works the same: everything was released.
  EXPECT_EQ(OcStartFWDownload(FW_TARGET_SPI, (dir_ / "app.img").c_str()), -19);
}

TEST_F(LibusbLayer, ConfigurationFileWithoutMatchingDevices) {
  std::ofstream(dir_ / "cyusb.conf") << "<VPD>\n04b4 00f3 boot loader\n04b4 4720 programmer\n</VPD>\n";
  EXPECT_EQ(optavo::cyusb_open(), 0);
  optavo::cyusb_close();
  // The same pair is listed in the file: being listed is not enough, and asking for one absent
  // device gives -19 where the open without arguments returns a count of 0.
  EXPECT_EQ(optavo::cyusb_open(0x04B4, 0x4720), -19);
  optavo::cyusb_close();
}

TEST_F(LibusbLayer, UnknownKeyDoesNotEndTheProcess) {
  std::ofstream(dir_ / "cyusb.conf") << "Unknown key\n";
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(optavo::cyusb_open(), -2);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Error in config file "), std::string::npos);
  optavo::cyusb_close();
}

}  // namespace
