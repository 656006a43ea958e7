#include "PhotoSaverThread.h"

#include <spdlog/spdlog.h>

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QSettings>

namespace {
constexpr int kRawPhoto = 2;
}

PhotoSaverThread::PhotoSaverThread(CameraCaptureThread* captureThread, CameraFrameRenderer* renderer,
                                   int cameraIdx, capturefiles::WallClock clock)
    : renderer_(renderer), captureThread_(captureThread), cameraIdx_(cameraIdx), clock_(std::move(clock)) {}

PhotoSaverThread::~PhotoSaverThread() { wait(); }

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
  const QString base = capturefiles::timeText(clock_(), QStringLiteral("yyyyMMdd_hh_mm_ss_zzz"));
  QFile file;
  bool saved = !image.isNull() && capturefiles::createNewFile(file, folder, base, suffix, cameraIdx_);
  if (saved) {
    QImageWriter writer(&file, writerFormat);
    writer.setQuality(100);
    saved = writer.write(image);
    file.close();
    saved = saved && file.error() == QFileDevice::NoError;
    if (!saved) file.remove();
  }
  if (saved)
    spdlog::info("[{}] Save image to {}", cameraIdx_, folder.toStdString());
  else
    spdlog::error("[{}] Can't save image to {}", cameraIdx_, folder.toStdString());
}
