/*
 * Loads the camera library at run time and fills the function table oc that the rest of the
 * program calls through. LoadOptavoFunc has to return 0 before any entry of oc is used.
 */
#include "OcBinding.h"

#include <dlfcn.h>

#include <cstdio>

namespace ctl {

OcFunctions oc;
// Starts out null and isn't set here; the camera calls pass it along.
OptavoCam* g_camera = nullptr;

namespace {

// Never closed, so the pointers in oc stay valid until the program ends.
void* g_library = nullptr;

template <typename Pointer>
int LoadOcFunc(Pointer& pointer, const char* name) {
  // The null test matters: glibc treats a null handle as RTLD_DEFAULT and would search the
  // libraries already loaded.
  void* symbol = g_library ? dlsym(g_library, name) : nullptr;
  if (!symbol) {
    std::printf("Load %s Fail\n", name);
    return -1;
  }
  // The field's own type supplies the signature; nothing compares it with the library's.
  pointer = reinterpret_cast<Pointer>(symbol);
  return 0;
}

}  // namespace

int LoadOptavoFunc() {
  g_library = dlopen("libOptavoSDK.so", RTLD_LAZY);
  // No return is needed here: the first LOAD below finds the null handle, prints its own line and
  // returns -1.
  if (!g_library) std::printf("dlopen error: %s\n", dlerror());

  // The look-up order; a few names are looked up twice.
#define LOAD(name) \
  if (LoadOcFunc(oc.name, #name) != 0) return -1;
  // The name serves as field and as symbol, so both must be spelled alike. The first missing
  // symbol ends the loading, with the earlier entries already filled.
  LOAD(OcCreateOptavoCamDevice)
  LOAD(OcReleaseOptavoCamDevice)
  LOAD(OcOpen)
  LOAD(OcClose)
  LOAD(OcGetRawImageCapture)
  LOAD(OcGetCaptureFormatList)
  LOAD(OcSetCaptureFormat)
  LOAD(OcGetAutoExposureMode)
  LOAD(OcSetAutoExposureMode)
  LOAD(OcGetExposureTime)
  LOAD(OcSetExposureTime)
  LOAD(OcGetExposureGain)
  LOAD(OcSetExposureGain)
  LOAD(OcGetMaxFPS)
  LOAD(OcSetMaxFPS)
  LOAD(OcGetAutoWhiteBalanceMode)
  LOAD(OcSetAutoWhiteBalanceMode)
  LOAD(OcGetTemperature)
  LOAD(OcSetTemperature)
  LOAD(OcGetBrightness)
  LOAD(OcSetBrightness)
  LOAD(OcGetGamma)
  LOAD(OcSetGamma)
  LOAD(OcGetSaturation)
  LOAD(OcSetSaturation)
  LOAD(OcGetContrast)
  LOAD(OcSetContrast)
  LOAD(OcGetSharpening)
  LOAD(OcSetSharpening)
  LOAD(OcGetDenoise)
  LOAD(OcSetDenoise)
  LOAD(OcGetDigitalZoomType)
  LOAD(OcSetDigitalZoomType)
  LOAD(OcGetDigitalZoomTarget)
  LOAD(OcSetDigitalZoomTarget)
  LOAD(OcGetVideoDeviceList)
  LOAD(OcGetVideoDeviceListWithLocation)
  LOAD(OcGetOptavoCamDeviceName)
  LOAD(OcGetUniqueSensorID)
  LOAD(OcGetUSBFirmwareVersion)
  LOAD(OcGetQAMSFirmwareVersion)
  LOAD(OcSetLogLevel)
  LOAD(OcStartFWDownload)
  LOAD(OcClearISPBootdata)
  LOAD(OcDownloadBootdata)
  LOAD(OcGotoProgramMode)
  LOAD(OcGetJpegQual)
  LOAD(OcSetJpegQual)
  LOAD(OcGetFlipMode)
  LOAD(OcSetFlipMode)
  LOAD(OcGetBacklightCompensation)
  LOAD(OcSetBacklightCompensation)
  LOAD(OcGetEffectMode)
  LOAD(OcSetEffectMode)
  LOAD(OcGetFlickMode)
  LOAD(OcSetFlickMode)
  LOAD(OcGetDigitalZoom_CT_X)
  LOAD(OcSetDigitalZoom_CT_X)
  LOAD(OcGetDigitalZoom_CT_Y)
  LOAD(OcSetDigitalZoom_CT_Y)
  LOAD(OcGetDigitalZoomTarget)
  LOAD(OcSetDigitalZoomTarget)
  LOAD(OcGetCurrentExposureTime)
  LOAD(OcGetCurrentExposureGain)
  LOAD(OcCheckHeaderVer)
  LOAD(OcGetBootdataHeader)
  LOAD(OcGetBootdataHeaderV3)
  LOAD(OcGetUniqueSensorID)
  LOAD(OcGstClose)
  LOAD(OcGetVideoDeviceName)
  LOAD(OcClearISPBootdataDirect)
  LOAD(OcDownloadBootdataDirect)
  LOAD(OcVerifyBootdataDirect)
  LOAD(OcGetThroughPut)
  LOAD(OcSetThroughPut)
  LOAD(OcGetBslMode)
  LOAD(OcSetBslMode)
  LOAD(OcFlashQAMSFirmware)
  LOAD(OcGetCapability)
  LOAD(OcGetPortNumber)
  LOAD(OcGetOptavoSDKVersion)
  LOAD(OcRecoverDefaultSetting)
#undef LOAD
  return 0;
}

}  // namespace ctl
