// The frame pull's answers to every pipeline state and to what the appsink
// hands back, the settings of the appsink the library builds, and the log
// lines of each case, on the simulated USB camera.
//
// This program stands between the library and two GStreamer calls: the
// pipeline's state query (gst_element_get_state) and the appsink's pull
// (gst_app_sink_try_pull_sample). Unarmed, both go straight to GStreamer;
// armed, the state query answers a chosen result and state while the real
// pipeline keeps streaming, and the pull can hand back nothing or a sample
// without a buffer. Each call records what the library passed.
#include <dlfcn.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../LibraryLog.h"
#include "optavo/OptavoSDK.h"
#include "sim/SimBoard.h"
#include "sim/gst/FakeElements.h"

namespace {

// What the two hooks do and saw; guarded because the pipeline's own
// threads may query states too.
struct Hooks {
  std::mutex mutex;
  // State query of the "camera-pipeline".
  bool forceState = false;
  GstStateChangeReturn result = GST_STATE_CHANGE_SUCCESS;
  GstState state = GST_STATE_PLAYING;
  std::vector<GstClockTime> stateTimeouts;
  // Appsink pull.
  enum class Pull { Real, Nothing, NoBuffer } pull = Pull::Real;
  std::vector<GstClockTime> pullTimeouts;
  // The appsink of the last pull, as the library set it up.
  std::string sinkName, parentName;
  bool parentIsPipeline = false;
  guint maxBuffers = 0;
  gboolean drop = FALSE, emitSignals = FALSE, sync = TRUE;

  void reset() {
    std::lock_guard<std::mutex> lock(mutex);
    forceState = false;
    result = GST_STATE_CHANGE_SUCCESS;
    state = GST_STATE_PLAYING;
    stateTimeouts.clear();
    pull = Pull::Real;
    pullTimeouts.clear();
    sinkName.clear();
    parentName.clear();
  }
};

Hooks& hooks() {
  static Hooks h;
  return h;
}

template <typename Function>
Function realFunction(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (!symbol) std::abort();
  return reinterpret_cast<Function>(symbol);
}

std::string objectName(GstObject* object) {
  gchar* name = object ? gst_object_get_name(object) : nullptr;
  std::string text = name ? name : "";
  g_free(name);
  return text;
}

}  // namespace

extern "C" GstStateChangeReturn gst_element_get_state(GstElement* element, GstState* state, GstState* pending,
                                                      GstClockTime timeout) {
  static const auto real =
      realFunction<GstStateChangeReturn (*)(GstElement*, GstState*, GstState*, GstClockTime)>(
          "gst_element_get_state");
  if (GST_IS_PIPELINE(element) && objectName(GST_OBJECT(element)) == "camera-pipeline") {
    Hooks& h = hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.forceState) {
      h.stateTimeouts.push_back(timeout);
      if (state) *state = h.state;
      if (pending) *pending = GST_STATE_VOID_PENDING;
      return h.result;
    }
  }
  return real(element, state, pending, timeout);
}

extern "C" GstSample* gst_app_sink_try_pull_sample(GstAppSink* appsink, GstClockTime timeout) {
  static const auto real =
      realFunction<GstSample* (*)(GstAppSink*, GstClockTime)>("gst_app_sink_try_pull_sample");
  Hooks::Pull pull;
  {
    Hooks& h = hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.pullTimeouts.push_back(timeout);
    h.sinkName = objectName(GST_OBJECT(appsink));
    GstObject* parent = gst_object_get_parent(GST_OBJECT(appsink));
    h.parentName = objectName(parent);
    h.parentIsPipeline = parent && GST_IS_PIPELINE(parent);
    if (parent) gst_object_unref(parent);
    g_object_get(appsink, "max-buffers", &h.maxBuffers, "drop", &h.drop, "emit-signals", &h.emitSignals,
                 "sync", &h.sync, nullptr);
    pull = h.pull;
  }
  if (pull == Hooks::Pull::Nothing) return nullptr;
  GstSample* sample = real(appsink, timeout);
  if (pull == Hooks::Pull::NoBuffer && sample) {
    GstSample* empty = gst_sample_new(nullptr, gst_sample_get_caps(sample), nullptr, nullptr);
    gst_sample_unref(sample);
    return empty;
  }
  return sample;
}

namespace {

using optavo::test::LibraryLog;
using optavo::test::LogLine;

OpFormat makeFormat(OP_IMAGE_FORMAT format, uint16_t width, uint16_t height) {
  OpFormat f;
  f.width = width;
  f.height = height;
  f.framerate = 30;
  f.format = format;
  return f;
}

class PullStates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { optavo::sim::registerFakeElements(); }
  void SetUp() override {
    hooks().reset();
    std::ifstream in(std::string(OPTAVO_SIM_BOARDS) + "/usb-ap1302.json");
    board_ = std::make_unique<optavo::sim::SimBoard>(nlohmann::json::parse(in));
    board_->install();
    cam_ = OcCreateOptavoCamDevice();
    std::vector<DeviceListData> list;
    ASSERT_EQ(OcGetVideoDeviceListWithLocation(cam_, list), 0);
    ASSERT_EQ(OcOpen(cam_, 0), 0);
    ASSERT_TRUE(log_.ok());
  }
  void TearDown() override {
    hooks().reset();
    OcReleaseOptavoCamDevice(cam_);
    board_->uninstall();
  }

  void startStream() {
    ASSERT_EQ(OcSetCaptureFormat(cam_, format_), 0);
    log_.take();
  }
  void forceState(GstStateChangeReturn result, GstState state) {
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().forceState = true;
    hooks().result = result;
    hooks().state = state;
  }
  void setPull(Hooks::Pull pull) {
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().pull = pull;
  }

  // One pull through each of the two calls: their results.
  std::vector<int> pullBoth(uint16_t timeoutMs = 3000) {
    std::vector<uint8_t> frame(size_t{format_.width} * format_.height * 3);
    int size = 0;
    const int raw = OcGetRawImageCapture(cam_, frame.data(), &size, timeoutMs);
    GstBuffer* buffer = nullptr;
    GstVideoInfo info;
    const int gst = OcGetGstBufferImageCapture(cam_, buffer, info, timeoutMs);
    EXPECT_EQ(buffer != nullptr, gst == 0) << "a buffer is handed out exactly when the pull succeeds";
    if (buffer) gst_buffer_unref(buffer);
    return {raw, gst};
  }

  std::unique_ptr<optavo::sim::SimBoard> board_;
  OptavoCam* cam_ = nullptr;
  LibraryLog log_;
  const OpFormat format_ = makeFormat(OP_FORMAT_YUY2, 320, 240);
};

// ---- the appsink and pipeline the library builds ------------------------------

TEST_F(PullStates, AppsinkAndPipelineSettings) {
  using Start = int (*)(OptavoCam*, OpFormat);
  const struct {
    const char* name;
    Start start;
  } pipelines[] = {{"plain", OcSetCaptureFormat}, {"converting", OcSetCaptureFormatVideoConvert}};
  for (const auto& p : pipelines) {
    SCOPED_TRACE(p.name);
    hooks().reset();
    ASSERT_EQ(p.start(cam_, format_), 0);
    ASSERT_EQ(pullBoth(), (std::vector<int>{0, 0}));
    std::lock_guard<std::mutex> lock(hooks().mutex);
    const Hooks& h = hooks();
    EXPECT_EQ(h.sinkName, "OptavoSDK-sink");
    EXPECT_EQ(h.parentName, "camera-pipeline");
    EXPECT_TRUE(h.parentIsPipeline);
    EXPECT_EQ(h.maxBuffers, 6u);
    EXPECT_TRUE(h.drop);
    EXPECT_TRUE(h.emitSignals);
    EXPECT_FALSE(h.sync);
  }
}

TEST_F(PullStates, WaitsTheGivenTimeAndQueriesTheStateFor3Seconds) {
  ASSERT_NO_FATAL_FAILURE(startStream());
  forceState(GST_STATE_CHANGE_SUCCESS, GST_STATE_PLAYING);
  ASSERT_EQ(pullBoth(1234), (std::vector<int>{0, 0}));
  ASSERT_EQ(pullBoth(2000), (std::vector<int>{0, 0}));
  std::lock_guard<std::mutex> lock(hooks().mutex);
  EXPECT_EQ(hooks().stateTimeouts, std::vector<GstClockTime>(4, 3000000000ULL));
  EXPECT_EQ(hooks().pullTimeouts,
            (std::vector<GstClockTime>{1234000000ULL, 1234000000ULL, 2000000000ULL, 2000000000ULL}));
}

// ---- the state query ------------------------------------------------------------

struct StateCase {
  const char* name;
  GstStateChangeReturn result;
  GstState state;
  int code;             // of both pulls
  const char* pattern;  // an error line of each pull; empty: no line
  size_t linesPerPull;
};

const StateCase kStateCases[] = {
    {"Playing", GST_STATE_CHANGE_SUCCESS, GST_STATE_PLAYING, 0, "", 0},
    // A READY pipeline is logged and then pulled like a playing one.
    {"Ready", GST_STATE_CHANGE_SUCCESS, GST_STATE_READY, 0, "Pipeline is GST_STATE_READY", 1},
    {"Paused", GST_STATE_CHANGE_SUCCESS, GST_STATE_PAUSED, -2, "Pipeline is GST_STATE_PAUSED", 1},
    {"Null", GST_STATE_CHANGE_SUCCESS, GST_STATE_NULL, -4, "Pipeline is GST_STATE_NULL", 1},
    {"VoidPending", GST_STATE_CHANGE_SUCCESS, GST_STATE_VOID_PENDING, -1,
     "Pipeline is GST_STATE_VOID_PENDING", 1},
    // 7 lies within GstState's range of values without naming a state. (No
    // such value exists for the result, whose four names fill its range.)
    {"UnknownState", GST_STATE_CHANGE_SUCCESS, static_cast<GstState>(7), -4, "Unexpected state value: 7", 1},
    {"Async", GST_STATE_CHANGE_ASYNC, GST_STATE_PLAYING, -1, "GST_STATE_CHANGE_ASYNC: .*", 1},
    {"Failure", GST_STATE_CHANGE_FAILURE, GST_STATE_PLAYING, -2, "GST_STATE_CHANGE_FAILURE: .*", 1},
    // No preroll (a live source) is logged and taken as success.
    {"NoPreroll", GST_STATE_CHANGE_NO_PREROLL, GST_STATE_PLAYING, 0, "GST_STATE_CHANGE_NO_PREROLL: .*", 1},
    // ... and then the state decides.
    {"NoPrerollPaused", GST_STATE_CHANGE_NO_PREROLL, GST_STATE_PAUSED, -2, "Pipeline is GST_STATE_PAUSED", 2},
};

class PullState : public PullStates, public ::testing::WithParamInterface<StateCase> {};

TEST_P(PullState, CodeAndLogLine) {
  const StateCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(startStream());
  forceState(c.result, c.state);
  EXPECT_EQ(pullBoth(), (std::vector<int>{c.code, c.code}));
  const auto lines = log_.take();
  if (*c.pattern) {
    EXPECT_EQ(LibraryLog::count(lines, "error", "GetRawImageCapture", c.pattern), 1u)
        << testing::PrintToString(lines);
    EXPECT_EQ(LibraryLog::count(lines, "error", "GetGstBufferImageCapture", c.pattern), 1u)
        << testing::PrintToString(lines);
  }
  EXPECT_EQ(lines.size(), 2 * c.linesPerPull) << testing::PrintToString(lines);

  // The pipeline itself kept running: a true answer gives frames again.
  hooks().reset();
  EXPECT_EQ(pullBoth(), (std::vector<int>{0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Table, PullState, ::testing::ValuesIn(kStateCases),
                         [](const ::testing::TestParamInfo<StateCase>& p) {
                           return std::string(p.param.name);
                         });

// ---- what the appsink hands back --------------------------------------------------

TEST_F(PullStates, NoSampleAndSampleWithoutBuffer) {
  ASSERT_NO_FATAL_FAILURE(startStream());
  setPull(Hooks::Pull::Nothing);
  EXPECT_EQ(pullBoth(10), (std::vector<int>{-1, -1})) << "no sample before the end of the stream";
  auto lines = log_.take();
  EXPECT_EQ(LibraryLog::count(lines, "error", "GetRawImageCapture", "Pipeline sample is invaild"), 1u);
  EXPECT_EQ(LibraryLog::count(lines, "error", "GetGstBufferImageCapture", "Pipeline sample is invaild"), 1u);

  setPull(Hooks::Pull::NoBuffer);
  std::vector<uint8_t> frame(size_t{format_.width} * format_.height * 3, 0xEE);
  int size = -7;
  EXPECT_EQ(OcGetRawImageCapture(cam_, frame.data(), &size, 3000), -4);
  EXPECT_EQ(size, -7);
  EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), 0xEE));
  EXPECT_EQ(pullBoth(), (std::vector<int>{-4, -4}));
  lines = log_.take();
  EXPECT_EQ(LibraryLog::count(lines, "error", "GetRawImageCapture", "Pipeline GstBuffer is invaild"), 2u)
      << testing::PrintToString(lines);
  EXPECT_EQ(LibraryLog::count(lines, "error", "GetGstBufferImageCapture", "Pipeline GstBuffer is invaild"),
            1u);

  setPull(Hooks::Pull::Real);
  EXPECT_EQ(pullBoth(), (std::vector<int>{0, 0}));
}

// A pipeline that does not reach NULL is logged; the close still frees it.
TEST_F(PullStates, CloseOfAPipelineThatDoesNotStopIsLogged) {
  ASSERT_NO_FATAL_FAILURE(startStream());
  forceState(GST_STATE_CHANGE_FAILURE, GST_STATE_PLAYING);
  EXPECT_EQ(OcGstClose(cam_), 0);
  const auto lines = log_.take();
  EXPECT_EQ(LibraryLog::count(lines, "error", "GstClose", "Failed to set pipeline to GST_STATE_NULL"), 1u)
      << testing::PrintToString(lines);
  hooks().reset();
  std::vector<uint8_t> frame(16);
  int size = 0;
  EXPECT_EQ(OcGetRawImageCapture(cam_, frame.data(), &size, 10), -2) << "no pipeline any more";
}

}  // namespace
