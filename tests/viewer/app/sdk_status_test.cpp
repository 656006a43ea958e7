// What the controller reports about the library: the test build, a library
// with one name left out, and none. Each case runs controller_probe in a
// process of its own with its own loader path and home.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "QtTestMain.h"

class SdkStatusTest : public QObject {
  Q_OBJECT

 private slots:
  void reportsTheLibrary_data() {
    QTest::addColumn<QString>("libraryDir");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("test build") << OPTAVO_SIM_LIB_DIR
                                << QStringList{"status 0", "version 24.11.1", "imx 0", "encode 1", "oplog 1"};
    QTest::newRow("one name left out")
        << OPTAVO_PARTIAL_LIB_DIR
        << QStringList{"alert Alert|The versions of OptavoViewer and OptavoSDK are not compatible.",
                       "status -1",
                       "version ",
                       "imx 0",
                       "encode 1",
                       "oplog 0"};
    QTest::newRow("no library") << QString() << QStringList{"alert Alert|Unable to load the OptavoSDK.",
                                                            "status -2",
                                                            "version ",
                                                            "imx 0",
                                                            "encode 1",
                                                            "oplog 0"};
  }
  void reportsTheLibrary() {
    QFETCH(QString, libraryDir);
    QFETCH(QStringList, expected);
    QTemporaryDir home;
    QTemporaryDir emptyLibraryDir;
    QVERIFY(home.isValid() && emptyLibraryDir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_LIBRARY_PATH", libraryDir.isEmpty() ? emptyLibraryDir.path() : libraryDir);
    env.insert("OPTAVO_SIM_BOARD", OPTAVO_SIM_BOARD_FILE);
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    const QString callLog = home.filePath("calls");
    env.insert("OPTAVO_PARTIAL_CALL_LOG", callLog);
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(OPTAVO_CONTROLLER_PROBE, {});
    QVERIFY(probe.waitForFinished(optavo_test::waitMs(120000)));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    QStringList lines;
    for (const QString& line : QString::fromUtf8(probe.readAllStandardError()).split('\n')) {
      // The lines of the probe; the library and the sanitizers may add theirs.
      static const QStringList keys{"alert ", "status ", "version ", "imx ", "encode ", "oplog "};
      for (const QString& key : keys)
        if (line.startsWith(key)) lines << line;
    }
    QCOMPARE(lines, expected);
    if (libraryDir == OPTAVO_PARTIAL_LIB_DIR) {
      // A library that does not match (status -1) still gets the log level
      // and its log folder.
      QFile file(callLog);
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QList<QByteArray> calls = file.readAll().split('\n');
      QVERIFY(calls.contains("OcSetLogLevel"));
      QVERIFY(calls.contains("OcSetOpLogPath"));
    }
  }
};

OPTAVO_QT_TEST_MAIN(SdkStatusTest)
#include "sdk_status_test.moc"
