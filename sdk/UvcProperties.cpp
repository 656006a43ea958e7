#include "OptavoCam.h"
#include "NotBuilt.h"

int OptavoCam::GetPropertyValue(CAPTURE_PROPETIES /*id*/, long& /*value*/, int& /*automatic*/) { return notBuilt(__func__); }
int OptavoCam::SetPropertyValue(CAPTURE_PROPETIES /*id*/, long /*value*/, int /*automatic*/) { return notBuilt(__func__); }
int OptavoCam::GetPropertyRange(CAPTURE_PROPETIES /*id*/, long& /*minimum*/, long& /*maximum*/, long& /*step*/, long& /*defaultValue*/, long& /*flags*/) { return notBuilt(__func__); }
