// Looking up the boot-loader password setting, without a logger or the
// platform: the library reads it through its platform when it unlocks a
// module, and optavo-ctl checks it the same way before it switches a module
// into its boot loader. The value never appears in a message.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace optavo {

enum class BslPasswordStatus { Ok, Malformed, Unreadable };

// Reads a whole file: 1 read, 0 no such file, -1 present but unreadable.
using BslPasswordReader = std::function<int(const char* path, std::string& text)>;

// The environment variable's value (nullptr or empty: not set) first, then
// the file, then the factory value. `source` names where a Malformed or
// Unreadable setting came from.
BslPasswordStatus lookupBslPassword(const char* variableValue, const BslPasswordReader& readFile,
                                    std::vector<uint8_t>& password, std::string& source);

// The message for a setting that cannot be used; empty for Ok.
std::string bslPasswordProblem(BslPasswordStatus status, const std::string& source);

}  // namespace optavo
