/*
 * Loads the SDK library at run time and fills one typed pointer per listed function.
 * LoadOptavoFunc must run first, since it sets the library_ handle that lookUp and
 * getOptavoVersion use. A name that is not found leaves its pointer null, which callOr checks
 * before calling.
 */
#include "OptavosdkAdapter.h"

#include <dlfcn.h>
#include <link.h>
#include <spdlog/spdlog.h>

#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
#define OPTAVO_ADAPTER_COUNT(name) +1
// Each listed name expands to +1, so the compiler adds up the list and a name added or dropped by
// accident stops the build.
constexpr int kFunctionCount = 0 OPTAVO_ADAPTER_FUNCTIONS(OPTAVO_ADAPTER_COUNT);
#undef OPTAVO_ADAPTER_COUNT
#ifdef OPTAVO_DEMO_BUILD
static_assert(kFunctionCount == 83, "the demo build binds 83 functions");
#else
static_assert(kFunctionCount == 94, "the viewer binds 94 functions");
#endif
}  // namespace

OptavosdkAdapter::OptavosdkAdapter(QObject* parent) : QObject(parent) {}

template <typename Pointer>
bool OptavosdkAdapter::lookUp(Pointer& pointer, const char* name) {
  void* symbol = dlsym(library_, name);
  if (!symbol) {
    std::printf("Load %s Fail\n", name);
    std::fflush(stdout);
    spdlog::critical("Load {} Fail", name);
    return false;
  }
  pointer = reinterpret_cast<Pointer>(symbol);
  return true;
}

int OptavosdkAdapter::LoadOptavoFunc() {
  library_ = dlopen("libOptavoSDK.so", RTLD_LAZY);
  if (!library_) {
    spdlog::critical("Load OptavoSDK Fail");
    return -2;
  }
  int result = 0;
#define OPTAVO_ADAPTER_LOOK_UP(name) \
  if (!lookUp(fp##name, #name)) result = -1;
  OPTAVO_ADAPTER_FUNCTIONS(OPTAVO_ADAPTER_LOOK_UP)
#undef OPTAVO_ADAPTER_LOOK_UP
  return result;
}

QString OptavosdkAdapter::getOptavoVersion(const wchar_t* /*path*/) {
  if (!library_) return {};
  link_map* map = nullptr;
  if (dlinfo(library_, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
  // The loaded path may be a symbolic link without a version; once resolved to, say,
  // libOptavoSDK.so.24.1.0, the split at ".so." yields "24.1.0".
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(map->l_name, nullptr), &std::free);
  if (!resolved) return {};
  const QStringList parts = QString::fromLocal8Bit(resolved.get()).split(QStringLiteral(".so."));
  if (parts.size() < 2) return {};
  return parts[1];
}
