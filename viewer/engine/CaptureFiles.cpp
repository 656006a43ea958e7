#include "CaptureFiles.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>

namespace capturefiles {

WallClock systemClock() {
  return [] { return std::chrono::system_clock::now(); };
}

QString timeText(std::chrono::system_clock::time_point time, const QString& format) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms).toString(format);
}

QString imageFolder() {
  return QSettings()
      .value(QStringLiteral("imagePath"), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
      .toString();
}

QString videoFolder() {
  return QSettings()
      .value(QStringLiteral("videoPath"), QStandardPaths::writableLocation(QStandardPaths::MoviesLocation))
      .toString();
}

namespace {

// Enough names for every tile of one millisecond many times over.
constexpr int kMaxCandidates = 100;

// The candidate-th name for a capture file: the stem itself, then the stem
// with the tile's index, then with the index and the candidate's number.
QString candidatePath(const QString& stem, const QString& suffix, int tileIndex, int candidate) {
  QString path = stem;
  if (candidate > 0) path += QLatin1Char('_') + QString::number(tileIndex);
  if (candidate > 1) path += QLatin1Char('_') + QString::number(candidate);
  return path + QLatin1Char('.') + suffix;
}

}  // namespace

bool createNewFile(QFile& file, const QString& folder, const QString& base, const QString& suffix,
                   int tileIndex) {
  const QString stem = folder + QLatin1Char('/') + base;
  for (int candidate = 0; candidate < kMaxCandidates; ++candidate) {
    const QString path = candidatePath(stem, suffix, tileIndex, candidate);
    file.setFileName(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return true;
    // Only a name that is taken is worth another try.
    if (!QFileInfo::exists(path)) break;
  }
  file.setFileName(stem + QLatin1Char('.') + suffix);
  return false;
}

bool renameToNewName(const QString& from, const QString& folder, const QString& base, const QString& suffix,
                     int tileIndex) {
  const QByteArray source = QFile::encodeName(from);
  const QString stem = folder + QLatin1Char('/') + base;
  for (int candidate = 0; candidate < kMaxCandidates; ++candidate) {
    const QString path = candidatePath(stem, suffix, tileIndex, candidate);
    const QByteArray target = QFile::encodeName(path);
    // Atomic, and never over a file of that name; file systems without the
    // no-replace flag get a check just before the rename.
    int result = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      if (QFileInfo::exists(path)) {
        errno = EEXIST;
      } else {
        result = ::rename(source.constData(), target.constData());
      }
    }
    if (result == 0) return true;
    // Only a name that is taken is worth another try.
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace capturefiles
