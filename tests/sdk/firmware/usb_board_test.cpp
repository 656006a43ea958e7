// The simulated USB controller as a board description gives it, attached
// behind the library's access layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "Fx3Fixture.h"
#include "optavo/OptavoSDK.h"
#include "sim/usb/UsbAttach.h"

using namespace fx3test;
using optavo::sim::Fx3Controller;

namespace {

// Drives the library's firmware download against a simulated USB controller built from a JSON
// board description. Each test attaches a controller, runs a download through the fixture, then
// reads back the transfers the controller recorded. Attaching also changes the configuration file
// path the library uses, which is process-wide state like the platform and CYUSB_ROOT, so the
// fixture undoes all of it after each test. One test also calls a controller directly, to see
// flash contents after a failed write.
class UsbBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("usb-board-test-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    writeFile(dir_ / "fx3_images" / "cyfxflashprog.img", optavo::sim::makeFlashProgrammerImage());
    // The payload is 600 words of 4 bytes, 2400 bytes in all; ATransferFaultCanFailOnce relies on
    // it taking at least two 0xC2 transfers.
    writeFile(dir_ / "fw.img",
              optavo::sim::makeFx3Image({{0x40000000, std::vector<uint32_t>(600, 7)}}, 0x40000000));
    setenv("CYUSB_ROOT", dir_.c_str(), 1);
    optavo::setPlatform(&platform_);
  }
  void TearDown() override {
    // Also runs when an ASSERT ended the test early. After the first test, which detaches by
    // itself, this is a second detach.
    optavo::sim::detachUsbController();
    // The platform is a member of the fixture, so the library must drop its pointer before the
    // fixture is destroyed.
    optavo::setPlatform(nullptr);
    unsetenv("CYUSB_ROOT");
    fs::remove_all(dir_);
  }
  int download(FX3_FW_TARGET target) {
    int result = 0;
    capture([&] { result = OcStartFWDownload(target, (dir_ / "fw.img").c_str()); });
    return result;
  }
  fs::path dir_;
  RecordingPlatform platform_;
};

TEST_F(UsbBoard, BootLoaderIsProgrammedThroughTheProgrammer) {
  auto* bus =
      optavo::sim::attachUsbController(nlohmann::json::parse(R"({"usb_controller": {"mode": "boot"}})"));
  ASSERT_NE(bus, nullptr);
  EXPECT_EQ(optavo::cyusb_config_file(), optavo::sim::usbControllerConfigFile());
  EXPECT_TRUE(fs::exists(optavo::sim::usbControllerConfigFile()));
  EXPECT_EQ(download(FW_TARGET_SPI), 0);
  EXPECT_FALSE(bus->transfers(0xC2).empty());
  EXPECT_EQ(bus->transfers(0xB1).size(), 1u);
  EXPECT_FALSE(bus->transcript().of("usb").empty());

  // Copied before the detach, so that the removal of this very file can be checked afterwards.
  const std::string config = optavo::sim::usbControllerConfigFile();
  optavo::sim::detachUsbController();
  EXPECT_EQ(optavo::cyusb_config_file(), optavo::kCyusbConfigFile);
  EXPECT_FALSE(fs::exists(config));
}

TEST_F(UsbBoard, FaultsAndIdsFromTheDescription) {
  // The description may be a list, as here, or a single object, as in the other tests. With
  // "after" 0 the very first 0xC2 transfer fails.
  auto* bus = optavo::sim::attachUsbController(nlohmann::json::parse(R"({"usb_controller": [{
      "mode": "programmer", "programmer_product_id": "0x4720", "spi_size": 1048576,
      "faults": {"transfers": [{"request": "0xc2", "after": 0, "result": -7}]}}]})"));
  ASSERT_NE(bus, nullptr);
  EXPECT_EQ(download(FW_TARGET_SPI), -1);
  const auto writes = bus->transfers(0xC2);
  // A single recorded write shows that the download stops at the failure without a retry.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].result, -7);
  EXPECT_EQ(writes[0].productId, 0x4720);
}

// "Fail the Nth transfer of a request once": the failed transfer changes
// nothing on the controller, the next one of the same request goes through.
TEST_F(UsbBoard, ATransferFaultCanFailOnce) {
  auto* bus = optavo::sim::attachUsbController(nlohmann::json::parse(R"({"usb_controller": {
      "mode": "programmer", "spi_size": 1048576,
      "faults": {"transfers": [{"request": "0xc2", "after": 1, "times": 1}]}}})"));
  ASSERT_NE(bus, nullptr);
  // The first SPI write goes through, the second fails, the run ends there.
  EXPECT_EQ(download(FW_TARGET_SPI), -1);
  auto writes = bus->transfers(0xC2);
  ASSERT_EQ(writes.size(), 2u);
  // The description gives no "result" for this fault, so -7 is the default.
  EXPECT_EQ(writes[1].result, -7);

  // A download ends at its first failure, so the recovery after a one-time fault is checked on a
  // controller driven directly.
  Fx3Controller::Config programmer;
  programmer.mode = Fx3Controller::Mode::Programmer;
  programmer.spiSize = 65536;
  Fx3Controller controller(programmer);
  controller.faults().transfers.push_back({0xC2, 1, -9, 1});
  std::vector<uint8_t> zeros(256, 0);
  bool reenumerate = false;
  EXPECT_EQ(controller.control(0x40, 0xC2, 0, 0, zeros.data(), 256, reenumerate), 256);
  EXPECT_EQ(controller.control(0x40, 0xC2, 0, 1, zeros.data(), 256, reenumerate), -9);
  // Byte 256 is the first of page 1 (1 * 256). It still reads 0xFF, so the failed transfer wrote
  // nothing; the repeat below turns it to 0.
  EXPECT_EQ(controller.spiFlash()[256], 0xFF);
  EXPECT_EQ(controller.control(0x40, 0xC2, 0, 1, zeros.data(), 256, reenumerate), 256);
  EXPECT_EQ(controller.spiFlash()[256], 0x00);
  EXPECT_EQ(controller.control(0x40, 0xC2, 0, 2, zeros.data(), 256, reenumerate), 256);
}

TEST_F(UsbBoard, WithoutConfigurationFileTheProgrammerIdsAreTried) {
  auto* bus = optavo::sim::attachUsbController(
      nlohmann::json::parse(R"({"usb_controller": {"mode": "programmer", "config": null}})"));
  ASSERT_NE(bus, nullptr);
  EXPECT_FALSE(fs::exists(optavo::sim::usbControllerConfigFile()));
  EXPECT_EQ(download(FW_TARGET_I2C), 0);
}

TEST_F(UsbBoard, BoardsWithoutControllerAndBadDescriptions) {
  EXPECT_EQ(optavo::sim::attachUsbController(nlohmann::json::parse(R"({"sensors": []})")), nullptr);
  EXPECT_EQ(optavo::cyusb_config_file(), optavo::kCyusbConfigFile);

  // An empty list: a bus with nothing on it.
  ASSERT_NE(optavo::sim::attachUsbController(nlohmann::json::parse(R"({"usb_controller": []})")), nullptr);
  // The bus exists but holds no device, and the caller gets -19 instead of the -1 of a failed
  // transfer.
  EXPECT_EQ(download(FW_TARGET_RAM), -19);

  // In turn: an unknown mode, an id that is no number, an id above the 16-bit limit of 65535, a
  // list entry that is no object, and a configuration of the wrong type.
  for (const char* bad :
       {R"({"usb_controller": {"mode": "flying"}})", R"({"usb_controller": {"vendor_id": "zz"}})",
        R"({"usb_controller": {"product_id": 70000}})", R"({"usb_controller": [1]})",
        R"({"usb_controller": {"config": "not a list"}})"}) {
    EXPECT_THROW(optavo::sim::attachUsbController(nlohmann::json::parse(bad)), std::runtime_error) << bad;
  }
}

}  // namespace
