// Frame-path benchmark: the library's frame pull (OcGetRawImageCapture into
// a client buffer) against the most a pull with its one copy can do, measured
// in the same run: a bare appsink pull of the same pipeline followed by one
// copy of the pulled buffer's bytes into a client buffer.
//
// The simulated USB camera of the test boards (opened through the exported
// calls, as a client opens it) pushes frames as fast as the pipeline takes
// them.
// Each repetition streams the format twice, once through the library and
// once bare (the order alternates between repetitions), each for a fixed
// time after a warm-up. Frames per second come from wall time, CPU time per
// frame from the pulling thread's CPU clock. Per format the closing table
// gives medians and the spread (lowest to highest) over the repetitions of
// both rates, both CPU times and the two ratios of each repetition:
//   fps ratio   library fps / bare pull+copy fps   (goal >= 0.97)
//   CPU ratio   library CPU / bare pull+copy CPU   (goal <= 1.05)
//
//   frame_path_bench [--repetitions N] [--seconds S] [--case TEXT]
// Exits non-zero when a stream fails or a case gives no figures.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OptavoCam.h"
#include "capture/GstRef.h"
#include "optavo/OptavoSDK.h"
#include "sim/SimBoard.h"
#include "sim/gst/FakeElements.h"

namespace {

constexpr uint16_t kPullTimeoutMs = 3000;
constexpr int kWarmUpFrames = 20;

struct FrameCase {
  const char* label;
  OP_IMAGE_FORMAT format;
  uint16_t width, height;
};

const FrameCase kCases[] = {
    {"YUY2 1280x720", OP_FORMAT_YUY2, 1280, 720},
    {"YUY2 1920x1080", OP_FORMAT_YUY2, 1920, 1080},
    {"YUY2 3840x2160", OP_FORMAT_YUY2, 3840, 2160},
    {"MJPG 1920x1080", OP_FORMAT_MJPG, 1920, 1080},
};

OpFormat toFormat(const FrameCase& c) {
  OpFormat f;
  f.width = c.width;
  f.height = c.height;
  f.framerate = 30;
  f.format = c.format;
  return f;
}

// Clients allocate three bytes per pixel.
size_t clientBufferSize(const FrameCase& c) { return size_t{c.width} * c.height * 3; }

// One stream's way of delivering a frame into the client buffer; the frame's
// byte count, or a negative value on failure.
using Pull = std::function<long(std::vector<uint8_t>& client)>;

// A camera handle streaming the case's format through the library: made,
// opened and started through the exported calls.
class LibraryStream {
 public:
  explicit LibraryStream(const FrameCase& c) : cam_(OcCreateOptavoCamDevice()) {
    std::vector<DeviceListData> list;
    ok_ = cam_ && OcGetVideoDeviceListWithLocation(cam_, list) == 0 && !list.empty() &&
          OcOpen(cam_, 0) >= 0 && OcSetCaptureFormat(cam_, toFormat(c)) == 0;
  }
  ~LibraryStream() { OcReleaseOptavoCamDevice(cam_); }
  LibraryStream(const LibraryStream&) = delete;
  LibraryStream& operator=(const LibraryStream&) = delete;

  bool ok() const { return ok_; }
  long pull(std::vector<uint8_t>& client) {
    int size = 0;
    return OcGetRawImageCapture(cam_, client.data(), &size, kPullTimeoutMs) == 0 ? size : -1;
  }

 private:
  OptavoCam* cam_;
  bool ok_ = false;
};

// The same pipeline as the library builds for a plain source (v4l2src
// filtered by the format caps into an appsink with the library's settings),
// pulled bare; each frame's bytes are then copied once into the client
// buffer.
class BareStream {
 public:
  explicit BareStream(const FrameCase& c) {
    pipeline_ = optavo::adoptElement(gst_pipeline_new("camera-pipeline"));
    optavo::GstRef<GstElement> source = optavo::makeElement("v4l2src", "v4l2src");
    optavo::GstRef<GstElement> sink = optavo::makeElement("appsink", "OptavoSDK-sink");
    if (!pipeline_ || !source || !sink) return;
    g_object_set(source.get(), "device", "/dev/video0", nullptr);
    g_object_set(sink.get(), "max-buffers", 6u, "drop", TRUE, "emit-signals", TRUE, "sync", FALSE, nullptr);
    const OpFormat f = toFormat(c);
    optavo::GstRef<GstCaps> caps(
        f.format == OP_FORMAT_MJPG
            ? gst_caps_new_simple("image/jpeg", "width", G_TYPE_INT, int{f.width}, "height", G_TYPE_INT,
                                  int{f.height}, "framerate", GST_TYPE_FRACTION, 30, 1, nullptr)
            : gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "YUY2", "width", G_TYPE_INT,
                                  int{f.width}, "height", G_TYPE_INT, int{f.height}, "framerate",
                                  GST_TYPE_FRACTION, 30, 1, nullptr));
    gst_bin_add_many(GST_BIN(pipeline_.get()), source.get(), sink.get(), nullptr);
    if (!gst_element_link_filtered(source.get(), sink.get(), caps.get())) return;
    sink_ = sink.get();
    ok_ = gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  }
  ~BareStream() {
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  }
  BareStream(const BareStream&) = delete;
  BareStream& operator=(const BareStream&) = delete;

  bool ok() const { return ok_; }
  long pull(std::vector<uint8_t>& client) {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), kPullTimeoutMs * GST_MSECOND);
    if (!sample) return -1;
    long size = -1;
    GstMapInfo map;
    if (gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
      if (map.size <= client.size()) {
        std::memcpy(client.data(), map.data, map.size);
        size = static_cast<long>(map.size);
      }
      gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
    }
    gst_sample_unref(sample);
    return size;
  }

 private:
  optavo::GstRef<GstElement> pipeline_;
  GstElement* sink_ = nullptr;
  bool ok_ = false;
};

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Measurement {
  double fps = 0;
  double cpuPerFrame = 0;  // seconds
  size_t frameBytes = 0;
  bool ok = false;
};

// Pulls for `seconds` after a warm-up; the client buffer is touched before,
// so that neither stream pays for its first page faults.
Measurement measure(const Pull& pull, const FrameCase& c, double seconds) {
  Measurement m;
  std::vector<uint8_t> client(clientBufferSize(c), 0);
  for (int i = 0; i < kWarmUpFrames; ++i)
    if (pull(client) < 0) return m;
  long frames = 0;
  long bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = threadCpuSeconds();
  double elapsed = 0;
  do {
    bytes = pull(client);
    if (bytes < 0) return m;
    ++frames;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (elapsed < seconds);
  m.fps = static_cast<double>(frames) / elapsed;
  m.cpuPerFrame = (threadCpuSeconds() - cpuStart) / static_cast<double>(frames);
  m.frameBytes = static_cast<size_t>(bytes);
  m.ok = true;
  return m;
}

Measurement measureLibrary(const FrameCase& c, double seconds) {
  LibraryStream stream(c);
  if (!stream.ok()) return {};
  return measure([&](std::vector<uint8_t>& client) { return stream.pull(client); }, c, seconds);
}

Measurement measureBare(const FrameCase& c, double seconds) {
  BareStream stream(c);
  if (!stream.ok()) return {};
  return measure([&](std::vector<uint8_t>& client) { return stream.pull(client); }, c, seconds);
}

// Median, lowest and highest of a series.
struct Spread {
  double median = 0, low = 0, high = 0;
};

Spread spreadOf(std::vector<double> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  s.low = values.front();
  s.high = values.back();
  return s;
}

void usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--repetitions N] [--seconds S] [--case TEXT]\n", program);
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 7;
  double seconds = 0.5;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) {
      usage(argv[0]);
      return 2;
    }
    if (arg == "--repetitions") {
      repetitions = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--seconds") {
      seconds = std::max(0.01, std::atof(argv[++i]));
    } else if (arg == "--case") {
      only = argv[++i];
    } else {
      usage(argv[0]);
      return 2;
    }
  }

  // The board's sleeps are skipped: the library's fixed waits only slow the
  // set-up down.
  std::unique_ptr<optavo::sim::SimBoard> board;
  try {
    board = optavo::sim::SimBoard::fromFile(std::string(OPTAVO_SIM_BOARDS) + "/usb-ap1302.json");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  optavo::sim::registerFakeElements();
  board->install();
  // Every camera pushes frames as fast as the pipeline takes them.
  optavo::sim::setFakeSourceResolver([](const std::string&, optavo::sim::FakeSourceInfo& info) {
    info.live = false;
    return true;
  });
  OcSetLogLevel(OP_LOG_OFF);

  std::printf("%d repetitions of %.2f s per stream and format\n\n", repetitions, seconds);
  std::printf("%-15s %9s | %-24s | %-24s | %-21s | %-21s | %-19s | %-19s\n", "case", "bytes", "library fps",
              "pull+copy fps", "library CPU/frame", "pull+copy CPU/frame", "fps ratio", "CPU ratio");
  int failures = 0;
  int reported = 0;
  for (const FrameCase& c : kCases) {
    if (!only.empty() && std::string(c.label).find(only) == std::string::npos) continue;
    std::vector<double> libFps, bareFps, libCpu, bareCpu, fpsRatio, cpuRatio;
    size_t bytes = 0;
    for (int r = 0; r < repetitions; ++r) {
      // The order alternates, so that neither stream always runs on a
      // warmer machine.
      Measurement lib, bare;
      if (r % 2 == 0) {
        lib = measureLibrary(c, seconds);
        bare = measureBare(c, seconds);
      } else {
        bare = measureBare(c, seconds);
        lib = measureLibrary(c, seconds);
      }
      if (!lib.ok || !bare.ok) {
        std::fprintf(stderr, "%s: %s stream failed\n", c.label, lib.ok ? "bare" : "library");
        ++failures;
        break;
      }
      bytes = lib.frameBytes;
      libFps.push_back(lib.fps);
      bareFps.push_back(bare.fps);
      libCpu.push_back(lib.cpuPerFrame * 1e6);
      bareCpu.push_back(bare.cpuPerFrame * 1e6);
      fpsRatio.push_back(lib.fps / bare.fps);
      cpuRatio.push_back(lib.cpuPerFrame / bare.cpuPerFrame);
    }
    if (libFps.empty()) continue;
    ++reported;
    const Spread lf = spreadOf(libFps), bf = spreadOf(bareFps), lc = spreadOf(libCpu), bc = spreadOf(bareCpu),
                 fr = spreadOf(fpsRatio), cr = spreadOf(cpuRatio);
    std::printf(
        "%-15s %9zu | %7.0f (%7.0f-%7.0f) | %7.0f (%7.0f-%7.0f) | %6.1f (%6.1f-%6.1f) | %6.1f (%6.1f-%6.1f) "
        "| "
        "%5.3f (%5.3f-%5.3f) | %5.3f (%5.3f-%5.3f)\n",
        c.label, bytes, lf.median, lf.low, lf.high, bf.median, bf.low, bf.high, lc.median, lc.low, lc.high,
        bc.median, bc.low, bc.high, fr.median, fr.low, fr.high, cr.median, cr.low, cr.high);
  }
  std::printf(
      "\nCPU per frame in microseconds; medians, with the lowest and highest repetition in brackets.\n");
  board->uninstall();
  return failures == 0 && reported > 0 ? 0 : 1;
}
