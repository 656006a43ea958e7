// A platform that passes every call to another one (the installed board),
// for tests that change a few answers of the board: they override the
// calls they change.
#pragma once

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace optavo::test {

// Each method hands its arguments on unchanged and returns the wrapped platform's result directly,
// with no step in between that could disturb errno. A subclass that changes one answer calls the
// base method first and edits the result, as a test does with ioctl and VIDIOC_QUERYCAP.
class ForwardingPlatform : public optavo::Platform {
 public:
  explicit ForwardingPlatform(optavo::Platform& next) : next_(next) {}
  int open(const char* path, int flags) override { return next_.open(path, flags); }
  int close(int fd) override { return next_.close(fd); }
  int ioctl(int fd, unsigned long request, void* arg) override { return next_.ioctl(fd, request, arg); }
  ssize_t read(int fd, void* buffer, size_t size) override { return next_.read(fd, buffer, size); }
  ssize_t write(int fd, const void* buffer, size_t size) override { return next_.write(fd, buffer, size); }
  int stat(const char* path, struct stat* st) override { return next_.stat(path, st); }
  int lstat(const char* path, struct stat* st) override { return next_.lstat(path, st); }
  ssize_t readlink(const char* path, char* buffer, size_t size) override {
    return next_.readlink(path, buffer, size);
  }
  bool listDirectory(const std::string& path, std::vector<std::string>& names) override {
    return next_.listDirectory(path, names);
  }
  bool readFile(const std::string& path, std::string& contents) override {
    return next_.readFile(path, contents);
  }
  int run(const std::vector<std::string>& argv, std::string& output) override {
    return next_.run(argv, output);
  }
  // Waits are passed on too rather than slept here, so the wrapped platform still decides how a
  // wait is carried out.
  void sleepMs(unsigned ms) override { next_.sleepMs(ms); }
  void sleepUs(unsigned us) override { next_.sleepUs(us); }

 private:
  // Not owned: the wrapped platform must outlive this object, and being a reference it cannot be
  // switched later.
  optavo::Platform& next_;
};

}  // namespace optavo::test
