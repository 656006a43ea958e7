/*
 * Answers the OSP profile calls by handing the called method's name to notBuilt and returning its
 * result; output arguments stay unwritten.
 */
#include "OptavoCam.h"
#include "NotBuilt.h"

int OptavoCam::GetOSPProfile(OpSensorProfile* /*profile*/) { return notBuilt(__func__); }
int OptavoCam::SetOSPProfile(OpSensorProfile /*profile*/) { return notBuilt(__func__); }
int OptavoCam::CheckOSPProfile() { return notBuilt(__func__); }
int OptavoCam::GotoSaveOSPProfile(uint8_t /*command*/) { return notBuilt(__func__); }
int OptavoCam::GetOSPProfileConfig(std::string& /*json*/) { return notBuilt(__func__); }
