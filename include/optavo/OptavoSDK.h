// libOptavoSDK: the public interface of the Optavo camera library.
//
// Clients load the library by name ("libOptavoSDK.so") and look the `Oc`
// functions up with dlsym; this header gives them the records, enums and
// function types to do so. Lists and texts cross the interface as standard
// library vectors and strings, so clients are built with the same compiler
// and standard library as the library.
#ifndef OPTAVO_SDK_H
#define OPTAVO_SDK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#if defined(OPTAVO_SDK_BUILD)
#define OC_API extern "C" __attribute__((visibility("default")))
#else
#define OC_API extern "C"
#endif

// The camera object; clients hold it only as an opaque handle.
class OptavoCam;

// GStreamer types used by OcGetGstBufferImageCapture.
typedef struct _GstBuffer GstBuffer;
typedef struct _GstVideoInfo GstVideoInfo;

// Pixel format of a capture mode.
enum OP_IMAGE_FORMAT : int32_t {
  OP_FORMAT_NONE = 0,
  OP_FORMAT_YUY2 = 1,
  OP_FORMAT_UYVY = 2,
  OP_FORMAT_NV12 = 3,
  OP_FORMAT_MJPG = 4,
};

// One capture mode. The leading byte is set to 0 and read by nobody; the
// layout is shared with clients that declare the same record.
struct OpFormat {
  uint8_t reserved = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t framerate = 0;
  OP_IMAGE_FORMAT format = OP_FORMAT_NONE;
};
static_assert(sizeof(OpFormat) == 12, "OpFormat layout");
static_assert(offsetof(OpFormat, width) == 2, "OpFormat layout");
static_assert(offsetof(OpFormat, height) == 4, "OpFormat layout");
static_assert(offsetof(OpFormat, framerate) == 6, "OpFormat layout");
static_assert(offsetof(OpFormat, format) == 8, "OpFormat layout");

// One entry of the device list.
struct DeviceListData {
  std::string name;          // display name: card or product name and "(/dev/videoN)"
  std::string devicePath;    // /dev/videoN
  std::string serialNumber;  // USB serial number
  std::string port;          // "0" to "7" for a MIPI camera on a known connector
};

// Standard UVC image properties.
enum CAPTURE_PROPETIES : int32_t {
  CAPTURE_BRIGHTNESS = 0,
  CAPTURE_CONTRAST,
  CAPTURE_HUE,
  CAPTURE_SATURATION,
  CAPTURE_SHARPNESS,
  CAPTURE_GAMMA,
  CAPTURE_COLORENABLE,
  CAPTURE_WHITEBALANCE,
  CAPTURE_BACKLIGHTCOMPENSATION,
  CAPTURE_GAIN,
  CAPTURE_PAN,
  CAPTURE_TILT,
  CAPTURE_ROLL,
  CAPTURE_ZOOM,
  CAPTURE_EXPOSURE,
  CAPTURE_IRIS,
  CAPTURE_FOCUS,
  CAPTURE_PROP_MAX
};

// ISP mode enums; the values are the ISP register values.
enum AE_MODE_STATUS : int32_t { MANUAL_EXP = 0, AUTO_GAIN = 9, AUTO_EXP = 12 };
enum AWB_MODE_STATUS : int32_t { MANUAL_TEMPERATURE_WB = 7, AUTO_WB = 15 };
// Raw value of the digital-zoom type register, passed through unchanged.
enum DZ_MODE_STATUS : int32_t { DZ_MODE_DEFAULT = 0x8000 };
enum FLIP_MODE : int32_t {
  FLIP_NORMAL = 0,
  FLIP_H_MIRROR = 1,
  FLIP_V_MIRROR = 2,
  FLIP_ROTATE_180 = 3
};
enum EFFECT_MODE : int32_t {
  NORMAL_MODE = 0,
  BLACK_WHITE_MODE = 3,
  GRAYSCALE_MODE = 6,
  NEGATIVE_MODE = 7,
  SKETCH_MODE = 15
};
enum FLICK_MODE : int32_t { DISABLE = 0, AUTO = 14, _50HZ = 12801, _60HZ = 15361 };

// Module microcontroller mode.
enum BSL_MODE : int32_t { BSL_NORMAL = 0, BSL_BOOTLOADER = 1 };

// Where USB-controller firmware is programmed.
enum FX3_FW_TARGET : int32_t {
  FW_TARGET_NONE = 0,
  FW_TARGET_RAM = 1,
  FW_TARGET_I2C = 2,
  FW_TARGET_SPI = 3
};

// USB link speed of a camera.
enum _USB_DEVICE_SPEED : int32_t {
  USB_LOW_SPEED = 0,
  USB_FULL_SPEED = 1,
  USB_HIGH_SPEED = 2,
  USB_SUPER_SPEED = 3,
  USB_SUPER_SPEED_PLUS = 4
};

// Library log level: 0 trace to 5 critical; any other value switches the
// log off.
enum OpLogLevel : int32_t {
  OP_LOG_TRACE = 0,
  OP_LOG_DEBUG = 1,
  OP_LOG_INFO = 2,
  OP_LOG_WARN = 3,
  OP_LOG_ERROR = 4,
  OP_LOG_CRITICAL = 5,
  OP_LOG_OFF = 6
};

// The packed records below are copied to and from the modules' and files'
// bytes as they are, and their multi-byte numbers are stored little-endian:
// the processor must use the same byte order (x86-64 and 64-bit ARM Linux
// do).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the packed device records need a little-endian processor");

#pragma pack(push, 1)
// Boot-data header, versions 1 and 2, as stored in the module and at the
// start of a boot-data file. Little-endian, text fields NUL-padded.
struct OpHeader {
  uint8_t headerVersion;
  uint16_t contentOffset;
  char productName[64];
  uint8_t productVersion;
  char headInfo[64];
  uint8_t lensVersion;
  uint8_t contentVersion;
  uint32_t contentChecksum;
  uint32_t contentLength;
  uint16_t pllBootdataLength;
};

// Boot-data header, version 3.
struct OpHeaderV3 {
  uint8_t headerVersion;
  uint16_t contentOffset;
  char sensorColorType;
  char sensorPackage;
  uint8_t sensorFuseId[16];
  char productName[64];
  char lensId[16];
  uint16_t fixedChecksum;
  uint8_t fwMajorVersion;
  uint8_t fwMinorVersion;
  uint16_t vendorFwVersion;
  uint16_t customNumber;
  uint8_t buildYear;
  uint8_t buildMonth;
  uint8_t buildDay;
  uint8_t buildHour;
  uint8_t buildMinute;
  uint8_t buildSecond;
  uint16_t mipiDataRate;
  uint32_t contentLength;
  uint16_t contentChecksum;
  uint16_t totalChecksum;
};

// The profile kept on the sensor module. Encodings are those of the ISP
// registers; the checksum is the 16-bit sum of bytes 0 to 77.
struct OpSensorProfile {
  uint8_t reserved0[3];
  uint16_t width;
  uint16_t height;
  uint8_t pixelFormat;  // 0x50 4:2:2 YUV, 1 MJPEG
  uint8_t sensorMode;
  uint8_t reserved9[2];
  uint8_t maxFrameRate;
  uint8_t reserved12[10];
  uint8_t exposureMode;
  uint32_t exposureTime;
  uint8_t gain;
  uint16_t backlightCompensation;
  uint8_t whiteBalanceMode;
  uint16_t whiteBalanceTemperature;
  uint16_t brightness;
  uint16_t contrast;
  uint16_t saturation;
  uint16_t gamma;
  uint16_t denoise;
  uint16_t sharpness;
  uint8_t flip;
  uint8_t effect;
  uint8_t reserved47[2];
  uint16_t zoomTarget;
  uint16_t zoomCenterX;
  uint16_t zoomCenterY;
  uint8_t reserved55[2];
  uint16_t flickerMode;
  uint8_t jpegQuality;
  uint8_t reserved60[18];
  uint16_t checksum;
};
#pragma pack(pop)

static_assert(sizeof(OpHeader) == 144, "OpHeader layout");
static_assert(offsetof(OpHeader, productName) == 3, "OpHeader layout");
static_assert(offsetof(OpHeader, productVersion) == 67, "OpHeader layout");
static_assert(offsetof(OpHeader, headInfo) == 68, "OpHeader layout");
static_assert(offsetof(OpHeader, lensVersion) == 132, "OpHeader layout");
static_assert(offsetof(OpHeader, contentChecksum) == 134, "OpHeader layout");
static_assert(offsetof(OpHeader, contentLength) == 138, "OpHeader layout");
static_assert(offsetof(OpHeader, pllBootdataLength) == 142, "OpHeader layout");

static_assert(sizeof(OpHeaderV3) == 125, "OpHeaderV3 layout");
static_assert(offsetof(OpHeaderV3, sensorFuseId) == 5, "OpHeaderV3 layout");
static_assert(offsetof(OpHeaderV3, productName) == 21, "OpHeaderV3 layout");
static_assert(offsetof(OpHeaderV3, lensId) == 85, "OpHeaderV3 layout");
static_assert(offsetof(OpHeaderV3, fixedChecksum) == 101, "OpHeaderV3 layout");
static_assert(offsetof(OpHeaderV3, fwMajorVersion) == 103, "OpHeaderV3 layout");
static_assert(offsetof(OpHeaderV3, vendorFwVersion) == 105, "OpHeaderV3 layout");
static_assert(offsetof(OpHeaderV3, customNumber) == 107, "OpHeaderV3 layout");
static_assert(offsetof(OpHeaderV3, buildYear) == 109, "OpHeaderV3 layout");
static_assert(offsetof(OpHeaderV3, mipiDataRate) == 115, "OpHeaderV3 layout");
static_assert(offsetof(OpHeaderV3, contentLength) == 117, "OpHeaderV3 layout");
static_assert(offsetof(OpHeaderV3, contentChecksum) == 121, "OpHeaderV3 layout");
static_assert(offsetof(OpHeaderV3, totalChecksum) == 123, "OpHeaderV3 layout");

static_assert(sizeof(OpSensorProfile) == 80, "OpSensorProfile layout");
static_assert(offsetof(OpSensorProfile, width) == 3, "OpSensorProfile layout");
static_assert(offsetof(OpSensorProfile, pixelFormat) == 7, "OpSensorProfile layout");
static_assert(offsetof(OpSensorProfile, maxFrameRate) == 11, "OpSensorProfile layout");
static_assert(offsetof(OpSensorProfile, exposureMode) == 22, "OpSensorProfile layout");
static_assert(offsetof(OpSensorProfile, exposureTime) == 23, "OpSensorProfile layout");
static_assert(offsetof(OpSensorProfile, gain) == 27, "OpSensorProfile layout");
static_assert(offsetof(OpSensorProfile, backlightCompensation) == 28, "OpSensorProfile layout");
static_assert(offsetof(OpSensorProfile, whiteBalanceMode) == 30, "OpSensorProfile layout");
static_assert(offsetof(OpSensorProfile, brightness) == 33, "OpSensorProfile layout");
static_assert(offsetof(OpSensorProfile, sharpness) == 43, "OpSensorProfile layout");
static_assert(offsetof(OpSensorProfile, flip) == 45, "OpSensorProfile layout");
static_assert(offsetof(OpSensorProfile, zoomTarget) == 49, "OpSensorProfile layout");
static_assert(offsetof(OpSensorProfile, flickerMode) == 57, "OpSensorProfile layout");
static_assert(offsetof(OpSensorProfile, jpegQuality) == 59, "OpSensorProfile layout");
static_assert(offsetof(OpSensorProfile, checksum) == 78, "OpSensorProfile layout");

// The exported functions.
#define OC_METHOD(result, name, method, params, args) OC_API result name params;
#define OC_FREE(result, name, params) OC_API result name params;
#include "OcExports.def"
#undef OC_METHOD
#undef OC_FREE

#endif  // OPTAVO_SDK_H
