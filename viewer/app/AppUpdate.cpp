#include "AppUpdate.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

#include "Utils.h"

namespace appupdate {

QString channelKey(bool betaUpdate) {
  return betaUpdate ? QStringLiteral("optavoviewer_windows_x64_beta")
                    : QStringLiteral("optavoviewer_windows_x64");
}

Package packageFor(const QString& installedVersion, const QJsonObject& channel, bool betaUpdate) {
  const QString minimum = channel.value(QStringLiteral("support_update_min_version")).toString();
  if (utils::versionCompare(installedVersion.toStdString(), minimum.toStdString()) < 0) return Package::Full;
  const bool installedBeta = installedVersion.contains(QLatin1String("beta"));
  return installedBeta == betaUpdate ? Package::Incremental : Package::Full;
}

bool matchesSha256(const QString& path, const QJsonObject& record, QString* reason) {
  static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]{64}$"));
  const QJsonValue member = record.value(QStringLiteral("sha256"));
  if (member.isUndefined()) {
    *reason = QStringLiteral("the update manifest gives no \"sha256\" for it");
    return false;
  }
  const QString expected = member.toString();
  if (!hexDigits.match(expected).hasMatch()) {
    *reason = QStringLiteral("its \"sha256\" in the update manifest is not 64 hex digits");
    return false;
  }
  QFile file(path);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
    *reason = QStringLiteral("it cannot be read");
    return false;
  }
  if (hash.result().toHex() != expected.toLower().toLatin1()) {
    *reason = QStringLiteral("its SHA-256 differs from the update manifest's \"sha256\"");
    return false;
  }
  return true;
}

}  // namespace appupdate
