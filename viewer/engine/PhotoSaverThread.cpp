#include "PhotoSaverThread.h"

#include <spdlog/spdlog.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QSettings>

namespace {
constexpr int kRawPhoto = 2;
}

PhotoSaverThread::PhotoSaverThread(CameraCaptureThread* captureThread, CameraFrameRenderer* renderer,
                                   int cameraIdx, capturefiles::WallClock clock, QObject* parent)
    : QThread(parent),
      renderer_(renderer),
      captureThread_(captureThread),
      cameraIdx_(cameraIdx),
      clock_(std::move(clock)) {}

PhotoSaverThread::~PhotoSaverThread() { wait(); }

void PhotoSaverThread::discardUnfinished() {
  const std::lock_guard<std::mutex> lock(unfinishedMutex_);
  if (unfinished_.isEmpty()) return;
  QFile::remove(unfinished_);
  unfinished_.clear();
}

void PhotoSaverThread::run() {
  const int imageFormat = QSettings().value(QStringLiteral("imageFormat"), 0).toInt();
  if (imageFormat == kRawPhoto) {
    captureThread_->setPhotoStart();
    return;
  }
  const QImage image = renderer_->getFrame();
  const QString folder = capturefiles::imageFolder();
  if (!QDir(folder).exists()) QDir().mkpath(folder);

  const char* writerFormat = imageFormat == 0 ? "PNG" : imageFormat == 1 ? "JPG" : "BMP";
  const QString suffix = imageFormat == 0   ? QStringLiteral("png")
                         : imageFormat == 1 ? QStringLiteral("jpg")
                                            : QStringLiteral("bmp");
  // Encoded before the file exists, which then gets every byte in one
  // write: a file named like a photo is one whole.
  QByteArray encoded;
  bool saved = !image.isNull();
  if (saved) {
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, writerFormat);
    writer.setQuality(100);
    saved = writer.write(image);
  }
  const QString base = capturefiles::timeText(clock_(), QStringLiteral("yyyyMMdd_hh_mm_ss_zzz"));
  QFile file;
  saved = saved && capturefiles::createNewFile(file, folder, base, suffix, cameraIdx_);
  if (saved) {
    {
      const std::lock_guard<std::mutex> lock(unfinishedMutex_);
      unfinished_ = file.fileName();
    }
    saved = file.write(encoded) == encoded.size();
    file.close();
    saved = saved && file.error() == QFileDevice::NoError;
    if (!saved) file.remove();
    const std::lock_guard<std::mutex> lock(unfinishedMutex_);
    unfinished_.clear();
  }
  if (saved)
    spdlog::info("[{}] Save image to {}", cameraIdx_, folder.toStdString());
  else
    spdlog::error("[{}] Can't save image to {}", cameraIdx_, folder.toStdString());
}
