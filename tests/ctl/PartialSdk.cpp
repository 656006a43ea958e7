// A library built from the export list with every function answering
// nothing, with the names its build leaves out renamed away (compile
// definitions NAME=NAME_absent, see optavo_partial_sdk), and with the calls
// its build names failing (OPTAVO_FAILING_CALLS, comma-separated: those
// answer -1), to show how a client reacts to a library that does not match
// it or whose calls fail. A handle is a pointer to a byte of its own, so a
// client gets past creating its camera. When the environment variable
// OPTAVO_PARTIAL_CALL_LOG names a file, the name of every call is appended to
// it, one a line, so a test sees what its client called.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <type_traits>

#include "optavo/OptavoSDK.h"

namespace {

char handle;

bool failing(std::string_view name) {
  std::string_view list = OPTAVO_FAILING_CALLS;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    if (list.substr(0, comma) == name) return true;
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return false;
}

void record(std::string_view name) {
  const char* path = std::getenv("OPTAVO_PARTIAL_CALL_LOG");
  if (path == nullptr || *path == '\0') return;
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%.*s\n", static_cast<int>(name.size()), name.data());
    std::fclose(file);
  }
}

template <typename Result>
Result answer(std::string_view name) {
  record(name);
  if constexpr (std::is_pointer_v<Result>) {
    return reinterpret_cast<Result>(&handle);
  } else if constexpr (std::is_integral_v<Result>) {
    return failing(name) ? Result(-1) : Result{};
  } else if constexpr (!std::is_void_v<Result>) {
    return Result{};
  }
}

}  // namespace

#define OC_METHOD(result, name, method, params, args) \
  OC_API result name params { return answer<result>(#name); }
#define OC_FREE(result, name, params) \
  OC_API result name params { return answer<result>(#name); }
#include "optavo/OcExports.def"
