// The viewer's binding of libOptavoSDK: the library is opened by name at run
// time and every function the viewer uses is looked up into a typed pointer.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <type_traits>
#include <utility>

#include "optavo/OptavoSDK.h"

// The demo build (OPTAVO_DEMO_BUILD) looks up eleven names fewer: no
// version query (it reads the version from the library's file name), no
// throughput, maximum-frame-rate or register access. Its last three names
// come in another order.
#ifdef OPTAVO_DEMO_BUILD
#define OPTAVO_VIEWER_ONLY(lookUp)
#define OPTAVO_ADAPTER_LAST_FUNCTIONS(X) X(OcFlashQAMSFirmware) X(OcSetOpLogPath) X(OcGetQAMSFirmwareVersion)
#else
#define OPTAVO_VIEWER_ONLY(lookUp) lookUp
#define OPTAVO_ADAPTER_LAST_FUNCTIONS(X) X(OcGetQAMSFirmwareVersion) X(OcSetOpLogPath) X(OcFlashQAMSFirmware)
#endif

// The functions the viewer looks up, in look-up order; X(name) per name.
#define OPTAVO_ADAPTER_FUNCTIONS(X)             \
  X(OcCreateOptavoCamDevice)                    \
  OPTAVO_VIEWER_ONLY(X(OcGetOptavoSDKVersion))  \
  X(OcOpen)                                     \
  X(OcGstClose)                                 \
  X(OcClose)                                    \
  X(OcGetRawImageCapture)                       \
  X(OcGetCaptureFormatList)                     \
  X(OcSetCaptureFormat)                         \
  X(OcCheckHeaderVer)                           \
  X(OcGetBootdataHeaderV3)                      \
  X(OcGetUniqueSensorID)                        \
  X(OcGetBootdataHeader)                        \
  X(OcClearISPBootdata)                         \
  X(OcDownloadBootdata)                         \
  X(OcResetUVC)                                 \
  X(OcLoadProfileSettingFromPath)               \
  X(OcLoadProfileSetting)                       \
  X(OcSetProfileStreamingConfig)                \
  X(OcSetProfileControlConfig)                  \
  X(OcGetOSPProfileConfig)                      \
  X(OcCheckOSPProfile)                          \
  X(OcGotoSaveOSPProfile)                       \
  X(OcGetCurrentExposureTime)                   \
  X(OcGetCurrentExposureGain)                   \
  X(OcGetAutoExposureMode)                      \
  X(OcSetAutoExposureMode)                      \
  X(OcGetExposureTime)                          \
  X(OcSetExposureTime)                          \
  X(OcGetExposureGain)                          \
  X(OcSetExposureGain)                          \
  X(OcGetAutoWhiteBalanceMode)                  \
  X(OcSetAutoWhiteBalanceMode)                  \
  X(OcGetTemperature)                           \
  X(OcSetTemperature)                           \
  X(OcGetGamma)                                 \
  X(OcSetGamma)                                 \
  X(OcGetSaturation)                            \
  X(OcSetSaturation)                            \
  X(OcGetContrast)                              \
  X(OcSetContrast)                              \
  X(OcGetSharpening)                            \
  X(OcSetSharpening)                            \
  X(OcGetDenoise)                               \
  X(OcSetDenoise)                               \
  X(OcGetBacklightCompensation)                 \
  X(OcSetBacklightCompensation)                 \
  X(OcGetJpegQual)                              \
  X(OcSetJpegQual)                              \
  X(OcGetFlickMode)                             \
  X(OcSetFlickMode)                             \
  X(OcGetBslMode)                               \
  X(OcSetBslMode)                               \
  X(OcGetDigitalZoomType)                       \
  X(OcSetDigitalZoomType)                       \
  X(OcGetDigitalZoomTarget)                     \
  X(OcSetDigitalZoomTarget)                     \
  X(OcGetDigitalZoom_CT_X)                      \
  X(OcSetDigitalZoom_CT_X)                      \
  X(OcGetDigitalZoom_CT_Y)                      \
  X(OcSetDigitalZoom_CT_Y)                      \
  X(OcGetEffectMode)                            \
  X(OcSetEffectMode)                            \
  X(OcGetFlipMode)                              \
  X(OcSetFlipMode)                              \
  X(OcGetBrightness)                            \
  X(OcSetBrightness)                            \
  X(OcRecoverDefaultSetting)                    \
  X(OcGetVideoDeviceListWithLocation)           \
  X(OcGetOptavoCamDeviceName)                   \
  X(OcGetDeviceHardwareID)                      \
  OPTAVO_VIEWER_ONLY(X(OcUVC_AP1302_I2C_Write)) \
  OPTAVO_VIEWER_ONLY(X(OcUVC_AP1302_I2C_Read))  \
  OPTAVO_VIEWER_ONLY(X(OcGetThroughPut))        \
  OPTAVO_VIEWER_ONLY(X(OcSetThroughPut))        \
  OPTAVO_VIEWER_ONLY(X(OcGetMaxFPS))            \
  OPTAVO_VIEWER_ONLY(X(OcSetMaxFPS))            \
  OPTAVO_VIEWER_ONLY(X(OcGetSensorReg))         \
  OPTAVO_VIEWER_ONLY(X(OcSetSensorReg))         \
  OPTAVO_VIEWER_ONLY(X(OcGenI2CRead))           \
  OPTAVO_VIEWER_ONLY(X(OcGenI2CWrite))          \
  X(OcSetPropertyValue)                         \
  X(OcGetPropertyValue)                         \
  X(OcGetPropertyRange)                         \
  X(OcGetDeviceSpeed)                           \
  X(OcGetUSBFirmwareVersion)                    \
  X(OcGotoProgramMode)                          \
  X(OcStartFWDownload)                          \
  X(OcSetLogLevel)                              \
  X(OcGetBootdataHeaderFromFile)                \
  X(OcGetBootdataHeaderV3FromFile)              \
  X(OcGetQAMSBootdataHeaderV3FromFile)          \
  OPTAVO_ADAPTER_LAST_FUNCTIONS(X)

// The module's on-sensor profile commands (OcGotoSaveOSPProfile).
constexpr uint8_t kOspDisable = 0;
constexpr uint8_t kOspEnable = 1;
constexpr uint8_t kOspSave = 2;

class OptavosdkAdapter : public QObject {
  Q_OBJECT

 public:
  explicit OptavosdkAdapter(QObject* parent = nullptr);

 public slots:
  // Opens "libOptavoSDK.so" and looks every name up, even after a missing
  // one: 0 when all were found, -1 when at least one is missing, -2 when the
  // library did not load. The library is never closed.
  int LoadOptavoFunc();

  // The version part of the loaded library's resolved file name ("24" for
  // libOptavoSDK.so.24); empty when none can be found. The argument is not
  // used.
  QString getOptavoVersion(const wchar_t* path = nullptr);

 public:
  // Calls a bound function, or returns `failure` without calling it when its
  // name was missing from the library. A function without a result gives a
  // value-initialised Result (0, false) when it was called.
  template <typename Result, typename Function, typename... Args>
  static Result callOr(Result failure, Function function, Args&&... args) {
    if (!function) return failure;
    if constexpr (std::is_void_v<decltype(function(std::forward<Args>(args)...))>) {
      function(std::forward<Args>(args)...);
      return Result{};
    } else {
      return function(std::forward<Args>(args)...);
    }
  }

  // One pointer per looked-up name, typed from the library's declarations,
  // null until found.
#define OPTAVO_ADAPTER_POINTER(name) decltype(&::name) fp##name = nullptr;
  OPTAVO_ADAPTER_FUNCTIONS(OPTAVO_ADAPTER_POINTER)
#undef OPTAVO_ADAPTER_POINTER

 private:
  template <typename Pointer>
  bool lookUp(Pointer& pointer, const char* name);

  void* library_ = nullptr;
};
