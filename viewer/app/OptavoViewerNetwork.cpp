// The manifests of the download server and the controller's own downloads.
// Not built yet: each method says so in the log and does nothing, so the
// QML keeps its previous manifest and no request is ever made.
#include <spdlog/spdlog.h>

#include "OptavoViewer.h"

void OptavoViewer::checkUpdate() { spdlog::warn("Checking for application updates is not available yet"); }

void OptavoViewer::checkFirmwareList() { spdlog::warn("Fetching the firmware list is not available yet"); }

void OptavoViewer::runAppUpdater() { spdlog::warn("The application update is not available yet"); }

void OptavoViewer::downloadAsFile(QString url, QString path, QString defaultSuffix) {
  Q_UNUSED(url);
  Q_UNUSED(path);
  Q_UNUSED(defaultSuffix);
  spdlog::warn("Saving a firmware file is not available yet");
}
