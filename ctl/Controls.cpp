/*
 * Reads and writes camera controls by name from a single table whose rows tie a name to its
 * library functions, limits, value maps and messages. GetControl and SetControl both look the row
 * up first and then let its kind decide how the value is parsed, checked, translated and printed.
 * Values come out of the library as double and go in as double or long long, with small wrappers
 * converting to the library's own types. The table copies its function pointers from oc on first
 * use, so the library has to be loaded before either function is called.
 */
#include "Controls.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include "OcBinding.h"
#include "Options.h"

namespace ctl {

namespace {


// The kind selects the path in SetControl: Decimal parses a number and calls setDecimal, Whole and
// Mode parse a whole number and call setWhole, and ReadOnly is turned away like an unknown name.
// For reading, only Mode differs, by printing a line of text instead of a number.
enum class Kind { Decimal, Whole, Mode, ReadOnly };

// One row per control. Plain controls carry their range; mode controls map
// the user's index to the library value and the library value to a line.
struct Control {
  const char* name;
  Kind kind;
  // Held as double for whole-number controls too; limits such as 1000000 are represented exactly,
  // so the comparison with a whole value is exact as well.
  double minimum, maximum;
  // Looked at for Whole rows only. Decimal rows are always checked against their limits, and Mode
  // rows are limited by their choices.
  bool checked;          // whole numbers outside [minimum, maximum] are refused
  const char* label;     // of the out-of-range text
  const char* getError;  // empty: "Error: Failed to get <name>."
  const char* setError;
  // Takes the value by reference and returns the library's result, where a negative number means
  // failure.
  std::function<int(double&)> get;
  // A row must fill the setter that fits its kind: calling an empty std::function throws
  // std::bad_function_call.
  std::function<int(long long)> setWhole;   // Whole and Mode
  std::function<int(double)> setDecimal;    // Decimal
  // The two maps work in opposite directions and should cover the same library values. For
  // exposure_mode the user's 2 becomes 9 through `choices`, and reading 9 back prints
  // "exposure_mode: AUTO_GAIN" through `lines`.
  std::map<int, const char*> lines;         // Mode: value -> printed line
  std::map<long long, int> choices;         // Mode: user index -> value
  // Printed when the user's index is not in `choices`.
  const char* wrongText = "";
  // Sends the mode line to standard error instead of standard output; bsl_mode is the one row that
  // sets it.
  bool linesOnStderr = false;
};


// T is deduced from the library function's parameter, so one template serves every value type. The
// function pointer is copied into the wrapper, while g_camera is read at each call, so the camera
// may be opened after the table was built.
template <typename T>
std::function<int(double&)> getter(int (*get)(OptavoCam*, T&)) {
  return [get](double& out) {
    T value{};
    int result = get(g_camera, value);
    out = static_cast<double>(value);
    return result;
  };
}

// The cast narrows to the library's parameter type without any check, so a value has to be checked
// or masked in SetControl before it gets here.
template <typename T>
std::function<int(long long)> wholeSetter(int (*set)(OptavoCam*, T)) {
  return [set](long long value) { return set(g_camera, static_cast<T>(value)); };
}

std::function<int(double)> decimalSetter(int (*set)(OptavoCam*, double)) {
  return [set](double value) { return set(g_camera, value); };
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// The table is built on the first call and kept until the program ends. Function pointers loaded
// into oc after that would not reach it, but pointers to its rows stay valid.
const std::vector<Control>& controls() {
  static const std::vector<Control> table = {
      {"brightness", Kind::Decimal, -1, 1, true, "Brightness", "", "Error: Failed to set brightness.",
       getter(oc.OcGetBrightness), nullptr, decimalSetter(oc.OcSetBrightness)},
      {"contrast", Kind::Decimal, -5, 5, true, "Contrast", "", "Error: Failed to set contrast.",
       getter(oc.OcGetContrast), nullptr, decimalSetter(oc.OcSetContrast)},
      {"saturation", Kind::Decimal, 0, 2, true, "Saturation", "", "Error: Failed to set saturation.",
       getter(oc.OcGetSaturation), nullptr, decimalSetter(oc.OcSetSaturation)},
      {"gamma", Kind::Decimal, 0.4, 7.9, true, "Gamma", "", "Error: Failed to set gamma.", getter(oc.OcGetGamma),
       nullptr, decimalSetter(oc.OcSetGamma)},
      {"sharpness", Kind::Decimal, -2, 2, true, "Sharpness", "", "Error: Failed to set sharpness.",
       getter(oc.OcGetSharpening), nullptr, decimalSetter(oc.OcSetSharpening)},
      {"noise", Kind::Decimal, -2, 2, true, "Noise", "", "Error: Failed to set noise.", getter(oc.OcGetDenoise),
       nullptr, decimalSetter(oc.OcSetDenoise)},
      {"backlight_compensation", Kind::Decimal, -15, 15, true, "Backlight compensation", "",
       "Error: Failed to set backlight_compensation.", getter(oc.OcGetBacklightCompensation), nullptr,
       decimalSetter(oc.OcSetBacklightCompensation)},
      {"pan_target", Kind::Decimal, 0, 1, true, "Pan target", "", "Error: Failed to set pan_target.",
       getter(oc.OcGetDigitalZoom_CT_X), nullptr, decimalSetter(oc.OcSetDigitalZoom_CT_X)},
      {"tilt_target", Kind::Decimal, 0, 1, true, "Tilt target", "", "Error: Failed to set tilt_target.",
       getter(oc.OcGetDigitalZoom_CT_Y), nullptr, decimalSetter(oc.OcSetDigitalZoom_CT_Y)},
      {"zoom_target", Kind::Decimal, 1, 8, true, "Zoom target", "", "Error: Failed to set zoom_target.",
       getter(oc.OcGetDigitalZoomTarget), nullptr, decimalSetter(oc.OcSetDigitalZoomTarget)},
      {"exposure", Kind::Whole, 1, 1000000, true, "Exposure ", "Error: Failed to get exposure.",
       "Error: Failed to set exposure.", getter(oc.OcGetExposureTime), wholeSetter(oc.OcSetExposureTime)},
      {"gain", Kind::Whole, 1, 64, true, "Exposure gain", "Error: Failed to get exposure.",
       "Error: Failed to set exposure.", getter(oc.OcGetExposureGain), wholeSetter(oc.OcSetExposureGain)},
      {"white_balance_temperature", Kind::Whole, 2300, 15000, true, "White balance temperature", "",
       "Error: Failed to set white_balance_temperature.", getter(oc.OcGetTemperature),
       wholeSetter(oc.OcSetTemperature)},
      {"throughput", Kind::Whole, 10, 1000, true, "Throughput", "", "Error: Failed to set throughput.",
       getter(oc.OcGetThroughPut), wholeSetter(oc.OcSetThroughPut)},
      {"jpeg_quality", Kind::Whole, 1, 255, true, "JPG quality", "", "Error: Failed to set jpg_quality.",
       getter(oc.OcGetJpegQual), wholeSetter(oc.OcSetJpegQual)},
      {"jpegqual", Kind::Whole, 0, 0, false, "", "", "Error: Failed to set jpegqual.", getter(oc.OcGetJpegQual),
       wholeSetter(oc.OcSetJpegQual)},
      {"max_fps", Kind::Whole, 1, 120, true, "Max fps", "", "Error: Failed to set max_fps.",
       getter(oc.OcGetMaxFPS), wholeSetter(oc.OcSetMaxFPS)},
      {"exposure_mode", Kind::Mode, 0, 0, false, "", "", "Error: Failed to set exposure_mode.",
       getter(oc.OcGetAutoExposureMode), wholeSetter(oc.OcSetAutoExposureMode), nullptr,
       {{0, "exposure_mode: MANUAL_EXP"}, {12, "exposure_mode: AUTO_EXP"}, {9, "exposure_mode: AUTO_GAIN"}},
       {{0, 0}, {1, 12}, {2, 9}}, "Error: Wrong exposure_mode."},
      {"white_balance_mode", Kind::Mode, 0, 0, false, "", "", "Error: Failed to set white balance mode.",
       getter(oc.OcGetAutoWhiteBalanceMode), wholeSetter(oc.OcSetAutoWhiteBalanceMode), nullptr,
       {{7, "white_balance_mode: MANUAL_TEMPERATURE_WB"}, {15, "white_balance_mode: AUTO_WB"}},
       {{0, 7}, {1, 15}}, "Error: Wrong White Balance mode."},
      {"flip_mode", Kind::Mode, 0, 0, false, "", "", "Error: Failed to set flip.", getter(oc.OcGetFlipMode),
       wholeSetter(oc.OcSetFlipMode), nullptr,
       {{0, "flip_mode: FLIP_NORMAL"},
        {1, "flip_mode: FLIP_H_MIRROR"},
        {2, "flip_mode: FLIP_V_MIRROR"},
        {3, "flip_mode: FLIP_ROTATE_180"}},
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, "Error: Wrong Flip mode."},
      {"special_effect", Kind::Mode, 0, 0, false, "", "", "Error: Failed to set special_effect.",
       getter(oc.OcGetEffectMode), wholeSetter(oc.OcSetEffectMode), nullptr,
       {{0, "special_effect: NORMAL_MODE"},
        {3, "special_effect: BLACK_WHITE_MODE"},
        {6, "special_effect: GRAYSCALE_MODE"},
        {7, "special_effect: NEGATIVE_MODE"},
        {15, "special_effect: SKETCH_MODE"}},
       {{0, 0}, {1, 3}, {2, 6}, {3, 7}, {4, 15}}, "Error: Wrong special_effect."},
      {"flick_mode", Kind::Mode, 0, 0, false, "", "Error: Failed to get flick.", "Error: Failed to set flick.",
       getter(oc.OcGetFlickMode), wholeSetter(oc.OcSetFlickMode), nullptr,
       {{0, "flick_mode: DISABLE"}, {12801, "flick_mode: 50HZ"}, {15361, "flick_mode: 60HZ"}, {14, "flick_mode: AUTO"}},
       {{0, 0}, {1, 12801}, {2, 15361}, {3, 14}}, "Error: Wrong flick."},
      {"bsl_mode", Kind::Mode, 0, 0, false, "", "", "Error: Failed to set bsl.", getter(oc.OcGetBslMode),
       wholeSetter(oc.OcSetBslMode), nullptr, {{0, "NORMAL_MODE"}, {1, "BOOTSTRAP_MODE"}}, {{0, 0}, {1, 1}},
       "Error: Wrong bsl.", true},
      {"current_exposure_time", Kind::ReadOnly, 0, 0, false, "", "", "", getter(oc.OcGetCurrentExposureTime)},
      {"current_exposure_gain", Kind::ReadOnly, 0, 0, false, "", "", "", getter(oc.OcGetCurrentExposureGain)},
  };
  return table;
}
#pragma GCC diagnostic pop

// Exact, case-sensitive match; null for an unknown name, which both callers turn into the
// wrong-command text.
const Control* find(const std::string& name) {
  for (const auto& control : controls())
    if (name == control.name) return &control;
  return nullptr;
}

int wrongCommand() {
  std::cerr << "Error: Wrong command" << std::endl;
  help();
  return -1;
}

// Range limits as the user typed them: whole numbers never turn into 1e+06.
std::string limit(const Control& control, double value) {
  std::ostringstream text;
  // The exposure limit 1000000 would print as 1e+06 from a double, so it goes through long long;
  // gamma's 0.4 stays a double and prints as 0.4.
  if (control.kind == Kind::Whole)
    text << static_cast<long long>(value);
  else
    text << value;
  return text.str();
}

}  // namespace

// Looks up the row, reads the value, then prints a mode's line if the value has one and the number
// otherwise.
int GetControl(const std::string& name) {
  const Control* control = find(name);
  if (!control) return wrongCommand();
  double value = 0;
  if (control->get(value) < 0) {
    // An empty getError means the standard text built from the name; only rows whose wording
    // differs carry their own.
    if (*control->getError)
      std::cerr << control->getError << std::endl;
    else
      std::cerr << "Error: Failed to get " << name << "." << std::endl;
    return -1;
  }
  if (control->kind == Kind::Mode) {
    // The key is the library's value, not the user's index. A value without a line falls through
    // to the number below, so an unnamed flip_mode of 5 would print "flip_mode: 5.00".
    auto line = control->lines.find(static_cast<int>(value));
    if (line != control->lines.end()) {
      (control->linesOnStderr ? std::cerr : std::cout) << line->second << std::endl;
      return 0;
    }
    // The white-balance mode prints nothing for a value it does not name.
    if (name == "white_balance_mode") return 0;
  }
  // All numbers get two decimals, whole ones too: an exposure of 10000 prints as "exposure:
  // 10000.00". std::round takes halves away from zero, so 0.125 goes through 12.5 and 13 to 0.13.
  std::cout << name << ": " << std::fixed << std::setprecision(2) << std::round(value * 100.0) / 100.0
            << std::endl;
  return 0;
}

// Every step that can refuse the text, from parsing to range or choice, returns before the setter
// is called, so a refused value leaves the camera unchanged.
int SetControl(const std::string& name, const std::string& text) {
  const Control* control = find(name);
  if (!control || control->kind == Kind::ReadOnly) return wrongCommand();

  int result = -1;
  if (control->kind == Kind::Decimal) {
    double value = 0;
    if (!ParseDecimal(text, value)) {
      std::cerr << "Error: Invalid value '" << text << "' for " << name << ". It must be a number." << std::endl;
      return -1;
    }
    // Both limits are themselves allowed: brightness accepts 1 and refuses 1.01.
    if (value < control->minimum || value > control->maximum) {
      std::cerr << "Error: Value out of range. " << control->label << " should be within the range ["
                << limit(*control, control->minimum) << ", " << limit(*control, control->maximum) << "]."
                << std::endl;
      return -1;
    }
    result = control->setDecimal(value);
  } else {
    long long value = 0;
    if (!ParseWhole(text, value)) {
      std::cerr << "Error: Invalid value '" << text << "' for " << name << ". It must be a whole number."
                << std::endl;
      return -1;
    }
    if (control->kind == Kind::Mode) {
      // Only the listed indexes are accepted, never the library's own values: for flick_mode 2
      // becomes 15361, while typing 15361 is refused.
      auto choice = control->choices.find(value);
      if (choice == control->choices.end()) {
        std::cerr << control->wrongText << std::endl;
        return -1;
      }
      value = choice->second;
    } else if (control->checked && (value < control->minimum || value > control->maximum)) {
      std::cerr << "Error: Value out of range. " << control->label << " should be within the range ["
                << limit(*control, control->minimum) << ", " << limit(*control, control->maximum) << "]."
                << std::endl;
      return -1;
    } else if (!control->checked) {
      // 300 becomes 44 here, since 300 - 256 = 44, whereas jpeg_quality, which uses the same
      // library call, refuses 300 by its range.
      value &= 0xFF;  // the unchecked JPEG quality passes its low 8 bits
    }
    result = control->setWhole(value);
  }
  // Shared by both branches; only a negative result counts as failure, and the row supplies the
  // text.
  if (result < 0) {
    std::cerr << control->setError << std::endl;
    return -1;
  }
  return 0;
}

// The lines are typed out by hand and not made from the table, so a changed limit or mode has to
// be edited in both places. Nothing here needs the library or a camera.
void parameter_list() {
  static const char* const kLines[] = {
      "Get/Set Controls",
      "                   ",
      "  - brightness                : min=-1  max=1   default=0",
      "  - contrast                  : min=-5  max=5   default=0",
      "  - saturation                : min=0   max=2   default=1",
      "  - white_balance_mode        : min=0   max=1   default=1 (Auto Mode)",
      "    - 0: Manual Temp Mode",
      "    - 1: Auto Mode",
      "  - white_balance_temperature : min=2300   max=15000   default=5000",
      "  - gamma                     : min=0.4 max=7.9 default=2.2",
      "  - exposure_mode             : min=0   max=1   default=1 (AUTO_EXP)",
      "    - 0: MANUAL_EXP",
      "    - 1: AUTO_EXP",
      "    - 2: AUTO_GAIN",
      "  - exposure                  : min=1 max=500000 default=10000",
      "  - throughput                : min=10 max=1000",
      "  - gain                      : min=1 max=64 default=1",
      "  - flip_mode                 : min=0   max=3   default=0 (FLIP_NORMAL)",
      "    - 0: FLIP_NORMAL",
      "    - 1: FLIP_H_MIRROR",
      "    - 2: FLIP_V_MIRROR",
      "    - 3: FLIP_ROTATE_180",
      "  - flick_mode                : min=0   max=3   default=0 (DISABLE)",
      "    - 0: DISABLE",
      "    - 1: 50Hz",
      "    - 2: 60Hz",
      "    - 3: Auto",
      "  - sharpness                 : min=-2 max=2 default=0",
      "  - backlight_compensation    : min=-15 max=15 default=1",
      "  - special_effect            : min=0 max=4 default=0 (NORMAL_MODE)",
      "    - 0: NORMAL_MODE",
      "    - 1: BLACK_WHITE_MODE",
      "    - 2: GRAYSCALE_MODE",
      "    - 3: NEGATIVE_MODE",
      "    - 4: SKETCH_MODE",
      "  - noise                     : min=-2 max=2 default=0",
      "  - jpeg_quality              : min=1 max=255",
      "  - max_fps              ",
      "  - pan_target                : min=0 max=1 default=0.5",
      "  - tilt_target               : min=0 max=1 default=0.5",
      "  - zoom_target               : min=1 max=8 default=1",
  };
  for (const char* line : kLines) std::cerr << line << std::endl;
}

}  // namespace ctl
