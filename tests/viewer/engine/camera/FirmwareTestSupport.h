// What the firmware-update tests of the tile camera share.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSignalSpy>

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

// The first arguments of the signals a spy caught, as ints.
inline QList<int> intsOf(const QSignalSpy& spy) {
  QList<int> values;
  for (const QList<QVariant>& arguments : spy) values.append(arguments.at(0).toInt());
  return values;
}

// The product name in the sensor firmware files the tests make.
inline const QByteArray kProduct = "OPTAVO-AP1302-AR1335";

}  // namespace firmwaretest
