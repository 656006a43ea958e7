#include "Camera.h"

#include <QThread>

#include <spdlog/spdlog.h>

// Placeholder: the object itself, device selection, start-up, formats and
// stream state are being written; until then the camera is made and wired as
// it will be, and every other method does nothing.

Camera::Camera(int tileIndex, OptavosdkAdapter* libraryAdapter, ProfileController* profiles, QObject* parent)
    : QObject(parent), cameraIdx(tileIndex), adapter(libraryAdapter), profileController(profiles) {
  if (adapter)
    handle = OptavosdkAdapter::callOr<utils::OptavoCam*>(nullptr, adapter->fpOcCreateOptavoCamDevice);
  info = std::make_unique<utils::CameraInfo>();
  renderer = new CameraFrameRenderer(cameraIdx);
  renderer->setParent(this);
  captureThread = new CameraCaptureThread(handle, adapter, renderer, formatNames, fps, cameraIdx);
  connect(captureThread, &QThread::finished, this, &Camera::onCameraClosed, Qt::QueuedConnection);
  connect(captureThread, &CameraCaptureThread::RecordBroke, this, &Camera::onRecordBroke,
          Qt::QueuedConnection);
  connect(captureThread, &CameraCaptureThread::CameraInit, this, &Camera::onCameraInit, Qt::QueuedConnection);
  connect(captureThread, &CameraCaptureThread::CameraStatusChanged, this, &Camera::onCameraStatusChanged,
          Qt::QueuedConnection);
}

Camera::~Camera() {
  if (captureThread->isRunning()) {
    captureThread->setCameraClose();
    captureThread->wait();
  }
  delete captureThread;
}

void Camera::getDeviceList() {}
QString Camera::getDeviceNameFromList(int) { return {}; }
void Camera::setDeviceWithProfile(int, int) {}
void Camera::onApplicationClosed() {}
QString Camera::getDeviceName() { return {}; }
QString Camera::getDeviceLocation() { return {}; }
void Camera::clickSetFormat(int, int) {}
void Camera::setCameraStop() {}
void Camera::setCameraClose() {}
void Camera::onCameraStatusChanged(utils::OP_CAM_STATUS value) {
  status = value;
  emit cameraStatusChanged(cameraIdx, value);
}
void Camera::onRecordBroke() { emit recordBroke(); }
void Camera::onCameraInit() {}
void Camera::onCameraClosed() {}
void Camera::runTask(std::function<void()> task) { tasks.run(std::move(task)); }
bool Camera::taskPending() const { return tasks.pending(); }
bool Camera::libraryReady() const { return adapter && handle && !taskPending(); }
void Camera::postStatus(utils::OP_CAM_STATUS value) {
  status = value;
  // Through the GUI thread's event queue like the capture thread's reports,
  // so that every report arrives in the order it was made.
  QMetaObject::invokeMethod(
      this, [this, value] { onCameraStatusChanged(value); }, Qt::QueuedConnection);
}
void Camera::initCamera() {}
int Camera::openCamera() { return -1; }
int Camera::closeCamera() { return -1; }
int Camera::getProfileOpFormat(QJsonObject, std::vector<utils::OpFormat>, utils::OpFormat&) { return -1; }
void Camera::getCameraFormat() {}
int Camera::setFormat(utils::OpFormat) { return -1; }
void Camera::closeCaptureThread() {}
void Camera::startCaptureThread() {}
