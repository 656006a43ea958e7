// OptavoViewer's entry point. It sets the application's identity, which the
// settings and data folders are named after; the controller, the log sinks
// and the QML user interface are started here as they are added.
#include <QCoreApplication>

int main(int argc, char* argv[]) {
  QCoreApplication::setApplicationVersion(QStringLiteral("24.11.1"));
  QCoreApplication::setOrganizationName(QStringLiteral("Korvalin"));
  QCoreApplication::setApplicationName(QStringLiteral("OptavoViewer"));
  QCoreApplication application(argc, argv);
  return 0;
}
