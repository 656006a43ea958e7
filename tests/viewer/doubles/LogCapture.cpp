/*
 * Swaps spdlog's default logger for one that writes into a list in memory, and puts the old one
 * back at the end. Logging threads append through the sink while the test reads copies. Nested
 * captures must end in reverse order, or an older logger is restored too early.
 */
#include "LogCapture.h"

namespace doubles {

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  struct Line {
    spdlog::level::level_enum level;
    QString text;
  };

  std::vector<Line> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 protected:
  // base_sink calls this with mutex_ already held, so locking it here would deadlock. The payload
  // is only a view into the message, hence the copy into a QString.
  void sink_it_(const spdlog::details::log_msg& message) override {
    lines_.push_back({message.level, QString::fromUtf8(message.payload.data(),
                                                       static_cast<qsizetype>(message.payload.size()))});
  }
  void flush_() override {}

 private:
  std::vector<Line> lines_;
};

LogCapture::LogCapture(const std::string& loggerName)
    : sink_(std::make_shared<Sink>()), previous_(spdlog::default_logger()) {
  auto logger = std::make_shared<spdlog::logger>(loggerName, sink_);
  // A new spdlog logger starts at info and would drop debug and trace lines before they reach the
  // sink.
  logger->set_level(spdlog::level::trace);
  spdlog::set_default_logger(std::move(logger));
}

LogCapture::~LogCapture() { spdlog::set_default_logger(previous_); }

QStringList LogCapture::lines() const {
  QStringList result;
  for (const auto& line : sink_->lines()) {
    const auto level = spdlog::level::to_string_view(line.level);
    result.append(QString::fromUtf8(level.data(), static_cast<qsizetype>(level.size())) + QLatin1Char(' ') +
                  line.text);
  }
  return result;
}

QStringList LogCapture::messages(spdlog::level::level_enum level) const {
  QStringList result;
  for (const auto& line : sink_->lines())
    if (line.level == level) result.append(line.text);
  return result;
}

void LogCapture::clear() { sink_->clear(); }

}  // namespace doubles
