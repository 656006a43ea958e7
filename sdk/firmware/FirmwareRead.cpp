// Reading firmware files through the platform, bounded by the caller's limit.
#include <fcntl.h>

#include <cerrno>

#include "firmware/FirmwareFile.h"
#include "platform/Platform.h"

namespace optavo {

bool readFirmwareFile(const char* path, size_t limit, std::vector<uint8_t>& contents, bool& tooLarge) {
  contents.clear();
  tooLarge = false;
  if (!path) return false;
  UniqueFd fd(platform().open(path, O_RDONLY));
  if (!fd.valid()) return false;
  uint8_t chunk[4096];
  for (;;) {
    const ssize_t got = platform().read(fd.get(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    // Cannot wrap, since contents never grows beyond the limit. With a limit of 10000, two full
    // chunks leave 1808; a third full one adds just those and sets tooLarge. A file of exactly
    // limit bytes ends normally at the next read of zero.
    const size_t room = limit - contents.size();
    if (static_cast<size_t>(got) > room) {
      contents.insert(contents.end(), chunk, chunk + room);
      tooLarge = true;
      return true;
    }
    contents.insert(contents.end(), chunk, chunk + got);
  }
}

}  // namespace optavo
