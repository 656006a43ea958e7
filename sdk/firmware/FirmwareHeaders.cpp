#include "NotBuilt.h"
#include "OptavoCam.h"

OC_API int OcGetBootdataHeaderFromFile(OpHeader* /*header*/, const char* /*path*/) { return notBuilt(__func__); }
OC_API int OcGetBootdataHeaderV3FromFile(OpHeaderV3* /*header*/, const char* /*path*/) {
  return notBuilt(__func__);
}
OC_API int OcGetQAMSBootdataHeaderV3FromFile(OpHeaderV3* /*header*/, const char* /*path*/) {
  return notBuilt(__func__);
}
