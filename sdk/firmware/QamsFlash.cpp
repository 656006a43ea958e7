#include "NotBuilt.h"
#include "OptavoCam.h"

int OptavoCam::GetBslMode(BSL_MODE& /*mode*/) { return notBuilt(__func__); }
int OptavoCam::SetBslMode(BSL_MODE /*mode*/) { return notBuilt(__func__); }
int OptavoCam::FlashQAMSFirmware(const char* /*path*/, int /*option*/, int /*skipConnect*/, int /*unused*/) {
  return notBuilt(__func__);
}
