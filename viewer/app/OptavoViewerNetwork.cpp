// The manifests of the download server and the controller's own downloads:
// the application update and a firmware file saved where the user chose.
//
// Every request goes to the configured download server only, and only when
// network::requestAllowed() agrees; otherwise the fetch says why in the log
// and hands the QML an empty manifest, which leaves its previous one in
// place. TLS errors are never ignored (no handler for them).
//
// A manifest fetch is bounded like a download: it follows at most
// DownloadTool::kMaxRedirects redirects, a transfer without progress
// for DownloadTool::kTransferTimeoutMs is aborted, and so is a body larger
// than kMaxManifestBytes (checked against the announced length and against
// what arrives, as it arrives). Either ends in the failure path of a fetch
// that could not connect.
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <spdlog/spdlog.h>

#include "AppUpdate.h"
#include "DownloadTool.h"
#include "NetworkPolicy.h"
#include "OptavoViewer.h"
#include "Utils.h"

namespace {

QString setupFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/setup");
}

// Far above any real manifest; a larger body is not a manifest of ours.
constexpr qint64 kMaxManifestBytes = 1024 * 1024;

// Set on a reply once it is refused for its size.
constexpr char kRefusedProperty[] = "optavoManifestRefused";

// Whether the reply's body is announced or found larger than the bound.
bool tooLarge(const QNetworkReply* reply) {
  const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
  return reply->bytesAvailable() > kMaxManifestBytes ||
         (announced.isValid() && announced.toLongLong() > kMaxManifestBytes);
}

// Marks the reply refused for its size and says so in the log, once.
void refuse(QNetworkReply* reply) {
  if (reply->property(kRefusedProperty).toBool()) return;
  reply->setProperty(kRefusedProperty, true);
  spdlog::warn("The manifest {} is larger than {} bytes; it is not read",
               reply->url().toString().toStdString(), kMaxManifestBytes);
}

// The finished reply's body as a JSON document, empty when the body is not
// JSON. False, with the failure line logged, when the fetch failed (also
// when it was refused for its size or given up for a stalled transfer).
bool readManifest(QNetworkReply* reply, const char* successLine, QJsonDocument& document) {
  // A body that arrived whole before its size was noticed is refused here.
  if (reply->error() == QNetworkReply::NoError && tooLarge(reply)) refuse(reply);
  if (reply->error() != QNetworkReply::NoError || reply->property(kRefusedProperty).toBool()) {
    spdlog::info("Can't connect Korvalin Cloud");
    return false;
  }
  spdlog::info("{}", successLine);
  document = QJsonDocument::fromJson(reply->readAll());
  return true;
}

QByteArray compact(const QJsonDocument& document) {
  return document.isEmpty() ? QByteArray() : document.toJson(QJsonDocument::Compact);
}

}  // namespace

void OptavoViewer::checkUpdate() {
  fetchManifest("Start to check update", "/.optavoviewer/.optavoviewer.json",
                &OptavoViewer::checkUpdateFinished, &OptavoViewer::updateInfoChanged);
}

void OptavoViewer::checkFirmwareList() {
  fetchManifest("Start to check firmware update", "/.optavoviewer/.firmware_list.json",
                &OptavoViewer::checkFirmwareListFinished, &OptavoViewer::firmwareListChanged);
}

void OptavoViewer::fetchManifest(const char* startLine, const char* path,
                                 void (OptavoViewer::*finished)(QNetworkReply*),
                                 void (OptavoViewer::*changed)(QByteArray)) {
  spdlog::info("{}", startLine);
  if (!network::requestAllowed()) {
    emit(this->*changed)(QByteArray());
    return;
  }
  if (!networkManager) {
    networkManager = new QNetworkAccessManager(QCoreApplication::instance());
    networkManager->setTransferTimeout(DownloadTool::kTransferTimeoutMs);
  }
  // Redirects are followed as a download follows them: never to a less safe
  // scheme, and at most DownloadTool::kMaxRedirects in all (the network
  // layer's own bound is far higher).
  QNetworkRequest request(network::onServer(QLatin1String(path)));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(DownloadTool::kMaxRedirects);
  QNetworkReply* reply = networkManager->get(request);
  // Each reply is handled on its own; several fetches may be in flight.
  connect(reply, &QNetworkReply::finished, this, [this, reply, finished] { (this->*finished)(reply); });
  // The reply holds at most twice the bound (room to find a body larger
  // than the bound), and a body announced or found larger ends the transfer
  // at once, so a large body is never held in memory. The abort is queued:
  // the reply is inside its own signal here.
  reply->setReadBufferSize(2 * kMaxManifestBytes);
  const auto refuseWhenTooLarge = [reply] {
    if (!tooLarge(reply)) return;
    QObject::disconnect(reply, &QNetworkReply::metaDataChanged, nullptr, nullptr);
    QObject::disconnect(reply, &QIODevice::readyRead, nullptr, nullptr);
    refuse(reply);
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
  };
  connect(reply, &QNetworkReply::metaDataChanged, reply, refuseWhenTooLarge);
  connect(reply, &QIODevice::readyRead, reply, refuseWhenTooLarge);
}

void OptavoViewer::checkUpdateFinished(QNetworkReply* reply) {
  QJsonDocument document;
  if (readManifest(reply, "Fetch update config file completed", document)) {
    updateManifest = document.object();
    emit updateInfoChanged(compact(document));
  } else {
    emit updateInfoChanged(QByteArray());
  }
  reply->deleteLater();
}

void OptavoViewer::checkFirmwareListFinished(QNetworkReply* reply) {
  QJsonDocument document;
  emit firmwareListChanged(readManifest(reply, "Fetch firmware update config file completed", document)
                               ? compact(document)
                               : QByteArray());
  reply->deleteLater();
}

// ---------------------------------------------------------------------------
// Application update

void OptavoViewer::runAppUpdater() {
  const QString folder = setupFolder();
  QFile::remove(folder + QStringLiteral("/optavoviewersetup.zip"));
  const QJsonObject channel = updateManifest.value(appupdate::channelKey(getBetaUpdate())).toObject();
  spdlog::info("Start to download OptavoViewer_{}",
               channel.value(QStringLiteral("version")).toString().toStdString());
  const bool full = appupdate::packageFor(QCoreApplication::applicationVersion(), channel, getBetaUpdate()) ==
                    appupdate::Package::Full;
  const QString url = channel.value(full ? QStringLiteral("url") : QStringLiteral("update_url")).toString();
  startDownload(url, folder,
                full ? QStringLiteral("optavoviewersetup.exe") : QStringLiteral("optavoviewersetup.zip"),
                &OptavoViewer::appUpdaterReplyProgress, &OptavoViewer::appUpdaterFinished,
                &OptavoViewer::appUpdaterFailed);
}

void OptavoViewer::appUpdaterReplyProgress(qlonglong, qlonglong, double progress) {
  emit updaterReplyProgress(utils::downloadProgressText(progress));
}

void OptavoViewer::appUpdaterFailed() {
  spdlog::info("Download failed!");
  emit updaterFailed();
}

void OptavoViewer::appUpdaterFinished(const QString& path) {
  emit updaterReplyProgress(QStringLiteral("100"));
  spdlog::info("Download completed!");
  QTimer::singleShot(50, this, [this, path] { startAppUpdate(path); });
}

void OptavoViewer::startAppUpdate(const QString& path) {
  // The rule again, with the settings and the manifest of this moment.
  const bool beta = getBetaUpdate();
  const QJsonObject channel = updateManifest.value(appupdate::channelKey(beta)).toObject();
  const appupdate::Package package =
      appupdate::packageFor(QCoreApplication::applicationVersion(), channel, beta);
  const bool full = package == appupdate::Package::Full;
  // Code from the network runs only when the manifest vouches for it, with
  // the digest member of the package that was downloaded.
  QString reason;
  if (!appupdate::matchesSha256(path, channel, package, &reason)) {
    spdlog::error("The downloaded update {} is not started: {}", path.toStdString(), reason.toStdString());
    emit updaterFailed();
    return;
  }
  // The updater is the one installed beside this program, never one found in
  // the working folder.
  const QString program =
      full ? path : QCoreApplication::applicationDirPath() + QStringLiteral("/OptavoViewerUpdater.exe");
  if (!QProcess::startDetached(program, {})) spdlog::info("Cannot start {}", program.toStdString());
  QCoreApplication::quit();
}

// ---------------------------------------------------------------------------
// A firmware file saved where the user chose

#ifdef OPTAVO_DEMO_BUILD
void OptavoViewer::downloadAsFile(QString url, QString path, QString defaultSuffix, QString filter) {
  // The demo asks for the target file itself, starting from the proposed
  // name in the download folder.
  path = saveDialog(tr("Save File"),
                    getDownloadPath() + QLatin1Char('/') + path + QLatin1Char('.') + defaultSuffix, filter);
  if (path.isEmpty()) return;
#else
void OptavoViewer::downloadAsFile(QString url, QString path, QString defaultSuffix) {
#endif
  const appupdate::SaveTarget target = appupdate::saveTarget(path, defaultSuffix);
  startDownload(url, target.folder, target.fileName, &OptavoViewer::onDownloaderReplyProgress,
                &OptavoViewer::onDownloaderFinished, &OptavoViewer::onDownloaderFailed);
}

void OptavoViewer::startDownload(const QString& url, const QString& folder, const QString& fileName,
                                 void (OptavoViewer::*progress)(qlonglong, qlonglong, double),
                                 void (OptavoViewer::*finished)(const QString&),
                                 void (OptavoViewer::*failed)()) {
  // The tool releases itself once it has reported.
  auto* tool = new DownloadTool(url, folder, fileName);
  connect(tool, &DownloadTool::sigProgress, this, progress);
  connect(tool, &DownloadTool::sigDownloadFinished, this, finished);
  connect(tool, &DownloadTool::sigDownloadFailed, this, failed);
  tool->startDownload();
}

void OptavoViewer::onDownloaderReplyProgress(qlonglong, qlonglong, double progress) {
  emit downloaderReplyProgress(utils::downloadProgressText(progress));
}

void OptavoViewer::onDownloaderFinished(const QString&) { emit downloaderFinished(0); }

void OptavoViewer::onDownloaderFailed() {
  spdlog::info("Download firmware failed!");
  emit downloaderFinished(-1);
}
