// The runner of the QML tests (tst_*.qml beside this file): Qt Quick Test
// with the bundle linked in and, in every test file's engine, the fake
// controller of FakeOptavoViewer.h and the build's wait factor (the context
// property optavoWaitFactor that WaitingTestCase.qml scales its waits by).
// Runs offscreen in a temporary HOME.
#include <QCoreApplication>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <cstdio>

#include "FakeOptavoViewer.h"
#include "WaitLimit.h"

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void applicationAvailable() { registerViewerModule(); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    installFakeController(engine);
    engine->rootContext()->setContextProperty(QStringLiteral("optavoWaitFactor"), optavo_test::waitFactor());
  }
};

int main(int argc, char* argv[]) {
  QTemporaryDir home;
  if (!home.isValid()) {
    std::fprintf(stderr, "cannot make the test's temporary home\n");
    return 1;
  }
  // Settings, caches and the file dialogs' recent places stay in the test.
  for (const char* variable :
       {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
    qputenv(variable, QFile::encodeName(home.path()));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication::setApplicationVersion(QStringLiteral("24.11.1"));
  QCoreApplication::setOrganizationName(QStringLiteral("Korvalin"));
  QCoreApplication::setApplicationName(QStringLiteral("OptavoViewer"));

  QTEST_SET_MAIN_SOURCE_PATH
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "viewer_qml", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "qml_test_main.moc"
