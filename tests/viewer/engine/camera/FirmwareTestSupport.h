// What the firmware-update tests of the tile camera share.
#pragma once

#include <QList>
#include <QObject>

#include "Camera.h"

namespace firmwaretest {

// The values of a camera's int signal as they reach the test's thread (the
// updater-finished signals come from the tile's tasks on other threads).
class Received {
 public:
  Received(Camera& camera, void (Camera::*signal)(int)) {
    QObject::connect(&camera, signal, &camera, [this](int value) { values_.append(value); });
  }
  QList<int> values() const { return values_; }
  int size() const { return static_cast<int>(values_.size()); }

 private:
  QList<int> values_;
};

inline QList<int> intsOf(const Received& received) { return received.values(); }

}  // namespace firmwaretest
