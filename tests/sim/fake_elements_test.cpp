// The fake platform elements in real pipelines, built the way the library
// builds its capture pipelines.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "WaitLimit.h"
#include "sim/SimBoard.h"
#include "sim/gst/FakeElements.h"

namespace optavo::sim {
namespace {

// Runs the simulated camera sources and converters inside real GStreamer pipelines and checks the
// frames, caps, buffer flags, state results and records they leave behind. The fixture registers
// the fakes and resets the resolver and the records, both shared by the whole process, before and
// after its tests. A test describes its camera through a resolver or an installed board, builds a
// Pipeline from a source to an appsink, plays it and pulls frames through Sample. The camera has
// to be described before the pipeline starts. Records are read back by element name, also after
// the pipeline is gone.
constexpr GstClockTime kPullTimeout = 3 * GST_SECOND;

// Owns a pipeline: stopped and released at scope end.
class Pipeline {
 public:
  // The new pipeline's reference is floating and nothing here sinks it, so the one unref in the
  // destructor releases it together with the elements in it.
  Pipeline() : pipeline_(gst_pipeline_new("camera-pipeline")) {}
  ~Pipeline() {
    // GStreamer wants an element in the NULL state before its last reference goes. The change also
    // stops the streaming threads, so no element is still running when the bin lets go of it.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
  // A copy would unref the same pipeline a second time.
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // The bin takes over the element's floating reference, so the returned pointer is borrowed: it
  // is valid while the Pipeline lives and must not be unreffed by the test. An unknown factory
  // records a failure and returns null without ending the test.
  GstElement* add(const char* factory, const char* name) {
    GstElement* element = gst_element_factory_make(factory, name);
    EXPECT_NE(element, nullptr) << factory;
    if (element) gst_bin_add(GST_BIN(pipeline_), element);
    return element;
  }
  GstElement* addCapsFilter(const char* name, const std::string& caps) {
    GstElement* filter = add("capsfilter", name);
    GstCaps* c = gst_caps_from_string(caps.c_str());
    g_object_set(filter, "caps", c, nullptr);
    // The filter holds its own reference to the caps once the property is set, so the local one is
    // dropped here.
    gst_caps_unref(c);
    return filter;
  }
  // The appsink as the library sets it up.
  GstElement* addSink() {
    GstElement* sink = add("appsink", "OptavoSDK-sink");
    // With "drop" set, a full queue gives up its oldest frame instead of blocking the source, so a
    // test that counts frames raises "max-buffers" first. With "sync" off, frames are handed over
    // as they arrive and do not wait for the clock.
    g_object_set(sink, "max-buffers", 6, "drop", TRUE, "emit-signals", TRUE, "sync", FALSE, nullptr);
    return sink;
  }
  // Gives the result of the request itself. A change that completes later comes back as ASYNC, and
  // a test that needs the final state has to wait with gst_element_get_state.
  GstStateChangeReturn play() { return gst_element_set_state(pipeline_, GST_STATE_PLAYING); }
  GstElement* get() const { return pipeline_; }

 private:
  GstElement* pipeline_;
};

// Owns a pulled sample.
struct Sample {
  GstSample* sample = nullptr;
  // Blocks for up to kPullTimeout. The result is null after a timeout and also when the stream has
  // ended, so tests look at "sample" before they use the rest.
  explicit Sample(GstElement* sink)
      : sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kPullTimeout)) {}
  ~Sample() {
    if (sample) gst_sample_unref(sample);
  }
  Sample(const Sample&) = delete;
  Sample& operator=(const Sample&) = delete;
  // The buffer belongs to the sample: it needs no unref and must not be used after this object is
  // gone.
  GstBuffer* buffer() const { return sample ? gst_sample_get_buffer(sample) : nullptr; }
  // Copies the mapped memory, so the result may outlive the sample. It is empty when there is no
  // sample or the buffer cannot be mapped.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out;
    GstMapInfo map;
    if (buffer() && gst_buffer_map(buffer(), &map, GST_MAP_READ)) {
      out.assign(map.data, map.data + map.size);
      gst_buffer_unmap(buffer(), &map);
    }
    return out;
  }
  // Needs a sample that is not null; unlike bytes(), it does not check for one.
  std::string capsText() const {
    gchar* text = gst_caps_to_string(gst_sample_get_caps(sample));
    std::string s = text ? text : "";
    g_free(text);
    return s;
  }
};

void linkAll(const std::vector<GstElement*>& chain) {
  // Comparing i + 1 with the size keeps an empty chain from wrapping around, which size() - 1
  // would do. The ASSERT ends this helper at the first pair that does not link, not the calling
  // test.
  for (size_t i = 0; i + 1 < chain.size(); ++i)
    ASSERT_TRUE(gst_element_link(chain[i], chain[i + 1]))
        << GST_OBJECT_NAME(chain[i]) << " -> " << GST_OBJECT_NAME(chain[i + 1]);
}

void linkFiltered(GstElement* a, GstElement* b, const std::string& caps) {
  GstCaps* c = gst_caps_from_string(caps.c_str());
  // GStreamer puts a capsfilter between the two elements, in the bin that holds them, so both must
  // already have been added to the pipeline.
  ASSERT_TRUE(gst_element_link_filtered(a, b, c));
  gst_caps_unref(c);
}

// The caps a camera format is requested with; "MJPG" is compressed and becomes image/jpeg without
// a format field. ("YUY2", 640, 480) gives "video/x-raw, format=(string)YUY2, width=(int)640,
// height=(int)480, framerate=(fraction)30/1". No colorimetry is named, so one that shows up in a
// sample was added by an element.
std::string formatCaps(const char* format, int width, int height, int fps = 30) {
  if (std::string(format) == "MJPG")
    return "image/jpeg, width=(int)" + std::to_string(width) + ", height=(int)" + std::to_string(height) +
           ", framerate=(fraction)" + std::to_string(fps) + "/1";
  return "video/x-raw, format=(string)" + std::string(format) + ", width=(int)" + std::to_string(width) +
         ", height=(int)" + std::to_string(height) + ", framerate=(fraction)" + std::to_string(fps) + "/1";
}

// Expected bytes of a solid raw frame: the bytes that repeat.
std::vector<uint8_t> solidFrame(const char* format, int width, int height, uint8_t y, uint8_t u, uint8_t v) {
  const size_t pixels = static_cast<size_t>(width) * height;
  std::vector<uint8_t> out;
  if (std::string(format) == "NV12") {
    // One y per pixel, then an interleaved u, v pair for each block of 2x2 pixels: 640x480 gives
    // 307200 + 2 * 76800 = 460800 bytes.
    out.assign(pixels, y);
    for (size_t i = 0; i < pixels / 4; ++i) {
      out.push_back(u);
      out.push_back(v);
    }
  } else {
    const bool yuy2 = std::string(format) == "YUY2";
    for (size_t i = 0; i < pixels / 2; ++i) {
      // Four bytes carry two pixels that share u and v. Red (81, 90, 240) is 81 90 81 240 in YUY2
      // and 90 81 240 81 in UYVY.
      const uint8_t macro[4] = {yuy2 ? y : u, yuy2 ? u : y, yuy2 ? y : v, yuy2 ? v : y};
      out.insert(out.end(), macro, macro + 4);
    }
  }
  return out;
}

// The first frame of the camera "v4l2src" opens, in the given caps; empty
// when none came.
std::vector<uint8_t> firstFrame(const std::string& caps) {
  // No "device" is set, so this suits a resolver that answers whatever it is asked, like the one
  // useCamera() installs. The bytes are copied before the sample and the pipeline are torn down.
  Pipeline p;
  GstElement* src = p.add("v4l2src", "v4l2src");
  GstElement* sink = p.addSink();
  linkFiltered(src, sink, caps);
  p.play();
  Sample s(sink);
  return s.sample ? s.bytes() : std::vector<uint8_t>();
}

// Points into the vector passed in, so the caller has to keep that vector in a variable while it
// uses the result. If several elements had the same name, the first record in the list is
// returned; null means there is none.
const FakeElementRecord* findRecord(const std::vector<FakeElementRecord>& records, const std::string& name) {
  for (const auto& r : records)
    if (r.name == name) return &r;
  return nullptr;
}

class FakeElementsTest : public ::testing::Test {
 protected:
  // Registration holds for the whole process, so it is done once for the suite and not undone.
  static void SetUpTestSuite() { registerFakeElements(); }
  void SetUp() override {
    // A test in this process may have left records or a resolver behind; the tests below count
    // records and rely on the default camera.
    clearFakeElementRecords();
    setFakeSourceResolver({});
  }
  void TearDown() override {
    // The resolver may hold a pointer to a vector local to the test body, which is gone by now, so
    // it must not stay installed.
    setFakeSourceResolver({});
    clearFakeElementRecords();
  }

  // Every device answers with the given description.
  static void useCamera(const FakeSourceInfo& info, std::vector<std::string>* asked = nullptr) {
    // "info" is captured by value but "asked" as a bare pointer: the vector has to outlive the
    // pipelines that use this resolver. Returning true tells the source that the device exists.
    setFakeSourceResolver([info, asked](const std::string& device, FakeSourceInfo& out) {
      if (asked) asked->push_back(device);
      out = info;
      return true;
    });
  }
  // Sets just the colour; the remaining fields keep the defaults of FakeSourceInfo.
  static FakeSourceInfo colour(uint8_t r, uint8_t g, uint8_t b) {
    FakeSourceInfo info;
    info.rgb[0] = r;
    info.rgb[1] = g;
    info.rgb[2] = b;
    return info;
  }
};

TEST_F(FakeElementsTest, FakesReplaceTheInstalledFactories) {
  // The machine's own v4l2src is installed; the fake must win by name.
  for (const char* factory :
       {"v4l2src", "nvv4l2camerasrc", "icamerasrc", "nvvidconv", "imxvideoconvert_pxp"}) {
    // The lookup returns a reference of its own, hence the unref at the end of each round.
    GstElementFactory* f = gst_element_factory_find(factory);
    ASSERT_NE(f, nullptr) << factory;
    EXPECT_STREQ(gst_plugin_feature_get_plugin_name(GST_PLUGIN_FEATURE(f)), "optavofake") << factory;
    gst_object_unref(f);
  }
  GstElement* src = gst_element_factory_make("v4l2src", "src");
  ASSERT_NE(src, nullptr);
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(src), "OptavoFakeV4l2Src");
  gst_object_unref(src);
  registerFakeElements();  // a second call changes nothing
  // Using another element of the installed plugin does not bring its
  // v4l2src back.
  if (GstElement* v4l2sink = gst_element_factory_make("v4l2sink", nullptr)) gst_object_unref(v4l2sink);
  // Looked up again because making a v4l2sink loads the installed plugin, which registers its
  // features at that point. Where v4l2sink is not available, this repeats the earlier check.
  GstElementFactory* f = gst_element_factory_find("v4l2src");
  EXPECT_STREQ(gst_plugin_feature_get_plugin_name(GST_PLUGIN_FEATURE(f)), "optavofake");
  gst_object_unref(f);
}

// One camera mode with its colour and the YUV values it must arrive as.
struct RawCase {
  const char* format;
  int width, height;
  // Bytes of the whole frame: two per pixel for YUY2 and UYVY, one and a half for NV12, so
  // 1920x1080 NV12 is 2073600 * 3 / 2 = 3110400.
  size_t size;
  uint8_t rgb[3];
  uint8_t y, u, v;  // BT.601 video range at every size, as the cameras send
};

TEST_F(FakeElementsTest, V4l2srcDeliversSolidRawFramesOfTheNegotiatedFormat) {
  // The expected values can be worked out by hand. For pure red, y = 16 + 219 * 0.299 = 81, u =
  // 128 - 224 * 0.169 = 90 and v = 128 + 112 = 240.
  const RawCase cases[] = {
      {"YUY2", 640, 480, 614400, {255, 0, 0}, 81, 90, 240},  // BT.601 limited range
      {"UYVY", 640, 480, 614400, {255, 255, 255}, 235, 128, 128},
      {"NV12", 640, 480, 460800, {0, 0, 255}, 41, 240, 110},
      // Not BT.709 from 720 lines up, GStreamer's default for caps without
      // a colorimetry: the caps say "bt601".
      {"YUY2", 1280, 720, 1843200, {255, 0, 0}, 81, 90, 240},
      {"NV12", 1920, 1080, 3110400, {0, 255, 0}, 145, 54, 34},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    // Declared before the pipeline, so it is destroyed after the source that may still reach it
    // through the resolver.
    std::vector<std::string> asked;
    useCamera(colour(c.rgb[0], c.rgb[1], c.rgb[2]), &asked);
    Pipeline p;
    GstElement* src = p.add("v4l2src", "v4l2src");
    GstElement* sink = p.addSink();
    g_object_set(src, "device", "/dev/video3", nullptr);
    linkFiltered(src, sink, formatCaps(c.format, c.width, c.height));
    // A live source produces nothing while paused, so the sink cannot preroll and the pipeline
    // reports NO_PREROLL instead of waiting for a first frame.
    EXPECT_EQ(gst_element_set_state(p.get(), GST_STATE_PAUSED), GST_STATE_CHANGE_NO_PREROLL);  // live
    p.play();
    // Two frames, so that a frame after the first is checked as well.
    for (int frame = 0; frame < 2; ++frame) {
      Sample s(sink);
      ASSERT_NE(s.sample, nullptr);
      const auto bytes = s.bytes();
      // Must end the test on a mismatch: the message below reads the first four bytes, which an
      // empty frame does not have.
      ASSERT_EQ(bytes.size(), c.size);
      EXPECT_TRUE(bytes == solidFrame(c.format, c.width, c.height, c.y, c.u, c.v))
          << "first bytes " << int(bytes[0]) << " " << int(bytes[1]) << " " << int(bytes[2]) << " "
          << int(bytes[3]);
      // The requested caps name no colorimetry, so the source itself must have put it there.
      EXPECT_NE(s.capsText().find("colorimetry=(string)bt601"), std::string::npos) << s.capsText();
      EXPECT_FALSE(GST_BUFFER_FLAG_IS_SET(s.buffer(), GST_BUFFER_FLAG_CORRUPTED));
    }
    // One question per run: neither the step through PAUSED nor the second frame makes the source
    // ask again.
    EXPECT_EQ(asked, std::vector<std::string>{"/dev/video3"});
  }
}

// Having no resolver differs from a resolver that returns false: here the device opens with a
// default picture, in UnknownDeviceFailsToOpen it does not open.
TEST_F(FakeElementsTest, WithoutResolverEveryDeviceIsGrey) {
  Pipeline p;
  GstElement* src = p.add("v4l2src", "v4l2src");
  GstElement* sink = p.addSink();
  g_object_set(src, "device", "/dev/video9", nullptr);
  linkFiltered(src, sink, formatCaps("YUY2", 320, 240));
  p.play();
  Sample s(sink);
  ASSERT_NE(s.sample, nullptr);
  // A grey of 128 comes to y = 16 + 219 * 128 / 255 = 126, with both chroma values at their
  // neutral 128.
  EXPECT_TRUE(s.bytes() == solidFrame("YUY2", 320, 240, 126, 128, 128));
}

TEST_F(FakeElementsTest, MjpgFramesAreRealJpegsOfTheColour) {
  // Three clearly different channel values, so that swapped channels would show.
  useCamera(colour(200, 40, 90));
  {
    const auto bytes = firstFrame(formatCaps("MJPG", 640, 480));
    // Both ends of the frame are indexed below, so a missing or tiny frame has to stop the test
    // here.
    ASSERT_GT(bytes.size(), 4u);
    // A JPEG begins with the marker FF D8 and ends with FF D9, so a frame that was cut short or
    // padded fails.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);
    EXPECT_EQ(bytes[bytes.size() - 1], 0xD9);
  }
  // Decoded by the stock decoder back to the colour.
  Pipeline p;
  GstElement* src = p.add("v4l2src", "v4l2src");
  GstElement* filter = p.addCapsFilter("capsfilter", formatCaps("MJPG", 640, 480));
  GstElement* dec = p.add("jpegdec", "jpegdec");
  GstElement* conv = p.add("videoconvert", "videoconvert");
  // The decoder may put out YUV; these caps make videoconvert deliver three bytes per pixel in a
  // known order.
  GstElement* rgb = p.addCapsFilter("rgb", "video/x-raw, format=(string)RGB");
  GstElement* sink = p.addSink();
  linkAll({src, filter, dec, conv, rgb, sink});
  p.play();
  Sample s(sink);
  ASSERT_NE(s.sample, nullptr);
  const auto bytes = s.bytes();
  ASSERT_EQ(bytes.size(), 640u * 480u * 3u);
  // The first pixel, one near the middle and the last. Offsets must be multiples of three to start
  // on red: 921600 / 2 + 30 = 460830 is pixel 153610.
  for (size_t at : {size_t{0}, bytes.size() / 2 + 30, bytes.size() - 3}) {
    // JPEG is lossy and the colour is converted to YUV and back, so a few steps of difference are
    // allowed.
    EXPECT_NEAR(bytes[at], 200, 4) << at;
    EXPECT_NEAR(bytes[at + 1], 40, 4) << at;
    EXPECT_NEAR(bytes[at + 2], 90, 4) << at;
  }
}

// A camera's JPEGs come in its chroma subsampling and are JFIF: TurboJPEG
// (full-range BT.601) decodes them back to the camera's colour.
TEST_F(FakeElementsTest, MjpgFramesHaveTheCamerasSubsampling) {
  const std::pair<JpegSubsampling, int> cases[] = {{JpegSubsampling::k420, TJSAMP_420},
                                                   {JpegSubsampling::k422, TJSAMP_422},
                                                   {JpegSubsampling::k444, TJSAMP_444}};
  // One decoder serves the three cases, and the deleter releases it even when an ASSERT leaves the
  // test early.
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
  for (const auto& [subsampling, expected] : cases) {
    SCOPED_TRACE(expected);
    FakeSourceInfo info = colour(220, 40, 40);
    info.jpegSubsampling = subsampling;
    useCamera(info);
    // Empty when no frame came; the header read below then fails and ends the test.
    auto jpeg = firstFrame(formatCaps("MJPG", 320, 240));
    // Zero would not do as a start value: TJSAMP_444 is 0, so a value that was never written could
    // pass for a match.
    int width = 0, height = 0, sampling = -1, colourspace = -1;
    ASSERT_EQ(
        tjDecompressHeader3(handle.get(), jpeg.data(), jpeg.size(), &width, &height, &sampling, &colourspace), 0);
    EXPECT_EQ(sampling, expected);
    EXPECT_EQ(colourspace, TJCS_YCbCr);
    std::vector<uint8_t> rgb(320u * 240u * 3u);
    // A pitch of 0 means rows without padding, which is what the 320 * 240 * 3 bytes of "rgb"
    // provide for.
    ASSERT_EQ(tjDecompress2(handle.get(), jpeg.data(), jpeg.size(), rgb.data(), 320, 0, 240, TJPF_RGB, 0), 0);
    for (size_t at : {size_t{0}, rgb.size() / 2 + 30, rgb.size() - 3}) {
      EXPECT_NEAR(rgb[at], 220, 2) << at;
      EXPECT_NEAR(rgb[at + 1], 40, 2) << at;
      EXPECT_NEAR(rgb[at + 2], 40, 2) << at;
    }
  }
}

// The Jetson chain with the camera source: format caps, a converter into
// NVMM and one back into system memory.
// The converters carry a YUV frame's values over: red stays BT.601 at 720
// lines, where a converter left to GStreamer's default would re-encode it
// as BT.709 (63, 102, 240).
TEST_F(FakeElementsTest, JetsonCameraSourceChainAtWidth1280) {
  useCamera(colour(255, 0, 0));
  Pipeline p;
  GstElement* src = p.add("nvv4l2camerasrc", "nvv4l2camerasrc");
  g_object_set(src, "device", "/dev/video0", nullptr);
  GstElement* caps = p.addCapsFilter("capsfilter", formatCaps("UYVY", 1280, 720));
  // Two elements come from the same factory here, so their own names are what tells their records
  // apart.
  GstElement* nvmm = p.add("nvvidconv", "nvvidconv_nvmm");
  // Names the memory but no format or size: the converter has to move the frame to NVMM, while the
  // rest stays open to negotiation.
  GstElement* capsNvmm = p.addCapsFilter("capsfilter_nvmm", "video/x-raw(memory:NVMM)");
  GstElement* cpu = p.add("nvvidconv", "nvvidconv_cpu");
  // Caps without a memory feature mean system memory, which forces the second converter to bring
  // the frame back.
  GstElement* capsCpu = p.addCapsFilter("capsfilter_cpu", "video/x-raw");
  GstElement* sink = p.addSink();
  linkAll({src, caps, nvmm, capsNvmm, cpu, capsCpu, sink});
  p.play();
  Sample s(sink);
  ASSERT_NE(s.sample, nullptr);
  EXPECT_TRUE(s.bytes() == solidFrame("UYVY", 1280, 720, 81, 90, 240));
  EXPECT_EQ(s.capsText().find("NVMM"), std::string::npos) << s.capsText();

  // A copy of the records, taken while the pipeline still runs; findRecord() points into it.
  const auto records = fakeElementRecords();
  const FakeElementRecord* r = findRecord(records, "nvvidconv_nvmm");
  ASSERT_NE(r, nullptr);
  EXPECT_NE(r->padCaps("src").find("video/x-raw(memory:NVMM)"), std::string::npos) << r->padCaps("src");
  // The first converter must have system memory on its input and NVMM on its output; for the
  // second it is the other way round.
  EXPECT_EQ(r->padCaps("sink").find("NVMM"), std::string::npos) << r->padCaps("sink");
  r = findRecord(records, "nvvidconv_cpu");
  ASSERT_NE(r, nullptr);
  EXPECT_NE(r->padCaps("sink").find("memory:NVMM"), std::string::npos);
  EXPECT_EQ(r->padCaps("src").find("NVMM"), std::string::npos);
  r = findRecord(records, "nvv4l2camerasrc");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->factory, "nvv4l2camerasrc");
  EXPECT_EQ(r->property("device"), "/dev/video0");
}

// Width not a multiple of 64: v4l2src with NVMM format caps, one converter.
TEST_F(FakeElementsTest, JetsonV4l2srcChainAtWidth1000) {
  useCamera(colour(255, 0, 0));
  Pipeline p;
  GstElement* src = p.add("v4l2src", "v4l2src");
  g_object_set(src, "device", "/dev/video1", nullptr);
  std::string nvmmCaps = formatCaps("YUY2", 1000, 560);
  // Swaps just the leading media type, giving "video/x-raw(memory:NVMM), format=(string)YUY2,
  // width=(int)1000, ...", so that the source itself has to offer NVMM.
  nvmmCaps.replace(0, std::string("video/x-raw").size(), "video/x-raw(memory:NVMM)");
  GstElement* caps = p.addCapsFilter("capsfilter", nvmmCaps);
  GstElement* cpu = p.add("nvvidconv", "nvvidconv_cpu");
  GstElement* capsCpu = p.addCapsFilter("capsfilter_cpu", "video/x-raw");
  GstElement* sink = p.addSink();
  linkAll({src, caps, cpu, capsCpu, sink});
  p.play();
  Sample s(sink);
  ASSERT_NE(s.sample, nullptr);
  EXPECT_TRUE(s.bytes() == solidFrame("YUY2", 1000, 560, 81, 90, 240));
  const auto records = fakeElementRecords();
  const FakeElementRecord* r = findRecord(records, "v4l2src");
  ASSERT_NE(r, nullptr);
  EXPECT_NE(r->padCaps("src").find("video/x-raw(memory:NVMM)"), std::string::npos) << r->padCaps("src");
}

TEST_F(FakeElementsTest, NvvidconvConvertsFormats) {
  useCamera(colour(0, 0, 255));
  Pipeline p;
  GstElement* src = p.add("nvv4l2camerasrc", "nvv4l2camerasrc");
  // The single converter has two things to do here: change UYVY to NV12 and move the frame from
  // NVMM to system memory.
  GstElement* caps = p.addCapsFilter("capsfilter",
                                     "video/x-raw(memory:NVMM), format=(string)UYVY, width=(int)640, "
                                     "height=(int)480, framerate=(fraction)30/1");
  GstElement* conv = p.add("nvvidconv", "nvvidconv");
  GstElement* out = p.addCapsFilter("out", "video/x-raw, format=(string)NV12");
  GstElement* sink = p.addSink();
  linkAll({src, caps, conv, out, sink});
  p.play();
  Sample s(sink);
  ASSERT_NE(s.sample, nullptr);
  const auto bytes = s.bytes();
  const auto expected = solidFrame("NV12", 640, 480, 41, 240, 110);
  ASSERT_EQ(bytes.size(), expected.size());
  // The ends of both NV12 planes: the first and last y, at 0 and 307199, then the first u at
  // 307200 and the last v at 460799. One step of rounding is allowed, as the frame has gone
  // through a real conversion.
  for (size_t at : {size_t{0}, size_t{640 * 480 - 1}, size_t{640 * 480}, bytes.size() - 1})
    EXPECT_NEAR(bytes[at], expected[at], 1) << at;
}

TEST_F(FakeElementsTest, IcamerasrcAnswersByDeviceName) {
  std::vector<std::string> asked;
  useCamera(colour(0, 255, 0), &asked);
  Pipeline p;
  GstElement* src = p.add("icamerasrc", "icamerasrc");
  // This source is chosen by "device-name" instead of "device"; the number 2 must reach the
  // resolver as the text "2".
  g_object_set(src, "device-name", 2, nullptr);
  GstElement* sink = p.addSink();
  linkFiltered(src, sink, formatCaps("NV12", 1920, 1080));
  p.play();
  Sample s(sink);
  ASSERT_NE(s.sample, nullptr);
  EXPECT_TRUE(s.bytes() == solidFrame("NV12", 1920, 1080, 145, 54, 34));
  EXPECT_EQ(asked, std::vector<std::string>{"2"});
  const auto records = fakeElementRecords();
  const FakeElementRecord* r = findRecord(records, "icamerasrc");
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->property("device-name").empty());
  // A property that was not set on the element reads as an empty string.
  EXPECT_EQ(r->property("device"), "");
}

// One input of the converter; "mjpg" puts a JPEG decoder in front of it.
struct PxpCase {
  const char* format;
  bool mjpg;
};

// The i.MX converting pipeline: RGB16 out of the PXP converter.
TEST_F(FakeElementsTest, ImxPxpNegotiatesRgb16) {
  for (const PxpCase& c : {PxpCase{"YUY2", false}, PxpCase{"NV12", false}, PxpCase{"MJPG", true}}) {
    SCOPED_TRACE(c.format);
    useCamera(colour(255, 0, 0));
    Pipeline p;
    GstElement* src = p.add("v4l2src", "v4l2src");
    GstElement* pxp = p.add("imxvideoconvert_pxp", "pxp");
    GstElement* filter = p.addCapsFilter("capsfilter", formatCaps(c.format, 640, 480));
    GstElement* sink = p.addSink();
    // The format is demanded by the appsink's own "caps" property, without a filter behind the
    // converter, so it has to travel upstream through negotiation.
    GstCaps* rgb16 = gst_caps_from_string("video/x-raw, format=(string)RGB16");
    g_object_set(sink, "caps", rgb16, nullptr);
    gst_caps_unref(rgb16);
    if (c.mjpg)
      linkAll({src, filter, p.add("jpegdec", "jpegdec"), pxp, sink});
    else
      linkAll({src, filter, pxp, sink});
    p.play();
    Sample s(sink);
    ASSERT_NE(s.sample, nullptr);
    const auto bytes = s.bytes();
    ASSERT_EQ(bytes.size(), 640u * 480u * 2u);
    // RGB565 little-endian: red is 0xF800, give or take a step per channel.
    const unsigned pixel = bytes[0] | (bytes[1] << 8);
    EXPECT_GE(pixel >> 11, 30u);
    EXPECT_LE((pixel >> 5) & 0x3F, 2u);
    EXPECT_LE(pixel & 0x1F, 1u);
    const auto records = fakeElementRecords();
    const FakeElementRecord* r = findRecord(records, "pxp");
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->padCaps("src").find("RGB16"), std::string::npos);
  }
}

TEST_F(FakeElementsTest, FailingStateChangeFailsThePipeline) {
  FakeSourceInfo info;
  // The resolver still finds the device, so the failure comes from the state change and not from
  // the lookup.
  info.failStateChange = true;
  useCamera(info);
  Pipeline p;
  GstElement* src = p.add("v4l2src", "v4l2src");
  GstElement* sink = p.addSink();
  linkFiltered(src, sink, formatCaps("YUY2", 640, 480));
  EXPECT_EQ(p.play(), GST_STATE_CHANGE_FAILURE);
  GstState state, pending;
  // Asking afterwards must report the failure too, not a change still in progress.
  EXPECT_EQ(gst_element_get_state(p.get(), &state, &pending, kPullTimeout), GST_STATE_CHANGE_FAILURE);
  GstBus* bus = gst_element_get_bus(p.get());
  // Read while the pipeline is up: on its way to NULL a pipeline flushes its bus, and the message
  // would be lost.
  GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  ASSERT_NE(error, nullptr);
  GError* err = nullptr;
  gst_message_parse_error(error, &err, nullptr);
  // The error must say that the resource is busy; another error from the source would not do.
  EXPECT_TRUE(g_error_matches(err, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_BUSY));
  g_error_free(err);
  gst_message_unref(error);
  gst_object_unref(bus);
}

// A board camera whose stream names a hold file: its start waits while the
// file is there, says so in the file, and goes on once the file is removed;
// without the file it starts at once.
TEST_F(FakeElementsTest, HeldStartWaitsUntilTheHoldFileIsRemoved) {
  // An array and not a pointer to a literal, as mkdtemp writes the real name over the X
  // characters.
  char folder[] = "/tmp/hold-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string hold = std::string(folder) + "/hold";
  const std::string boardFile = std::string(folder) + "/board.json";
  // The temporary stream is closed at the end of this statement, so the file is complete when the
  // board is read from it. "video": 0 is what the pipeline opens as /dev/video0.
  std::ofstream(boardFile) << R"({"name": "held", "kernel": "6.1.0", "usbCameras": [
      {"card": "Slow Camera", "video": 0, "stream": {"holdStartWhile": ")"
                           << hold << R"("},
       "usb": {"host": "0000:00:14.0", "port": "1", "vendorId": "0x04b4", "productId": "0x00c5"},
       "formats": [{"fourcc": "YUY2", "sizes": [{"width": 64, "height": 32}]}]}]})";
  auto board = SimBoard::fromFile(boardFile);
  // The test sets no resolver of its own; the camera it opens comes from the installed board.
  board->install();
  // Gives an empty string for a missing file as well as for an empty one.
  const auto readHold = [&hold] {
    std::ifstream in(hold);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // The order matters: the held round removes the file, and the second round relies on it being
  // gone.
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "not held");
    // Creates the file empty. Its presence is what holds the start; the text in it is written by
    // the camera.
    if (held) std::ofstream{hold};
    Pipeline p;
    GstElement* src = p.add("v4l2src", "v4l2src");
    GstElement* sink = p.addSink();
    g_object_set(src, "device", "/dev/video0", nullptr);
    linkFiltered(src, sink, formatCaps("YUY2", 64, 32));
    std::promise<GstStateChangeReturn> played;
    std::future<GstStateChangeReturn> result = played.get_future();
    // Played from another thread, because play() does not return while the start is held. The
    // thread uses "p" and "played" by reference and is joined before they go out of scope.
    std::thread player([&p, &played] { played.set_value(p.play()); });
    if (held) {
      // The start says it waits, and waits as long as the file is there.
      const optavo_test::Deadline limit(std::chrono::seconds(30));
      while (readHold() != "held /dev/video0\n" && !limit.passed())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_EQ(readHold(), "held /dev/video0\n");
      // A timeout after zero milliseconds means that play() has not returned yet.
      EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
      std::remove(hold.c_str());
    }
    // Blocks until play() returns. The checks up to the join are EXPECTs on purpose: an ASSERT
    // would leave the scope with the thread still joinable, and that terminates the program.
    EXPECT_NE(result.get(), GST_STATE_CHANGE_FAILURE);
    player.join();
    Sample s(sink);
    EXPECT_NE(s.sample, nullptr);
  }
  // In the second round the camera found no file and must not have made one, since it may write
  // just to a file that is already there.
  EXPECT_EQ(access(hold.c_str(), F_OK), -1) << "a hold file was created by the camera";
  // The board is taken out before its file goes, and the folder comes last, as rmdir removes only
  // an empty one.
  board->uninstall();
  std::remove(boardFile.c_str());
  rmdir(folder);
}

TEST_F(FakeElementsTest, UnknownDeviceFailsToOpen) {
  // False stands for a device that does not exist, so the pipeline must not start.
  setFakeSourceResolver([](const std::string&, FakeSourceInfo&) { return false; });
  Pipeline p;
  GstElement* src = p.add("v4l2src", "v4l2src");
  GstElement* sink = p.addSink();
  linkFiltered(src, sink, formatCaps("YUY2", 640, 480));
  EXPECT_EQ(p.play(), GST_STATE_CHANGE_FAILURE);
}

// A camera that shows a picture file: MJPG frames are the file's bytes, raw
// frames its picture (left half red, right half blue here), and only the
// picture's own size negotiates. A board names the file relative to itself.
TEST_F(FakeElementsTest, PictureFileCameraServesTheFile) {
  char folder[] = "/tmp/picture-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/picture.jpg";
  {
    std::vector<uint8_t> rgb(64 * 32 * 3);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) {
        // Three bytes per pixel, row after row: x = 32, y = 1 starts at (64 + 32) * 3 = 288 and is
        // the first blue pixel of its row.
        uint8_t* p = &rgb[(y * 64 + x) * 3];
        p[0] = x < 32 ? 255 : 0;
        p[1] = 0;
        p[2] = x < 32 ? 0 : 255;
      }
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // With a null buffer TurboJPEG allocates the output, hence the tjFree below. 4:4:4 keeps
    // chroma at full resolution, so red and blue do not mix where they meet, and quality 100 keeps
    // the values near the originals.
    ASSERT_EQ(tjCompress2(handle, rgb.data(), 64, 0, 32, TJPF_RGB, &jpeg, &size, TJSAMP_444, 100, 0), 0);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), std::streamsize(size));
    tjFree(jpeg);
    tjDestroy(handle);
  }
  std::ifstream in(file, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  const std::vector<uint8_t> fileBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // Through a board file that names the picture beside it.
  const std::string boardFile = std::string(folder) + "/board.json";
  // The camera also has a colour, green, which is not in the picture: a source that served the
  // colour instead of the file would fail the checks.
  std::ofstream(boardFile) << R"({"name": "picture", "kernel": "6.1.0", "usbCameras": [
      {"card": "Picture Camera", "colour": [0, 255, 0], "video": 0, "stream": {"jpeg": "picture.jpg"},
       "usb": {"host": "0000:00:14.0", "port": "1", "vendorId": "0x04b4", "productId": "0x00c5"},
       "formats": [{"fourcc": "YUY2", "sizes": [{"width": 64, "height": 32}]},
                   {"fourcc": "MJPG", "sizes": [{"width": 64, "height": 32}]}]}]})";
  auto board = SimBoard::fromFile(boardFile);
  board->install();
  struct Case {
    const char* format;
    int width;
  };
  // The last case asks for a width of 32 where the picture and the board have 64.
  for (const Case c : {Case{"MJPG", 64}, Case{"YUY2", 64}, Case{"YUY2", 32}}) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width));
    Pipeline p;
    GstElement* src = p.add("v4l2src", "v4l2src");
    GstElement* sink = p.addSink();
    g_object_set(src, "device", "/dev/video0", nullptr);
    linkFiltered(src, sink, formatCaps(c.format, c.width, 32));
    p.play();
    Sample s(sink);
    if (c.width != 64) {
      // Another size than the picture's: an error on the bus, no frame.
      EXPECT_EQ(s.sample, nullptr);
      GstBus* bus = gst_element_get_bus(p.get());
      GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
      EXPECT_NE(error, nullptr);
      if (error) gst_message_unref(error);
      gst_object_unref(bus);
      continue;
    }
    ASSERT_NE(s.sample, nullptr);
    const auto bytes = s.bytes();
    if (std::string(c.format) == "MJPG") {
      // Compared byte for byte, so a frame decoded and encoded again would not pass.
      EXPECT_TRUE(bytes == fileBytes);
      continue;
    }
    // YUY2, BT.601 limited range: red (81, 90, 240) on the left, blue
    // (41, 240, 110) on the right, near the lossy file's values.
    ASSERT_EQ(bytes.size(), 64u * 32u * 2u);
    // Row 16 of the picture, at 16 * 128 = 2048 bytes. Offset 4 is pixel 2 in the red half and
    // offset 120 is pixel 60 in the blue half, both away from the border at pixel 32. In each
    // group of four bytes, u is at 1 and v at 3.
    const uint8_t* row = bytes.data() + 16 * 64 * 2;
    EXPECT_NEAR(row[4], 81, 3);
    EXPECT_NEAR(row[5], 90, 4);
    EXPECT_NEAR(row[7], 240, 4);
    EXPECT_NEAR(row[120], 41, 3);
    EXPECT_NEAR(row[121], 240, 4);
    EXPECT_NEAR(row[123], 110, 4);
  }
  board->uninstall();
  std::remove(boardFile.c_str());
  std::remove(file.c_str());
  rmdir(folder);
}

TEST_F(FakeElementsTest, EndOfStreamAfterNBuffers) {
  FakeSourceInfo info;
  info.eosAfterBuffers = 3;
  useCamera(info);
  Pipeline p;
  GstElement* src = p.add("v4l2src", "v4l2src");
  GstElement* sink = p.addSink();
  // Room for more than the three frames, so that none is dropped before it is pulled.
  g_object_set(sink, "max-buffers", 10, nullptr);
  linkFiltered(src, sink, formatCaps("UYVY", 160, 120));
  p.play();
  for (int i = 0; i < 3; ++i) {
    Sample s(sink);
    ASSERT_NE(s.sample, nullptr) << i;
  }
  // The fourth pull must come back empty; the check for end of stream tells this apart from a
  // camera that is merely slow.
  Sample none(sink);
  EXPECT_EQ(none.sample, nullptr);
  EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink)));
}

TEST_F(FakeElementsTest, StalledCameraDeliversNothingMoreAndStopsCleanly) {
  FakeSourceInfo info;
  info.stallAfterBuffers = 2;
  useCamera(info);
  Pipeline p;
  GstElement* src = p.add("v4l2src", "v4l2src");
  GstElement* sink = p.addSink();
  linkFiltered(src, sink, formatCaps("YUY2", 160, 120));
  p.play();
  for (int i = 0; i < 2; ++i) {
    Sample s(sink);
    ASSERT_NE(s.sample, nullptr) << i;
  }
  // Called directly instead of through Sample to wait a fifth of a second: nothing is expected,
  // and the full timeout would be spent for nothing.
  GstSample* none = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), GST_SECOND / 5);
  EXPECT_EQ(none, nullptr);
  if (none) gst_sample_unref(none);
  // A stall is not an end of stream; the sink must still be waiting for data.
  EXPECT_FALSE(gst_app_sink_is_eos(GST_APP_SINK(sink)));
  // Stopping the pipeline releases the waiting source.
  EXPECT_EQ(gst_element_set_state(p.get(), GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
}

// The flag value the library tests for.
static_assert(GST_BUFFER_FLAG_CORRUPTED == 0x100);

TEST_F(FakeElementsTest, EveryNthBufferIsMarkedCorrupted) {
  FakeSourceInfo info;
  info.corruptEvery = 3;
  useCamera(info);
  Pipeline p;
  GstElement* src = p.add("v4l2src", "v4l2src");
  GstElement* sink = p.addSink();
  // A dropped frame would shift the pattern checked below, so the queue has room for more than the
  // six frames.
  g_object_set(sink, "max-buffers", 10, nullptr);
  linkFiltered(src, sink, formatCaps("YUY2", 160, 120));
  p.play();
  std::vector<bool> corrupted;
  for (int i = 0; i < 6; ++i) {
    Sample s(sink);
    ASSERT_NE(s.sample, nullptr) << i;
    corrupted.push_back(GST_BUFFER_FLAG_IS_SET(s.buffer(), GST_BUFFER_FLAG_CORRUPTED));
  }
  // Counting starts at one: buffers 3 and 6 carry the flag, which are indexes 2 and 5 here.
  EXPECT_EQ(corrupted, (std::vector<bool>{false, false, true, false, false, true}));
}

TEST_F(FakeElementsTest, NonLiveSourcePrerolls) {
  FakeSourceInfo info;
  info.live = false;
  useCamera(info);
  Pipeline p;
  GstElement* src = p.add("v4l2src", "v4l2src");
  GstElement* sink = p.addSink();
  linkFiltered(src, sink, formatCaps("YUY2", 320, 240, 5));
  // A source that is not live fills the sink while paused, so the change completes later, once the
  // first frame has arrived.
  EXPECT_EQ(gst_element_set_state(p.get(), GST_STATE_PAUSED), GST_STATE_CHANGE_ASYNC);  // prerolls
  p.play();
  GstState state;
  // Waits until the pipeline has really reached PLAYING, since play() may return before that.
  EXPECT_EQ(gst_element_get_state(p.get(), &state, nullptr, kPullTimeout), GST_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(state, GST_STATE_PLAYING);
  GstClockTime last = GST_CLOCK_TIME_NONE;
  for (int i = 0; i < 20; ++i) {
    Sample s(sink);
    ASSERT_NE(s.sample, nullptr);
    if (GST_CLOCK_TIME_IS_VALID(last)) {
      // Asks for growing timestamps and not for steps of 200 ms: the sink may drop frames when its
      // queue is full, which leaves gaps.
      EXPECT_GT(GST_BUFFER_PTS(s.buffer()), last);
    }
    last = GST_BUFFER_PTS(s.buffer());
  }
}

// An element released while the process ends, after the objects destroyed
// at exit (as a GStreamer thread may let go of its last reference then),
// still finds the records its weak reference reaches.
TEST(FakeElementRecords, OutliveTheObjectsDestroyedAtExit) {
  // The child is a fresh run of this program, in which the records do not
  // exist yet when the exit handler is registered.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child passes when it ends with status 0; a crash while the exit handler releases the
  // element gives another result. std::_Exit(2) skips the exit handlers, so an element that could
  // not be made shows as a status of its own.
  EXPECT_EXIT(
      {
        static GstElement* kept = nullptr;
        // Registered before the records first exist, so it runs after
        // everything made later is destroyed at exit.
        std::atexit([] {
          if (kept) gst_object_unref(kept);
        });
        registerFakeElements();
        kept = gst_element_factory_make("v4l2src", nullptr);
        if (!kept) std::_Exit(2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FakeElementsTest, RecordsKeepPropertiesAndCapsAfterTheElementIsFreed) {
  {
    // The inner scope destroys the pipeline and its source before the records are read.
    Pipeline p;
    GstElement* src = p.add("v4l2src", "v4l2src");
    g_object_set(src, "device", "/dev/video4", "io-mode", 2, "do-timestamp", TRUE, nullptr);
    // Set a second time to show that the record keeps the latest value and does not add another
    // entry: three properties in the end, not four.
    g_object_set(src, "device", "/dev/video5", nullptr);
    GstElement* sink = p.addSink();
    linkFiltered(src, sink, formatCaps("YUY2", 640, 480));
    p.play();
    Sample s(sink);
    ASSERT_NE(s.sample, nullptr);
  }
  const auto records = fakeElementRecords();
  // The appsink and the filter made by the link leave no records; just the simulated source does.
  ASSERT_EQ(records.size(), 1u);
  const FakeElementRecord& r = records[0];
  EXPECT_EQ(r.factory, "v4l2src");
  EXPECT_EQ(r.name, "v4l2src");
  EXPECT_EQ(r.property("device"), "/dev/video5");
  // The number 2 set above is recorded by the name of the enum value, not as a digit.
  EXPECT_EQ(r.property("io-mode"), "mmap");
  EXPECT_EQ(r.property("do-timestamp"), "true");
  EXPECT_EQ(r.properties.size(), 3u);
  // The negotiated caps, not the requested ones: the colorimetry was added by the source.
  EXPECT_EQ(r.padCaps("src"),
            "video/x-raw, format=(string)YUY2, colorimetry=(string)bt601, width=(int)640, height=(int)480, "
            "framerate=(fraction)30/1");
  clearFakeElementRecords();
  EXPECT_TRUE(fakeElementRecords().empty());
}

}  // namespace
}  // namespace optavo::sim
