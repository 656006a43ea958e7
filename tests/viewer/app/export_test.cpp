// The log folder exported as a zip report and the log file as a text copy,
// the time stamp of default file names, and the photo and video folders
// handed to the desktop (caught by a URL handler of the test's own).
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "LogCapture.h"
#include "Logger.h"
#include "OptavoViewer.h"
#include "QtTestMain.h"

namespace {

// A failed QVERIFY returns only from this helper: the test is marked as failed, but its caller
// runs on.
void writeTestFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// -Z1 prints bare entry names, one per line. They are sorted so that the order inside the archive
// does not matter, and an archive that cannot be read gives an empty list.
QStringList zipListing(const QString& path) {
  QProcess unzip;
  unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), path});
  unzip.waitForFinished(optavo_test::waitMs(30000));
  QStringList names = QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  names.sort();
  return names;
}

}  // namespace

// Records the URLs the viewer asks the desktop to open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  // The desktop service calls this slot by its name, given as text, so renaming it means changing
  // the setUrlHandler call too.
  void open(const QUrl& url) { urls << url; }
};

class ExportTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs after each test function and each data row. The new default logger has no sinks, so later
  // lines go nowhere.
  void cleanup() { spdlog::set_default_logger(std::make_shared<spdlog::logger>("after-test")); }

  void reportZipsTheLogFolder_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    QTest::newRow("default name") << "optavoviewer_log_20250201_09_05_03_042.zip"
                                  << "optavoviewer_log_20250201_09_05_03_042.zip";
    QTest::newRow("no extension") << "report"
                                  << "report.zip";
    // The extension is matched by case: a.ZIP does not count as a zip name and gets .zip added.
    QTest::newRow("upper case") << "a.ZIP"
                                << "a.ZIP.zip";
  }
  void reportZipsTheLogFolder() {
    QFETCH(QString, name);
    QFETCH(QString, written);
    Logger logger;
    OptavoViewer viewer;
    spdlog::info("a line for the report");
    writeTestFile(Logger::logFolder() + "/OpLog.log", "library line\n");
    // The report takes the files of the folder only, so this subfolder must not show up in the
    // listing.
    QVERIFY(QDir(Logger::logFolder()).mkdir("sub"));
    QTemporaryDir out;
    viewer.exportReport(out.filePath(name));
    QVERIFY(QFile::exists(out.filePath(written)));
    QCOMPARE(zipListing(out.filePath(written)), (QStringList{"OpLog.log", "optavoviewer.log"}));
    QProcess unzip;
    unzip.start("unzip", {"-p", out.filePath(written), "optavoviewer.log"});
    QVERIFY(unzip.waitForFinished(optavo_test::waitMs(30000)));
    QVERIFY(unzip.readAllStandardOutput().contains("a line for the report"));
    // The rows share one log folder, and mkdir fails on a folder that exists, so the next row
    // needs it gone.
    QDir(Logger::logFolder()).rmdir("sub");
  }

  void logFileCopiedAsText() {
    Logger logger;
    OptavoViewer viewer;
    spdlog::info("a line for the copy");
    QTemporaryDir out;
    // A file already at the target must not keep the export from writing there.
    writeTestFile(out.filePath("a.log.txt"), "old");
    // Begins after the line above was logged, so the exact list below holds only the export's own
    // message.
    doubles::LogCapture log;
    viewer.exportLogFile(out.filePath("a.log"));
    QFile copy(out.filePath("a.log.txt"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QVERIFY(copy.readAll().contains("a line for the copy"));
    QCOMPARE(log.messages(spdlog::level::info), QStringList{"Save log to " + out.filePath("a.log.txt")});
    log.clear();
    // The folder does not exist, so the copy must fail. The name already ends in .txt and stays as
    // it is, while a.log became a.log.txt.
    viewer.exportLogFile(out.filePath("missing/x.txt"));
    QCOMPARE(log.messages(spdlog::level::err),
             QStringList{"Can't Save log to " + out.filePath("missing/x.txt")});
  }

  void timeStamp() {
    OptavoViewer viewer;
    QVERIFY(
        QRegularExpression(R"(^\d{8}_\d\d_\d\d_\d\d_\d{3}$)").match(viewer.getCurrentDateTime()).hasMatch());
  }

  void foldersOpenAsFileUrls() {
    OptavoViewer viewer;
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    viewer.setImagePath("/tmp/photos here");
    viewer.setVideoPath("/tmp/videos");
    doubles::LogCapture log;
    viewer.openPhotoFolder();
    viewer.openVideoFolder();
    // Done before the comparisons, since a failing one returns at once and would leave the handler
    // pointing at the destroyed catcher.
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(catcher.urls,
             (QList<QUrl>{QUrl::fromLocalFile("/tmp/photos here"), QUrl::fromLocalFile("/tmp/videos")}));
    QCOMPARE(log.messages(spdlog::level::info),
             (QStringList{"Open photo folder, /tmp/photos here", "Open video folder, /tmp/videos"}));
  }
};

OPTAVO_QT_TEST_MAIN(ExportTest)
#include "export_test.moc"
