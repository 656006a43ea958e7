#include "Logger.h"

#include <QDir>
#include <QStandardPaths>

#include <spdlog/sinks/qt_sinks.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <vector>

#include "Utils.h"

namespace {

QString dataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

}  // namespace

QString Logger::logFolder() { return dataFolder() + QStringLiteral("/Log"); }

#ifdef OPTAVO_DEMO_BUILD
// The demo logs to the console and the UI only: no log file. It still makes
// the cache folder's empty "Log" subfolder. A failure of spdlog leaves the
// default logger as it was.
Logger::Logger(QObject* parent) : QObject(parent) {
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  QDir().mkpath(cache);
  QDir(cache).mkdir(QStringLiteral("Log"));
  try {
    spdlog::set_pattern("%v");
    auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
    console->set_level(spdlog::level::info);
    console->set_pattern("[%Y-%m-%d %H:%M:%S] [%^%l%$] %v");
    auto ui = std::make_shared<spdlog::sinks::qt_sink_mt>(this, "log2qml");
    ui->set_level(spdlog::level::info);
    ui->set_pattern("[%H:%M:%S] [%^%l%$] %v");
    const std::vector<spdlog::sink_ptr> sinks{console, ui};
    auto logger = std::make_shared<spdlog::logger>(kLoggerName, sinks.begin(), sinks.end());
    logger->flush_on(spdlog::level::info);
    spdlog::drop(kLoggerName);
    spdlog::set_default_logger(logger);
  } catch (const spdlog::spdlog_ex&) {
  }
}
#else
Logger::Logger(QObject* parent) : QObject(parent) {
  const QString folder = dataFolder();
  QDir().mkpath(folder);
  QDir(folder).mkdir(QStringLiteral("Log"));

  auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
  console->set_level(spdlog::level::info);
  console->set_pattern("[%Y-%m-%d %H:%M:%S] [%^%l%$] %v");

  // The file sink throws when the folder or the file cannot be made; the
  // viewer then goes on with the console and the UI and says which folder.
  std::shared_ptr<spdlog::sinks::sink> file;
  std::string fileError;
  try {
    file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        QDir::toNativeSeparators(folder + QStringLiteral("/Log/optavoviewer.log")).toStdString(),
        kMaxFileSize, kRotatedFiles);
    file->set_level(spdlog::level::info);
    file->set_pattern("[%Y-%m-%d %H:%M:%S] [%^%l%$] [thread %t] %v");
  } catch (const spdlog::spdlog_ex& error) {
    file.reset();
    fileError = error.what();
  }

  auto ui = std::make_shared<spdlog::sinks::qt_sink_mt>(this, "log2qml");
  ui->set_level(spdlog::level::info);
  ui->set_pattern("[%H:%M:%S] [%^%l%$] %v");

  std::vector<spdlog::sink_ptr> sinks{console};
  if (file) sinks.push_back(file);
  sinks.push_back(ui);
  auto logger = std::make_shared<spdlog::logger>(kLoggerName, sinks.begin(), sinks.end());
  logger->flush_on(spdlog::level::info);
  // A logger of the same name left from an earlier Logger is replaced.
  spdlog::drop(kLoggerName);
  spdlog::set_default_logger(logger);

  if (!file)
    spdlog::error("Cannot write the log file in {}: {}", (folder + QStringLiteral("/Log")).toStdString(),
                  fileError);
}
#endif

void Logger::log2qml(const QString& log) { emit sendLogger(utils::elideMiddle(log, kViewLineLimit)); }
