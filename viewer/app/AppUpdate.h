// The application update's rules, apart from the controller so that tests
// can hold them against tables: which channel of the update manifest is
// read, whether the update is the full installer or the incremental package,
// whether a downloaded file may be started, and where a firmware file saved
// by the user goes.
#pragma once

#include <QJsonObject>
#include <QString>

namespace appupdate {

// "optavoviewer_windows_x64_beta" when the beta channel is chosen, else
// "optavoviewer_windows_x64".
QString channelKey(bool betaUpdate);

enum class Package { Full, Incremental };

// Full, unless the installed version is at least the channel's
// "support_update_min_version" and the update keeps the channel ("beta" in
// the installed version and betaUpdate agree): then incremental.
Package packageFor(const QString& installedVersion, const QJsonObject& channel, bool betaUpdate);

// The channel member that gives the SHA-256 of a package's file: "sha256"
// for the full installer ("url"), "update_sha256" for the incremental
// package ("update_url").
QString digestKey(Package package);

// Whether the file at `path`, downloaded as `package`, may be started: the
// record carries the package's digest member (digestKey) of 64 hex digits,
// in either case, equal to the file's SHA-256. When not, *reason says why.
bool matchesSha256(const QString& path, const QJsonObject& record, Package package, QString* reason);

// Where downloadAsFile saves: `path` with "." and the suffix added unless it
// already ends with the suffix (case-sensitive), split at its last "/" into
// the folder and the file name. A file right under the root keeps "/" as its
// folder; a path without "/" has an empty folder.
struct SaveTarget {
  QString folder;
  QString fileName;
};
SaveTarget saveTarget(QString path, const QString& defaultSuffix);

}  // namespace appupdate
