/*
 * Answers the profile loading and applying calls with notBuilt's result for the method's name;
 * path and JSON go unread.
 */
#include "OptavoCam.h"
#include "NotBuilt.h"

int OptavoCam::LoadProfileSetting(const char* /*json*/) { return notBuilt(__func__); }
int OptavoCam::LoadProfileSettingFromPath(const char* /*path*/) { return notBuilt(__func__); }
int OptavoCam::SetProfileStreamingConfig() { return notBuilt(__func__); }
int OptavoCam::SetProfileControlConfig() { return notBuilt(__func__); }
