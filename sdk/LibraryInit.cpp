// What the library sets up when it is loaded: its logger, whose worker is
// the only thread the library starts.
#include <cstdlib>

#include "OpLog.h"

namespace optavo {

OpLog& oplog() {
  // Never destroyed: a client may still call the library from its own
  // static destructors or from threads that run while the process exits,
  // after this library's statics are gone. At exit the queue is only
  // drained (see OpLog::atExit).
  static OpLog* const log = new OpLog();
  return *log;
}

namespace {
// Made at load time rather than on first use; the drain at exit is
// registered after the logger (and spdlog's registry) exist, so it runs
// before the registry is destroyed.
const bool g_loggerReady = (oplog(), std::atexit([] { oplog().atExit(); }) == 0);
}  // namespace

}  // namespace optavo
