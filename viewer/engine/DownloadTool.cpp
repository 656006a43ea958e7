#include "DownloadTool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "NetworkPolicy.h"

namespace {

bool isHttp(const QUrl& url) {
  const QString scheme = url.scheme();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// A redirect keeps or raises the safety of the scheme: http to http or https,
// https to https only.
bool redirectKeepsSafety(const QUrl& from, const QUrl& to) {
  if (!isHttp(to)) {
    return false;
  }
  return from.scheme() == QLatin1String("http") || to.scheme() == QLatin1String("https");
}

// The URL path's last segment, fully decoded. Split before decoding, so that
// an encoded "/" ("a%2Fb") stays in the name, where the name check refuses it.
QString lastSegment(const QUrl& url) {
  const QString path = url.path(QUrl::FullyEncoded);
  return QUrl::fromPercentEncoding(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toUtf8());
}

// A file name must name a file inside the save folder.
bool isSafeFileName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/'));
}

}  // namespace

DownloadTool::DownloadTool(const QString& url, const QString& saveFolder, const QString& fileName,
                           QObject* parent)
    : QObject(parent), url_(url), saveFolder_(saveFolder), fileName_(fileName) {}

DownloadTool::~DownloadTool() {
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
  }
}

void DownloadTool::startDownload() {
  const QUrl url = QUrl::fromUserInput(url_, QString(), QUrl::DefaultResolution);
  if (!url.isValid() || !isHttp(url) || url.host().isEmpty()) {
    fail();
    return;
  }
  const QString fileName = fileName_.isEmpty() ? lastSegment(url) : fileName_;
  if (!isSafeFileName(fileName)) {
    fail();
    return;
  }
  // Checked before the folder is touched: an older file stays when no
  // request may be sent.
  if (!network::requestAllowed()) {
    fail();
    return;
  }
  QString folder = saveFolder_;
  if (folder.isEmpty()) {
    folder = QCoreApplication::applicationDirPath() + QStringLiteral("/tmp");
  }
  if (!QFileInfo(folder).isDir()) {
    QDir().mkpath(folder);
  }
  const QString path = folder + QLatin1Char('/') + fileName;
  if (QFileInfo::exists(path)) {
    QFile::remove(path);
  }
  file_ = std::make_unique<QFile>(path);
  if (!file_->open(QIODevice::WriteOnly)) {
    file_.reset();
    fail();
    return;
  }
  startRequest(url);
}

void DownloadTool::cancelDownload() {
  canceled_ = true;
  if (reply_) {
    reply_->abort();
  } else if (!done_) {
    // Nothing in flight: nothing will report, so release now.
    done_ = true;
    deleteLater();
  }
}

void DownloadTool::startRequest(const QUrl& requestedUrl) {
  currentUrl_ = requestedUrl;
  canceled_ = false;
  manager_.setTransferTimeout(kTransferTimeoutMs);
  QNetworkRequest request(requestedUrl);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaxRedirects - redirects_);
  reply_ = manager_.get(request);
  connect(reply_, &QNetworkReply::finished, this, &DownloadTool::httpFinished);
  connect(reply_, &QIODevice::readyRead, this, &DownloadTool::httpReadyRead);
  connect(reply_, &QNetworkReply::downloadProgress, this, &DownloadTool::networkReplyProgress);
  // Redirects the network layer follows count towards the bound.
  connect(reply_, &QNetworkReply::redirected, this, [this](const QUrl& to) {
    ++redirects_;
    currentUrl_ = to;
  });
}

void DownloadTool::httpReadyRead() {
  if (!file_ || !reply_) {
    return;
  }
  const QByteArray data = reply_->readAll();
  if (!writeFailed_ && file_->write(data) != data.size()) {
    // A full disk: the transfer ends here and fails.
    writeFailed_ = true;
    QMetaObject::invokeMethod(reply_, &QNetworkReply::abort, Qt::QueuedConnection);
  }
}

void DownloadTool::networkReplyProgress(qint64 bytesReceived, qint64 bytesTotal) {
  // The body of an answer other than 2xx (an error page, a redirect's note)
  // is not the file: it is no progress, so a failed download never reports
  // itself complete first.
  const QVariant status = reply_ ? reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
  if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
    return;
  }
  emit sigProgress(bytesReceived, bytesTotal,
                   static_cast<double>(bytesReceived) / static_cast<double>(bytesTotal));
}

void DownloadTool::httpFinished() {
  QNetworkReply* reply = reply_;
  reply_ = nullptr;
  if (reply) {
    reply->deleteLater();
  }
  QString path;
  if (file_) {
    path = file_->fileName();
    // The last buffered bytes must reach the disk too; a write that failed
    // fails the download instead of leaving a short file behind.
    if (!file_->flush()) {
      writeFailed_ = true;
    }
    file_->close();
    file_.reset();
  }
  if (canceled_) {
    done_ = true;
    deleteLater();
    return;
  }
  // A final answer other than 2xx (a 300 or 304 the network layer does not
  // follow) carries no file either.
  const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
  const QVariant target = reply ? reply->attribute(QNetworkRequest::RedirectionTargetAttribute) : QVariant();
  if (!reply || reply->error() != QNetworkReply::NoError || writeFailed_ ||
      (target.isNull() && (status < 200 || status > 299))) {
    QFile::remove(path);
    fail();
    return;
  }
  if (!target.isNull()) {
    const QUrl next = currentUrl_.resolved(target.toUrl());
    if (redirects_ >= kMaxRedirects || !redirectKeepsSafety(currentUrl_, next)) {
      QFile::remove(path);
      fail();
      return;
    }
    ++redirects_;
    file_ = std::make_unique<QFile>(path);
    if (!network::requestAllowed() || !file_->open(QIODevice::WriteOnly)) {
      file_.reset();
      QFile::remove(path);
      fail();
      return;
    }
    startRequest(next);
    return;
  }
  finish(QFileInfo(path).absolutePath() + QLatin1Char('/') + QFileInfo(path).fileName());
}

void DownloadTool::fail() {
  done_ = true;
  emit sigDownloadFailed();
  deleteLater();
}

void DownloadTool::finish(const QString& absolutePath) {
  done_ = true;
  emit sigDownloadFinished(absolutePath);
  deleteLater();
}
