// A hold a test controls with a file of the real system: while the file
// named by a board key is there, the simulated device waits, as a slow one
// does. The wait begins by appending "held WHAT" and a newline to the file,
// so the test knows the device is held; removing the file ends it. No path,
// or no file, no wait.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace optavo::sim {

inline void holdWhileFileIsThere(const std::string& path, const std::string& what) {
  if (path.empty()) return;
  // Opened for appending only if it is there: the file is the test's, and
  // a file created here would never be removed.
  FILE* file = std::fopen(path.c_str(), "r+");
  if (!file) return;
  std::fseek(file, 0, SEEK_END);
  std::fprintf(file, "held %s\n", what.c_str());
  std::fclose(file);
  while (::access(path.c_str(), F_OK) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace optavo::sim
