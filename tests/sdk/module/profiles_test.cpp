// JSON camera profiles: loading documents from text and files (member types
// checked, nothing converted silently), the streaming step picking its
// format on a simulated USB camera, and the control step's writes in order
// as they reach the camera.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OpLog.h"
#include "OptavoCam.h"
#include "WaitLimit.h"
#include "sim/BoardFiles.h"
#include "sim/SimBoard.h"
#include "sim/gst/FakeElements.h"

using optavo::test::boardFile;

namespace fs = std::filesystem;
using nlohmann::json;
using optavo::sim::SimBoard;

// Reaches what a load stored.
struct OptavoCamTestPeer {
  // These hand out references into the camera, so they show the result of later loads and must not
  // outlive the object.
  static const auto& header(const OptavoCam& cam) { return cam.profiles_; }
  static const auto& uvc(const OptavoCam& cam) { return cam.uvcProfile_; }
  static const auto& isp(const OptavoCam& cam) { return cam.ispProfile_; }
};

namespace {

// A profile document as the viewer writes it.
json validProfile() {
  // Tests change a fresh copy of this document. The expected write lists of the control step tests
  // are worked out from its values, so a change here must be carried over to them: AE_EXP_TIME
  // 20000, for one, appears there as 0x0000 and 0x4E20.
  return json::parse(R"({
    "ProfileName": "Bench", "ProductName": "Optavo AP1302 USB Camera", "UID": "0102030405060708",
    "GenerateDate": "2026-12-14T10:00:00", "ControlMode": "ISP",
    "CameraProfile": {"Width": 1280, "Height": 720, "Framerate": 30, "PixelFormat": "MJPG"},
    "UVCProfiles": {"Backlight_Compensation": 240, "Brightness": 5, "Contrast": 6, "Exp_Auto": false,
                    "Exposure": 150, "Gain": 20, "Gamma": 110, "Pan": 0, "Saturation": 64, "Sharpness": 3,
                    "Temperature": 4600, "Tilt": 0, "WB_Auto": false, "Zoom": 100},
    "ISPProfiles": {"AE_EXP_GAIN": 2, "AE_EXP_MODE": 12, "AE_EXP_TIME": 20000, "AWB_MODE": false,
                    "AWB_TEMP": 4000, "Backlight_Compensation": -0.5, "Brightness": -0.5, "Contrast": 1,
                    "Denoise": 0.25, "Effect_Mode": 3, "Flick_Mode": 12801, "Flip_Mode": 1, "Gamma": 2.2,
                    "Jpeg_Qual": 489, "Saturation": 1.5, "Sharpness": -1, "ZoomTarget": 2,
                    "Zoom_CTX": 0.5, "Zoom_CTY": 0.25}
  })");
}

// The library's log goes to a file in a folder of this program's own.
class LogFile : public ::testing::Environment {
 public:
  void SetUp() override {
    // The process id keeps runs at the same time out of each other's folder. The folder has to
    // exist before the logger is pointed at it.
    folder_ = fs::temp_directory_path() / ("profiles-test-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    ASSERT_EQ(optavo::oplog().SetOpLogPath(folder_.c_str()), 0);
  }
  void TearDown() override { fs::remove_all(folder_); }
  static fs::path folder() { return folder_; }

 private:
  // Static, so that logged() and ProfileFile reach it without the environment object. It is empty
  // until SetUp has run, so neither may be used before the tests start.
  static inline fs::path folder_;
};

std::string readText(const fs::path& path) {
  // A file that cannot be opened gives an empty string, which lets logged() treat a log that does
  // not exist yet as one without the line.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits for the asynchronous logger to write a line containing `text`.
bool logged(const std::string& text) {
  // Reads the whole log again every 10 ms and gives up after 30 seconds, so a passing check
  // returns early and only a failing one takes the full time. All tests share this one log, so the
  // text should be one that only the awaited call writes.
  for (optavo_test::Deadline limit(std::chrono::seconds(30)); !limit.passed();) {
    if (readText(LogFile::folder() / "OpLog.log").find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A document written to a file of its own, removed with the object.
class ProfileFile {
 public:
  explicit ProfileFile(const std::string& text) {
    // The running number gives each object its own file name, so several can exist side by side in
    // one test.
    static int count = 0;
    path_ = LogFile::folder() / ("profile-" + std::to_string(++count) + ".json");
    // The temporary stream closes at the end of this statement, so the text is on file before a
    // loader opens it.
    std::ofstream(path_) << text;
  }
  ~ProfileFile() { fs::remove(path_); }
  // The pointer is valid only as long as this object, which also keeps the file in place.
  const char* path() const { return path_.c_str(); }

 private:
  fs::path path_;
};

// ---- loading ------------------------------------------------------------------

TEST(ProfileLoad, ValidDocumentIsStoredMemberByMember) {
  OptavoCam cam;
  ASSERT_EQ(cam.LoadProfileSetting(validProfile().dump().c_str()), 0);
  const auto& header = OptavoCamTestPeer::header(cam);
  EXPECT_EQ(header.ProfileName, "Bench");
  EXPECT_EQ(header.UID, "0102030405060708");
  EXPECT_EQ(header.ControlMode, "ISP");
  EXPECT_EQ(header.Camera.Width, 1280);
  EXPECT_EQ(header.Camera.Height, 720);
  EXPECT_EQ(header.Camera.Framerate, 30);
  EXPECT_EQ(header.Camera.Format, OP_FORMAT_MJPG);
  EXPECT_EQ(OptavoCamTestPeer::uvc(cam).Temperature, 4600);
  EXPECT_FALSE(OptavoCamTestPeer::uvc(cam).Exp_Auto);
  // Integers where a number belongs are taken as numbers.
  EXPECT_DOUBLE_EQ(OptavoCamTestPeer::isp(cam).ZoomTarget, 2.0);
  EXPECT_DOUBLE_EQ(OptavoCamTestPeer::isp(cam).Gamma, 2.2);
  EXPECT_EQ(OptavoCamTestPeer::isp(cam).Jpeg_Qual, 489);

  // The same document from a file.
  OptavoCam fromFile;
  // A second camera is used so that nothing stored by the text load can pass for the result of the
  // file load. The indented form adds line breaks, which the loader has to accept as well.
  ProfileFile file(validProfile().dump(2));
  EXPECT_EQ(fromFile.LoadProfileSettingFromPath(file.path()), 0);
  EXPECT_EQ(OptavoCamTestPeer::header(fromFile).Camera.Format, OP_FORMAT_MJPG);
}

TEST(ProfileLoad, PixelFormatTextsGiveTheirCodes) {
  // The comparison is exact to the letter, so "yuy2" ends as OP_FORMAT_NONE just like "BGR3". An
  // unknown text does not fail the load; such a profile is turned down later, by the streaming
  // step.
  const std::pair<const char*, OP_IMAGE_FORMAT> cases[] = {
      {"YUY2", OP_FORMAT_YUY2}, {"UYVY", OP_FORMAT_UYVY}, {"NV12", OP_FORMAT_NV12},
      {"MJPG", OP_FORMAT_MJPG}, {"NONE", OP_FORMAT_NONE}, {"yuy2", OP_FORMAT_NONE}, {"BGR3", OP_FORMAT_NONE},
  };
  for (const auto& [text, code] : cases) {
    OptavoCam cam;
    json doc = validProfile();
    doc["CameraProfile"]["PixelFormat"] = text;
    ASSERT_EQ(cam.LoadProfileSetting(doc.dump().c_str()), 0) << text;
    EXPECT_EQ(OptavoCamTestPeer::header(cam).Camera.Format, code) << text;
  }
}

// One change to the valid document and whether it still loads.
struct Variation {
  const char* name;
  // Edits a fresh copy of the valid document in place, so entries do not affect one another.
  std::function<void(json&)> change;
  // True expects 0 and false expects -1, from the text loader and the file loader alike.
  bool loads;
};

// The line runs between form and value: 30.0 is whole and passes as an integer, 2.7 does not, and
// a boolean is never a number. 4294967296 is 2 to the power of 32 and would become 0 if cut to 32
// bits. Backlight_Compensation may be absent from UVCProfiles while Tilt may not. Lower-case "isp"
// loads here, although the control step refuses it.
const Variation kVariations[] = {
    {"boolean exposure mode", [](json& d) { d["ISPProfiles"]["AE_EXP_MODE"] = true; }, false},
    {"fraction width", [](json& d) { d["CameraProfile"]["Width"] = 2.7; }, false},
    {"whole floating frame rate", [](json& d) { d["CameraProfile"]["Framerate"] = 30.0; }, true},
    {"integer zoom centre", [](json& d) { d["ISPProfiles"]["Zoom_CTX"] = 1; }, true},
    {"number for a flag", [](json& d) { d["UVCProfiles"]["Exp_Auto"] = 1; }, false},
    {"boolean for a number", [](json& d) { d["ISPProfiles"]["Gamma"] = false; }, false},
    {"text for an integer", [](json& d) { d["UVCProfiles"]["Gain"] = "20"; }, false},
    {"number for a text", [](json& d) { d["ControlMode"] = 1; }, false},
    {"width beyond int", [](json& d) { d["CameraProfile"]["Width"] = 4294967296LL; }, false},
    {"null member", [](json& d) { d["ISPProfiles"]["Denoise"] = nullptr; }, false},
    {"missing ISP member", [](json& d) { d["ISPProfiles"].erase("Denoise"); }, false},
    {"missing UVC member", [](json& d) { d["UVCProfiles"].erase("Tilt"); }, false},
    {"missing object", [](json& d) { d.erase("CameraProfile"); }, false},
    {"array for an object", [](json& d) { d["UVCProfiles"] = json::array(); }, false},
    {"missing name", [](json& d) { d.erase("ProfileName"); }, false},
    {"UID of another type", [](json& d) { d["UID"] = 12; }, false},
    {"extra members ignored", [](json& d) { d["SerialNumber"] = "x"; }, true},
    {"missing UVC backlight", [](json& d) { d["UVCProfiles"].erase("Backlight_Compensation"); }, true},
    {"lower-case control mode", [](json& d) { d["ControlMode"] = "isp"; }, true},
};

TEST(ProfileLoad, MemberTypesAreCheckedNotConverted) {
  for (const auto& v : kVariations) {
    json doc = validProfile();
    v.change(doc);
    // Both cameras are new for each entry, so a profile kept from an earlier entry cannot hide a
    // wrong result.
    OptavoCam fromText;
    EXPECT_EQ(fromText.LoadProfileSetting(doc.dump().c_str()), v.loads ? 0 : -1) << v.name;
    OptavoCam fromFile;
    ProfileFile file(doc.dump());
    EXPECT_EQ(fromFile.LoadProfileSettingFromPath(file.path()), v.loads ? 0 : -1) << v.name;
  }
}

TEST(ProfileLoad, FailuresAreLoggedWithTheReason) {
  OptavoCam cam;
  // The doubled comma makes this invalid JSON, so the log has to carry the parser's own message.
  // The next case parses well and fails on a member type, where the log names the member's path
  // and both types.
  EXPECT_EQ(cam.LoadProfileSetting("{\"ProfileName\": \"x\",,}"), -1);
  EXPECT_TRUE(logged("LoadProfileSetting Fail!. [json.exception.parse_error.101]"));

  json doc = validProfile();
  doc["ISPProfiles"]["AE_EXP_MODE"] = true;
  EXPECT_EQ(cam.LoadProfileSetting(doc.dump().c_str()), -1);
  EXPECT_TRUE(logged("LoadProfileSetting Fail!. ISPProfiles.AE_EXP_MODE: integer expected, found boolean"));

  ProfileFile file("[1, 2");
  EXPECT_EQ(cam.LoadProfileSettingFromPath(file.path()), -1);
  EXPECT_TRUE(logged("LoadProfileSettingFromPath Fail!. [json.exception.parse_error.101]"));

  const std::string missing = (LogFile::folder() / "no-such-profile.json").string();
  EXPECT_EQ(cam.LoadProfileSettingFromPath(missing.c_str()), -1);
  EXPECT_TRUE(logged("LoadProfileSettingFromPath Fail!. cannot open " + missing));
  // A folder exists, unlike the missing file above, but holds no document to read, so it must fail
  // too.
  EXPECT_EQ(cam.LoadProfileSettingFromPath(LogFile::folder().c_str()), -1);

  // A null pointer has to come back as an ordinary failure from both loaders.
  EXPECT_EQ(cam.LoadProfileSetting(nullptr), -1);
  EXPECT_EQ(cam.LoadProfileSettingFromPath(nullptr), -1);
}

TEST(ProfileLoad, UidIsOptionalInTextButRequiredInAFile) {
  json doc = validProfile();
  doc.erase("UID");
  OptavoCam cam;
  EXPECT_EQ(cam.LoadProfileSetting(doc.dump().c_str()), 0);
  // The same text goes through both entry points, so the different results come from the loaders
  // alone. Optional means that UID may be absent: one of the wrong type is refused in text too, as
  // kVariations shows.
  ProfileFile file(doc.dump());
  EXPECT_EQ(cam.LoadProfileSettingFromPath(file.path()), -1);
  EXPECT_TRUE(logged("LoadProfileSettingFromPath Fail!. UID: missing"));
}

TEST(ProfileLoad, AFailedLoadKeepsThePreviousProfile) {
  OptavoCam cam;
  ASSERT_EQ(cam.LoadProfileSetting(validProfile().dump().c_str()), 0);
  // The new name and width are valid by themselves and only Denoise is wrong. A loader that stored
  // members while still checking would leave "Other" or 640 behind, so everything has to be
  // checked before anything is stored.
  json doc = validProfile();
  doc["ProfileName"] = "Other";
  doc["CameraProfile"]["Width"] = 640;
  doc["ISPProfiles"]["Denoise"] = "high";
  EXPECT_EQ(cam.LoadProfileSetting(doc.dump().c_str()), -1);
  EXPECT_EQ(OptavoCamTestPeer::header(cam).ProfileName, "Bench");
  EXPECT_EQ(OptavoCamTestPeer::header(cam).Camera.Width, 1280);
}

TEST(ProfileLoad, OversizedFileIsRefusedUnread) {
  // 2 << 20 is 2097152 spaces. Leading blanks are legal in JSON and a valid document follows them,
  // so only the size can be the reason for the refusal.
  ProfileFile file(std::string(2 << 20, ' ') + validProfile().dump());
  OptavoCam cam;
  EXPECT_EQ(cam.LoadProfileSettingFromPath(file.path()), -1);
  EXPECT_TRUE(logged("file too large for a profile"));
}

// ---- applying on a simulated USB AP1302 camera ---------------------------------------

class ProfileApply : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { optavo::sim::registerFakeElements(); }
  // The board is installed before the camera lists its devices, because the list has to come from
  // the simulation. An ASSERT in here leaves only this helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void open(const json& description = boardFile("usb-ap1302.json")) {
    board_ = std::make_unique<SimBoard>(description);
    board_->install();
    std::vector<DeviceListData> list;
    ASSERT_EQ(cam_.GetVideoDeviceListWithLocation(list), 0);
    ASSERT_FALSE(list.empty());
    ASSERT_EQ(cam_.Open(0), 0);
    // Cleared last, so that the traffic of opening the camera does not appear among the writes and
    // elements a test looks at.
    board_->transcript().clear();
    optavo::sim::clearFakeElementRecords();
  }
  void TearDown() override {
    // The stream ends first, then the device closes, and the board goes last because the camera
    // works on it until then. board_ is null if a test never called open(). The log level belongs
    // to the shared logger, so a test that raised it must not pass it on.
    cam_.GstClose();
    cam_.Close();
    if (board_) board_->uninstall();
    optavo::oplog().SetLogLevel(OP_LOG_WARN);
  }
  int load(const json& doc) { return cam_.LoadProfileSetting(doc.dump().c_str()); }

  // ISP register writes on the camera's internal bus: (register, word).
  std::vector<std::pair<uint16_t, uint16_t>> ispWrites() const {
    std::vector<std::pair<uint16_t, uint16_t>> out;
    for (const auto& e : board_->transcript().of("i2c")) {
      // Keeps only four-byte writes to address 0x3C, which hold a register and a word, high byte
      // first: 50 0E 4E 20 becomes (0x500E, 0x4E20). Anything of another length or address is
      // skipped.
      if (e.detail != "usb-bus 0x3C write" || e.bytes.size() != 4) continue;
      out.emplace_back(static_cast<uint16_t>(e.bytes[0] << 8 | e.bytes[1]),
                       static_cast<uint16_t>(e.bytes[2] << 8 | e.bytes[3]));
    }
    return out;
  }
  // Control writes on the video node: "id=value".
  std::vector<std::string> controlWrites() const {
    std::vector<std::string> out;
    // Cuts off the part from " ->" onwards, so tests compare the control and its value only.
    // Without an arrow, find() gives npos and the whole text is kept.
    for (const auto& e : board_->transcript().of("ctrl")) out.push_back(e.detail.substr(0, e.detail.find(" ->")));
    return out;
  }
  std::string sourceCaps() const {
    // Returns the caps of the first v4l2src on record. Empty text means that no such element was
    // recorded since open() cleared the list, which a test can take as no stream started.
    for (const auto& r : optavo::sim::fakeElementRecords())
      if (r.factory == "v4l2src") return r.padCaps("src");
    return {};
  }

  // Declared before cam_, so it is destroyed after it and the board outlives the camera.
  std::unique_ptr<SimBoard> board_;
  OptavoCam cam_;
};

TEST_F(ProfileApply, StreamingStepStartsTheFirstExactMatch) {
  // 640 x 480 YUYV is offered twice at 30 frames per second (1/30 and 2/61).
  json description = boardFile("usb-ap1302.json");
  for (auto& format : description["usbCameras"][0]["formats"])
    if (format["fourcc"] == "YUYV")
      format["sizes"] = json::parse(R"([{"width": 1920, "height": 1080, "intervals": ["1/5"]},
                                        {"width": 640, "height": 480, "intervals": ["2/61", "1/30"]}])");
  ASSERT_NO_FATAL_FAILURE(open(description));
  std::vector<OpFormat> formats;
  ASSERT_GT(cam_.GetCaptureFormatList(formats), -1);
  // The expected index is searched in the camera's own list instead of being written down. The
  // interval 2/61 is 30.5 frames per second and counts as 30, so two entries fit and the lower
  // index must win.
  int first = -1;
  for (size_t i = 0; i < formats.size(); ++i)
    if (first < 0 && formats[i].width == 640 && formats[i].format == OP_FORMAT_YUY2 && formats[i].framerate == 30)
      first = static_cast<int>(i);
  ASSERT_GE(first, 0);

  json doc = validProfile();
  doc["CameraProfile"] = {{"Width", 640}, {"Height", 480}, {"Framerate", 30}, {"PixelFormat", "YUY2"}};
  ASSERT_EQ(load(doc), 0);
  // Raised before the step whose match line is awaited below; TearDown sets it back to WARN.
  optavo::oplog().SetLogLevel(OP_LOG_TRACE);
  EXPECT_EQ(cam_.SetProfileStreamingConfig(), 0);
  EXPECT_TRUE(logged("Match the Streaming Profile Setting. [" + std::to_string(first) + "]W:640 H:480 FPS:30 Format:YUY2"));
  // Frames of the profile's format arrive.
  std::vector<uint8_t> frame(640 * 480 * 3);
  int size = 0;
  ASSERT_EQ(cam_.GetRawImageCapture(frame.data(), &size, 3000), 0);
  EXPECT_EQ(size, 640 * 480 * 2);
  const std::string caps = sourceCaps();
  EXPECT_NE(caps.find("format=(string)YUY2"), std::string::npos) << caps;
  EXPECT_NE(caps.find("width=(int)640"), std::string::npos) << caps;
}

TEST_F(ProfileApply, StreamingStepWithoutAMatchStartsNothing) {
  ASSERT_NO_FATAL_FAILURE(open());
  const json cameraProfiles[] = {
      {{"Width", 1280}, {"Height", 720}, {"Framerate", 25}, {"PixelFormat", "MJPG"}},  // no such rate
      {{"Width", 1280}, {"Height", 720}, {"Framerate", 30}, {"PixelFormat", "BGR3"}},  // format code 0
      {{"Width", 1280}, {"Height", 720}, {"Framerate", 30}, {"PixelFormat", "YUY2"}},  // not in YUY2
  };
  // Each of these profiles loads with 0 and fails only at the streaming step, so that step has to
  // do its own check against the camera's formats.
  for (const auto& camera : cameraProfiles) {
    json doc = validProfile();
    doc["CameraProfile"] = camera;
    ASSERT_EQ(load(doc), 0);
    EXPECT_EQ(cam_.SetProfileStreamingConfig(), -1) << camera.dump();
  }
  // The message shows "BGR3" although its stored code is OP_FORMAT_NONE, so the profile has to
  // keep the original text beside the code.
  EXPECT_TRUE(logged("SetProfileStreamingConfig Fail! Cannot Match the Streaming Profile Setting. W:1280 H:720 FPS:30 Format:BGR3"));
  EXPECT_TRUE(sourceCaps().empty());
}

TEST_F(ProfileApply, IspControlStepWritesEverySettingInOrder) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_EQ(load(validProfile()), 0);
  EXPECT_EQ(cam_.SetProfileControlConfig(), 0);
  // The whole list is compared, so a changed order, a missing write and an extra one all fail.
  // Fractions are scaled to whole words, some by 256 and some by 4096: zoom centre 0.5 * 256 is
  // 0x0080, and gamma 2.2 * 4096 is 9011.2, written as 9011 or 0x2333. Negative values are in
  // two's complement, so brightness -0.5 * 4096 is -2048, or 0xF800.
  const std::vector<std::pair<uint16_t, uint16_t>> expected = {
      {0x5002, 0x209C},  // exposure mode AUTO_EXP
      {0x500C, 0x0000},  // exposure time 20000: high word
      {0x500E, 0x4E20},  //   low word
      {0x5006, 0x0200},  // gain 2
      {0x501A, 0xFF80},  // backlight compensation -0.5
      {0x5100, 0x1157},  // white balance manual
      {0x510A, 4000},    // temperature
      {0x7000, 0xF800},  // brightness -0.5
      {0x700A, 0x2333},  // gamma 2.2
      {0x7006, 0x1800},  // saturation 1.5
      {0x7002, 0x1000},  // contrast 1
      {0x7010, 0xF000},  // sharpening -1
      {0x700C, 0x0400},  // denoise 0.25
      {0x100C, 0x0001},  // flip horizontal mirror
      {0x1016, 0x0003},  // effect black and white
      {0x1010, 0x0200},  // zoom target 2
      {0x118C, 0x0080},  // zoom centre X 0.5
      {0x118E, 0x0040},  // zoom centre Y 0.25
      {0x1018, 0x44E9},  // JPEG quality: low byte of 489
      {0x5440, 0x3201},  // flicker 50 Hz
  };
  EXPECT_EQ(ispWrites(), expected);
  // In ISP mode the video node's own controls stay untouched; the UVC test checks the reverse.
  EXPECT_TRUE(controlWrites().empty());
}

TEST_F(ProfileApply, IspControlStepGoesOnPastRefusedValues) {
  ASSERT_NO_FATAL_FAILURE(open());
  json doc = validProfile();
  doc["ISPProfiles"]["AE_EXP_GAIN"] = 258;   // would be gain 2 if cut to a byte
  doc["ISPProfiles"]["Brightness"] = 3.0;    // outside -1 to 1
  doc["ISPProfiles"]["AWB_TEMP"] = -1;       // would be 65535 as 16 bits
  ASSERT_EQ(load(doc), 0);
  // The step still reports 0 with three values refused, so its result does not tell a caller that
  // every setting was applied.
  EXPECT_EQ(cam_.SetProfileControlConfig(), 0);
  std::vector<uint16_t> registers;
  for (const auto& [reg, word] : ispWrites()) registers.push_back(reg);
  EXPECT_EQ(std::count(registers.begin(), registers.end(), 0x5006), 0);
  EXPECT_EQ(std::count(registers.begin(), registers.end(), 0x7000), 0);
  EXPECT_EQ(std::count(registers.begin(), registers.end(), 0x510A), 0);
  // The full list has 20 writes and each refused value takes away one. Register 0x5100 is still
  // written, as only the temperature of the white balance is refused. The last register shows that
  // the step ran to its end.
  EXPECT_EQ(registers.size(), 17u);
  EXPECT_EQ(registers.back(), 0x5440);
  EXPECT_TRUE(logged("AE_EXP_GAIN out of range: 258"));
}

TEST_F(ProfileApply, UvcControlStepSetsThePropertiesInOrder) {
  ASSERT_NO_FATAL_FAILURE(open());
  json doc = validProfile();
  doc["ControlMode"] = "UVC";
  ASSERT_EQ(load(doc), 0);
  EXPECT_EQ(cam_.SetProfileControlConfig(), 0);
  // Builds the text in the form the transcript uses, with the control id as eight hexadecimal
  // digits. The comparison is on plain text, so the two forms must agree to the letter.
  const auto id = [](uint32_t control, long value) {
    char text[64];
    std::snprintf(text, sizeof text, "/dev/video0 0x%08x=%ld", control, value);
    return std::string(text);
  };
  // Each mode comes before the value that depends on it: manual exposure before the exposure time,
  // automatic white balance off before the temperature. Backlight_Compensation is 240 in the
  // document but has no entry, because this step does not write it.
  const std::vector<std::string> expected = {
      id(V4L2_CID_BRIGHTNESS, 5),
      id(V4L2_CID_CONTRAST, 6),
      id(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL),
      id(V4L2_CID_EXPOSURE_ABSOLUTE, 150),
      id(V4L2_CID_GAIN, 20),
      id(V4L2_CID_GAMMA, 110),
      id(V4L2_CID_PAN_ABSOLUTE, 0),
      id(V4L2_CID_TILT_ABSOLUTE, 0),
      id(V4L2_CID_AUTO_WHITE_BALANCE, 0),
      id(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 4600),
      id(V4L2_CID_SATURATION, 64),
      id(V4L2_CID_SHARPNESS, 3),
      id(V4L2_CID_ZOOM_ABSOLUTE, 100),
  };
  EXPECT_EQ(controlWrites(), expected);
  EXPECT_TRUE(ispWrites().empty());
}

TEST_F(ProfileApply, UvcControlStepLeavesAutomaticValuesToTheCamera) {
  ASSERT_NO_FATAL_FAILURE(open());
  json doc = validProfile();
  doc["ControlMode"] = "UVC";
  doc["UVCProfiles"]["Exp_Auto"] = true;
  doc["UVCProfiles"]["WB_Auto"] = true;
  ASSERT_EQ(load(doc), 0);
  EXPECT_EQ(cam_.SetProfileControlConfig(), 0);
  const std::vector<std::string> writes = controlWrites();
  // rfind with position 0 matches only at the start of the text, and the "=" closes the id. The
  // value is left open, so this tells whether a control was written, not what it was set to.
  const auto has = [&](uint32_t control) {
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "/dev/video0 0x%08x=", control);
    return std::any_of(writes.begin(), writes.end(), [&](const std::string& w) { return w.rfind(prefix, 0) == 0; });
  };
  EXPECT_TRUE(has(V4L2_CID_EXPOSURE_AUTO));
  EXPECT_TRUE(has(V4L2_CID_AUTO_WHITE_BALANCE));
  // The document still holds Exposure 150 and Temperature 4600, so it is the two flags that keep
  // these writes back.
  EXPECT_FALSE(has(V4L2_CID_EXPOSURE_ABSOLUTE));
  EXPECT_FALSE(has(V4L2_CID_WHITE_BALANCE_TEMPERATURE));
  char automatic[48];
  // The check by has() would also pass for manual exposure, so the full text with the automatic
  // value is looked up here.
  std::snprintf(automatic, sizeof automatic, "/dev/video0 0x%08x=%d", V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_AUTO);
  EXPECT_NE(std::find(writes.begin(), writes.end(), automatic), writes.end());
}

TEST_F(ProfileApply, UnknownControlModeIsRefusedWithoutWrites) {
  ASSERT_NO_FATAL_FAILURE(open());
  // Only "ISP" and "UVC" in capitals are accepted by the control step. The loader takes any text,
  // even an empty one, so each load must succeed before the step can refuse it. One opened camera
  // serves all four modes, since a refused step leaves nothing behind.
  for (const char* mode : {"isp", "uvc", "", "BOTH"}) {
    json doc = validProfile();
    doc["ControlMode"] = mode;
    ASSERT_EQ(load(doc), 0) << mode;
    EXPECT_EQ(cam_.SetProfileControlConfig(), -1) << mode;
  }
  EXPECT_TRUE(logged("SetProfileControlConfig Fail! Control Mode Fail. Mode:BOTH"));
  EXPECT_TRUE(board_->transcript().of("xu").empty());
  EXPECT_TRUE(controlWrites().empty());
}

// The log folder is set up before any test runs.
const ::testing::Environment* const kLogFile = ::testing::AddGlobalTestEnvironment(new LogFile);

}  // namespace
