// One failure at each transfer of every module and boot-data update on the
// simulated board: the update runs once per transfer on a fresh board, with
// that transfer failing (over i2c-dev, for as many attempts as the
// transport makes). Every run must either end with the file's bytes in
// place (and a module back in normal mode) or report failure; no run may
// report success over a partial write.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FirmwareFiles.h"
#include "FirmwareSim.h"
#include "OpLog.h"
#include "OptavoCam.h"
#include "sim/BoardFiles.h"

using optavo::test::boardFile;

using optavo::sim::SimBoard;
using optavo::test::Bytes;

namespace {

// More tries than the i2c-dev transport makes, so that the failure is seen.
constexpr int kI2cDevBurst = 10;
constexpr int kMaxRuns = 4000;

// Control program at 0 (0x200 bytes), boot data at 0x10000 (300 bytes,
// starting with a version-3 header).
Bytes moduleFile() {
  Bytes f = optavo::test::qamsFile(0, 0x200, 0x10000, 300);
  f[20 + 0x200] = 3;
  return f;
}

// The module's flash after a whole update with moduleFile(): both parts in
// an erased flash.
Bytes flashedModule() {
  const Bytes file = moduleFile();
  Bytes flash(0x20000, 0xFF);
  std::copy(file.begin() + 20, file.begin() + 20 + 0x200, flash.begin());
  std::copy(file.begin() + 20 + 0x200, file.end(), flash.begin() + 0x10000);
  return flash;
}

// A version-2 boot-data image (no checksum rewrite): the EEPROM holds it
// byte for byte after the update, erased bytes after it.
const Bytes kBootImage = optavo::test::bootdataImage(300, 2);

bool eepromsHoldTheImage(const Bytes& first, const Bytes& second) {
  if (first.size() != 0x10000 || second != Bytes(0x10000, 0xFF)) return false;
  Bytes expected(0x10000, 0xFF);
  std::copy(kBootImage.begin(), kBootImage.end(), expected.begin());
  return first == expected;
}

bool moduleFlashed(const std::shared_ptr<optavo::sim::I2cDevice>& device) {
  auto module = std::dynamic_pointer_cast<optavo::sim::QamsModule>(device);
  return module && !module->bootLoaderMode() && module->flash() == flashedModule();
}

// The steps of one update, stopping at the first that fails.
int inOrder(std::initializer_list<std::function<int()>> steps) {
  for (const auto& step : steps)
    if (const int result = step(); result != 0) return result;
  return 0;
}

struct UpdateKind {
  const char* name;
  nlohmann::json board;
  bool openCamera;                                         // the update goes through an opened camera
  std::function<void(SimBoard&, int)> failTransfer;        // fails the transfer after n good ones
  std::function<int(OptavoCam&, const std::string&)> run;  // the update, with the file's path
  std::function<bool(SimBoard&)> rightBytes;               // the device holds what the file holds
};

class UpdateFaults : public ::testing::Test {
 protected:
  void SetUp() override { optavo::oplog().SetLogLevel(static_cast<OpLogLevel>(6)); }
  void TearDown() override { optavo::oplog().SetLogLevel(OP_LOG_WARN); }

  // One run with the transfer after `good` good ones failing. Returns false
  // once the fault never came due (the run had fewer transfers).
  bool runFailing(const UpdateKind& kind, const std::string& path, int good, int& result) {
    SimBoard board(kind.board);
    board.install();
    OptavoCam cam;
    if (kind.openCamera) {
      std::vector<std::string> names;
      EXPECT_EQ(cam.GetVideoDeviceList(names), 0);
      EXPECT_GE(cam.Open(0), 0);
      board.transcript().clear();
    }
    kind.failTransfer(board, good);
    testing::internal::CaptureStdout();  // the boot loader's status texts
    result = kind.run(cam, path);
    testing::internal::GetCapturedStdout();
    const bool injected = board.injectedFaults() > 0;
    if (result == 0) {
      EXPECT_TRUE(kind.rightBytes(board)) << "success reported over a partial write: transfer " << good + 1
                                          << (injected ? " failed" : " (no failure)");
    }
    if (kind.openCamera) cam.Close();
    board.uninstall();
    return injected;
  }

  void everyTransfer(const UpdateKind& kind, const Bytes& file) {
    SCOPED_TRACE(kind.name);
    const std::string path = folder_.write("update.bin", file);
    int failed = 0;
    int runs = 0;
    for (int good = 0; good < kMaxRuns; ++good) {
      int result = -1;
      if (!runFailing(kind, path, good, result)) {
        EXPECT_EQ(result, 0) << "the update without a failure";
        break;
      }
      ++runs;
      if (result != 0) ++failed;
    }
    EXPECT_LT(runs, kMaxRuns) << "the update never ran out of transfers";
    // Some runs may recover (a retried transfer, an ignored reply); most must
    // have stopped at their failure.
    EXPECT_GT(failed, runs / 2) << failed << " of " << runs << " runs failed";
  }

  optavo::test::TempFolder folder_;
};

int flashModule(OptavoCam& cam, const std::string& path) {
  return inOrder({[&] { return cam.SetBslMode(BSL_BOOTLOADER); },
                  [&] { return cam.FlashQAMSFirmware(path.c_str(), 0, 1, 0); },
                  [&] { return cam.SetBslMode(BSL_NORMAL); }});
}

int clearAndDownload(OptavoCam& cam, const std::string& path) {
  return inOrder(
      {[&] { return cam.ClearISPBootdata(); }, [&] { return cam.DownloadBootdata(path.c_str()); }});
}

void failXu(SimBoard& board, int good) { board.failXuQuery("/dev/video0", 0, EIO, 1, good); }

TEST_F(UpdateFaults, QamsFlashOverTheExtensionUnit) {
  everyTransfer({"QAMS flash, USB camera", boardFile("usb-qams.json"), true, failXu, flashModule,
                 [](SimBoard& b) { return moduleFlashed(b.cameraI2cDevice("/dev/video0", 0x48)); }},
                moduleFile());
}

TEST_F(UpdateFaults, QamsFlashOverI2cDev) {
  // Port 0 of the Jetson board: the module at 9-003c; its driver's
  // boot-loader control talks over the same bus.
  everyTransfer({"QAMS flash, MIPI module", boardFile("jetson-8-qams.json"), true,
                 [](SimBoard& b, int good) { b.failI2cBus(9, EIO, kI2cDevBurst, good); }, flashModule,
                 [](SimBoard& b) { return moduleFlashed(b.i2cDevice(9, 0x3c)); }},
                moduleFile());
}

TEST_F(UpdateFaults, JlkBootdata) {
  everyTransfer({"JLK boot data", boardFile("usb-jlk.json"), true, failXu, clearAndDownload,
                 [](SimBoard& b) { return moduleFlashed(b.cameraI2cDevice("/dev/video0", 0x48)); }},
                moduleFile());
}

TEST_F(UpdateFaults, Ap1302BootdataThroughTheCamera) {
  everyTransfer(
      {"ISP boot data, USB AP1302 camera", boardFile("usb-ap1302.json"), true, failXu, clearAndDownload,
       [](SimBoard& b) {
         return eepromsHoldTheImage(optavo::test::eepromMemory(b.cameraI2cDevice("/dev/video0", 0x54)),
                                    optavo::test::eepromMemory(b.cameraI2cDevice("/dev/video0", 0x55)));
       }},
      kBootImage);
}

TEST_F(UpdateFaults, Ap1302BootdataDirectOnABus) {
  const auto board = nlohmann::json::parse(R"({"i2cBuses": [{"bus": 3, "devices": [
      {"address": "0x54", "type": "eeprom", "fill": "0x5A"},
      {"address": "0x55", "type": "eeprom", "fill": "0x5A"}]}]})");
  everyTransfer({"ISP boot data, direct", board, false,
                 [](SimBoard& b, int good) { b.failI2cBus(3, EIO, kI2cDevBurst, good); },
                 [](OptavoCam& cam, const std::string& path) {
                   return inOrder({[&] { return cam.ClearISPBootdataDirect(3); },
                                   [&] { return cam.DownloadBootdataDirect(3, path.c_str()); }});
                 },
                 [](SimBoard& b) {
                   return eepromsHoldTheImage(optavo::test::eepromMemory(b.i2cDevice(3, 0x54)),
                                              optavo::test::eepromMemory(b.i2cDevice(3, 0x55)));
                 }},
                kBootImage);
}

}  // namespace
