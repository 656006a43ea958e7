// The viewer's log sinks. The Logger installs spdlog's default logger
// "optavoviewer_logger" with three sinks: the colour console, the rotating
// file "optavoviewer.log" in the data folder's "Log" subfolder (2 MiB per
// file, two rotated files kept) and a Qt sink that hands every line to the
// QML as sendLogger, always on the GUI thread. Everything else in the viewer
// logs through spdlog's free functions on whatever thread it runs.
//
// Build it first and destroy it last: the UI sink refers to this object.
#pragma once

#include <QObject>
#include <QString>

class Logger : public QObject {
  Q_OBJECT

 public:
  static constexpr char kLoggerName[] = "optavoviewer_logger";
  static constexpr std::size_t kMaxFileSize = 2097152;
  static constexpr std::size_t kRotatedFiles = 2;
  // Longest line, in UTF-16 units, handed to the QML's log view; longer ones
  // (a path of megabytes from the settings) are elided in the middle there,
  // since laying them out froze the window. The console and the file get
  // every line whole.
  static constexpr qsizetype kViewLineLimit = 1000;

  explicit Logger(QObject* parent = nullptr);

  // The data folder's "Log" subfolder, where the viewer and the library log.
  static QString logFolder();

 signals:
  // One finished log line, without its line break, at most kViewLineLimit
  // long.
  void sendLogger(QString log);

 public slots:
  // Called by name by the UI sink only.
  void log2qml(const QString& log);
};
