#include "Camera.h"

// Placeholder: firmware downloads and updates are being written.
void Camera::runUVCUpdater(QString) {}
void Camera::manualRunUVCUpdater(QString) {}
void Camera::rescueUVC(QString) {}
void Camera::retryUVCDownloader() {}
void Camera::runISPUpdater(QString) {}
void Camera::manualRunISPUpdater(QString) {}
int Camera::getMiniFormat(utils::OpFormat&) { return -1; }
void Camera::onSenosrUpdaterReplyProgress(int) {}
void Camera::onSensorUpdaterFinished(int) {}
void Camera::onUVCUpdaterReplyProgress(int) {}
void Camera::onUVCUpdaterFinished(int) {}
