// Types and small helpers shared by the viewer's engine, its shell and the
// QML user interface.
//
// The records and enums that cross the library's interface are the library's
// own (its public header is included for declarations only; the engine never
// links the library). The four enums the QML sees are declared again here,
// because the namespace's meta-object can only describe enums declared in it;
// UtilsCheck.cpp keeps them equal to the library's values.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "optavo/OptavoSDK.h"

namespace utils {
Q_NAMESPACE

// The tiles of the viewer's screen, one camera position each.
constexpr int kTiles = 8;

// The library's records and enums, shared with it.
using OptavoCam = ::OptavoCam;
using OpFormat = ::OpFormat;
using OP_IMAGE_FORMAT = ::OP_IMAGE_FORMAT;
using DeviceListData = ::DeviceListData;
using OpHeader = ::OpHeader;
using OpHeaderV3 = ::OpHeaderV3;
using AE_MODE_STATUS = ::AE_MODE_STATUS;
using AWB_MODE_STATUS = ::AWB_MODE_STATUS;
using DZ_MODE_STATUS = ::DZ_MODE_STATUS;
using FLIP_MODE = ::FLIP_MODE;
using BSL_MODE = ::BSL_MODE;
using FX3_FW_TARGET = ::FX3_FW_TARGET;
using OpLogLevel = ::OpLogLevel;
using _USB_DEVICE_SPEED = ::_USB_DEVICE_SPEED;

// Stream state of one tile's camera.
enum OP_CAM_STATUS {
  OP_CAM_STOP = 0,
  OP_CAM_STREAMING = 1,
  OP_CAM_LOADING = 2,
  OP_CAM_OCCUPIED = 3,
  OP_CAM_PAUSED = 4,
  OP_CAM_TIMEOUT = 5,
};
Q_ENUM_NS(OP_CAM_STATUS)

// Standard UVC image properties; same values as the library's.
enum CAPTURE_PROPETIES : int32_t {
  CAPTURE_BRIGHTNESS = 0,
  CAPTURE_CONTRAST = 1,
  CAPTURE_HUE = 2,
  CAPTURE_SATURATION = 3,
  CAPTURE_SHARPNESS = 4,
  CAPTURE_GAMMA = 5,
  CAPTURE_COLORENABLE = 6,
  CAPTURE_WHITEBALANCE = 7,
  CAPTURE_BACKLIGHTCOMPENSATION = 8,
  CAPTURE_GAIN = 9,
  CAPTURE_PAN = 10,
  CAPTURE_TILT = 11,
  CAPTURE_ROLL = 12,
  CAPTURE_ZOOM = 13,
  CAPTURE_EXPOSURE = 14,
  CAPTURE_IRIS = 15,
  CAPTURE_FOCUS = 16,
  CAPTURE_PROP_MAX = 17,
};
Q_ENUM_NS(CAPTURE_PROPETIES)

// Colour effect; same values as the library's.
enum class EFFECT_MODE : int32_t {
  NORMAL_MODE = 0,
  BLACK_WHITE_MODE = 3,
  GRAYSCALE_MODE = 6,
  NEGATIVE_MODE = 7,
  SKETCH_MODE = 15,
};
Q_ENUM_NS(EFFECT_MODE)

// Anti-flicker mode; same values as the library's.
enum class FLICK_MODE : int32_t {
  DISABLE = 0,
  _50HZ = 12801,
  _60HZ = 15361,
  AUTO = 14,
};
Q_ENUM_NS(FLICK_MODE)

// The copies and the library's enums have the same values (UtilsCheck.cpp),
// so a value passes between them unchanged.
inline ::CAPTURE_PROPETIES toLibrary(CAPTURE_PROPETIES value) {
  return static_cast<::CAPTURE_PROPETIES>(value);
}
inline ::EFFECT_MODE toLibrary(EFFECT_MODE value) { return static_cast<::EFFECT_MODE>(value); }
inline ::FLICK_MODE toLibrary(FLICK_MODE value) { return static_cast<::FLICK_MODE>(value); }
inline EFFECT_MODE fromLibrary(::EFFECT_MODE value) { return static_cast<EFFECT_MODE>(value); }
inline FLICK_MODE fromLibrary(::FLICK_MODE value) { return static_cast<FLICK_MODE>(value); }

// The last value set or read for each ISP control of one camera. Every field
// starts at zero: a profile saved before the first read writes these values.
struct ISPControls {
  double gamma = 0;
  double saturation = 0;
  double contrast = 0;
  double sharpening = 0;
  double backlightCompensation = 0;
  double denoise = 0;
  double zoomTarget = 0;
  double pan = 0;
  double tilt = 0;
  double brightness = 0;
  int aeMode = 0;
  int awbMode = 0;
  uint8_t exposureGain = 0;
  uint8_t jpegQuality = 0;
  uint16_t whiteBalanceTemperature = 0;
  uint32_t exposureTime = 0;
  int effectMode = 0;
  int flipMode = 0;
  int flickMode = 0;
};

// What one tile knows about the camera it has opened. The version texts start
// empty so that a failed read compares as no version.
struct CameraInfo {
  QString name;
  QString label;
  QString location;
  int deviceIndex = -1;
  int profileIndex = -1;
  QString uid;
  QString productId;
  QString headerProductName;
  QString sensorColor;
  QString headerVersion;
  char uvcFirmwareVersion[16] = {};
  char qamsFirmwareVersion[16] = {};
  bool uvcMode = true;
  bool isOptavoCam = false;
  bool isMipi = false;
  bool isQAMS = false;
  int ospStatus = 0;
  bool controlISP = false;
  int usbSpeed = 0;
  ISPControls controls;
};

// 1 when a is the later dotted version, -1 when b is, 0 when equal; parts are
// compared as numbers, a missing part counts as 0.
int versionCompare(std::string a, std::string b);

// A download fraction (bytes read / bytes expected) as the percentage text
// of the download-progress signals: rounded to the nearest integer, "0" when
// the fraction is not finite (a length of 0), within "0".."100" (a server
// without a length gives a negative fraction).
QString downloadProgressText(double progress);

// Longest text, in UTF-16 units, an alert window shows as title or content:
// a text from outside (a folder path set by hand in the settings) may be
// megabytes long, and laying it all out freezes the window.
constexpr qsizetype kAlertTextLimit = 300;

// text when it has at most maximum UTF-16 units (maximum at least 1);
// otherwise its start and end with "…" between them, maximum units in all,
// no surrogate pair cut.
QString elideMiddle(const QString& text, qsizetype maximum);

// Updates the running average frame period (milliseconds; 0 starts a new
// estimate) with one frame's elapsed time and returns the frame rate.
double calFps(float& averagePeriod, std::chrono::duration<float> elapsed);

QString USBSpeedToText(_USB_DEVICE_SPEED speed);

bool isSupportFormat(OP_IMAGE_FORMAT format);

// True when QMLSCENE_DEVICE is exactly "softwarecontext": frames are then
// painted by ImagePaintItem instead of a video sink.
bool isSoftwareSceneEnabled();

// Each byte as two upper-case hex digits, no separators.
QString headerDecode(const uint8_t* bytes, int count);

// The colour and package characters of a version-3 header.
QStringList getSensorType(const OpHeaderV3& header);

// Display lines of a module header; the first line is the bare version.
QStringList opHeaderV2ToText(const OpHeader& header);
QStringList opHeaderV3ToText(const OpHeaderV3& header);

// A thread that did not end within its time limit at shut-down and was
// left running (asked to stop, never killed). The program then ends without
// running the static destructors, whose objects such a thread may still
// use (see main).
void noteThreadLeftRunning();
bool threadsLeftRunning();

template <typename E>
constexpr std::underlying_type_t<E> enum_as_integer(E value) {
  return static_cast<std::underlying_type_t<E>>(value);
}

// A fixed-width text field of the library's records: up to its first NUL,
// never beyond its width, whatever the camera left in it.
template <std::size_t N>
QString fieldText(const char (&field)[N]) {
  return QString::fromUtf8(field, static_cast<qsizetype>(qstrnlen(field, N)));
}

}  // namespace utils
