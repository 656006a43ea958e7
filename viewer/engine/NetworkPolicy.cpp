/*
 * Decides whether a request may go out and builds its address. requestAllowed first needs a usable
 * URL from downloadServer and, outside the demo build, the ini switch as well. The settings are
 * looked up again on each call rather than kept here.
 */
#include "NetworkPolicy.h"

#include <QSettings>
#include <QVariant>
#include <QtGlobal>

#include <spdlog/spdlog.h>

namespace network {

bool allowConnectNetwork() {
  const QSettings ini(QStringLiteral("./settings.ini"), QSettings::IniFormat);
  const QVariant value = ini.value(QStringLiteral("NETWORK_REQUEST"));
  // A value from the ini file arrives as text, and QVariant reads "false" and "0" as false; a word
  // such as "no" still allows requests.
  if (!value.isValid() || value.isNull() || value.toBool()) {
    return true;
  }
  spdlog::info("Disabled ./settings.ini/NETWORK_REQUEST");
  return false;
}

QUrl downloadServer() {
  QString text = qEnvironmentVariable(kDownloadServerEnv).trimmed();
  if (text.isEmpty()) {
    text = QSettings().value(QLatin1String(kDownloadServerKey)).toString().trimmed();
  }
  if (text.isEmpty()) {
    return {};
  }
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme();
  // An address without a scheme fails here: "localhost:8080" parses with "localhost" as its scheme
  // and no host.
  if (!url.isValid() || url.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    spdlog::error("The download server \"{}\" is not an http or https URL", text.toStdString());
    return {};
  }
  return url;
}

bool requestAllowed() {
  if (downloadServer().isEmpty()) {
    spdlog::info("No download server configured (setting \"{}\" or {}): no network request",
                 kDownloadServerKey, kDownloadServerEnv);
    return false;
  }
#ifdef OPTAVO_DEMO_BUILD
  // The demo has no "./settings.ini" switch.
  return true;
#else
  return allowConnectNetwork();
#endif
}

QUrl onServer(const QString& path) {
  QUrl url = downloadServer();
  if (url.isEmpty()) {
    return {};
  }
  QString base = url.path(QUrl::FullyEncoded);
  // Trailing slashes go so that the join has just one: "/optavo/" and "x.json" give
  // "/optavo/x.json".
  while (base.endsWith(QLatin1Char('/'))) {
    base.chop(1);
  }
  const QString tail = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
  url.setPath(base + tail, QUrl::TolerantMode);
  return url;
}

}  // namespace network
