#include "QtTestMain.h"

#include "MesaDriver.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

// Points HOME and the XDG folders into `root`, so that settings, profiles,
// logs and caches of one test never meet those of another or the user's.
bool isolate(const QString& root) {
  const struct {
    const char* variable;
    const char* folder;
  } folders[] = {
      {"HOME", "home"},
      {"XDG_CONFIG_HOME", "config"},
      {"XDG_DATA_HOME", "data"},
      {"XDG_CACHE_HOME", "cache"},
      {"XDG_RUNTIME_DIR", "runtime"},
  };
  for (const auto& entry : folders) {
    const QString path = root + QLatin1Char('/') + QLatin1String(entry.folder);
    if (!QDir().mkpath(path)) return false;
    qputenv(entry.variable, QFile::encodeName(path));
  }
  // Qt refuses a runtime folder that others can read.
  return QFile::setPermissions(root + QStringLiteral("/runtime"),
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

int main(int argc, char* argv[]) {
  QTemporaryDir root;
  if (!root.isValid() || !isolate(root.path())) {
    std::fprintf(stderr, "cannot make the test's temporary home\n");
    return 1;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  QCoreApplication::setApplicationVersion(QStringLiteral("24.11.1"));
  QCoreApplication::setOrganizationName(QStringLiteral("Korvalin"));
  QCoreApplication::setApplicationName(QStringLiteral("OptavoViewer"));
  QGuiApplication application(argc, argv);
  keepMesaDriverLoaded();

  const std::unique_ptr<QObject> test(optavoCreateTest());
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(test.get(), argc, argv);
}
