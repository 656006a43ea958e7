// Loads the root of the user interface, "qrc:/qml/main_linux.qml", with the
// fake controller in place of the real one and runs it for a while: exit
// status 0 when the root window was built and nothing was warned about,
// 1 when it could not be built, 2 when Qt or the QML warned. With --grab it
// saves a picture of the main window before leaving.
//
//   optavo_shell_preview [--grab FILE] [--run MS] [--set NAME=VALUE...]
//
// --set scripts a result of the fake (an integer, "true", "false" or text).
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

#include "FakeOptavoViewer.h"

namespace {

bool warned = false;

void noteMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtDebugMsg && type != QtInfoMsg) warned = true;
  std::fprintf(stderr, "%s\n", qPrintable(text));
}

QVariant scripted(const QString& text) {
  bool isNumber = false;
  const int number = text.toInt(&isNumber);
  if (isNumber) return number;
  if (text == QLatin1String("true") || text == QLatin1String("false")) return text == QLatin1String("true");
  return text;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication::setApplicationVersion(QStringLiteral("24.11.1"));
  QCoreApplication::setOrganizationName(QStringLiteral("Korvalin"));
  QCoreApplication::setApplicationName(QStringLiteral("OptavoViewer"));
  QGuiApplication application(argc, argv);

  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption grab(QStringLiteral("grab"), QStringLiteral("Save the main window to FILE."),
                                QStringLiteral("FILE"));
  const QCommandLineOption run(QStringLiteral("run"), QStringLiteral("Run for MS milliseconds."),
                               QStringLiteral("MS"), QStringLiteral("1500"));
  const QCommandLineOption set(QStringLiteral("set"),
                               QStringLiteral("Script a result of the fake controller."),
                               QStringLiteral("NAME=VALUE"));
  parser.addOptions({grab, run, set});
  parser.process(application);

  qInstallMessageHandler(noteMessage);
  registerViewerModule();
  QQmlApplicationEngine engine;
  FakeOptavoViewer* fake = installFakeController(&engine);
  for (const QString& assignment : parser.values(set)) {
    const qsizetype equals = assignment.indexOf(QLatin1Char('='));
    if (equals > 0) fake->results[assignment.left(equals)] = scripted(assignment.mid(equals + 1));
  }
  engine.load(QUrl(QStringLiteral("qrc:/qml/main_linux.qml")));
  auto* window =
      engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (!window) {
    std::fprintf(stderr, "the root window was not built\n");
    return 1;
  }
  QTimer::singleShot(parser.value(run).toInt(), &application, [&] {
    if (parser.isSet(grab) && !window->grabWindow().save(parser.value(grab))) {
      std::fprintf(stderr, "cannot save %s\n", qPrintable(parser.value(grab)));
      warned = true;
    }
    application.quit();
  });
  application.exec();
  return warned ? 2 : 0;
}
