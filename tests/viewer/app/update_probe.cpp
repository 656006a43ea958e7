// Runs the application update as the update window would: builds the log
// sinks and the controller as main does, fetches the update manifest from the
// configured download server, starts the update once the manifest arrived
// and runs the event loop. Exits with the event loop's status (0 when the
// update quit the viewer), 3 when the update reported a failure, 4 when no
// manifest arrived. HOME, the XDG folders and the download server come from
// the caller.
#include <QCoreApplication>
#include <QObject>

#include "Logger.h"
#include "OptavoViewer.h"

int main(int argc, char* argv[]) {
  QCoreApplication::setApplicationVersion(QStringLiteral("24.11.1"));
  QCoreApplication::setOrganizationName(QStringLiteral("Korvalin"));
  QCoreApplication::setApplicationName(QStringLiteral("OptavoViewer"));
  Logger logger;
  OptavoViewer viewer;
  int status = 0;
  {
    QCoreApplication application(argc, argv);
    QObject::connect(&viewer, &OptavoViewer::updateInfoChanged, &viewer,
                     [&viewer](const QByteArray& manifest) {
                       if (manifest.isEmpty()) {
                         QCoreApplication::exit(4);
                       } else {
                         viewer.runAppUpdater();
                       }
                     });
    QObject::connect(&viewer, &OptavoViewer::updaterFailed, &viewer, [] { QCoreApplication::exit(3); });
    viewer.checkUpdate();
    status = application.exec();
  }
  return status;
}
