// A tile camera on the scripted library fakes, with its log captured: the
// test sets the camera's info (a maker's MIPI camera, a USB camera of another
// maker) through CameraTestAccess and scripts the calls it wants to fail.
#pragma once

#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <memory>

#include "Camera.h"
#include "CameraTestAccess.h"
#include "FakeSdk.h"
#include "LogCapture.h"
#include "ProfileController.h"

struct CameraRig {
  using A = OptavosdkAdapter;

  explicit CameraRig(bool isOptavoCam = true, bool isMipi = false) {
    camera = std::make_unique<Camera>(0, &adapter, &profiles);
    info().isOptavoCam = isOptavoCam;
    info().isMipi = isMipi;
    sdk.clearCalls();
  }
  ~CameraRig() { CameraTestAccess::tasks(*camera).drain(); }

  utils::CameraInfo& info() { return CameraTestAccess::info(*camera); }
  utils::ISPControls& controls() { return info().controls; }

  // Log lines as "level message", at info level and above.
  QStringList lines() const {
    QStringList shown;
    for (const QString& line : log.lines())
      if (!line.startsWith(QLatin1String("debug ")) && !line.startsWith(QLatin1String("trace ")))
        shown.append(line);
    return shown;
  }

  doubles::LogCapture log;
  OptavosdkAdapter adapter;
  doubles::FakeSdk sdk{adapter};
  ProfileController profiles;
  std::unique_ptr<Camera> camera;
};

// The arguments of every emission of a spy, one text per emission, "a, b".
inline QStringList emissions(const QSignalSpy& spy) {
  QStringList texts;
  for (const QList<QVariant>& arguments : spy) {
    QStringList parts;
    for (const QVariant& argument : arguments) {
      if (argument.metaType() == QMetaType::fromType<QStringList>())
        parts.append(QString::number(argument.toStringList().size()) + QStringLiteral(" lines"));
      else if (argument.metaType() == QMetaType::fromType<bool>())
        parts.append(argument.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
      else if (argument.metaType() == QMetaType::fromType<uint8_t>())
        parts.append(QString::number(argument.value<uint8_t>()));
      else if (argument.metaType() == QMetaType::fromType<uint16_t>())
        parts.append(QString::number(argument.value<uint16_t>()));
      else if (argument.metaType() == QMetaType::fromType<uint32_t>())
        parts.append(QString::number(argument.value<uint32_t>()));
      else if (argument.metaType() == QMetaType::fromType<utils::CAPTURE_PROPETIES>())
        parts.append(QString::number(argument.value<utils::CAPTURE_PROPETIES>()));
      else
        parts.append(argument.toString());
    }
    texts.append(parts.join(QStringLiteral(", ")));
  }
  return texts;
}
