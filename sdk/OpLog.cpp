#include "OpLog.h"

#include <spdlog/spdlog.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>

namespace optavo {

namespace {
constexpr size_t kQueueSize = 8192;
constexpr size_t kFileSize = 10485760;  // 10 MiB
constexpr size_t kFileCount = 3;
constexpr const char* kLoggerName = "OpLog";

spdlog::level::level_enum toSpdlogLevel(int level) {
  switch (level) {
    case 0: return spdlog::level::trace;
    case 1: return spdlog::level::debug;
    case 2: return spdlog::level::info;
    case 3: return spdlog::level::warn;
    case 4: return spdlog::level::err;
    case 5: return spdlog::level::critical;
    default: return spdlog::level::off;
  }
}
}  // namespace

OpLog::OpLog()
    : pool_(std::make_shared<spdlog::details::thread_pool>(kQueueSize, 1)),
      console_(std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>()) {
  sinks_ = {console_};
  logger_ = makeLogger();
  spdlog::drop(kLoggerName);
  spdlog::register_logger(logger_);
}

OpLog::~OpLog() {
  // Only what this logger owns is released: a client's loggers in the same
  // process keep running. Dropping the pool drains its queue and joins the
  // worker.
  std::shared_ptr<spdlog::async_logger> logger;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    logger.swap(logger_);
  }
  if (logger) {
    logger->flush();
    if (spdlog::get(kLoggerName) == logger) spdlog::drop(kLoggerName);
  }
  logger.reset();
  pool_.reset();
}

void OpLog::atExit() {
  std::shared_ptr<spdlog::async_logger> logger;
  std::shared_ptr<spdlog::details::thread_pool> pool;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    closed_ = true;
    logger.swap(logger_);
    pool.swap(pool_);
  }
  if (logger) {
    logger->flush();
    if (spdlog::get(kLoggerName) == logger) spdlog::drop(kLoggerName);
  }
  logger.reset();
  // The last owner of the pool drains its queue and joins the worker; a
  // message being logged on another thread right now holds the pool until
  // it is queued, so it is written too.
  pool.reset();
}

std::shared_ptr<spdlog::async_logger> OpLog::makeLogger() {
  auto logger = std::make_shared<spdlog::async_logger>(kLoggerName, sinks_.begin(), sinks_.end(), pool_,
                                                       spdlog::async_overflow_policy::block);
  logger->set_level(level_);
  return logger;
}

std::shared_ptr<spdlog::async_logger> OpLog::current() {
  std::lock_guard<std::mutex> lock(mutex_);
  return logger_;
}

int OpLog::SetOpLogPath(const char* folder) {
  if (!folder) return -1;
  std::error_code ec;
  auto status = std::filesystem::status(folder, ec);
  if (ec || !std::filesystem::exists(status)) return -1;

  std::string path = folder;
  if (path.empty() || path.back() != '/') path += "/";
  path += "OpLog.log";

  // The new file sink is made first: when the file cannot be opened the
  // logger stays exactly as it was.
  std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> file;
  try {
    file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, kFileSize, kFileCount);
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    return -1;
  }

  std::shared_ptr<spdlog::async_logger> old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return -1;
    if (sinks_.size() == 2) sinks_.pop_back();
    file_ = file;
    sinks_.push_back(file_);
    old = logger_;
    logger_ = makeLogger();
    spdlog::drop(kLoggerName);
    spdlog::register_logger(logger_);
  }
  if (old) old->flush();
  return 0;
}

void OpLog::SetLogLevel(OpLogLevel level) {
  std::lock_guard<std::mutex> lock(mutex_);
  // After atExit spdlog's registry may be gone already.
  if (closed_) return;
  level_ = toSpdlogLevel(static_cast<int>(level));
  spdlog::drop(kLoggerName);
  logger_->set_level(level_);
  spdlog::register_logger(logger_);
}

void OpLog::write(spdlog::level::level_enum level, const char* format, va_list args) {
  auto logger = current();
  if (!logger || !logger->should_log(level)) return;
  // Each message has a buffer of its own: capture threads and the GUI
  // thread log at the same time.
  char buffer[kMaxMessage + 1];
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return;
  // The text is logged as it stands, never read as a format again. The
  // worker may have been stopped at exit since the logger was taken; spdlog
  // then throws, and the line is dropped.
  try {
    logger->log(level, spdlog::string_view_t(buffer));
    logger->flush();
  } catch (const std::exception&) {
  }
}

#define OPLOG_LEVEL_FUNCTION(name, level)     \
  void OpLog::name(const char* format, ...) { \
    va_list args;                             \
    va_start(args, format);                   \
    write(level, format, args);               \
    va_end(args);                             \
  }
OPLOG_LEVEL_FUNCTION(trace, spdlog::level::trace)
OPLOG_LEVEL_FUNCTION(debug, spdlog::level::debug)
OPLOG_LEVEL_FUNCTION(info, spdlog::level::info)
OPLOG_LEVEL_FUNCTION(warn, spdlog::level::warn)
OPLOG_LEVEL_FUNCTION(error, spdlog::level::err)
#undef OPLOG_LEVEL_FUNCTION

}  // namespace optavo
