// Operations whose implementation has not landed yet fail cleanly: they log
// and return -1, so clients see an ordinary failure.
#pragma once

#include "OpLog.h"

namespace optavo {
inline int notBuilt(const char* function) {
  oplog().error("[%s][%d] %s is not available in this build", function, __LINE__, function);
  return -1;
}
}  // namespace optavo
using optavo::notBuilt;
