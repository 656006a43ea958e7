/*
 * Format selection and frame pulls that leave buffer, size and info untouched: each logs its own
 * name through notBuilt and returns -1.
 */
#include "OptavoCam.h"
#include "NotBuilt.h"

int OptavoCam::SetCaptureFormat(OpFormat /*format*/) { return notBuilt(__func__); }
int OptavoCam::SetCaptureFormatVideoConvert(OpFormat /*format*/) { return notBuilt(__func__); }
int OptavoCam::GetRawImageCapture(uint8_t* /*buffer*/, int* /*size*/, uint16_t /*timeoutMs*/) { return notBuilt(__func__); }
int OptavoCam::GetGstBufferImageCapture(GstBuffer*& /*buffer*/, GstVideoInfo& /*info*/, uint16_t /*timeoutMs*/) { return notBuilt(__func__); }
