/*
 * Boot-data header calls that log an error and return -1, leaving header and headerVersion_
 * unchanged.
 */
#include "OptavoCam.h"
#include "NotBuilt.h"

int OptavoCam::GetBootdataHeader(OpHeader* /*header*/) { return notBuilt(__func__); }
int OptavoCam::GetBootdataHeaderV3(OpHeaderV3* /*header*/) { return notBuilt(__func__); }
int OptavoCam::CheckHeaderVer() { return notBuilt(__func__); }
