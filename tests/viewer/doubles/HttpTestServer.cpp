/*
 * Starts a Python server as a child process and talks to it through its pipes. The constructor
 * waits for the first output line, which must be the port; the lines after it are taken as
 * requests. port_ stays 0 on each failing path, and that is what isRunning() tests.
 */
#include "HttpTestServer.h"

#include <QDeadlineTimer>
#include <QtGlobal>

#include "WaitLimit.h"

namespace doubles {

namespace {

void clearProxyVariables() {
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                           "ALL_PROXY", "NO_PROXY"}) {
    qunsetenv(name);
  }
}

}  // namespace

HttpTestServer::HttpTestServer(const QString& root, const QString& certificate, const QString& key)
    : tls_(!certificate.isEmpty()) {
  clearProxyVariables();
  QStringList arguments{QStringLiteral(OPTAVO_HTTP_TEST_SERVER), QStringLiteral("--root"), root};
  if (tls_) {
    arguments << QStringLiteral("--cert") << certificate << QStringLiteral("--key") << key;
  }
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(QStringLiteral("python3"), arguments);
  // Python's start alone took 17 s on a crowded machine: the limits only
  // keep a server that never answers from hanging the test.
  const QDeadlineTimer deadline(optavo_test::waitMs(60000));
  // One deadline covers both waits, so time spent on starting is taken off the time left for the
  // port line.
  if (!process_.waitForStarted(static_cast<int>(deadline.remainingTime()))) {
    error_ = QStringLiteral("python3 did not start: ") + process_.errorString();
    return;
  }
  // Output may arrive in pieces, so this waits for a whole line. It also ends when the process
  // exits or time runs out; the line read next is then empty or partial.
  while (!process_.canReadLine() && !deadline.hasExpired() &&
         process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
  }
  const QByteArray line = process_.readLine().trimmed();
  bool ok = false;
  const uint port = line.toUInt(&ok);
  // An empty line fails the conversion. The range check comes before the cast to 16 bits, which
  // would turn 65537 into port 1.
  if (!ok || port == 0 || port > 65535) {
    error_ = QStringLiteral("the test server did not report its port: ") + QString::fromUtf8(line);
    return;
  }
  port_ = static_cast<quint16>(port);
}

HttpTestServer::~HttpTestServer() {
  if (process_.state() == QProcess::NotRunning) return;
  // Closing the pipe gives the server end of file on its standard input, its chance to leave by
  // itself. It is killed only after the limit, and the second wait collects the ended process.
  process_.closeWriteChannel();
  if (!process_.waitForFinished(optavo_test::waitMs(20000))) {
    process_.kill();
    process_.waitForFinished(optavo_test::waitMs(20000));
  }
}

QString HttpTestServer::url() const {
  return QStringLiteral("%1://127.0.0.1:%2").arg(tls_ ? "https" : "http").arg(port_);
}

// Waits until 20 ms pass without new output, then takes the whole lines. Reading empties the pipe,
// so requests_ keeps the earlier lines and each call returns the full list. An unfinished line
// stays buffered for the next call.
QStringList HttpTestServer::requests() {
  // The server prints a request's line before it answers, so the line of
  // every request a client saw an answer to is already in the pipe.
  while (process_.waitForReadyRead(20)) {
  }
  while (process_.canReadLine()) {
    requests_ << QString::fromUtf8(process_.readLine().trimmed());
  }
  return requests_;
}

bool HttpTestServer::makeSelfSignedCertificate(const QString& folder, QString* error) {
  QProcess openssl;
  // Merged channels bring what openssl writes to standard error into the readAll() of the failure
  // text.
  openssl.setProcessChannelMode(QProcess::MergedChannels);
  // -nodes leaves the key without a passphrase, so nothing has to prompt for one. The address is
  // also given as subjectAltName, where TLS clients look for the name to match.
  openssl.start(
      QStringLiteral("openssl"),
      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
       QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
       QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
       folder + QStringLiteral("/key.pem"), QStringLiteral("-out"), folder + QStringLiteral("/cert.pem")});
  if (!openssl.waitForFinished(optavo_test::waitMs(60000)) || openssl.exitStatus() != QProcess::NormalExit ||
      openssl.exitCode() != 0) {
    *error = QStringLiteral("openssl failed: ") + openssl.errorString() + QLatin1Char(' ') +
             QString::fromUtf8(openssl.readAll());
    return false;
  }
  return true;
}

}  // namespace doubles
