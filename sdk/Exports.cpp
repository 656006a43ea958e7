// The exported `Oc` functions: thin forwards to OptavoCam, generated from the
// one list in OcExports.def. No exception leaves the library: each wrapper
// logs what it caught and returns -1.
//
// Handles: the library keeps the set of live handles, so that a released
// (or never made) handle gives -1 with one log line instead of a crash. A
// call holds its own reference to the camera object: releasing a handle
// while a frame pull runs on another thread frees the object when the pull
// returns. Every call that touches the session or the device takes the
// handle's lock, so that several threads can share one handle.
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "OpLog.h"
#include "OptavoCam.h"

namespace {

template <typename Result>
Result failed() {
  if constexpr (std::is_void_v<Result>) {
    return;
  } else {
    return -1;
  }
}

template <typename Call>
auto guarded(const char* function, int line, Call&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const std::exception& e) {
    optavo::oplog().error("[%s][%d] %s", function, line, e.what());
  } catch (...) {
    optavo::oplog().error("[%s][%d] %s", function, line, "unknown exception");
  }
  return failed<decltype(call())>();
}

// The live handles. Never destroyed, like the logger: a client may release
// its handles from its own static destructors.
class LiveHandles {
 public:
  OptavoCam* add(std::shared_ptr<OptavoCam> cam) {
    std::lock_guard<std::mutex> lock(mutex_);
    OptavoCam* handle = cam.get();
    cams_[handle] = std::move(cam);
    return handle;
  }
  std::shared_ptr<OptavoCam> find(OptavoCam* handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = cams_.find(handle);
    return it == cams_.end() ? nullptr : it->second;
  }
  std::shared_ptr<OptavoCam> remove(OptavoCam* handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = cams_.find(handle);
    if (it == cams_.end()) return nullptr;
    std::shared_ptr<OptavoCam> cam = std::move(it->second);
    cams_.erase(it);
    return cam;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<OptavoCam*, std::shared_ptr<OptavoCam>> cams_;
};

LiveHandles& liveHandles() {
  static LiveHandles* const handles = new LiveHandles();
  return *handles;
}

void logInvalidHandle(const char* function, int line) {
  optavo::oplog().error("[%s][%d] Invalid camera handle", function, line);
}

constexpr bool named(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

// Calls that run without the handle's lock: the frame pulls, which must
// run beside the control calls, and the list calls, which guard the list
// with a lock of their own.
constexpr bool runsUnlocked(std::string_view name) {
  return named(name, {"OcGetRawImageCapture", "OcGetGstBufferImageCapture", "OcGetVideoDeviceList",
                      "OcGetVideoDeviceListWithLocation"});
}

// Calls that work without an open camera: the list, open and close, the
// pulls (which answer -2 without a pipeline), loading a profile into the
// object, the firmware calls that name their I2C bus, and the two calls
// whose answer on an empty device list is success.
constexpr bool needsNoCamera(std::string_view name) {
  return named(name,
               {"OcGetVideoDeviceList", "OcGetVideoDeviceListWithLocation", "OcOpen", "OcClose", "OcGstClose",
                "OcGetRawImageCapture", "OcGetGstBufferImageCapture", "OcLoadProfileSetting",
                "OcLoadProfileSettingFromPath", "OcClearISPBootdataDirect", "OcDownloadBootdataDirect",
                "OcVerifyBootdataDirect", "OcResetUVC", "OcGotoSaveOSPProfile"});
}

// How a call runs, decided from its name when the library is built (the
// frame pulls are called for every frame).
struct CallKind {
  bool unlocked;
  bool needsCamera;
};

constexpr CallKind callKind(std::string_view name) { return {runsUnlocked(name), !needsNoCamera(name)}; }

template <typename Result, typename Body>
Result forward(const char* name, int line, CallKind kind, OptavoCam* handle, Body&& body) {
  std::shared_ptr<OptavoCam> cam = liveHandles().find(handle);
  if (!cam) {
    logInvalidHandle(name, line);
    return failed<Result>();
  }
  return guarded(name, line, [&]() -> Result {
    std::unique_lock<std::mutex> lock(cam->sessionLock(), std::defer_lock);
    if (!kind.unlocked) lock.lock();
    if (kind.needsCamera && !cam->cameraOpen(name, line)) return failed<Result>();
    return body(*cam);
  });
}

}  // namespace

#define OC_METHOD(result, name, method, params, args)                                    \
  OC_API result name params {                                                            \
    static constexpr CallKind kKind = callKind(#name);                                   \
    return forward<result>(#name, __LINE__, kKind, cam,                                  \
                           [&](OptavoCam& self) -> result { return self.method args; }); \
  }
#define OC_FREE(result, name, params)
#include "optavo/OcExports.def"
#undef OC_METHOD
#undef OC_FREE

OC_API OptavoCam* OcCreateOptavoCamDevice(void) {
  try {
    return liveHandles().add(std::make_shared<OptavoCam>());
  } catch (const std::exception& e) {
    optavo::oplog().error("[%s][%d] %s", __func__, __LINE__, e.what());
    return nullptr;
  }
}

OC_API int OcReleaseOptavoCamDevice(OptavoCam* cam) {
  if (!cam) return 0;
  std::shared_ptr<OptavoCam> owned = liveHandles().remove(cam);
  if (!owned) {
    logInvalidHandle(__func__, __LINE__);
    return 0;
  }
  guarded(__func__, __LINE__, [&]() {
    {
      // A pull still running on another thread returns once the pipeline
      // stops; the object goes with the last reference.
      std::lock_guard<std::mutex> lock(owned->sessionLock());
      owned->GstClose();
    }
    owned.reset();
  });
  return 0;
}

OC_API int OcGetOptavoSDKVersion(char* text) {
  static const char kVersion[] = "24.11.1";
  if (!text) return -1;
  std::memcpy(text, kVersion, sizeof kVersion);
  return 0;
}

OC_API void OcSetLogLevel(OpLogLevel level) { optavo::oplog().SetLogLevel(level); }

OC_API int OcSetOpLogPath(const char* folder) {
  return guarded(__func__, __LINE__, [&]() { return optavo::oplog().SetOpLogPath(folder); });
}
