/*
 * Sets up the camera handle and releases its device descriptor, while the other session calls
 * return notBuilt's result.
 */
#include "OptavoCam.h"
#include "NotBuilt.h"

#include <algorithm>

#include "platform/Platform.h"

OptavoCam::OptavoCam() { std::fill(std::begin(i2cBuses_), std::end(i2cBuses_), -1); }

OptavoCam::OptavoCam(uint8_t videoNumber) : OptavoCam() { selected_dev_idx = videoNumber; }

OptavoCam::~OptavoCam() { Close(); }

int OptavoCam::Open(int /*index*/) { return notBuilt(__func__); }
int OptavoCam::Close() {
  if (deviceFd_ >= 0) optavo::platform().close(deviceFd_);
  // Back at -1, a repeated Close, such as the destructor's, skips the descriptor.
  deviceFd_ = -1;
  return 0;
}
int OptavoCam::GstClose() { return notBuilt(__func__); }
int OptavoCam::GetSubaddress() { return notBuilt(__func__); }
