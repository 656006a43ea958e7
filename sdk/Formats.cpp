/*
 * Logs an error and returns -1, leaving formats as passed in.
 */
#include "OptavoCam.h"
#include "NotBuilt.h"

int OptavoCam::GetCaptureFormatList(std::vector<OpFormat>& /*formats*/) { return notBuilt(__func__); }
