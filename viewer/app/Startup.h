// The start-up steps the viewer's main shares with the whole-viewer
// benchmark, so that both run the same program: the application's identity
// (which also names its settings file) and the QML engine's context.
// Korvalin_8_Cam_Demo compiles them again under OPTAVO_DEMO_BUILD: its own
// identity and root screen, no painted item.
#pragma once

#include <qqml.h>
#include <QCoreApplication>
#include <QLatin1String>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QString>
#include <QUrl>

#ifndef OPTAVO_DEMO_BUILD
#include "ImagePaintItem.h"
#endif
#include "Logger.h"
#include "OptavoViewer.h"
#include "Settings.h"
#include "Utils.h"

namespace startup {

#ifdef OPTAVO_DEMO_BUILD
inline constexpr char kVersion[] = "24.02.1";
inline constexpr char kApplicationName[] = "Korvalin_8_Cam_Demo";
inline constexpr char kRootUrl[] = "qrc:/qml/Demo.qml";
#else
inline constexpr char kVersion[] = "24.11.1";
inline constexpr char kApplicationName[] = "OptavoViewer";
inline constexpr char kRootUrl[] = "qrc:/qml/main_linux.qml";
#endif

// Name, version and organisation; before the application object is made.
inline void setIdentity() {
  QCoreApplication::setApplicationVersion(QLatin1String(kVersion));
  QCoreApplication::setOrganizationName(QStringLiteral("Korvalin"));
  QCoreApplication::setApplicationName(QLatin1String(kApplicationName));
  QCoreApplication::setOrganizationDomain(
      settings::address(QLatin1String(settings::kOrganizationDomain.key)));
}

// The controller and the log as the QML's context properties, and the types
// of com.korvalin.util; before the root screen is loaded.
inline void setUpEngine(QQmlApplicationEngine& engine, OptavoViewer& optavoViewer, Logger& logger) {
  engine.rootContext()->setContextProperty(QStringLiteral("optavoViewer"), &optavoViewer);
  qmlRegisterUncreatableMetaObject(utils::staticMetaObject, "com.korvalin.util", 1, 0, "Utils",
                                   QStringLiteral("Error: only enums"));
#ifndef OPTAVO_DEMO_BUILD
  qmlRegisterType<ImagePaintItem>("com.korvalin.util", 1, 0, "ImagePaintItem");
#endif
  engine.rootContext()->setContextProperty(QStringLiteral("logger"), &logger);
}

}  // namespace startup
