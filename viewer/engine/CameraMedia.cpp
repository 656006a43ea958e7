#include "Camera.h"

// Placeholder: photo and recording requests are being written.
void Camera::takePhoto() {}
void Camera::takeVideo() {}
void Camera::stopTakeVideo() {}
