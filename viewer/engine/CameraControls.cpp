#include "Camera.h"

// Placeholder: controls and register access are being written.
void Camera::setUVCMode(bool) {}
void Camera::setPropertyValue(utils::CAPTURE_PROPETIES, bool, long) {}
void Camera::setUVCDefault() {}
void Camera::setISPDefault() {}
void Camera::setISPTemperature(double) {}
void Camera::setISPAutoWhiteBalance(bool) {}
void Camera::setISPAutoExposure(int) {}
void Camera::setISPExposureTime(int) {}
void Camera::setISPExposureGain(int) {}
void Camera::setISPGamma(double) {}
void Camera::setISPSaturation(double) {}
void Camera::setISPContrast(double) {}
void Camera::setISPSharping(double) {}
void Camera::setISPDenoise(double) {}
void Camera::setISPBacklightComp(double) {}
void Camera::setISPBrightness(double) {}
void Camera::setISPJpegQual(int) {}
void Camera::setISPFlickMode(int) {}
void Camera::setISPFilter(int) {}
void Camera::setISPZoom(double) {}
void Camera::setISPPan(double) {}
void Camera::setISPTilt(double) {}
bool Camera::setISPFlip(int) { return false; }
QString Camera::getThroughPut() { return {}; }
bool Camera::setThroughPut(QString) { return false; }
QString Camera::getMaxFPS() { return {}; }
bool Camera::setMaxFPS(QString) { return false; }
QString Camera::getGenI2CRead(QString, QString, QString, QString) { return {}; }
bool Camera::setGenI2CWrite(QString, QString, QString, QString, QString) { return false; }
QString Camera::getSensorReg(QString, QString) { return {}; }
bool Camera::setSensorReg(QString, QString, QString) { return false; }
QString Camera::getAP1302I2CRead(QString) { return {}; }
bool Camera::setAP1302I2CRead(QString, QString) { return false; }
