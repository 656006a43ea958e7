// Loads libOptavoSDK through the binding of the build it is compiled in (the
// viewer's, or the demo build's with OPTAVO_DEMO_BUILD), as the program does
// at start, and reports on standard error what a test needs to see; standard
// output is left to the binding. Run by binding_test and the demo's twin
// test with the loader path of each case, since the library is loaded once
// per process.
//
// Standard error, one item a line:
//   log <level> <message>   every log line of the binding
//   status <n>              LoadOptavoFunc's result
//   bound <n>               pointers set
//   null <name>             each pointer left null, in look-up order
//   version <text>          getOptavoVersion
//   sdk <text>              the library's own version text, read through
//                           its pointer when that is set (the viewer's
//                           build only: the demo build does not look it up)
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>

#include "OptavosdkAdapter.h"

int main() {
  auto logger = spdlog::stderr_logger_st("probe");
  logger->set_pattern("log %l %v");
  logger->set_level(spdlog::level::trace);
  spdlog::set_default_logger(logger);

  OptavosdkAdapter adapter;
  const int status = adapter.LoadOptavoFunc();
  std::fflush(stdout);
  logger->flush();
  std::fprintf(stderr, "status %d\n", status);

  int bound = 0;
#define PROBE_COUNT(name) \
  if (adapter.fp##name) ++bound;
  OPTAVO_ADAPTER_FUNCTIONS(PROBE_COUNT)
#undef PROBE_COUNT
  std::fprintf(stderr, "bound %d\n", bound);
#define PROBE_NULL(name) \
  if (!adapter.fp##name) std::fprintf(stderr, "null %s\n", #name);
  OPTAVO_ADAPTER_FUNCTIONS(PROBE_NULL)
#undef PROBE_NULL

  std::fprintf(stderr, "version %s\n", adapter.getOptavoVersion(nullptr).toLocal8Bit().constData());

#ifndef OPTAVO_DEMO_BUILD
  char text[256] = {};
  if (OptavosdkAdapter::callOr(-1, adapter.fpOcGetOptavoSDKVersion, text) >= 0)
    std::fprintf(stderr, "sdk %s\n", text);
#endif
  return 0;
}
