// The standard UVC image properties (brightness, contrast, hue, white
// balance, exposure ...) as ordinary V4L2 controls on the camera's video
// node: range, value with its automatic flag, and writes.
#include "controls/UvcProperties.h"

#include <linux/videodev2.h>

#include <cstdio>
#include <iterator>

#include "OpLog.h"
#include "OptavoCam.h"
#include "platform/Platform.h"

namespace {

// A property id is used directly as the index here, so the entries must stay in the numeric order
// of the property ids. Two swapped rows would still compile and drive the wrong control.
constexpr uint32_t kPropertyControls[] = {
    V4L2_CID_BRIGHTNESS,       V4L2_CID_CONTRAST,
    V4L2_CID_HUE,              V4L2_CID_SATURATION,
    V4L2_CID_SHARPNESS,        V4L2_CID_GAMMA,
    0x0098092A,  // colour enable
    V4L2_CID_WHITE_BALANCE_TEMPERATURE,
    V4L2_CID_BACKLIGHT_COMPENSATION,
    V4L2_CID_GAIN,             V4L2_CID_PAN_ABSOLUTE,
    V4L2_CID_TILT_ABSOLUTE,    V4L2_CID_ROTATE,
    V4L2_CID_ZOOM_ABSOLUTE,    V4L2_CID_EXPOSURE_ABSOLUTE,
    V4L2_CID_IRIS_ABSOLUTE,    V4L2_CID_FOCUS_ABSOLUTE,
};
// This catches a property added without a control, but not a wrong order. It also keeps the range
// test in knownProperty valid as a bounds check for the table.
static_assert(std::size(kPropertyControls) == CAPTURE_PROP_MAX, "one control per property");

// The output is written only after the ioctl succeeds, so a failed read leaves the caller's
// variable as it was.
int getControl(int fd, uint32_t id, int32_t& value) {
  v4l2_control control{};
  control.id = id;
  if (optavo::platform().ioctl(fd, VIDIOC_G_CTRL, &control) != 0) return -1;
  value = control.value;
  return 0;
}

int setControl(int fd, uint32_t id, int32_t value) {
  v4l2_control control{};
  control.id = id;
  control.value = value;
  return optavo::platform().ioctl(fd, VIDIOC_S_CTRL, &control) != 0 ? -1 : 0;
}

// Only the 17 properties have a control; another id would act on brightness.
bool knownProperty(int id, const char* function, int line) {
  if (id >= 0 && id < CAPTURE_PROP_MAX) return true;
  optavo::oplog().error("[%s][%d] Unknown property %d", function, line, id);
  return false;
}

}  // namespace

// The functions below reject unknown ids with knownProperty first, so the brightness fallback
// matters to outside callers.
uint32_t PropIdToV4L2Control(int property) {
  if (property < 0 || property >= CAPTURE_PROP_MAX) return V4L2_CID_BRIGHTNESS;
  return kPropertyControls[property];
}

// The outputs are assigned together, after both ioctls have succeeded. On an error, and also on
// the 0 returned for a disabled control, they keep the caller's values, so callers should
// initialise them.
int OptavoCam::GetPropertyRange(CAPTURE_PROPETIES id, long& minimum, long& maximum, long& step, long& defaultValue,
                                long& flags) {
  if (!knownProperty(id, __func__, __LINE__)) return -1;
  v4l2_queryctrl query{};
  query.id = PropIdToV4L2Control(id);
  if (optavo::platform().ioctl(deviceFd_, VIDIOC_QUERYCTRL, &query) != 0) {
    OPLOG_DEBUG("GetPropertyRange VIDIOC_QUERYCTRL failed");
    return -1;
  }
  // A control the driver has switched off has no range to report.
  if (query.flags & V4L2_CTRL_FLAG_DISABLED) return 0;
  // The value read here is not reported; the read makes the call fail for a control that describes
  // itself but cannot be read.
  int32_t current = 0;
  if (getControl(deviceFd_, query.id, current) != 0) {
    OPLOG_DEBUG("GetPropertyRange VIDIOC_G_CTRL failed");
    return -1;
  }
  minimum = query.minimum;
  maximum = query.maximum;
  step = query.step;
  defaultValue = query.default_value;
  flags = static_cast<long>(query.flags);
  return 0;
}

int OptavoCam::GetPropertyValue(CAPTURE_PROPETIES id, long& value, int& automatic) {
  if (!knownProperty(id, __func__, __LINE__)) return -1;
  int32_t current = 0;
  int32_t companion = 0;
  int flag = 0;
  // The reads are chained through ok: once one fails the next is skipped, so perror below reports
  // the failure that stopped the chain.
  bool ok = getControl(deviceFd_, PropIdToV4L2Control(id), current) == 0;
  if (ok && id == CAPTURE_WHITEBALANCE) {
    ok = getControl(deviceFd_, V4L2_CID_AUTO_WHITE_BALANCE, companion) == 0;
    flag = companion;
  } else if (ok && id == CAPTURE_EXPOSURE) {
    // V4L2_EXPOSURE_AUTO (0) is the automatic mode.
    ok = getControl(deviceFd_, V4L2_CID_EXPOSURE_AUTO, companion) == 0;
    // The sense is inverted: companion 0 gives flag 1, and 1 (manual) gives flag 0. White balance
    // needs no such step, as its control already holds 1 for automatic.
    flag = companion == V4L2_EXPOSURE_AUTO ? 1 : 0;
  }
  if (!ok) {
    std::perror("VIDIOC_G_CTRL");
    return -1;
  }
  value = current;
  automatic = flag;
  return 0;
}

int OptavoCam::SetPropertyValue(CAPTURE_PROPETIES id, long value, int automatic) {
  if (!knownProperty(id, __func__, __LINE__)) return -1;
  // The mode is written before the value because a driver may refuse or ignore a manual value
  // while its automatic mode is still on.
  if (id == CAPTURE_WHITEBALANCE || id == CAPTURE_EXPOSURE) {
    int result = id == CAPTURE_WHITEBALANCE
                     ? setControl(deviceFd_, V4L2_CID_AUTO_WHITE_BALANCE, automatic)
                     : setControl(deviceFd_, V4L2_CID_EXPOSURE_AUTO,
                                  automatic == 1 ? V4L2_EXPOSURE_AUTO : V4L2_EXPOSURE_MANUAL);
    if (result != 0) {
      std::perror("VIDIOC_S_CTRL");
      return -1;
    }
    // The driver chooses an automatic property's value.
    if (automatic == 1) return 0;
  }
  if (setControl(deviceFd_, PropIdToV4L2Control(id), static_cast<int32_t>(value)) != 0) {
    std::perror("VIDIOC_S_CTRL");
    return -1;
  }
  return 0;
}
