// Flashing a QAMS module's microcontroller on the simulated board: a USB
// QAMS camera (module at 0x48 behind the extension unit) and a Jetson board
// with QAMS modules on i2c-dev. The module model runs the boot loader and
// keeps the flash, so the tests see both the packets and their effect.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "FirmwareAccess.h"
#include "FirmwareFiles.h"
#include "FirmwareSim.h"
#include "OptavoCam.h"

using optavo::test::Bytes;
using optavo::test::eepromMemory;
using optavo::test::pageWrites;
using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

constexpr uint32_t kControlLength = 0x200;
constexpr uint32_t kBootdataLength = 300;

// Control program at 0, boot data (starting with a version-3 header) at
// 0x10000.
Bytes firmwareFile() {
  Bytes f = optavo::test::qamsFile(0, kControlLength, 0x10000, kBootdataLength);
  f[20 + kControlLength] = 3;
  return f;
}

std::vector<std::string> bslEvents(const optavo::sim::Transcript& transcript) {
  std::vector<std::string> out;
  for (const auto& e : transcript.of("bsl")) out.push_back(e.detail);
  return out;
}

std::vector<std::string> programEvents(uint32_t address, uint32_t length) {
  std::vector<std::string> out;
  char text[64];
  for (uint32_t o = 0; o < length; o += 128) {
    std::snprintf(text, sizeof text, "program 0x%08X+%u", address + o, std::min(128u, length - o));
    out.push_back(text);
  }
  return out;
}

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class UsbQamsFlash : public optavo::test::BoardTest {
 protected:
  // The USB QAMS board, with changes to the module's description.
  void openBoard(const nlohmann::json& moduleChanges = nlohmann::json::object()) {
    std::ifstream in(std::string(OPTAVO_SIM_BOARDS) + "/usb-qams.json");
    nlohmann::json description = nlohmann::json::parse(in);
    auto& module = description["usbCameras"][0]["i2c"][0];
    ASSERT_EQ(module["type"], "qams");
    for (auto it = moduleChanges.begin(); it != moduleChanges.end(); ++it) module[it.key()] = it.value();
    useBoard(description);
    ASSERT_EQ(openCamera(0), 0);
    board().transcript().clear();
  }
  Bytes flash() {
    auto module =
        std::dynamic_pointer_cast<optavo::sim::QamsModule>(board().cameraI2cDevice("/dev/video0", 0x48));
    return module ? module->flash() : Bytes{};
  }
  void expectFlashHolds(const Bytes& file, bool control, bool bootdata) {
    const Bytes f = flash();
    ASSERT_EQ(f.size(), 0x20000u);
    if (control) {
      EXPECT_TRUE(std::equal(file.begin() + 20, file.begin() + 20 + kControlLength, f.begin()));
    }
    if (bootdata) {
      EXPECT_TRUE(std::equal(file.begin() + 20 + kControlLength, file.end(), f.begin() + 0x10000));
    }
  }

  optavo::test::TempFolder folder;
};

TEST_F(UsbQamsFlash, BothPartsAfterMassEraseWithoutConnect) {
  openBoard();
  const Bytes file = firmwareFile();
  const std::string path = folder.write("fw.bin", file);
  ASSERT_EQ(cam.SetBslMode(BSL_BOOTLOADER), 0);
  ASSERT_EQ(cam.FlashQAMSFirmware(path.c_str(), 0, 1, 0), 0);
  ASSERT_EQ(cam.SetBslMode(BSL_NORMAL), 0);
  EXPECT_THAT(bslEvents(board().transcript()),
              ElementsAreArray(concat({{"mode on", "unlock", "erase mass"},
                                       programEvents(0, kControlLength),
                                       programEvents(0x10000, kBootdataLength),
                                       {"mode off"}})));
  expectFlashHolds(file, true, true);
  // The boot-loader mode went through extension-unit selector 12.
  int modeWrites = 0;
  for (const auto& e : board().transcript().of("xu"))
    if (e.detail.rfind("unit 3 selector 12 SET_CUR 1", 0) == 0) ++modeWrites;
  EXPECT_EQ(modeWrites, 2);
}

TEST_F(UsbQamsFlash, ConnectsFirstUnlessSkipped) {
  openBoard();
  const std::string path = folder.write("fw.bin", firmwareFile());
  ASSERT_EQ(cam.SetBslMode(BSL_BOOTLOADER), 0);
  ASSERT_EQ(cam.FlashQAMSFirmware(path.c_str(), 0, 0, 0), 0);
  const auto events = bslEvents(board().transcript());
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[1], "connect");
  EXPECT_EQ(events[2], "unlock");
}

TEST_F(UsbQamsFlash, RangeEraseOptions) {
  openBoard();
  const Bytes file = firmwareFile();
  const std::string path = folder.write("fw.bin", file);
  const Bytes before = flash();
  ASSERT_EQ(cam.SetBslMode(BSL_BOOTLOADER), 0);

  // Option 1: the control range only; the boot data stays.
  ASSERT_EQ(cam.FlashQAMSFirmware(path.c_str(), 1, 1, 0), 0);
  EXPECT_THAT(bslEvents(board().transcript()),
              ElementsAreArray(concat({{"mode on", "unlock", "erase range 0x00000000 0x0000FFFF"},
                                       programEvents(0, kControlLength)})));
  expectFlashHolds(file, true, false);
  const Bytes afterControl = flash();
  EXPECT_TRUE(std::equal(before.begin() + 0x10000, before.end(), afterControl.begin() + 0x10000));

  // Option 2: from the boot-data address to the end of the flash, with a
  // 300 ms wait before the erase's status is read.
  board().transcript().clear();
  ASSERT_EQ(cam.FlashQAMSFirmware(path.c_str(), 2, 1, 0), 0);
  EXPECT_THAT(bslEvents(board().transcript()),
              ElementsAreArray(concat({{"unlock", "erase range 0x00010000 0x0001FFFF"},
                                       programEvents(0x10000, kBootdataLength)})));
  expectFlashHolds(file, true, true);
  const auto events = board().transcript().events();
  size_t erase = 0;
  while (erase < events.size() && events[erase].detail.rfind("erase range", 0) != 0) ++erase;
  ASSERT_LT(erase, events.size());
  bool slept = false;
  for (size_t i = erase + 1; i < events.size(); ++i) {
    if (events[i].kind == "sleep") {
      EXPECT_EQ(events[i].detail, "300 ms");
      slept = true;
      break;
    }
    ASSERT_FALSE(events[i].kind == "xu" && events[i].detail.find("GET_CUR") != std::string::npos)
        << "status read before the wait";
  }
  EXPECT_TRUE(slept);
}

TEST_F(UsbQamsFlash, PasswordComesFromTheSetting) {
  const std::string password = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  openBoard({{"bsl_password", password}});
  const std::string path = folder.write("fw.bin", firmwareFile());
  ASSERT_EQ(cam.SetBslMode(BSL_BOOTLOADER), 0);

  // The factory value does not open this module: nothing is erased.
  unsetenv("OPTAVO_BSL_PASSWORD");
  EXPECT_EQ(cam.FlashQAMSFirmware(path.c_str(), 0, 1, 0), -1);
  EXPECT_THAT(bslEvents(board().transcript()), ElementsAreArray({"mode on", "unlock refused"}));

  setenv("OPTAVO_BSL_PASSWORD", password.c_str(), 1);
  EXPECT_EQ(cam.FlashQAMSFirmware(path.c_str(), 0, 1, 0), 0);
  unsetenv("OPTAVO_BSL_PASSWORD");
  // The password never appears in the camera's own traffic other than the
  // unlock packet itself.
  EXPECT_EQ(bslEvents(board().transcript())[2], "unlock");
}

TEST_F(UsbQamsFlash, StatusAndTransferErrorsStopTheRun) {
  // The boot loader refuses packets longer than 100 bytes: the first
  // program packet gets status 0x54.
  openBoard({{"bsl_max_length", 100}});
  const std::string path = folder.write("fw.bin", firmwareFile());
  ASSERT_EQ(cam.SetBslMode(BSL_BOOTLOADER), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(cam.FlashQAMSFirmware(path.c_str(), 0, 1, 0), -1);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("[ERROR] Packet size too big!\n"));
  EXPECT_THAT(bslEvents(board().transcript()),
              ElementsAreArray({"mode on", "unlock", "erase mass", "refused 0x54"}));

  // A failing transfer of the unlock packet: nothing reaches the boot loader.
  board().transcript().clear();
  board().failXuQuery("/dev/video0", 6, EIO, 1);
  EXPECT_EQ(cam.FlashQAMSFirmware(path.c_str(), 0, 1, 0), -1);
  EXPECT_TRUE(bslEvents(board().transcript()).empty());
}

TEST_F(UsbQamsFlash, ClearThenDownloadThroughTheBootDataCalls) {
  openBoard();
  const Bytes file = firmwareFile();
  const std::string path = folder.write("fw.bin", file);
  ASSERT_EQ(cam.ClearISPBootdata(), 0);
  EXPECT_THAT(bslEvents(board().transcript()), ElementsAreArray({"mode on", "unlock", "erase mass"}));
  board().transcript().clear();
  ASSERT_EQ(cam.DownloadBootdata(path.c_str()), 0);
  EXPECT_THAT(
      bslEvents(board().transcript()),
      ElementsAreArray(
          concat({programEvents(0, kControlLength), programEvents(0x10000, kBootdataLength), {"mode off"}})));
  expectFlashHolds(file, true, true);
}

TEST_F(UsbQamsFlash, ClearStopsAtAnUnlockStatusError) {
  // Packets longer than 20 bytes are refused: the unlock packet gets 0x54.
  openBoard({{"bsl_max_length", 20}});
  testing::internal::CaptureStdout();
  EXPECT_EQ(cam.ClearISPBootdata(), -1);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("[ERROR] Packet size too big!\n"));
  EXPECT_THAT(bslEvents(board().transcript()), ElementsAreArray({"mode on", "refused 0x54"}));
}

TEST_F(UsbQamsFlash, BadFilesSendNothing) {
  openBoard();
  ASSERT_EQ(cam.SetBslMode(BSL_BOOTLOADER), 0);
  board().transcript().clear();
  const Bytes cases[] = {
      optavo::test::qamsFile(0, 0x10, 0x10000, 0x10001, 0x10, 4),  // boot data ends at 0x20001
      optavo::test::qamsFile(0, 0, 0x10000, 0),                    // exactly 20 bytes
  };
  for (const Bytes& f : cases)
    EXPECT_EQ(cam.FlashQAMSFirmware(folder.write("bad.bin", f).c_str(), 0, 1, 0), -1);
  EXPECT_EQ(cam.FlashQAMSFirmware(folder.write("fw.bin", firmwareFile()).c_str(), 3, 1, 0), -1);
  EXPECT_TRUE(board().transcript().of("xu").empty());
}

// A MIPI QAMS module: mode through the sensor driver's control, packets
// over i2c-dev.
class MipiQamsFlash : public optavo::test::BoardTest {};

TEST_F(MipiQamsFlash, ModeControlAndFlashOverI2cDev) {
  useBoardFile("jetson-8-qams.json");
  ASSERT_EQ(openCamera(0), 1);  // a MIPI camera
  const int address = cam.GetSubaddress();
  ASSERT_GT(address, 0);
  const int bus = FirmwareTestAccess::i2cBus(cam);
  auto module = std::dynamic_pointer_cast<optavo::sim::QamsModule>(
      board().i2cDevice(bus, static_cast<uint8_t>(address)));
  ASSERT_TRUE(module);
  board().transcript().clear();

  BSL_MODE mode = BSL_BOOTLOADER;
  ASSERT_EQ(cam.GetBslMode(mode), 0);
  EXPECT_EQ(mode, BSL_NORMAL);
  ASSERT_EQ(cam.SetBslMode(BSL_BOOTLOADER), 0);
  EXPECT_TRUE(module->bootLoaderMode());
  ASSERT_EQ(cam.GetBslMode(mode), 0);
  EXPECT_EQ(mode, BSL_BOOTLOADER);

  optavo::test::TempFolder folder;
  const Bytes file = firmwareFile();
  ASSERT_EQ(cam.FlashQAMSFirmware(folder.write("fw.bin", file).c_str(), 0, 1, 0), 0);
  ASSERT_EQ(cam.SetBslMode(BSL_NORMAL), 0);
  EXPECT_FALSE(module->bootLoaderMode());
  const Bytes f = module->flash();
  EXPECT_TRUE(std::equal(file.begin() + 20, file.begin() + 20 + kControlLength, f.begin()));
  EXPECT_TRUE(std::equal(file.begin() + 20 + kControlLength, file.end(), f.begin() + 0x10000));

  // Every packet went over /dev/i2c-<bus> to the module's address.
  const std::string node = "/dev/i2c-" + std::to_string(bus);
  EXPECT_EQ(optavo::test::pageWrites(board().transcript(), node, address).size(),
            1 + 1 + (kControlLength + 127) / 128 + (kBootdataLength + 127) / 128);
  // Each mode switch waits a second.
  int seconds = 0;
  for (const auto& e : board().transcript().of("sleep")) seconds += e.detail == "1000 ms";
  EXPECT_EQ(seconds, 2);
}

}  // namespace
