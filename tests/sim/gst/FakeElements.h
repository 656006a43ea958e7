// Fake platform GStreamer elements of the simulated board.
//
// The library builds its capture pipelines from elements it makes by factory
// name. Registering these fakes makes the names "v4l2src", "nvv4l2camerasrc",
// "icamerasrc", "nvvidconv" and "imxvideoconvert_pxp" give simulated cameras
// and converters, replacing any installed element of the same name, so the
// library's own pipeline code runs unchanged.
//
// Rules of the simulated elements (checked against the real ones where they
// exist):
// - The sources ("v4l2src", "nvv4l2camerasrc", "icamerasrc") negotiate from
//   downstream caps: video/x-raw YUY2, UYVY or NV12 of any size and frame
//   rate; "v4l2src" also image/jpeg. Every frame is one solid colour, in
//   the cameras' colour encoding (optavo/FrameColour.h): raw frames have
//   exactly the byte size GStreamer's video layout gives for the caps and
//   carry the colour as BT.601 video-range YUV at every size (the caps say
//   so: colorimetry "bt601"); JPEG frames are a real JFIF JPEG of the colour
//   (full-range BT.601) in the camera's chroma subsampling (4:2:2 unless
//   the camera says otherwise), encoded once per caps.
// - "nvv4l2camerasrc" hands out the raw formats both as
//   "video/x-raw(memory:NVMM)" and in system memory; "v4l2src" accepts the
//   NVMM feature too, as the board's Jetson source chain asks it to. NVMM
//   buffers are system memory here: the feature is a label on the caps.
// - "nvvidconv" converts between NVMM and system memory and between raw
//   formats (I420, NV12, UYVY, YUY2, BGRx, RGBA, GRAY8), keeping the size,
//   the frame rate and, from YUV to YUV, the colorimetry (the values of a
//   YUV frame are not re-encoded); "imxvideoconvert_pxp" converts raw YUV and RGB formats,
//   RGB16 among them, in system memory. Both prefer the input format when
//   downstream leaves the format open.
// - A live source paces frames at the caps' frame rate (30 fps when the caps
//   give none) on the pipeline clock; a source that is not live pushes as
//   fast as downstream takes frames. Timestamps are frame count × duration.
// - Device faults (FakeSourceInfo): the change to PAUSED fails with a
//   "busy" resource error; end of stream after N buffers; every Nth buffer
//   carries GST_BUFFER_FLAG_CORRUPTED; a hung camera that stops delivering
//   after N buffers without ending the stream. A device the resolver does not know
//   fails the change to READY with a "not found" resource error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace optavo::sim {

// Registers the five fake element factories (initialising GStreamer when
// needed). Safe to call any number of times, from any thread.
void registerFakeElements();

// Chroma subsampling of a camera's JPEG frames.
enum class JpegSubsampling { k420, k422, k444 };

// The subsampling of a text "4:2:0", "4:2:2" or "4:4:4"; false for another.
bool jpegSubsamplingOf(const std::string& text, JpegSubsampling& subsampling);

// What a simulated camera behind a source produces.
struct FakeSourceInfo {
  uint8_t rgb[3] = {128, 128, 128};  // solid test colour
  JpegSubsampling jpegSubsampling = JpegSubsampling::k422;  // of its MJPG frames
  bool failStateChange = false;      // the change to PAUSED (and so PLAYING) fails
  int eosAfterBuffers = -1;          // end of stream after this many buffers; -1 never
  int corruptEvery = 0;              // every Nth buffer marked corrupted; 0 never
  int stallAfterBuffers = -1;        // no more buffers after this many, and no end of stream; -1 never
  bool live = true;                  // false: push as fast as possible (benchmarks)
  // A file of the real system: while it exists, the source's start (the
  // change to PAUSED) waits, as a camera that is slow to start does; the
  // wait begins by appending "held DEVICE" and a newline to the file, and
  // removing the file ends it. Empty: no wait.
  std::string holdStartWhile;
  // A JPEG file the camera shows instead of its colour: MJPG frames are the
  // file as it is, raw frames its decoded picture. Only the picture's own
  // size negotiates. Empty: the solid colour.
  std::string pictureFile;
  // The camera's modes, as a driver takes them at format negotiation:
  // whether it offers a format ("YUY2", "UYVY", "NV12", "MJPG") at a size
  // and frame rate. Empty: every mode. Caps it does not offer fail to
  // negotiate, with an error on the bus, as v4l2src fails on a real camera.
  std::function<bool(const std::string& format, int width, int height, int fpsN, int fpsD)> offers;
  // Whether the device is still there; empty: always. A removed device
  // ends the stream with an error on the bus, as a removed camera does.
  std::function<bool()> present;
};

// Answers for a device: the source's "device" path ("/dev/videoN") or, for
// "icamerasrc", its "device-name" index as decimal text ("0", "1", ...).
// Returns false for a device that does not exist. Called when a source goes
// from NULL to READY, on the thread changing the state.
using FakeSourceResolver = std::function<bool(const std::string& device, FakeSourceInfo& info)>;

// Installs the resolver; an empty function restores the default, under
// which every device is a grey camera with no faults.
void setFakeSourceResolver(FakeSourceResolver resolver);

// What one fake element was given, kept after the element is freed.
struct FakeElementRecord {
  std::string factory;  // "v4l2src", "nvvidconv", ...
  std::string name;     // element name
  // Every property set after construction, once each, with its last value
  // as text (strings as they are, other values serialised the GStreamer
  // way: "true", "42", enum nicks ...).
  std::vector<std::pair<std::string, std::string>> properties;
  // Caps negotiated on the element's pads, by pad name ("src", "sink").
  std::vector<std::pair<std::string, std::string>> caps;

  // Value of a property or of a pad's caps; empty when not set.
  std::string property(const std::string& key) const;
  std::string padCaps(const std::string& pad) const;
};

// Records of every fake element made since the last clear, in order of
// creation.
std::vector<FakeElementRecord> fakeElementRecords();
void clearFakeElementRecords();

}  // namespace optavo::sim
