// Closing the capture pipeline: stopped, every element freed exactly once
// (those inside the pipeline and those a failed build left outside it), the
// settle wait taken through the platform, and a second close a no-op.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "OptavoCam.h"
#include "WaitLimit.h"
#include "platform/Platform.h"

struct OptavoCamTestPeer {
  static void setPipeline(OptavoCam& cam, GstElement* pipeline, GstElement* source, GstElement* sink,
                          GstElement* loose) {
    cam.pipeline_ = pipeline;
    cam.source_ = source;
    cam.appsink_ = sink;
    cam.converter_ = loose;
  }
  static bool empty(const OptavoCam& cam) {
    return !cam.pipeline_ && !cam.source_ && !cam.appsink_ && !cam.converter_ && !cam.nvvidconvNvmm_ &&
           !cam.nvvidconvCpu_;
  }
};

namespace {

// The system platform, with sleeps recorded instead of taken.
class RecordingPlatform : public optavo::SystemPlatform {
 public:
  void sleepMs(unsigned ms) override { sleeps.push_back(ms); }
  std::vector<unsigned> sleeps;
};

class PipelineClose : public ::testing::Test {
 protected:
  void SetUp() override {
    gst_init(nullptr, nullptr);
    optavo::setPlatform(&platform_);
  }
  void TearDown() override { optavo::setPlatform(nullptr); }

  // Counts objects as they are finalized.
  void watch(GstElement* element) {
    g_object_weak_ref(
        G_OBJECT(element), [](gpointer data, GObject*) { ++*static_cast<std::atomic<int>*>(data); }, &finalized_);
    ++watched_;
  }

  RecordingPlatform platform_;
  // Elements may be finalised on a streaming thread just after the state
  // change returned; the test waits a bounded while for them.
  bool allFinalized() {
    for (optavo_test::Deadline limit(std::chrono::seconds(30)); !limit.passed() && finalized_ != watched_;)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return finalized_ == watched_;
  }
  std::atomic<int> finalized_{0};
  int watched_ = 0;
};

TEST_F(PipelineClose, FreesPipelineAndLooseElementsAndWaits) {
  GstElement* pipeline = gst_pipeline_new("camera-pipeline");
  GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  GstElement* loose = gst_element_factory_make("identity", nullptr);  // never added: a build that failed
  ASSERT_TRUE(pipeline && source && sink && loose);
  gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
  ASSERT_TRUE(gst_element_link(source, sink));
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  for (GstElement* e : {pipeline, source, sink, loose}) watch(e);

  {
    OptavoCam cam;
    OptavoCamTestPeer::setPipeline(cam, pipeline, source, sink, loose);
    EXPECT_EQ(cam.GstClose(), 0);
    EXPECT_TRUE(allFinalized()) << finalized_ << " of " << watched_ << " elements finalised";
    EXPECT_TRUE(OptavoCamTestPeer::empty(cam));
    EXPECT_EQ(platform_.sleeps, std::vector<unsigned>{1500});

    // Nothing left to close: no wait.
    EXPECT_EQ(cam.GstClose(), 0);
    EXPECT_EQ(platform_.sleeps.size(), 1u);
  }
}

TEST_F(PipelineClose, ReleasingTheHandleFreesARunningPipeline) {
  GstElement* pipeline = gst_pipeline_new("camera-pipeline");
  GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  ASSERT_TRUE(pipeline && source && sink);
  gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
  ASSERT_TRUE(gst_element_link(source, sink));
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  for (GstElement* e : {pipeline, source, sink}) watch(e);

  auto* cam = new OptavoCam;
  OptavoCamTestPeer::setPipeline(*cam, pipeline, source, sink, nullptr);
  delete cam;
  EXPECT_TRUE(allFinalized()) << finalized_ << " of " << watched_ << " elements finalised";
  EXPECT_EQ(platform_.sleeps, std::vector<unsigned>{1500});
}

TEST_F(PipelineClose, CloseWithoutNodeFailsAndSecondCloseToo) {
  OptavoCam cam;
  EXPECT_EQ(cam.Close(), -1);
  EXPECT_EQ(cam.Close(), -1);
  EXPECT_TRUE(platform_.sleeps.empty());
}

}  // namespace
