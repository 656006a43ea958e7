// Viewer frame-path benchmark: what the renderer and the video saver cost
// per frame on this machine.
//
//   Decode/*     an MJPEG frame into the sink's format through the renderer
//                (TurboJPEG, fast DCT, on the pool), against TurboJPEG's
//                bare decode to planar YUV of the same file in this process;
//                tjbench on the same file gives the outside reference. The
//                two also run frame by frame in turn, each step on the
//                process's CPU clock, for their ratio on a busy machine.
//   HandOver/*   a raw frame into a sink frame through Qt's public API
//                (allocate, map, copy plane by plane, hand to the sink)
//                against one memcpy of the frame's size.
//   Record/*     the video saver on the capture thread: H.264 ultrafast from
//                YUY2 1080p30, and MJPEG packets stored unchanged; CPU of the
//                whole process (the encoder's threads included).
//
// The JPEG comes from make_bench_jpeg.sh; run_viewer_frames_bench.sh makes
// it, runs tjbench and this program. Arguments: the JPEG file, then
// Google Benchmark's options.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QVideoSink>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "CameraFrameRenderer.h"
#include "FrameConvert.h"
#include "VideoSaver.h"

namespace {

QByteArray g_jpeg;

std::shared_ptr<uint8_t[]> frameBuffer(size_t bytes, uint8_t fill) {
  std::shared_ptr<uint8_t[]> buffer(new uint8_t[bytes]);
  std::memset(buffer.get(), fill, bytes);
  return buffer;
}

// Hands one frame to the renderer and lets this (the GUI) thread sleep in
// its event loop until the sink's signal for that frame has reached it, as
// in the viewer: the decode runs on a pool thread that stays from frame to
// frame (waiting for the whole pool would end its threads, and each frame
// would pay for a new one). Then waits for the decode task to end, so that
// the next frame is not dropped as one given during a decode. False when
// the frame never shows.
struct FrameShower {
  CameraFrameRenderer& renderer;
  const std::shared_ptr<uint8_t[]>& buffer;
  QEventLoop loop;
  QTimer guard;  // ends a wait for a frame that never shows
  int shown = 0;

  FrameShower(CameraFrameRenderer& r, const std::shared_ptr<uint8_t[]>& b) : renderer(r), buffer(b) {
    guard.setSingleShot(true);
    guard.setInterval(30000);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  }
  // Counted on the GUI thread (the sink's thread), as the tile's meter is.
  void frameShown(const QVideoFrame& frame) {
    if (!frame.isValid()) return;
    ++shown;
    loop.quit();
  }
  bool showOne() {
    const int before = shown;
    renderer.pushFrame(buffer, 1920, 1080, OP_FORMAT_MJPG, static_cast<size_t>(g_jpeg.size()));
    guard.start();
    while (shown == before && guard.isActive()) loop.exec();
    guard.stop();
    renderer.waitForDecode();
    return shown != before;
  }
};

// A renderer showing the JPEG file into a sink, one frame at a time; its
// last frame is let go at the end.
struct RendererRig {
  QVideoSink sink;
  CameraFrameRenderer renderer{0};
  std::shared_ptr<uint8_t[]> buffer = frameBuffer(1920 * 1080 * 3, 0);
  FrameShower shower{renderer, buffer};

  RendererRig() {
    renderer.setVideoSink(&sink);
    std::memcpy(buffer.get(), g_jpeg.constData(), static_cast<size_t>(g_jpeg.size()));
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink,
                     [this](const QVideoFrame& frame) { shower.frameShown(frame); });
  }
  ~RendererRig() {
    renderer.freeVideoFrame();
    QCoreApplication::sendPostedEvents();
  }
  RendererRig(const RendererRig&) = delete;
  RendererRig& operator=(const RendererRig&) = delete;
};

void DecodeThroughRenderer(benchmark::State& state) {
  RendererRig rig;
  for (auto _ : state) {
    if (!rig.shower.showOne()) {
      state.SkipWithError("a frame was not shown");
      break;
    }
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// TurboJPEG's bare decode of the file to planar YUV, into reused memory.
struct BareDecode {
  frameconvert::JpegDecoder decoder;
  std::vector<uint8_t> planes =
      std::vector<uint8_t>(static_cast<size_t>(tjBufSizeYUV2(1920, 1, 1080, TJSAMP_422)));
  uint8_t* planePointers[3] = {planes.data(), planes.data() + 1920 * 1080,
                               planes.data() + 1920 * 1080 + 960 * 1080};
  const int strides[3] = {1920, 960, 960};

  bool decodeOne() {
    const bool decoded =
        decoder.decodeToPlanes(reinterpret_cast<const uint8_t*>(g_jpeg.constData()),
                               static_cast<size_t>(g_jpeg.size()), planePointers, strides, 1920, 1080);
    benchmark::DoNotOptimize(planes.data());
    return decoded;
  }
};

void DecodeBareTurboJpeg(benchmark::State& state) {
  BareDecode bare;
  for (auto _ : state)
    if (!bare.decodeOne()) state.SkipWithError(bare.decoder.errorText());
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

double processCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The two cases above frame by frame in turn, each step timed by the
// process's CPU clock (the renderer's step ends when its decode task has
// ended), so that a busy moment of this shared machine lands on both.
// Counters: CPU per frame of each and TurboJPEG's over the renderer's, the
// rate per CPU time the renderer reaches against TurboJPEG alone.
void DecodeRendererBesideTurboJpeg(benchmark::State& state) {
  RendererRig rig;
  BareDecode bare;
  double rendererMs = 0;
  double bareMs = 0;
  for (auto _ : state) {
    const double start = processCpuMs();
    if (!rig.shower.showOne()) {
      state.SkipWithError("a frame was not shown");
      break;
    }
    const double shown = processCpuMs();
    if (!bare.decodeOne()) {
      state.SkipWithError(bare.decoder.errorText());
      break;
    }
    rendererMs += shown - start;
    bareMs += processCpuMs() - shown;
  }
  const double frames = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["renderer_cpu_ms"] = rendererMs / frames;
  state.counters["turbojpeg_cpu_ms"] = bareMs / frames;
  state.counters["rate_ratio"] = rendererMs > 0 ? bareMs / rendererMs : 0;
}

// The 4:2:2 planes packed into YUYV rows, buffers reused: the renderer's
// extra pass for 4:2:2 JPEGs without the cost of fresh frame memory.
void Pack422(benchmark::State& state) {
  std::vector<uint8_t> planes(1920 * 1080 * 2, 0x80);
  std::vector<uint8_t> yuyv(1920 * 1080 * 2);
  const uint8_t* planePointers[3] = {planes.data(), planes.data() + 1920 * 1080,
                                     planes.data() + 1920 * 1080 + 960 * 1080};
  const int strides[3] = {1920, 960, 960};
  for (auto _ : state) {
    frameconvert::packPlanar422ToYuyv(planePointers, strides, yuyv.data(), 3840, 1920, 1080);
    benchmark::DoNotOptimize(yuyv.data());
    benchmark::ClobberMemory();
  }
}

// The same with the JPEG's codes moved from full into video range on the
// way, as the renderer does it: one pass over the planes.
void Pack422InVideoRange(benchmark::State& state) {
  std::vector<uint8_t> planes(1920 * 1080 * 2, 0x80);
  std::vector<uint8_t> yuyv(1920 * 1080 * 2);
  const uint8_t* planePointers[3] = {planes.data(), planes.data() + 1920 * 1080,
                                     planes.data() + 1920 * 1080 + 960 * 1080};
  const int strides[3] = {1920, 960, 960};
  for (auto _ : state) {
    frameconvert::packJpeg422ToVideoRangeYuyv(planePointers, strides, yuyv.data(), 3840, 1920, 1080);
    benchmark::DoNotOptimize(yuyv.data());
    benchmark::ClobberMemory();
  }
}

struct RawCase {
  utils::OP_IMAGE_FORMAT format;
  int width;
  int height;
};
const RawCase kRawCases[] = {
    {OP_FORMAT_YUY2, 1920, 1080}, {OP_FORMAT_YUY2, 3840, 2160}, {OP_FORMAT_NV12, 1920, 1080}};

void HandOverToSink(benchmark::State& state) {
  const RawCase& c = kRawCases[state.range(0)];
  const size_t bytes = frameconvert::rawFrameBytes(c.format, c.width, c.height);
  QVideoSink sink;
  CameraFrameRenderer renderer(0);
  renderer.setVideoSink(&sink);
  std::shared_ptr<uint8_t[]> buffer = frameBuffer(static_cast<size_t>(c.width) * c.height * 3, 0x80);
  for (auto _ : state)
    renderer.pushFrame(buffer, static_cast<uint16_t>(c.width), static_cast<uint16_t>(c.height), c.format,
                       bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void MemcpyOfAFrame(benchmark::State& state) {
  const RawCase& c = kRawCases[state.range(0)];
  const size_t bytes = frameconvert::rawFrameBytes(c.format, c.width, c.height);
  std::shared_ptr<uint8_t[]> from = frameBuffer(bytes, 0x80);
  std::shared_ptr<uint8_t[]> to = frameBuffer(bytes, 0);
  for (auto _ : state) {
    std::memcpy(to.get(), from.get(), bytes);
    benchmark::DoNotOptimize(to.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void Record(benchmark::State& state, utils::OP_IMAGE_FORMAT pixelFormat) {
  QTemporaryDir folder;
  QSettings().setValue(QStringLiteral("videoPath"), folder.path());
  utils::OpFormat format;
  format.width = 1920;
  format.height = 1080;
  format.framerate = 30;
  format.format = pixelFormat;
  const bool mjpeg = pixelFormat == OP_FORMAT_MJPG;
  std::shared_ptr<uint8_t[]> buffer = frameBuffer(1920 * 1080 * 3, 0x80);
  const int size = mjpeg ? static_cast<int>(g_jpeg.size()) : 1920 * 1080 * 2;
  if (mjpeg) std::memcpy(buffer.get(), g_jpeg.constData(), static_cast<size_t>(g_jpeg.size()));
  // Moving noise-free content would flatter the encoder: vary a band.
  int64_t clockUs = 1767322800000000;
  VideoSaver saver;
  saver.setClock([&] { return std::chrono::system_clock::time_point(std::chrono::microseconds(clockUs)); });
  saver.setInit(format);
  if (saver.createVideoType() < 0) {
    state.SkipWithError("cannot start the recording");
    return;
  }
  uint8_t shade = 0;
  for (auto _ : state) {
    clockUs += 33334;
    if (!mjpeg) std::memset(buffer.get() + (shade % 64) * 1920 * 2 * 16, shade, 1920 * 2 * 16);
    ++shade;
    if (saver.pushFrame(buffer, size) < 0) state.SkipWithError("disk full");
  }
  saver.finish();
  saver.free();
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// CPU of the whole process: the renderer decodes on a pool thread.
BENCHMARK(DecodeThroughRenderer)
    ->Name("Decode/Renderer_MJPG422_1080p")
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeBareTurboJpeg)
    ->Name("Decode/TurboJPEG_planes_1080p")
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
// CPU of the whole process, taken around each step.
BENCHMARK(DecodeRendererBesideTurboJpeg)
    ->Name("Decode/Renderer_beside_TurboJPEG_1080p")
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Pack422)->Name("Decode/Pack422ToYUYV_1080p")->Unit(benchmark::kMillisecond);
BENCHMARK(Pack422InVideoRange)->Name("Decode/Pack422ToVideoRangeYUYV_1080p")->Unit(benchmark::kMillisecond);
BENCHMARK(HandOverToSink)->Name("HandOver/Sink")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(MemcpyOfAFrame)->Name("HandOver/memcpy")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Record, H264_YUY2_1080p, OP_FORMAT_YUY2)
    ->Name("Record/H264_YUY2_1080p30")
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Record, MJPEG_copy_1080p, OP_FORMAT_MJPG)
    ->Name("Record/MJPEG_copy_1080p30")
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s bench.jpg [benchmark options]\n", argv[0]);
    return 2;
  }
  QFile jpeg(QString::fromLocal8Bit(argv[1]));
  if (!jpeg.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  g_jpeg = jpeg.readAll();
  // The benchmark's own settings, never the user's.
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication::setOrganizationName(QStringLiteral("Korvalin"));
  QCoreApplication::setApplicationName(QStringLiteral("OptavoViewerBench"));
  int appArgc = 1;
  QGuiApplication application(appArgc, argv);
  argv[1] = argv[0];
  int benchArgc = argc - 1;
  benchmark::Initialize(&benchArgc, argv + 1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
