// Boot data of a USB AP1302 camera on the simulated board: the header
// EEPROM (0x54 and 0x55 on the camera's own bus, reached through extension
// unit selector 6), the sensor's fuse id written into a version-3 header,
// and the switch into program mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "FirmwareAccess.h"
#include "FirmwareFiles.h"
#include "FirmwareLog.h"
#include "FirmwareSim.h"
#include "OptavoCam.h"

using optavo::test::Bytes;
using optavo::test::eepromMemory;
using optavo::test::PageWrite;
using optavo::test::pageWrites;

namespace {

// Fuse words of the simulated sensor, the word at fuse base + 0 first.
const uint16_t kFuse[8] = {0x1111, 0x2222, 0x3344, 0x5566, 0x7788, 0x99AA, 0xBBCC, 0xDDEE};

class UsbAp1302Bootdata : public optavo::test::BoardTest {
 protected:
  void SetUp() override {
    std::ifstream in(std::string(OPTAVO_SIM_BOARDS) + "/usb-ap1302.json");
    nlohmann::json description = nlohmann::json::parse(in);
    auto& bus = description["usbCameras"][0]["i2c"];
    ASSERT_EQ(bus[0]["type"], "ap1302");
    bus[0]["sensors"] = nlohmann::json::array({{{"slave_id", "0x6C"},
                                                {"chip_id", "0x0F56"},
                                                {"fuse_id", std::vector<uint16_t>(kFuse, kFuse + 8)}}});
    useBoard(description);
    ASSERT_EQ(openCamera(0), 0);
    board().transcript().clear();
  }
  Bytes eeprom(uint8_t address) { return eepromMemory(board().cameraI2cDevice("/dev/video0", address)); }
  std::vector<PageWrite> eepromWrites() {
    std::vector<PageWrite> out;
    for (auto& w : pageWrites(board().transcript(), "usb-bus"))
      if (w.address == 0x54 || w.address == 0x55) out.push_back(w);
    return out;
  }

  optavo::test::TempFolder folder;
};

TEST_F(UsbAp1302Bootdata, ClearErasesBothHalves) {
  ASSERT_EQ(cam.ClearISPBootdata(), 0);
  const auto writes = eepromWrites();
  ASSERT_EQ(writes.size(), 1024u);
  EXPECT_EQ(writes[0].address, 0x54);
  EXPECT_EQ(writes[511].reg, 0xFF80);
  EXPECT_EQ(writes[512].address, 0x55);
  EXPECT_EQ(writes[512].reg, 0);
  EXPECT_EQ(eeprom(0x54), Bytes(0x10000, 0xFF));
  EXPECT_EQ(eeprom(0x55), Bytes(0x10000, 0xFF));
}

TEST_F(UsbAp1302Bootdata, DownloadFillsTheFuseIdAndChecksums) {
  // A version-3 image whose fixed-section checksum marks the fuse id as
  // still to be filled in.
  Bytes image = optavo::test::bootdataImage(70000, 3);
  image[101] = image[102] = 0xFF;
  ASSERT_EQ(cam.DownloadBootdata(folder.write("v3.bin", image).c_str()), 0);

  const Bytes low = eeprom(0x54);
  const Bytes high = eeprom(0x55);
  // The id in text order: the word at fuse base + 14 first, each most
  // significant byte first.
  Bytes id;
  for (int w = 7; w >= 0; --w) {
    id.push_back(static_cast<uint8_t>(kFuse[w] >> 8));
    id.push_back(static_cast<uint8_t>(kFuse[w] & 0xFF));
  }
  EXPECT_EQ(Bytes(low.begin() + 5, low.begin() + 21), id);
  const uint16_t fixed = optavo::test::sum65535(low.data(), 101);
  EXPECT_EQ(low[101] | low[102] << 8, fixed);
  EXPECT_EQ(low[123] | low[124] << 8, optavo::test::sum65535(low.data(), 123));
  EXPECT_NE(fixed, 0xFFFF);
  // Everything else is the file.
  for (size_t i = 0; i < 65536; ++i) {
    if ((i >= 5 && i < 21) || i == 101 || i == 102 || i == 123 || i == 124) continue;
    ASSERT_EQ(low[i], image[i]) << i;
  }
  EXPECT_EQ(Bytes(high.begin(), high.begin() + (70000 - 65536)), Bytes(image.begin() + 65536, image.end()));
  // The fuse words went to the header address the header check found.
  const auto writes = eepromWrites();
  int fuseWrites = 0;
  for (const auto& w : writes)
    if (w.reg >= 5 && w.reg <= 19 && w.data.size() == 2) {
      EXPECT_EQ(w.address, FirmwareTestAccess::headerAddress(cam));
      ++fuseWrites;
    }
  EXPECT_EQ(fuseWrites, 8);
}

TEST_F(UsbAp1302Bootdata, DownloadFailsWhenAPageWriteFails) {
  const Bytes image = optavo::test::bootdataImage(300, 2);
  board().failXuQuery("/dev/video0", 6, EIO, 1);
  EXPECT_EQ(cam.DownloadBootdata(folder.write("v2.bin", image).c_str()), -1);
  EXPECT_TRUE(eepromWrites().empty());

  // A failure in the middle stops the download there.
  board().transcript().clear();
  board().removeCameraI2cDevice("/dev/video0", 0x55);
  EXPECT_EQ(cam.DownloadBootdata(folder.write("big.bin", optavo::test::bootdataImage(70000, 2)).c_str()), -1);
}

TEST_F(UsbAp1302Bootdata, RefusesImagesThatDisagreeWithTheirHeaderBeforeWriting) {
  const Bytes before = eeprom(0x54);
  for (const auto& c : optavo::test::refusedBootdataImages()) {
    SCOPED_TRACE(c.name);
    optavo::test::LogCapture log;
    EXPECT_EQ(cam.DownloadBootdata(folder.write("bad.bin", c.image).c_str()), -1);
    EXPECT_THAT(log.text(), testing::HasSubstr(c.text));
  }
  EXPECT_EQ(cam.DownloadBootdata(folder.write("empty.bin", Bytes{}).c_str()), -1);
  EXPECT_TRUE(eepromWrites().empty());
  EXPECT_EQ(eeprom(0x54), before);
}

TEST_F(UsbAp1302Bootdata, ProgramModeAndBootLoaderModeCalls) {
  ASSERT_EQ(cam.GotoProgramMode(), 0);
  const auto xu = board().transcript().of("xu");
  ASSERT_EQ(xu.size(), 1u);
  EXPECT_EQ(xu[0].detail.rfind("unit 3 selector 2 SET_CUR 1", 0), 0u) << xu[0].detail;
  EXPECT_EQ(xu[0].bytes, Bytes{1});

  board().failXuQuery("/dev/video0", 2, EIO, 1);
  EXPECT_EQ(cam.GotoProgramMode(), -1);

  // Boot-loader mode belongs to QAMS modules; USB cameras have no mode to read.
  BSL_MODE mode = BSL_NORMAL;
  EXPECT_EQ(cam.SetBslMode(BSL_BOOTLOADER), -1);
  EXPECT_EQ(cam.GetBslMode(mode), -1);
}

// A MIPI AP1302 camera whose driver reports its header EEPROM at 0x50: the
// fuse id goes there, not to the usual 0x54.
class MipiAp1302Bootdata : public optavo::test::BoardTest {};

TEST_F(MipiAp1302Bootdata, FuseIdGoesToTheReportedHeaderAddress) {
  nlohmann::json description = nlohmann::json::parse(R"({
    "i2cBuses": [{"bus": 5, "devices": [
      {"address": "0x3c", "type": "ap1302"},
      {"address": "0x50", "type": "eeprom"},
      {"address": "0x51", "type": "eeprom"},
      {"address": "0x54", "type": "eeprom", "fill": "0x5A"}]}],
    "subdevs": [{"name": "ap1302 5-003c", "subdev": 0, "controls": [
      {"id": "0x0098092c", "name": "Header Address", "min": 0, "max": 255, "value": 80}]}]})");
  description["i2cBuses"][0]["devices"][0]["sensors"] = nlohmann::json::array(
      {{{"slave_id", "0x6C"}, {"chip_id", "0x0F56"}, {"fuse_id", std::vector<uint16_t>(kFuse, kFuse + 8)}}});
  useBoard(description);
  FirmwareTestAccess::setMipiAp1302(cam, 5, "3c", "/dev/v4l-subdev0");
  ASSERT_EQ(cam.CheckHeaderVer(), 0xFF);  // erased
  ASSERT_EQ(FirmwareTestAccess::headerAddress(cam), 0x50);

  optavo::test::TempFolder folder;
  Bytes image = optavo::test::bootdataImage(300, 3);
  image[101] = image[102] = 0xFF;
  ASSERT_EQ(cam.DownloadBootdata(folder.write("v3.bin", image).c_str()), 0);

  const Bytes header = eepromMemory(board().i2cDevice(5, 0x50));
  Bytes id;
  for (int w = 7; w >= 0; --w) {
    id.push_back(static_cast<uint8_t>(kFuse[w] >> 8));
    id.push_back(static_cast<uint8_t>(kFuse[w] & 0xFF));
  }
  EXPECT_EQ(Bytes(header.begin() + 5, header.begin() + 21), id);
  EXPECT_EQ(header[101] | header[102] << 8, optavo::test::sum65535(header.data(), 101));
  EXPECT_EQ(eepromMemory(board().i2cDevice(5, 0x54)), Bytes(0x10000, 0x5A));
  EXPECT_TRUE(pageWrites(board().transcript(), "/dev/i2c-5", 0x54).empty());
}

}  // namespace
