// One file fetched over HTTP or HTTPS into a folder, with progress, the
// file's absolute path on success, or a failure.
//
// Only http and https URLs are fetched; redirects are followed only when they
// keep or raise the scheme's safety (http to http or https, https to https),
// at most kMaxRedirects in all; TLS errors are never ignored. A file name
// (given, or the URL's last path segment) that is empty, "." or "..", or that
// holds a path separator, fails without a request. Every request first asks
// network::requestAllowed().
//
// Users connect the signals before startDownload(), which may report a
// failure before it returns. Exactly one of sigDownloadFinished and
// sigDownloadFailed follows, unless cancelDownload() was called (then none,
// and the partial file stays). The tool releases itself (deleteLater) once it
// has reported or was canceled, so users hold it in a QPointer. GUI thread
// only; one tool serves one download.
#pragma once

#include <QFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkReply;

class DownloadTool : public QObject {
  Q_OBJECT

 public:
  // Redirects followed in all, by the network layer and by the tool.
  static constexpr int kMaxRedirects = 10;
  // A transfer without progress for this long is aborted.
  static constexpr int kTransferTimeoutMs = 5000;

  DownloadTool(const QString& url, const QString& saveFolder, const QString& fileName,
               QObject* parent = nullptr);
  ~DownloadTool() override;

  void startDownload();
  void cancelDownload();

 signals:
  // progress = bytesRead / totalBytes (negative when totalBytes is -1, not
  // finite when it is 0). Only the body of a 2xx answer is reported.
  void sigProgress(qlonglong bytesRead, qlonglong totalBytes, double progress);
  void sigDownloadFinished(const QString& absolutePath);
  void sigDownloadFailed();

 private slots:
  void httpFinished();
  void httpReadyRead();
  void networkReplyProgress(qint64 bytesReceived, qint64 bytesTotal);

 private:
  void startRequest(const QUrl& requestedUrl);
  void fail();
  void finish(const QString& absolutePath);

  QString url_;
  QString saveFolder_;
  QString fileName_;
  QUrl currentUrl_;
  QNetworkAccessManager manager_;
  QPointer<QNetworkReply> reply_;
  std::unique_ptr<QFile> file_;
  bool canceled_ = false;
  // Redirects followed so far, by the network layer and by the tool.
  int redirects_ = 0;
  // A write to the file failed (a full disk).
  bool writeFailed_ = false;
  // Set once the tool has reported or was canceled.
  bool done_ = false;
};
