// A library built from the export list with every function answering
// nothing, and with the names its build leaves out renamed away (compile
// definitions NAME=NAME_absent, see optavo_partial_sdk), to show how a client
// reacts to a library that does not match it.
#include <type_traits>

#include "optavo/OptavoSDK.h"

template <typename Result>
Result nothing() {
  if constexpr (!std::is_void_v<Result>) return Result{};
}

#define OC_METHOD(result, name, method, params, args) \
  OC_API result name params { return nothing<result>(); }
#define OC_FREE(result, name, params) \
  OC_API result name params { return nothing<result>(); }
#include "optavo/OcExports.def"
