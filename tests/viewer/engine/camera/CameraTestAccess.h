// Reaches a tile camera's private state, so that a test can set up the
// camera it needs (a maker's MIPI camera, a stored profile, a format list)
// without driving a whole start-up, and read what a call changed.
#pragma once

#include "Camera.h"

struct CameraTestAccess {
  static utils::OptavoCam*& handle(Camera& camera) { return camera.handle; }
  static utils::CameraInfo& info(Camera& camera) { return *camera.info; }
  static utils::OpFormat& currentFormat(Camera& camera) { return camera.currentFormat; }
  static std::vector<utils::DeviceListData>& deviceList(Camera& camera) { return camera.deviceList; }
  static std::vector<utils::OpFormat>& formatList(Camera& camera) { return camera.formatList; }
  static CameraCaptureThread& captureThread(Camera& camera) { return *camera.captureThread; }
  static QJsonObject& ospProfile(Camera& camera) { return camera.ospProfile; }
  static QJsonObject& activeProfile(Camera& camera) { return camera.activeProfile; }
  static QJsonObject& firmwareManifest(Camera& camera) { return camera.firmwareManifest; }
  static bool& pendingControls(Camera& camera) { return camera.pendingControls; }
  static bool& pendingFormat(Camera& camera) { return camera.pendingFormat; }
  static CameraTaskQueue& tasks(Camera& camera) { return camera.tasks; }
  static PhotoSaverThread* photoSaver(Camera& camera) { return camera.photoSaver; }

  // Runs a private step of the camera as its code would.
  static void initCamera(Camera& camera) { camera.initCamera(); }
#ifndef OPTAVO_DEMO_BUILD
  // The demo build has no information step.
  static void getCameraInfo(Camera& camera) { camera.getCameraInfo(); }
#endif
  static int setFormat(Camera& camera, utils::OpFormat format) { return camera.setFormat(format); }
  static void onCameraInit(Camera& camera) { camera.onCameraInit(); }
  static void runTask(Camera& camera, std::function<void()> task) { camera.runTask(std::move(task)); }
  static void startCaptureThread(Camera& camera) { camera.startCaptureThread(); }
  // The current format read under the camera's state lock (from a task).
  static utils::OpFormat lockedCurrentFormat(Camera& camera) {
    std::lock_guard<std::mutex> lock(camera.stateMutex);
    return camera.currentFormat;
  }

  // Firmware updates.
  static QString& lastUVCImage(Camera& camera) { return camera.lastUVCImage; }
  static QString downloadProgressText(double progress) { return utils::downloadProgressText(progress); }
  static void uvcDownloaderReplyProgress(Camera& camera, qlonglong read, qlonglong total, double progress) {
    camera.uvcDownloaderReplyProgress(read, total, progress);
  }
  static void ispDownloaderReplyProgress(Camera& camera, qlonglong read, qlonglong total, double progress) {
    camera.ispDownloaderReplyProgress(read, total, progress);
  }
};
