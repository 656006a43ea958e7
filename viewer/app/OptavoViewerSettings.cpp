// The controller's settings methods. Nothing is cached: each opens the store
// afresh, so the camera engine reads what the QML wrote a moment ago.
#include <QDir>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>

#include <spdlog/spdlog.h>

#include "AppUpdate.h"
#include "NetworkPolicy.h"
#include "OptavoViewer.h"
#include "Settings.h"

namespace {

// QSettings() finds its file by the organisation and application names, so startup::setIdentity()
// has to run before these helpers. A missing key reads as an empty text.
QString textOf(const char* key) { return QSettings().value(QLatin1String(key)).toString(); }
// A missing key and a text that is not a number both give 0, just like a stored 0.
int intOf(const char* key) { return QSettings().value(QLatin1String(key)).toInt(); }
// A missing key is false; of stored texts, the empty one, "0" and "false" are false and others
// true.
bool boolOf(const char* key) { return QSettings().value(QLatin1String(key)).toBool(); }
void store(const char* key, const QVariant& value) { QSettings().setValue(QLatin1String(key), value); }

// A boolean setter's line ends with the value as an integer, "1" or "0".
void storeLogged(const char* key, const char* line, bool value) {
  // The integer is needed because spdlog would print a bool as "true" or "false".
  spdlog::info("{} {}", line, value ? 1 : 0);
  store(key, value);
}

}  // namespace

QString OptavoViewer::getImagePath() { return textOf("imagePath"); }
QString OptavoViewer::getVideoPath() { return textOf("videoPath"); }

// An empty path is stored as it is and read back empty until the next start, when writeDefaults()
// puts the pictures folder in.
void OptavoViewer::setImagePath(QString path) {
  spdlog::info("Set save image path to {}", path.toStdString());
  store("imagePath", path);
}

void OptavoViewer::setVideoPath(QString path) {
  spdlog::info("Set save video path to {}", path.toStdString());
  store("videoPath", path);
}

QString OptavoViewer::getDownloadPath() {
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
#ifdef OPTAVO_DEMO_BUILD
  // The demo has no fallback folder: its save dialogs find their own.
  return downloads;
#else
  // QDir takes an empty path for the working folder, which exists; without the first test the
  // empty text would be returned.
  if (!downloads.isEmpty() && QDir(downloads).exists()) return downloads;
  return QDir::currentPath();
#endif
}

QString OptavoViewer::getSettingValue(QString setting) {
  // Address keys take this way to get their placeholder when nothing is stored; another key
  // without a value gives an empty text.
  if (settings::isAddressKey(setting)) return settings::address(setting);
  return QSettings().value(setting).toString();
}

int OptavoViewer::getGridTool() { return intOf("gridTool"); }
int OptavoViewer::getEnableViewer() { return intOf("enableViewer"); }
int OptavoViewer::getImageFormat() { return intOf("imageFormat"); }
#ifndef OPTAVO_DEMO_BUILD
int OptavoViewer::getPreferredFormat() { return intOf("preferredFormat"); }
#endif
void OptavoViewer::setGridTool(int tool) { store("gridTool", tool); }
void OptavoViewer::setEnableViewer(int viewer) { store("enableViewer", viewer); }
void OptavoViewer::setImageFormat(int format) { store("imageFormat", format); }
#ifndef OPTAVO_DEMO_BUILD
// The range is checked by the reader: -1 is stored as it is, and Camera::initCamera() then uses
// MJPG. A running stream keeps its format.
void OptavoViewer::setPreferredFormat(int preferredFormat) { store("preferredFormat", preferredFormat); }
#endif

bool OptavoViewer::getAutoRefresh() { return boolOf("autoRefresh"); }
bool OptavoViewer::getAutoCheckUpdate() { return boolOf("autoCheckUpdate"); }
bool OptavoViewer::getPopUpUpdate() { return boolOf("popUpUpdate"); }
bool OptavoViewer::getBetaUpdate() { return boolOf("betaUpdate"); }

void OptavoViewer::setAutoRefresh(bool autoRefresh) {
  storeLogged("autoRefresh", "Set auto refresh to", autoRefresh);
}
void OptavoViewer::setAutoCheckUpdate(bool autoCheckUpdate) {
  storeLogged("autoCheckUpdate", "Set auto check update to", autoCheckUpdate);
}
void OptavoViewer::setPopUpUpdate(bool popUpUpdate) {
  storeLogged("popUpUpdate", "Set pop-up notifications to", popUpUpdate);
}
void OptavoViewer::setBetaUpdate(bool betaUpdate) {
  storeLogged("betaUpdate", "Set beta updates to", betaUpdate);
}

#ifndef OPTAVO_DEMO_BUILD
bool OptavoViewer::allowConnectNetwork() { return network::allowConnectNetwork(); }
#endif

// Before a manifest has been fetched, or when it lacks the channel or version, the lookups yield
// empty objects and an empty text is stored, replacing an earlier skipped version.
void OptavoViewer::setSkipVersion() {
  store("skipVersion", updateManifest.value(appupdate::channelKey(getBetaUpdate()))
                           .toObject()
                           .value(QStringLiteral("version"))
                           .toString());
}
