// Reads a whole file through the platform, never more than a limit.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Platform.h"

namespace optavo {

enum class FileBytesResult { Ok, NotFound, TooLarge, ReadError };

// Reads at most limit bytes of the file; a file with more than limit bytes
// gives TooLarge and leaves bytes empty.
inline FileBytesResult readFileBytes(const char* path, size_t limit, std::vector<uint8_t>& bytes) {
  bytes.clear();
  UniqueFd fd(platform().open(path, O_RDONLY));
  if (!fd.valid()) return FileBytesResult::NotFound;
  uint8_t chunk[16384];
  for (;;) {
    ssize_t n = platform().read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileBytesResult::ReadError;
    if (n == 0) return FileBytesResult::Ok;
    if (bytes.size() + static_cast<size_t>(n) > limit) {
      bytes.clear();
      return FileBytesResult::TooLarge;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

}  // namespace optavo
