#include "PhotoSaverThread.h"

#include <spdlog/spdlog.h>

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QSettings>

#include <unistd.h>

namespace {

constexpr int kRawPhoto = 2;

int imageFormatSetting() { return QSettings().value(QStringLiteral("imageFormat"), 0).toInt(); }

}  // namespace

PhotoSaverThread::PhotoSaverThread(CameraCaptureThread* captureThread, CameraFrameRenderer* renderer,
                                   int cameraIdx, capturefiles::WallClock clock, QObject* parent)
    : QThread(parent),
      captureThread_(captureThread),
      cameraIdx_(cameraIdx),
      clock_(std::move(clock)),
      imageFormat_(imageFormatSetting()),
      folder_(capturefiles::imageFolder()),
      shown_(imageFormat_ != kRawPhoto && renderer ? renderer->shownFrame() : frameconvert::ShownFrame()) {}

PhotoSaverThread::~PhotoSaverThread() { wait(); }

void PhotoSaverThread::abandon() {
  requestInterruption();
  const std::lock_guard<std::mutex> lock(fileMutex_);
  abandoned_ = true;
  // Removed while the thread may still write into it: its bytes go to a
  // file that no longer has a name.
  if (!temporary_.isEmpty()) QFile::remove(temporary_);
  temporary_.clear();
}

void PhotoSaverThread::run() {
  if (imageFormat_ == kRawPhoto) {
    if (captureThread_) captureThread_->setPhotoStart();
    return;
  }
  // Converted on the CPU from the frame's own samples, 8 bits per channel,
  // into pixels of their own (returned to the system with the image). The
  // frame then goes back to the tile at once.
  const QImage image = shown_.toImage();
  shown_ = frameconvert::ShownFrame();
  if (stopped()) return;

  const char* writerFormat = imageFormat_ == 0 ? "PNG" : imageFormat_ == 1 ? "JPG" : "BMP";
  const QString suffix = imageFormat_ == 0   ? QStringLiteral("png")
                         : imageFormat_ == 1 ? QStringLiteral("jpg")
                                             : QStringLiteral("bmp");
  // A saved photo is logged by writeFile, with its rename.
  if (!image.isNull() && writeFile(image, writerFormat, suffix)) return;
  if (stopped()) return;
  spdlog::error("[{}] Can't save image to {}", cameraIdx_, folder_.toStdString());
}

bool PhotoSaverThread::stopped() {
  // The interruption request does not outlive a later start; the flag does.
  const std::lock_guard<std::mutex> lock(fileMutex_);
  return abandoned_ || isInterruptionRequested();
}

bool PhotoSaverThread::writeFile(const QImage& image, const char* writerFormat, const QString& suffix) {
  if (!QDir(folder_).exists()) QDir().mkpath(folder_);
  // A hidden name in the photo's own folder, so that the rename stays
  // within one file system; made new, never over another file.
  QFile file;
  {
    const std::lock_guard<std::mutex> lock(fileMutex_);
    if (abandoned_) return false;
    bool opened = false;
    for (int attempt = 0; !opened && attempt < 8; ++attempt) {
      file.setFileName(QStringLiteral("%1/.photo-%2-%3.%4.part")
                           .arg(folder_, QString::number(cameraIdx_),
                                QString::number(QRandomGenerator::global()->generate(), 16), suffix));
      opened = file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    }
    if (!opened) return false;
    temporary_ = file.fileName();
  }
  // Encoded straight into the file: no copy of the whole encoded photo in
  // memory.
  QImageWriter writer(&file, writerFormat);
  writer.setQuality(100);
  bool written = writer.write(image) && file.flush() && ::fsync(file.handle()) == 0;
  file.close();
  written = written && file.error() == QFileDevice::NoError;

  const std::lock_guard<std::mutex> lock(fileMutex_);
  // An abandoning caller has removed the file already.
  if (abandoned_) return false;
  const QString base = capturefiles::timeText(clock_(), QStringLiteral("yyyyMMdd_hh_mm_ss_zzz"));
  const bool named = written && capturefiles::renameToNewName(temporary_, folder_, base, suffix, cameraIdx_);
  if (!named) QFile::remove(temporary_);
  temporary_.clear();
  // Logged before `abandon` can return: a photo that got its name is always
  // in the log, even when the process ends right after.
  if (named) spdlog::info("[{}] Save image to {}", cameraIdx_, folder_.toStdString());
  return named;
}
