#include "firmware/UvcExtension.h"

#include "NotBuilt.h"

namespace optavo {

int uvcExtensionWrite(int /*fd*/, uint8_t /*selector*/, uint16_t /*size*/, uint8_t* /*data*/) {
  return notBuilt(__func__);
}

}  // namespace optavo
