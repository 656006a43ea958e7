#include "OptavoCam.h"
#include "NotBuilt.h"

int OptavoCam::GenI2CRead(uint8_t /*slave*/, uint8_t /*regLength*/, uint16_t /*reg*/, uint16_t /*length*/, uint8_t* /*data*/) { return notBuilt(__func__); }
int OptavoCam::GenI2CWrite(uint8_t /*slave*/, uint8_t /*regLength*/, uint16_t /*reg*/, uint16_t /*length*/, uint8_t* /*data*/) { return notBuilt(__func__); }
int OptavoCam::LinuxI2CRead(uint8_t /*slave*/, uint8_t /*regLength*/, uint16_t /*reg*/, uint16_t /*length*/, uint8_t* /*data*/) { return notBuilt(__func__); }
int OptavoCam::LinuxI2CWrite(uint8_t /*slave*/, uint8_t /*regLength*/, uint16_t /*reg*/, uint16_t /*length*/, uint8_t* /*data*/) { return notBuilt(__func__); }
int OptavoCam::UVC_AP1302_I2C_Read(uint16_t /*reg*/, uint16_t& /*value*/) { return notBuilt(__func__); }
int OptavoCam::UVC_AP1302_I2C_Write(uint16_t /*reg*/, uint16_t /*value*/) { return notBuilt(__func__); }
int OptavoCam::AdvReadSensorRegister(uint16_t /*sensorSlave*/, uint16_t /*reg*/, uint16_t& /*value*/) { return notBuilt(__func__); }
int OptavoCam::AdvWriteSensorRegister(uint16_t /*sensorSlave*/, uint16_t /*reg*/, uint16_t /*value*/) { return notBuilt(__func__); }
int OptavoCam::V4L2_Read(v4l2_control& /*control*/) { return notBuilt(__func__); }
int OptavoCam::V4L2_Write(v4l2_control /*control*/) { return notBuilt(__func__); }
