// Capture modes written as text ("MJPG 1920x1080@30"), the library call that
// sets one, and the stream states a tile reported: what tests of the tile
// camera script and compare.
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <vector>

#include "Utils.h"

namespace modes {

// "MJPG 1920x1080@30" -> a mode.
inline utils::OpFormat mode(const QString& text) {
  static const QStringList names{"NONE", "YUY2", "UYVY", "NV12", "MJPG"};
  const QStringList parts = text.split(QRegularExpression(QStringLiteral("[ x@]")));
  utils::OpFormat format;
  format.format = static_cast<utils::OP_IMAGE_FORMAT>(names.indexOf(parts[0]));
  format.width = static_cast<uint16_t>(parts[1].toUInt());
  format.height = static_cast<uint16_t>(parts[2].toUInt());
  format.framerate = static_cast<uint16_t>(parts[3].toUInt());
  return format;
}

inline std::vector<utils::OpFormat> list(const QStringList& texts) {
  std::vector<utils::OpFormat> formats;
  for (const QString& text : texts) formats.push_back(mode(text));
  return formats;
}

// The fake library's record of the call that sets the mode.
inline QString setFormatCall(const QString& text) {
  const utils::OpFormat format = mode(text);
  return QStringLiteral("OcSetCaptureFormat(cam, %1x%2@%3/%4)")
      .arg(format.width)
      .arg(format.height)
      .arg(format.framerate)
      .arg(static_cast<int>(format.format));
}

// The states of a spy on cameraStatusChanged (tile, state), in order, from
// the signal `from` on.
inline QList<int> statuses(const QSignalSpy& spy, int from = 0) {
  QList<int> states;
  for (int i = from; i < spy.size(); ++i) states.append(spy.at(i).at(1).toInt());
  return states;
}

}  // namespace modes
