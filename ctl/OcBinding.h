// The tool's binding of libOptavoSDK: the library is opened by name at start
// and each function it uses is looked up into a typed pointer.
#pragma once

#include "optavo/OptavoSDK.h"

namespace ctl {

// One pointer per function the tool uses, typed from the library's own
// declarations.
struct OcFunctions {
#define OC_POINTER(name) decltype(&::name) name = nullptr;
  OC_POINTER(OcCreateOptavoCamDevice)
  OC_POINTER(OcReleaseOptavoCamDevice)
  OC_POINTER(OcOpen)
  OC_POINTER(OcClose)
  OC_POINTER(OcGetRawImageCapture)
  OC_POINTER(OcGetCaptureFormatList)
  OC_POINTER(OcSetCaptureFormat)
  OC_POINTER(OcGetAutoExposureMode)
  OC_POINTER(OcSetAutoExposureMode)
  OC_POINTER(OcGetExposureTime)
  OC_POINTER(OcSetExposureTime)
  OC_POINTER(OcGetExposureGain)
  OC_POINTER(OcSetExposureGain)
  OC_POINTER(OcGetMaxFPS)
  OC_POINTER(OcSetMaxFPS)
  OC_POINTER(OcGetAutoWhiteBalanceMode)
  OC_POINTER(OcSetAutoWhiteBalanceMode)
  OC_POINTER(OcGetTemperature)
  OC_POINTER(OcSetTemperature)
  OC_POINTER(OcGetBrightness)
  OC_POINTER(OcSetBrightness)
  OC_POINTER(OcGetGamma)
  OC_POINTER(OcSetGamma)
  OC_POINTER(OcGetSaturation)
  OC_POINTER(OcSetSaturation)
  OC_POINTER(OcGetContrast)
  OC_POINTER(OcSetContrast)
  OC_POINTER(OcGetSharpening)
  OC_POINTER(OcSetSharpening)
  OC_POINTER(OcGetDenoise)
  OC_POINTER(OcSetDenoise)
  OC_POINTER(OcGetDigitalZoomType)
  OC_POINTER(OcSetDigitalZoomType)
  OC_POINTER(OcGetDigitalZoomTarget)
  OC_POINTER(OcSetDigitalZoomTarget)
  OC_POINTER(OcGetVideoDeviceList)
  OC_POINTER(OcGetVideoDeviceListWithLocation)
  OC_POINTER(OcGetOptavoCamDeviceName)
  OC_POINTER(OcGetUniqueSensorID)
  OC_POINTER(OcGetUSBFirmwareVersion)
  OC_POINTER(OcGetQAMSFirmwareVersion)
  OC_POINTER(OcSetLogLevel)
  OC_POINTER(OcStartFWDownload)
  OC_POINTER(OcClearISPBootdata)
  OC_POINTER(OcDownloadBootdata)
  OC_POINTER(OcGotoProgramMode)
  OC_POINTER(OcGetJpegQual)
  OC_POINTER(OcSetJpegQual)
  OC_POINTER(OcGetFlipMode)
  OC_POINTER(OcSetFlipMode)
  OC_POINTER(OcGetBacklightCompensation)
  OC_POINTER(OcSetBacklightCompensation)
  OC_POINTER(OcGetEffectMode)
  OC_POINTER(OcSetEffectMode)
  OC_POINTER(OcGetFlickMode)
  OC_POINTER(OcSetFlickMode)
  OC_POINTER(OcGetDigitalZoom_CT_X)
  OC_POINTER(OcSetDigitalZoom_CT_X)
  OC_POINTER(OcGetDigitalZoom_CT_Y)
  OC_POINTER(OcSetDigitalZoom_CT_Y)
  OC_POINTER(OcGetCurrentExposureTime)
  OC_POINTER(OcGetCurrentExposureGain)
  OC_POINTER(OcCheckHeaderVer)
  OC_POINTER(OcGetBootdataHeader)
  OC_POINTER(OcGetBootdataHeaderV3)
  OC_POINTER(OcGstClose)
  OC_POINTER(OcGetVideoDeviceName)
  OC_POINTER(OcClearISPBootdataDirect)
  OC_POINTER(OcDownloadBootdataDirect)
  OC_POINTER(OcVerifyBootdataDirect)
  OC_POINTER(OcGetThroughPut)
  OC_POINTER(OcSetThroughPut)
  OC_POINTER(OcGetBslMode)
  OC_POINTER(OcSetBslMode)
  OC_POINTER(OcFlashQAMSFirmware)
  OC_POINTER(OcGetCapability)
  OC_POINTER(OcGetPortNumber)
  OC_POINTER(OcGetOptavoSDKVersion)
  OC_POINTER(OcRecoverDefaultSetting)
#undef OC_POINTER
};

// The bound functions of this run.
extern OcFunctions oc;

// The run's one camera handle.
extern OptavoCam* g_camera;

// Opens "libOptavoSDK.so" and looks the names up in the tool's order;
// 0 when every name was found, -1 at the first missing one.
int LoadOptavoFunc();

}  // namespace ctl
