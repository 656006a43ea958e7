// A library with every exported name but one (OcGetBslMode), to show how
// the tool reacts to a library that does not match it.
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
#define OcGetBslMode OcGetBslMode_absent
#include "optavo/OcExports.def"
