// Loads libOptavoSDK through the binding of the build it is compiled in (the
// viewer's or the demo's), as the program does at start, and reports on
// standard error, one item a line:
//   log <level> <message>   every log line of the binding
//   status <n>              LoadOptavoFunc's result
//   version <text>          getOptavoVersion (the library's file name)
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
  std::fprintf(stderr, "version %s\n", adapter.getOptavoVersion(nullptr).toLocal8Bit().constData());
  return 0;
}
