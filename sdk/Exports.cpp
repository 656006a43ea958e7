// The exported `Oc` functions: thin forwards to OptavoCam, generated from the
// one list in OcExports.def. No exception leaves the library: each wrapper
// logs what it caught and returns -1.
#include <cstring>
#include <exception>
#include <type_traits>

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

}  // namespace

#define OC_METHOD(result, name, method, params, args)                           \
  OC_API result name params {                                                   \
    if (!cam) return failed<result>();                                                  \
    return guarded(#name, __LINE__, [&]() -> result { return cam->method args; }); \
  }
#define OC_FREE(result, name, params)
#include "optavo/OcExports.def"
#undef OC_METHOD
#undef OC_FREE

OC_API OptavoCam* OcCreateOptavoCamDevice(void) {
  try {
    return new OptavoCam();
  } catch (const std::exception& e) {
    optavo::oplog().error("[%s][%d] %s", __func__, __LINE__, e.what());
    return nullptr;
  }
}

OC_API int OcReleaseOptavoCamDevice(OptavoCam* cam) {
  if (!cam) return 0;
  guarded(__func__, __LINE__, [&]() { delete cam; });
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
