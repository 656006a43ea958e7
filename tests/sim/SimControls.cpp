// V4L2 controls of a simulated node, with the rules of the driver behind it.
//
// Rules followed (checked against uvcvideo's uvc_ctrl.c and the V4L2
// control framework, v4l2-ctrls-*.c):
// - VIDIOC_QUERYCTRL: an unknown id is EINVAL. With V4L2_CTRL_FLAG_NEXT_CTRL
//   (or NEXT_COMPOUND) in the id, the control with the smallest id above the
//   id without the flag bits is returned. Menus and booleans report step 1.
// - The control framework (sub-devices) also reports one control-class
//   control (type V4L2_CTRL_TYPE_CTRL_CLASS, read-only and write-only) per
//   class in use; uvcvideo has none.
// - VIDIOC_G_CTRL: unknown or disabled EINVAL; write-only (and class
//   controls) EACCES.
// - VIDIOC_S_CTRL: unknown or disabled EINVAL; read-only EACCES. Integers
//   never fail: uvcvideo rounds to the nearest step from the minimum, then
//   clamps to the range; the framework (ROUND_TO_RANGE) gives the maximum
//   within half a step of it, else adds half a step, clamps and goes down to
//   the step grid. Booleans are clamped to 0..1. A menu index outside the
//   range is ERANGE, an index the device does not offer EINVAL (uvcvideo:
//   the range is the mapping's whole menu, the offered items come from the
//   device's GET_RES). The value stored is written back into the caller's
//   record.
// - uvcvideo only: a control that is inactive is refused with EACCES.
//   Inactive are the controls flagged "inactive" in the description and the
//   slaves of an automatic control while it is not in its manual value
//   (uvcvideo's master/slave table, below).
// - VIDIOC_QUERYMENU: unknown control, not a menu, index outside the range
//   or not offered: EINVAL.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "sim/SimBoardState.h"

namespace optavo::sim {

namespace {

struct StandardControl {
  const char* key;
  uint32_t id;
  const char* name;
  uint32_t type;
};

// Well-known controls, so that a board can name them by key.
constexpr StandardControl kStandardControls[] = {
    {"brightness", V4L2_CID_BRIGHTNESS, "Brightness", V4L2_CTRL_TYPE_INTEGER},
    {"contrast", V4L2_CID_CONTRAST, "Contrast", V4L2_CTRL_TYPE_INTEGER},
    {"saturation", V4L2_CID_SATURATION, "Saturation", V4L2_CTRL_TYPE_INTEGER},
    {"hue", V4L2_CID_HUE, "Hue", V4L2_CTRL_TYPE_INTEGER},
    {"auto_white_balance", V4L2_CID_AUTO_WHITE_BALANCE, "White Balance, Automatic", V4L2_CTRL_TYPE_BOOLEAN},
    {"gamma", V4L2_CID_GAMMA, "Gamma", V4L2_CTRL_TYPE_INTEGER},
    {"gain", V4L2_CID_GAIN, "Gain", V4L2_CTRL_TYPE_INTEGER},
    {"power_line_frequency", V4L2_CID_POWER_LINE_FREQUENCY, "Power Line Frequency", V4L2_CTRL_TYPE_MENU},
    {"hue_auto", V4L2_CID_HUE_AUTO, "Hue, Automatic", V4L2_CTRL_TYPE_BOOLEAN},
    {"white_balance_temperature", V4L2_CID_WHITE_BALANCE_TEMPERATURE, "White Balance Temperature",
     V4L2_CTRL_TYPE_INTEGER},
    {"sharpness", V4L2_CID_SHARPNESS, "Sharpness", V4L2_CTRL_TYPE_INTEGER},
    {"backlight_compensation", V4L2_CID_BACKLIGHT_COMPENSATION, "Backlight Compensation", V4L2_CTRL_TYPE_INTEGER},
    {"rotate", V4L2_CID_ROTATE, "Rotate", V4L2_CTRL_TYPE_INTEGER},
    {"exposure_auto", V4L2_CID_EXPOSURE_AUTO, "Auto Exposure", V4L2_CTRL_TYPE_MENU},
    {"exposure_absolute", V4L2_CID_EXPOSURE_ABSOLUTE, "Exposure Time, Absolute", V4L2_CTRL_TYPE_INTEGER},
    {"exposure_auto_priority", V4L2_CID_EXPOSURE_AUTO_PRIORITY, "Exposure, Dynamic Framerate",
     V4L2_CTRL_TYPE_BOOLEAN},
    {"pan_absolute", V4L2_CID_PAN_ABSOLUTE, "Pan, Absolute", V4L2_CTRL_TYPE_INTEGER},
    {"tilt_absolute", V4L2_CID_TILT_ABSOLUTE, "Tilt, Absolute", V4L2_CTRL_TYPE_INTEGER},
    {"focus_absolute", V4L2_CID_FOCUS_ABSOLUTE, "Focus, Absolute", V4L2_CTRL_TYPE_INTEGER},
    {"focus_auto", V4L2_CID_FOCUS_AUTO, "Focus, Automatic Continuous", V4L2_CTRL_TYPE_BOOLEAN},
    {"zoom_absolute", V4L2_CID_ZOOM_ABSOLUTE, "Zoom, Absolute", V4L2_CTRL_TYPE_INTEGER},
    {"iris_absolute", V4L2_CID_IRIS_ABSOLUTE, "Iris, Absolute", V4L2_CTRL_TYPE_INTEGER},
    {"exposure", V4L2_CID_EXPOSURE, "Exposure", V4L2_CTRL_TYPE_INTEGER},
    {"hflip", V4L2_CID_HFLIP, "Horizontal Flip", V4L2_CTRL_TYPE_BOOLEAN},
    {"vflip", V4L2_CID_VFLIP, "Vertical Flip", V4L2_CTRL_TYPE_BOOLEAN},
};

// uvcvideo's automatic controls and the controls they make inactive while
// they are not at their manual value.
struct MasterSlave {
  uint32_t slave, master;
  int32_t manualValue;
};
constexpr MasterSlave kUvcMasters[] = {
    {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE, 0},
    {V4L2_CID_RED_BALANCE, V4L2_CID_AUTO_WHITE_BALANCE, 0},
    {V4L2_CID_BLUE_BALANCE, V4L2_CID_AUTO_WHITE_BALANCE, 0},
    {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL},
    {V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO, 0},
    {V4L2_CID_HUE, V4L2_CID_HUE_AUTO, 0},
};

const char* const kExposureMenu[] = {"Auto Mode", "Manual Mode", "Shutter Priority Mode", "Aperture Priority Mode"};
const char* const kPowerLineMenu[] = {"Disabled", "50 Hz", "60 Hz", "Auto"};

struct TypeName {
  const char* key;
  uint32_t type;
};
constexpr TypeName kTypeNames[] = {
    {"integer", V4L2_CTRL_TYPE_INTEGER},   {"boolean", V4L2_CTRL_TYPE_BOOLEAN},
    {"menu", V4L2_CTRL_TYPE_MENU},         {"button", V4L2_CTRL_TYPE_BUTTON},
    {"integer-menu", V4L2_CTRL_TYPE_INTEGER_MENU}, {"bitmask", V4L2_CTRL_TYPE_BITMASK},
};

struct FlagName {
  const char* key;
  uint32_t flag;
};
constexpr FlagName kFlagNames[] = {
    {"disabled", V4L2_CTRL_FLAG_DISABLED},   {"grabbed", V4L2_CTRL_FLAG_GRABBED},
    {"read-only", V4L2_CTRL_FLAG_READ_ONLY}, {"update", V4L2_CTRL_FLAG_UPDATE},
    {"inactive", V4L2_CTRL_FLAG_INACTIVE},   {"slider", V4L2_CTRL_FLAG_SLIDER},
    {"write-only", V4L2_CTRL_FLAG_WRITE_ONLY}, {"volatile", V4L2_CTRL_FLAG_VOLATILE},
};

const char* className(uint32_t cls) {
  switch (cls) {
    case V4L2_CTRL_CLASS_USER: return "User Controls";
    case V4L2_CTRL_CLASS_CAMERA: return "Camera Controls";
    case V4L2_CTRL_CLASS_IMAGE_SOURCE: return "Image Source Controls";
    case V4L2_CTRL_CLASS_IMAGE_PROC: return "Image Processing Controls";
    default: return "Controls";
  }
}

bool isMenu(uint32_t type) { return type == V4L2_CTRL_TYPE_MENU || type == V4L2_CTRL_TYPE_INTEGER_MENU; }

}  // namespace

ControlSet::ControlSet(const nlohmann::json& description, Rules rules) : rules_(rules) {
  if (description.is_null()) return;
  if (!description.is_array()) throw std::runtime_error("board description: \"controls\" must be a list");
  for (const auto& d : description) {
    Control c;
    const StandardControl* standard = nullptr;
    const auto& idValue = d.at("id");
    if (idValue.is_string()) {
      for (const auto& s : kStandardControls)
        if (idValue.get<std::string>() == s.key) standard = &s;
    }
    c.id = standard ? standard->id : static_cast<uint32_t>(jsonNumber(idValue, "control id"));
    if (!standard) {
      for (const auto& s : kStandardControls)
        if (s.id == c.id) standard = &s;
    }
    c.name = d.value("name", standard ? std::string(standard->name) : "Control " + std::to_string(c.id));
    c.type = standard ? standard->type : uint32_t{V4L2_CTRL_TYPE_INTEGER};
    if (d.contains("type")) {
      bool known = false;
      for (const auto& t : kTypeNames)
        if (d["type"] == t.key) c.type = t.type, known = true;
      if (!known) throw std::runtime_error("board description: unknown control type " + d["type"].dump());
    }
    if (c.type == V4L2_CTRL_TYPE_MENU) {
      if (d.contains("menu")) {
        for (const auto& item : d["menu"]) c.menu.push_back(item.get<std::string>());
      } else if (c.id == V4L2_CID_EXPOSURE_AUTO) {
        c.menu.assign(std::begin(kExposureMenu), std::end(kExposureMenu));
      } else if (c.id == V4L2_CID_POWER_LINE_FREQUENCY) {
        c.menu.assign(std::begin(kPowerLineMenu), std::end(kPowerLineMenu));
      }
      for (size_t i = 0; i < c.menu.size(); ++i)
        if (c.menu[i].empty()) c.skipped.insert(static_cast<int64_t>(i));
    }
    if (c.type == V4L2_CTRL_TYPE_INTEGER_MENU)
      for (const auto& item : d.at("menu")) c.intMenu.push_back(jsonNumber(item, "menu item"));
    if (d.contains("skip"))
      for (const auto& s : d["skip"]) c.skipped.insert(jsonNumber(s, "skipped menu item"));

    const int32_t items = static_cast<int32_t>(c.type == V4L2_CTRL_TYPE_INTEGER_MENU ? c.intMenu.size() : c.menu.size());
    const bool boolean = c.type == V4L2_CTRL_TYPE_BOOLEAN || c.type == V4L2_CTRL_TYPE_BUTTON;
    // A menu's range is its whole item list (uvcvideo: the mapping's menu);
    // which items the device offers is a separate question (skipped items).
    c.minimum = static_cast<int32_t>(d.contains("min") ? jsonNumber(d["min"], "min") : 0);
    c.maximum = static_cast<int32_t>(d.contains("max") ? jsonNumber(d["max"], "max")
                                                       : (isMenu(c.type) ? items - 1 : (boolean ? 1 : 0)));
    c.step = static_cast<int32_t>(d.contains("step") ? jsonNumber(d["step"], "step") : 1);
    if (isMenu(c.type) || boolean) c.step = 1;
    if (c.step <= 0 && c.type == V4L2_CTRL_TYPE_INTEGER)
      throw std::runtime_error("board description: control " + c.name + " has a step below 1");
    c.defaultValue = static_cast<int32_t>(d.contains("default") ? jsonNumber(d["default"], "default") : c.minimum);
    c.value = static_cast<int32_t>(d.contains("value") ? jsonNumber(d["value"], "value") : c.defaultValue);
    if (d.contains("flags")) {
      for (const auto& f : d["flags"]) {
        bool known = false;
        for (const auto& n : kFlagNames)
          if (f == n.key) c.flags |= n.flag, known = true;
        if (!known) throw std::runtime_error("board description: unknown control flag " + f.dump());
      }
    }
    if (controls_.count(c.id)) throw std::runtime_error("board description: control " + c.name + " given twice");
    controls_[c.id] = c;
  }
  if (rules_ == Rules::Framework) {
    std::set<uint32_t> classes;
    for (const auto& [id, c] : controls_) classes.insert(V4L2_CTRL_ID2CLASS(id));
    for (uint32_t cls : classes) {
      Control c;
      c.id = cls | 1;
      c.name = className(cls);
      c.type = V4L2_CTRL_TYPE_CTRL_CLASS;
      c.flags = V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_WRITE_ONLY;
      c.step = 0;
      controls_[c.id] = c;
    }
  }
}

const Control* ControlSet::find(uint32_t id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

uint32_t ControlSet::dynamicFlags(const Control& c) const {
  uint32_t flags = c.flags;
  if (rules_ == Rules::Uvc) {
    for (const auto& m : kUvcMasters) {
      if (m.slave != c.id) continue;
      const Control* master = find(m.master);
      if (master && master->value != m.manualValue) flags |= V4L2_CTRL_FLAG_INACTIVE;
    }
  }
  return flags;
}

int ControlSet::queryctrl(v4l2_queryctrl& query) const {
  const uint32_t next = query.id & (V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
  const uint32_t id = query.id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
  const Control* c = nullptr;
  if (next) {
    auto it = controls_.upper_bound(id);
    if (it != controls_.end()) c = &it->second;
  } else {
    c = find(id);
  }
  if (!c) return -EINVAL;
  std::memset(&query, 0, sizeof query);
  query.id = c->id;
  query.type = c->type;
  std::strncpy(reinterpret_cast<char*>(query.name), c->name.c_str(), sizeof query.name - 1);
  query.minimum = c->minimum;
  query.maximum = c->maximum;
  query.step = c->step;
  query.default_value = c->defaultValue;
  query.flags = dynamicFlags(*c);
  return 0;
}

int ControlSet::querymenu(v4l2_querymenu& query) const {
  const Control* c = find(query.id);
  if (!c || !isMenu(c->type)) return -EINVAL;
  const int64_t index = query.index;
  if (index < c->minimum || index > c->maximum || c->skipped.count(index)) return -EINVAL;
  const uint32_t keepId = query.id, keepIndex = query.index;
  std::memset(&query, 0, sizeof query);
  query.id = keepId;
  query.index = keepIndex;
  if (c->type == V4L2_CTRL_TYPE_MENU) {
    if (static_cast<size_t>(index) >= c->menu.size()) return -EINVAL;
    std::strncpy(reinterpret_cast<char*>(query.name), c->menu[static_cast<size_t>(index)].c_str(),
                 sizeof query.name - 1);
  } else {
    if (static_cast<size_t>(index) >= c->intMenu.size()) return -EINVAL;
    query.value = c->intMenu[static_cast<size_t>(index)];
  }
  return 0;
}

int ControlSet::get(v4l2_control& control) const {
  const Control* c = find(control.id);
  if (!c || (c->flags & V4L2_CTRL_FLAG_DISABLED)) return -EINVAL;
  if (c->flags & V4L2_CTRL_FLAG_WRITE_ONLY) return -EACCES;
  control.value = c->value;
  return 0;
}

int ControlSet::set(v4l2_control& control) {
  auto it = controls_.find(control.id);
  if (it == controls_.end() || (it->second.flags & V4L2_CTRL_FLAG_DISABLED)) return -EINVAL;
  Control& c = it->second;
  if (c.flags & V4L2_CTRL_FLAG_READ_ONLY) return -EACCES;
  if (rules_ == Rules::Uvc && (dynamicFlags(c) & V4L2_CTRL_FLAG_INACTIVE)) return -EACCES;
  int64_t value = control.value;
  switch (c.type) {
    case V4L2_CTRL_TYPE_INTEGER: {
      const int64_t step = c.step;
      if (rules_ == Rules::Uvc) {
        // uvcvideo: nearest step from the minimum, then the range.
        const int64_t offset = value - c.minimum;
        const int64_t rounded = offset >= 0 ? (offset + step / 2) / step * step : -((-offset + step / 2) / step * step);
        value = std::clamp<int64_t>(c.minimum + rounded, c.minimum, c.maximum);
      } else {
        // The control framework's ROUND_TO_RANGE: within half a step of the
        // maximum gives the maximum; otherwise add half a step, clamp, and
        // go down to the step grid from the minimum.
        if (c.maximum >= 0 && value >= c.maximum - step / 2) {
          value = c.maximum;
        } else {
          value = std::clamp<int64_t>(value + step / 2, c.minimum, c.maximum);
          value = c.minimum + (value - c.minimum) / step * step;
        }
      }
      break;
    }
    case V4L2_CTRL_TYPE_BOOLEAN:
      value = std::clamp<int64_t>(value, 0, 1);
      break;
    case V4L2_CTRL_TYPE_MENU:
    case V4L2_CTRL_TYPE_INTEGER_MENU:
      if (value < c.minimum || value > c.maximum) return -ERANGE;
      if (c.skipped.count(value)) return -EINVAL;
      break;
    case V4L2_CTRL_TYPE_BUTTON:
      return 0;
    default:
      break;
  }
  c.value = static_cast<int32_t>(value);
  control.value = c.value;
  return 0;
}

}  // namespace optavo::sim
