#include "QtTestMain.h"

#include "MesaDriver.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The test classes of the program by the base names of their files.
std::map<std::string, optavo_qt_test::Factory>& registry() {
  static std::map<std::string, optavo_qt_test::Factory> tests;
  return tests;
}

// The test class the run takes: the one OPTAVO_QT_TEST names, or the only one
// of the program. Null, with the reason on standard error, when there is none.
QObject* createTest() {
  const auto& tests = registry();
  const QByteArray chosen = qgetenv("OPTAVO_QT_TEST");
  if (chosen.isEmpty() && tests.size() == 1) return tests.begin()->second();
  const auto found = tests.find(chosen.toStdString());
  if (found != tests.end()) return found->second();
  if (chosen.isEmpty())
    std::fprintf(stderr, "this program holds several tests: name one in OPTAVO_QT_TEST\n");
  else
    std::fprintf(stderr, "OPTAVO_QT_TEST names %s, which this program does not hold\n", chosen.constData());
  std::fprintf(stderr, "its tests:");
  for (const auto& test : tests) std::fprintf(stderr, " %s", test.first.c_str());
  std::fprintf(stderr, "\n");
  return nullptr;
}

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

// The test functions of `test` (the names QtTest takes on its command line).
// Data functions and the init and cleanup functions are not test functions;
// QtTest runs them with the others.
QStringList testFunctions(const QObject& test) {
  static const QStringList fixtures = {QStringLiteral("initTestCase"), QStringLiteral("cleanupTestCase"),
                                       QStringLiteral("init"), QStringLiteral("cleanup")};
  QStringList functions;
  const QMetaObject* meta = test.metaObject();
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
    const QMetaMethod method = meta->method(i);
    if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
        method.parameterCount() != 0)
      continue;
    const QString name = QString::fromLatin1(method.name());
    if (name.endsWith(QLatin1String("_data")) || fixtures.contains(name)) continue;
    functions << name;
  }
  return functions;
}

}  // namespace

bool optavo_qt_test::add(const char* file, Factory factory) {
  std::string name = file;
  name.erase(0, name.find_last_of('/') + 1);
  name.erase(std::min(name.find('.'), name.size()));
  const bool added = registry().emplace(name, factory).second;
  if (!added) {
    std::fprintf(stderr, "two test classes of this program come from files named %s\n", name.c_str());
    std::abort();
  }
  return added;
}

int main(int argc, char* argv[]) {
  QTemporaryDir root;
  if (!root.isValid() || !isolate(root.path())) {
    std::fprintf(stderr, "cannot make the test's temporary home\n");
    return 1;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's watchdog ends a test function that runs longer than a fixed five
  // minutes, and on a busy machine it misses the ends of a function's rows
  // and times many of them as one: a function of many rows that start
  // programs was ended while every row made progress. It fires a minute
  // before ctest's time-out of the test instead (OPTAVO_TEST_TIMEOUT, grown
  // with the build's wait factor), so that a function that hangs still fails
  // with every thread's stack.
  const int testTimeout = qEnvironmentVariableIntValue("OPTAVO_TEST_TIMEOUT");
  if (testTimeout > 120 && !qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
    qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number((testTimeout - 60) * 1000LL));

  QCoreApplication::setApplicationVersion(QStringLiteral("24.11.1"));
  QCoreApplication::setOrganizationName(QStringLiteral("Korvalin"));
  QCoreApplication::setApplicationName(QStringLiteral("OptavoViewer"));
  QGuiApplication application(argc, argv);
  keepMesaDriverLoaded();

  const std::unique_ptr<QObject> test(createTest());
  if (!test) return 1;
  QTEST_SET_MAIN_SOURCE_PATH

  // OPTAVO_QT_TEST_LEAVE_OUT (names separated by commas) runs every test
  // function but those: the ones that start a program of the build run as a
  // test of their own, which a cross build cannot always run.
  const QStringList leftOut =
      qEnvironmentVariable("OPTAVO_QT_TEST_LEAVE_OUT").split(QLatin1Char(','), Qt::SkipEmptyParts);
  if (leftOut.isEmpty()) return QTest::qExec(test.get(), argc, argv);
  QStringList functions = testFunctions(*test);
  for (const QString& name : leftOut) {
    if (functions.removeAll(name) == 0) {
      std::fprintf(stderr, "OPTAVO_QT_TEST_LEAVE_OUT names %s, which is no test function\n",
                   qPrintable(name));
      return 1;
    }
  }
  if (functions.isEmpty()) {
    std::fprintf(stderr, "OPTAVO_QT_TEST_LEAVE_OUT leaves no test function to run\n");
    return 1;
  }
  std::vector<QByteArray> names;
  for (const QString& function : functions) names.push_back(function.toLatin1());
  std::vector<char*> arguments(argv, argv + argc);
  for (QByteArray& name : names) arguments.push_back(name.data());
  return QTest::qExec(test.get(), static_cast<int>(arguments.size()), arguments.data());
}
