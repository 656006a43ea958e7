// Image controls on simulated cameras of every kind: USB AP1302, USB QAMS,
// MIPI AP1302 and MIPI QAMS modules on several platforms. Each camera is
// opened from its board's device list; the tests check what reaches the
// module (ISP register words, sub-device controls) and what the getters
// read back, the setters' ranges, the extra steps of exposure and frame
// rate, and the factory defaults.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OpLog.h"
#include "OptavoCam.h"
#include "WaitLimit.h"
#include "sim/BoardFiles.h"
#include "sim/SimBoard.h"
#include "sim/devices/Ap1302.h"
#include "sim/devices/Qams.h"

using optavo::test::boardPath;

namespace {

using optavo::sim::SimBoard;

// ---- the cameras ------------------------------------------------------------

enum Series { kAp1302, kQams };

// One row of test parameters. The name also becomes the suffix of the test's name, and mipi and
// series together choose the expected landing in landingFor().
struct Kind {
  const char* name;
  const char* board;
  bool mipi;
  Series series;
  int bus;  // board I2C bus of a MIPI module; -1: the USB camera's own bus
  uint8_t address;
};

// Tests below pick rows by index (0 and 1 for the USB cameras, 3 for the Jetson QAMS module), so
// add new rows at the end or adjust those indexes.
const Kind kKinds[] = {
    {"UsbAp1302", "usb-ap1302.json", false, kAp1302, -1, 0x3C},
    {"UsbQams", "usb-qams.json", false, kQams, -1, 0x48},
    {"MipiAp1302Ti", "ti-ap1302.json", true, kAp1302, 20, 0x3C},
    {"MipiQamsJetson", "jetson-8-qams.json", true, kQams, 9, 0x3C},
    {"MipiQamsIpu6", "ipu6.json", true, kQams, 1, 0x3C},
    {"MipiQamsImx", "imx8mm.json", true, kQams, 2, 0x3C},
};

// One opened camera on its board.
class Camera {
 public:
  // Builds the board from the given description, or from the kind's board file when there is none.
  // The board is installed before the device list is read, so that the list comes from the
  // simulation. An empty list is recorded as a failure and leaves the camera unopened.
  explicit Camera(const Kind& kind, const nlohmann::json* description = nullptr) : kind_(kind) {
    board_ = description ? std::make_unique<SimBoard>(*description) : SimBoard::fromFile(boardPath(kind.board));
    board_->install();
    std::vector<DeviceListData> list;
    cam_.GetVideoDeviceListWithLocation(list);
    EXPECT_FALSE(list.empty()) << kind.name;
    if (list.empty()) return;
    node_ = list[0].devicePath;
    // Success has two values: Open() returns 1 for a MIPI camera and 0 for a USB camera, so a
    // plain check for 0 would reject every MIPI kind.
    opened_ = cam_.Open(0) == (kind.mipi ? 1 : 0);
    EXPECT_TRUE(opened_) << kind.name;
    if (kind.mipi) findSubdevice();
    // Opening and the sub-device search leave events behind; clearing them lets a test count only
    // its own transfers.
    board_->transcript().clear();
  }
  ~Camera() {
    // The camera is closed while its board is still installed, so that whatever closing does still
    // reaches the simulated devices.
    cam_.Close();
    board_->uninstall();
  }

  OptavoCam& cam() { return cam_; }
  SimBoard& board() { return *board_; }
  const Kind& kind() const { return kind_; }
  const std::string& node() const { return node_; }
  const std::string& subdevice() const { return subdevice_; }

  // An ISP register as the module holds it.
  uint16_t reg(uint16_t address) const {
    // The module's own state is read here, past the library, so a wrong setter cannot be hidden by
    // a getter with the same mistake. A missing device gives a null pointer, both casts then yield
    // null, and the test fails with the address instead of crashing.
    auto device = module();
    if (auto* ap = dynamic_cast<optavo::sim::Ap1302*>(device.get())) return ap->reg(address);
    if (auto* qams = dynamic_cast<optavo::sim::QamsModule*>(device.get())) return qams->reg(address);
    ADD_FAILURE() << "no module at 0x" << std::hex << int(kind_.address);
    return 0;
  }
  // A control of the camera's sub-device as the driver holds it.
  int32_t control(uint32_t id) const {
    // The raw control value, again read from the board and not through the library. An unknown
    // control fails the test and returns 0.
    int32_t value = 0;
    EXPECT_TRUE(board_->controlValue(subdevice_, id, value)) << subdevice_ << " 0x" << std::hex << id;
    return value;
  }
  std::shared_ptr<optavo::sim::I2cDevice> module() const {
    // A USB camera's I2C bus belongs to its video node, so the lookup goes by node; a MIPI module
    // sits on a numbered bus of the board.
    return kind_.bus < 0 ? board_->cameraI2cDevice(node_, kind_.address)
                         : board_->i2cDevice(kind_.bus, kind_.address);
  }
  // Nodes opened and transfers made since the last clear.
  size_t transfers() const {
    // Opens count as well as transfers, so a result of 0 shows that a refused setter did not even
    // touch a device node. Events of other kinds are ignored.
    size_t n = 0;
    for (const auto& e : board_->transcript().events())
      if (e.kind == "open" || e.kind == "xu" || e.kind == "i2c" || e.kind == "ctrl" || e.kind == "ioctl") ++n;
    return n;
  }

 private:
  // The sub-device is the node that a sub-device control read opens.
  void findSubdevice() {
    board_->transcript().clear();
    // The value read is of no interest; the call is made for the open event it leaves in the
    // transcript, which was cleared just before so that nodes opened by Open() do not count.
    uint32_t exposure = 0;
    cam_.GetExposureTime(exposure);
    // The event's detail starts with the path, which is cut at the first space. If several
    // sub-device nodes were opened, the last one is kept.
    for (const auto& e : board_->transcript().of("open"))
      if (e.detail.rfind("/dev/v4l-subdev", 0) == 0) subdevice_ = e.detail.substr(0, e.detail.find(' '));
    EXPECT_FALSE(subdevice_.empty()) << kind_.name;
  }

  Kind kind_;
  // Members are destroyed in reverse order, so the camera object goes before the board it was
  // using.
  std::unique_ptr<SimBoard> board_;
  OptavoCam cam_;
  std::string node_;
  std::string subdevice_;
  bool opened_ = false;
};

// ---- every control through one table ------------------------------------------

// A member pair seen through doubles.
struct Access {
  // Gives every control the same signature, so that one table and one loop can drive setters and
  // getters of different argument types. Both functions pass on the library's own return code.
  const char* name;
  std::function<int(OptavoCam&, double)> set;
  std::function<int(OptavoCam&, double&)> get;
};

// For controls whose setter and getter already take a double. The name is pasted into the Set and
// Get calls and also kept as text for failure messages.
#define DOUBLE_ACCESS(Name) \
  Access { #Name, [](OptavoCam& c, double v) { return c.Set##Name(v); }, [](OptavoCam& c, double& v) { return c.Get##Name(v); } }
// For integer and enum controls. The setter's cast must stay in the range of Type, because
// converting a negative double to an unsigned type is undefined; table values for such controls
// must therefore not be negative. The getter starts from a zeroed Type, so v becomes 0 if the
// library leaves it unset.
#define TYPED_ACCESS(Name, Type)                                   \
  Access {                                                         \
    #Name, [](OptavoCam& c, double v) { return c.Set##Name(static_cast<Type>(v)); }, \
        [](OptavoCam& c, double& v) {                              \
          Type out{};                                              \
          int r = c.Get##Name(out);                                \
          v = static_cast<double>(out);                            \
          return r;                                                \
        }                                                          \
  }

const Access kBrightness = DOUBLE_ACCESS(Brightness);
const Access kContrast = DOUBLE_ACCESS(Contrast);
const Access kSaturation = DOUBLE_ACCESS(Saturation);
const Access kGamma = DOUBLE_ACCESS(Gamma);
const Access kSharpening = DOUBLE_ACCESS(Sharpening);
const Access kDenoise = DOUBLE_ACCESS(Denoise);
const Access kBacklight = DOUBLE_ACCESS(BacklightCompensation);
const Access kZoomTarget = DOUBLE_ACCESS(DigitalZoomTarget);
const Access kZoomX = DOUBLE_ACCESS(DigitalZoom_CT_X);
const Access kZoomY = DOUBLE_ACCESS(DigitalZoom_CT_Y);
const Access kZoomType = TYPED_ACCESS(DigitalZoomType, DZ_MODE_STATUS);
const Access kJpeg = TYPED_ACCESS(JpegQual, uint8_t);
const Access kGain = TYPED_ACCESS(ExposureGain, uint8_t);
const Access kTemperature = TYPED_ACCESS(Temperature, uint16_t);
const Access kAeMode = TYPED_ACCESS(AutoExposureMode, AE_MODE_STATUS);
const Access kAwbMode = TYPED_ACCESS(AutoWhiteBalanceMode, AWB_MODE_STATUS);
const Access kEffect = TYPED_ACCESS(EffectMode, EFFECT_MODE);
const Access kFlick = TYPED_ACCESS(FlickMode, FLICK_MODE);
const Access kFlip = TYPED_ACCESS(FlipMode, FLIP_MODE);
const Access kMaxFps = TYPED_ACCESS(MaxFPS, uint8_t);
const Access kExposure = TYPED_ACCESS(ExposureTime, uint32_t);
const Access kThroughPut = TYPED_ACCESS(ThroughPut, uint16_t);

// Where a written value lands: up to two ISP registers or sub-device controls.
struct Landing {
  // A second address of 0 means there is no second landing. Values are signed 32-bit so that they
  // can hold both register words and control values.
  enum Where { None, Registers, Controls } where = None;
  uint32_t first = 0;
  int32_t firstValue = 0;
  uint32_t second = 0;
  int32_t secondValue = 0;
};
Landing R(uint16_t reg, uint16_t word) { return {Landing::Registers, reg, word}; }
// For a 32-bit value split over two registers, high word first: 100000 = 0x000186A0 is expected as
// 0x0001 and 0x86A0.
Landing R2(uint16_t high, uint16_t highWord, uint16_t low, uint16_t lowWord) {
  return {Landing::Registers, high, highWord, low, lowWord};
}
// The control holds the bare 16-bit word without sign extension: brightness -0.5 is expected as
// 0xF800 = 63488, not as -2048.
Landing C(uint32_t id, int32_t value) { return {Landing::Controls, id, value}; }
Landing C2(uint32_t id, int32_t value, uint32_t id2, int32_t value2) {
  return {Landing::Controls, id, value, id2, value2};
}

// One value for one control, with a landing for each combination of connection and series.
// readBack is separate because encoding can lose precision: gamma 2.2 is stored as 0x2333 and
// reads as 9011/4096, about 2.19995.
struct ControlCase {
  Access access;
  double value;
  double readBack;  // what the getter gives afterwards
  Landing usbAp1302, usbQams, mipiAp1302, mipiQams;
};

// The rows run in this order on one open camera, so each starts from the state the earlier ones
// left. The exposure mode rows end with AUTO_EXP, which keeps the later frame-rate row from also
// writing an exposure time. For the QAMS offsets, sharpening -1 is 0xF000 + 0x2000 = 0x1000 after
// the wrap, and backlight 1 is 0x0100 + 0x0F00 = 0x1000.
const ControlCase kControlCases[] = {
    // signed 4.12, with the QAMS offsets
    {kBrightness, -0.5, -0.5, R(0x7000, 0xF800), R(0x313E, 0x0800), C(V4L2_CID_BRIGHTNESS, 0xF800),
     C(V4L2_CID_BRIGHTNESS, 0x0800)},
    {kContrast, 5, 5, R(0x7002, 0x5000), R(0x3144, 0xA000), C(V4L2_CID_CONTRAST, 0x5000),
     C(V4L2_CID_CONTRAST, 0xA000)},
    {kContrast, -5, -5, R(0x7002, 0xB000), R(0x3144, 0x0000), C(V4L2_CID_CONTRAST, 0xB000),
     C(V4L2_CID_CONTRAST, 0x0000)},
    {kSaturation, 1.5, 1.5, R(0x7006, 0x1800), R(0x314A, 0x1800), C(V4L2_CID_SATURATION, 0x1800),
     C(V4L2_CID_SATURATION, 0x1800)},
    {kGamma, 2.2, 0x2333 / 4096.0, R(0x700A, 0x2333), R(0x3150, 0x2333), C(V4L2_CID_GAMMA, 0x2333),
     C(V4L2_CID_GAMMA, 0x2333)},
    {kSharpening, -1, -1, R(0x7010, 0xF000), R(0x315C, 0x1000), C(V4L2_CID_SHARPNESS, 0xF000),
     C(V4L2_CID_SHARPNESS, 0x1000)},
    // denoise: a MIPI AP1302 takes the register path
    {kDenoise, 1.5, 1.5, R(0x700C, 0x1800), R(0x3156, 0x3800), R(0x700C, 0x1800), C(0x00982902, 0x3800)},
    // signed 8.8
    {kBacklight, -15, -15, R(0x501A, 0xF100), R(0x3130, 0x0000), C(V4L2_CID_BACKLIGHT_COMPENSATION, 0xF100),
     C(V4L2_CID_BACKLIGHT_COMPENSATION, 0x0000)},
    {kBacklight, 1, 1, R(0x501A, 0x0100), R(0x3130, 0x1000), C(V4L2_CID_BACKLIGHT_COMPENSATION, 0x0100),
     C(V4L2_CID_BACKLIGHT_COMPENSATION, 0x1000)},
    // unsigned 8.8 and the zoom centre
    {kZoomTarget, 2.5, 2.5, R(0x1010, 0x0280), R(0x3168, 0x0280), C(V4L2_CID_ZOOM_ABSOLUTE, 0x0280),
     C(V4L2_CID_ZOOM_ABSOLUTE, 0x0280)},
    {kZoomX, 0.25, 0.25, R(0x118C, 0x0040), R(0x316E, 0x0040), C(V4L2_CID_PAN_ABSOLUTE, 0x0040),
     C(V4L2_CID_PAN_ABSOLUTE, 0x0040)},
    {kZoomY, 1.0, 1.0, R(0x118E, 0x0100), R(0x3170, 0x0100), C(V4L2_CID_TILT_ABSOLUTE, 0x0100),
     C(V4L2_CID_TILT_ABSOLUTE, 0x0100)},
    // register-only controls, on MIPI cameras too
    {kZoomType, 0x1234, 0x1234, R(0x1012, 0x1234), R(0x3166, 0x1234), R(0x1012, 0x1234), R(0x3166, 0x1234)},
    {kJpeg, 80, 80, R(0x1018, 0x4450), R(0x3180, 0x0050), R(0x1018, 0x4450), R(0x3180, 0x0050)},
    // gain: high byte on an AP1302, low byte on a QAMS module, on both paths
    {kGain, 2, 2, R(0x5006, 0x0200), R(0x3124, 0x0002), C(V4L2_CID_GAIN, 0x0200), C(V4L2_CID_GAIN, 0x0002)},
    {kTemperature, 6500, 6500, R(0x510A, 6500), R(0x3138, 6500), C(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 6500),
     C(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 6500)},
    // modes: the mode ORed into the register; an index on the MIPI control
    {kAeMode, MANUAL_EXP, MANUAL_EXP, R(0x5002, 0x2090), R(0x3116, 0x2090), C(V4L2_CID_EXPOSURE_AUTO, 0),
     C(V4L2_CID_EXPOSURE_AUTO, 0)},
    {kAeMode, AUTO_EXP, AUTO_EXP, R(0x5002, 0x209C), R(0x3116, 0x209C), C(V4L2_CID_EXPOSURE_AUTO, 1),
     C(V4L2_CID_EXPOSURE_AUTO, 1)},
    {kAwbMode, MANUAL_TEMPERATURE_WB, MANUAL_TEMPERATURE_WB, R(0x5100, 0x1157), R(0x3136, 0x1157),
     C(V4L2_CID_AUTO_WHITE_BALANCE, 0), C(V4L2_CID_AUTO_WHITE_BALANCE, 0)},
    {kAwbMode, AUTO_WB, AUTO_WB, R(0x5100, 0x115F), R(0x3136, 0x115F), C(V4L2_CID_AUTO_WHITE_BALANCE, 1),
     C(V4L2_CID_AUTO_WHITE_BALANCE, 1)},
    {kEffect, NEGATIVE_MODE, NEGATIVE_MODE, R(0x1016, 7), R(0x3164, 7), C(V4L2_CID_COLORFX, 3),
     C(V4L2_CID_COLORFX, 3)},
    {kEffect, SKETCH_MODE, SKETCH_MODE, R(0x1016, 15), R(0x3164, 15), C(V4L2_CID_COLORFX, 4),
     C(V4L2_CID_COLORFX, 4)},
    {kFlick, _50HZ, _50HZ, R(0x5440, 0x3201), R(0x317C, 0x3201), C(V4L2_CID_POWER_LINE_FREQUENCY, 1),
     C(V4L2_CID_POWER_LINE_FREQUENCY, 1)},
    {kFlick, AUTO, AUTO, R(0x5440, 14), R(0x317C, 14), C(V4L2_CID_POWER_LINE_FREQUENCY, 3),
     C(V4L2_CID_POWER_LINE_FREQUENCY, 3)},
    // flip: two driver controls on MIPI cameras
    {kFlip, FLIP_H_MIRROR, FLIP_H_MIRROR, R(0x100C, 1), R(0x3162, 1), C2(V4L2_CID_HFLIP, 1, V4L2_CID_VFLIP, 0),
     C2(V4L2_CID_HFLIP, 1, V4L2_CID_VFLIP, 0)},
    {kFlip, FLIP_ROTATE_180, FLIP_ROTATE_180, R(0x100C, 3), R(0x3162, 3), C2(V4L2_CID_HFLIP, 1, V4L2_CID_VFLIP, 1),
     C2(V4L2_CID_HFLIP, 1, V4L2_CID_VFLIP, 1)},
    // frame-rate limit: the driver control of a MIPI QAMS module only
    {kMaxFps, 15, 15, R(0x2020, 0x0F00), R(0x310A, 0x0F00), R(0x2020, 0x0F00), C(0x00982901, 15)},
    // exposure time: two registers, or the driver's exposure control
    {kExposure, 100000, 100000, R2(0x500C, 0x0001, 0x500E, 0x86A0), R2(0x3118, 0x0001, 0x311A, 0x86A0),
     C(V4L2_CID_EXPOSURE, 100000), C(V4L2_CID_EXPOSURE, 100000)},
    // throughput: x 64 on an AP1302, a generic I2C transfer on a QAMS module
    {kThroughPut, 100, 100, R(0x6132, 6400), R(0x3108, 100), R(0x6132, 6400), R(0x3108, 100)},
};

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique, so a new kind's name must keep to that.
std::string kindName(const ::testing::TestParamInfo<Kind>& param) { return param.param.name; }

// The fixture holds nothing; each test opens its own Camera, so no control values carry over from
// one test to the next.
class ImageControls : public ::testing::TestWithParam<Kind> {};

// Returns a reference into the case, which must outlive it; the table is static, so this holds for
// the caller below.
const Landing& landingFor(const ControlCase& c, const Kind& k) {
  if (!k.mipi) return k.series == kAp1302 ? c.usbAp1302 : c.usbQams;
  return k.series == kAp1302 ? c.mipiAp1302 : c.mipiQams;
}

TEST_P(ImageControls, EachControlLandsWhereTheCameraKeepsItAndReadsBack) {
  Camera camera(GetParam());
  for (const auto& c : kControlCases) {
    SCOPED_TRACE(std::string(c.access.name) + " = " + std::to_string(c.value));
    // A failed setter ends the test here, since the later rows depend on the state it should have
    // left.
    ASSERT_EQ(c.access.set(camera.cam(), c.value), 0);
    const Landing& l = landingFor(c, GetParam());
    // Every row names registers or controls for all four columns, so the other branch can take
    // controls for granted. A landing left at None would be looked up there as control 0.
    if (l.where == Landing::Registers) {
      // Register values are compared as 16-bit words, control values in full 32 bits.
      EXPECT_EQ(camera.reg(static_cast<uint16_t>(l.first)), static_cast<uint16_t>(l.firstValue)) << std::hex << l.first;
      if (l.second) {
        EXPECT_EQ(camera.reg(static_cast<uint16_t>(l.second)), static_cast<uint16_t>(l.secondValue))
            << std::hex << l.second;
      }
    } else {
      EXPECT_EQ(camera.control(l.first), l.firstValue) << std::hex << l.first;
      if (l.second) {
        EXPECT_EQ(camera.control(l.second), l.secondValue) << std::hex << l.second;
      }
    }
    // No row expects -1000, so a double getter that reports success without storing a value is
    // caught.
    double back = -1000;
    ASSERT_EQ(c.access.get(camera.cam(), back), 0);
    EXPECT_DOUBLE_EQ(back, c.readBack);
  }
}

// ---- ranges -------------------------------------------------------------------

struct RangeCase {
  // Limits are inclusive: minimum and maximum must be accepted, below and above refused.
  Access access;
  double minimum, maximum;
  double below, above;  // just outside
};

// The outside values are often closer than the encoding can resolve: brightness 1.0001 x 4096 =
// 4096.4 would be stored as 0x1000, the same word as 1.0. A setter therefore has to check the
// double before encoding it. Gain uses 0 and 65, which still fit its uint8_t.
const RangeCase kRangeCases[] = {
    {kBrightness, -1, 1, -1.0001, 1.0001},
    {kContrast, -5, 5, -5.1, 5.1},
    {kSaturation, 0, 5, -0.0001, 5.0001},
    {kGamma, 0.4, 7.9, 0.3999, 7.9001},
    {kSharpening, -2, 2, -2.0001, 2.0001},
    {kDenoise, -2, 2, -2.0001, 2.0001},
    {kBacklight, -15, 15, -15.01, 15.01},
    {kZoomTarget, 1, 8, 0.999, 8.001},
    {kZoomX, 0, 1, -0.001, 1.001},
    {kZoomY, 0, 1, -0.001, 1.001},
    {kGain, 1, 64, 0, 65},
    {kTemperature, 2300, 15000, 2299, 15001},
};

TEST_P(ImageControls, SettersTakeTheirLimitsAndRefuseJustOutsideBeforeAnyTransfer) {
  Camera camera(GetParam());
  for (const auto& c : kRangeCases) {
    SCOPED_TRACE(c.access.name);
    EXPECT_EQ(c.access.set(camera.cam(), c.minimum), 0);
    EXPECT_EQ(c.access.set(camera.cam(), c.maximum), 0);
    // Cleared after the two accepted writes, so that the count below covers only the refused ones.
    camera.board().transcript().clear();
    EXPECT_EQ(c.access.set(camera.cam(), c.below), -1);
    EXPECT_EQ(c.access.set(camera.cam(), c.above), -1);
    EXPECT_EQ(camera.transfers(), 0u);
  }
  // Comparisons with NaN are false, so a check written as below-minimum or above-maximum would let
  // it through to the encoding.
  EXPECT_EQ(camera.cam().SetBrightness(std::nan("")), -1);
}

TEST_P(ImageControls, UsbExposureTimeIsLimitedAndMipiLeavesItToTheDriver) {
  Camera camera(GetParam());
  auto& cam = camera.cam();
  // Both limits are accepted by every kind; only the USB cameras go on to the refusals below,
  // where one step outside either end must fail without a transfer.
  EXPECT_EQ(cam.SetExposureTime(1), 0);
  EXPECT_EQ(cam.SetExposureTime(1000000), 0);
  if (GetParam().mipi) return;
  camera.board().transcript().clear();
  EXPECT_EQ(cam.SetExposureTime(0), -1);
  EXPECT_EQ(cam.SetExposureTime(1000001), -1);
  EXPECT_EQ(camera.transfers(), 0u);
}

TEST_P(ImageControls, MipiModesWithoutADriverValueAreRefused) {
  Camera camera(GetParam());
  auto& cam = camera.cam();
  // The register path refuses them too: they would be written raw.
  camera.board().transcript().clear();
  // The casts make values that the setters must turn down on both paths. For flip, 4 is one past
  // FLIP_ROTATE_180, which is stored as 3.
  EXPECT_EQ(cam.SetAutoExposureMode(static_cast<AE_MODE_STATUS>(5)), -1);
  EXPECT_EQ(cam.SetAutoWhiteBalanceMode(static_cast<AWB_MODE_STATUS>(0)), -1);
  EXPECT_EQ(cam.SetEffectMode(static_cast<EFFECT_MODE>(5)), -1);
  EXPECT_EQ(cam.SetFlickMode(static_cast<FLICK_MODE>(1)), -1);
  EXPECT_EQ(cam.SetFlipMode(static_cast<FLIP_MODE>(4)), -1);
  EXPECT_EQ(camera.transfers(), 0u);
}

TEST_P(ImageControls, CurrentExposureIsReadFromTheRegisters) {
  Camera camera(GetParam());
  const bool qams = GetParam().series == kQams;
  // The readings are planted through the raw register call, on MIPI cameras too. The time is two
  // words, high first: 0x0002 and 0x1234 make 0x00021234. The gain is the low byte for both
  // series, so 0x0107 reads as 7, although an AP1302 keeps its gain setting in the high byte.
  ASSERT_EQ(camera.cam().UVC_AP1302_I2C_Write(qams ? 0x312A : 0x00E8, 0x0002), 0);
  ASSERT_EQ(camera.cam().UVC_AP1302_I2C_Write(qams ? 0x312C : 0x00EA, 0x1234), 0);
  ASSERT_EQ(camera.cam().UVC_AP1302_I2C_Write(qams ? 0x312E : 0x00F4, 0x0107), 0);
  uint32_t time = 0;
  uint8_t gain = 0;
  EXPECT_EQ(camera.cam().GetCurrentExposureTime(time), 0);
  EXPECT_EQ(time, 0x00021234u);
  EXPECT_EQ(camera.cam().GetCurrentExposureGain(gain), 0);
  EXPECT_EQ(gain, 7);
}

TEST_P(ImageControls, ZoomReadingsOnTheRegisterPath) {
  Camera camera(GetParam());
  if (GetParam().mipi) return;  // MIPI cameras read zoom through the driver
  auto& cam = camera.cam();
  const bool qams = GetParam().series == kQams;
  const uint16_t target = qams ? 0x3168 : 0x1010, centreX = qams ? 0x316E : 0x118C;
  // A marker that must survive the first failing read: a refused reading leaves the caller's
  // variable as it was.
  double value = 42;
  // 0x0080 is a zoom of 0.5, below the lowest zoom of 1, so the getter fails although the transfer
  // itself works.
  ASSERT_EQ(cam.UVC_AP1302_I2C_Write(target, 0x0080), 0);
  EXPECT_EQ(cam.GetDigitalZoomTarget(value), -1);
  EXPECT_EQ(value, 42);
  // Reading is more tolerant than writing: 8.5 is returned here although SetDigitalZoomTarget()
  // stops at 8, while 0x0900 = 9.0 below is refused.
  ASSERT_EQ(cam.UVC_AP1302_I2C_Write(target, 0x0880), 0);
  EXPECT_EQ(cam.GetDigitalZoomTarget(value), 0);
  EXPECT_EQ(value, 8.5);
  ASSERT_EQ(cam.UVC_AP1302_I2C_Write(target, 0x0900), 0);
  EXPECT_EQ(cam.GetDigitalZoomTarget(value), -1);
  // The centre getter does no range check of this kind: 0x0200 comes back as 2 - 256 = -254 with a
  // return value of 0.
  const std::pair<uint16_t, double> centres[] = {{0x0080, 0.5}, {0x0100, 1.0}, {0x0200, 2.0 - 256}};
  for (const auto& [word, expected] : centres) {
    ASSERT_EQ(cam.UVC_AP1302_I2C_Write(centreX, word), 0);
    EXPECT_EQ(cam.GetDigitalZoom_CT_X(value), 0);
    EXPECT_EQ(value, expected) << std::hex << word;
  }
}

INSTANTIATE_TEST_SUITE_P(Cameras, ImageControls, ::testing::ValuesIn(kKinds),
                         kindName);

// ---- AP1302 exposure and frame rate ---------------------------------------------

// ISP register writes of a USB AP1302 camera (extension-unit selector 5), in order.
std::vector<std::pair<uint16_t, uint16_t>> registerWrites(const SimBoard& board) {
  // Collects only the writes that succeeded, so a query made to fail does not appear in the
  // result. A write has five bytes: a leading 0, then address and word, each high byte first. For
  // example 00 50 0C 00 01 becomes {0x500C, 0x0001}.
  std::vector<std::pair<uint16_t, uint16_t>> writes;
  for (const auto& e : const_cast<SimBoard&>(board).transcript().of("xu")) {
    if (e.detail.find("selector 5 SET_CUR") == std::string::npos || e.detail.find("-> 0") == std::string::npos ||
        e.bytes.size() != 5 || e.bytes[0] != 0)
      continue;
    writes.emplace_back(static_cast<uint16_t>(e.bytes[1] << 8 | e.bytes[2]),
                        static_cast<uint16_t>(e.bytes[3] << 8 | e.bytes[4]));
  }
  return writes;
}

using Writes = std::vector<std::pair<uint16_t, uint16_t>>;

// The exposure time becomes one frame at the current limit: 1000000 / 30 = 33333 = 0x8235, split
// over two registers. The list comparison also fixes the order, with the mode written last, once
// the exposure is in place.
TEST(Ap1302Exposure, AutoGainSetsTheFramePeriodFirst) {
  Camera camera(kKinds[0]);
  // The limit has to be set before the mode, because the frame period is taken from it.
  ASSERT_EQ(camera.cam().SetMaxFPS(30), 0);
  camera.board().transcript().clear();
  ASSERT_EQ(camera.cam().SetAutoExposureMode(AUTO_GAIN), 0);
  EXPECT_EQ(registerWrites(camera.board()), (Writes{{0x500C, 0x0000}, {0x500E, 0x8235}, {0x5002, 0x2099}}));
  AE_MODE_STATUS mode = MANUAL_EXP;
  EXPECT_EQ(camera.cam().GetAutoExposureMode(mode), 0);
  EXPECT_EQ(mode, AUTO_GAIN);
}

TEST(Ap1302Exposure, MaxFpsInAutoGainFollowsWithTheExposureAndRefusesZero) {
  Camera camera(kKinds[0]);
  auto& cam = camera.cam();
  ASSERT_EQ(cam.SetAutoExposureMode(AUTO_GAIN), 0);
  camera.board().transcript().clear();
  ASSERT_EQ(cam.SetMaxFPS(25), 0);
  // At 25 frames per second the period is 1000000 / 25 = 40000. The exposure goes out before the
  // limit, and the limit itself sits in the high byte: 25 = 0x19 gives 0x1900.
  EXPECT_EQ(registerWrites(camera.board()), (Writes{{0x500C, 0x0000}, {0x500E, 40000}, {0x2020, 0x1900}}));

  // Zero frames per second has no frame period: refused, nothing written.
  camera.board().transcript().clear();
  EXPECT_EQ(cam.SetMaxFPS(0), -1);
  EXPECT_TRUE(registerWrites(camera.board()).empty());
  // The register still holds 25 from the call before, which shows that the refusal changed nothing
  // in the module.
  EXPECT_EQ(camera.reg(0x2020), 0x1900);

  // Outside automatic gain only the limit is written, 0 included.
  ASSERT_EQ(cam.SetAutoExposureMode(AUTO_EXP), 0);
  camera.board().transcript().clear();
  EXPECT_EQ(cam.SetMaxFPS(0), 0);
  EXPECT_EQ(registerWrites(camera.board()), (Writes{{0x2020, 0x0000}}));
}

// An exposure time takes two register writes, and an error in the first must not be covered up by
// a second that succeeds. The fault is set for one query only, so the same call succeeds when
// repeated.
TEST(Ap1302Exposure, AFailedRegisterWriteFailsTheUsbExposureTime) {
  for (const Kind& kind : {kKinds[0], kKinds[1]}) {
    SCOPED_TRACE(kind.name);
    Camera camera(kind);
    // An AP1302 takes ISP writes on selector 5, a QAMS module on selector 6.
    camera.board().failXuQuery(camera.node(), kind.series == kAp1302 ? 5 : 6, EIO, 1);
    EXPECT_EQ(camera.cam().SetExposureTime(5000), -1);
    EXPECT_EQ(camera.cam().SetExposureTime(5000), 0);
  }
}

// ---- factory defaults ---------------------------------------------------------------

void expectDefaults(Camera& camera, uint8_t jpeg) {
  // The mode variables start at values other than the expected defaults, so a getter that returns
  // 0 without storing anything is noticed. Flip is not checked here, since it has no fixed
  // default: the caller compares it with the value found at open.
  auto& cam = camera.cam();
  uint32_t time = 0;
  uint8_t gain = 0, quality = 0;
  double value = 0;
  AE_MODE_STATUS ae = MANUAL_EXP;
  AWB_MODE_STATUS awb = MANUAL_TEMPERATURE_WB;
  uint16_t temperature = 0;
  DZ_MODE_STATUS zoomType{};
  EFFECT_MODE effect = SKETCH_MODE;
  FLICK_MODE flick = AUTO;
  EXPECT_EQ(cam.GetExposureTime(time), 0);
  EXPECT_EQ(time, 33333u);
  EXPECT_EQ(cam.GetExposureGain(gain), 0);
  EXPECT_EQ(gain, 1);
  EXPECT_EQ(cam.GetBacklightCompensation(value), 0);
  EXPECT_EQ(value, 1.0);
  EXPECT_EQ(cam.GetAutoExposureMode(ae), 0);
  EXPECT_EQ(ae, AUTO_EXP);
  EXPECT_EQ(cam.GetTemperature(temperature), 0);
  EXPECT_EQ(temperature, 5000);
  EXPECT_EQ(cam.GetAutoWhiteBalanceMode(awb), 0);
  EXPECT_EQ(awb, AUTO_WB);
  EXPECT_EQ(cam.GetGamma(value), 0);
  // 2.2 has no exact 4.12 form; it reads back as 9011/4096, less than one step of 1/4096 below, so
  // an exact comparison would fail.
  EXPECT_NEAR(value, 2.2, 1.0 / 4096);
  for (const Access& a : {kSaturation}) {
    EXPECT_EQ(a.get(cam, value), 0);
    EXPECT_EQ(value, 1.0);
  }
  // Zero must come back as exactly 0 on both series, although a QAMS module stores it as the
  // offset itself, for example 0x1000 for brightness.
  for (const Access& a : {kBrightness, kContrast, kSharpening, kDenoise}) {
    EXPECT_EQ(a.get(cam, value), 0) << a.name;
    EXPECT_EQ(value, 0.0) << a.name;
  }
  EXPECT_EQ(cam.GetDigitalZoomTarget(value), 0);
  EXPECT_EQ(value, 1.0);
  EXPECT_EQ(cam.GetDigitalZoom_CT_X(value), 0);
  EXPECT_EQ(value, 0.5);
  EXPECT_EQ(cam.GetDigitalZoom_CT_Y(value), 0);
  EXPECT_EQ(value, 0.5);
  EXPECT_EQ(cam.GetDigitalZoomType(zoomType), 0);
  EXPECT_EQ(zoomType, DZ_MODE_DEFAULT);
  EXPECT_EQ(cam.GetEffectMode(effect), 0);
  EXPECT_EQ(effect, NORMAL_MODE);
  EXPECT_EQ(cam.GetFlickMode(flick), 0);
  EXPECT_EQ(flick, DISABLE);
  EXPECT_EQ(cam.GetJpegQual(quality), 0);
  // The quality is passed in because it depends on the connection, unlike the other defaults.
  EXPECT_EQ(quality, jpeg);
}

// Moves every control away from its default.
void scramble(OptavoCam& cam) {
  // Each value here differs from what expectDefaults() looks for; a control added to one function
  // needs a matching line in the other. The frame-rate limit and the throughput appear in neither.
  EXPECT_EQ(cam.SetExposureTime(1000), 0);
  EXPECT_EQ(cam.SetExposureGain(8), 0);
  EXPECT_EQ(cam.SetBacklightCompensation(-3), 0);
  EXPECT_EQ(cam.SetAutoExposureMode(MANUAL_EXP), 0);
  EXPECT_EQ(cam.SetTemperature(3000), 0);
  EXPECT_EQ(cam.SetAutoWhiteBalanceMode(MANUAL_TEMPERATURE_WB), 0);
  EXPECT_EQ(cam.SetGamma(1.0), 0);
  EXPECT_EQ(cam.SetSaturation(2.0), 0);
  EXPECT_EQ(cam.SetBrightness(0.5), 0);
  EXPECT_EQ(cam.SetContrast(1.0), 0);
  EXPECT_EQ(cam.SetSharpening(1.0), 0);
  EXPECT_EQ(cam.SetDenoise(1.0), 0);
  EXPECT_EQ(cam.SetDigitalZoomTarget(2.0), 0);
  EXPECT_EQ(cam.SetDigitalZoom_CT_X(0.25), 0);
  EXPECT_EQ(cam.SetDigitalZoom_CT_Y(0.75), 0);
  EXPECT_EQ(cam.SetDigitalZoomType(static_cast<DZ_MODE_STATUS>(0x1234)), 0);
  EXPECT_EQ(cam.SetEffectMode(SKETCH_MODE), 0);
  EXPECT_EQ(cam.SetFlipMode(FLIP_ROTATE_180), 0);
  EXPECT_EQ(cam.SetFlickMode(_60HZ), 0);
  EXPECT_EQ(cam.SetJpegQual(50), 0);
}

class Defaults : public ::testing::TestWithParam<Kind> {};

TEST_P(Defaults, RecoverDefaultSettingRestoresEveryControlAndTheFlipAtOpen) {
  Camera camera(GetParam());
  FLIP_MODE atOpen = FLIP_ROTATE_180;
  // Has to be read before scramble() changes it, as it is the reference for the last check.
  ASSERT_EQ(camera.cam().GetFlipMode(atOpen), 0);
  scramble(camera.cam());
  ASSERT_EQ(camera.cam().RecoverDefaultSetting(), 0);
  // MIPI cameras get 233; the USB boards run at super speed, 233 as well.
  expectDefaults(camera, 233);
  // Starts at the scrambled setting, so a flip that was not restored cannot pass unless the camera
  // was already rotated at open.
  FLIP_MODE flip = FLIP_ROTATE_180;
  EXPECT_EQ(camera.cam().GetFlipMode(flip), 0);
  EXPECT_EQ(flip, atOpen);
}

INSTANTIATE_TEST_SUITE_P(Cameras, Defaults, ::testing::ValuesIn(kKinds),
                         kindName);

TEST(DefaultsUsb, JpegQualityFollowsTheLinkSpeed) {
  auto description = nlohmann::json::parse(std::ifstream(boardPath("usb-ap1302.json")));
  // Lowers the link from super speed to 480 Mbit/s. The change is made before the Camera exists,
  // because the board is built from this description; kKinds[0] then supplies everything but the
  // board file.
  description["usbCameras"][0]["usb"]["speed"] = 480;
  Camera camera(kKinds[0], &description);
  // Moves the quality away from 100 first, so that the final value can only come from the
  // recovery. The expected word is 0x4400 | 100 = 0x4464.
  ASSERT_EQ(camera.cam().SetJpegQual(50), 0);
  ASSERT_EQ(camera.cam().RecoverDefaultSetting(), 0);
  EXPECT_EQ(camera.reg(0x1018), 0x4400 | 100);
}

TEST(DefaultsUsb, TheFirstFailingSetterEndsTheSequence) {
  Camera camera(kKinds[0]);
  auto& cam = camera.cam();
  // Two settings that the sequence would reset later, the gain to 1 and the quality to 233.
  // Finding them unchanged proves that it stopped.
  ASSERT_EQ(cam.SetJpegQual(50), 0);
  ASSERT_EQ(cam.SetExposureGain(8), 0);
  // The exposure time's high word is the first write of the sequence.
  camera.board().failXuQuery(camera.node(), 5, EIO, 1);
  camera.board().transcript().clear();
  EXPECT_EQ(cam.RecoverDefaultSetting(), -1);
  // The failed high word is not in the list, because registerWrites() skips unsuccessful queries.
  // The low word is still sent, since the exposure setter finishes both writes before it reports
  // the error.
  EXPECT_EQ(registerWrites(camera.board()).size(), 1u);  // the exposure's low word, nothing after
  // Gain 8 in the high byte, as set before the recovery.
  EXPECT_EQ(camera.reg(0x5006), 0x0800);
  EXPECT_EQ(camera.reg(0x1018), 0x4400 | 50);
}

TEST(DefaultsMipi, AStopHalfWayLeavesTheRestUntouched) {
  Camera camera(kKinds[3]);
  auto& cam = camera.cam();
  // Sets values other than the defaults for two controls that come after the failure point, so
  // that an unwanted reset would show.
  ASSERT_EQ(cam.SetEffectMode(SKETCH_MODE), 0);
  ASSERT_EQ(cam.SetFlickMode(_60HZ), 0);
  // The zoom type is the first register write of a MIPI QAMS module's
  // sequence: a module that stops answering ends it there.
  ASSERT_TRUE(camera.board().removeI2cDevice(kKinds[3].bus, kKinds[3].address));
  EXPECT_EQ(cam.RecoverDefaultSetting(), -1);
  // The controls live in the sub-device and can still be read with the module gone, which reg()
  // could not do. 0x0080 is the default centre of 0.5 in 8.8 form.
  EXPECT_EQ(camera.control(V4L2_CID_TILT_ABSOLUTE), 0x0080);  // zoom centre Y, just before
  EXPECT_EQ(camera.control(V4L2_CID_COLORFX), 4);             // effect, just after: untouched
  EXPECT_EQ(camera.control(V4L2_CID_POWER_LINE_FREQUENCY), 2);
}

// ---- log texts ---------------------------------------------------------------------

std::string readAll(const std::filesystem::path& file) {
  // A file that does not exist yet yields an empty string, so the polling loop below may start
  // before the log has been created.
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ImageControlTexts, RangeInvalidModeAndDriverFailureTexts) {
  namespace fs = std::filesystem;
  // The process id keeps test runs that go on at the same time from sharing a folder and reading
  // each other's log.
  const fs::path folder = fs::temp_directory_path() / ("image-controls-texts-" + std::to_string(getpid()));
  fs::create_directories(folder);
  ASSERT_EQ(optavo::oplog().SetOpLogPath(folder.c_str()), 0);
  optavo::oplog().SetLogLevel(OP_LOG_DEBUG);
  {
    // Each camera has its own scope, so the first board is uninstalled before the second is
    // installed. The return codes are ignored here; only the texts matter.
    Camera usb(kKinds[0]);
    usb.cam().SetContrast(5.1);
    usb.cam().SetExposureGain(0);
    usb.cam().SetTemperature(2299);
    usb.cam().SetDigitalZoomTarget(9);
    usb.cam().SetBacklightCompensation(16);
    usb.cam().SetExposureTime(0);
  }
  {
    Camera mipi(kKinds[3]);
    mipi.cam().SetFlickMode(static_cast<FLICK_MODE>(1));
    // From here on the sub-device cannot be opened, so the read and the write below fail in the
    // driver path. The invalid mode above is refused earlier and needs no fault.
    mipi.board().failOpen(mipi.subdevice(), ENOENT);
    double gamma = 0;
    mipi.cam().GetGamma(gamma);
    mipi.cam().SetBrightness(0.5);
  }
  // The last line logged serves as an end mark: once it is in the file, the lines before it are
  // expected to be there too.
  optavo::oplog().warn("end of texts");
  std::string log;
  // Reads the whole file every 10 ms for at most 30 seconds. If the mark never arrives, the loop
  // still ends and the checks below report the texts that are missing.
  for (optavo_test::Deadline limit(std::chrono::seconds(30));
       !limit.passed() && log.find("end of texts") == std::string::npos;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = readAll(folder / "OpLog.log");
  }
  // Lowers the amount of logging again for tests that run later in the same process.
  optavo::oplog().SetLogLevel(OP_LOG_WARN);
  // The prefix and the message are separate entries because the text between the second pair of
  // brackets is not checked. The strings are matched literally, spelling included, so a change to
  // a library message has to be repeated here.
  const char* texts[] = {
      "[SetContrast][",
      "] Contrast range: -5.000000 ~ 5.000000, value: 5.100000",
      "[SetExposureGain][",
      "] Exosure Gain Range: 1 ~ 64x.",
      "] Temperature Range: 2300 ~ 15000 K.",
      "] Digital Zoom Range: 1.0 ~ 8.0x.",
      "] Backlight Compensation range: -15.0 ~ 15.0.",
      "] Exposure Time range: 1 ~ 1000000 ms.",
      "[SetFlickMode][",
      "] Invalid Flick Mode",
      "[GetGamma][",
      "] V4L2_Read Gamma Fialed",
      "[SetBrightness][",
      "] V4L2_Write Brightness Failed",
  };
  // Each text may appear anywhere in the log; neither the order nor the pairing of prefix and
  // message is tested.
  for (const char* text : texts) EXPECT_NE(log.find(text), std::string::npos) << text;
  fs::remove_all(folder);
}

}  // namespace
