// Preloaded into the viewer's test programs of a cross build, which run under
// qemu-user. Qt starts child processes (QProcess) with clone(CLONE_PIDFD)
// when the kernel offers process file descriptors, and asks the kernel
// through waitid(P_PIDFD). qemu-user 7.2 (Debian 12) passes that question to
// the host kernel, which offers them, but refuses CLONE_PIDFD itself: no test
// could start ffprobe, Python or a program of the build. Answering that the
// kernel has no P_PIDFD makes Qt start children with fork(), which qemu runs.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

extern "C" long syscall(long number, ...) noexcept {
  va_list list;
  va_start(list, number);
  long argument[6];
  for (long& value : argument) value = va_arg(list, long);
  va_end(list);
  if (number == SYS_waitid && argument[0] == P_PIDFD) {
    errno = ENOSYS;
    return -1;
  }
  using Syscall = long (*)(long, ...);
  static const auto next = reinterpret_cast<Syscall>(dlsym(RTLD_NEXT, "syscall"));
  return next(number, argument[0], argument[1], argument[2], argument[3], argument[4], argument[5]);
}

// The children of a test (ffprobe, Python) are no arm64 programs: the preload
// ends with the test program. Programs of the build started by the kernel
// through qemu get it again from QEMU_SET_ENV.
__attribute__((constructor)) static void endWithThisProgram() { unsetenv("LD_PRELOAD"); }
