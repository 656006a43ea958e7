// A client that exits with the library still in use: its camera holder is
// a global destroyed after the library's statics, and a thread of its own
// keeps calling the library while the process exits. Loads the library by
// name as the tool and the viewers do. Exit status 0 when every call went
// through; a use of freed memory shows under valgrind or the sanitizers.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <thread>

class OptavoCam;

namespace {

using Create = OptavoCam* (*)();
using Release = int (*)(OptavoCam*);
using Close = int (*)(OptavoCam*);

Release g_release = nullptr;
Close g_close = nullptr;

// Made before the library is loaded, so destroyed after its statics.
struct Holder {
  OptavoCam* cam = nullptr;
  ~Holder() {
    if (cam && g_close && g_release) {
      g_close(cam);  // logs: no node open
      g_release(cam);
    }
  }
} g_holder;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  void* library = dlopen(argv[1], RTLD_NOW);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  auto create = reinterpret_cast<Create>(dlsym(library, "OcCreateOptavoCamDevice"));
  g_release = reinterpret_cast<Release>(dlsym(library, "OcReleaseOptavoCamDevice"));
  g_close = reinterpret_cast<Close>(dlsym(library, "OcClose"));
  if (!create || !g_release || !g_close) return 2;

  g_holder.cam = create();
  OptavoCam* busy = create();
  // Logs on every call, through the exit.
  static std::atomic<bool> started{false};
  std::thread([busy] {
    for (;;) {
      g_close(busy);
      started = true;
    }
  }).detach();
  while (!started) std::this_thread::yield();
  return 0;
}
