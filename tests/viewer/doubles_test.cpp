// The viewer's log double: what the default logger writes while a
// LogCapture lives, and the logger before it back afterwards.
#include <QTest>

#include "LogCapture.h"
#include "QtTestMain.h"

class DoublesTest : public QObject {
  Q_OBJECT

 private slots:
  void logCaptureReadsLinesAndRestores() {
    const auto before = spdlog::default_logger();
    {
      doubles::LogCapture log;
      QCOMPARE(spdlog::default_logger()->name(), std::string("optavoviewer_logger"));
      spdlog::debug("[{}] Set ISP gamma to {}", 0, 2.2);
      spdlog::critical("Load {} Fail", "OcOpen");
      spdlog::error("[3] Can't open device");
      QCOMPARE(log.lines(), (QStringList{"debug [0] Set ISP gamma to 2.2", "critical Load OcOpen Fail",
                                         "error [3] Can't open device"}));
      QCOMPARE(log.messages(spdlog::level::critical), QStringList{"Load OcOpen Fail"});
      log.clear();
      QCOMPARE(log.lines(), QStringList());
    }
    QCOMPARE(spdlog::default_logger(), before);
  }
};

OPTAVO_QT_TEST_MAIN(DoublesTest)
#include "doubles_test.moc"
