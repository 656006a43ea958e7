// Frame-path benchmark: the library's frame pull (OcGetRawImageCapture into a
// client buffer) against a bare appsink pull of the same pipeline, with the
// simulated camera pushing frames as fast as the pipeline takes them, and the
// library's copy against a plain memcpy of the same size.
//
// Frames per second come from wall time, CPU time per frame from the pulling
// thread's CPU clock. After the runs a table gives, per format:
//   fps ratio       library fps / bare fps              (goal >= 0.97)
//   extra CPU/frame library CPU - bare CPU per frame
//   extra / memcpy  extra CPU / CPU of one memcpy       (goal <= 1.10)
//   vs pull+copy    library fps / the fps of a bare pull followed by one
//                   memcpy of the frame (the most a pull with its one copy
//                   can deliver)
#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture/GstRef.h"
#include "OptavoCam.h"
#include "optavo/OptavoSDK.h"
#include "platform/Platform.h"
#include "sim/gst/FakeElements.h"

namespace {

constexpr uint16_t kPullTimeoutMs = 3000;
constexpr uint8_t kVideoNumber = 0;

// The system platform without the library's fixed waits, which only slow
// the set-up down.
class NoWaitPlatform : public optavo::SystemPlatform {
 public:
  void sleepMs(unsigned) override {}
  void sleepUs(unsigned) override {}
};

struct FrameCase {
  const char* label;
  OP_IMAGE_FORMAT format;
  uint16_t width, height;
};

const FrameCase kCases[] = {
    {"YUY2_1280x720", OP_FORMAT_YUY2, 1280, 720},
    {"YUY2_1920x1080", OP_FORMAT_YUY2, 1920, 1080},
    {"YUY2_3840x2160", OP_FORMAT_YUY2, 3840, 2160},
    {"MJPG_1920x1080", OP_FORMAT_MJPG, 1920, 1080},
};

OpFormat toFormat(const FrameCase& c) {
  OpFormat f;
  f.width = c.width;
  f.height = c.height;
  f.framerate = 30;
  f.format = c.format;
  return f;
}

size_t clientBufferSize(const FrameCase& c) { return size_t{c.width} * c.height * 3; }

// A camera handle streaming the case's format through the library.
class LibraryStream {
 public:
  explicit LibraryStream(const FrameCase& c) : cam_(new OptavoCam(kVideoNumber)), buffer_(clientBufferSize(c)) {
    ok_ = OcSetCaptureFormat(cam_, toFormat(c)) == 0;
  }
  ~LibraryStream() { OcReleaseOptavoCamDevice(cam_); }
  LibraryStream(const LibraryStream&) = delete;
  LibraryStream& operator=(const LibraryStream&) = delete;

  bool ok() const { return ok_; }
  int pull(int& size) { return OcGetRawImageCapture(cam_, buffer_.data(), &size, kPullTimeoutMs); }

 private:
  OptavoCam* cam_;
  std::vector<uint8_t> buffer_;
  bool ok_ = false;
};

// The same pipeline as the library builds for a plain source: v4l2src
// filtered by the format caps into an appsink with the library's settings.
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
  GstSample* pull() { return gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), kPullTimeoutMs * GST_MSECOND); }

 private:
  optavo::GstRef<GstElement> pipeline_;
  GstElement* sink_ = nullptr;
  bool ok_ = false;
};

void BM_LibraryPull(benchmark::State& state, const FrameCase* c) {
  LibraryStream stream(*c);
  if (!stream.ok()) {
    state.SkipWithError("OcSetCaptureFormat failed");
    return;
  }
  int size = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    if (stream.pull(size) != 0) {
      state.SkipWithError("OcGetRawImageCapture failed");
      break;
    }
    bytes += static_cast<size_t>(size);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_BarePull(benchmark::State& state, const FrameCase* c) {
  BareStream stream(*c);
  if (!stream.ok()) {
    state.SkipWithError("bare pipeline did not start");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    GstSample* sample = stream.pull();
    if (!sample) {
      state.SkipWithError("bare pull failed");
      break;
    }
    bytes += gst_buffer_get_size(gst_sample_get_buffer(sample));
    gst_sample_unref(sample);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_Memcpy(benchmark::State& state, size_t size) {
  std::vector<uint8_t> from(size, 0x5a), to(size);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), size);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// Byte size of one frame of the case, as the library delivers it.
size_t frameSize(const FrameCase& c) {
  LibraryStream stream(c);
  int size = 0;
  return stream.ok() && stream.pull(size) == 0 ? static_cast<size_t>(size) : 0;
}

// Keeps each run's time per frame for the ratio table; with repetitions,
// the median.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Times {
    double real = 0, cpu = 0;  // seconds per frame
    bool median = false;
  };
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      Times& t = times[run.run_name.str()];
      if (t.median && !median) continue;
      const double perSecond = benchmark::GetTimeUnitMultiplier(run.time_unit);
      t = {run.GetAdjustedRealTime() / perSecond, run.GetAdjustedCPUTime() / perSecond, median};
    }
  }
  std::map<std::string, Times> times;
};

}  // namespace

int main(int argc, char** argv) {
  NoWaitPlatform platform;
  optavo::setPlatform(&platform);
  optavo::sim::registerFakeElements();
  // Every camera pushes frames as fast as the pipeline takes them.
  optavo::sim::setFakeSourceResolver([](const std::string&, optavo::sim::FakeSourceInfo& info) {
    info.live = false;
    return true;
  });
  OcSetLogLevel(OP_LOG_OFF);

  std::map<std::string, size_t> sizes;
  for (const FrameCase& c : kCases) {
    sizes[c.label] = frameSize(c);
    benchmark::RegisterBenchmark((std::string("LibraryPull/") + c.label).c_str(), BM_LibraryPull, &c);
    benchmark::RegisterBenchmark((std::string("BarePull/") + c.label).c_str(), BM_BarePull, &c);
    benchmark::RegisterBenchmark((std::string("Memcpy/") + c.label).c_str(), BM_Memcpy, sizes[c.label]);
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n%-16s %10s %12s %12s %9s %14s %14s %14s %10s %12s\n", "case", "bytes", "library fps", "bare fps",
              "fps ratio", "lib CPU/frame", "bare CPU/frame", "memcpy CPU", "extra/cpy", "vs pull+copy");
  for (const FrameCase& c : kCases) {
    const auto lib = reporter.times.find(std::string("LibraryPull/") + c.label);
    const auto bare = reporter.times.find(std::string("BarePull/") + c.label);
    const auto copy = reporter.times.find(std::string("Memcpy/") + c.label);
    if (lib == reporter.times.end() || bare == reporter.times.end() || copy == reporter.times.end()) continue;
    const double libFps = 1.0 / lib->second.real, bareFps = 1.0 / bare->second.real;
    const double extra = lib->second.cpu - bare->second.cpu;
    const double pullAndCopyFps = 1.0 / (bare->second.real + copy->second.real);
    std::printf("%-16s %10zu %12.0f %12.0f %9.3f %11.2f us %11.2f us %11.2f us %10.3f %12.3f\n", c.label,
                sizes[c.label], libFps, bareFps, libFps / bareFps, lib->second.cpu * 1e6, bare->second.cpu * 1e6,
                copy->second.cpu * 1e6, extra / copy->second.cpu, libFps / pullAndCopyFps);
  }
  optavo::setPlatform(nullptr);
  return 0;
}
