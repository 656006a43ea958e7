// The library's log read back through its file sink, as a client that names
// a log folder sees it: each test's lines are taken in order, with their
// level, method name and text.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OpLog.h"
#include "WaitLimit.h"

namespace optavo::test {

struct LogLine {
  std::string level;     // spdlog's level name: "error", "warning", "info", "debug", "trace"
  std::string function;  // the method named in "[function][line] ", empty when the text has no such prefix
  std::string text;      // the text after that prefix (the whole text without one)
};

inline std::ostream& operator<<(std::ostream& os, const LogLine& l) {
  return os << "[" << l.level << "] [" << l.function << "] " << l.text;
}

class LibraryLog {
 public:
  explicit LibraryLog(OpLogLevel level = OP_LOG_WARN) {
    folder_ = std::filesystem::temp_directory_path() /
              ("optavo-log-" + std::to_string(getpid()) + "-" + std::to_string(++instances()));
    std::filesystem::create_directories(folder_);
    oplog().SetLogLevel(level);
    ok_ = oplog().SetOpLogPath(folder_.c_str()) == 0;
  }
  ~LibraryLog() {
    oplog().SetLogLevel(OP_LOG_WARN);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  LibraryLog(const LibraryLog&) = delete;
  LibraryLog& operator=(const LibraryLog&) = delete;

  bool ok() const { return ok_; }

  // The lines written since the last call. A marker line is logged and
  // waited for: the logger writes in queue order, so every line before it
  // is in the file.
  std::vector<LogLine> take() {
    const std::string marker = "-- log marker " + std::to_string(++markers_) + " --";
    oplog().error("%s", marker.c_str());
    std::vector<std::string> raw;
    for (optavo_test::Deadline limit(std::chrono::seconds(30)); !limit.passed();) {
      raw = fileLines();
      if (contains(raw, marker)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<LogLine> out;
    size_t i = consumed_;
    for (; i < raw.size(); ++i) {
      if (raw[i].find(marker) != std::string::npos) break;
      out.push_back(parse(raw[i]));
    }
    consumed_ = i + 1;
    return out;
  }

  // Lines of one level and method whose text matches `pattern` (a regular
  // expression over the whole text).
  static size_t count(const std::vector<LogLine>& lines, const std::string& level,
                      const std::string& function, const std::string& pattern) {
    const std::regex re(pattern);
    size_t n = 0;
    for (const auto& l : lines)
      if (l.level == level && l.function == function && std::regex_match(l.text, re)) ++n;
    return n;
  }

 private:
  static int& instances() {
    static int n = 0;
    return n;
  }
  static bool contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> fileLines() const {
    std::ifstream in(folder_ / "OpLog.log");
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  // spdlog's default pattern: "[date time] [OpLog] [level] text".
  static LogLine parse(const std::string& line) {
    static const std::regex pattern(R"(^\[[^\]]*\] \[OpLog\] \[([a-z]+)\] (.*)$)");
    static const std::regex prefixed(R"(^\[([A-Za-z_0-9]+)\]\[[0-9]+\] (.*)$)");
    LogLine out;
    std::smatch m;
    if (!std::regex_match(line, m, pattern)) {
      out.text = line;
      return out;
    }
    out.level = m[1];
    const std::string text = m[2];
    std::smatch p;
    if (std::regex_match(text, p, prefixed)) {
      out.function = p[1];
      out.text = p[2];
    } else {
      out.text = text;
    }
    return out;
  }

  std::filesystem::path folder_;
  bool ok_ = false;
  size_t consumed_ = 0;
  int markers_ = 0;
};

}  // namespace optavo::test
