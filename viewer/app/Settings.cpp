/*
 * Fills gaps in the persistent store at start-up and looks up the maker's addresses with a
 * fallback. The lookups write nothing, so a placeholder never hides an address configured later.
 */
#include "Settings.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

namespace settings {

void writeDefaults() {
  QSettings store;
  const struct {
    const char* key;
    QVariant value;
  } defaults[] = {
      {"imagePath", QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)},
      {"videoPath", QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)},
      {"gridTool", 0},
      {"autoRefresh", true},
      {"autoCheckUpdate", true},
      {"popUpUpdate", true},
      {"betaUpdate", QVariant()},  // from the version, below
      {"imageFormat", 0},
      {"enableViewer", 4},
#ifndef OPTAVO_DEMO_BUILD
      // The demo has no preferred format.
      {"preferredFormat", 0},
#endif
  };
  for (const auto& entry : defaults) {
    const QString key = QLatin1String(entry.key);
    if (key == QLatin1String("betaUpdate")) {
      // Written without looking at the stored value, so the version must be set first; "24.11.1"
      // gives false.
      store.setValue(key, QCoreApplication::applicationVersion().contains(QLatin1String("beta")));
    } else if (store.value(key).toString().isEmpty()) {
      // Stored zeros and false have non-empty texts and are kept: enableViewer 0 does not return
      // to 4.
      store.setValue(key, entry.value);
    }
  }
}

bool isAddressKey(const QString& key) {
  for (const Address& entry : kAddresses)
    if (key == QLatin1String(entry.key)) return true;
  return false;
}

QString address(const QString& key) {
  for (const Address& entry : kAddresses) {
    if (key != QLatin1String(entry.key)) continue;
    // An address stored as an empty text counts as not configured.
    const QString stored = QSettings().value(key).toString();
    return stored.isEmpty() ? QString::fromLatin1(entry.placeholder) : stored;
  }
  return {};
}

}  // namespace settings
