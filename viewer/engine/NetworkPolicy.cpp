#include "NetworkPolicy.h"

#include <QSettings>
#include <QVariant>
#include <QtGlobal>

#include <spdlog/spdlog.h>

namespace network {

bool allowConnectNetwork() {
  const QSettings ini(QStringLiteral("./settings.ini"), QSettings::IniFormat);
  const QVariant value = ini.value(QStringLiteral("NETWORK_REQUEST"));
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

QUrl resolveOnServer(const QString& pathOrUrl) {
  const QUrl server = downloadServer();
  if (server.isEmpty()) {
    return {};
  }
  const QUrl given(pathOrUrl);
  if (!given.isRelative()) {
    return given;
  }
  // A server given without a trailing slash is a folder all the same:
  // "http://host/fw" + "a.img" is "http://host/fw/a.img".
  QUrl base = server;
  if (!base.path().endsWith(QLatin1Char('/'))) {
    base.setPath(base.path() + QLatin1Char('/'));
  }
  return base.resolved(given);
}

}  // namespace network
