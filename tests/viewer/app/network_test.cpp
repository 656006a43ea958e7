// The controller's network side against a real HTTP server on 127.0.0.1: the
// two manifests, the application update (its package rule, the check of the
// downloaded file, the percentage) and a firmware file saved where the user
// chose; and, in a program of its own, the whole update from the manifest to
// the updater beside the program.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

#include "AppUpdate.h"
#include "DownloadTool.h"
#include "HttpTestServer.h"
#include "LogCapture.h"
#include "NetworkPolicy.h"
#include "OptavoViewer.h"
#include "OptavoViewerTestAccess.h"
#include "QtTestMain.h"

#ifndef OPTAVO_UPDATE_PROBE
#error "OPTAVO_UPDATE_PROBE must name the update probe program"
#endif

namespace {

// Drives OptavoViewer against a local server that serves files from a temporary folder. A typical
// test writes the files to serve, makes a new viewer, starts a fetch or a download and waits for
// the signal that ends it; then it checks the signal's arguments, the requests the server
// recorded, the saved files and the captured log. The server is shared by the whole run, while
// settings, setup folder and log start afresh for each test. Served files stay, so a test writes
// or removes those it depends on. The last test runs a separate program.
const QString kUpdatePath = QStringLiteral("/.optavoviewer/.optavoviewer.json");
const QString kFirmwarePath = QStringLiteral("/.optavoviewer/.firmware_list.json");

// Makes missing parent folders and replaces an existing file. The result of mkpath is not looked
// at, because without the folder the open fails and the function returns false.
bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A missing file reads as empty, so a comparison with non-empty bytes also proves that the file
// exists.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives 64 lower-case hex digits; the tests for upper case convert the result themselves.
QString sha256Of(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The folder where the tests expect a downloaded update. init() deletes it with everything in it.
QString setupFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/setup");
}

// One of the two manifests: how it is fetched and what it emits.
struct Manifest {
  // Appended to the configured server address, including any path that address already has.
  QString path;
  // Pointers to members let one test body run for either manifest.
  void (OptavoViewer::*fetch)();
  void (OptavoViewer::*changed)(QByteArray);
  QString startLine;
  // Logged once a body has arrived, even when that body turns out not to be JSON.
  QString successLine;
};

// The order is relied on: the "which" column of the data tables is an index into this array, and
// several tests use entry 0 as the update manifest and entry 1 as the firmware list.
const Manifest kManifests[] = {
    {kUpdatePath, &OptavoViewer::checkUpdate, &OptavoViewer::updateInfoChanged,
     QStringLiteral("Start to check update"), QStringLiteral("Fetch update config file completed")},
    {kFirmwarePath, &OptavoViewer::checkFirmwareList, &OptavoViewer::firmwareListChanged,
     QStringLiteral("Start to check firmware update"),
     QStringLiteral("Fetch firmware update config file completed")},
};

// A channel object of the update manifest.
QJsonObject channel(const QString& version, const QString& minimum, const QString& url,
                    const QString& updateUrl) {
  // "url" leads to the full installer and "update_url" to the incremental package. No digest is
  // included; a test that needs one passes it as `extra` to serveUpdateManifest.
  return {
      {"version", version}, {"support_update_min_version", minimum}, {"url", url}, {"update_url", updateUrl}};
}

}  // namespace

// Qt Test calls initTestCase once, then init and cleanup around each test function and each row of
// its data, so rows do not see one another's settings or log.
class NetworkTest : public QObject {
  Q_OBJECT

 private:
  // Also the working folder of the run, which is where "settings.ini" is looked for. Declared
  // before the server so that it is destroyed after it.
  QTemporaryDir dir_;
  // Root of the served files: a request for /setup.exe is answered from this folder's setup.exe.
  QString served_;
  // Its list of requests grows over the whole run. Tests therefore note its size first and look at
  // what comes after, or just search it.
  std::unique_ptr<doubles::HttpTestServer> server_;
  // Exists from init() to cleanup(), so it holds the lines of one test row.
  std::unique_ptr<doubles::LogCapture> log_;

  QString servedPath(const QString& path) const { return served_ + path; }
  QString url(const QString& path) const { return server_->url() + path; }

  // Several tests change the address while a viewer already exists, so they count on the viewer
  // reading the setting at each fetch. An empty address means that no server is configured.
  static void setServer(const QString& address) {
    QSettings().setValue(QLatin1String(network::kDownloadServerKey), address);
  }

  // Fetches one manifest and waits for its signal; the signal's bytes.
  static QByteArray fetch(OptavoViewer& viewer, const Manifest& manifest) {
    // The spy has to be in place before the call: a fetch that is not allowed emits its signal
    // before the call returns.
    QSignalSpy changed(&viewer, manifest.changed);
    (viewer.*manifest.fetch)();
    // An empty result already stands for a failed fetch, so a signal that did not come gets a text
    // of its own.
    if (!QTest::qWaitFor([&] { return changed.count() > 0; }, optavo_test::waitMs(20000))) return "timeout";
    return changed.first().first().toByteArray();
  }

  // Serves an update manifest whose stable channel offers the installer
  // "setup.exe" and the package "pkg.zip", and whose beta channel offers
  // "beta.exe" and "beta.zip"; `extra` is merged into both channels.
  void serveUpdateManifest(const QString& minimum, const QJsonObject& extra = {}) {
    QJsonObject stable = channel("25.1.0", minimum, url("/setup.exe"), url("/pkg.zip"));
    QJsonObject beta = channel("25.2.0beta", minimum, url("/beta.exe"), url("/beta.zip"));
    // insert replaces a member of the same name, so `extra` can override a version or an address
    // as well as add digests.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
      stable.insert(it.key(), it.value());
      beta.insert(it.key(), it.value());
    }
    const QJsonObject manifest{{"optavoviewer_windows_x64", stable}, {"optavoviewer_windows_x64_beta", beta}};
    // A failed QVERIFY marks the test as failed but returns from this helper alone; the calling
    // test goes on.
    QVERIFY(writeFile(servedPath(kUpdatePath), QJsonDocument(manifest).toJson(QJsonDocument::Indented)));
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    // The relative name "settings.ini" in the tests must mean a file in the temporary folder, not
    // one in the folder the test was started from.
    QVERIFY(QDir::setCurrent(dir_.path()));
    served_ = dir_.filePath("served");
    QVERIFY(QDir().mkpath(served_));
    server_ = std::make_unique<doubles::HttpTestServer>(served_);
    QVERIFY2(server_->isRunning(), qPrintable(server_->error()));
    // The tests choose the server through the settings; a value inherited from the environment
    // must not take part. updateEndToEnd sets the variable for its own child process.
    qunsetenv(network::kDownloadServerEnv);
  }

  // The order matters for the first two steps: clearing the settings after storing the address
  // would leave the viewer without a server.
  void init() {
    QSettings().clear();
    setServer(server_->url());
    QFile::remove(QStringLiteral("settings.ini"));
    QDir(setupFolder()).removeRecursively();
    log_ = std::make_unique<doubles::LogCapture>();
  }

  // Ends the old capture before init() makes the next one; assigning the new one over the old
  // would have both alive for a moment.
  void cleanup() { log_.reset(); }

  // --- Manifests

  void manifestArrivesCompact_data() {
    // An index into kManifests. Other tests call this function for their own rows.
    QTest::addColumn<int>("which");
    QTest::newRow("update") << 0;
    QTest::newRow("firmware") << 1;
  }

  void manifestArrivesCompact() {
    QFETCH(int, which);
    const Manifest& manifest = kManifests[which];
    // The line breaks and indentation must disappear, while the space inside the string "d e" must
    // stay.
    QVERIFY(writeFile(servedPath(manifest.path),
                      "{\n    \"a\": [ 1,\n 2 ],\n\n  \"b\" : { \"c\" : \"d e\" }\n}\n"));
    OptavoViewer viewer;
    QCOMPARE(fetch(viewer, manifest), QByteArray(R"({"a":[1,2],"b":{"c":"d e"}})"));
    // The whole list of info lines is compared, so one more info line logged during a fetch fails
    // this test.
    QCOMPARE(log_->messages(spdlog::level::info), (QStringList{manifest.startLine, manifest.successLine}));
  }

  void bodyThatIsNotJsonGivesAnEmptyManifest_data() { manifestArrivesCompact_data(); }

  // A good update manifest is fetched first, so that there is something to lose. Then the file of
  // the manifest under test is replaced by HTML and fetched with the same viewer.
  void bodyThatIsNotJsonGivesAnEmptyManifest() {
    QFETCH(int, which);
    const Manifest& manifest = kManifests[which];
    OptavoViewer viewer;
    serveUpdateManifest("24.10.0");
    QVERIFY(!fetch(viewer, kManifests[0]).isEmpty());
    QVERIFY(writeFile(servedPath(manifest.path), "<html>not found</html>"));
    QCOMPARE(fetch(viewer, manifest), QByteArray());
    // The transfer itself succeeded, so the success line appears although the signal carries no
    // bytes.
    QVERIFY(log_->messages(spdlog::level::info).contains(manifest.successLine));
    // A body that is not JSON empties the kept update manifest (and only it).
    viewer.setSkipVersion();
    // setSkipVersion stores the version of the kept update manifest, which makes that manifest
    // visible from outside. After a bad update body nothing is stored; after a bad firmware body
    // the stable version 25.1.0 is still there.
    QCOMPARE(QSettings().value("skipVersion").toString(), which == 0 ? QString() : QStringLiteral("25.1.0"));
  }

  // Unlike a body that is not JSON, a failed connection must leave the kept manifest alone.
  void unreachableServerKeepsTheEarlierManifest() {
    const QString root = dir_.filePath("short-lived");
    QVERIFY(writeFile(
        root + kUpdatePath,
        QJsonDocument(QJsonObject{{"optavoviewer_windows_x64", channel("25.1.0", "", "", "")}}).toJson()));
    // A server of its own, because the shared one has to go on running for the later tests.
    auto shortLived = std::make_unique<doubles::HttpTestServer>(root);
    QVERIFY2(shortLived->isRunning(), qPrintable(shortLived->error()));
    setServer(shortLived->url());
    OptavoViewer viewer;
    QVERIFY(!fetch(viewer, kManifests[0]).isEmpty());
    // Stops the server while the settings still hold its address, so the next fetch finds nobody
    // listening.
    shortLived.reset();
    log_->clear();
    QCOMPARE(fetch(viewer, kManifests[0]), QByteArray());
    QCOMPARE(log_->messages(spdlog::level::info),
             (QStringList{"Start to check update", "Can't connect Korvalin Cloud"}));
    viewer.setSkipVersion();
    QCOMPARE(QSettings().value("skipVersion").toString(), QStringLiteral("25.1.0"));
  }

  // The manifests live under the server's own path.
  void manifestFollowsTheServerPath_data() { manifestArrivesCompact_data(); }

  // The manifest path is appended to the address, so with an address ending in /optavo/updates the
  // request must be for /optavo/updates followed by the manifest's own path. The file is served
  // there, and the request list confirms that no other path was tried first.
  void manifestFollowsTheServerPath() {
    QFETCH(int, which);
    const Manifest& manifest = kManifests[which];
    QVERIFY(writeFile(servedPath("/optavo/updates" + manifest.path), R"({"at":"server path"})"));
    setServer(url("/optavo/updates"));
    const int before = server_->requests().size();
    OptavoViewer viewer;
    QCOMPARE(fetch(viewer, manifest), QByteArray(R"({"at":"server path"})"));
    QCOMPARE(server_->requests().mid(before), QStringList{"GET /optavo/updates" + manifest.path});
  }

  // A fetch that cannot end well ends in the failure path, with the previous
  // manifest kept: a server that stalls after the headers (given up after the
  // transfer time-out) and a body far larger than any manifest (refused as it
  // arrives, with or without an announced length).
  void unboundedFetchFails_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("serverPath");
    QTest::newRow("firmware, headers and one byte, then silence") << 1 << "/hang";
    for (int which : {0, 1}) {
      const char* name = which == 0 ? "update" : "firmware";
      // 67108864 bytes are 64 times the limit of 1048576 named in the warning, so the refusal
      // comes long before the body is complete.
      QTest::addRow("%s, 64 MiB announced", name) << which << "/large/67108864";
      QTest::addRow("%s, 64 MiB without a length", name) << which << "/unannounced/67108864";
    }
  }

  void unboundedFetchFails() {
    QFETCH(int, which);
    QFETCH(QString, serverPath);
    const Manifest& manifest = kManifests[which];
    serveUpdateManifest("24.10.0");
    OptavoViewer viewer;
    QVERIFY(!fetch(viewer, kManifests[0]).isEmpty());
    log_->clear();
    // The special path becomes part of the server address, and the viewer appends the manifest
    // path to it. The server's behaviour is chosen by the beginning of the request.
    setServer(url(serverPath));
    QCOMPARE(fetch(viewer, manifest), QByteArray());
    QCOMPARE(log_->messages(spdlog::level::info),
             (QStringList{manifest.startLine, "Can't connect Korvalin Cloud"}));
    // Proves that the request reached the server, so the failure comes from handling the answer
    // and not from a lost connection.
    QVERIFY(server_->requests().contains("GET " + serverPath + manifest.path));
    // A refused size is said once.
    QCOMPARE(log_->messages(spdlog::level::warn).filter("is larger than 1048576 bytes").size(),
             serverPath == "/hang" ? 0 : 1);
    // The earlier manifest must have survived, so its version 25.1.0 can still be stored.
    viewer.setSkipVersion();
    QCOMPARE(QSettings().value("skipVersion").toString(), QStringLiteral("25.1.0"));
  }

  // A manifest follows redirects up to the downloads' bound and no further:
  // a redirecting server costs a bounded number of requests per fetch.
  void manifestRedirectBound_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("redirects");
    QTest::addColumn<bool>("arrives");
    for (int which : {0, 1}) {
      const char* name = which == 0 ? "update" : "firmware";
      // The bound itself must still succeed; the next row, one more, is the first that fails.
      QTest::addRow("%s, 10 redirects, the bound", name) << which << DownloadTool::kMaxRedirects << true;
      QTest::addRow("%s, 11 redirects", name) << which << DownloadTool::kMaxRedirects + 1 << false;
      QTest::addRow("%s, 60 redirects", name) << which << 60 << false;
    }
  }

  void manifestRedirectBound() {
    QFETCH(int, which);
    // The path carries one less than this number: 10 redirects are asked for as /redirect/9.
    QFETCH(int, redirects);
    QFETCH(bool, arrives);
    const Manifest& manifest = kManifests[which];
    QVERIFY(writeFile(servedPath(manifest.path), R"({"after":"redirects"})"));
    // "/redirect/N/<path>" answers N + 1 redirects before "/<path>".
    setServer(url(QStringLiteral("/redirect/%1").arg(redirects - 1)));
    // With a bound of 10, the row with 10 redirects makes 11 requests, the last of which gets the
    // file. The rows with 11 and 60 also stop at 11 requests, since qMin gives 10 for both.
    const int before = server_->requests().size();
    OptavoViewer viewer;
    QCOMPARE(fetch(viewer, manifest), arrives ? QByteArray(R"({"after":"redirects"})") : QByteArray());
    QCOMPARE(log_->messages(spdlog::level::info).contains("Can't connect Korvalin Cloud"), !arrives);
    // The first request and one per redirect followed.
    QCOMPARE(server_->requests().size() - before, 1 + qMin(redirects, DownloadTool::kMaxRedirects));
  }

  void httpErrorStatusCountsAsNoConnection() {
    // Other tests leave a firmware list among the served files. It has to go, or the server would
    // answer with it and not with an error status.
    QFile::remove(servedPath(kFirmwarePath));
    OptavoViewer viewer;
    QCOMPARE(fetch(viewer, kManifests[1]), QByteArray());
    QVERIFY(log_->messages(spdlog::level::info).contains("Can't connect Korvalin Cloud"));
  }

  // The second call is made while the first is still under way. Neither may cancel the other or be
  // merged with it, so two requests and two signals are expected.
  void twoQuickFetchesGiveTwoSignals() {
    QVERIFY(writeFile(servedPath(kFirmwarePath), R"({"uvc":[]})"));
    const int before = server_->requests().size();
    OptavoViewer viewer;
    QSignalSpy changed(&viewer, &OptavoViewer::firmwareListChanged);
    viewer.checkFirmwareList();
    viewer.checkFirmwareList();
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, optavo_test::waitMs(20000));
    // Leaves time for a surplus third signal to arrive before the count is checked again.
    QTest::qWait(100);
    QCOMPARE(changed.count(), 2);
    for (const QList<QVariant>& arguments : changed)
      QCOMPARE(arguments.first().toByteArray(), QByteArray(R"({"uvc":[]})"));
    QCOMPARE(server_->requests().size() - before, 2);
  }

  void forbiddenFetchSendsNothing_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QByteArray>("settingsIni");
    QTest::addColumn<QString>("reason");
    // Rows without a configured server have an empty first column; any other text there stands for
    // the running server's address, which is not known until the test runs.
    QTest::newRow("no server configured") << QString() << QByteArray() << "No download server configured";
    QTest::newRow("NETWORK_REQUEST false") << "server" << QByteArray("[General]\nNETWORK_REQUEST=false\n")
                                           << "Disabled ./settings.ini/NETWORK_REQUEST";
  }

  void forbiddenFetchSendsNothing() {
    QFETCH(QString, server);
    QFETCH(QByteArray, settingsIni);
    QFETCH(QString, reason);
    QVERIFY(writeFile(servedPath(kFirmwarePath), R"({"uvc":[]})"));
    serveUpdateManifest("24.10.0");
    setServer(server.isEmpty() ? QString() : server_->url());
    // Written to the working folder, where the viewer looks for ./settings.ini.
    if (!settingsIni.isEmpty()) QVERIFY(writeFile(QStringLiteral("settings.ini"), settingsIni));
    const QStringList before = server_->requests();
    {
      // The viewer lives in a block of its own, so it is gone before the allowed fetch starts.
      OptavoViewer viewer;
      for (const Manifest& manifest : kManifests) {
        QSignalSpy changed(&viewer, manifest.changed);
        (viewer.*manifest.fetch)();
        // Answered at once, with an empty manifest, and the reason logged.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toByteArray(), QByteArray());
      }
    }
    const QStringList lines = log_->messages(spdlog::level::info);
    // One line for each of the two manifests.
    QVERIFY2(lines.filter(reason).size() == 2, qPrintable(lines.join('\n')));
    // A fetch allowed afterwards is the only request the server sees.
    QFile::remove(QStringLiteral("settings.ini"));
    setServer(server_->url());
    OptavoViewer viewer;
    QVERIFY(!fetch(viewer, kManifests[1]).isEmpty());
    // A request sent late by the forbidden fetches would show up in this list as well, before or
    // after the allowed one.
    QCOMPARE(server_->requests().mid(before.size()), QStringList{"GET " + kFirmwarePath});
  }

  // --- Application update

  void packageRule_data() {
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<bool>("betaUpdate");
    QTest::addColumn<bool>("incremental");
    QTest::newRow("at least the minimum, stable") << "24.11.1"
                                                  << "24.10.0" << false << true;
    // The minimum is inclusive: an installed version equal to it still takes the incremental
    // package.
    QTest::newRow("exactly the minimum") << "24.11.1"
                                         << "24.11.1" << false << true;
    QTest::newRow("below the minimum") << "24.11.1"
                                       << "25.0.0" << false << false;
    // A change of channel needs the full installer, even though 24.11.1 is above the minimum of
    // 24.10.0. The next row shows the same in the other direction, and the last row shows that
    // staying on beta allows the incremental package.
    QTest::newRow("stable to beta") << "24.11.1"
                                    << "24.10.0" << true << false;
    QTest::newRow("beta to stable") << "24.11.1beta"
                                    << "24.10.0" << false << false;
    QTest::newRow("beta to beta") << "24.11.1beta"
                                  << "24.10.0" << true << true;
  }

  void packageRule() {
    QFETCH(QString, installed);
    QFETCH(QString, minimum);
    QFETCH(bool, betaUpdate);
    QFETCH(bool, incremental);
    const QJsonObject record{{"support_update_min_version", minimum}};
    // The rule has two outcomes here, so comparing with Incremental is enough: false means the
    // full installer.
    QCOMPARE(appupdate::packageFor(installed, record, betaUpdate) == appupdate::Package::Incremental,
             incremental);
  }

  // The controller downloads what the rule names, from the channel the
  // setting chooses, into the setup folder; without a "sha256" in the
  // manifest it starts nothing and reports the failure.
  void updateFetchesThePackageOfTheRule_data() {
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<bool>("betaUpdate");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("saved");
    // These rows hold while the program's own version is a stable one from 24.10.0 up to, but not
    // including, 25.0.0. A version outside that range needs other minimums here.
    QTest::newRow("incremental") << "24.10.0" << false << "GET /pkg.zip"
                                 << "optavoviewersetup.zip";
    QTest::newRow("full") << "25.0.0" << false << "GET /setup.exe"
                          << "optavoviewersetup.exe";
    QTest::newRow("full from the beta channel") << "24.10.0" << true << "GET /beta.exe"
                                                << "optavoviewersetup.exe";
  }

  void updateFetchesThePackageOfTheRule() {
    QFETCH(QString, minimum);
    QFETCH(bool, betaUpdate);
    QFETCH(QString, request);
    QFETCH(QString, saved);
    // The body names its own request, so the saved bytes show which file was fetched.
    const QByteArray package = "package " + request.toLatin1();
    // mid(4) drops "GET ", which leaves the path to serve, such as /pkg.zip.
    QVERIFY(writeFile(servedPath(request.mid(4)), package));
    serveUpdateManifest(minimum);
    // An old incremental package goes before every update.
    QVERIFY(writeFile(setupFolder() + "/optavoviewersetup.zip", "old"));
    OptavoViewer viewer;
    viewer.setBetaUpdate(betaUpdate);
    QVERIFY(!fetch(viewer, kManifests[0]).isEmpty());
    const int before = server_->requests().size();
    QSignalSpy progress(&viewer, &OptavoViewer::updaterReplyProgress);
    QSignalSpy failed(&viewer, &OptavoViewer::updaterFailed);
    viewer.runAppUpdater();
    // The failure signal is the expected end, since the served manifest has no digest. The checks
    // below show that the download before it was complete.
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, optavo_test::waitMs(20000));
    QCOMPARE(server_->requests().mid(before), QStringList{request});
    QCOMPARE(readFile(setupFolder() + "/" + saved), package);
    // For the full installer this also proves that the old zip placed there beforehand has been
    // removed.
    QCOMPARE(QDir(setupFolder()).entryList(QDir::Files), QStringList{saved});
    // Earlier progress values depend on how the bytes arrive, so just the last one is fixed.
    QCOMPARE(progress.last().first().toString(), QStringLiteral("100"));
    const QStringList info = log_->messages(spdlog::level::info);
    QVERIFY(info.contains(QStringLiteral("Start to download OptavoViewer_") +
                          (betaUpdate ? "25.2.0beta" : "25.1.0")));
    QVERIFY(info.contains("Download completed!"));
    // The incremental package is the one saved as a zip, so the file name tells which digest the
    // error line must name.
    const QString member = saved.endsWith(".zip") ? "update_sha256" : "sha256";
    QVERIFY2(log_->messages(spdlog::level::err)
                     .filter("is not started: the update manifest gives no \"" + member + "\"")
                     .size() == 1,
             qPrintable(log_->lines().join('\n')));
  }

  // Each file has its own digest member: "sha256" vouches for the installer
  // ("url"), "update_sha256" for the incremental package ("update_url");
  // hex digits match in either case.
  void digestOfEachPackage_data() {
    QTest::addColumn<bool>("full");
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<QString>("refusal");
    const QString right = sha256Of("package");
    const QString other = sha256Of("another file");
    QTest::newRow("installer, sha256") << true << QJsonObject{{"sha256", right}} << QString();
    QTest::newRow("installer, upper-case sha256")
        << true << QJsonObject{{"sha256", right.toUpper()}} << QString();
    QTest::newRow("installer, only update_sha256")
        << true << QJsonObject{{"update_sha256", right}} << "gives no \"sha256\"";
    // The correct digest is present, but under the other package's member, and must not be
    // accepted in its place.
    QTest::newRow("installer, sha256 of another file")
        << true << QJsonObject{{"sha256", other}, {"update_sha256", right}}
        << "differs from the update manifest's \"sha256\"";
    QTest::newRow("package, update_sha256") << false << QJsonObject{{"update_sha256", right}} << QString();
    QTest::newRow("package, upper-case update_sha256")
        << false << QJsonObject{{"update_sha256", right.toUpper()}} << QString();
    QTest::newRow("package, only sha256")
        << false << QJsonObject{{"sha256", right}} << "gives no \"update_sha256\"";
    QTest::newRow("package, update_sha256 of another file")
        << false << QJsonObject{{"sha256", right}, {"update_sha256", other}}
        << "differs from the update manifest's \"update_sha256\"";
    // The length is right and the characters are wrong, so this row tests the check of the digits
    // and not that of the length.
    QTest::newRow("package, update_sha256 not hex")
        << false << QJsonObject{{"update_sha256", QString(64, 'g')}}
        << "\"update_sha256\" in the update manifest is not 64 hex digits";
  }

  void digestOfEachPackage() {
    QFETCH(bool, full);
    QFETCH(QJsonObject, record);
    QFETCH(QString, refusal);
    const QString file = dir_.filePath("downloaded");
    QVERIFY(writeFile(file, "package"));
    QString reason;
    // Called directly, without a viewer or a download; `reason` receives the text that explains a
    // refusal.
    const bool starts = appupdate::matchesSha256(
        file, record, full ? appupdate::Package::Full : appupdate::Package::Incremental, &reason);
    QCOMPARE(starts, refusal.isEmpty());
    // An empty refusal is contained in every string, so for accepted rows this line checks nothing
    // more. For the others it ties the refusal to its cause.
    QVERIFY2(reason.contains(refusal), qPrintable(reason));
  }

  void updateWithAWrongSha256StartsNothing_data() {
    QTest::addColumn<QString>("sha256");
    QTest::addColumn<QString>("reason");
    QTest::newRow("another file's") << sha256Of("another file") << "differs from the update manifest's";
    QTest::newRow("not hex") << QString(64, 'g') << "is not 64 hex digits";
    // One digit short of the required 64, though the digits themselves are valid and are the
    // beginning of the right digest.
    QTest::newRow("too short") << sha256Of("package").left(63) << "is not 64 hex digits";
  }

  void updateWithAWrongSha256StartsNothing() {
    QFETCH(QString, sha256);
    QFETCH(QString, reason);
    QVERIFY(writeFile(servedPath("/setup.exe"), "package"));
    // The minimum of 25.0.0 leads to the full installer, whose digest member is "sha256", the one
    // under test.
    serveUpdateManifest("25.0.0", {{"sha256", sha256}});
    OptavoViewer viewer;
    QVERIFY(!fetch(viewer, kManifests[0]).isEmpty());
    QSignalSpy failed(&viewer, &OptavoViewer::updaterFailed);
    viewer.runAppUpdater();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, optavo_test::waitMs(20000));
    // The file stays for the user to look at.
    QCOMPARE(readFile(setupFolder() + "/optavoviewersetup.exe"), QByteArray("package"));
    // Exactly one error line may give the reason; the captured lines are printed if it is missing
    // or repeated.
    QVERIFY2(log_->messages(spdlog::level::err).filter(reason).size() == 1,
             qPrintable(log_->lines().join('\n')));
  }

  // This viewer has not fetched a manifest, so there is no address to download from. The call must
  // still end in the failure signal, or whoever waits for it would wait forever.
  void updateWithoutManifestFails() {
    OptavoViewer viewer;
    QSignalSpy failed(&viewer, &OptavoViewer::updaterFailed);
    viewer.runAppUpdater();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, optavo_test::waitMs(20000));
    QVERIFY(log_->messages(spdlog::level::info).contains("Download failed!"));
  }

  void progressText_data() {
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("text");
    // 0.996 is 99.6 percent, which rounds up to 100; 0.004 is 0.4 percent, which rounds down to 0.
    QTest::newRow("0.996") << 0.996 << "100";
    QTest::newRow("0.5") << 0.5 << "50";
    QTest::newRow("0.004") << 0.004 << "0";
    // Zero bytes read of zero gives NaN, and some bytes of zero give infinity. Neither can be
    // turned into an integer, so both have to be caught before rounding.
    QTest::newRow("length 0, nothing read") << std::nan("") << "0";
    QTest::newRow("length 0, bytes read") << std::numeric_limits<double>::infinity() << "0";
    // Qt reports an unknown total as -1, so three bytes read give 3 / -1 = -3.
    QTest::newRow("no length") << -3.0 << "0";
  }

  void progressText() {
    QFETCH(double, fraction);
    QFETCH(QString, text);
    OptavoViewer viewer;
    QSignalSpy update(&viewer, &OptavoViewer::updaterReplyProgress);
    QSignalSpy download(&viewer, &OptavoViewer::downloaderReplyProgress);
    // Calls the progress handlers directly, without a download. The signals are there when the
    // calls return, so nothing has to be waited for.
    OptavoViewerTestAccess::appUpdaterProgress(viewer, fraction);
    OptavoViewerTestAccess::downloaderProgress(viewer, fraction);
    QCOMPARE(update.first().first().toString(), text);
    QCOMPARE(download.first().first().toString(), text);
  }

  // --- A firmware file saved where the user chose

  void downloadAsFile_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("saved");
    QTest::newRow("suffix added") << "x/fw"
                                  << "img"
                                  << "x/fw.img";
    QTest::newRow("ends with the suffix") << "x/fw.img"
                                          << "img"
                                          << "x/fw.img";
    // The comparison is with the bare suffix, without a dot: "fwimg" already ends with "img", so
    // the name stays as it is.
    QTest::newRow("ends with it, no dot") << "x/fwimg"
                                          << "img"
                                          << "x/fwimg";
    QTest::newRow("case-sensitive") << "x/fw.IMG"
                                    << "bin"
                                    << "x/fw.IMG.bin";
  }

  void downloadAsFile() {
    QFETCH(QString, path);
    QFETCH(QString, suffix);
    QFETCH(QString, saved);
    QTemporaryDir target;
    QVERIFY(writeFile(servedPath("/fw/cam.img"), "firmware bytes"));
    OptavoViewer viewer;
    QSignalSpy finished(&viewer, &OptavoViewer::downloaderFinished);
    viewer.downloadAsFile(url("/fw/cam.img"), target.filePath(path), suffix);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, optavo_test::waitMs(20000));
    // 0 reports success; the failure test below expects -1.
    QCOMPARE(finished.first().first().toInt(), 0);
    QCOMPARE(readFile(target.filePath(saved)), QByteArray("firmware bytes"));
    // The folder "x" did not exist before, so the download has to create it, and it may leave no
    // other file beside the result.
    QCOMPARE(QDir(target.filePath("x")).entryList(QDir::Files), QStringList{QFileInfo(saved).fileName()});
  }

  // Where a saved file goes, also for paths no test may write to.
  void saveTarget_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("in a folder") << "/home/user/Downloads/fw"
                                 << "img"
                                 << "/home/user/Downloads"
                                 << "fw.img";
    // The folder must remain "/"; cutting the path before its last slash would leave an empty
    // string.
    QTest::newRow("right under the root") << "/fw"
                                          << "bin"
                                          << "/"
                                          << "fw.bin";
    // A bare file name has no folder. QCOMPARE treats a null and an empty QString as equal, so
    // either passes.
    QTest::newRow("no folder") << "fw.img"
                               << "img" << QString() << "fw.img";
  }

  // Works on the text of the path alone, so folders that do not exist on the test machine can be
  // used.
  void saveTarget() {
    QFETCH(QString, path);
    QFETCH(QString, suffix);
    QFETCH(QString, folder);
    QFETCH(QString, fileName);
    const appupdate::SaveTarget target = appupdate::saveTarget(path, suffix);
    QCOMPARE(target.folder, folder);
    QCOMPARE(target.fileName, fileName);
  }

  // A failed download never shows 100 % first: an error page's body is no
  // progress of the file.
  void downloadAsFileFailure_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("404 without a body") << "/status/404";
    QTest::newRow("404 with an error page") << "/fw/missing.bin";
  }

  void downloadAsFileFailure() {
    QFETCH(QString, path);
    QTemporaryDir target;
    OptavoViewer viewer;
    QSignalSpy finished(&viewer, &OptavoViewer::downloaderFinished);
    QSignalSpy progress(&viewer, &OptavoViewer::downloaderReplyProgress);
    viewer.downloadAsFile(url(path), target.filePath("fw"), "bin");
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, optavo_test::waitMs(20000));
    QCOMPARE(finished.first().first().toInt(), -1);
    // Passes as well when there was no progress signal; what it rules out is a value other than 0.
    for (const QList<QVariant>& row : progress) QCOMPARE(row.first().toString(), QStringLiteral("0"));
    QVERIFY(log_->messages(spdlog::level::info).contains("Download firmware failed!"));
    // The suffix would have been added to "fw", so this is the name under which an error page
    // could have been saved.
    QVERIFY(!QFile::exists(target.filePath("fw.bin")));
  }

  // --- The whole update, in a copy of a program that drives the controller
  // as the update window does, from a folder of its own with the updater
  // beside it; the working folder holds a planted updater.

  void updateEndToEnd_data() {
    QTest::addColumn<bool>("hashMatches");
    QTest::newRow("sha256 matches") << true;
    QTest::newRow("sha256 of another file") << false;
  }

  // Two updaters are laid out, one beside the program and one in the folder the program is started
  // from. Each leaves its own marker file when it runs, which shows afterwards which of them was
  // started, if either was.
  void updateEndToEnd() {
    QFETCH(bool, hashMatches);
    QTemporaryDir run;
    const QString appFolder = run.filePath("app");
    const QString workFolder = run.filePath("cwd");
    QVERIFY(QDir().mkpath(appFolder) && QDir().mkpath(workFolder) && QDir().mkpath(run.filePath("home")));
    const QString program = appFolder + "/OptavoViewer";
    // The program is copied so that its own folder is one the test controls and can put an updater
    // into.
    QVERIFY(QFile::copy(QStringLiteral(OPTAVO_UPDATE_PROBE), program));
    const auto executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QVERIFY(QFile::setPermissions(program, executable));
    const QString marker = appFolder + "/updater-ran";
    const QString planted = workFolder + "/planted-ran";
    // Despite its name this is a shell script: the system runs it by its first line, and the
    // marker it creates is the proof that it ran.
    QVERIFY(
        writeFile(appFolder + "/OptavoViewerUpdater.exe", "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n"));
    QVERIFY(
        writeFile(workFolder + "/OptavoViewerUpdater.exe", "#!/bin/sh\ntouch '" + planted.toUtf8() + "'\n"));
    QVERIFY(QFile::setPermissions(appFolder + "/OptavoViewerUpdater.exe", executable));
    // The planted updater must be executable too, or the absence of its marker would prove
    // nothing.
    QVERIFY(QFile::setPermissions(workFolder + "/OptavoViewerUpdater.exe", executable));

    const QByteArray package = "PK\x05\x06" + QByteArray(18, '\0');  // an empty zip
    QVERIFY(writeFile(servedPath("/pkg.zip"), package));
    // The minimum leads to the incremental package, so "update_sha256" decides. "sha256" is right
    // in both rows, which means that a check of the wrong member would start the updater in the
    // second row and fail the test.
    serveUpdateManifest("24.10.0", {{"sha256", sha256Of(package)},
                                    {"update_sha256", sha256Of(hashMatches ? package : "another")}});

    QProcess viewer;
    // Starts out empty, so the child gets just the variables inserted below and none of the
    // caller's other settings.
    QProcessEnvironment environment;
    for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
      if (qEnvironmentVariableIsSet(name)) environment.insert(name, qEnvironmentVariable(name));
    // The home and data folders lie inside the temporary folder, so the program finds no existing
    // settings and writes nothing to the user's own folders.
    environment.insert("HOME", run.filePath("home"));
    environment.insert("XDG_CONFIG_HOME", run.filePath("home/config"));
    environment.insert("XDG_DATA_HOME", run.filePath("home/data"));
    environment.insert("XDG_CACHE_HOME", run.filePath("home/cache"));
    // The child has no stored settings, so it learns the server address through the environment.
    environment.insert(network::kDownloadServerEnv, server_->url());
    viewer.setProcessEnvironment(environment);
    viewer.setWorkingDirectory(workFolder);
    viewer.setProcessChannelMode(QProcess::MergedChannels);
    viewer.start(program, {});
    QVERIFY2(viewer.waitForFinished(optavo_test::waitMs(60000)), "the program did not end within its limit");
    const QByteArray output = viewer.readAll();
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
    // The program is expected to report a started update with 0 and a refused one with 3; its
    // output is shown if the code differs.
    QVERIFY2(viewer.exitCode() == (hashMatches ? 0 : 3), output.constData());
    // The package is saved in both rows. A wrong digest prevents the start of the updater, not the
    // download.
    QCOMPARE(readFile(run.filePath("home/data/Korvalin/OptavoViewer/setup/optavoviewersetup.zip")), package);
    if (hashMatches) {
      // The updater runs detached and may end after the program.
      QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), optavo_test::waitMs(20000));
    } else {
      // A wrongly started updater could still be running after the program has ended, so it gets
      // half a second to leave its marker before its absence is checked.
      QTest::qWait(500);
      QVERIFY(!QFile::exists(marker));
    }
    // Holds for both rows: the updater must be looked for beside the program and not in the
    // working folder.
    QVERIFY(!QFile::exists(planted));
  }
};

OPTAVO_QT_TEST_MAIN(NetworkTest)
#include "network_test.moc"
