// Capture pipelines and frame pulls of the library on simulated boards: the
// cameras are found and opened by the library, and the pipelines run for
// real in GStreamer with the fake platform elements standing in for the
// boards' cameras and converters.
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "optavo/OptavoSDK.h"
#include "sim/BoardFiles.h"
#include "sim/SimBoard.h"
#include "sim/gst/FakeElements.h"
#include "sim/gst/SolidFrame.h"

using optavo::test::boardFile;

namespace {

using optavo::sim::FakeElementRecord;
using optavo::sim::SimBoard;

// Wait limit for pulls that should be answered by the pipeline. Tests that expect a timeout or no
// pipeline pass 10 or 50 instead, so they do not wait this long.
constexpr uint16_t kTimeoutMs = 3000;

// The result points into the caller's vector and is valid only as long as that vector is. The
// first record of that name wins; nullptr means no such element was recorded.
const FakeElementRecord* findRecord(const std::vector<FakeElementRecord>& records, const std::string& name) {
  for (const auto& r : records)
    if (r.name == name) return &r;
  return nullptr;
}

// The default rate of 30 is what the caps check for framerate=(fraction)30/1 relies on.
OpFormat makeFormat(OP_IMAGE_FORMAT format, uint16_t width, uint16_t height, uint16_t fps = 30) {
  OpFormat f;
  f.width = width;
  f.height = height;
  f.framerate = fps;
  f.format = format;
  return f;
}

// Searching backwards from position 0 can match only at the very start, so this is a prefix test
// that does not scan the rest of the text.
bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// Y, Cb, Cr the simulated camera gives its colour in every raw format and
// size.
using optavo::sim::gstfake::rawYuv;

// Fixture holding one board, one library handle and the colour its camera should show. A test
// opens a camera, sets a format and pulls frames, then compares them with colour_, the board's
// transcript and the element records. Both logs are emptied after the open, so they cover just
// what the test itself caused.
class CaptureTest : public ::testing::Test {
 protected:
  // Registered once, ahead of the first test, because GStreamer must know the factories before the
  // library builds a pipeline from them.
  static void SetUpTestSuite() { optavo::sim::registerFakeElements(); }
  // The handle goes first, while the board is still installed, because releasing it closes nodes
  // and may stop a pipeline through the board. Neither cam_ nor board_ is reset here, so a test
  // that calls this itself must clear both, or the framework's own call would release the handle
  // twice.
  void TearDown() override {
    if (cam_) OcReleaseOptavoCamDevice(cam_);
    if (board_) {
      // With the handle released, a node still open means that the library leaked a descriptor.
      EXPECT_TRUE(board_->openNodes().empty());
      board_->uninstall();
    }
    optavo::sim::clearFakeElementRecords();
  }

  // Installs the board and opens the camera of the capture node.
  void openCamera(const nlohmann::json& board, const std::string& node, int expectedKind) {
    // The board is installed before the handle is created, so that listing and opening meet the
    // simulated nodes.
    board_ = std::make_unique<SimBoard>(board);
    board_->install();
    cam_ = OcCreateOptavoCamDevice();
    ASSERT_NE(cam_, nullptr);
    std::vector<DeviceListData> list;
    ASSERT_EQ(OcGetVideoDeviceListWithLocation(cam_, list), 0);
    // OcOpen takes an index into the list, not the number in the node's name. Starting at -1 makes
    // a node that is missing from the list fail the check below instead of opening another camera.
    int position = -1;
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].devicePath == node) position = static_cast<int>(i);
    ASSERT_GE(position, 0) << node << " is not listed";
    // In these tests the result is 0 for USB cameras and 1 for the others, so a plain check for 0
    // would not do.
    ASSERT_EQ(OcOpen(cam_, position), expectedKind);
    ASSERT_TRUE(board_->cameraColourForNode(node, colour_));
    // Drops what listing and opening left behind; the exact comparisons of sleeps and record
    // counts depend on it.
    board_->transcript().clear();
    optavo::sim::clearFakeElementRecords();
  }
  void openUsbCamera(const nlohmann::json& board = boardFile("usb-ap1302.json")) {
    openCamera(board, "/dev/video0", 0);
  }

  // Pulls one frame into a buffer of the size clients allocate.
  int pull(const OpFormat& format, std::vector<uint8_t>& frame) {
    // Three bytes per pixel whatever the format: 640x480 gives 921600 bytes, of which a YUY2 frame
    // fills 614400. The size_t operand comes first so that the whole product is computed in
    // size_t.
    frame.assign(size_t{format.width} * format.height * 3, 0);
    int size = -1;
    const int result = OcGetRawImageCapture(cam_, frame.data(), &size, kTimeoutMs);
    // After success the buffer is cut to the reported size, so frame.size() is the frame's length;
    // after a failure it is empty.
    frame.resize(result == 0 ? static_cast<size_t>(size) : 0);
    return result;
  }

  // The waits requested since the open, in order, as text such as "1000 ms". They show when a
  // pipeline was started (1000 ms) or stopped (1500 ms).
  std::vector<std::string> sleeps() const {
    std::vector<std::string> out;
    for (const auto& e : board_->transcript().of("sleep")) out.push_back(e.detail);
    return out;
  }

  std::unique_ptr<SimBoard> board_;
  // Owned by the fixture and released in TearDown; a test that releases it earlier must set it to
  // nullptr.
  OptavoCam* cam_ = nullptr;
  // Red, green and blue, in the order the RGB checks index them.
  uint8_t colour_[3] = {};
};

// ---- USB cameras: plain v4l2src -------------------------------------------

TEST_F(CaptureTest, UsbCameraYuy2DeliversFramesOfTheCameraColour) {
  // An ASSERT inside a helper returns from the helper alone; this wrapper ends the test as well,
  // before it uses a camera that did not open.
  ASSERT_NO_FATAL_FAILURE(openUsbCamera());
  const OpFormat format = makeFormat(OP_FORMAT_YUY2, 640, 480);
  ASSERT_EQ(OcSetCaptureFormat(cam_, format), 0);
  EXPECT_EQ(sleeps(), std::vector<std::string>{"1000 ms"});

  std::vector<uint8_t> frame;
  ASSERT_EQ(pull(format, frame), 0);
  ASSERT_EQ(frame.size(), 614400u);
  const auto [y, u, v] = rawYuv(colour_);
  // YUY2 packs two pixels into four bytes, Y U Y V. The whole frame is compared, and ASSERT stops
  // at the first wrong group instead of reporting thousands.
  for (size_t i = 0; i < frame.size(); i += 4) {
    const uint8_t macro[4] = {y, u, y, v};
    ASSERT_EQ(std::vector<uint8_t>(frame.begin() + i, frame.begin() + i + 4), std::vector<uint8_t>(macro, macro + 4))
        << "at byte " << i;
  }

  const auto records = optavo::sim::fakeElementRecords();
  ASSERT_EQ(records.size(), 1u) << "a plain source, no converters";
  EXPECT_EQ(records[0].factory, "v4l2src");
  EXPECT_EQ(records[0].name, "v4l2src");
  EXPECT_EQ(records[0].property("device"), "/dev/video0");
  const std::string caps = records[0].padCaps("src");
  EXPECT_TRUE(startsWith(caps, "video/x-raw,")) << caps;
  // The fields are looked up one by one, so their order in the caps text does not matter.
  for (const char* field : {"format=(string)YUY2", "width=(int)640", "height=(int)480", "framerate=(fraction)30/1"})
    EXPECT_NE(caps.find(field), std::string::npos) << field << " in " << caps;

  EXPECT_EQ(OcGstClose(cam_), 0);
  EXPECT_EQ(sleeps(), (std::vector<std::string>{"1000 ms", "1500 ms"}));
}

TEST_F(CaptureTest, RawFormatsDeliverTheirFrameSizes) {
  ASSERT_NO_FATAL_FAILURE(openUsbCamera());
  struct Case {
    OP_IMAGE_FORMAT format;
    const char* name;
    uint16_t width, height;
    // Packed formats take 2 bytes per pixel (320x240 gives 153600). NV12 takes 1.5: 640x480 luma
    // bytes plus half as many for chroma, 307200 + 153600 = 460800.
    size_t size;
  };
  const Case cases[] = {
      {OP_FORMAT_UYVY, "UYVY", 640, 480, 614400},
      {OP_FORMAT_NV12, "NV12", 640, 480, 460800},
      {OP_FORMAT_NV12, "NV12", 1280, 720, 1382400},
      {OP_FORMAT_NONE, "UYVY", 320, 240, 153600},  // an unnamed format is taken as UYVY
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.width));
    const OpFormat format = makeFormat(c.format, c.width, c.height);
    ASSERT_EQ(OcSetCaptureFormat(cam_, format), 0);
    std::vector<uint8_t> frame;
    ASSERT_EQ(pull(format, frame), 0);
    ASSERT_EQ(frame.size(), c.size);
    const auto [y, u, v] = rawYuv(colour_);
    if (c.format != OP_FORMAT_NV12) {
      EXPECT_EQ(frame[0], u);
      EXPECT_EQ(frame[1], y);
      EXPECT_EQ(frame[2], v);
    } else {
      // NV12 ends with its interleaved chroma plane, so the last two bytes of the frame are one U,
      // V pair.
      EXPECT_EQ(frame[0], y);
      EXPECT_EQ(frame[c.size - 2], u) << "chroma plane after the luma";
      EXPECT_EQ(frame[c.size - 1], v);
    }
    EXPECT_EQ(OcGstClose(cam_), 0);
  }
}

TEST_F(CaptureTest, MjpgFramesAreJpegImagesOfTheCameraColour) {
  ASSERT_NO_FATAL_FAILURE(openUsbCamera());
  const OpFormat format = makeFormat(OP_FORMAT_MJPG, 1280, 720);
  ASSERT_EQ(OcSetCaptureFormat(cam_, format), 0);
  std::vector<uint8_t> frame;
  ASSERT_EQ(pull(format, frame), 0);
  // The records are a temporary that lives until the end of this statement, so the caps are copied
  // into a string and the pointer is not kept.
  const std::string caps = findRecord(optavo::sim::fakeElementRecords(), "v4l2src")->padCaps("src");
  EXPECT_TRUE(startsWith(caps, "image/jpeg,")) << caps;

  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  const auto size = static_cast<unsigned long>(frame.size());
  ASSERT_EQ(tjDecompressHeader3(decoder, frame.data(), size, &width, &height, &subsampling, &colourspace), 0);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);
  std::vector<uint8_t> rgb(size_t{1280} * 720 * 3);
  // A pitch of 0 means tightly packed rows of 1280 * 3 bytes, which matches the size of rgb.
  EXPECT_EQ(tjDecompress2(decoder, frame.data(), size, rgb.data(), 1280, 0, 720, TJPF_RGB, 0), 0);
  tjDestroy(decoder);
  // Compares the first pixel, with a tolerance because JPEG and the colour conversion are lossy.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], colour_[i], 4);
}

// ---- failures of the camera and the pipeline --------------------------------

struct StreamFaultCase {
  const char* name;
  nlohmann::json stream;   // the camera's "stream" description
  int start;               // result of OcSetCaptureFormat
  // 0 is a frame, -2 no usable pipeline, -4 an ended stream and -5 a refused frame. The length of
  // the list also sets how many pulls are made.
  std::vector<int> pulls;  // result of each pull in turn
};

// End of stream is lasting: after two frames every further pull in the case gives -4. A corrupted
// frame costs just its own pull, so results alternate between 0 and -5 while the pipeline keeps
// running.
TEST_F(CaptureTest, CameraFaultsGiveTheirResultCodes) {
  const StreamFaultCase cases[] = {
      {"end of stream", {{"eosAfterBuffers", 2}}, 0, {0, 0, -4, -4}},
      // A pipeline that does not start is a failed format change; the pulls
      // then report the failed state change.
      {"camera fails to start", {{"failStart", true}}, -1, {-2, -2}},
      {"corrupted frame", {{"corruptEvery", 2}}, 0, {0, -5, 0, -5}},
  };
  for (const StreamFaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json board = boardFile("usb-ap1302.json");
    // The fault has to be in the description before the open, since the board is built from it
    // there.
    board["usbCameras"][0]["stream"] = c.stream;
    ASSERT_NO_FATAL_FAILURE(openUsbCamera(board));
    const OpFormat format = makeFormat(OP_FORMAT_YUY2, 320, 240);
    ASSERT_EQ(OcSetCaptureFormat(cam_, format), c.start);
    std::vector<int> results;
    std::vector<uint8_t> frame;
    for (size_t i = 0; i < c.pulls.size(); ++i) {
      results.push_back(pull(format, frame));
      if (results.back() == 0) {
        EXPECT_EQ(frame.size(), 153600u);
      }
    }
    // Comparing the whole sequence at once shows on failure which pull went wrong and what came
    // after it.
    EXPECT_EQ(results, c.pulls);
    // Ends this case by hand so that the next one starts on a new board. Clearing cam_ keeps the
    // framework's later TearDown from releasing the handle again.
    TearDown();
    cam_ = nullptr;
    board_.reset();
  }
}

TEST_F(CaptureTest, CameraGoneWhileStreamingTimesOut) {
  nlohmann::json board = boardFile("usb-ap1302.json");
  // The camera delivers one buffer and then stays silent without an error or end of stream, so the
  // next pulls can end only by their timeout. The second timeout shows that the first did not
  // change the state.
  board["usbCameras"][0]["stream"] = {{"stallAfterBuffers", 1}};
  ASSERT_NO_FATAL_FAILURE(openUsbCamera(board));
  const OpFormat format = makeFormat(OP_FORMAT_YUY2, 320, 240);
  ASSERT_EQ(OcSetCaptureFormat(cam_, format), 0);
  std::vector<uint8_t> frame(size_t{320} * 240 * 3);
  int size = 0;
  EXPECT_EQ(OcGetRawImageCapture(cam_, frame.data(), &size, kTimeoutMs), 0);
  EXPECT_EQ(OcGetRawImageCapture(cam_, frame.data(), &size, 50), -1);
  EXPECT_EQ(OcGetRawImageCapture(cam_, frame.data(), &size, 50), -1);
}

TEST_F(CaptureTest, FrameLargerThanTheClientBufferIsRefusedUnwritten) {
  ASSERT_NO_FATAL_FAILURE(openUsbCamera());
  // A 1x1 YUY2 frame is one 4-byte row (rows are padded to 4 bytes): more
  // than the 3 bytes a client allocates for one pixel.
  const OpFormat format = makeFormat(OP_FORMAT_YUY2, 1, 1);
  ASSERT_EQ(OcSetCaptureFormat(cam_, format), 0);
  // The buffer is larger than the 3 bytes the library may assume, so an overrun would change the
  // 0xEE filling here instead of memory beyond the vector. The -7 in size likewise reveals a write
  // to the size.
  std::vector<uint8_t> frame(16, 0xEE);
  int size = -7;
  EXPECT_EQ(OcGetRawImageCapture(cam_, frame.data(), &size, kTimeoutMs), -5);
  EXPECT_EQ(frame, std::vector<uint8_t>(16, 0xEE));
  EXPECT_EQ(size, -7);
}

TEST_F(CaptureTest, PullWithoutPipelineGivesNoPipeline) {
  ASSERT_NO_FATAL_FAILURE(openUsbCamera());
  std::vector<uint8_t> frame(64);
  int size = 0;
  GstBuffer* buffer = nullptr;
  GstVideoInfo info;
  // Both kinds of pull give -2 in two situations: before a format was ever set and again after
  // OcGstClose. The buffer pointer must stay null on failure, or a caller might unref something it
  // never got.
  EXPECT_EQ(OcGetRawImageCapture(cam_, frame.data(), &size, 10), -2);
  EXPECT_EQ(OcGetGstBufferImageCapture(cam_, buffer, info, 10), -2);
  EXPECT_EQ(buffer, nullptr);

  const OpFormat format = makeFormat(OP_FORMAT_YUY2, 320, 240);
  ASSERT_EQ(OcSetCaptureFormat(cam_, format), 0);
  ASSERT_EQ(pull(format, frame), 0);
  ASSERT_EQ(OcGstClose(cam_), 0);
  EXPECT_EQ(pull(format, frame), -2);
  EXPECT_EQ(OcGetGstBufferImageCapture(cam_, buffer, info, 10), -2);
  EXPECT_EQ(OcGstClose(cam_), 0) << "closing twice is harmless";
}

TEST_F(CaptureTest, GstBufferIsHandedOutWithOneReferenceForTheCaller) {
  ASSERT_NO_FATAL_FAILURE(openUsbCamera());
  ASSERT_EQ(OcSetCaptureFormat(cam_, makeFormat(OP_FORMAT_NV12, 640, 480)), 0);
  GstBuffer* first = nullptr;
  GstBuffer* second = nullptr;
  GstVideoInfo info;
  ASSERT_EQ(OcGetGstBufferImageCapture(cam_, first, info, kTimeoutMs), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_NV12);
  EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 640);
  EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), 480);
  EXPECT_EQ(gst_buffer_get_size(first), 460800u);
  // The second pull makes the sink move on to a newer buffer. Until then the sink may still hold a
  // reference to the first one, and its count could not be expected to be 1.
  ASSERT_EQ(OcGetGstBufferImageCapture(cam_, second, info, kTimeoutMs), 0);
  // The sink keeps only its newest buffer: the first is the caller's alone.
  EXPECT_EQ(GST_MINI_OBJECT_REFCOUNT_VALUE(first), 1);
  gst_buffer_unref(first);
  // Both references belong to the caller and must be dropped here. The count of the second is not
  // checked, as the sink may still share it.
  gst_buffer_unref(second);
}

TEST_F(CaptureTest, ReleasingTheHandleStopsARunningPipeline) {
  ASSERT_NO_FATAL_FAILURE(openUsbCamera());
  ASSERT_EQ(OcSetCaptureFormat(cam_, makeFormat(OP_FORMAT_YUY2, 320, 240)), 0);
  EXPECT_EQ(OcReleaseOptavoCamDevice(cam_), 0);
  // Already released above; without this TearDown would release it a second time.
  cam_ = nullptr;
  EXPECT_TRUE(board_->openNodes().empty());
  // The 1500 ms wait is the one OcGstClose makes, so the release went through the same stop
  // although the test never closed the pipeline.
  EXPECT_EQ(sleeps(), (std::vector<std::string>{"1000 ms", "1500 ms"}));
}

TEST_F(CaptureTest, NewFormatReplacesARunningPipeline) {
  ASSERT_NO_FATAL_FAILURE(openUsbCamera());
  ASSERT_EQ(OcSetCaptureFormat(cam_, makeFormat(OP_FORMAT_YUY2, 320, 240)), 0);
  const OpFormat format = makeFormat(OP_FORMAT_UYVY, 160, 120);
  ASSERT_EQ(OcSetCaptureFormat(cam_, format), 0);
  // The 1500 ms between the two starts shows that the old pipeline was stopped before the new one
  // was started.
  EXPECT_EQ(sleeps(), (std::vector<std::string>{"1000 ms", "1500 ms", "1000 ms"}));
  std::vector<uint8_t> frame;
  ASSERT_EQ(pull(format, frame), 0);
  EXPECT_EQ(frame.size(), 38400u);
}

// ---- Jetson --------------------------------------------------------------------

TEST_F(CaptureTest, JetsonChainsFollowWidthAndFormat) {
  struct Case {
    OP_IMAGE_FORMAT format;
    uint16_t width, height;
    const char* source;
    const char* sourceCaps;  // start of the caps on the source's pad
    bool nvmmInChain;        // "nvvidconv_nvmm" converts
  };
  // In the first case the source gives frames in system memory and nvvidconv_nvmm moves them to
  // NVMM; in the second the source gives NVMM itself and that converter is left out. MJPG uses no
  // converter at all.
  const Case cases[] = {
      {OP_FORMAT_YUY2, 1280, 720, "nvv4l2camerasrc", "video/x-raw,", true},
      {OP_FORMAT_UYVY, 1000, 720, "v4l2src", "video/x-raw(memory:NVMM),", false},
      {OP_FORMAT_MJPG, 1280, 720, "v4l2src", "image/jpeg,", false},
  };
  ASSERT_NO_FATAL_FAILURE(openCamera(boardFile("jetson-8-qams.json"), "/dev/video0", 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + std::to_string(c.width));
    // Records of the previous case would otherwise be counted too, and the MJPG case expects
    // exactly one.
    optavo::sim::clearFakeElementRecords();
    const OpFormat format = makeFormat(c.format, c.width, c.height);
    ASSERT_EQ(OcSetCaptureFormat(cam_, format), 0);
    std::vector<uint8_t> frame;
    ASSERT_EQ(pull(format, frame), 0);
    if (c.format != OP_FORMAT_MJPG) {
      EXPECT_EQ(frame.size(), size_t{c.width} * c.height * 2);
      // Byte 1 is luma in UYVY (U Y V Y) but U in YUY2 (Y U Y V), so it also tells the two layouts
      // apart.
      EXPECT_EQ(frame[1], c.format == OP_FORMAT_UYVY ? rawYuv(colour_)[0] : rawYuv(colour_)[1]);
    }

    const auto records = optavo::sim::fakeElementRecords();
    const FakeElementRecord* source = findRecord(records, c.source);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->factory, c.source);
    EXPECT_EQ(source->property("device"), "/dev/video0");
    EXPECT_TRUE(startsWith(source->padCaps("src"), c.sourceCaps)) << source->padCaps("src");

    // Raw formats make both converters; only those in the chain convert.
    const FakeElementRecord* nvmm = findRecord(records, "nvvidconv_nvmm");
    const FakeElementRecord* cpu = findRecord(records, "nvvidconv_cpu");
    if (c.format == OP_FORMAT_MJPG) {
      EXPECT_EQ(records.size(), 1u);
    } else {
      ASSERT_TRUE(nvmm && cpu);
      // A converter that was created but not linked never negotiates, so empty caps on its source
      // pad mean that it is outside the chain.
      EXPECT_EQ(nvmm->padCaps("src").empty(), !c.nvmmInChain);
      if (c.nvmmInChain) {
        EXPECT_TRUE(startsWith(nvmm->padCaps("src"), "video/x-raw(memory:NVMM),")) << nvmm->padCaps("src");
      }
      // The last converter brings frames from NVMM back to system memory, where the client's copy
      // can read them.
      EXPECT_TRUE(startsWith(cpu->padCaps("sink"), "video/x-raw(memory:NVMM),")) << cpu->padCaps("sink");
      EXPECT_TRUE(startsWith(cpu->padCaps("src"), "video/x-raw,")) << cpu->padCaps("src");
    }
    ASSERT_EQ(OcGstClose(cam_), 0);
  }
}

TEST_F(CaptureTest, JetsonUsbCameraUsesThePlainSource) {
  ASSERT_NO_FATAL_FAILURE(openCamera(boardFile("mixed.json"), "/dev/video2", 0));
  // The same format and size made the board's own camera use nvv4l2camerasrc above; here the USB
  // camera must get v4l2src and no converters.
  const OpFormat format = makeFormat(OP_FORMAT_YUY2, 1280, 720);
  ASSERT_EQ(OcSetCaptureFormat(cam_, format), 0);
  std::vector<uint8_t> frame;
  ASSERT_EQ(pull(format, frame), 0);
  const auto records = optavo::sim::fakeElementRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].factory, "v4l2src");
  EXPECT_EQ(records[0].property("device"), "/dev/video2");
}

// ---- Intel IPU6 ------------------------------------------------------------------

TEST_F(CaptureTest, Ipu6CameraIsPickedByTheCameraMap) {
  // The module on bus 2 is the second sensor of the camera configuration.
  ASSERT_NO_FATAL_FAILURE(openCamera(boardFile("ipu6.json"), "/dev/video1", 1));
  const OpFormat format = makeFormat(OP_FORMAT_UYVY, 1920, 1200);
  ASSERT_EQ(OcSetCaptureFormat(cam_, format), 0);
  std::vector<uint8_t> frame;
  ASSERT_EQ(pull(format, frame), 0);
  EXPECT_EQ(frame.size(), size_t{1920} * 1200 * 2);
  // Byte 1 of UYVY is luma. It is compared with the colour of /dev/video1, so a frame from a
  // sensor with a different luma would fail.
  EXPECT_EQ(frame[1], rawYuv(colour_)[0]) << "the opened camera's colour";

  const auto records = optavo::sim::fakeElementRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].factory, "icamerasrc");
  // This source is chosen by device-name, not by node path, so device stays empty. The name is
  // only required to be set and different from "0".
  EXPECT_EQ(records[0].property("device"), "");
  EXPECT_NE(records[0].property("device-name"), "");
  EXPECT_NE(records[0].property("device-name"), "0");
}

TEST_F(CaptureTest, Ipu6CameraMissingFromTheMapHasNoPipeline) {
  nlohmann::json board = boardFile("ipu6.json");
  // Only the sensor on bus 1 is configured.
  auto& xml = board["files"]["/etc/camera/ipu_adl/sensors/qams.xml"];
  nlohmann::json kept = nlohmann::json::array();
  bool secondSensor = false;
  // Drops the lines from the one naming qams-ar0234-2 through its </Sensor>. The start is tested
  // before the keep decision and the end after it, so both boundary lines are dropped too. A line
  // holding </CameraSettings> is kept in any case, so that the document is still closed.
  for (const auto& line : xml) {
    const std::string text = line.get<std::string>();
    if (text.find("qams-ar0234-2") != std::string::npos) secondSensor = true;
    if (!secondSensor || text.find("</CameraSettings>") != std::string::npos) kept.push_back(text);
    if (secondSensor && text.find("</Sensor>") != std::string::npos) secondSensor = false;
  }
  // xml refers into board, so this changes the description itself; it must happen before
  // openCamera builds the board from it.
  xml = kept;
  ASSERT_NO_FATAL_FAILURE(openCamera(board, "/dev/video1", 1));
  EXPECT_EQ(OcSetCaptureFormat(cam_, makeFormat(OP_FORMAT_UYVY, 1920, 1200)), -1);
  // No 1000 ms wait: the format change failed before a pipeline was started, and the pull below
  // finds none (-2).
  EXPECT_TRUE(sleeps().empty());
  std::vector<uint8_t> frame(16);
  int size = 0;
  EXPECT_EQ(OcGetRawImageCapture(cam_, frame.data(), &size, 10), -2);
}

TEST_F(CaptureTest, FailedLinkLeavesTheUnstartedPipelineForGstClose) {
  // The Intel source gives raw frames only: an MJPG format cannot link.
  ASSERT_NO_FATAL_FAILURE(openCamera(boardFile("ipu6.json"), "/dev/video0", 1));
  EXPECT_EQ(OcSetCaptureFormat(cam_, makeFormat(OP_FORMAT_MJPG, 1920, 1200)), -1);
  EXPECT_TRUE(sleeps().empty()) << "not started";
  std::vector<uint8_t> frame(16);
  int size = 0;
  // The pipeline object exists but was never started, which gives -4, unlike the -2 of a missing
  // pipeline. After OcGstClose the same call gives -2.
  EXPECT_EQ(OcGetRawImageCapture(cam_, frame.data(), &size, 10), -4) << "a pipeline that never ran";
  EXPECT_EQ(OcGstClose(cam_), 0);
  // The single 1500 ms wait belongs to the close, which makes it even for a pipeline that never
  // ran.
  EXPECT_EQ(sleeps(), std::vector<std::string>{"1500 ms"});
  EXPECT_EQ(OcGetRawImageCapture(cam_, frame.data(), &size, 10), -2);
}

// ---- i.MX converting pipeline ------------------------------------------------------

TEST_F(CaptureTest, ConvertingPipelineDeliversRgb16) {
  struct Case {
    const char* board;
    const char* node;
    int kind;
    OP_IMAGE_FORMAT format;
    // Only "pxp" is looked up among the records; the other name serves the trace and the
    // expectation that no pxp element exists.
    const char* converter;
  };
  const Case cases[] = {
      {"usb-ap1302.json", "/dev/video0", 0, OP_FORMAT_YUY2, "videoconvert_sw"},
      {"usb-ap1302.json", "/dev/video0", 0, OP_FORMAT_MJPG, "videoconvert_sw"},
      {"imx8mm.json", "/dev/video0", 1, OP_FORMAT_UYVY, "pxp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.board) + " " + c.converter);
    ASSERT_NO_FATAL_FAILURE(openCamera(boardFile(c.board), c.node, c.kind));
    const OpFormat format = makeFormat(c.format, 640, 480);
    ASSERT_EQ(OcSetCaptureFormatVideoConvert(cam_, format), 0);
    std::vector<uint8_t> frame;
    ASSERT_EQ(pull(format, frame), 0);
    // RGB16 takes 2 bytes per pixel, 640 * 480 * 2, whatever format the camera itself delivers.
    ASSERT_EQ(frame.size(), 614400u);
    // RGB565, little endian, give or take the YUV round trip.
    const unsigned pixel = frame[0] | (frame[1] << 8);
    // Red has the top 5 bits, green the middle 6 and blue the low 5, so the 8-bit colour is
    // shifted down to match. A colour of 200, 100, 50 becomes 25, 25, 6, which is the pixel
    // 0xCB26, stored as the bytes 0x26, 0xCB.
    EXPECT_NEAR(static_cast<int>(pixel >> 11), colour_[0] >> 3, 2);
    EXPECT_NEAR(static_cast<int>((pixel >> 5) & 0x3f), colour_[1] >> 2, 3);
    EXPECT_NEAR(static_cast<int>(pixel & 0x1f), colour_[2] >> 3, 2);

    const auto records = optavo::sim::fakeElementRecords();
    const FakeElementRecord* source = findRecord(records, "v4l2src");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->property("device"), c.node);
    const FakeElementRecord* pxp = findRecord(records, "pxp");
    EXPECT_EQ(pxp != nullptr, std::string(c.converter) == "pxp");
    if (pxp) {
      EXPECT_NE(pxp->padCaps("src").find("format=(string)RGB16"), std::string::npos) << pxp->padCaps("src");
    }
    // The next case installs another board, so the handle is released while its own board is still
    // in place.
    TearDown();
    cam_ = nullptr;
    board_.reset();
  }
}

}  // namespace
