// Capture pipelines and frame pulls of the library, run for real in
// GStreamer with the fake platform elements standing in for the boards'
// cameras and converters.
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OptavoCam.h"
#include "optavo/OptavoSDK.h"
#include "platform/Platform.h"
#include "sim/gst/FakeElements.h"

// Sets the session fields an open would set, for cameras of boards the test
// describes by hand.
struct CaptureTestAccess {
  // Must run before the format is set, because the choice of source and converters is made while
  // the pipeline is built. The defaults leave the product empty and the bus at -1, which is enough
  // for cameras that are not looked up in a sensor file.
  static void setCamera(OptavoCam& cam, int platform, bool mipi, const std::string& product = {}, int bus = -1) {
    cam.platformType_ = platform;
    cam.isMipi_ = mipi;
    cam.productName_ = product;
    cam.i2c_idx = bus;
  }
  static bool hasPipeline(const OptavoCam& cam) { return cam.pipeline_ != nullptr; }
};

namespace {

using optavo::sim::FakeElementRecord;
using optavo::sim::FakeSourceInfo;

constexpr uint16_t kTimeoutMs = 3000;
// Passed to the camera's constructor, and the reason the sources are expected to open /dev/video3.
constexpr int kVideoNumber = 3;

// The system platform, with waits recorded instead of slept and files the
// test serves.
class RecordingPlatform : public optavo::SystemPlatform {
 public:
  // Recording keeps the tests fast and lets them assert which waits were asked for, and in which
  // order.
  void sleepMs(unsigned ms) override { sleeps.push_back(ms); }
  // Dropped without a record, so the list of sleeps holds millisecond waits alone.
  void sleepUs(unsigned) override {}
  // The real file system is never consulted: a path that a test has not put into the map reads as
  // a missing file, and the contents are left as they were.
  bool readFile(const std::string& path, std::string& contents) override {
    auto it = files.find(path);
    if (it == files.end()) return false;
    contents = it->second;
    return true;
  }
  std::vector<unsigned> sleeps;
  std::map<std::string, std::string> files;
};

// Returns the first record of that name, or null. The pointer goes into the caller's vector, so
// that vector has to outlive it.
const FakeElementRecord* findRecord(const std::vector<FakeElementRecord>& records, const std::string& name) {
  for (const auto& r : records)
    if (r.name == name) return &r;
  return nullptr;
}

OpFormat makeFormat(OP_IMAGE_FORMAT format, uint16_t width, uint16_t height, uint16_t fps = 30) {
  OpFormat f;
  f.width = width;
  f.height = height;
  f.framerate = fps;
  f.format = format;
  return f;
}

// Gives each test a camera on a recording platform, with a fake source that answers for any
// device. Tests that need a different camera call useCamera again before setting a format.
class CaptureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { optavo::sim::registerFakeElements(); }
  void SetUp() override {
    // Installed before the camera is made, so that whatever the camera asks of the platform
    // reaches the recording one.
    optavo::setPlatform(&platform_);
    optavo::sim::clearFakeElementRecords();
    useCamera(red());
    cam_ = std::make_unique<OptavoCam>(static_cast<uint8_t>(kVideoNumber));
  }
  void TearDown() override {
    // The camera goes first: destroying it closes a pipeline that is still running, which needs
    // the platform and the fake source in place. The resolver holds a pointer to this fixture and
    // must be gone before the fixture is.
    cam_.reset();
    optavo::sim::setFakeSourceResolver({});
    optavo::sim::clearFakeElementRecords();
    optavo::setPlatform(nullptr);
  }

  // Every device is this camera; the devices asked for are kept.
  void useCamera(const FakeSourceInfo& info) {
    asked_.clear();
    // The camera description is captured by value, so a test may pass a local and change it later
    // without effect on the source.
    optavo::sim::setFakeSourceResolver([this, info](const std::string& device, FakeSourceInfo& out) {
      asked_.push_back(device);
      out = info;
      return true;
    });
  }
  static FakeSourceInfo red() {
    FakeSourceInfo info;
    info.rgb[0] = 255;
    info.rgb[1] = 0;
    info.rgb[2] = 0;
    return info;
  }

  // Pulls one frame into a buffer of the size clients allocate.
  int pull(const OpFormat& format, std::vector<uint8_t>& frame) {
    // Three bytes per pixel exceed what the raw formats need at the sizes used with this helper:
    // 640x480 gives 921600 bytes against a YUY2 frame of 614400. Widening the first factor keeps
    // the product out of int arithmetic.
    frame.assign(size_t{format.width} * format.height * 3, 0);
    int size = -1;
    int result = OcGetRawImageCapture(cam_.get(), frame.data(), &size, kTimeoutMs);
    // After a success the vector has exactly the reported size. After a failure it is empty, so a
    // stale frame cannot pass for a new one.
    frame.resize(result == 0 ? static_cast<size_t>(size) : 0);
    return result;
  }

  RecordingPlatform platform_;
  std::vector<std::string> asked_;
  std::unique_ptr<OptavoCam> cam_;
};

// ---- USB cameras: plain v4l2src -------------------------------------------

TEST_F(CaptureTest, UsbCameraYuy2DeliversFramesOfTheCameraColour) {
  const OpFormat format = makeFormat(OP_FORMAT_YUY2, 640, 480);
  ASSERT_EQ(OcSetCaptureFormat(cam_.get(), format), 0);
  // Setting the format waits one second after starting the pipeline. The exact comparison also
  // shows that there was no other millisecond wait.
  EXPECT_EQ(platform_.sleeps, std::vector<unsigned>{1000});

  std::vector<uint8_t> frame;
  ASSERT_EQ(pull(format, frame), 0);
  // YUY2 takes two bytes per pixel: 640 * 480 * 2 = 614400.
  ASSERT_EQ(frame.size(), 614400u);
  // Red in BT.601 limited range: Y 81, Cb 90, Cr 240 as Y0 U Y1 V.
  for (size_t i = 0; i < frame.size(); i += 4) {
    ASSERT_EQ(frame[i], 81) << i;
    ASSERT_EQ(frame[i + 1], 90) << i;
    ASSERT_EQ(frame[i + 2], 81) << i;
    ASSERT_EQ(frame[i + 3], 240) << i;
  }

  const auto records = optavo::sim::fakeElementRecords();
  const FakeElementRecord* source = findRecord(records, "v4l2src");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->factory, "v4l2src");
  EXPECT_EQ(source->property("device"), "/dev/video3");
  EXPECT_EQ(asked_, std::vector<std::string>{"/dev/video3"});
  const std::string caps = source->padCaps("src");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // comma directly after the media type rules out caps with a memory feature in parentheses.
  EXPECT_EQ(caps.rfind("video/x-raw,", 0), 0u) << caps;
  EXPECT_NE(caps.find("format=(string)YUY2"), std::string::npos) << caps;
  EXPECT_NE(caps.find("width=(int)640"), std::string::npos) << caps;
  EXPECT_NE(caps.find("framerate=(fraction)30/1"), std::string::npos) << caps;
  EXPECT_EQ(records.size(), 1u) << "no converters on a plain source";

  EXPECT_EQ(OcGstClose(cam_.get()), 0);
  // Closing adds its own wait of 1500 ms behind the one from the start.
  EXPECT_EQ(platform_.sleeps, (std::vector<unsigned>{1000, 1500}));
}

TEST_F(CaptureTest, RawFormatsDeliverTheirFrameSizes) {
  struct Case {
    OP_IMAGE_FORMAT format;
    uint16_t width, height;
    size_t size;
    uint8_t first[4];
  };
  // UYVY takes two bytes per pixel and starts with U Y V Y, hence 90, 81, 240, 81. NV12 takes one
  // and a half, so 640 * 480 * 3 / 2 = 460800, and its first bytes are all luma.
  const Case cases[] = {
      {OP_FORMAT_UYVY, 640, 480, 614400, {90, 81, 240, 81}},
      {OP_FORMAT_NV12, 640, 480, 460800, {81, 81, 81, 81}},
      {OP_FORMAT_NV12, 320, 240, 115200, {81, 81, 81, 81}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.width));
    const OpFormat format = makeFormat(c.format, c.width, c.height);
    ASSERT_EQ(OcSetCaptureFormat(cam_.get(), format), 0);
    std::vector<uint8_t> frame;
    ASSERT_EQ(pull(format, frame), 0);
    ASSERT_EQ(frame.size(), c.size);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 4), std::vector<uint8_t>(c.first, c.first + 4));
    if (c.format == OP_FORMAT_NV12) {
      // The NV12 chroma plane ends in a Cb, Cr pair, so the second last byte is the Cb value 90.
      EXPECT_EQ(frame[c.size - 2], 90) << "chroma plane follows the luma";
    }
    EXPECT_EQ(OcGstClose(cam_.get()), 0);
  }
}

TEST_F(CaptureTest, MjpgFramesAreJpegImagesOfTheFormat) {
  const OpFormat format = makeFormat(OP_FORMAT_MJPG, 1280, 720);
  ASSERT_EQ(OcSetCaptureFormat(cam_.get(), format), 0);
  std::vector<uint8_t> frame;
  ASSERT_EQ(pull(format, frame), 0);
  // The records are a temporary that ends with this statement, so the caps are copied into a
  // string here.
  const std::string caps = findRecord(optavo::sim::fakeElementRecords(), "v4l2src")->padCaps("src");
  EXPECT_EQ(caps.rfind("image/jpeg,", 0), 0u) << caps;
  ASSERT_GT(frame.size(), 2u);
  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  // Reads just the header, which proves the data to be a JPEG image and yields its size before the
  // pixels are decoded.
  ASSERT_EQ(tjDecompressHeader3(decoder, frame.data(), static_cast<unsigned long>(frame.size()), &width, &height,
                                &subsampling, &colourspace),
            0);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);
  std::vector<uint8_t> rgb(size_t{1280} * 720 * 3);
  // The pitch of 0 means tightly packed rows of 1280 * 3 bytes, which matches the size of the
  // vector above.
  ASSERT_EQ(tjDecompress2(decoder, frame.data(), static_cast<unsigned long>(frame.size()), rgb.data(), 1280, 0, 720,
                          TJPF_RGB, 0),
            0);
  tjDestroy(decoder);
  // JPEG and the colour conversion both lose precision, so the red is compared with a margin of 4.
  EXPECT_NEAR(rgb[0], 255, 4);
  EXPECT_NEAR(rgb[1], 0, 4);
  EXPECT_NEAR(rgb[2], 0, 4);
}

// ---- failures of the camera and the pipeline --------------------------------

TEST_F(CaptureTest, EndOfStreamStopsThePulls) {
  FakeSourceInfo info = red();
  // The source ends after two frames. Those are still delivered, and from then on a pull gives -4,
  // repeatedly, which sets the end of the stream apart from the -1 of a timeout.
  info.eosAfterBuffers = 2;
  useCamera(info);
  const OpFormat format = makeFormat(OP_FORMAT_YUY2, 320, 240);
  ASSERT_EQ(OcSetCaptureFormat(cam_.get(), format), 0);
  std::vector<uint8_t> frame;
  EXPECT_EQ(pull(format, frame), 0);
  EXPECT_EQ(pull(format, frame), 0);
  EXPECT_EQ(pull(format, frame), -4);
  EXPECT_EQ(pull(format, frame), -4);
}

TEST_F(CaptureTest, CameraThatFailsToStartGivesPipelineFailure) {
  FakeSourceInfo info = red();
  info.failStateChange = true;
  useCamera(info);
  const OpFormat format = makeFormat(OP_FORMAT_YUY2, 320, 240);
  // The start is not checked: the failure shows at the pull.
  ASSERT_EQ(OcSetCaptureFormat(cam_.get(), format), 0);
  std::vector<uint8_t> frame;
  EXPECT_EQ(pull(format, frame), -2);
}

TEST_F(CaptureTest, HungCameraTimesOut) {
  FakeSourceInfo info = red();
  // The source delivers one frame and then goes silent without ending the stream, so the second
  // pull has to run into its limit. That limit is 50 ms to keep the test short, while the first
  // pull has time for the start.
  info.stallAfterBuffers = 1;
  useCamera(info);
  const OpFormat format = makeFormat(OP_FORMAT_YUY2, 320, 240);
  ASSERT_EQ(OcSetCaptureFormat(cam_.get(), format), 0);
  std::vector<uint8_t> frame(size_t{320} * 240 * 3);
  int size = 0;
  EXPECT_EQ(OcGetRawImageCapture(cam_.get(), frame.data(), &size, 2000), 0);
  EXPECT_EQ(OcGetRawImageCapture(cam_.get(), frame.data(), &size, 50), -1);
}

TEST_F(CaptureTest, CorruptedFrameIsReportedAndTheNextOneDelivered) {
  FakeSourceInfo info = red();
  // Every second frame is marked corrupt: the first pull succeeds, the second gives -5 and the
  // third succeeds again. A bad frame therefore costs one pull and leaves the pipeline usable.
  info.corruptEvery = 2;
  useCamera(info);
  const OpFormat format = makeFormat(OP_FORMAT_YUY2, 320, 240);
  ASSERT_EQ(OcSetCaptureFormat(cam_.get(), format), 0);
  std::vector<uint8_t> frame;
  EXPECT_EQ(pull(format, frame), 0);
  EXPECT_EQ(pull(format, frame), -5);
  EXPECT_EQ(frame.size(), 0u);
  EXPECT_EQ(pull(format, frame), 0);
  EXPECT_EQ(frame.size(), 153600u);
}

TEST_F(CaptureTest, FrameLargerThanTheClientBufferIsRefusedUnwritten) {
  // A 1x1 YUY2 frame is one padded 4-byte row: more than the 3 bytes a
  // client allocates for one pixel.
  const OpFormat format = makeFormat(OP_FORMAT_YUY2, 1, 1);
  ASSERT_EQ(OcSetCaptureFormat(cam_.get(), format), 0);
  // The vector is larger than the 4-byte frame, so a wrong write would show as a changed 0xEE byte
  // instead of running past the end. The size starts at -7 to show that a refusal leaves it alone
  // too.
  std::vector<uint8_t> frame(16, 0xEE);
  int size = -7;
  EXPECT_EQ(OcGetRawImageCapture(cam_.get(), frame.data(), &size, kTimeoutMs), -5);
  EXPECT_EQ(frame, std::vector<uint8_t>(16, 0xEE));
  EXPECT_EQ(size, -7);
}

TEST_F(CaptureTest, PullWithoutPipelineGivesNoPipeline) {
  std::vector<uint8_t> frame(64);
  int size = 0;
  GstBuffer* buffer = nullptr;
  GstVideoInfo info;
  // Both kinds of pull give -2 when there is no pipeline, the same code as for a pipeline that
  // failed to start.
  EXPECT_EQ(OcGetRawImageCapture(cam_.get(), frame.data(), &size, 10), -2);
  EXPECT_EQ(OcGetGstBufferImageCapture(cam_.get(), buffer, info, 10), -2);

  const OpFormat format = makeFormat(OP_FORMAT_YUY2, 320, 240);
  ASSERT_EQ(OcSetCaptureFormat(cam_.get(), format), 0);
  ASSERT_EQ(pull(format, frame), 0);
  ASSERT_EQ(OcGstClose(cam_.get()), 0);
  // The close has to clear the pointer as well as stop the pipeline, since the next pull and the
  // second close both depend on finding it null.
  EXPECT_FALSE(CaptureTestAccess::hasPipeline(*cam_));
  EXPECT_EQ(pull(format, frame), -2);
  EXPECT_EQ(OcGstClose(cam_.get()), 0) << "closing twice is harmless";
}

TEST_F(CaptureTest, GstBufferIsHandedOutWithOneReferenceForTheCaller) {
  const OpFormat format = makeFormat(OP_FORMAT_NV12, 640, 480);
  ASSERT_EQ(OcSetCaptureFormat(cam_.get(), format), 0);
  GstBuffer* first = nullptr;
  GstBuffer* second = nullptr;
  GstVideoInfo info;
  ASSERT_EQ(OcGetGstBufferImageCapture(cam_.get(), first, info, kTimeoutMs), 0);
  ASSERT_NE(first, nullptr);
  // The video info is filled in by the pull, so the caller learns the layout of the buffer without
  // asking for its caps.
  EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 640);
  EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), 480);
  EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_NV12);
  EXPECT_EQ(gst_buffer_get_size(first), 460800u);
  // This second pull has to come before the reference count is read, because the sink may still
  // hold the newest buffer.
  ASSERT_EQ(OcGetGstBufferImageCapture(cam_.get(), second, info, kTimeoutMs), 0);
  // The sink keeps only its newest buffer: the first one is the caller's alone.
  EXPECT_EQ(GST_MINI_OBJECT_REFCOUNT_VALUE(first), 1);
  // The references belong to the caller, and without these calls both buffers would leak.
  gst_buffer_unref(first);
  gst_buffer_unref(second);
}

TEST_F(CaptureTest, ReleasingTheHandleStopsARunningPipeline) {
  // A plain pointer and not the fixture's camera, because the release call below destroys the
  // handle and a smart pointer would free it again.
  OptavoCam* cam = new OptavoCam(static_cast<uint8_t>(kVideoNumber));
  ASSERT_EQ(OcSetCaptureFormat(cam, makeFormat(OP_FORMAT_YUY2, 320, 240)), 0);
  EXPECT_EQ(OcReleaseOptavoCamDevice(cam), 0);
  // The 1500 ms entry is the wait of a close, so releasing the handle has closed the pipeline
  // without OcGstClose being called.
  EXPECT_EQ(platform_.sleeps, (std::vector<unsigned>{1000, 1500}));
}

TEST_F(CaptureTest, NewFormatReplacesARunningPipeline) {
  // There is deliberately no close before the next format: setting it must take down the running
  // pipeline by itself.
  ASSERT_EQ(OcSetCaptureFormat(cam_.get(), makeFormat(OP_FORMAT_YUY2, 320, 240)), 0);
  const OpFormat format = makeFormat(OP_FORMAT_UYVY, 160, 120);
  ASSERT_EQ(OcSetCaptureFormat(cam_.get(), format), 0);
  std::vector<uint8_t> frame;
  ASSERT_EQ(pull(format, frame), 0);
  // 160 * 120 * 2 = 38400, whereas a frame of the first pipeline would have 153600 bytes.
  EXPECT_EQ(frame.size(), 38400u);
}

// ---- Jetson --------------------------------------------------------------------

TEST_F(CaptureTest, JetsonChainsFollowWidthAndFormat) {
  struct Case {
    OP_IMAGE_FORMAT format;
    uint16_t width, height;
    const char* source;
    const char* sourceCaps;  // start of the caps on the source's pad
    bool nvmmConverter, cpuConverter;
  };
  // The first row runs through both converters. The second starts in NVMM memory already and needs
  // just the converter to ordinary memory. The JPEG row has no converter at all.
  const Case cases[] = {
      {OP_FORMAT_YUY2, 1280, 720, "nvv4l2camerasrc", "video/x-raw,", true, true},
      {OP_FORMAT_UYVY, 1000, 720, "v4l2src", "video/x-raw(memory:NVMM),", false, true},
      {OP_FORMAT_MJPG, 1280, 720, "v4l2src", "image/jpeg,", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.width));
    // Records pile up across pipelines, so without this a lookup by name could return an element
    // of the previous case.
    optavo::sim::clearFakeElementRecords();
    CaptureTestAccess::setCamera(*cam_, OptavoCam::PLATFORM_JETSON, true);
    const OpFormat format = makeFormat(c.format, c.width, c.height);
    ASSERT_EQ(OcSetCaptureFormat(cam_.get(), format), 0);
    std::vector<uint8_t> frame;
    ASSERT_EQ(pull(format, frame), 0);
    if (c.format != OP_FORMAT_MJPG) {
      // Both raw rows end in a format of two bytes per pixel, for example 1000 * 720 * 2 =
      // 1440000.
      EXPECT_EQ(frame.size(), size_t{c.width} * c.height * 2);
    }

    const auto records = optavo::sim::fakeElementRecords();
    const FakeElementRecord* source = findRecord(records, c.source);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->factory, c.source);
    EXPECT_EQ(source->property("device"), "/dev/video3");
    const std::string caps = source->padCaps("src");
    EXPECT_EQ(caps.rfind(c.sourceCaps, 0), 0u) << caps;

    // Both converters are made for the raw formats; only those in the chain
    // see caps.
    const FakeElementRecord* nvmm = findRecord(records, "nvvidconv_nvmm");
    const FakeElementRecord* cpu = findRecord(records, "nvvidconv_cpu");
    EXPECT_EQ(nvmm != nullptr, c.format != OP_FORMAT_MJPG);
    EXPECT_EQ(cpu != nullptr, c.format != OP_FORMAT_MJPG);
    if (nvmm) {
      // Empty caps on the source pad mean that no data format was ever agreed there: the element
      // was made but is not part of the chain.
      EXPECT_EQ(!nvmm->padCaps("src").empty(), c.nvmmConverter);
    }
    if (nvmm && c.nvmmConverter) {
      EXPECT_EQ(nvmm->padCaps("src").rfind("video/x-raw(memory:NVMM),", 0), 0u);
    }
    if (cpu) {
      EXPECT_EQ(!cpu->padCaps("src").empty(), c.cpuConverter);
      // The comma directly after the media type excludes the NVMM feature, so the frame leaves
      // this converter in ordinary memory, where the pull can copy it.
      EXPECT_EQ(cpu->padCaps("src").rfind("video/x-raw,", 0), 0u) << cpu->padCaps("src");
    }
    ASSERT_EQ(OcGstClose(cam_.get()), 0);
  }
}

TEST_F(CaptureTest, JetsonUsbCameraUsesThePlainSource) {
  // Same platform, format and size as the first row of the table above; only the MIPI flag
  // differs. That flag alone switches from the converter chain to the single v4l2src.
  CaptureTestAccess::setCamera(*cam_, OptavoCam::PLATFORM_JETSON, false);
  ASSERT_EQ(OcSetCaptureFormat(cam_.get(), makeFormat(OP_FORMAT_YUY2, 1280, 720)), 0);
  const auto records = optavo::sim::fakeElementRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].factory, "v4l2src");
}

// ---- Intel IPU6 ------------------------------------------------------------------

constexpr const char* kIpuConfig = "/etc/camera/ipu_adl/sensors/qams.xml";
// The number before the dash in a videonode name is the bus: the first sensor sits on bus 4 and
// the second on bus 9. The position of the sensor in the file is what the source is asked for,
// counted from 0.
constexpr const char* kIpuXml = R"(<?xml version="1.0"?>
<CameraSettings>
  <Sensor name="qams-imx335-0">
    <MediaCtlConfig><videonode name="qams 4-001a" /></MediaCtlConfig>
  </Sensor>
  <Sensor name="qams-ar0234-1">
    <MediaCtlConfig><videonode name="qams 9-0010" /></MediaCtlConfig>
  </Sensor>
</CameraSettings>
)";

TEST_F(CaptureTest, Ipu6CameraIsPickedByTheCameraMap) {
  // The file has to be in place before the format is set, since it is read while the source is
  // being chosen.
  platform_.files[kIpuConfig] = kIpuXml;
  CaptureTestAccess::setCamera(*cam_, OptavoCam::PLATFORM_IPU6, true, "QAMS-AR0234", 9);
  const OpFormat format = makeFormat(OP_FORMAT_NV12, 1920, 1080);
  ASSERT_EQ(OcSetCaptureFormat(cam_.get(), format), 0);
  std::vector<uint8_t> frame;
  ASSERT_EQ(pull(format, frame), 0);
  // NV12 at full HD is 1920 * 1080 * 3 / 2 = 3110400 bytes.
  EXPECT_EQ(frame.size(), 3110400u);

  const auto records = optavo::sim::fakeElementRecords();
  const FakeElementRecord* source = findRecord(records, "icamerasrc");
  ASSERT_NE(source, nullptr);
  // The device property stays empty on this source. The camera on bus 9 is asked for by its
  // position, 1, and not by a /dev path.
  EXPECT_EQ(source->property("device"), "");
  EXPECT_EQ(asked_, std::vector<std::string>{"1"}) << "second sensor of the file";
}

TEST_F(CaptureTest, Ipu6CameraMissingFromTheMapHasNoSource) {
  platform_.files[kIpuConfig] = kIpuXml;
  // The product is the one from the test above, but no videonode in the file is on bus 10, so the
  // product name alone is not enough for a match.
  CaptureTestAccess::setCamera(*cam_, OptavoCam::PLATFORM_IPU6, true, "QAMS-AR0234", 10);
  // The missing sensor is reported when the format is set, not at a later pull. No pipeline is
  // left behind, and the empty list of sleeps shows that the call gave up before the start-up
  // wait.
  EXPECT_EQ(OcSetCaptureFormat(cam_.get(), makeFormat(OP_FORMAT_NV12, 1920, 1080)), -1);
  EXPECT_FALSE(CaptureTestAccess::hasPipeline(*cam_));
  EXPECT_TRUE(platform_.sleeps.empty());
}

// ---- i.MX converting pipeline ------------------------------------------------------

TEST_F(CaptureTest, ConvertingPipelineDeliversRgb16) {
  struct Case {
    bool mipi;
    OP_IMAGE_FORMAT format;
  };
  // Covers a raw and a compressed USB source and a MIPI one, which differ in the elements between
  // source and sink but must deliver the same kind of frame.
  const Case cases[] = {{false, OP_FORMAT_YUY2}, {false, OP_FORMAT_MJPG}, {true, OP_FORMAT_UYVY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + (c.mipi ? " MIPI" : " USB"));
    optavo::sim::clearFakeElementRecords();
    CaptureTestAccess::setCamera(*cam_, OptavoCam::PLATFORM_IMX, c.mipi);
    const OpFormat format = makeFormat(c.format, 640, 480);
    ASSERT_EQ(OcSetCaptureFormatVideoConvert(cam_.get(), format), 0);
    std::vector<uint8_t> frame;
    ASSERT_EQ(pull(format, frame), 0);
    // The output takes two bytes per pixel whatever the source sends, so even the JPEG camera
    // gives 640 * 480 * 2 = 614400 bytes.
    ASSERT_EQ(frame.size(), 614400u);
    // RGB565, little endian: red is 0xF800 give or take the YUV round trip.
    const unsigned pixel = frame[0] | (frame[1] << 8);
    // Red is in the top five bits, green in the middle six and blue in the low five. Pure red is
    // 31, 0, 0, and the limits leave room for a rounding error of 2 in each.
    EXPECT_GE(pixel >> 11, 29u);
    EXPECT_LE((pixel >> 5) & 0x3f, 2u);
    EXPECT_LE(pixel & 0x1f, 2u);

    const auto records = optavo::sim::fakeElementRecords();
    const FakeElementRecord* source = findRecord(records, "v4l2src");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->property("device"), "/dev/video3");
    const FakeElementRecord* pxp = findRecord(records, "pxp");
    // The pxp element belongs to the MIPI pipeline alone; for the USB sources it must not even be
    // created.
    EXPECT_EQ(pxp != nullptr, c.mipi);
    if (pxp) {
      EXPECT_NE(pxp->padCaps("src").find("format=(string)RGB16"), std::string::npos);
    }
    ASSERT_EQ(OcGstClose(cam_.get()), 0);
  }
}

}  // namespace
