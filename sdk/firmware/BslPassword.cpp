/*
 * Feeds the environment value and a platform-backed file reader to lookupBslPassword and logs why
 * a setting was refused.
 */
#include "firmware/BslPassword.h"

#include <cstdlib>
#include <string>

#include "OpLog.h"
#include "firmware/BslPasswordSetting.h"
#include "platform/Platform.h"

namespace optavo {

bool bslPassword(std::vector<uint8_t>& password) {
  const auto readFile = [](const char* path, std::string& text) {
    struct stat st {};
    // A file that exists but cannot be read yields -1 and an error, not the factory password.
    if (platform().stat(path, &st) != 0) return 0;
    return platform().readFile(path, text) ? 1 : -1;
  };
  std::string source;
  const BslPasswordStatus status =
      lookupBslPassword(std::getenv(kBslPasswordVariable), readFile, password, source);
  if (status == BslPasswordStatus::Ok) return true;
  OPLOG_ERROR("%s", bslPasswordProblem(status, source).c_str());
  return false;
}

}  // namespace optavo
