#include "NotBuilt.h"
#include "OptavoCam.h"

OC_API int OcStartFWDownload(FX3_FW_TARGET /*target*/, const char* /*path*/) { return notBuilt(__func__); }
