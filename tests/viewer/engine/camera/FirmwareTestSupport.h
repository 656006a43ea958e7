// What the firmware-update tests of the tile camera share.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>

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

// For updates whose library calls are fakes: the updater checks the real
// file's length against the header that the library's header reader gives,
// so the fake reader fills in a complete version-2 header
// (fillCompleteHeader) and the file on disk holds that many bytes
// (completeImageFile).
inline constexpr quint32 kImageContent = 256;

inline void fillCompleteHeader(OpHeader& header) {
  header.headerVersion = 2;
  header.contentOffset = sizeof(OpHeader);
  header.contentLength = kImageContent;
}

inline QString completeImageFile() {
  static QTemporaryDir dir;
  static const QString path = [] {
    const QString file = dir.filePath(QStringLiteral("bootdata.bin"));
    QFile out(file);
    if (out.open(QIODevice::WriteOnly)) out.write(QByteArray(sizeof(OpHeader) + kImageContent, 'Z'));
    return file;
  }();
  return path;
}

}  // namespace firmwaretest
