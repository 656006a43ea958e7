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
// file on disk as the library would before it writes it, so the file is a
// complete version-2 boot-data image (completeImageFile), and a fake header
// reader fills in the same header (fillCompleteHeader).
inline constexpr quint32 kImageContent = 256;

inline void fillCompleteHeader(OpHeader& header) {
  header.headerVersion = 2;
  header.contentOffset = sizeof(OpHeader);
  header.contentLength = kImageContent;
}

// A file of the test's own temporary folder holding `bytes`.
inline QString testFile(const QString& name, const QByteArray& bytes) {
  static QTemporaryDir dir;
  const QString file = dir.filePath(name);
  QFile out(file);
  if (out.open(QIODevice::WriteOnly)) out.write(bytes);
  return file;
}

inline QString completeImageFile() {
  QByteArray image(sizeof(OpHeader) + kImageContent, 'Z');
  OpHeader header{};
  fillCompleteHeader(header);
  image[0] = static_cast<char>(header.headerVersion);
  for (int i = 0; i < 2; ++i) image[1 + i] = static_cast<char>(header.contentOffset >> (8 * i));
  for (int i = 0; i < 4; ++i) image[138 + i] = static_cast<char>(header.contentLength >> (8 * i));
  return testFile(QStringLiteral("bootdata.bin"), image);
}

// A USB-controller image the library would write: "CY", an executable
// image of the normal type, one section of `words` words at 0x40000000,
// the end section (entry 0x40000000) and the checksum of the words.
inline QByteArray controllerImage(int words = 64) {
  QByteArray bytes("CY\x1c\xb0", 4);
  const auto putLe32 = [&bytes](quint32 value) {
    for (int i = 0; i < 4; ++i) bytes.append(static_cast<char>(value >> (8 * i)));
  };
  putLe32(static_cast<quint32>(words));
  putLe32(0x40000000);
  quint32 sum = 0;
  for (int i = 0; i < words; ++i) {
    const quint32 word = 0x01000193u * static_cast<quint32>(i + 1);
    sum += word;
    putLe32(word);
  }
  putLe32(0);
  putLe32(0x40000000);
  putLe32(sum);
  return bytes;
}

// A valid USB-controller image on disk, named `name`.
inline QString controllerImageFile(const QString& name) { return testFile(name, controllerImage()); }

}  // namespace firmwaretest
