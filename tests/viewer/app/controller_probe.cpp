// Builds the viewer's log sinks and controller as main does, against
// whatever libOptavoSDK.so the loader finds, and prints on standard error
// what the UI would learn, one "key value" line each:
//   alert <title>|<content>   (one per alert of checkSDK)
//   status <checkSDK result>
//   version <getSDKVersion>
//   imx <0|1>, encode <0|1>
//   oplog <1 when Log/OpLog.log exists in the data folder, else 0>
// HOME and the XDG folders come from the caller.
#include <QCoreApplication>
#include <QFile>
#include <QObject>

#include <cstdio>

#include "Logger.h"
#include "OptavoViewer.h"

namespace {

void print(const char* key, const QString& value) { std::fprintf(stderr, "%s %s\n", key, qPrintable(value)); }

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication::setApplicationVersion(QStringLiteral("24.11.1"));
  QCoreApplication::setOrganizationName(QStringLiteral("Korvalin"));
  QCoreApplication::setApplicationName(QStringLiteral("OptavoViewer"));
  Logger logger;
  int status = 1;
  {
    OptavoViewer viewer;
    QCoreApplication application(argc, argv);
    QObject::connect(&viewer, &OptavoViewer::alert, [](const QString& title, const QString& content) {
      print("alert", title + QLatin1Char('|') + content);
    });
    status = viewer.checkSDK();
    print("status", QString::number(status));
    print("version", viewer.getSDKVersion());
    print("imx", QString::number(viewer.getIsImx()));
    print("encode", QString::number(viewer.getIsSupportEncode()));
    print("oplog", QString::number(QFile::exists(Logger::logFolder() + QStringLiteral("/OpLog.log"))));
  }
  return 0;
}
