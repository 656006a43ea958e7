// Names and creation of the files the engine writes from a stream: photos,
// raw frames and videos. The clock is injectable so that tests can make two
// tiles save within the same millisecond.
#pragma once

#include <QFile>
#include <QString>

#include <chrono>
#include <functional>

namespace capturefiles {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// The system clock.
WallClock systemClock();

// `time` in local time, formatted with a QDateTime format ("yyyyMMdd_hh_mm_ss_zzz").
QString timeText(std::chrono::system_clock::time_point time, const QString& format);

// The folders of the settings "imagePath" and "videoPath", read from the
// viewer's settings at the moment of use; the pictures and movies locations
// when unset, as the program's defaults.
QString imageFolder();
QString videoFolder();

// Creates "folder/base.suffix" for writing without ever replacing a file:
// when the name is taken (another tile saved in the same millisecond), it
// tries "folder/base_<tile>.suffix", then "folder/base_<tile>_2.suffix" and
// on. `file` is left open on success. On failure it is closed and names the
// first candidate, for the error line.
bool createNewFile(QFile& file, const QString& folder, const QString& base, const QString& suffix,
                   int tileIndex);

// Gives the whole file `from` (in `folder`) the first free name of the
// names createNewFile tries, without ever replacing a file. False when no
// name could be given; `from` is then left as it is.
bool renameToNewName(const QString& from, const QString& folder, const QString& base, const QString& suffix,
                     int tileIndex);

}  // namespace capturefiles
