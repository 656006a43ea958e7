// The download tool and the network rule against a real HTTP(S) server on
// 127.0.0.1: files that arrive whole, failures that leave no file, requests
// that must never be sent, redirects, TLS, and the switches that forbid the
// network.
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

#include "DownloadTool.h"
#include "HttpTestServer.h"
#include "LogCapture.h"
#include "NetworkPolicy.h"
#include "QtTestMain.h"
#include "TmpfsMount.h"

namespace {

const QString kDisabledLine = QStringLiteral("Disabled ./settings.ini/NETWORK_REQUEST");

// The bytes the test server makes up: i % 251.
QByteArray pattern(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What one download reported.
struct Outcome {
  int finished = 0;
  int failed = 0;
  bool failedBeforeStartReturned = false;
  QString path;
  QList<QList<QVariant>> progress;
  qint64 elapsedMs = 0;
  bool released = false;
};

}  // namespace

class DownloadTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  std::unique_ptr<doubles::HttpTestServer> http_;
  std::unique_ptr<doubles::HttpTestServer> https_;
  std::unique_ptr<doubles::LogCapture> log_;
  QString certificate_;
  QList<QSslCertificate> ownCertificate_;
  QList<QSslCertificate> systemCertificates_;
  QString served_;
  QString saved_;
  // Every tool of the current test released itself after it reported.
  bool allReleased_ = true;

  QString path(const QString& name) const { return dir_.filePath(name); }

  // Runs one download to its end (or the timeout) and waits for the tool to
  // release itself.
  Outcome run(const QString& url, const QString& fileName = {}, int timeoutMs = optavo_test::waitMs(60000)) {
    Outcome outcome;
    QPointer<DownloadTool> tool = new DownloadTool(url, saved_, fileName);
    QSignalSpy finished(tool, &DownloadTool::sigDownloadFinished);
    QSignalSpy failed(tool, &DownloadTool::sigDownloadFailed);
    QSignalSpy progress(tool, &DownloadTool::sigProgress);
    QElapsedTimer timer;
    timer.start();
    tool->startDownload();
    outcome.failedBeforeStartReturned = failed.count() == 1;
    // An outcome without a report or without the release fails every
    // caller's checks.
    if (!QTest::qWaitFor([&] { return finished.count() + failed.count() > 0; }, timeoutMs)) return outcome;
    outcome.elapsedMs = timer.elapsed();
    // A second report would arrive through the event loop.
    QTest::qWait(50);
    outcome.finished = finished.count();
    outcome.failed = failed.count();
    if (outcome.finished) outcome.path = finished.first().first().toString();
    outcome.progress = progress;
    outcome.released = QTest::qWaitFor([&] { return tool.isNull(); }, optavo_test::waitMs(20000));
    allReleased_ = allReleased_ && outcome.released;
    return outcome;
  }

  QStringList savedFiles() const { return QDir(saved_).entryList(QDir::Files | QDir::Hidden); }

  void setServer(const QString& url) {
    QSettings().setValue(QLatin1String(network::kDownloadServerKey), url);
  }

  void writeSettingsIni(const QByteArray& text) {
    if (text.isNull()) {
      QFile::remove(QStringLiteral("settings.ini"));
    } else {
      QVERIFY(writeFile(QStringLiteral("settings.ini"), text));
    }
  }

  // Trusts the test's self-signed certificate in the configuration every new
  // connection starts from (the certificate is never accepted in any other way),
  // or the system's authorities only. Both lists are read once: reading and
  // parsing the system's certificates for every test took most of its time.
  void trustCertificate(bool trust) {
    if (systemCertificates_.isEmpty()) systemCertificates_ = QSslConfiguration::systemCaCertificates();
    if (ownCertificate_.isEmpty()) ownCertificate_ = QSslCertificate::fromPath(certificate_);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(trust ? ownCertificate_ : systemCertificates_);
    QSslConfiguration::setDefaultConfiguration(configuration);
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY(QDir::setCurrent(dir_.path()));
    served_ = path("served");
    QVERIFY(QDir().mkpath(served_));
    http_ = std::make_unique<doubles::HttpTestServer>(served_);
    QVERIFY2(http_->isRunning(), qPrintable(http_->error()));
    QString error;
    QVERIFY2(doubles::HttpTestServer::makeSelfSignedCertificate(dir_.path(), &error), qPrintable(error));
    certificate_ = path("cert.pem");
    https_ = std::make_unique<doubles::HttpTestServer>(served_, certificate_, path("key.pem"));
    QVERIFY2(https_->isRunning(), qPrintable(https_->error()));
    QVERIFY2(QSslSocket::supportsSsl(), "Qt has no TLS backend");
    qunsetenv(network::kDownloadServerEnv);
  }

  void init() {
    saved_ = path("saved");
    QDir(saved_).removeRecursively();
    QVERIFY(QDir().mkpath(saved_));
    setServer(http_->url());
    writeSettingsIni(QByteArray());
    trustCertificate(false);
    log_ = std::make_unique<doubles::LogCapture>();
    allReleased_ = true;
  }

  void cleanup() {
    log_.reset();
    QVERIFY(allReleased_);
  }

  // A whole file arrives byte for byte, with progress up to 1, at the path
  // it reports.
  void fileArrivesWhole() {
    QByteArray body(300 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(21);
    for (char& byte : body) byte = static_cast<char>(generator.bounded(256));
    QVERIFY(writeFile(served_ + "/firmware.img", body));

    const Outcome outcome = run(http_->url() + "/firmware.img");
    QCOMPARE(outcome.finished, 1);
    QCOMPARE(outcome.failed, 0);
    QCOMPARE(outcome.path, saved_ + "/firmware.img");
    QCOMPARE(QCryptographicHash::hash(readFile(outcome.path), QCryptographicHash::Sha256),
             QCryptographicHash::hash(body, QCryptographicHash::Sha256));
    QVERIFY(!outcome.progress.isEmpty());
    const QList<QVariant> last = outcome.progress.last();
    QCOMPARE(last.at(0).toLongLong(), qlonglong(body.size()));
    QCOMPARE(last.at(1).toLongLong(), qlonglong(body.size()));
    QCOMPARE(last.at(2).toDouble(), 1.0);

    // A given file name wins over the URL's, and an older file is replaced.
    QVERIFY(writeFile(saved_ + "/Cx3UvcCamera.img", "older"));
    const Outcome named = run(http_->url() + "/firmware.img", "Cx3UvcCamera.img");
    QCOMPARE(named.path, saved_ + "/Cx3UvcCamera.img");
    QCOMPARE(readFile(named.path), body);
  }

  // An HTTP error leaves no file, not even the older one at that path.
  void httpErrorLeavesNoFile() {
    QVERIFY(writeFile(saved_ + "/missing.img", "older"));
    const Outcome outcome = run(http_->url() + "/missing.img");
    QCOMPARE(outcome.failed, 1);
    QCOMPARE(outcome.finished, 0);
    QVERIFY(!outcome.failedBeforeStartReturned);
    QCOMPARE(savedFiles(), QStringList());
    QVERIFY(http_->requests().contains("GET /missing.img"));
    // The server's error page is not the file: none of it counts as
    // progress, so the download never shows itself complete before it fails.
    for (const QList<QVariant>& report : outcome.progress)
      QVERIFY2(report.at(0).toLongLong() == 0, qPrintable(report.at(0).toString()));
  }

  // URLs and names that must fail before any request is sent, and before any
  // file is made outside the save folder.
  void failsWithoutRequest_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("fileName");
    const QString server = http_->url();
    QTest::newRow("URL ending in /") << server + "/folder/" << QString();
    QTest::newRow("file: URL") << "file://" + served_ + "/x.img" << QString();
    QTest::newRow("qrc: URL") << "qrc:/x.img" << QString();
    QTest::newRow("bare path") << served_ + "/x.img" << QString();
    QTest::newRow("ftp: URL") << "ftp://127.0.0.1:" + QString::number(http_->port()) + "/x.img" << QString();
    QTest::newRow("%2e%2e as the name") << server + "/fw/%2e%2e" << QString();
    QTest::newRow("a%2Fb as the name") << server + "/fw/a%2Fb" << QString();
    QTest::newRow("..%2Fescape as the name") << server + "/fw/..%2Fescape.img" << QString();
    QTest::newRow("given name .") << server + "/x.img"
                                  << ".";
    QTest::newRow("given name ..") << server + "/x.img"
                                   << "..";
    QTest::newRow("given name with /") << server + "/x.img"
                                       << "../x.img";
    QTest::newRow("empty URL") << QString() << QString();
  }
  void failsWithoutRequest() {
    QFETCH(QString, url);
    QFETCH(QString, fileName);
    QVERIFY(writeFile(served_ + "/x.img", "served"));
    const QStringList before = http_->requests();
    const Outcome outcome = run(url, fileName);
    QCOMPARE(outcome.failed, 1);
    QCOMPARE(outcome.finished, 0);
    QVERIFY(outcome.failedBeforeStartReturned);
    QCOMPARE(http_->requests(), before);
    QCOMPARE(savedFiles(), QStringList());
    QCOMPARE(QDir(path("")).entryList({"escape.img", "x.img"}, QDir::Files), QStringList());
  }

  // A server that stops sending mid-transfer is given up after the transfer
  // timeout, and the partial file is removed.
  void stallFailsAfterTheTimeout() {
    const Outcome outcome = run(http_->url() + "/stall");
    QCOMPARE(outcome.failed, 1);
    QVERIFY2(outcome.elapsedMs >= 4500 && outcome.elapsedMs < optavo_test::waitMs(30000),
             qPrintable(QString::number(outcome.elapsedMs)));
    QVERIFY(!outcome.progress.isEmpty());
    QCOMPARE(outcome.progress.last().at(1).toLongLong(), 1000000LL);
    QCOMPARE(savedFiles(), QStringList());
  }

  // Without a length the total is -1 and the progress negative (the network
  // layer's last report, at the end, gives the size it counted).
  void bodyWithoutLength() {
    const Outcome outcome = run(http_->url() + "/nolength/300000");
    QCOMPARE(outcome.finished, 1);
    QCOMPARE(readFile(outcome.path), pattern(300000));
    bool negative = false;
    for (const QList<QVariant>& report : outcome.progress) {
      if (report.at(1).toLongLong() == -1)
        negative = negative || report.at(2).toDouble() < 0.0;
      else
        QCOMPARE(report.at(1).toLongLong(), 300000LL);
    }
    QVERIFY(negative);
  }

  // A canceled download reports nothing, keeps what arrived and is released.
  void cancelKeepsThePartialFile() {
    QPointer<DownloadTool> tool = new DownloadTool(http_->url() + "/drip/50", saved_, QString());
    QSignalSpy finished(tool, &DownloadTool::sigDownloadFinished);
    QSignalSpy failed(tool, &DownloadTool::sigDownloadFailed);
    QSignalSpy progress(tool, &DownloadTool::sigProgress);
    tool->startDownload();
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toLongLong() >= 2048,
                             optavo_test::waitMs(20000));
    QVERIFY(!tool.isNull());
    const qlonglong reported = progress.last().at(0).toLongLong();
    tool->cancelDownload();
    QTRY_VERIFY(tool.isNull());
    QTest::qWait(300);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(failed.count(), 0);
    const QByteArray partial = readFile(saved_ + "/50");
    QVERIFY2(partial.size() >= reported && partial.size() < 50 * 1024,
             qPrintable(QString::number(partial.size())));
    QCOMPARE(partial, pattern(partial.size()));
  }

  // A write that fails (a full disk) fails the download and leaves no short
  // file behind.
  void fullDiskFails() {
    doubles::TmpfsMount disk(path("disk"), 64 * 1024);
    if (!disk.isMounted()) QSKIP(qPrintable("needs a tmpfs in a private mount namespace: " + disk.error()));
    QVERIFY(writeFile(served_ + "/big.img", QByteArray(256 * 1024, 'b')));
    saved_ = disk.path();
    const Outcome outcome = run(http_->url() + "/big.img");
    QCOMPARE(outcome.failed, 1);
    QCOMPARE(outcome.finished, 0);
    QCOMPARE(savedFiles(), QStringList());
  }

  // Redirects arrive up to the bound, counted over the whole chain.
  void redirectBound_data() {
    QTest::addColumn<int>("redirects");
    QTest::addColumn<bool>("arrives");
    QTest::newRow("1") << 1 << true;
    QTest::newRow("10, the bound") << DownloadTool::kMaxRedirects << true;
    QTest::newRow("11") << DownloadTool::kMaxRedirects + 1 << false;
  }
  void redirectBound() {
    QFETCH(int, redirects);
    QFETCH(bool, arrives);
    QVERIFY(writeFile(served_ + "/chain.img", "end of the chain"));
    const int before = http_->requests().count("GET /chain.img");
    const Outcome outcome =
        run(QStringLiteral("%1/redirect/%2/chain.img").arg(http_->url()).arg(redirects - 1));
    QCOMPARE(outcome.finished, arrives ? 1 : 0);
    QCOMPARE(outcome.failed, arrives ? 0 : 1);
    QCOMPARE(http_->requests().count("GET /chain.img") - before, arrives ? 1 : 0);
    QCOMPARE(savedFiles(), arrives ? QStringList{"chain.img"} : QStringList());
  }

  // A redirect may keep or raise the scheme's safety, never lower it or leave
  // http(s). A 300 is not followed, and its body is not the file.
  void redirectSchemes_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("arrives");
    const QString http = http_->url() + "/target.img";
    const QString https = https_->url() + "/target.img";
    for (int status : {301, 302, 303, 307, 308}) {
      QTest::addRow("%d http to http", status) << "http" << http << status << true;
      QTest::addRow("%d http to https", status) << "http" << https << status << true;
      QTest::addRow("%d https to https", status) << "https" << https << status << true;
      QTest::addRow("%d https to http", status) << "https" << http << status << false;
      QTest::addRow("%d http to file", status) << "http"
                                               << "file://" + served_ + "/target.img" << status << false;
      QTest::addRow("%d http to ftp", status) << "http"
                                              << "ftp://127.0.0.1/target.img" << status << false;
    }
    QTest::newRow("300 http to http") << "http" << http << 300 << false;
  }
  void redirectSchemes() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, status);
    QFETCH(bool, arrives);
    trustCertificate(true);
    QVERIFY(writeFile(served_ + "/target.img", "target"));
    doubles::HttpTestServer& source = from == "https" ? *https_ : *http_;
    const QString url =
        source.url() + "/redirect-to?code=" + QString::number(status) + "&url=" + QUrl::toPercentEncoding(to);
    const int httpBefore = http_->requests().count("GET /target.img");
    const int httpsBefore = https_->requests().count("GET /target.img");

    const Outcome outcome = run(url, "target.img");
    QCOMPARE(outcome.finished, arrives ? 1 : 0);
    QCOMPARE(outcome.failed, arrives ? 0 : 1);
    const int reached = http_->requests().count("GET /target.img") - httpBefore +
                        https_->requests().count("GET /target.img") - httpsBefore;
    QCOMPARE(reached, arrives ? 1 : 0);
    QCOMPARE(savedFiles(), arrives ? QStringList{"target.img"} : QStringList());
    if (arrives) QCOMPARE(readFile(outcome.path), QByteArray("target"));
  }

  // A certificate nobody vouches for fails the TLS handshake, so no request
  // is sent; trusted, the same server serves the file.
  void untrustedCertificateFails() {
    QVERIFY(writeFile(served_ + "/tls.img", "over tls"));
    const int before = https_->requests().count("GET /tls.img");
    const Outcome untrusted = run(https_->url() + "/tls.img");
    QCOMPARE(untrusted.failed, 1);
    QCOMPARE(https_->requests().count("GET /tls.img"), before);
    QCOMPARE(savedFiles(), QStringList());

    trustCertificate(true);
    const Outcome trusted = run(https_->url() + "/tls.img");
    QCOMPARE(trusted.finished, 1);
    QCOMPARE(readFile(trusted.path), QByteArray("over tls"));
  }

  // The network rule: a configured server and NETWORK_REQUEST not false.
  // Forbidden, nothing is sent, an older file stays and the reason is logged.
  void networkRule_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QByteArray>("settingsIni");
    QTest::addColumn<bool>("allowConnect");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("logLine");
    const QString server = http_->url();
    const QString none;
    const QByteArray noIni;
    const QString noServer = QStringLiteral(
        "No download server configured (setting \"downloadServer\" or OPTAVO_DOWNLOAD_SERVER): no network "
        "request");
    QTest::newRow("setting") << server << none << noIni << true << true << none;
    QTest::newRow("environment only") << none << server << noIni << true << true << none;
    QTest::newRow("environment overrides the setting")
        << "http://127.0.0.2:1" << server << noIni << true << true << none;
    QTest::newRow("no server") << none << none << noIni << true << false << noServer;
    QTest::newRow("server not http") << "file:///srv" << none << noIni << true << false
                                     << "The download server \"file:///srv\" is not an http or https URL";
    QTest::newRow("ini without the key")
        << server << none << QByteArray("[General]\nOTHER=1\n") << true << true << none;
    QTest::newRow("NETWORK_REQUEST true")
        << server << none << QByteArray("[General]\nNETWORK_REQUEST=true\n") << true << true << none;
    QTest::newRow("NETWORK_REQUEST false")
        << server << none << QByteArray("[General]\nNETWORK_REQUEST=false\n") << false << false
        << kDisabledLine;
  }
  void networkRule() {
    QFETCH(QString, setting);
    QFETCH(QString, environment);
    QFETCH(QByteArray, settingsIni);
    QFETCH(bool, allowConnect);
    QFETCH(bool, sent);
    QFETCH(QString, logLine);
    setServer(setting);
    if (!environment.isEmpty()) qputenv(network::kDownloadServerEnv, environment.toUtf8());
    writeSettingsIni(settingsIni);
    QVERIFY(writeFile(served_ + "/rule.img", "served"));
    QVERIFY(writeFile(saved_ + "/rule.img", "older"));
    const int before = http_->requests().count("GET /rule.img");

    QCOMPARE(network::allowConnectNetwork(), allowConnect);
    log_->clear();
    const Outcome outcome = run(http_->url() + "/rule.img");
    qunsetenv(network::kDownloadServerEnv);
    QCOMPARE(outcome.finished, sent ? 1 : 0);
    QCOMPARE(http_->requests().count("GET /rule.img") - before, sent ? 1 : 0);
    QCOMPARE(readFile(saved_ + "/rule.img"), sent ? QByteArray("served") : QByteArray("older"));
    if (!logLine.isEmpty())
      QVERIFY2(log_->lines().join('\n').contains(logLine), qPrintable(log_->lines().join('\n')));
    if (sent) QVERIFY2(log_->lines().isEmpty(), qPrintable(log_->lines().join('\n')));
  }

  // A manifest's path follows the server's own path.
  void onServer_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url");
    QTest::newRow("server without a path") << "http://127.0.0.1:8000"
                                           << "/.optavoviewer/.firmware_list.json"
                                           << "http://127.0.0.1:8000/.optavoviewer/.firmware_list.json";
    QTest::newRow("server with a path")
        << "https://updates.example.com/optavo"
        << "/.optavoviewer/.optavoviewer.json"
        << "https://updates.example.com/optavo/.optavoviewer/.optavoviewer.json";
    QTest::newRow("server path with a slash")
        << "http://127.0.0.1:8000/a/b/"
        << "/.optavoviewer/.firmware_list.json"
        << "http://127.0.0.1:8000/a/b/.optavoviewer/.firmware_list.json";
    QTest::newRow("encoded server path") << "http://127.0.0.1:8000/a%20b"
                                         << "/m.json"
                                         << "http://127.0.0.1:8000/a%20b/m.json";
    QTest::newRow("no server") << ""
                               << "/.optavoviewer/.firmware_list.json"
                               << "";
  }
  void onServer() {
    QFETCH(QString, server);
    QFETCH(QString, path);
    QFETCH(QString, url);
    setServer(server);
    QCOMPARE(network::onServer(path).toString(QUrl::FullyEncoded), url);
  }
};

OPTAVO_QT_TEST_MAIN(DownloadTest)
#include "download_test.moc"
