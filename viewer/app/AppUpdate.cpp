/*
 * Decides which update a viewer takes and whether the downloaded file matches its manifest record.
 * The Package chosen by packageFor has to be passed on to matchesSha256, which picks the digest
 * member through digestKey; a different value would compare the file with the other package's
 * digest. The functions keep no state between calls.
 */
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
  // An installed version containing "beta" with betaUpdate false is a change of channel, so it
  // gets the full installer even when it is recent enough.
  const bool installedBeta = installedVersion.contains(QLatin1String("beta"));
  return installedBeta == betaUpdate ? Package::Incremental : Package::Full;
}

QString digestKey(Package package) {
  return package == Package::Full ? QStringLiteral("sha256") : QStringLiteral("update_sha256");
}

bool matchesSha256(const QString& path, const QJsonObject& record, Package package, QString* reason) {
  static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]{64}$"));
  const QString key = digestKey(package);
  const QJsonValue member = record.value(key);
  if (member.isUndefined()) {
    *reason = QStringLiteral("the update manifest gives no \"%1\" for it").arg(key);
    return false;
  }
  // A member that is not a string turns into an empty one and is refused by the digit check.
  const QString expected = member.toString();
  if (!hexDigits.match(expected).hasMatch()) {
    *reason = QStringLiteral("its \"%1\" in the update manifest is not 64 hex digits").arg(key);
    return false;
  }
  QFile file(path);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  // addData reads the device to its end and returns false if it could not.
  if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
    *reason = QStringLiteral("it cannot be read");
    return false;
  }
  // toHex gives lower-case digits, hence the lowering of the expected value.
  if (hash.result().toHex() != expected.toLower().toLatin1()) {
    *reason = QStringLiteral("its SHA-256 differs from the update manifest's \"%1\"").arg(key);
    return false;
  }
  return true;
}

SaveTarget saveTarget(QString path, const QString& defaultSuffix) {
  if (!path.endsWith(defaultSuffix)) path += QLatin1Char('.') + defaultSuffix;
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  // With the suffix "bin", "/fw" becomes "/fw.bin": the slash is at 0, so the folder is "/" and
  // the name "fw.bin". Without a slash the index is -1, and mid(0) keeps the whole path as the
  // name.
  const QString folder = slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : path.left(slash);
  return {folder, path.mid(slash + 1)};
}

}  // namespace appupdate
