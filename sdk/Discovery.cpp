/*
 * Device list and name queries that leave the caller's vectors and strings as passed in, log an
 * error and return -1.
 */
#include "OptavoCam.h"
#include "NotBuilt.h"

int OptavoCam::GetVideoDeviceList(std::vector<std::string>& /*names*/) { return notBuilt(__func__); }
int OptavoCam::GetVideoDeviceListWithLocation(std::vector<DeviceListData>& /*list*/) { return notBuilt(__func__); }
int OptavoCam::GetVideoDeviceName(std::string& /*name*/) { return notBuilt(__func__); }
int OptavoCam::GetProductName(std::string& /*name*/) { return notBuilt(__func__); }
