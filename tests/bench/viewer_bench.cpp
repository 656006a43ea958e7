// The whole viewer with eight simulated cameras: the real controller, the
// real QML window (in the "Simulation" view with eight tiles) and the test
// build of the library, run on the X server the caller gives (Xvfb with GL).
// It binds camera n to tile n, waits for the streams to settle, then samples
// once a second: frames captured and shown per tile (getFps,
// getPreviewFps), CPU time per thread (grouped by thread name) and the
// resident memory. Optionally the focused tile, or all eight, record for the
// whole run, or a photo of every tile is asked for every N ms (as clicks on
// the photo button would).
//   viewer_bench [--seconds N] [--warmup N] [--format mjpg|yuy2] [--record|--record-all]
//                [--photo-every MS]
//                [--report FILE]
// HOME, the XDG folders and OPTAVO_SIM_BOARD come from the caller
// (run_viewer_bench.sh).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Logger.h"
#include "OptavoViewer.h"
#include "OptavoViewerTestAccess.h"
#include "Settings.h"
#include "Startup.h"

namespace {

struct Options {
  int seconds = 60;
  int warmup = 10;
  bool yuy2 = false;
  bool record = false;
  bool recordAll = false;  // every tile records, all started at one moment
  int photoEveryMs = 0;    // 0: no photos
  QString report;  // the figures go to this file (the log takes stdout)
};

// The name and CPU seconds of a /proc stat file (of the process or of one
// thread); false when it cannot be read.
bool readStat(const std::string& path, std::string& name, double& seconds) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return false;
  const size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  std::vector<std::string> fields;
  while (rest >> field) fields.push_back(field);
  // Fields from the state on: utime and stime are the 12th and 13th.
  if (fields.size() < 13) return false;
  seconds = (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  return true;
}

// CPU seconds of every thread of this process, by thread name; threads of
// one kind with a number in their name stay apart ("capture-3"). Threads
// that have ended (photo savers, one per photo) count in the process's
// time only: what it has beyond the living threads is theirs.
std::map<std::string, double> threadCpu() {
  std::map<std::string, double> cpu;
  double living = 0;
  const QStringList tasks =
      QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& task : tasks) {
    std::string name;
    double seconds = 0;
    if (!readStat("/proc/self/task/" + task.toStdString() + "/stat", name, seconds)) continue;
    cpu[name] += seconds;
    living += seconds;
  }
  std::string name;
  double total = 0;
  if (readStat("/proc/self/stat", name, total)) cpu["(threads that ended: photo savers)"] = total - living;
  return cpu;
}

long residentKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

Options parse(const QStringList& args) {
  Options options;
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--seconds" && i + 1 < args.size())
      options.seconds = args[++i].toInt();
    else if (args[i] == "--warmup" && i + 1 < args.size())
      options.warmup = args[++i].toInt();
    else if (args[i] == "--format" && i + 1 < args.size())
      options.yuy2 = args[++i] == "yuy2";
    else if (args[i] == "--record")
      options.record = true;
    else if (args[i] == "--record-all")
      options.record = options.recordAll = true;
    else if (args[i] == "--photo-every" && i + 1 < args.size())
      options.photoEveryMs = args[++i].toInt();
    else if (args[i] == "--report" && i + 1 < args.size())
      options.report = args[++i];
  }
  return options;
}

}  // namespace

int main(int argc, char* argv[]) {
  startup::setIdentity();
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const Options options = parse(args);

  Logger logger;
  OptavoViewer optavoViewer;
  QApplication application(argc, argv);
  settings::writeDefaults();
  // The preferred format picks the cameras' mode: MJPG is 0, YUY2 2.
  optavoViewer.setPreferredFormat(options.yuy2 ? 2 : 0);
  optavoViewer.setEnableViewer(8);
  QQmlApplicationEngine engine;
  startup::setUpEngine(engine, optavoViewer, logger);
  engine.load(QUrl(QString::fromLatin1(startup::kRootUrl)));
  if (engine.rootObjects().isEmpty()) return 2;
  QObject* root = engine.rootObjects().first();
  if (optavoViewer.checkSDK() != 0) {
    std::fprintf(stderr, "the library did not load\n");
    return 2;
  }

  // The "Simulation" view shows the eight tiles; tile n gets camera n.
  QObject* simulationTab = root->findChild<QObject*>(QStringLiteral("simulationTab"));
  if (!simulationTab) return 2;
  QMetaObject::invokeMethod(root, "selectTab", Q_ARG(QVariant, QVariant::fromValue(simulationTab)));
  QTimer::singleShot(1000, [&optavoViewer] {
    for (int tile = 0; tile < OptavoViewer::kTiles; ++tile) {
      optavoViewer.getDeviceList(tile);
      optavoViewer.setDeviceWithProfile(tile, tile, -1);
    }
  });

  std::map<std::string, double> cpuBefore;
  std::vector<double> fps(OptavoViewer::kTiles), shown(OptavoViewer::kTiles);
  std::vector<long> resident;
  QElapsedTimer clock;
  FILE* out = options.report.isEmpty() ? stdout : std::fopen(options.report.toLocal8Bit().constData(), "w");
  if (!out) return 2;
  int tick = 0;
  QTimer photos;
  QObject::connect(&photos, &QTimer::timeout, [&optavoViewer] { optavoViewer.takePhoto(); });
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    ++tick;
    if (tick == options.warmup) {
      if (options.recordAll) {
        for (int tile = 0; tile < OptavoViewer::kTiles; ++tile)
          OptavoViewerTestAccess::camera(optavoViewer, tile).takeVideo();
      } else if (options.record) {
        optavoViewer.takeVideo();
      }
      if (options.photoEveryMs > 0) photos.start(options.photoEveryMs);
      cpuBefore = threadCpu();
      clock.start();
      return;
    }
    if (tick < options.warmup) return;
    for (int t = 0; t < OptavoViewer::kTiles; ++t) {
      fps[std::size_t(t)] += optavoViewer.getFps(t);
      shown[std::size_t(t)] += optavoViewer.getPreviewFps(t);
    }
    resident.push_back(residentKiB());
    if (tick < options.warmup + options.seconds) return;

    if (options.recordAll) {
      for (int tile = 0; tile < OptavoViewer::kTiles; ++tile)
        OptavoViewerTestAccess::camera(optavoViewer, tile).stopTakeVideo();
    } else if (options.record) {
      optavoViewer.stopTakeVideo();
    }
    photos.stop();
    const double wall = clock.elapsed() / 1000.0;
    const int samples = tick - options.warmup;
    std::fprintf(out, "format %s, recording %s, photos %s, %d s (%.1f s of wall time)\n",
                 options.yuy2 ? "YUY2" : "MJPG",
                 options.recordAll ? "all tiles"
                 : options.record  ? "on"
                                   : "off",
                 options.photoEveryMs > 0
                     ? qPrintable(QStringLiteral("every %1 ms").arg(options.photoEveryMs))
                     : "off",
                 options.seconds, wall);
    double shownSum = 0;
    for (const double s : shown) shownSum += s;
    std::fprintf(out, "shown in all: %.1f fps\n", shownSum / samples);
    for (int t = 0; t < OptavoViewer::kTiles; ++t)
      std::fprintf(out, "tile %d: captured %.1f fps, shown %.1f fps\n", t, fps[std::size_t(t)] / samples,
                   shown[std::size_t(t)] / samples);
    std::fprintf(out, "CPU per thread (%% of one core):\n");
    std::vector<std::pair<double, std::string>> rows;
    for (const auto& [name, seconds] : threadCpu()) {
      const double share = 100.0 * (seconds - cpuBefore[name]) / wall;
      if (share >= 0.5) rows.emplace_back(share, name);
    }
    std::sort(rows.rbegin(), rows.rend());
    for (const auto& [share, name] : rows) std::fprintf(out, "  %6.1f  %s\n", share, name.c_str());
    const long first = resident.size() > 1 ? resident[1] : resident.front();
    std::fprintf(out, "resident memory: %ld MiB after warm-up, %ld MiB at the end, peak %ld MiB\n",
                 first / 1024, resident.back() / 1024,
                 *std::max_element(resident.begin(), resident.end()) / 1024);
    std::fflush(out);
    QCoreApplication::quit();
  });
  sampler.start(1000);
  const int result = application.exec();
  // As the viewer's main: the window's video items go with the engine while
  // the capture threads still run.
  optavoViewer.releaseVideoOutputs();
  return result;
}
