// The library's logger: one asynchronous spdlog logger named "OpLog",
// shared by every camera handle, writing to a colour console sink and, once
// a client names a folder, to a rotating "OpLog.log" there.
#pragma once

#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <memory>
#include <mutex>
#include <vector>

#include "optavo/OptavoSDK.h"

namespace optavo {

class OpLog {
 public:
  OpLog();
  ~OpLog();
  OpLog(const OpLog&) = delete;
  OpLog& operator=(const OpLog&) = delete;

  int SetOpLogPath(const char* folder);
  void SetLogLevel(OpLogLevel level);

  // End of the process (or unload of the library): writes every queued
  // line and stops the worker. The object itself stays; later messages are
  // dropped and later settings ignored, so callers that run after this
  // library's statics (a client's static destructors, its threads during
  // exit) are safe.
  void atExit();

  // printf-style messages at their level.
  void trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void debug(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void info(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void warn(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void error(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Longest text of one message; longer text is cut.
  static constexpr size_t kMaxMessage = 4095;

 private:
  void write(spdlog::level::level_enum level, const char* format, va_list args);
  std::shared_ptr<spdlog::async_logger> makeLogger();
  std::shared_ptr<spdlog::async_logger> current();

  // The logger's own worker pool: the library never touches spdlog's global
  // pool, which a client in the same process may use for its own loggers.
  std::shared_ptr<spdlog::details::thread_pool> pool_;
  std::shared_ptr<spdlog::sinks::ansicolor_stdout_sink_mt> console_;
  std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> file_;
  std::vector<spdlog::sink_ptr> sinks_;
  std::shared_ptr<spdlog::async_logger> logger_;
  spdlog::level::level_enum level_ = spdlog::level::warn;
  bool closed_ = false;  // set by atExit
  std::mutex mutex_;     // guards the fields above against a concurrent reconfiguration
};

// The process's one logger, made when the library is loaded.
OpLog& oplog();

}  // namespace optavo

// Every line begins with the method name and the source line.
#define OP_LOG_AT(fn, fmt, ...) ::optavo::oplog().fn("[%s][%d] " fmt, __func__, __LINE__, ##__VA_ARGS__)
#define OPLOG_TRACE(fmt, ...) OP_LOG_AT(trace, fmt, ##__VA_ARGS__)
#define OPLOG_DEBUG(fmt, ...) OP_LOG_AT(debug, fmt, ##__VA_ARGS__)
#define OPLOG_INFO(fmt, ...) OP_LOG_AT(info, fmt, ##__VA_ARGS__)
#define OPLOG_WARN(fmt, ...) OP_LOG_AT(warn, fmt, ##__VA_ARGS__)
#define OPLOG_ERROR(fmt, ...) OP_LOG_AT(error, fmt, ##__VA_ARGS__)
