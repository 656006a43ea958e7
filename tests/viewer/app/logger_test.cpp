// The viewer's log sinks: the rotating file, the level, the relay of a worker
// thread's line to the GUI thread, and a data folder that cannot be made.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "Logger.h"
#include "QtTestMain.h"

namespace {

QString dataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sends standard output into a file while it lives.
class CapturedStdout {
 public:
  explicit CapturedStdout(const QString& path) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~CapturedStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

}  // namespace

class LoggerTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { QDir(dataFolder()).removeRecursively(); }
  // The UI sink refers to the Logger of the test that just ended: nothing
  // may log through it any more.
  void cleanup() { spdlog::set_default_logger(std::make_shared<spdlog::logger>("after-test")); }

  void makesTheFolderAndRotatesAtTwoMiB() {
    Logger logger;
    const QString folder = dataFolder() + "/Log";
    QVERIFY(QFileInfo(folder).isDir());
    // About 7 MiB of numbered lines.
    const std::string padding(1000, 'x');
    for (int i = 0; i < 7 * 1024; ++i) spdlog::info("line {:05} {}", i, padding);
    QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files, (QStringList{"optavoviewer.1.log", "optavoviewer.2.log", "optavoviewer.log"}));
    for (const QString& name : files) QVERIFY(QFileInfo(folder + "/" + name).size() <= 2097152);
    // The oldest lines are gone; the newest is in the current file.
    QByteArray all;
    for (const QString& name : files) all += readAll(folder + "/" + name);
    QVERIFY(!all.contains("line 00000 "));
    QVERIFY(readAll(folder + "/optavoviewer.log").contains("line 07167 "));
    QVERIFY(readAll(folder + "/optavoviewer.log").contains("] [info] [thread "));
  }

  void debugLinesGoNowhere() {
    QTemporaryDir out;
    QStringList relayed;
    {
      CapturedStdout console(out.filePath("console"));
      Logger logger;
      QObject::connect(&logger, &Logger::sendLogger, [&](const QString& line) { relayed << line; });
      spdlog::debug("hidden debug line");
      spdlog::trace("hidden trace line");
      spdlog::info("shown info line");
    }
    const QByteArray console = readAll(out.filePath("console"));
    const QByteArray file = readAll(dataFolder() + "/Log/optavoviewer.log");
    QVERIFY(console.contains("shown info line"));
    QVERIFY(file.contains("shown info line"));
    QCOMPARE(relayed.size(), 1);
    for (const QByteArray& text : {console, file, relayed.join('\n').toUtf8()}) {
      QVERIFY(!text.contains("hidden"));
    }
  }

  void workerLineReachesTheGuiThread() {
    Logger logger;
    QStringList lines;
    QList<QThread*> threads;
    QObject::connect(&logger, &Logger::sendLogger, [&](const QString& line) {
      lines << line;
      threads << QThread::currentThread();
    });
    std::thread worker([] { spdlog::info("text"); });
    worker.join();
    // Queued to the GUI thread: nothing yet.
    QCOMPARE(lines.size(), 0);
    QTRY_COMPARE(lines.size(), 1);
    QVERIFY2(QRegularExpression(R"(^\[\d\d:\d\d:\d\d\] \[info\] text$)").match(lines[0]).hasMatch(),
             qPrintable(lines[0]));
    QCOMPARE(threads[0], QThread::currentThread());
  }

  // A line of a megabyte (a folder path from the settings) reaches the log
  // view elided, and the file whole.
  void longLineReachesTheViewElided() {
    Logger logger;
    QStringList lines;
    QObject::connect(&logger, &Logger::sendLogger, [&](const QString& line) { lines << line; });
    const std::string text = "start" + std::string(1 << 20, 'p') + "end";
    spdlog::info(text);
    QTRY_COMPARE(lines.size(), 1);
    QVERIFY2(lines[0].size() <= Logger::kViewLineLimit, qPrintable(QString::number(lines[0].size())));
    QVERIFY2(lines[0].contains("] [info] start") && lines[0].endsWith("pend"), qPrintable(lines[0]));
    QVERIFY(readAll(dataFolder() + "/Log/optavoviewer.log").contains(QByteArray::fromStdString(text)));
  }

  // A data folder below a regular file (ENOTDIR, whoever runs the test):
  // the console and the UI go on, and one error line names the folder.
  void unwritableDataFolderKeepsConsoleAndUi() {
    QTemporaryDir root;
    QFile blocker(root.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("file/data")));
    QTemporaryDir out;
    QStringList relayed;
    {
      CapturedStdout console(out.filePath("console"));
      Logger logger;
      QObject::connect(&logger, &Logger::sendLogger, [&](const QString& line) { relayed << line; });
      spdlog::info("still logging");
      QCoreApplication::processEvents();
    }
    qputenv("XDG_DATA_HOME", previous);
    const QByteArray console = readAll(out.filePath("console"));
    QVERIFY(console.contains("still logging"));
    QCOMPARE(relayed.size(), 1);
    QVERIFY(relayed[0].endsWith("still logging"));
    const QString folder = root.filePath("file/data/Korvalin/OptavoViewer/Log");
    QCOMPARE(console.count(QByteArray("[error] Cannot write the log file in ") + QFile::encodeName(folder)),
             1);
    QVERIFY(!QFile::exists(root.filePath("file/data")));
  }
};

OPTAVO_QT_TEST_MAIN(LoggerTest)
#include "logger_test.moc"
