// The on-sensor profile on simulated cameras: a USB QAMS camera and a MIPI
// QAMS module (profile at the module's register 0x4100, state and command
// at 0x3178) and a USB AP1302 camera (profile in the header EEPROM after
// the boot data, command through the extension unit). Profiles are crafted
// in the board descriptions as raw bytes; the document that describes them
// is checked against golden text and loaded back as a profile.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "OptavoCam.h"
#include "sdk/LibraryLog.h"
#include "sim/BoardFiles.h"
#include "sim/SimBoard.h"
#include "sim/devices/Eeprom.h"
#include "sim/devices/Qams.h"

using optavo::test::boardFile;

namespace {

using nlohmann::json;
using optavo::sim::SimBoard;

// The description of the device at `address` among `devices`.
json& deviceAt(json& devices, const char* address) {
  // Addresses are compared as text, so the spelling must match the board file, "0x3c" and not
  // "0x3C". The result refers into the description itself, which lets callers edit the board in
  // place before it is built.
  for (auto& device : devices)
    if (device["address"] == address) return device;
  throw std::runtime_error(std::string("no device at ") + address);
}

// A profile as a module stores it (raw register encodings, QAMS offsets
// included in the words).
json qamsProfile() {
  // Brightness, contrast, gamma, denoise and sharpness have 12 fractional bits; backlight and zoom
  // have 8. The module adds an offset to some words. Brightness 0x1800 is 1.5, less 1 gives the
  // 0.5 of the document; backlight 0x0F80 is 15.5, less 15 gives 0.5. Gamma 0x2333 has no offset:
  // 9011 / 4096 = 2.199951171875.
  return json::parse(R"({
    "state": 1, "width": 1920, "height": 1200, "pixel_format": 80, "sensor_mode": 2, "max_fps": 30,
    "exposure_mode": 12, "exposure_time": 33333, "gain": 4, "backlight": "0x0F80", "wb_mode": 15,
    "temperature": 5000, "brightness": "0x1800", "contrast": "0x5000", "saturation": "0x1000",
    "gamma": "0x2333", "denoise": "0x2000", "sharpness": "0x2800", "flip": 2, "effect": 6,
    "zoom_target": "0x0180", "zoom_x": "0x0080", "zoom_y": "0x0100", "flicker": 14, "jpeg_quality": 233
  })");
}

// The document of qamsProfile() on a camera whose formats offer UYVY.
const char* const kQamsDocument = R"({
"CameraProfile": {
"Framerate": 30,
"Height": 1200,
"PixelFormat": "UYVY",
"Width": 1920
},
"ControlMode": "ISP",
"GenerateDate": "",
"ISPProfiles": {
"AE_EXP_GAIN": 4,
"AE_EXP_MODE": 12,
"AE_EXP_TIME": 33333,
"AWB_MODE": true,
"AWB_TEMP": 5000,
"Backlight_Compensation": 0.5,
"Brightness": 0.5,
"Contrast": 0.0,
"Denoise": 0.0,
"Effect_Mode": 6,
"Flick_Mode": 14,
"Flip_Mode": 2,
"Gamma": 2.199951171875,
"Jpeg_Qual": 233,
"Saturation": 1.0,
"Sharpness": 0.5,
"ZoomTarget": 1.5,
"Zoom_CTX": 0.5,
"Zoom_CTY": 1.0
},
"ProductName": "",
"ProfileName": "OSPProfile",
"UVCProfiles": {
"Backlight_Compensation": -3608,
"Brightness": -216,
"Contrast": 10,
"Exp_Auto": true,
"Exposure": 33333,
"Gain": 4,
"Gamma": 18,
"Pan": 0,
"Saturation": 16,
"Sharpness": -184,
"Temperature": 5000,
"Tilt": 648000,
"WB_Auto": true,
"Zoom": 150
}
})";

// The raw view lets a struct be compared with the 80 bytes in the module or EEPROM, so it depends
// on the struct having exactly the stored layout.
std::vector<uint8_t> bytesOf(const OpSensorProfile& p) {
  const auto* b = reinterpret_cast<const uint8_t*>(&p);
  return std::vector<uint8_t>(b, b + sizeof p);
}

// A plain sum of the first 78 bytes, unlike the header's sums modulo 65535. The last two bytes
// hold the checksum and stay out of it. The largest sum, 78 x 255 = 19890, fits 16 bits.
uint16_t checksumOf(const OpSensorProfile& p) {
  const auto bytes = bytesOf(p);
  unsigned sum = 0;
  for (size_t i = 0; i < 78; ++i) sum += bytes[i];
  return static_cast<uint16_t>(sum);
}

class OspProfile : public ::testing::Test {
 protected:
  // The board must be installed before the camera lists devices, or the library would not see it.
  // The transcript is cleared at the end, so a test sees just the traffic of its own calls. An
  // ASSERT in here leaves this helper alone, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void open(const json& description, int expectedKind = 0) {
    board_ = std::make_unique<SimBoard>(description);
    board_->install();
    std::vector<DeviceListData> list;
    ASSERT_EQ(cam_.GetVideoDeviceListWithLocation(list), 0);
    ASSERT_FALSE(list.empty());
    node_ = list[0].devicePath;
    ASSERT_EQ(cam_.Open(0), expectedKind);
    board_->transcript().clear();
  }
  // The camera closes while its simulated board is still installed. The board pointer can be null,
  // as after PixelFormatByteNamesTheFormat, which resets it.
  void TearDown() override {
    cam_.Close();
    if (board_) board_->uninstall();
  }

  // A USB QAMS camera whose module holds `profile`; `extra` goes into the
  // module's description.
  void openUsbQams(const json& profile, const json& extra = json::object()) {
    json description = boardFile("usb-qams.json");
    json& module = deviceAt(description["usbCameras"][0]["i2c"], "0x48");
    module["profile"] = profile;
    // Merged after the profile is set, so a key in `extra` replaces one of the same name.
    module.update(extra);
    open(description);
  }
  optavo::sim::QamsModule& qams() {
    auto* module = dynamic_cast<optavo::sim::QamsModule*>(board_->cameraI2cDevice(node_, 0x48).get());
    if (!module) throw std::runtime_error("no QAMS module");
    return *module;
  }

  // A USB AP1302 camera with a version-3 header whose boot data ends at
  // `end` (content offset 125); `profile` is placed there (on the second
  // EEPROM from 0xFFFF on).
  void openUsbAp1302(uint32_t end, const json& profile) {
    // The profile's place follows from the header: content offset 125 plus content length. For an
    // end of 0x1234 the length is 4660 - 125 = 4535. An end below 125 would wrap the unsigned
    // subtraction.
    json description = boardFile("usb-ap1302.json");
    json& i2c = description["usbCameras"][0]["i2c"];
    json& first = deviceAt(i2c, "0x54");
    first["header"] = {{"version", 3},         {"content_offset", 125}, {"product_name", "OPTAVO-AP1302-AR1335"},
                       {"fw_major", 2},        {"fw_minor", 1},         {"content_length", end - 125},
                       {"content_checksum", 0}};
    if (!profile.is_null()) {
      // An end of 0x10010 puts the profile at 0x0010 of the device at 0x55, while the header stays
      // at 0x54.
      json& holder = end >= 0xFFFF ? deviceAt(i2c, "0x55") : first;
      holder["profile"] = profile;
      holder["profile_offset"] = end & 0xFFFF;
    }
    open(description);
  }
  optavo::sim::Eeprom& eeprom(uint8_t address) {
    auto* device = dynamic_cast<optavo::sim::Eeprom*>(board_->cameraI2cDevice(node_, address).get());
    if (!device) throw std::runtime_error("no EEPROM");
    return *device;
  }

  // Declared before the camera, so the board is destroyed after it.
  std::unique_ptr<SimBoard> board_;
  OptavoCam cam_;
  std::string node_;
};

// ---- QAMS module -----------------------------------------------------------------

TEST_F(OspProfile, QamsProfileIsReadFromTheModule) {
  ASSERT_NO_FATAL_FAILURE(openUsbQams(qamsProfile()));
  OpSensorProfile p;
  std::memset(&p, 0xAA, sizeof p);
  ASSERT_EQ(cam_.GetOSPProfile(&p), 0);
  EXPECT_EQ(bytesOf(p), qams().bytes(0x4100, 80));
  EXPECT_EQ(+p.width, 1920);
  EXPECT_EQ(+p.height, 1200);
  EXPECT_EQ(+p.exposureTime, 33333u);
  EXPECT_EQ(+p.brightness, 0x1800);
  EXPECT_EQ(+p.jpegQuality, 233);
  EXPECT_EQ(+p.checksum, checksumOf(p));
  EXPECT_EQ(cam_.GetOSPProfile(nullptr), -1);
}

TEST_F(OspProfile, DamagedChecksumIsReadButNotWritten) {
  json damaged = qamsProfile();
  damaged["checksum"] = "0x1234";
  ASSERT_NO_FATAL_FAILURE(openUsbQams(damaged));
  OpSensorProfile p{};
  // Reading reports success and hands over the damaged profile as stored. Only writing checks the
  // sum, so a caller that needs a sound profile must compare the checksum itself.
  ASSERT_EQ(cam_.GetOSPProfile(&p), 0);
  EXPECT_EQ(+p.checksum, 0x1234);
  EXPECT_EQ(+p.width, 1920);

  board_->transcript().clear();
  EXPECT_EQ(cam_.SetOSPProfile(p), -1);
  // A write starts with the register address, high byte first, so 0x41 marks the profile area. A
  // message of two bytes merely sets the address for a read and is allowed.
  for (const auto& e : board_->transcript().of("i2c"))
    EXPECT_FALSE(e.detail == "usb-bus 0x48 write" && e.bytes.size() > 2 && e.bytes[0] == 0x41) << "profile written";
}

// Bytes 0-2, 9-10, 12-21, 47-48, 55-56 and 60-77 mean nothing to the
// library, but the module's checksum covers them like every other byte.
TEST_F(OspProfile, ChecksumCoversTheBytesTheLibraryDoesNotRead) {
  json profile = qamsProfile();
  profile["unused"] = {{"0", "a5b6c7"}, {"9", "0102"},  {"12", "11223344556677889900"},
                       {"47", "eeef"},  {"55", "dddc"}, {"60", "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff8081"}};
  ASSERT_NO_FATAL_FAILURE(openUsbQams(profile));
  optavo::test::LibraryLog log;
  OpSensorProfile p{};
  ASSERT_EQ(cam_.GetOSPProfile(&p), 0);
  ASSERT_EQ(bytesOf(p), qams().bytes(0x4100, 80));
  EXPECT_EQ(bytesOf(p)[61], 0xF1);
  // The library's log must not mention the checksum, which shows that its own sum over the stored
  // bytes agrees with the module's.
  for (const auto& line : log.take()) EXPECT_EQ(line.text.find("checksum"), std::string::npos) << line;

  // Written back whole, with its checksum over all 78 bytes.
  p.gain = 5;
  // Any change to a field needs a new checksum, or SetOSPProfile refuses the profile.
  p.checksum = checksumOf(p);
  ASSERT_EQ(cam_.SetOSPProfile(p), 0);
  EXPECT_EQ(qams().bytes(0x4100, 80), bytesOf(p));

  // A checksum that leaves those bytes out does not match.
  OpSensorProfile partial = p;
  partial.gain = 6;
  const auto bytes = bytesOf(partial);
  uint16_t sum = 0;
  for (size_t i = 0; i < 78; ++i) {
    // The bytes listed here are not all zero and the full sum cannot overflow, so leaving them out
    // always gives a smaller, wrong checksum.
    const bool unused = i <= 2 || i == 9 || i == 10 || (i >= 12 && i <= 21) || i == 47 || i == 48 ||
                        i == 55 || i == 56 || i >= 60;
    if (!unused) sum = static_cast<uint16_t>(sum + bytes[i]);
  }
  partial.checksum = sum;
  EXPECT_EQ(cam_.SetOSPProfile(partial), -1);
  // The refused write changed nothing: the module still holds the profile with gain 5.
  EXPECT_EQ(qams().bytes(0x4100, 80), bytesOf(p));
}

TEST_F(OspProfile, QamsProfileIsWrittenWhereItIsRead) {
  ASSERT_NO_FATAL_FAILURE(openUsbQams(qamsProfile()));
  OpSensorProfile p{};
  ASSERT_EQ(cam_.GetOSPProfile(&p), 0);
  p.width = 1280;
  p.height = 720;
  p.gain = 9;
  p.checksum = checksumOf(p);
  ASSERT_EQ(cam_.SetOSPProfile(p), 0);
  EXPECT_EQ(qams().bytes(0x4100, 80), bytesOf(p));
  // The boot-data area after the header is left alone.
  EXPECT_EQ(qams().reg(0x007D), 0);
}

TEST_F(OspProfile, QamsStateAndCommandUseRegister0x3178) {
  // The second byte of 0x3178 is the module's own.
  ASSERT_NO_FATAL_FAILURE(openUsbQams(qamsProfile(), {{"registers", {{"0x3178", "0x00AB"}}}}));
  EXPECT_EQ(cam_.CheckOSPProfile(), 0);

  board_->transcript().clear();
  // Going by the packet below, the command is the high byte of the register and the low byte is
  // written back as it was, so the library has to read 0x3178 before it writes.
  ASSERT_EQ(cam_.GotoSaveOSPProfile(2), 0);
  std::vector<std::vector<uint8_t>> writes;
  // Two address bytes and two value bytes; shorter messages are the address part of a read.
  for (const auto& e : board_->transcript().of("i2c"))
    if (e.detail == "usb-bus 0x48 write" && e.bytes.size() == 4) writes.push_back(e.bytes);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], (std::vector<uint8_t>{0x31, 0x78, 0x02, 0xAB}));
  ASSERT_EQ(board_->transcript().of("profile").size(), 1u);
  EXPECT_EQ(board_->transcript().of("profile")[0].detail, "command 2 saved");
  ASSERT_EQ(board_->transcript().of("sleep").size(), 1u);
  EXPECT_EQ(board_->transcript().of("sleep")[0].detail, "50 ms");
  // The module has replaced command 2 with state 1 in the high byte, which is what CheckOSPProfile
  // returns. Its own low byte, 0xAB, survives.
  EXPECT_EQ(qams().reg(0x3178), 0x01AB);
  EXPECT_EQ(cam_.CheckOSPProfile(), 1);

  ASSERT_EQ(cam_.GotoSaveOSPProfile(0), 0);
  EXPECT_EQ(cam_.CheckOSPProfile(), 0);
  EXPECT_EQ(qams().reg(0x3178), 0x00AB);
}

TEST_F(OspProfile, QamsDocumentMatchesTheGoldenText) {
  ASSERT_NO_FATAL_FAILURE(openUsbQams(qamsProfile()));
  std::string text = "unchanged";
  ASSERT_EQ(cam_.GetOSPProfileConfig(text), 0);
  // Before the format list was read, a 4:2:2 profile is described as YUY2.
  EXPECT_NE(text.find("\"PixelFormat\": \"YUY2\""), std::string::npos) << text;

  std::vector<OpFormat> formats;
  // The camera remembers this list, so the same stored profile is described as UYVY afterwards
  // instead of YUY2.
  ASSERT_GT(cam_.GetCaptureFormatList(formats), -1);
  ASSERT_EQ(cam_.GetOSPProfileConfig(text), 0);
  // The comparison is exact, so key order, indentation and the way numbers are printed are part of
  // the contract.
  EXPECT_EQ(text, kQamsDocument);
}

TEST_F(OspProfile, PixelFormatByteNamesTheFormat) {
  // The byte is matched as a whole: 80, or 0x50, names a 4:2:2 format in the test above, but 0x51
  // names none.
  const std::pair<int, const char*> cases[] = {{1, "MJPG"}, {0, "NONE"}, {0x51, "NONE"}};
  for (const auto& [byte, name] : cases) {
    json profile = qamsProfile();
    profile["pixel_format"] = byte;
    ASSERT_NO_FATAL_FAILURE(openUsbQams(profile));
    std::string text;
    ASSERT_EQ(cam_.GetOSPProfileConfig(text), 0);
    EXPECT_EQ(json::parse(text)["CameraProfile"]["PixelFormat"], name) << byte;
    // Each pass installs a new board, so the camera is closed and the old board taken out first.
    // The reset then keeps the final TearDown from uninstalling it a second time.
    TearDown();
    board_.reset();
  }
}

TEST_F(OspProfile, DescribedProfileLoadsAndAppliesBackToTheSameWords) {
  ASSERT_NO_FATAL_FAILURE(openUsbQams(qamsProfile()));
  OpSensorProfile stored{};
  ASSERT_EQ(cam_.GetOSPProfile(&stored), 0);
  std::string text;
  ASSERT_EQ(cam_.GetOSPProfileConfig(text), 0);

  // Load the description as a profile, apply its controls, and let the
  // module save what it now runs with: the control bytes come back as
  // they were stored.
  ASSERT_EQ(cam_.LoadProfileSetting(text.c_str()), 0);
  ASSERT_EQ(cam_.SetProfileControlConfig(), 0);
  ASSERT_EQ(cam_.GotoSaveOSPProfile(2), 0);
  OpSensorProfile saved{};
  ASSERT_EQ(cam_.GetOSPProfile(&saved), 0);
  const auto before = bytesOf(stored);
  const auto after = bytesOf(saved);
  // Bytes 22 to 59 hold the controls. The bytes outside that range, the checksum among them, may
  // differ after a save.
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 22, after.begin() + 60),
            std::vector<uint8_t>(before.begin() + 22, before.begin() + 60));
}

TEST_F(OspProfile, MipiQamsModuleIsReachedOverItsBus) {
  json description = boardFile("jetson-8-qams.json");
  for (auto& bus : description["i2cBuses"])
    if (bus["bus"] == 9) {
      deviceAt(bus["devices"], "0x3c")["profile"] = qamsProfile();
      deviceAt(bus["devices"], "0x3c")["profile_state"] = 1;
    }
  ASSERT_NO_FATAL_FAILURE(open(description, 1));
  OpSensorProfile p{};
  ASSERT_EQ(cam_.GetOSPProfile(&p), 0);
  EXPECT_EQ(+p.width, 1920);
  EXPECT_EQ(cam_.CheckOSPProfile(), 1);
  // The two-byte message 41 00 sets the read address, which shows that the MIPI module keeps its
  // profile at the same register as the USB one.
  bool readAt4100 = false;
  for (const auto& e : board_->transcript().of("i2c"))
    if (e.detail == "/dev/i2c-9 0x3c write" && e.bytes == std::vector<uint8_t>{0x41, 0x00}) readAt4100 = true;
  EXPECT_TRUE(readAt4100);

  std::string text;
  ASSERT_EQ(cam_.GetOSPProfileConfig(text), 0);
  const json doc = json::parse(text);
  // The same value as over USB: the module's offsets depend on the module, not on the bus it is
  // reached by.
  EXPECT_EQ(doc["ISPProfiles"]["Brightness"], 0.5);
  EXPECT_EQ(doc["ISPProfiles"]["Backlight_Compensation"], 0.5);

  p.height = 1080;
  p.checksum = checksumOf(p);
  ASSERT_EQ(cam_.SetOSPProfile(p), 0);
  auto* module = dynamic_cast<optavo::sim::QamsModule*>(board_->i2cDevice(9, 0x3c).get());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->bytes(0x4100, 80), bytesOf(p));
}

// ---- USB AP1302 camera ---------------------------------------------------------------

json ap1302Profile() {
  // Words here are signed and carry no offset: brightness 0xF800 is -2048 / 4096 = -0.5, backlight
  // 0xFF80 is -128 / 256 = -0.5, and denoise 0xE000 is -8192 / 4096 = -2.
  return json::parse(R"({
    "state": 0, "width": 1280, "height": 720, "pixel_format": 1, "max_fps": 60, "exposure_mode": 9,
    "exposure_time": 16666, "gain": 3, "backlight": "0xFF80", "wb_mode": 7, "temperature": 3200,
    "brightness": "0xF800", "contrast": "0x1000", "saturation": "0x0800", "gamma": "0x1000",
    "denoise": "0xE000", "sharpness": "0x0000", "flip": 7, "effect": 31,
    "zoom_target": "0x0100", "zoom_x": "0x0000", "zoom_y": "0x0080", "flicker": 15361, "jpeg_quality": 90
  })");
}

TEST_F(OspProfile, Ap1302ProfileFollowsTheBootData) {
  ASSERT_NO_FATAL_FAILURE(openUsbAp1302(0x1234, ap1302Profile()));
  OpSensorProfile p{};
  ASSERT_EQ(cam_.GetOSPProfile(&p), 0);
  EXPECT_EQ(bytesOf(p), eeprom(0x54).bytes(0x1234, 80));
  EXPECT_EQ(+p.width, 1280);
  EXPECT_EQ(cam_.CheckOSPProfile(), 0);

  std::string text;
  ASSERT_EQ(cam_.GetOSPProfileConfig(text), 0);
  const json doc = json::parse(text);
  EXPECT_EQ(doc["CameraProfile"]["PixelFormat"], "MJPG");
  EXPECT_EQ(doc["CameraProfile"]["Framerate"], 60);
  // Signed words, no module offsets.
  EXPECT_EQ(doc["ISPProfiles"]["Brightness"], -0.5);
  EXPECT_EQ(doc["ISPProfiles"]["Backlight_Compensation"], -0.5);
  EXPECT_EQ(doc["ISPProfiles"]["Denoise"], -2.0);
  EXPECT_EQ(doc["ISPProfiles"]["Contrast"], 1.0);
  // The stored flip 7 and effect 31 are larger than the document allows; they come out as 3 and
  // 15, the most that two and four bits hold.
  EXPECT_EQ(doc["ISPProfiles"]["Flip_Mode"], 3);
  EXPECT_EQ(doc["ISPProfiles"]["Effect_Mode"], 15);
  EXPECT_EQ(doc["ISPProfiles"]["AWB_MODE"], false);
  EXPECT_EQ(doc["ISPProfiles"]["Zoom_CTX"], 0.0);
  // A centre at the left edge is below the middle: pan 0, not a wrapped
  // unsigned number.
  EXPECT_EQ(doc["UVCProfiles"]["Pan"], 0);
  // Zoom_CTY is 0x0080, or 0.5, the middle, which is tilt 0. In the QAMS document a centre of 1.0
  // gives the full 648000.
  EXPECT_EQ(doc["UVCProfiles"]["Tilt"], 0);
  EXPECT_EQ(doc["UVCProfiles"]["Exp_Auto"], false);
  EXPECT_EQ(doc["UVCProfiles"]["Brightness"], 8);
  EXPECT_EQ(doc["UVCProfiles"]["Gamma"], 6);
  EXPECT_EQ(cam_.LoadProfileSetting(text.c_str()), 0);
}

TEST_F(OspProfile, Ap1302ProfilePast64KiBIsBehindTheNextAddress) {
  ASSERT_NO_FATAL_FAILURE(openUsbAp1302(0x10010, ap1302Profile()));
  OpSensorProfile p{};
  ASSERT_EQ(cam_.GetOSPProfile(&p), 0);
  EXPECT_EQ(bytesOf(p), eeprom(0x55).bytes(0x0010, 80));
  EXPECT_EQ(+p.exposureTime, 16666u);
  bool readAt16 = false;
  for (const auto& e : board_->transcript().of("i2c"))
    if (e.detail == "usb-bus 0x55 write" && e.bytes == std::vector<uint8_t>{0x00, 0x10}) readAt16 = true;
  EXPECT_TRUE(readAt16);
}

TEST_F(OspProfile, Ap1302WriteStaysWithinEepromPages) {
  // 0x0164 is 100 bytes into a 128-byte page: the profile spans two pages.
  ASSERT_NO_FATAL_FAILURE(openUsbAp1302(0x0164, ap1302Profile()));
  OpSensorProfile p{};
  ASSERT_EQ(cam_.GetOSPProfile(&p), 0);
  p.width = 640;
  p.height = 480;
  p.checksum = checksumOf(p);
  board_->transcript().clear();
  ASSERT_EQ(cam_.SetOSPProfile(p), 0);
  EXPECT_EQ(eeprom(0x54).bytes(0x0164, 80), bytesOf(p));
  const auto writes = board_->transcript().of("eeprom");
  ASSERT_EQ(writes.size(), 2u);
  // 0x0164 is 356 = 2 x 128 + 100, so 28 bytes fit before the page ends at 0x0180 and the other 52
  // go into the next page. A single write across the boundary would wrap round to the start of the
  // page on an EEPROM.
  EXPECT_EQ(writes[0].detail, "page write 0x54 0x0164+28");
  EXPECT_EQ(writes[1].detail, "page write 0x54 0x0180+52");

  // One flipped bit is enough for the profile to be refused.
  p.checksum ^= 1;
  EXPECT_EQ(cam_.SetOSPProfile(p), -1);
}

TEST_F(OspProfile, Ap1302CommandsGoThroughTheExtensionUnit) {
  ASSERT_NO_FATAL_FAILURE(openUsbAp1302(0x0200, ap1302Profile()));
  EXPECT_EQ(cam_.CheckOSPProfile(), 0);
  board_->transcript().clear();
  ASSERT_EQ(cam_.GotoSaveOSPProfile(1), 0);
  const auto xu = board_->transcript().of("xu");
  // One request does the whole job here; there is no register to read first as on the QAMS module.
  ASSERT_EQ(xu.size(), 1u);
  EXPECT_EQ(xu[0].detail, "unit 3 selector 7 SET_CUR 1 -> 0");
  EXPECT_EQ(xu[0].bytes, std::vector<uint8_t>{1});
  EXPECT_EQ(cam_.CheckOSPProfile(), 1);

  // Save: the camera stores its current controls, enabled, with a valid
  // checksum.
  ASSERT_EQ(cam_.GotoSaveOSPProfile(2), 0);
  OpSensorProfile p{};
  ASSERT_EQ(cam_.GetOSPProfile(&p), 0);
  // The first byte is the profile's state. The crafted profile stored 0, so the 1 comes from the
  // commands.
  EXPECT_EQ(p.reserved0[0], 1);
  EXPECT_EQ(+p.checksum, checksumOf(p));
}

TEST_F(OspProfile, HeaderBeforeVersion3HasNoProfile) {
  // The board's AP1302 camera carries a version-2 header.
  ASSERT_NO_FATAL_FAILURE(open(boardFile("usb-ap1302.json")));
  OpSensorProfile p;
  std::memset(&p, 0xAA, sizeof p);
  EXPECT_EQ(cam_.GetOSPProfile(&p), -1);
  // A failed read clears the struct, whereas the text of a failed GetOSPProfileConfig stays as it
  // was.
  EXPECT_EQ(bytesOf(p), std::vector<uint8_t>(80, 0));
  std::string text = "unchanged";
  EXPECT_EQ(cam_.GetOSPProfileConfig(text), -1);
  EXPECT_EQ(text, "unchanged");
  EXPECT_EQ(cam_.CheckOSPProfile(), -1);

  board_->transcript().clear();
  // The checksum is made valid so that the refusal can come only from the header version, and no
  // EEPROM page may be written.
  p.checksum = checksumOf(p);
  EXPECT_EQ(cam_.SetOSPProfile(p), -1);
  EXPECT_TRUE(board_->transcript().of("eeprom").empty());
}

TEST_F(OspProfile, SilentStorageFailsEveryCall) {
  json description = boardFile("usb-qams.json");
  deviceAt(description["usbCameras"][0]["i2c"], "0x48")["profile"] = qamsProfile();
  ASSERT_NO_FATAL_FAILURE(open(description));
  // Removed after opening, so that Open succeeds. Unlike GetBootdataHeaderV3, which returns 0 for
  // a silent module, the profile calls report -1.
  board_->removeCameraI2cDevice(node_, 0x48);
  OpSensorProfile p{};
  EXPECT_EQ(cam_.GetOSPProfile(&p), -1);
  EXPECT_EQ(cam_.CheckOSPProfile(), -1);
  EXPECT_EQ(cam_.GotoSaveOSPProfile(1), -1);
  std::string text;
  EXPECT_EQ(cam_.GetOSPProfileConfig(text), -1);
}

}  // namespace
