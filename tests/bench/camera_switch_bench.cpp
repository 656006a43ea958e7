// Tile-camera benchmark: the eight cameras of the simulated eight-camera
// board stream on eight tiles; all eight are switched to another format at
// once, and the time until every tile streams again is measured, for a
// number of rounds (alternating between two modes). The format changes run
// on the tiles' task queues and the camera-task pool; on a board with few
// cores they must not wait behind each other.
//
// Run it through run_camera_switch_bench.sh (it points the program at the
// test build of the library and the board), on two cores with
// `taskset -c 0,1`. Argument: the number of rounds (default 10).
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "Camera.h"
#include "CameraTestAccess.h"

namespace {

// What one tile reported since the last format change was asked for.
struct Progress {
  int loading = 0;
  bool streaming = false;
};

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

  OptavosdkAdapter adapter;
  if (adapter.LoadOptavoFunc() != 0) {
    std::fprintf(stderr, "The test build of the library did not load (LD_LIBRARY_PATH, OPTAVO_SIM_BOARD)\n");
    return 1;
  }
  QTemporaryDir folder;
  ProfileController profiles;
  profiles.open(folder.filePath(QStringLiteral("profiles.json")));

  std::vector<std::unique_ptr<Camera>> tiles;
  std::vector<Progress> progress(8);
  for (int i = 0; i < 8; ++i) {
    tiles.push_back(std::make_unique<Camera>(i, &adapter, &profiles));
    QObject::connect(tiles.back().get(), &Camera::cameraStatusChanged,
                     [&progress](int tile, utils::OP_CAM_STATUS status) {
                       Progress& p = progress[static_cast<size_t>(tile)];
                       if (status == utils::OP_CAM_LOADING) ++p.loading;
                       // A format change reports LOADING three times (the
                       // request, the thread's stop, the new format) before
                       // the new stream's frames.
                       if (status == utils::OP_CAM_STREAMING && p.loading >= 3) p.streaming = true;
                     });
  }
  for (int i = 0; i < 8; ++i) {
    tiles[static_cast<size_t>(i)]->getDeviceList();
    tiles[static_cast<size_t>(i)]->setDeviceWithProfile(i, -1);
  }
  const auto allStreaming = [&tiles] {
    return std::all_of(tiles.begin(), tiles.end(), [](const std::unique_ptr<Camera>& tile) {
      return tile->status == utils::OP_CAM_STREAMING;
    });
  };
  if (!waitUntil(allStreaming, 60000)) {
    std::fprintf(stderr, "Not every tile started streaming\n");
    return 1;
  }

  // Two modes of the first camera's list that differ.
  const std::vector<utils::OpFormat> formats = CameraTestAccess::formatList(*tiles[0]);
  std::vector<int> modes;
  for (size_t i = 0; i < formats.size() && modes.size() < 2; ++i)
    if (formats[i].format != ::OP_FORMAT_NONE && formats[i].format != ::OP_FORMAT_MJPG)
      modes.push_back(static_cast<int>(i));
  if (modes.size() < 2) {
    std::fprintf(stderr, "The camera has fewer than two raw modes\n");
    return 1;
  }

  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    const int formatIndex = modes[static_cast<size_t>(round % 2)];
    for (Progress& p : progress) p = Progress{};
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 8; ++i) tiles[static_cast<size_t>(i)]->clickSetFormat(i, formatIndex);
    if (!waitUntil(
            [&progress] {
              return std::all_of(progress.begin(), progress.end(),
                                 [](const Progress& p) { return p.streaming; });
            },
            60000)) {
      std::fprintf(stderr, "Round %d: not every tile streamed again\n", round);
      return 1;
    }
    times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    const utils::OpFormat& mode = formats[static_cast<size_t>(formatIndex)];
    std::printf("round %2d: %ux%u@%u format %d, all eight streaming again after %.1f ms\n", round, mode.width,
                mode.height, mode.framerate, static_cast<int>(mode.format), times.back());
  }
  std::sort(times.begin(), times.end());
  std::printf(
      "median %.1f ms, min %.1f ms, max %.1f ms over %d rounds, %d cores available, pool of %d threads\n",
      times[times.size() / 2], times.front(), times.back(), rounds, QThread::idealThreadCount(),
      CameraTaskQueue::pool().maxThreadCount());
  tiles.clear();
  return 0;
}
