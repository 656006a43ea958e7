#include "NotBuilt.h"
#include "OptavoCam.h"

int OptavoCam::GotoProgramMode() { return notBuilt(__func__); }
int OptavoCam::ClearISPBootdata() { return notBuilt(__func__); }
int OptavoCam::ClearISPBootdataDirect(int /*bus*/) { return notBuilt(__func__); }
int OptavoCam::DownloadBootdata(const char* /*path*/) { return notBuilt(__func__); }
int OptavoCam::DownloadBootdataDirect(int /*bus*/, const char* /*path*/) { return notBuilt(__func__); }
int OptavoCam::VerifyBootdataDirect(int /*bus*/, const char* /*path*/) { return notBuilt(__func__); }
