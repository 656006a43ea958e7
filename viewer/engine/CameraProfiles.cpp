#include "Camera.h"

// Placeholder: profiles and the on-sensor profile are being written.
void Camera::setDefaultProfile(int) {}
void Camera::editProfileName(int, QString) {}
void Camera::addProfile(QString) {}
void Camera::deleteProfile(int) {}
void Camera::saveProfile(int, QString) {}
void Camera::exportProfile(int, QString) {}
void Camera::importProfile(QString) {}
void Camera::activateProfile(int) {}
bool Camera::isProfileAvailable(int) { return false; }
void Camera::saveOSPProfile(QString) {}
void Camera::activateOSPProfile() {}
void Camera::clearOSPProfile() {}
void Camera::enableOSPProfile() {}
void Camera::disableOSPProfile() {}
