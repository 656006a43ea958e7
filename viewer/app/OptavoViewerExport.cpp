// Log and report export, and the photo and video folders.
#include <QtGui/private/qzipwriter_p.h>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#ifdef OPTAVO_DEMO_BUILD
#include <QFileDialog>
#endif
#include <QUrl>

#include <spdlog/spdlog.h>

#include "Logger.h"
#include "OptavoViewer.h"

namespace {

// The viewer's log file is complete on disk after this.
void flushViewerLog() {
  if (const auto logger = spdlog::get(Logger::kLoggerName)) logger->flush();
}

QString withSuffix(const QString& path, const QString& suffix) {
  return path.endsWith(suffix) ? path : path + suffix;
}

void openFolder(const QString& folder, const char* done, const char* failed) {
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
    spdlog::info("{}, {}", done, folder.toStdString());
  else
    spdlog::error("{}, {}", failed, folder.toStdString());
}

}  // namespace

#ifdef OPTAVO_DEMO_BUILD
// Qt's save dialog without a parent window; the chosen filter is not used.
OptavoViewer::SaveDialog OptavoViewer::saveDialog = [](const QString& caption, const QString& startPath,
                                                       const QString& filter) {
  QString selected = filter;
  return QFileDialog::getSaveFileName(nullptr, caption, startPath, filter, &selected);
};

void OptavoViewer::exportReport() {
  const QString path = saveDialog(tr("Save File"),
                                  getDownloadPath() + QStringLiteral("/optavoviewer_log_") +
                                      getCurrentDateTime() + QStringLiteral(".zip"),
                                  QStringLiteral("Zip files (*.zip)"));
  if (path.isEmpty()) return;
#else
void OptavoViewer::exportReport(QString path) {
#endif
  flushViewerLog();
  QZipWriter zip(withSuffix(path, QStringLiteral(".zip")), QIODevice::WriteOnly | QIODevice::Truncate);
  if (zip.status() != QZipWriter::NoError) return;
  const QDir folder(Logger::logFolder());
  for (const QString& name : folder.entryList({QStringLiteral("*")}, QDir::Files, QDir::Unsorted)) {
    QFile file(folder.filePath(name));
    // A file that went away since the listing is left out.
    if (!file.open(QIODevice::ReadOnly)) continue;
    zip.addFile(name, file.readAll());
  }
  zip.close();
}

void OptavoViewer::exportLogFile(QString path) {
  flushViewerLog();
  const QString target = withSuffix(path, QStringLiteral(".txt"));
  if (QFile::exists(target)) QFile::remove(target);
  if (QFile::copy(Logger::logFolder() + QStringLiteral("/optavoviewer.log"), target))
    spdlog::info("Save log to {}", target.toStdString());
  else
    spdlog::error("Can't Save log to {}", target.toStdString());
}

void OptavoViewer::openPhotoFolder() {
  openFolder(getImagePath(), "Open photo folder", "Can't open photo folder");
}

void OptavoViewer::openVideoFolder() {
  openFolder(getVideoPath(), "Open video folder", "Can't open video folder");
}

QString OptavoViewer::getCurrentDateTime() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hh_mm_ss_zzz"));
}
