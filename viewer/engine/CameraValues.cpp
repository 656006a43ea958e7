#include "Camera.h"

// Placeholder: information and current values are being written.
void Camera::getCameraInfo() {}
void Camera::getCameraValue() {}
void Camera::getUVCValue() {}
void Camera::getISPValue() {}
int Camera::aeModeToIndex(utils::AE_MODE_STATUS) { return 0; }
utils::AE_MODE_STATUS Camera::indexToAeMode(int) { return ::MANUAL_EXP; }
