// Reaches the controller's cameras, so that a test can make a tile stream or
// emit a camera's signals as the camera would, and its download handlers.
#pragma once

#include "Camera.h"
#include "OptavoViewer.h"

struct OptavoViewerTestAccess {
  static Camera& camera(OptavoViewer& viewer, int tile) { return *viewer.cameras.at(std::size_t(tile)); }
  static int focusViewer(const OptavoViewer& viewer) { return viewer.focusViewer; }
  static const Camera* focusCamera(const OptavoViewer& viewer) { return viewer.focusCamera; }
  static int applicationClosedReceivers(const OptavoViewer& viewer) {
    return viewer.receivers(SIGNAL(applicationClosed()));
  }
  // A progress report of the application-update and of the file download.
  static void appUpdaterProgress(OptavoViewer& viewer, double progress) {
    viewer.appUpdaterReplyProgress(0, 0, progress);
  }
  static void downloaderProgress(OptavoViewer& viewer, double progress) {
    viewer.onDownloaderReplyProgress(0, 0, progress);
  }
};
