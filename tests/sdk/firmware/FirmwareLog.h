// What the library logged during a test: the logger writes to a file in a
// temporary folder at trace level; text() waits for the worker thread to
// catch up and returns everything written so far.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "OpLog.h"
#include "WaitLimit.h"

namespace optavo::test {

class LogCapture {
 public:
  LogCapture() {
    folder_ = std::filesystem::temp_directory_path() /
              ("fwlog-" + std::to_string(getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(folder_);
    oplog().SetOpLogPath(folder_.c_str());
    oplog().SetLogLevel(OP_LOG_TRACE);
  }
  ~LogCapture() {
    oplog().SetLogLevel(OP_LOG_WARN);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() {
    const std::string marker = "log-marker-" + std::to_string(markers_++);
    oplog().error("%s", marker.c_str());
    for (optavo_test::Deadline limit(std::chrono::seconds(30)); !limit.passed();) {
      std::ifstream in(folder_ / "OpLog.log");
      std::stringstream all;
      all << in.rdbuf();
      const std::string s = all.str();
      const size_t at = s.find(marker);
      if (at != std::string::npos) return s.substr(0, s.rfind('\n', at) + 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path folder_;
  int markers_ = 0;
};

}  // namespace optavo::test
