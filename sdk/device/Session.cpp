// The camera session: open one entry of the device list, close it again.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "OpLog.h"
#include "OptavoCam.h"
#include "platform/Platform.h"

OptavoCam::OptavoCam() { std::fill(std::begin(i2cBuses_), std::end(i2cBuses_), -1); }

OptavoCam::OptavoCam(uint8_t videoNumber) : OptavoCam() { selected_dev_idx = videoNumber; }

OptavoCam::~OptavoCam() { Close(); }

int OptavoCam::Open(int index) {
  i2c_idx = -1;
  i2c_subaddr.clear();

  if (index < 0 || static_cast<size_t>(index) >= cameraList_.size()) {
    OPLOG_ERROR("No camera at list position %d", index);
    return -1;
  }
  const DeviceInfo entry = cameraList_[static_cast<size_t>(index)];
  isMipi_ = entry.kind == 'm';

  // A handle opens one node at a time.
  if (deviceFd_ >= 0) {
    optavo::platform().close(deviceFd_);
    deviceFd_ = -1;
  }
  devicePath_ = "/dev/video" + std::to_string(entry.videoNumber);
  deviceFd_ = optavo::platform().open(devicePath_.c_str(), O_RDWR | O_NONBLOCK);
  if (deviceFd_ < 0) {
    deviceFd_ = -1;
    optavo::oplog().error("Error opening device");
    OPLOG_ERROR("Error opening device");
    return -1;
  }

  isQAMS_ = entry.moduleType == "qams";
  if (isQAMS_)
    OPLOG_INFO("Getvideo Type: QAMS ");
  else
    OPLOG_INFO("Getvideo Type: QAMI ");

  if (isMipi_) {
    i2c_idx = entry.i2c_idx;
    i2c_subaddr = entry.i2c_subaddr;
    subdevicePath_ = entry.subdevice;
    OPLOG_TRACE("Getvideo i2c_idx: %d", i2c_idx);
    OPLOG_TRACE("Getvideo i2c_subaddr: %s", i2c_subaddr.c_str());
    OPLOG_DEBUG("Getvideo subdev: %s", subdevicePath_.c_str());
    if (i2c_idx == -1) OPLOG_ERROR("i2c load or driver not set i2c_idx: %d", i2c_idx);
    if (i2c_subaddr.empty()) OPLOG_ERROR("no i2c sub address");
  } else if (isQAMS_) {
    i2c_subaddr = "0x48";
    shortPacket_ = true;
    char version[16] = {};
    if (GetQAMSFirmwareVersion(version) != 0) OPLOG_ERROR("GetQAMSFirmwareVersion failed");
  } else {
    i2c_subaddr = "0x54";
    uint8_t version[4] = {};
    if (GetUSBFirmwareVersion(version) != 0) {
      OPLOG_ERROR("GetUSBFirmwareVersion failed");
      shortPacket_ = false;
    } else {
      // Controller firmware from 23.12 on takes 256-byte I2C packets.
      shortPacket_ = version[0] > 23 || version[1] > 11;
    }
  }

  CheckHeaderVer();

  selected_dev_idx = entry.videoNumber;
  OPLOG_DEBUG("Open selected_dev_idx: %d", selected_dev_idx);
  productName_ = entry.productName;

  FLIP_MODE flip = FLIP_NORMAL;
  flipAtOpen_ = GetFlipMode(flip) == 0 ? flip : FLIP_NORMAL;

  return isMipi_ ? 1 : 0;
}

int OptavoCam::GetSubaddress() {
  if (i2c_subaddr.empty()) return isQAMS_ ? 0x48 : 0x54;
  try {
    return std::stoi(i2c_subaddr, nullptr, 16);
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    return -1;
  }
}

void OptavoCam::releasePipeline() {
  // Elements inside the pipeline belong to it; an element that never made
  // it into the pipeline (a failed build) holds its own reference, which is
  // ours. Those go first, while the pipeline still keeps the others alive.
  GstElement* elements[] = {source_, appsink_, nvvidconvNvmm_, nvvidconvCpu_, converter_};
  for (GstElement* element : elements) {
    if (!element || GST_OBJECT_PARENT(element) != nullptr) continue;
    if (g_object_is_floating(element)) gst_object_ref_sink(element);
    gst_object_unref(element);
  }
  if (g_object_is_floating(pipeline_)) gst_object_ref_sink(pipeline_);
  gst_object_unref(pipeline_);

  pipeline_ = nullptr;
  source_ = nullptr;
  appsink_ = nullptr;
  nvvidconvNvmm_ = nullptr;
  nvvidconvCpu_ = nullptr;
  converter_ = nullptr;
  state_ = GST_STATE_VOID_PENDING;
  pendingState_ = GST_STATE_VOID_PENDING;
  lastStateChange_ = GST_STATE_CHANGE_FAILURE;
}

int OptavoCam::GstClose() {
  if (!pipeline_) return 0;
  try {
    if (gst_element_set_state(pipeline_, GST_STATE_NULL) == GST_STATE_CHANGE_FAILURE ||
        gst_element_get_state(pipeline_, nullptr, nullptr, GST_CLOCK_TIME_NONE) == GST_STATE_CHANGE_FAILURE)
      OPLOG_ERROR("Failed to set pipeline to GST_STATE_NULL");
    releasePipeline();
    // Lets the driver settle before the node is streamed again.
    optavo::platform().sleepMs(1500);
    return 0;
  } catch (const std::exception&) {
    OPLOG_ERROR("Error closing pipeline.");
    return -1;
  }
}

int OptavoCam::Close() {
  GstClose();
  if (deviceFd_ < 0) {
    OPLOG_ERROR("Invalid file descriptor");
    return -1;
  }
  int fd = deviceFd_;
  deviceFd_ = -1;
  if (optavo::platform().close(fd) != 0) {
    OPLOG_ERROR("Error closing file descriptor: %s", std::strerror(errno));
    return -1;
  }
  return 0;
}
