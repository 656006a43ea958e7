// Fuzz target: JSON camera profiles through the loader and both apply steps,
// on cameras of the simulated board (a USB AP1302, a USB QAMS module and a
// MIPI QAMS module on an i.MX8MM board). The first input byte picks the
// camera and whether the document is loaded from text or from a file; the
// rest is the document. Every input starts from the same loaded profile, so
// that a document that fails half-way is applied on a known base.
//
// Checks: the loader and the apply steps give their documented results and
// leave no node open behind them; the streaming step starts a pipeline only
// for a format the camera lists, and that pipeline is closed again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "OpLog.h"
#include "OptavoCam.h"
#include "sim/SimBoard.h"
#include "sim/gst/FakeElements.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

const char* const kBoards[] = {"usb-ap1302.json", "usb-qams.json", "imx8mm.json"};

// A document the viewer writes; every input is applied on top of it. Its
// format is none of the cameras', so that a pipeline starts only for a
// document that names one.
const char* const kBase = R"({
  "ProfileName": "Base", "ProductName": "", "GenerateDate": "", "ControlMode": "ISP", "UID": "",
  "CameraProfile": {"Width": 320, "Height": 200, "Framerate": 7, "PixelFormat": "NV12"},
  "UVCProfiles": {"Brightness": 0, "Contrast": 5, "Exp_Auto": true, "Exposure": 100, "Gain": 0, "Gamma": 100,
                  "Pan": 0, "Saturation": 64, "Sharpness": 3, "Temperature": 4600, "Tilt": 0, "WB_Auto": true,
                  "Zoom": 100},
  "ISPProfiles": {"AE_EXP_GAIN": 1, "AE_EXP_MODE": 12, "AE_EXP_TIME": 10000, "AWB_MODE": true, "AWB_TEMP": 5000,
                  "Backlight_Compensation": 0, "Brightness": 0, "Contrast": 1, "Denoise": 0, "Effect_Mode": 0,
                  "Flick_Mode": 0, "Flip_Mode": 0, "Gamma": 2.2, "Jpeg_Qual": 80, "Saturation": 1,
                  "Sharpness": 0, "ZoomTarget": 1, "Zoom_CTX": 0.5, "Zoom_CTY": 0.5}
})";

struct Camera {
  std::unique_ptr<optavo::sim::SimBoard> board;
  std::unique_ptr<OptavoCam> cam;
  size_t openNodes = 0;  // with the session open
};

std::vector<Camera>& cameras() {
  static std::vector<Camera> all;
  return all;
}

std::string profilePath() {
  static const std::string path = "/tmp/optavo-profile-fuzz-" + std::to_string(getpid()) + ".json";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  optavo::oplog().SetLogLevel(OP_LOG_OFF);
  optavo::sim::registerFakeElements();
  for (const char* name : kBoards) {
    std::ifstream in(std::string(OPTAVO_REPO) + "/tests/sim/boards/" + name);
    Camera c;
    c.board = std::make_unique<optavo::sim::SimBoard>(nlohmann::json::parse(in));
    c.board->install();
    c.cam = std::make_unique<OptavoCam>();
    std::vector<std::string> names;
    if (c.cam->GetVideoDeviceList(names) != 0 || c.cam->Open(0) < 0) {
      std::fprintf(stderr, "cannot open the camera of %s\n", name);
      std::abort();
    }
    c.openNodes = c.board->openNodes().size();
    c.board->uninstall();
    cameras().push_back(std::move(c));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Camera& c = cameras()[data[0] % cameras().size()];
  const bool fromFile = (data[0] / cameras().size()) % 2 == 1;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  c.board->install();
  OptavoCam& cam = *c.cam;
  check(cam.LoadProfileSetting(kBase) == 0);
  int loaded;
  if (fromFile) {
    std::ofstream(profilePath(), std::ios::binary | std::ios::trunc) << text;
    loaded = cam.LoadProfileSettingFromPath(profilePath().c_str());
  } else {
    loaded = cam.LoadProfileSetting(text.c_str());
  }
  check(loaded == 0 || loaded == -1);

  const int controls = cam.SetProfileControlConfig();
  check(controls == 0 || controls == -1);
  const int streaming = cam.SetProfileStreamingConfig();
  check(streaming == 0 || streaming == -1);
  if (streaming == 0) check(cam.GstClose() == 0);
  check(c.board->openNodes().size() == c.openNodes);

  // The simulated hardware keeps a transcript of every transfer.
  c.board->transcript().clear();
  c.board->uninstall();
  return 0;
}
