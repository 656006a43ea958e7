// The viewer's one rule for network access.
//
// Every request the viewer makes (a download, each redirect the download tool
// follows by hand, each manifest fetch) asks requestAllowed() first. A request
// needs a configured download server and the "./settings.ini" switch
// NETWORK_REQUEST not set to false; otherwise nothing is sent and the reason is
// logged.
//
// The download server is a key of its own in the viewer's settings store
// (never written by the start-up defaults); the environment variable
// OPTAVO_DOWNLOAD_SERVER, scheme included, overrides it.
#pragma once

#include <QString>
#include <QUrl>

namespace network {

// Settings key of the download server's address.
inline constexpr char kDownloadServerKey[] = "downloadServer";
// Environment variable that overrides the settings key.
inline constexpr char kDownloadServerEnv[] = "OPTAVO_DOWNLOAD_SERVER";

// Whether "./settings.ini" (in the working folder) allows network requests:
// true without the file, without the key or with a null value; false, with
// the line "Disabled ./settings.ini/NETWORK_REQUEST" logged, when the key
// reads as false. The controller's allowConnectNetwork() answers with this.
bool allowConnectNetwork();

// The configured download server (environment first, then the settings
// store), or an empty URL when none is configured or the text is not a valid
// absolute http or https URL.
QUrl downloadServer();

// Whether a request may be sent now: a download server is configured and
// allowConnectNetwork() is true. Logs why not when it returns false.
bool requestAllowed();

// The download server followed by `path` ("/.optavoviewer/x.json"): the
// path is appended to the server's own path, so a server configured as
// "https://host/optavo" answers at "https://host/optavo/.optavoviewer/x.json".
// Empty when no server is configured.
QUrl onServer(const QString& path);

}  // namespace network
