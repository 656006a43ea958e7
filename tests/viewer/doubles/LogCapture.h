// A log sink that tests read lines from: while a LogCapture lives, the
// default logger writes into it (every level), and the previous default
// logger comes back when it goes.
#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <QStringList>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace doubles {

class LogCapture {
 public:
  explicit LogCapture(const std::string& loggerName = "optavoviewer_logger");
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every line so far as "level message", for example "critical Load OcOpen Fail".
  QStringList lines() const;
  // The messages of one level, without the level.
  QStringList messages(spdlog::level::level_enum level) const;
  void clear();

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace doubles
