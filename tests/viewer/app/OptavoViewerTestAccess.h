// Reaches the controller's cameras, so that a test can make a tile stream or
// emit a camera's signals as the camera would.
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
};
