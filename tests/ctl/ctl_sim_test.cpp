// optavo-ctl end to end against the test build of the library on simulated
// boards: listing, selection, controls, identity, capture tests and firmware
// updates, checked on the tool's texts and on what crossed the simulated
// hardware.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "sim/usb/SimUsb.h"

namespace fs = std::filesystem;
using ctltest::runTool;
using ctltest::ToolResult;

namespace {

const std::string kBoards = OPTAVO_SIM_BOARDS;

struct Event {
  std::string kind, detail, hex;
};

class ToolOnBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ctl-sim-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the tool on a board file; the transcript of the run is kept.
  ToolResult run(const std::string& board, const std::vector<std::string>& args,
                 std::vector<std::string> env = {}) {
    const fs::path transcript = dir_ / "transcript.txt";
    fs::remove(transcript);
    env.push_back(std::string("LD_LIBRARY_PATH=") + OPTAVO_SIM_LIB_DIR);
    env.push_back("OPTAVO_SIM_BOARD=" + board);
    env.push_back("OPTAVO_SIM_TRANSCRIPT=" + transcript.string());
    ToolResult result = runTool(args, env);
    events_.clear();
    std::ifstream in(transcript);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      Event e;
      std::getline(fields, e.kind, '\t');
      std::getline(fields, e.detail, '\t');
      std::getline(fields, e.hex, '\t');
      events_.push_back(e);
    }
    return result;
  }

  std::vector<Event> of(const std::string& kind) const {
    std::vector<Event> out;
    for (const auto& e : events_)
      if (e.kind == kind) out.push_back(e);
    return out;
  }

  // A copy of a board file with changes, for cases no stock board shows.
  std::string boardWith(const std::string& name, const std::function<void(nlohmann::json&)>& change) {
    std::ifstream in(kBoards + "/" + name);
    nlohmann::json board = nlohmann::json::parse(in);
    change(board);
    const fs::path file = dir_ / ("board-" + name);
    std::ofstream(file) << board.dump(2);
    return file.string();
  }

  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path file = dir_ / name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }

  static std::vector<uint8_t> readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
  std::vector<Event> events_;
};

TEST_F(ToolOnBoard, ListsMipiCamerasFirstThenUsbCameras) {
  auto r = run(kBoards + "/mixed.json", {"-l"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "QAMS-AR0234(/dev/video0)\n"
            "QAMS-AR0234(/dev/video1)\n"
            "Optavo AP1302 USB Camera(/dev/video2)\n"
            "Optavo JMS-AR0234 USB Camera(/dev/video4)\n");

  r = run(kBoards + "/jetson-8-qams.json", {"--list-devices"});
  EXPECT_EQ(r.status, 0);
  std::string expected;
  for (int i = 0; i < 8; ++i) expected += "QAMS-AR0234(/dev/video" + std::to_string(i) + ")\n";
  EXPECT_EQ(r.out, expected);
}

TEST_F(ToolOnBoard, SelectsTheCameraByItsNode) {
  auto r = run(kBoards + "/mixed.json", {"-d", "/dev/video4", "-n"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Optavo JMS-AR0234 USB Camera\n");

  r = run(kBoards + "/jetson-8-qams.json", {"-d", "/dev/video5", "--test-port"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "port_5\n");

  r = run(kBoards + "/mixed.json", {"-d", "/dev/video3", "-n"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "Error: Device not found\n");
}

TEST_F(ToolOnBoard, ListsFormatsWithNames) {
  auto r = run(kBoards + "/usb-ap1302.json", {"-d", "/dev/video0", "--list-format"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "1920x1080 30fps MJPG\n1920x1080 15fps MJPG\n1280x720 60fps MJPG\n1280x720 30fps MJPG\n"
            "640x480 30fps MJPG\n1920x1080 5fps YUY2\n640x480 30fps YUY2\n640x480 29fps YUY2\n");
}

// Reads and range errors of the controls, with whole expected texts.
struct ControlCase {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

class ToolControls : public ToolOnBoard, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ToolControls, PrintTheirTexts) {
  const ControlCase& c = GetParam();
  std::vector<std::string> args = {"-d", "/dev/video0"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  auto r = run(kBoards + "/usb-ap1302.json", args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    UsbAp1302, ToolControls,
    ::testing::Values(
        ControlCase{{"-g", "brightness"}, 0, "brightness: 0.00\n", ""},
        ControlCase{{"-g", "gain"}, 0, "gain: 1.00\n", ""},
        ControlCase{{"-s", "brightness=0.5"}, 0, "", ""},
        ControlCase{{"-s", "brightness=2"}, 255, "",
                    "Error: Value out of range. Brightness should be within the range [-1, 1].\n"},
        ControlCase{{"-s", "gamma=0.3"}, 255, "",
                    "Error: Value out of range. Gamma should be within the range [0.4, 7.9].\n"},
        ControlCase{{"-s", "exposure=1000001"}, 255, "",
                    "Error: Value out of range. Exposure  should be within the range [1, 1000000].\n"},
        ControlCase{{"-s", "max_fps=257"}, 255, "",
                    "Error: Value out of range. Max fps should be within the range [1, 120].\n"},
        ControlCase{{"-s", "white_balance_temperature=2299"}, 255, "",
                    "Error: Value out of range. White balance temperature should be within the range [2300, "
                    "15000].\n"},
        ControlCase{{"-s", "brightness=0.5x"}, 255, "",
                    "Error: Invalid value '0.5x' for brightness. It must be a number.\n"},
        ControlCase{{"-s", "flip_mode=4"}, 255, "", "Error: Wrong Flip mode.\n"},
        ControlCase{{"-s", "special_effect=5"}, 255, "", "Error: Wrong special_effect.\n"},
        ControlCase{{"-g", "flip_mode"}, 0, "flip_mode: FLIP_NORMAL\n", ""}),
    [](const ::testing::TestParamInfo<ControlCase>& param) { return "case" + std::to_string(param.index); });

TEST_F(ToolOnBoard, ReadOnlyControlsCannotBeSet) {
  auto r = run(kBoards + "/usb-ap1302.json", {"-d", "/dev/video0", "-s", "current_exposure_time=1"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err.rfind("Error: Wrong command\nGeneral/Common options:\n", 0), 0u) << r.err;
}

TEST_F(ToolOnBoard, SetWritesTheRegisterThroughTheCamera) {
  auto r = run(kBoards + "/usb-ap1302.json", {"-d", "/dev/video0", "-s", "brightness=-0.5"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A write of an ISP register through the extension unit carries the
  // 4.12 value of -0.5, 0xF800, big-endian at its end.
  bool written = false;
  for (const auto& e : of("xu"))
    if (e.detail.find("selector 5 SET_CUR") != std::string::npos && e.hex.size() == 10 &&
        e.hex.substr(0, 2) == "00" && e.hex.substr(6) == "f800")
      written = true;
  EXPECT_TRUE(written);
}

TEST_F(ToolOnBoard, ReadsIdentityAndVersions) {
  auto r = run(kBoards + "/usb-ap1302.json", {"-d", "/dev/video0", "--uvc-fw-version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "uvc version: 23.03.03.08\n");

  r = run(kBoards + "/jetson-8-qams.json", {"-d", "/dev/video0", "--isp-fw-version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "isp version: 01.04.258.01\n");

  r = run(kBoards + "/jetson-8-qams.json", {"-d", "/dev/video0", "--qams-fw-version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "qams version: 01.04.00.00\n");
}

TEST_F(ToolOnBoard, ListControlsText) {
  auto r = run(kBoards + "/usb-ap1302.json", {"-d", "/dev/video0", "-L"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("Get/Set Controls\n                   \n  - brightness                : min=-1  max=1   "
                        "default=0\n",
                        0),
            0u);
  EXPECT_NE(r.err.find("  - max_fps              \n  - pan_target"), std::string::npos);
  EXPECT_NE(r.err.find("  - zoom_target               : min=1 max=8 default=1\n"), std::string::npos);
}

TEST_F(ToolOnBoard, CaptureImageWritesTheRawFrame) {
  const std::string folder = (dir_ / "out").string() + "/";
  auto r = run(kBoards + "/usb-ap1302.json",
               {"-d", "/dev/video0", "--capture-image", "640", "480", "30", "yuy2", folder});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "framerate_30_format_1_size_614400_\n");
  auto frame = readAll(fs::path(folder) / "image.raw");
  ASSERT_EQ(frame.size(), 640u * 480u * 2u);
  // The camera's solid colour (250, 250, 250) in YUY2: luma near 250, chroma
  // near 128, the same in every pixel pair.
  for (size_t i = 0; i < frame.size(); i += 4) {
    ASSERT_EQ(frame[i], frame[0]);
    ASSERT_EQ(frame[i + 1], frame[1]);
  }
  EXPECT_GT(frame[0], 200);
  EXPECT_NEAR(frame[1], 128, 4);
}

TEST_F(ToolOnBoard, CaptureImageKeepsMjpegAsItCame) {
  const std::string folder = (dir_ / "mjpg").string() + "/";
  auto r = run(kBoards + "/usb-ap1302.json",
               {"-d", "/dev/video0", "--capture-image", "1280", "720", "30", "mjpg", folder});
  ASSERT_EQ(r.status, 0) << r.err;
  auto frame = readAll(fs::path(folder) / "image.raw");
  ASSERT_GT(frame.size(), 4u);
  EXPECT_EQ(frame[0], 0xFF);
  EXPECT_EQ(frame[1], 0xD8);
  EXPECT_EQ(frame[frame.size() - 2], 0xFF);
  EXPECT_EQ(frame[frame.size() - 1], 0xD9);
}

TEST_F(ToolOnBoard, TestFrameNamesTheFileByPort) {
  const std::string folder = (dir_ / "frames").string() + "/";
  auto r = run(kBoards + "/jetson-8-qams.json", {"-d", "/dev/video3", "--test-frame", "1920", "1080", folder});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("framerate_", 0), 0u) << r.out;
  EXPECT_EQ(readAll(fs::path(folder) / "image_3.raw").size(), 1920u * 1080u * 2u);
}

TEST_F(ToolOnBoard, TestFrameWithoutRawModeListsTheFormats) {
  auto r = run(kBoards + "/usb-ap1302.json",
               {"-d", "/dev/video0", "--test-frame", "1280", "720", (dir_ / "x").string() + "/"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err.rfind("Format not found\nFormat List:\n   width x height: 1920 x 1080 framerate: 30\n", 0), 0u)
      << r.err;
}

TEST_F(ToolOnBoard, QamsFirmwareUpdateFlashesThroughTheBootLoader) {
  // A QAMS firmware file: a 20-byte header, then the control program and
  // the boot data.
  std::vector<uint8_t> file = {1, 2, 3, 4};
  auto le32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  le32(0x0);
  le32(0x400);
  le32(0x10000);
  le32(0x200);
  for (int i = 0; i < 0x600; ++i) file.push_back(static_cast<uint8_t>(i * 7));
  const std::string path = write("qams.bin", file);

  auto r = run(kBoards + "/jetson-8-qams.json", {"-d", "/dev/video2", "--fw-update", "3", path});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("Recover default setting...\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Start update QAMS sensor firmware.\n"), std::string::npos);
  EXPECT_NE(r.err.find("Success: QAMS firmware update completed successfully. Please restart the camera.\n"),
            std::string::npos);
  // The module's boot loader was unlocked, erased and programmed.
  std::vector<std::string> steps;
  for (const auto& e : of("bsl")) steps.push_back(e.detail);
  auto has = [&](const std::string& prefix) {
    for (const auto& s : steps)
      if (s.rfind(prefix, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has("unlock"));
  EXPECT_TRUE(has("program"));
}

TEST_F(ToolOnBoard, UsbControllerUpdateIntoRamWithoutADevice) {
  const std::string board = boardWith("usb-ap1302.json", [](nlohmann::json& b) {
    b["usb_controller"] = {{"mode", "boot"}};
  });
  const std::string image =
      write("fw.img", optavo::sim::makeFx3Image({{0x40000000, {1, 2, 3, 4, 5, 6, 7, 8}}}, 0x40000000));
  auto r = run(board, {"--fw-update", "2", image, "--mode", "ram"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Without -d no camera was opened: the defaults are not reset.
  EXPECT_EQ(r.err.find("Recover default setting..."), std::string::npos);
  EXPECT_NE(r.err.find("Success: UVC firmware update completed successfully. Please restart the camera.\n"),
            std::string::npos)
      << r.err;
  // The simulated controller took the section and the jump to the entry.
  const auto usb = of("usb");
  ASSERT_GE(usb.size(), 2u);
  EXPECT_EQ(usb[0].detail, "ctrl 40 A0 value=0000 index=4000 len=32 -> 32");
  EXPECT_EQ(usb[1].detail, "ctrl 40 A0 value=0000 index=4000 len=0 -> 0");
}

TEST_F(ToolOnBoard, UsbControllerUpdateFailsWithoutAController) {
  const std::string image = write("fw.img", optavo::sim::makeFx3Image({{0x40000000, {1, 2, 3, 4}}}, 0x40000000));
  auto r = run(kBoards + "/usb-ap1302.json", {"--fw-update", "2", image, "--mode", "ram"});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("Error: UVC firmware download failed. Check connection and ensure the target SPI address is "
                       "correct.\n"),
            std::string::npos)
      << r.err;
}

TEST_F(ToolOnBoard, UnsupportedCameraForModuleUpdate) {
  const std::string path = write("any.bin", std::vector<uint8_t>(64, 0));
  auto r = run(kBoards + "/usb-ap1302.json", {"-d", "/dev/video0", "--fw-update", "3", path});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("Error: Device not supported. Only support JLK/QAMS.\n"), std::string::npos) << r.err;
}

}  // namespace
