// What the library sets up when it is loaded: its logger, whose worker is
// the only thread the library starts.
#include <memory>

#include "OpLog.h"

namespace optavo {

OpLog& oplog() {
  static const std::unique_ptr<OpLog> log = std::make_unique<OpLog>();
  return *log;
}

namespace {
// Made at load time rather than on first use.
const bool g_loggerReady = (oplog(), true);
}  // namespace

}  // namespace optavo
