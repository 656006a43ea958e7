// optavo-ctl end to end against the test build of the library on simulated
// boards: listing, selection, controls, identity, capture tests and firmware
// updates, checked on the tool's texts and on what crossed the simulated
// hardware.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "optavo/OptavoSDK.h"
#include "sim/usb/SimUsb.h"

namespace fs = std::filesystem;
using ctltest::runTool;
using ctltest::ToolResult;

namespace {

// The folder of the stock board files, set at compile time; a test appends "/" and a file name,
// and boardWith() reads its templates here.
const std::string kBoards = OPTAVO_SIM_BOARDS;

// One line of the transcript split at its tabs: the kind that of() selects by ("xu", "usb",
// "i2c"), a readable detail, and the bytes in hex. A line with fewer tabs leaves the later fields
// empty.
struct Event {
  std::string kind, detail, hex;
};

// Gives each test a folder of its own and runs the tool as a separate process on a board file.
// run() returns what the tool printed and loads what crossed the simulated hardware into events_,
// which of() then filters. Each run() replaces the events, so a test has to look at them before it
// runs the tool again.
class ToolOnBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterised test's name holds a '/': one folder, not a folder in a
    // folder that TearDown would leave behind.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    // The process number keeps test programs that run side by side apart, and the test's name
    // keeps the tests of one program apart.
    dir_ = fs::temp_directory_path() / ("ctl-sim-" + std::to_string(getpid()) + "-" + name);
    // Process numbers come round again, so a folder left by a run that was cut off could have this
    // very name; its files must not be read as this test's.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the tool on a board file; the transcript of the run is kept.
  ToolResult run(const std::string& board, const std::vector<std::string>& args,
                 std::vector<std::string> env = {}) {
    const fs::path transcript = dir_ / "transcript.txt";
    // If the tool ends before it writes a transcript, the one from the previous run would still
    // lie here and its events would count for this run. Without the file the loop below reads
    // nothing and events_ stays empty.
    fs::remove(transcript);
    // runTool does not hand on the caller's LD_LIBRARY_PATH, so the folder with the test build of
    // the library is named here; the loader then finds it before the system's folders. The board
    // and the transcript path reach the library by the environment too.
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

  // Keeps the order of the transcript, so a test can compare whole sequences and not just look for
  // single events. The result is a copy and stays valid after the next run().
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
    // The prefix keeps the copy apart from files that write() puts into the same folder. A second
    // call for the same stock board overwrites the first copy, so a loop that changes a board has
    // to run the tool before its next round.
    const fs::path file = dir_ / ("board-" + name);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the tool opens it.
    std::ofstream(file) << board.dump(2);
    return file.string();
  }

  // Returns the full path, which tests pass to the tool and also build into the error texts they
  // expect. Writing to the same name again replaces the contents, so a loop over several files can
  // reuse one name.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path file = dir_ / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }

  // A file that cannot be opened gives an empty vector and no error, so a capture that was not
  // written shows up at the caller's check of the size.
  static std::vector<uint8_t> readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
  std::vector<Event> events_;
};

// The mixed board has a gap in its nodes: 0, 1, 2 and 4, but no 3. The second run takes the long
// form of the option and checks that eight cameras come out in the order of their nodes.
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

  // This node is missing from the mixed board's list, so the path is well formed but belongs to no
  // camera.
  r = run(kBoards + "/mixed.json", {"-d", "/dev/video3", "-n"});
  // An exit status keeps its low eight bits, so a parent sees an exit with -1 as 255. The failing
  // runs in this file are all checked against that number.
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

// Joins the fixture with the parameter, so that the TEST_P below has both run() and GetParam().
class ToolControls : public ToolOnBoard, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ToolControls, PrintTheirTexts) {
  const ControlCase& c = GetParam();
  // The cases hold just the part after the camera's selection, which is the same for all of them.
  std::vector<std::string> args = {"-d", "/dev/video0"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  auto r = run(kBoards + "/usb-ap1302.json", args);
  // Status and both streams are compared whole, so a set that succeeds must also print nothing,
  // and a refused one must leave standard output empty.
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
}

// The expected errors contain the limits, so a changed range means a changed text here. Two inputs
// sit at special places: 257 cut to eight bits would be 1, which is in range, so max_fps has to be
// checked as the full number; and "0.5x" begins with a valid number, so a parser that stops at the
// first odd character would accept it. The cases are named by index because a test name may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    UsbAp1302, ToolControls,
    ::testing::Values(
        ControlCase{{"-g", "brightness"}, 0, "brightness: 0.00\n", ""},
        ControlCase{{"-g", "gain"}, 0, "gain: 1.00\n", ""}, ControlCase{{"-s", "brightness=0.5"}, 0, "", ""},
        ControlCase{{"-s", "brightness=2"},
                    255,
                    "",
                    "Error: Value out of range. Brightness should be within the range [-1, 1].\n"},
        ControlCase{{"-s", "gamma=0.3"},
                    255,
                    "",
                    "Error: Value out of range. Gamma should be within the range [0.4, 7.9].\n"},
        ControlCase{{"-s", "exposure=1000001"},
                    255,
                    "",
                    "Error: Value out of range. Exposure  should be within the range [1, 1000000].\n"},
        ControlCase{{"-s", "max_fps=257"},
                    255,
                    "",
                    "Error: Value out of range. Max fps should be within the range [1, 120].\n"},
        ControlCase{{"-s", "white_balance_temperature=2299"},
                    255,
                    "",
                    "Error: Value out of range. White balance temperature should be within the range [2300, "
                    "15000].\n"},
        ControlCase{{"-s", "brightness=0.5x"},
                    255,
                    "",
                    "Error: Invalid value '0.5x' for brightness. It must be a number.\n"},
        ControlCase{{"-s", "flip_mode=4"}, 255, "", "Error: Wrong Flip mode.\n"},
        ControlCase{{"-s", "special_effect=5"}, 255, "", "Error: Wrong special_effect.\n"},
        ControlCase{{"-g", "flip_mode"}, 0, "flip_mode: FLIP_NORMAL\n", ""}),
    [](const ::testing::TestParamInfo<ControlCase>& param) { return "case" + std::to_string(param.index); });

TEST_F(ToolOnBoard, ReadOnlyControlsCannotBeSet) {
  auto r = run(kBoards + "/usb-ap1302.json", {"-d", "/dev/video0", "-s", "current_exposure_time=1"});
  EXPECT_EQ(r.status, 255);
  // rfind with position 0 can match at the start alone, so this means "begins with". The help text
  // after these two lines is left open, and the whole output is printed if the check fails.
  EXPECT_EQ(r.err.rfind("Error: Wrong command\nGeneral/Common options:\n", 0), 0u) << r.err;
}

TEST_F(ToolOnBoard, SetWritesTheRegisterThroughTheCamera) {
  auto r = run(kBoards + "/usb-ap1302.json", {"-d", "/dev/video0", "-s", "brightness=-0.5"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A write of an ISP register through the extension unit carries the
  // 4.12 value of -0.5, 0xF800, big-endian at its end.
  bool written = false;
  // Half of 4096 is 2048, and -2048 in 16 bits is 65536 - 2048 = 63488, or f800. Ten hex digits
  // are five bytes: the first must be 00 and the last two the value, while the two between are not
  // compared. One matching write is enough, since opening the camera may send others through the
  // same selector.
  for (const auto& e : of("xu"))
    if (e.detail.find("selector 5 SET_CUR") != std::string::npos && e.hex.size() == 10 &&
        e.hex.substr(0, 2) == "00" && e.hex.substr(6) == "f800")
      written = true;
  EXPECT_TRUE(written);
}

TEST_F(ToolOnBoard, ReadsIdentityAndVersions) {
  auto r = run(kBoards + "/usb-ap1302.json", {"-d", "/dev/video0", "--uvc-fw-version"});
  EXPECT_EQ(r.status, 0);
  // The tool prints versions on standard error even when it succeeds, so these checks look at
  // r.err. That is also why this stream cannot be taken as a sign of failure here.
  EXPECT_EQ(r.err, "uvc version: 23.03.03.08\n");

  r = run(kBoards + "/jetson-8-qams.json", {"-d", "/dev/video0", "--isp-fw-version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "isp version: 01.04.258.01\n");

  r = run(kBoards + "/jetson-8-qams.json", {"-d", "/dev/video0", "--qams-fw-version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "qams version: 01.04.00.00\n");
}

TEST_F(ToolOnBoard, ListControlsText) {
  // The list also goes to standard error. Just its beginning and two later places are compared:
  // max_fps, which has no range behind it and is followed directly by pan_target, and the range of
  // zoom_target. The blanks at the ends of lines belong to the compared text.
  auto r = run(kBoards + "/usb-ap1302.json", {"-d", "/dev/video0", "-L"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.err.rfind("Get/Set Controls\n                   \n  - brightness                : min=-1  max=1   "
                  "default=0\n",
                  0),
      0u);
  EXPECT_NE(r.err.find("  - max_fps              \n  - pan_target"), std::string::npos);
  EXPECT_NE(r.err.find("  - zoom_target               : min=1 max=8 default=1\n"), std::string::npos);
}

TEST_F(ToolOnBoard, CaptureImageWritesTheRawFrame) {
  // The tool is given a folder that the test has not created, with a slash at its end; the frame
  // is then expected in it as image.raw.
  const std::string folder = (dir_ / "out").string() + "/";
  auto r = run(kBoards + "/usb-ap1302.json",
               {"-d", "/dev/video0", "--capture-image", "640", "480", "30", "yuy2", folder});
  ASSERT_EQ(r.status, 0) << r.err;
  // YUY2 takes two bytes for each pixel, so 640 x 480 x 2 = 614400, the size both the text and the
  // file must have.
  EXPECT_EQ(r.out, "framerate_30_format_1_size_614400_\n");
  auto frame = readAll(fs::path(folder) / "image.raw");
  ASSERT_EQ(frame.size(), 640u * 480u * 2u);
  // The camera's solid colour (250, 250, 250) in YUY2: luma near 250, chroma
  // near 128, the same in every pixel pair.
  for (size_t i = 0; i < frame.size(); i += 4) {
    // A group of four bytes holds two pixels, and its first luma and first chroma byte are
    // compared with those of the first group. ASSERT ends the test at the first difference; with
    // EXPECT a bad frame could report each of its 153600 groups.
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
  // Comes before the checks at the end of the frame: with an empty vector size() - 2 would wrap
  // round to a huge index.
  ASSERT_GT(frame.size(), 4u);
  // A JPEG begins with the bytes FF D8 and ends with FF D9. Finding both at the very ends shows
  // that the camera's frame was stored as a whole, with nothing put before or after it.
  EXPECT_EQ(frame[0], 0xFF);
  EXPECT_EQ(frame[1], 0xD8);
  EXPECT_EQ(frame[frame.size() - 2], 0xFF);
  EXPECT_EQ(frame[frame.size() - 1], 0xD9);
}

TEST_F(ToolOnBoard, TestFrameNamesTheFileByPort) {
  const std::string folder = (dir_ / "frames").string() + "/";
  auto r =
      run(kBoards + "/jetson-8-qams.json", {"-d", "/dev/video3", "--test-frame", "1920", "1080", folder});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("framerate_", 0), 0u) << r.out;
  // The number in the file name is the camera's port, 3 for this node. No pixel format is given on
  // the command line, and the frame must come out at two bytes for each pixel.
  EXPECT_EQ(readAll(fs::path(folder) / "image_3.raw").size(), 1920u * 1080u * 2u);
}

// This board offers 1280x720 as MJPG alone, as ListsFormatsWithNames shows, so the size exists but
// has no raw mode. The tool must then fail and print the modes there are, not save a compressed
// frame.
TEST_F(ToolOnBoard, TestFrameWithoutRawModeListsTheFormats) {
  auto r = run(kBoards + "/usb-ap1302.json",
               {"-d", "/dev/video0", "--test-frame", "1280", "720", (dir_ / "x").string() + "/"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err.rfind("Format not found\nFormat List:\n   width x height: 1920 x 1080 framerate: 30\n", 0),
            0u)
      << r.err;
}

TEST_F(ToolOnBoard, QamsFirmwareUpdateFlashesThroughTheBootLoader) {
  // A QAMS firmware file: a 20-byte header, then the control program and
  // the boot data.
  std::vector<uint8_t> file = {1, 2, 3, 4};
  auto le32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // The four words are the address and length of the control program, then the address and length
  // of the boot data, each with its low byte first. With the four bytes before them they make the
  // 20-byte header. The two lengths, 0x400 and 0x200, add up to the 0x600 bytes written next.
  le32(0x0);
  le32(0x400);
  le32(0x10000);
  le32(0x200);
  for (int i = 0; i < 0x600; ++i) file.push_back(static_cast<uint8_t>(i * 7));
  // The boot data begins with a version-3 header that names the module's
  // product.
  const std::string product = "QAMS-AR0234";
  // In the file the two parts follow each other directly, whatever addresses the header gives
  // them. The boot data therefore begins at 20 + 0x400 = 1044, and the name lies at its field's
  // offset from there.
  const size_t name = 20 + 0x400 + offsetof(OpHeaderV3, productName);
  std::copy(product.begin(), product.end(), file.begin() + static_cast<std::ptrdiff_t>(name));
  // Ends the name; without the zero the filler bytes behind it would be read as more of it.
  file[name + product.size()] = 0;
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
  // Looks for a step by its beginning, since details such as those of "program" go on after the
  // word. This shows that a step took place, not when;
  // ModuleUpdatesRunUnlockEraseProgramAndNormalMode compares the full order.
  auto has = [&](const std::string& prefix) {
    for (const auto& s : steps)
      if (s.rfind(prefix, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has("unlock"));
  EXPECT_TRUE(has("program"));
}

TEST_F(ToolOnBoard, UsbControllerUpdateIntoRamWithoutADevice) {
  // The stock board has no USB controller waiting for firmware, as the next test shows, so one in
  // boot mode is added to a copy.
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
  // Eight words of four bytes make the 32 bytes sent. The address 0x40000000 is split over two
  // fields, with its low half in value (0000) and its high half in index (4000). The second
  // transfer carries no data, just the entry address.
  EXPECT_EQ(usb[0].detail, "ctrl 40 A0 value=0000 index=4000 len=32 -> 32");
  EXPECT_EQ(usb[1].detail, "ctrl 40 A0 value=0000 index=4000 len=0 -> 0");
}

// The command of the test before, on the stock board: the image is well formed, so the failure
// comes from the absent controller and not from the file.
TEST_F(ToolOnBoard, UsbControllerUpdateFailsWithoutAController) {
  const std::string image =
      write("fw.img", optavo::sim::makeFx3Image({{0x40000000, {1, 2, 3, 4}}}, 0x40000000));
  auto r = run(kBoards + "/usb-ap1302.json", {"--fw-update", "2", image, "--mode", "ram"});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(
      r.err.find("Error: UVC firmware download failed. Check connection and ensure the target SPI address is "
                 "correct.\n"),
      std::string::npos)
      << r.err;
}

TEST_F(ToolOnBoard, UnsupportedCameraForModuleUpdate) {
  // A supported camera would refuse these 64 zero bytes as well, with "Program address is zero"
  // (see BadModuleFilesAndSettingsLeaveTheModuleUntouched). Here the refusal has to name the
  // camera.
  const std::string path = write("any.bin", std::vector<uint8_t>(64, 0));
  auto r = run(kBoards + "/usb-ap1302.json", {"-d", "/dev/video0", "--fw-update", "3", path});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("Error: Device not supported. Only support JLK/QAMS.\n"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// ---- Whole command lines: updates, commands, controls ----------------------

const char* const kWarning =
    "[WARNING] Please do not turn off the power or disconnect the camera during the update process.\n";
// Expected just in runs with -d, where a camera is opened and reset before the update, so the
// tests put it in front case by case. It is a std::string so that kWarning, a plain pointer, can
// be added to it with +.
const std::string kRecover = "Recover default setting...\n";

// The product of the boards' QAMS modules, in their own boot-data headers.
const char kModuleProduct[] = "QAMS-AR0234";

// A QAMS firmware file: control program at 0 (0x200 bytes), boot data at
// 0x10000 (300 bytes, starting with a version-3 header that names
// `product`).
std::vector<uint8_t> moduleFile(uint32_t controlLength = 0x200, uint32_t bootdataLength = 300,
                                size_t bootdataBytes = 300, const std::string& product = kModuleProduct) {
  std::vector<uint8_t> f = {1, 2, 3, 4};
  // The header takes bootdataLength, while bootdataBytes says how much is really written, so the
  // two can be made to disagree: moduleFile(0x200, 300, 100) promises 300 bytes and holds 100. A
  // controlLength above 0x10000 makes the control program run into the address of the boot data.
  for (uint32_t v : {0u, controlLength, 0x10000u, bootdataLength})
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
  for (uint32_t i = 0; i < controlLength; ++i) f.push_back(static_cast<uint8_t>(0xC0 ^ (i * 13)));
  const size_t name = offsetof(OpHeaderV3, productName);
  for (size_t i = 0; i < bootdataBytes; ++i) {
    uint8_t byte = static_cast<uint8_t>(0xB0 ^ (i * 29));
    // The first byte is the header's version. The name is written into its field and the rest of
    // the field filled with zeros, so none of the pattern is read as part of it; a name longer
    // than the field would be cut. An empty product leaves the field all zero.
    if (i == 0) byte = 3;
    if (i >= name && i < name + sizeof(OpHeaderV3::productName))
      byte = i - name < product.size() ? static_cast<uint8_t>(product[i - name]) : 0;
    f.push_back(byte);
  }
  return f;
}

// A USB-controller image the library writes: one section at 0x40000000.
std::vector<uint8_t> controllerImage() {
  std::vector<uint32_t> words(300);
  // Gives each word a different value that is the same on every run. From i = 256 on the product
  // no longer fits in 32 bits, and the cast keeps the low part.
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint32_t>(i * 0x01000193u);
  return optavo::sim::makeFx3Image({{0x40000000, words}}, 0x40000000, 0x0C);
}

// Adds what the update tests share: the boot loader's steps in a form that can be compared whole,
// a check whether an update reached the module at all, and a folder with the flash programmer for
// updates of the USB controller.
class ToolUpdates : public ToolOnBoard {
 protected:
  std::vector<std::string> bsl() const {
    std::vector<std::string> out;
    // The detail of a program step goes on after the word, so it is cut down to "program"; other
    // steps keep their full text. Two updates of the same size then give equal lists.
    for (const auto& e : of("bsl")) out.push_back(e.detail.rfind("program ", 0) == 0 ? "program" : e.detail);
    return out;
  }
  // The module's boot-loader line was switched or its boot loader got a
  // packet (every erase and program goes through both).
  bool moduleTouched() const {
    // One match is enough. Tests use the answer both ways: false after a refused file and true
    // after an accepted one, which also shows that the check can see an update when there is one.
    for (const auto& e : events_) {
      if (e.kind == "bsl") return true;
      if (e.kind == "xu" && e.detail.find("selector 12 SET_CUR") != std::string::npos) return true;
      if (e.kind == "ctrl" && (e.detail.find("0x0098092c=") != std::string::npos ||
                               e.detail.find("0x00982900=") != std::string::npos))
        return true;
    }
    return false;
  }
  // Builds the folder that the tests pass as CYUSB_ROOT, with the programmer's image at the path
  // below it where the tool looks. UsbControllerUpdateIntoRamWithoutADevice does without it: an
  // update into RAM needs no programmer.
  std::string programmerRoot() {
    const fs::path root = dir_ / "cyusb";
    fs::create_directories(root / "fx3_images");
    const auto image = optavo::sim::makeFlashProgrammerImage();
    std::ofstream(root / "fx3_images" / "cyfxflashprog.img", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return root.string();
  }
};

TEST_F(ToolUpdates, ModuleUpdatesRunUnlockEraseProgramAndNormalMode) {
  const std::string file = write("fw.bin", moduleFile());
  std::vector<std::string> sequence = {"mode on", "unlock", "erase mass"};
  // Pieces of 128 bytes give these counts: the control program's 0x200 = 512 bytes make four, and
  // the 300 bytes of boot data make three, the last with 44. A change to the default sizes in
  // moduleFile() changes the sum here.
  sequence.insert(sequence.end(), 4 + 3, "program");
  sequence.push_back("mode off");
  const struct {
    const char* name;
    std::string board;
    std::string node;
    std::string out;
    std::string err;
  } cases[] = {
      {"JLK camera", kBoards + "/usb-jlk.json", "/dev/video0", "Opening camera: 0\naddr:" + file + "\n",
       kRecover + kWarning +
           "Start update JLK sensor firmware.\nCleaning ISP bootdata...\nRetrieving ISP bootdata...\n"
           "Success: ISP firmware update completed successfully. Please restart the camera.\n"
           "Success: QAMS firmware update completed successfully. Please restart the camera.\n"},
      {"QAMS module", kBoards + "/jetson-8-qams.json", "/dev/video2", "",
       kRecover + kWarning +
           "Start update QAMS sensor firmware.\n"
           "Success: QAMS firmware update completed successfully. Please restart the camera.\n"},
  };
  // Both cameras must put the same steps on the boot loader; just the texts differ. The JLK run
  // also reports on the ISP boot data and so prints two success lines.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(c.board, {"-d", c.node, "--fw-update", "3", file});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // In this order, without a connect packet, and back in normal mode.
    EXPECT_EQ(bsl(), sequence);
  }
}

TEST_F(ToolUpdates, BadModuleFilesAndSettingsLeaveTheModuleUntouched) {
  const std::string zeros = write("zeros.bin", std::vector<uint8_t>(64, 0));
  const std::string empty = write("empty.bin", {});
  // The header promises 300 bytes of boot data and the file holds 100 of them.
  const std::string cut = write("cut.bin", moduleFile(0x200, 300, 100));
  // A control program of 0x10100 bytes from address 0 ends 0x100 bytes past 0x10000, where the
  // boot data begins. The file itself is complete, so the overlap is the one reason to refuse it.
  const std::string overlap = write("overlap.bin", moduleFile(0x10100, 16, 16));
  const std::string good = write("fw.bin", moduleFile());
  const std::string folder = (dir_ / "folder").string();
  fs::create_directories(folder);
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> env;
    std::string error;
  } files[] = {
      {"64 zero bytes", zeros, {}, "Error: Firmware file " + zeros + ": Program address is zero.\n"},
      {"empty file", empty, {}, "Error: Firmware file " + empty + ": No bootdata found in the file.\n"},
      {"a folder", folder, {}, "Error: Can't read firmware file " + folder + ".\n"},
      {"boot data cut short",
       cut,
       {},
       "Error: Firmware file " + cut + ": Firmware file is shorter than its header says.\n"},
      {"overlapping parts",
       overlap,
       {},
       "Error: Firmware file " + overlap + ": Control program and bootdata ranges overlap.\n"},
      {"malformed password",
       good,
       {"OPTAVO_BSL_PASSWORD=00112233"},
       "Error: OPTAVO_BSL_PASSWORD is not 64 hexadecimal digits.\n"},
  };
  // A USB camera and a module on the Jetson board, which get the same files: the reason for a
  // refusal must not depend on how the module is connected.
  const std::pair<std::string, std::string> boards[] = {{kBoards + "/usb-jlk.json", "/dev/video0"},
                                                        {kBoards + "/jetson-8-qams.json", "/dev/video2"}};
  for (const auto& b : boards) {
    for (const auto& f : files) {
      SCOPED_TRACE(b.first + ": " + f.name);
      auto r = run(b.first, {"-d", b.second, "--fw-update", "3", f.file}, f.env);
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.out, "");
      // The reset and the warning are printed before the file is refused, so such a run is not
      // silent towards the camera. What has to stay untouched is the line to the boot loader and
      // the boot loader itself, which the next check looks at.
      EXPECT_EQ(r.err, kRecover + kWarning + f.error);
      EXPECT_FALSE(moduleTouched());
    }
  }
}

// A module file made for another product is refused with the viewer's
// words before the module is switched or erased; the boards' own product
// goes through. The file's product is read as the viewer reads it: from a
// QAMS file's boot-data header, or from a header at the file's start.
TEST_F(ToolUpdates, ModuleFileOfAnotherProductLeavesTheModuleUntouched) {
  const std::string mismatch =
      "Error: The firmware file does not match the device. Please verify that the file is correct.\n";
  // The second name would pass if just the first characters were compared, and the empty one would
  // pass if a file without a product counted as fitting any camera. The last entry differs from
  // them in the name alone and must go through, so the refusals can be put down to the name.
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    bool accepted;
  } files[] = {
      {"another product", moduleFile(0x200, 300, 300, "QAMS-OTHER"), false},
      {"a product whose name begins with the camera's", moduleFile(0x200, 300, 300, "QAMS-AR0234-M"), false},
      {"no product name", moduleFile(0x200, 300, 300, ""), false},
      {"the camera's product", moduleFile(), true},
  };
  const std::pair<std::string, std::string> boards[] = {{kBoards + "/usb-jlk.json", "/dev/video0"},
                                                        {kBoards + "/jetson-8-qams.json", "/dev/video2"}};
  for (const auto& b : boards) {
    for (const auto& f : files) {
      SCOPED_TRACE(b.first + ": " + f.name);
      auto r = run(b.first, {"-d", b.second, "--fw-update", "3", write("fw.bin", f.file)});
      EXPECT_EQ(r.status, f.accepted ? 0 : 255);
      // Both sides are truth values: the text must be there exactly when the file is refused. The
      // same form is used for the success line and for the module, so one body serves both
      // outcomes.
      EXPECT_EQ(r.err.find(mismatch) != std::string::npos, !f.accepted) << r.err;
      EXPECT_EQ(r.err.find("Success:") != std::string::npos, f.accepted) << r.err;
      EXPECT_EQ(moduleTouched(), f.accepted);
    }
  }
}

// A file that is no USB-controller image the library would write is refused
// before the camera is switched to its program mode: nothing reaches the
// camera's extension unit or the USB bus, and the tool says why.
TEST_F(ToolUpdates, DamagedUsbControllerImagesAreRefusedBeforeProgramMode) {
  const std::string board = boardWith("usb-ap1302.json", [](nlohmann::json& b) {
    b["usb_controller"] = {{"mode", "boot"}};
  });
  const std::vector<uint8_t> image = controllerImage();
  std::vector<uint8_t> cut = image;
  // The section's own length stays as it was, so it now reaches past the end of the file. That is
  // found before the checksum is looked at.
  cut.resize(cut.size() - 100);
  std::vector<uint8_t> badChecksum = image;
  // The checksum is stored at the end of the image, so one flipped bit in the last byte makes it
  // differ from the sum of data that is still intact.
  badChecksum.back() ^= 1;
  std::vector<uint8_t> randomBytes(65536);
  // A fixed formula, so that each run tests the same bytes. They begin with 0 and 239 (7919 modulo
  // 256), which cannot be taken for the letters 'CY'.
  for (size_t i = 0; i < randomBytes.size(); ++i) randomBytes[i] = static_cast<uint8_t>(i * 7919 + i / 251);
  const std::string html = "<!DOCTYPE html><html><body>Not here</body></html>\n";
  // An EEPROM image of an older USB controller: its own boot header (0xC2),
  // vendor and product ids, then its code records.
  std::vector<uint8_t> olderController = {0xC2, 0xB4, 0x04, 0x13, 0x86, 0x00, 0x00, 0x00};
  olderController.resize(520, 0x02);
  const char* noSignature = "Image does not have 'CY' at start";
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    const char* reason;
  } files[] = {
      {"an HTML page", std::vector<uint8_t>(html.begin(), html.end()), noSignature},
      {"64 KiB of random bytes", randomBytes, noSignature},
      {"an empty file", {}, noSignature},
      {"an image cut short", cut, "Section of the image runs past the end of the file"},
      {"a wrong checksum", badChecksum, "Checksum error in firmware binary"},
      {"an image of an older controller", olderController, noSignature},
  };
  // The programmer is in place for these runs too, so a missing one cannot be the cause of a
  // failure.
  const std::string root = programmerRoot();
  for (const auto& f : files) {
    for (const bool withDevice : {true, false}) {
      SCOPED_TRACE(std::string(f.name) + (withDevice ? ", -d" : ""));
      const std::string path = write("fw.img", f.file);
      std::vector<std::string> args = {"--fw-update", "2", path};
      // Without -d no camera is opened, so these arguments make the difference between a run that
      // could switch the camera to its program mode and one that works on the bus alone.
      if (withDevice) args.insert(args.begin(), {"-d", "/dev/video0"});
      auto r = run(board, args, {"CYUSB_ROOT=" + root});
      EXPECT_EQ(r.status, 255);
      // The turn to std::string gives both branches one type and lets the pointer kWarning be
      // added to an empty text when there is no reset to expect.
      EXPECT_EQ(r.err, (withDevice ? kRecover : std::string()) + kWarning +
                           "Error: The firmware file is damaged or incomplete: " + path + ": " + f.reason +
                           ".\n");
      EXPECT_TRUE(of("usb").empty());
      // With -d the camera is opened and its defaults are set, which may use the extension unit.
      // So other selectors are allowed, and just a write to selector 2, the switch to program
      // mode, is ruled out.
      for (const auto& e : of("xu")) EXPECT_EQ(e.detail.find("selector 2 SET_CUR"), std::string::npos);
    }
  }
}

TEST_F(ToolUpdates, PasswordNeverPrintedEvenAtTraceLevel) {
  const std::string password = "8a865c17d34241aa38792173e1e9519ce63f25482a82c82df67b50a4e5f9de17";
  const std::string board = boardWith("jetson-8-qams.json", [&](nlohmann::json& b) {
    // The simulated modules must hold the same password as the tool is given, or the update would
    // stop at the unlock and the later steps would log nothing to search.
    for (auto& bus : b["i2cBuses"])
      for (auto& device : bus["devices"])
        if (device["type"] == "qams") device["bsl_password"] = password;
  });
  const std::string file = write("fw.bin", moduleFile());
  auto r = run(board, {"-log", "3", "-d", "/dev/video2", "--fw-update", "3", file},
               {"OPTAVO_BSL_PASSWORD=" + password});
  // Has to succeed for the search below to mean anything: it shows that the password was really
  // used in this run.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("[trace]"), std::string::npos);  // the log was on
  std::string all = r.out + r.err;
  // Hex digits may be printed as capitals while the password is written in small letters. The step
  // through unsigned char is needed because tolower is undefined for negative values, which a
  // plain char can have.
  for (char& ch : all) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // Searches for each of the eight pieces of eight digits, so a password printed in part is found
  // as well as a whole one.
  for (size_t at = 0; at + 8 <= password.size(); at += 8)
    EXPECT_EQ(all.find(password.substr(at, 8)), std::string::npos) << at;
}

TEST_F(ToolUpdates, UsbControllerUpdatesByTargetAndDevice) {
  const std::string board = boardWith("usb-ap1302.json", [](nlohmann::json& b) {
    b["usb_controller"] = {{"mode", "boot"}};
  });
  const std::string image = write("fw.img", controllerImage());
  const std::string root = programmerRoot();
  const std::string success =
      "Success: UVC firmware update completed successfully. Please restart the camera.\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string err;
    bool programMode;      // the camera was switched to its program mode first
    uint8_t writeRequest;  // the request that carried the image
  } cases[] = {
      {"-d, SPI flash by default",
       {"-d", "/dev/video0", "--fw-update", "2", image},
       kRecover + kWarning + success,
       true,
       0xC2},
      {"--mode spi", {"--fw-update", "2", image, "--mode", "spi"}, kWarning + success, false, 0xC2},
      {"--mode i2c", {"--fw-update", "2", image, "--mode", "i2c"}, kWarning + success, false, 0xBA},
      {"--mode ram", {"--fw-update", "2", image, "--mode", "ram"}, kWarning + success, false, 0xA0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(board, c.args, {"CYUSB_ROOT=" + root});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out.rfind("Found device 0\n", 0), 0u) << r.out;
    // The program-mode switch (extension-unit selector 2) comes before the
    // first USB transfer, and only with -d.
    size_t programMode = events_.size();
    // The number of events serves as "not found" for both positions, since no index can reach it;
    // std::min then keeps the first match.
    size_t firstUsb = events_.size();
    std::map<uint8_t, int> requests;
    for (size_t i = 0; i < events_.size(); ++i) {
      if (events_[i].kind == "xu" && events_[i].detail.find("selector 2 SET_CUR") != std::string::npos)
        programMode = std::min(programMode, i);
      if (events_[i].kind == "usb") {
        firstUsb = std::min(firstUsb, i);
        unsigned type = 0, request = 0;
        // Counts requests of type 40, those that send to the device, so reads do not count as
        // writes of the image. Other lines in the transcript fail the scan or have another type.
        if (std::sscanf(events_[i].detail.c_str(), "ctrl %x %x", &type, &request) == 2 && type == 0x40)
          ++requests[static_cast<uint8_t>(request)];
      }
    }
    // Without -d the switch stays at "not found", which is not before the first transfer. That
    // alone would also hold for a switch that came too late, so the next line checks that there
    // was none at all.
    EXPECT_EQ(programMode < firstUsb, c.programMode);
    EXPECT_EQ(programMode < events_.size(), c.programMode);
    // Just the request of the chosen target may have been used: an update to SPI flash must send
    // no 0xBA and one to I2C no 0xC2. For RAM, whose 0xA0 is not in this list, both counts must be
    // zero.
    for (const uint8_t write : {uint8_t{0xC2}, uint8_t{0xBA}})
      EXPECT_EQ(requests[write] > 0, write == c.writeRequest) << std::hex << int(write);
    if (c.writeRequest == 0xA0) {
      EXPECT_EQ(requests[0xC4], 0);
    }
  }
}

TEST_F(ToolUpdates, VerifyReadsTheBusItIsGiven) {
  std::vector<uint8_t> image(300);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
  image[0] = 2;
  std::string hex;
  char byte[3];
  for (uint8_t b : image) {
    std::snprintf(byte, sizeof byte, "%02x", b);
    hex += byte;
  }
  const std::string board = boardWith("usb-ap1302.json", [&](nlohmann::json& b) {
    // Replaces all the buses of the board by bus 7 with one EEPROM at 0x54 that holds the same
    // bytes as the file. The command names no camera, so the bus can come from --bus alone.
    b["i2cBuses"] = {
        {{"bus", 7}, {"devices", {{{"address", "0x54"}, {"type", "eeprom"}, {"content", hex}}}}}};
  });
  const std::string file = write("boot.bin", image);
  auto r = run(board, {"--verify", file, "--bus", "7"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Start verify ISP bootdata...\nVerify ISP bootdata Success.\n");
  bool readBus7 = false;
  // A success text does not tell which bus was read, so the transcript has to show a read of this
  // device on bus 7.
  for (const auto& e : of("i2c")) readBus7 = readBus7 || e.detail.rfind("/dev/i2c-7 0x54 read", 0) == 0;
  EXPECT_TRUE(readBus7);

  // The board still holds the earlier bytes, so the new file differs from the EEPROM by one bit at
  // offset 200. That must be enough to fail, which shows that the contents are compared beyond
  // their first bytes.
  image[200] ^= 1;
  r = run(board, {"--verify", write("other.bin", image), "--bus", "7"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "Start verify ISP bootdata...\nError: Verify ISP bootdata Failed.\n");
}

// Commands whose whole output is fixed by the board.
struct CommandCase {
  // The file's name alone; the test puts kBoards in front of it.
  const char* board;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

class ToolCommands : public ToolOnBoard, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ToolCommands, PrintExactly) {
  const CommandCase& c = GetParam();
  auto r = run(kBoards + "/" + c.board, c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
}

// Names, ids and versions in these texts come from the board files, so a change there has to be
// followed here. The stream is part of each expectation: the ISP version and bsl_mode are printed
// on standard error even on success. The read of bsl_mode works on the Jetson board and has to
// fail on the USB one.
INSTANTIATE_TEST_SUITE_P(
    Boards, ToolCommands,
    ::testing::Values(
        CommandCase{
            "usb-qams.json", {"-d", "/dev/video0", "-u"}, 0, "192233445566778899AABBCCDDEEF009\n", ""},
        CommandCase{"usb-qams.json",
                    {"-d", "/dev/video0", "--test-uid"},
                    0,
                    "uid_192233445566778899AABBCCDDEEF009\n",
                    ""},
        CommandCase{"usb-qams.json", {"-d", "/dev/video0", "--default"}, 0, "", ""},
        CommandCase{
            "usb-qams.json",
            {"-d", "/dev/video0", "-D"},
            0,
            "Driver Info:\n  Driver name      : uvcvideo\n  Card type        : Optavo JMS-AR0234 USB "
            "Camera\n  Bus info         : usb-0000:00:14.0-1\n  Driver version   : 6.1.0\n  Capabilities  "
            "   : 0x84a00001\nMedia Driver Info:\nDriver name      : uvcvideo\nModel            : Optavo "
            "JMS-AR0234 USB Camera\nMedia version    : 6.1.0\nHardware revision: 0x2\nDriver version   : "
            "6.1.0\n",
            ""},
        CommandCase{"usb-ap1302.json",
                    {"-d", "/dev/video0", "--isp-fw-version"},
                    0,
                    "",
                    "Lens Version: 1\nContent Version: 7\n"},
        CommandCase{"usb-qams.json",
                    {"-d", "/dev/video0", "-g", "exposure_mode"},
                    0,
                    "exposure_mode: AUTO_EXP\n",
                    ""},
        CommandCase{"usb-qams.json",
                    {"-d", "/dev/video0", "-g", "white_balance_mode"},
                    0,
                    "white_balance_mode: AUTO_WB\n",
                    ""},
        CommandCase{"jetson-8-qams.json", {"-d", "/dev/video0", "-g", "bsl_mode"}, 0, "", "NORMAL_MODE\n"},
        CommandCase{"usb-qams.json",
                    {"-d", "/dev/video0", "-g", "bsl_mode"},
                    255,
                    "",
                    "Error: Failed to get bsl_mode.\n"}),
    [](const ::testing::TestParamInfo<CommandCase>& param) { return "case" + std::to_string(param.index); });

// What a setter put on the module: the register write of the ISP on the USB
// camera's internal bus.
TEST_F(ToolOnBoard, SettersWriteTheRegisterValuesOfTheirTable) {
  const struct {
    std::string set;
    // Four digits of register, then four of value: "54403201" is 0x3201 in register 0x5440.
    // jpegqual=257 is 0x101, of which the low byte arrives, so it must give the same word as
    // jpeg_quality=1.
    std::string write;  // register and value bytes, as the bus carried them
  } cases[] = {
      {"flick_mode=0", "54400000"},   {"flick_mode=1", "54403201"},     {"flick_mode=2", "54403c01"},
      {"flick_mode=3", "5440000e"},   {"jpegqual=257", "10184401"},     {"jpegqual=255", "101844ff"},
      {"jpeg_quality=1", "10184401"}, {"jpeg_quality=255", "101844ff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    auto r = run(kBoards + "/usb-ap1302.json", {"-d", "/dev/video0", "-s", c.set});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    std::vector<std::string> writes;
    // A write of no more than four digits carries a register but no value, so it is left out. So
    // are writes to other registers, which opening the camera may cause.
    for (const auto& e : of("i2c"))
      if (e.detail == "usb-bus 0x3C write" && e.hex.size() > 4 && e.hex.substr(0, 4) == c.write.substr(0, 4))
        writes.push_back(e.hex);
    // Compares the whole list, so the value must be written exactly once: a missing write, a
    // second one or another value all fail.
    EXPECT_EQ(writes, std::vector<std::string>{c.write});
  }
}

// Every control range accepts its own ends (on a USB and a MIPI camera) and
// refuses what lies just past them.
TEST_F(ToolOnBoard, EveryRangeAcceptsItsEnds) {
  // The limits are kept as text because the same strings go into the command and into the expected
  // message; as numbers they could be printed differently. The labels are the tool's own words:
  // "Exposure " ends in a blank, which gives two blanks in its message, and gain is called
  // "Exposure gain". With two boards and four values for each of the 16 ranges the test starts the
  // tool 128 times.
  const struct {
    const char* name;
    const char* low;
    const char* high;
    const char* below;
    const char* above;
    const char* label;
  } ranges[] = {
      {"brightness", "-1", "1", "-1.01", "1.01", "Brightness"},
      {"contrast", "-5", "5", "-5.01", "5.01", "Contrast"},
      {"saturation", "0", "2", "-0.01", "2.01", "Saturation"},
      {"gamma", "0.4", "7.9", "0.39", "7.91", "Gamma"},
      {"sharpness", "-2", "2", "-2.01", "2.01", "Sharpness"},
      {"noise", "-2", "2", "-2.01", "2.01", "Noise"},
      {"backlight_compensation", "-15", "15", "-15.01", "15.01", "Backlight compensation"},
      {"pan_target", "0", "1", "-0.01", "1.01", "Pan target"},
      {"tilt_target", "0", "1", "-0.01", "1.01", "Tilt target"},
      {"zoom_target", "1", "8", "0.99", "8.01", "Zoom target"},
      {"exposure", "1", "1000000", "0", "1000001", "Exposure "},
      {"gain", "1", "64", "0", "65", "Exposure gain"},
      {"white_balance_temperature", "2300", "15000", "2299", "15001", "White balance temperature"},
      {"throughput", "10", "1000", "9", "1001", "Throughput"},
      {"jpeg_quality", "1", "255", "0", "256", "JPG quality"},
      {"max_fps", "1", "120", "0", "121", "Max fps"},
  };
  for (const char* board : {"usb-ap1302.json", "jetson-8-qams.json"}) {
    for (const auto& c : ranges) {
      SCOPED_TRACE(std::string(board) + " " + c.name);
      for (const char* value : {c.low, c.high}) {
        auto r = run(kBoards + "/" + board, {"-d", "/dev/video0", "-s", std::string(c.name) + "=" + value});
        EXPECT_EQ(r.status, 0) << value << ": " << r.err;
        EXPECT_EQ(r.out + r.err, "") << value;
      }
      const std::string refused = std::string("Error: Value out of range. ") + c.label +
                                  " should be within the range [" + c.low + ", " + c.high + "].\n";
      // The values lie one step outside: 0.01 for the controls with decimals and 1 for the
      // whole-numbered ones. A limit taken into the wrong side of the comparison would let one of
      // them through or refuse one of the ends above.
      for (const char* value : {c.below, c.above}) {
        auto r = run(kBoards + "/" + board, {"-d", "/dev/video0", "-s", std::string(c.name) + "=" + value});
        EXPECT_EQ(r.status, 255) << value;
        EXPECT_EQ(r.err, refused) << value;
      }
    }
  }
}

// -log N sets the library's level by the tool's own mapping: which of the
// library's lines appear.
TEST_F(ToolUpdates, LogLevelMapping) {
  const std::string file = write("fw.bin", moduleFile());
  const std::string image = write("fw.img", controllerImage());
  const std::vector<std::string> flash = {"-d", "/dev/video2", "--fw-update", "3", file};
  const std::vector<std::string> failing = {"--fw-update", "2", image, "--mode", "ram"};  // no controller
  // The levels do not run in one direction: from 1 to 3 more detail appears, while 4 leaves the
  // errors and 5 not even those. A number without a meaning, 9, gives a warning and a level that
  // still shows warnings and errors. A flash that succeeds supplies the lower tags, and an update
  // without a controller the upper ones.
  const struct {
    const char* level;
    bool module;  // the run: a module flash (info, debug, trace lines) or a failing USB update (warn, error)
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  } cases[] = {
      {"1", true, {"[info]"}, {"[debug]", "[trace]"}},   {"2", true, {"[info]", "[debug]"}, {"[trace]"}},
      {"3", true, {"[info]", "[debug]", "[trace]"}, {}}, {"1", false, {"[warning]", "[error]"}, {}},
      {"4", false, {"[error]"}, {"[warning]"}},          {"5", false, {}, {"[warning]", "[error]"}},
      {"9", false, {"[warning]", "[error]"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("-log ") + c.level + (c.module ? " flash" : " usb"));
    // The level goes before the command, so that it is set when the command's first lines are
    // logged.
    std::vector<std::string> args = {"-log", c.level};
    const auto& rest = c.module ? flash : failing;
    args.insert(args.end(), rest.begin(), rest.end());
    auto r = run(kBoards + (c.module ? "/jetson-8-qams.json" : "/usb-ap1302.json"), args);
    EXPECT_EQ(r.status, c.module ? 0 : 255);
    // The library's lines go to standard output, so they are looked for in r.out, with the tag
    // right behind the prefix. The tool's own warning about the level goes to standard error.
    for (const auto& tag : c.shown) EXPECT_NE(r.out.find("[OpLog] " + tag), std::string::npos) << tag;
    for (const auto& tag : c.hidden) EXPECT_EQ(r.out.find("[OpLog] " + tag), std::string::npos) << tag;
    EXPECT_EQ(r.err.find("Warning: Invalid log level. Using DEBUG level.\n") != std::string::npos,
              std::string(c.level) == "9");
  }
}

// Reads of the mode controls print the name of the value, a plain value
// when the table has no name for it, and nothing at all for a white-balance
// mode it does not name.
TEST_F(ToolOnBoard, ModeReadsNameTheirValues) {
  const struct {
    const char* reg;
    // The last hex digit picks the exposure and white-balance names: 0x2090 reads as manual, and
    // 0x2095 has the mode 5, which has no name and is printed as the number 5.00. For white
    // balance 0x1157 is named, while 0x1153 prints nothing and still ends with status 0.
    const char* word;  // the module register as it holds the mode
    const char* control;
    std::string out;
  } cases[] = {
      {"0x3116", "0x2090", "exposure_mode", "exposure_mode: MANUAL_EXP\n"},
      {"0x3116", "0x2099", "exposure_mode", "exposure_mode: AUTO_GAIN\n"},
      {"0x3116", "0x2095", "exposure_mode", "exposure_mode: 5.00\n"},
      {"0x3136", "0x1157", "white_balance_mode", "white_balance_mode: MANUAL_TEMPERATURE_WB\n"},
      {"0x3136", "0x1153", "white_balance_mode", ""},
      {"0x3162", "0x0001", "flip_mode", "flip_mode: FLIP_H_MIRROR\n"},
      {"0x3162", "0x0003", "flip_mode", "flip_mode: FLIP_ROTATE_180\n"},
      {"0x3164", "0x0003", "special_effect", "special_effect: BLACK_WHITE_MODE\n"},
      {"0x3164", "0x000F", "special_effect", "special_effect: SKETCH_MODE\n"},
      {"0x317C", "0x3201", "flick_mode", "flick_mode: 50HZ\n"},
      {"0x317C", "0x3C01", "flick_mode", "flick_mode: 60HZ\n"},
      {"0x317C", "0x000E", "flick_mode", "flick_mode: AUTO\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " " + c.word);
    const std::string board = boardWith("usb-qams.json", [&](nlohmann::json& b) {
      // Puts one register in place of the module's whole table, so the mode that is read can come
      // from this word alone.
      b["usbCameras"][0]["i2c"][0]["registers"] = {{c.reg, c.word}};
    });
    auto r = run(board, {"-d", "/dev/video0", "-g", c.control});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// A camera whose module does not answer: every read and every write fails
// with its control's own text.
TEST_F(ToolOnBoard, FailedReadsAndWritesNameTheirControl) {
  const struct {
    const char* control;
    // Has to lie within the control's range, or the tool would stop with its range error before it
    // tried to write. A null pointer marks a control that can just be read; its set half is
    // skipped below.
    const char* value;  // a value the setter accepts
    // These are the tool's own words, and they do not all repeat the control's name: a failure of
    // gain speaks of exposure, and a failed set of jpeg_quality speaks of jpg_quality.
    std::string getError;
    std::string setError;
  } cases[] = {
      {"brightness", "0", "Error: Failed to get brightness.", "Error: Failed to set brightness."},
      {"contrast", "0", "Error: Failed to get contrast.", "Error: Failed to set contrast."},
      {"saturation", "1", "Error: Failed to get saturation.", "Error: Failed to set saturation."},
      {"gamma", "2", "Error: Failed to get gamma.", "Error: Failed to set gamma."},
      {"sharpness", "0", "Error: Failed to get sharpness.", "Error: Failed to set sharpness."},
      {"noise", "0", "Error: Failed to get noise.", "Error: Failed to set noise."},
      {"backlight_compensation", "1", "Error: Failed to get backlight_compensation.",
       "Error: Failed to set backlight_compensation."},
      {"pan_target", "0.5", "Error: Failed to get pan_target.", "Error: Failed to set pan_target."},
      {"tilt_target", "0.5", "Error: Failed to get tilt_target.", "Error: Failed to set tilt_target."},
      {"zoom_target", "1", "Error: Failed to get zoom_target.", "Error: Failed to set zoom_target."},
      {"exposure", "100", "Error: Failed to get exposure.", "Error: Failed to set exposure."},
      {"gain", "2", "Error: Failed to get exposure.", "Error: Failed to set exposure."},
      {"white_balance_temperature", "5000", "Error: Failed to get white_balance_temperature.",
       "Error: Failed to set white_balance_temperature."},
      {"throughput", "100", "Error: Failed to get throughput.", "Error: Failed to set throughput."},
      {"jpeg_quality", "50", "Error: Failed to get jpeg_quality.", "Error: Failed to set jpg_quality."},
      {"jpegqual", "50", "Error: Failed to get jpegqual.", "Error: Failed to set jpegqual."},
      {"max_fps", "30", "Error: Failed to get max_fps.", "Error: Failed to set max_fps."},
      {"exposure_mode", "1", "Error: Failed to get exposure_mode.", "Error: Failed to set exposure_mode."},
      {"white_balance_mode", "1", "Error: Failed to get white_balance_mode.",
       "Error: Failed to set white balance mode."},
      {"flip_mode", "1", "Error: Failed to get flip_mode.", "Error: Failed to set flip."},
      {"special_effect", "1", "Error: Failed to get special_effect.", "Error: Failed to set special_effect."},
      {"flick_mode", "1", "Error: Failed to get flick.", "Error: Failed to set flick."},
      {"bsl_mode", "0", "Error: Failed to get bsl_mode.", "Error: Failed to set bsl."},
      {"current_exposure_time", nullptr, "Error: Failed to get current_exposure_time.", ""},
      {"current_exposure_gain", nullptr, "Error: Failed to get current_exposure_gain.", ""},
  };
  // With an empty list nothing answers behind the USB camera. The camera itself is still found and
  // opened, so the errors come from each control's own access and not from the selection.
  const std::string board = boardWith(
      "usb-qams.json", [](nlohmann::json& b) { b["usbCameras"][0]["i2c"] = nlohmann::json::array(); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    auto r = run(board, {"-d", "/dev/video0", "-g", c.control});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.getError + "\n");
    if (!c.value) continue;
    r = run(board, {"-d", "/dev/video0", "-s", std::string(c.control) + "=" + c.value});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.setError + "\n");
  }
}

// --default writes the factory defaults, in their order, to the module; a
// module that does not answer fails the run.
TEST_F(ToolOnBoard, DefaultWritesTheFactoryValuesInOrder) {
  auto r = run(kBoards + "/usb-qams.json", {"-d", "/dev/video0", "--default"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  // Some of the words worked out: 33333 is 0x8235, sent as a high half of 0000 and a low half of
  // 8235. Backlight 1.0 is 4096, or 1000; 5000 K is 1388; gamma 2.2 x 4096 = 9011.2 is cut to
  // 9011, or 2333; quality 233 is e9. The whole list is compared, so an extra write or a changed
  // order fails too.
  std::vector<std::string> writes;
  for (const auto& e : of("i2c"))
    if (e.detail == "usb-bus 0x48 write" && e.hex.size() > 4) writes.push_back(e.hex);
  // Exposure time 33333, gain 1, backlight 1.0, automatic exposure,
  // 5000 K, automatic white balance, gamma 2.2, saturation 1, brightness,
  // contrast, sharpening and denoise 0, zoom 1.0 at (0.5, 0.5), zoom type,
  // no effect, the flip read at open, no flicker, JPEG quality 233 (super
  // speed).
  EXPECT_EQ(writes, (std::vector<std::string>{
                        "31180000", "311a8235", "31240001", "31301000", "3116209c", "31381388", "3136115f",
                        "31502333", "314a1000", "313e1000", "31445000", "315c2000", "31562000", "31680100",
                        "316e0080", "31700080", "31668000", "31640000", "31620000", "317c0000", "318000e9"}));

  // The same board without its module. The defaults cannot be written, and the run has to say so
  // in one line and fail, where the module updates above go on after their reset.
  const std::string silent = boardWith(
      "usb-qams.json", [](nlohmann::json& b) { b["usbCameras"][0]["i2c"] = nlohmann::json::array(); });
  r = run(silent, {"-d", "/dev/video0", "--default"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: Failed to recover default setting.\n");
}

}  // namespace
