// OptavoViewer's entry point, and Korvalin_8_Cam_Demo's (OPTAVO_DEMO_BUILD:
// its own identity and root screen, no painted item). It builds the viewer in a fixed order (log
// sinks, controller, application, QML engine) and takes it down in the
// reverse order when the event loop ends: the QML and the application go
// first, then the controller stops its cameras, and the log sinks go last.
#include <QApplication>
#include <QLocale>
#include <QObject>
#include <QQmlApplicationEngine>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QUrl>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Logger.h"
#include "OptavoViewer.h"
#include "Settings.h"
#include "Startup.h"
#include "Utils.h"

namespace {

// The write end of the pipe the signal handler wakes the event loop through.
int quitPipeWrite = -1;

// Ends the event loop from a signal handler: only async-signal-safe calls.
// The default action comes back, so a second signal of the same kind ends
// the process at once, even while the viewer shuts down.
void sigHandler(int sig) {
  ::signal(sig, SIG_DFL);
  const char byte = 1;
  const int saved = errno;
  [[maybe_unused]] const ssize_t written = ::write(quitPipeWrite, &byte, 1);
  errno = saved;
}

// The viewer from start to the end of its shut-down; its exit status.
int runViewer(int argc, char* argv[]) {
  qputenv("QSG_INFO", "1");

  startup::setIdentity();

  Logger logger;
  OptavoViewer optavoViewer;
  QApplication application(argc, argv);
  QQmlApplicationEngine engine;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::AnyScript, QLocale::AnyTerritory));
  const QUrl url{QString::fromLatin1(startup::kRootUrl)};
  startup::setUpEngine(engine, optavoViewer, logger);

  // SIGINT and SIGTERM reach the event loop through a pipe: the handler
  // writes one byte, the notifier on the GUI thread quits the loop. Set up
  // before anything is logged or the root window is built, so that a signal
  // during start-up also ends the viewer through its normal shut-down once
  // the loop runs.
  int quitPipe[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> quitNotifier;
  if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    quitPipeWrite = quitPipe[1];
    quitNotifier = std::make_unique<QSocketNotifier>(quitPipe[0], QSocketNotifier::Read);
    QObject::connect(quitNotifier.get(), &QSocketNotifier::activated, &application, [&quitPipe] {
      char bytes[16];
      while (::read(quitPipe[0], bytes, sizeof bytes) > 0) {
      }
      QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = sigHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
  } else {
    spdlog::error("Cannot make the pipe for SIGINT and SIGTERM: the signals end the viewer at once");
  }

  spdlog::info("System info: {}", QSysInfo::prettyProductName().toStdString());
  spdlog::info("Start OptavoViewer {}", QCoreApplication::applicationVersion().toStdString());

  QObject::connect(
      &engine, &QQmlApplicationEngine::objectCreated, &application,
      [url](QObject* object, const QUrl& objectUrl) {
        if (!object && url == objectUrl) QCoreApplication::exit(-1);
      },
      Qt::QueuedConnection);

  settings::writeDefaults();
  engine.load(url);

  const int result = application.exec();
  quitNotifier.reset();
  // Photos still being saved are finished while the renderers, the window
  // and the application they read the shown frame through are still there.
  optavoViewer.finishPhotos();
  // The window's video items go with the engine, before the controller
  // stops the capture threads that hand them frames.
  optavoViewer.releaseVideoOutputs();
  return result;
}

}  // namespace

int main(int argc, char* argv[]) {
  const int result = runViewer(argc, argv);
  if (utils::threadsLeftRunning()) {
    // A thread left running at shut-down (a photo that did not finish in
    // time) may still use objects that the static destructors would
    // destroy under it: the process ends here, its output flushed.
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    std::fflush(nullptr);
    std::_Exit(result);
  }
  return result;
}
