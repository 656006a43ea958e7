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

bool OptavoCam::cameraOpen(const char* function, int line) {
  if (deviceFd_ >= 0) return true;
  optavo::oplog().error("[%s][%d] No camera is open", function, line);
  return false;
}

void OptavoCam::resetSession() {
  header_addr = 0x54;
  deviceFd_ = -1;
  isMipi_ = false;
  productName_.clear();
  selected_dev_idx = -1;
  i2c_idx = -1;
  i2c_subaddr.clear();
  subdevicePath_.clear();
  devicePath_.clear();
  isQAMS_ = false;
  shortPacket_ = false;
  uyvySeen_ = false;
  flipAtOpen_ = FLIP_NORMAL;
  headerVersion_ = -1;
  std::fill(std::begin(fuseWords_), std::end(fuseWords_), 0);
}

OptavoCam::SavedSession::SavedSession(OptavoCam& c)
    : cam(c),
      bus(c.i2c_idx),
      mipi(c.isMipi_),
      qams(c.isQAMS_),
      headerAddress(c.header_addr),
      headerVersion(c.headerVersion_) {}

OptavoCam::SavedSession::~SavedSession() {
  cam.i2c_idx = bus;
  cam.isMipi_ = mipi;
  cam.isQAMS_ = qams;
  cam.header_addr = headerAddress;
  cam.headerVersion_ = headerVersion;
}

bool OptavoCam::listEmpty() {
  std::lock_guard<std::mutex> lock(listMutex_);
  return cameraList_.empty();
}

int OptavoCam::Open(int index) {
  // Whatever this handle had open goes first: pipeline stopped and freed,
  // node closed, and nothing of that camera kept.
  if (pipeline_ || deviceFd_ >= 0)
    Close();
  else
    resetSession();

  DeviceInfo entry;
  {
    std::lock_guard<std::mutex> lock(listMutex_);
    if (index < 0 || static_cast<size_t>(index) >= cameraList_.size()) {
      OPLOG_ERROR("No camera at list position %d", index);
      return -1;
    }
    entry = cameraList_[static_cast<size_t>(index)];
  }

  const std::string devicePath = "/dev/video" + std::to_string(entry.videoNumber);
  const int fd = optavo::platform().open(devicePath.c_str(), O_RDWR | O_NONBLOCK);
  if (fd < 0) {
    optavo::oplog().error("Error opening device");
    OPLOG_ERROR("Error opening device");
    return -1;
  }
  deviceFd_ = fd;
  devicePath_ = devicePath;
  isMipi_ = entry.kind == 'm';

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

OptavoCam::PipelineParts OptavoCam::takePipeline() {
  std::lock_guard<std::mutex> lock(pipelineMutex_);
  PipelineParts parts{pipeline_, source_, appsink_, nvvidconvNvmm_, nvvidconvCpu_, converter_};
  pipeline_ = nullptr;
  source_ = nullptr;
  appsink_ = nullptr;
  nvvidconvNvmm_ = nullptr;
  nvvidconvCpu_ = nullptr;
  converter_ = nullptr;
  pullTarget_.reset();
  state_ = GST_STATE_VOID_PENDING;
  pendingState_ = GST_STATE_VOID_PENDING;
  lastStateChange_ = GST_STATE_CHANGE_FAILURE;
  return parts;
}

void OptavoCam::releasePipeline(const PipelineParts& parts) {
  // Elements inside the pipeline belong to it; an element that never made
  // it into the pipeline (a failed build) holds its own reference, which is
  // ours. Those go first, while the pipeline still keeps the others alive.
  GstElement* elements[] = {parts.source, parts.appsink, parts.nvmm, parts.cpu, parts.converter};
  for (GstElement* element : elements) {
    if (!element || GST_OBJECT_PARENT(element) != nullptr) continue;
    if (g_object_is_floating(element)) gst_object_ref_sink(element);
    gst_object_unref(element);
  }
  if (g_object_is_floating(parts.pipeline)) gst_object_ref_sink(parts.pipeline);
  gst_object_unref(parts.pipeline);
}

int OptavoCam::GstClose() {
  if (!pipeline_) return 0;
  try {
    // A pull running on another thread keeps its own references; stopping
    // the pipeline ends its wait.
    const PipelineParts parts = takePipeline();
    if (gst_element_set_state(parts.pipeline, GST_STATE_NULL) == GST_STATE_CHANGE_FAILURE ||
        gst_element_get_state(parts.pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE) ==
            GST_STATE_CHANGE_FAILURE)
      OPLOG_ERROR("Failed to set pipeline to GST_STATE_NULL");
    releasePipeline(parts);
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
  // Nothing of the closed camera stays: later calls that need a camera
  // fail instead of acting on this one.
  const int fd = deviceFd_;
  resetSession();
  if (fd < 0) {
    OPLOG_ERROR("Invalid file descriptor");
    return -1;
  }
  if (optavo::platform().close(fd) != 0) {
    OPLOG_ERROR("Error closing file descriptor: %s", std::strerror(errno));
    return -1;
  }
  return 0;
}
