// The library's one way to the platform: device nodes, the file system,
// external commands and sleeping all go through the Platform interface.
//
// The shipping library uses SystemPlatform, which calls the system directly.
// The test build installs a simulated board behind the same interface, so the
// library's own code runs unchanged against simulated cameras.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace optavo {

class Platform {
 public:
  virtual ~Platform() = default;

  // Device nodes and files, with the semantics of the system calls of the
  // same name: -1 and errno on failure. open() always adds O_CLOEXEC.
  virtual int open(const char* path, int flags) = 0;
  virtual int close(int fd) = 0;
  virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual ssize_t read(int fd, void* buffer, size_t size) = 0;
  virtual ssize_t write(int fd, const void* buffer, size_t size) = 0;

  // File-system queries.
  virtual int stat(const char* path, struct stat* st) = 0;
  virtual int lstat(const char* path, struct stat* st) = 0;
  // Like readlink(2), but the result is always NUL-terminated within size;
  // returns the length of the link text or -1.
  virtual ssize_t readlink(const char* path, char* buffer, size_t size) = 0;
  // Names of the entries of a folder, without "." and "..", in the order
  // the file system gives them. False when the folder cannot be opened.
  virtual bool listDirectory(const std::string& path, std::vector<std::string>& names) = 0;
  // Whole contents of a (small) file such as a sysfs attribute.
  virtual bool readFile(const std::string& path, std::string& contents) = 0;

  // Runs a program with an argument list (no shell) and collects its
  // standard output. Returns the exit status, or -1 when it could not run.
  virtual int run(const std::vector<std::string>& argv, std::string& output) = 0;

  // Sleeping, so that tests can record waits instead of waiting.
  virtual void sleepMs(unsigned milliseconds) = 0;
  virtual void sleepUs(unsigned microseconds) = 0;
};

// The platform in use by the whole library.
Platform& platform();

// Replaces the platform (the test build does this before any camera is
// made). Passing nullptr restores the system platform. The caller keeps
// ownership of the object.
void setPlatform(Platform* replacement);

// The default implementation: real system calls.
class SystemPlatform : public Platform {
 public:
  int open(const char* path, int flags) override;
  int close(int fd) override;
  int ioctl(int fd, unsigned long request, void* arg) override;
  ssize_t read(int fd, void* buffer, size_t size) override;
  ssize_t write(int fd, const void* buffer, size_t size) override;
  int stat(const char* path, struct stat* st) override;
  int lstat(const char* path, struct stat* st) override;
  ssize_t readlink(const char* path, char* buffer, size_t size) override;
  bool listDirectory(const std::string& path, std::vector<std::string>& names) override;
  bool readFile(const std::string& path, std::string& contents) override;
  int run(const std::vector<std::string>& argv, std::string& output) override;
  void sleepMs(unsigned milliseconds) override;
  void sleepUs(unsigned microseconds) override;
};

// An owned file descriptor of the platform, closed when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) platform().close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace optavo
