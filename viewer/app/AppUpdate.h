// The application update's rules, apart from the controller so that tests
// can hold them against tables: which channel of the update manifest is
// read, whether the update is the full installer or the incremental package,
// and whether a downloaded file may be started.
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

// Whether the file at `path` may be started: the record carries a "sha256"
// member of 64 hex digits equal to the file's SHA-256. When not, *reason
// says why.
bool matchesSha256(const QString& path, const QJsonObject& record, QString* reason);

}  // namespace appupdate
