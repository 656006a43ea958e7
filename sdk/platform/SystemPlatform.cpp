/*
 * Forwards platform requests to the operating system and holds the process-wide pointer that
 * platform() dereferences. The pointer starts at a static system object and setPlatform()
 * redirects it without locking or taking ownership, so a replacement must outlive its use. Most
 * methods are thin wrappers; run() is the involved one, going from pipe to spawn to draining the
 * output to reaping the child.
 */
#include "platform/Platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace optavo {

namespace {
SystemPlatform g_system;
Platform* g_current = &g_system;
}  // namespace

Platform& platform() { return *g_current; }

void setPlatform(Platform* replacement) { g_current = replacement ? replacement : &g_system; }

int SystemPlatform::open(const char* path, int flags) { return ::open(path, flags | O_CLOEXEC); }

int SystemPlatform::close(int fd) { return ::close(fd); }

int SystemPlatform::ioctl(int fd, unsigned long request, void* arg) {
  int result;
  // A signal can interrupt a blocking request, so EINTR restarts it with the same argument and
  // callers see only other errors.
  do {
    result = ::ioctl(fd, request, arg);
  } while (result == -1 && errno == EINTR);
  return result;
}

ssize_t SystemPlatform::read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }

ssize_t SystemPlatform::write(int fd, const void* buffer, size_t size) {
  return ::write(fd, buffer, size);
}

int SystemPlatform::stat(const char* path, struct stat* st) { return ::stat(path, st); }

int SystemPlatform::lstat(const char* path, struct stat* st) { return ::lstat(path, st); }

ssize_t SystemPlatform::readlink(const char* path, char* buffer, size_t size) {
  if (size == 0) return -1;
  // The system call writes no terminator, so one byte is held back: with size 8, a 10-character
  // target is cut to 7 characters and 7 is returned.
  ssize_t n = ::readlink(path, buffer, size - 1);
  if (n < 0) return -1;
  buffer[n] = '\0';
  return n;
}

bool SystemPlatform::listDirectory(const std::string& path, std::vector<std::string>& names) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return true;
}

bool SystemPlatform::readFile(const std::string& path, std::string& contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  contents = text.str();
  return true;
}

int SystemPlatform::run(const std::vector<std::string>& argv, std::string& output) {
  if (argv.empty()) return -1;
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return -1;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on standard output loses close-on-exec and survives into the program, while both
  // original pipe ends close there.
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  // The parent's write end must go too, or the read loop would never reach end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  if (spawned != 0) {
    ::close(pipefd[0]);
    return -1;
  }

  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipefd[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) output.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipefd[0]);

  // Reaping comes after draining, since a child blocked on a full pipe could not exit.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // Exit code 3 returns 3; death by a signal returns -1, just like a failed launch.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void SystemPlatform::sleepMs(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SystemPlatform::sleepUs(unsigned microseconds) {
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

}  // namespace optavo
