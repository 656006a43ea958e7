/*
 * Identity, version and timestamp queries that log their name through notBuilt and leave output
 * arguments unwritten; the int ones return -1.
 */
#include "OptavoCam.h"
#include "NotBuilt.h"

int OptavoCam::GetOptavoCamDeviceName(char* /*name*/) { return notBuilt(__func__); }
int OptavoCam::GetDeviceHardwareID(char* /*text*/) { return notBuilt(__func__); }
// With no return value, the -1 is dropped: the log line is the sole sign of failure, and speed
// keeps the caller's value.
void OptavoCam::GetDeviceSpeed(_USB_DEVICE_SPEED& /*speed*/) { notBuilt(__func__); }
int OptavoCam::GetUniqueSensorID(char* /*text*/) { return notBuilt(__func__); }
int OptavoCam::GetSensorUID(uint8_t* /*uid*/) { return notBuilt(__func__); }
int OptavoCam::GetUSBFirmwareVersion(char* /*text*/) { return notBuilt(__func__); }
// Both overloads log the same name, since __func__ carries no parameter types.
int OptavoCam::GetUSBFirmwareVersion(uint8_t* /*version*/) { return notBuilt(__func__); }
int OptavoCam::GetQAMSFirmwareVersion(char* /*text*/) { return notBuilt(__func__); }
int OptavoCam::GetSerialNumber(std::string& /*serial*/) { return notBuilt(__func__); }
int OptavoCam::GetPortNumber() { return notBuilt(__func__); }
int OptavoCam::GetCapability() { return notBuilt(__func__); }
int OptavoCam::ResetUVC() { return notBuilt(__func__); }
int OptavoCam::ReadTimeStamp(uint32_t& /*frameCount*/, uint32_t& /*timeStamp*/) { return notBuilt(__func__); }
