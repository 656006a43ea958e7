// Firmware updates of a tile's camera: download the file into the data
// folder, check it, prepare the camera, run an updater thread, relay its
// progress and result, and close the camera afterwards.
#include <QStandardPaths>

#include <spdlog/spdlog.h>

#include <memory>

#include "Camera.h"
#include "DownloadTool.h"
#include "UpdaterThreads.h"

namespace {

QString dataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

// Keeps an updater thread made on the GUI thread until the tile's task starts
// it. When the task never runs (the tile went away first), the thread is
// deleted unstarted, through the event loop of the thread it belongs to.
class PendingUpdater {
 public:
  explicit PendingUpdater(QThread* thread) : thread_(thread) {}
  ~PendingUpdater() {
    if (thread_) thread_->deleteLater();
  }
  PendingUpdater(const PendingUpdater&) = delete;
  PendingUpdater& operator=(const PendingUpdater&) = delete;

  void start() {
    QThread* thread = thread_;
    thread_ = nullptr;
    if (thread) thread->start();
  }

 private:
  QThread* thread_;
};

}  // namespace

// ---------------------------------------------------------------------------
// UVC (USB-controller) updates

void Camera::runUVCUpdater(QString url) {
  if (!firmwareUpdateAllowed(&Camera::uVCDownloaderFinished, -1)) return;
  spdlog::info("[{}] Start to download uvc firmware {}", cameraIdx,
               firmwareManifest.value(QStringLiteral("uvc"))
                   .toObject()
                   .value(QStringLiteral("version"))
                   .toString()
                   .toStdString());
  startFirmwareDownload(url, dataFolder() + QStringLiteral("/uvc"), QStringLiteral("Cx3UvcCamera.img"),
                        &Camera::uvcDownloaderReplyProgress, &Camera::uvcDownloaderFinished,
                        &Camera::uvcDownloaderFailed);
}

void Camera::uvcDownloaderReplyProgress(qlonglong, qlonglong, double progress) {
  emit uVCDownloaderReplyProgress(utils::downloadProgressText(progress));
}

void Camera::uvcDownloaderFailed() {
  spdlog::info("[{}] Download UVC firmware failed!", cameraIdx);
  emit uVCDownloaderFinished(-1);
}

void Camera::uvcDownloaderFinished(const QString& path) {
  emit uVCDownloaderFinished(0);
  auto pending = std::make_shared<PendingUpdater>(createUVCUpdater(path, false));
  runTask([this, pending] {
    stopCapture();
    spdlog::info("[{}] Start update UVC firmware", cameraIdx);
    pending->start();
  });
}

void Camera::manualRunUVCUpdater(QString path) {
  if (!firmwareUpdateAllowed(&Camera::uVCUpdaterFinished, 1)) return;
  auto pending = std::make_shared<PendingUpdater>(createUVCUpdater(path, false));
  runTask([this, pending] {
    stopCapture();
    pending->start();
  });
}

void Camera::rescueUVC(QString path) {
  if (!firmwareUpdateAllowed(&Camera::uVCUpdaterFinished, 1)) return;
  // The camera is already in its programming state: no stop, no program mode.
  createUVCUpdater(path, true)->start();
}

void Camera::retryUVCDownloader() {
  if (!firmwareUpdateAllowed(&Camera::uVCUpdaterFinished, 1)) return;
  if (lastUVCImage.isEmpty()) {
    spdlog::error("[{}] No UVC firmware update to retry", cameraIdx);
    emit uVCUpdaterFinished(1);
    return;
  }
  // As a rescue, with the image of the update that failed.
  createUVCUpdater(lastUVCImage, true)->start();
}

UVCUpdaterThread* Camera::createUVCUpdater(const QString& path, bool rescue) {
  lastUVCImage = path;
  auto* thread = new UVCUpdaterThread(handle, adapter);
  connect(thread, &UVCUpdaterThread::uvcUpdaterReplyProgress, this, &Camera::onUVCUpdaterReplyProgress,
          Qt::QueuedConnection);
  connect(thread, &UVCUpdaterThread::uvcUpdaterFinished, this, &Camera::onUVCUpdaterFinished,
          Qt::QueuedConnection);
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->setFirmwarePath(path);
  thread->setRescueMode(rescue);
  return thread;
}

void Camera::onUVCUpdaterReplyProgress(int progress) { emit uVCUpdaterReplyProgress(progress); }

void Camera::onUVCUpdaterFinished(int err) { runClosingTask(err, &Camera::uVCUpdaterFinished); }

// ---------------------------------------------------------------------------
// Sensor updates (ISP boot data, QAMS module firmware)

void Camera::runISPUpdater(QString url) {
  if (!firmwareUpdateAllowed(&Camera::iSPDownloaderFinished, -1)) return;
  spdlog::info("[{}] Start to download sensor firmware", cameraIdx);
  startFirmwareDownload(url, dataFolder() + QStringLiteral("/isp/"), QStringLiteral("bootdata.bin"),
                        &Camera::ispDownloaderReplyProgress, &Camera::ispDownloaderFinished,
                        &Camera::ispDownloaderFailed);
}

void Camera::ispDownloaderReplyProgress(qlonglong, qlonglong, double progress) {
  emit iSPDownloaderReplyProgress(utils::downloadProgressText(progress));
}

void Camera::ispDownloaderFailed() {
  spdlog::info("[{}] Download sensor firmware failed!", cameraIdx);
  emit iSPDownloaderFinished(-1);
}

void Camera::ispDownloaderFinished(const QString& path) {
  // A downloaded file gets the same checks as a local one.
  const int refused = checkSensorFile(path);
  if (refused != 0) {
    emit iSPDownloaderFinished(0);
    rejectSensorFile(refused);
    return;
  }
  startSensorUpdate(path);
  emit iSPDownloaderFinished(0);
  spdlog::info("[{}] Start update sensor firmware", cameraIdx);
}

void Camera::manualRunISPUpdater(QString path) {
  if (!firmwareUpdateAllowed(&Camera::iSPUpdaterFinished, -1)) return;
  const int refused = checkSensorFile(path);
  if (refused != 0) {
    rejectSensorFile(refused);
    return;
  }
  startSensorUpdate(path);
}

int Camera::checkSensorFile(const QString& path) {
  QString product;
  bool isQAMS = false;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    product = info->headerProductName;
    isQAMS = info->isQAMS;
  }
  // The library's reader of a QAMS file's header reads nothing from a file
  // it would not flash, so a damaged file of this product is told from
  // another product's by the names the file's headers give as they stand.
  const bool named = firmwareMatchesCamera(path) ||
                     (!product.isEmpty() && SensorUpdaterThread::productNamesInFile(path).contains(product));
  if (!named) return -5;
  // The updater's own check, made before the controls are reset and the
  // stream is stopped: a file it would refuse leaves the camera as it is.
  if (!SensorUpdaterThread::checkFirmwareFile(adapter, path, isQAMS))
    return SensorUpdaterThread::kRefusedFile;
  return 0;
}

bool Camera::firmwareMatchesCamera(const QString& path) {
  const QByteArray file = path.toUtf8();
  QStringList names;
  OpHeader header{};
  if (OptavosdkAdapter::callOr(-1, adapter->fpOcGetBootdataHeaderFromFile, &header, file.constData()) >= 0)
    names.append(utils::fieldText(header.productName));
  OpHeaderV3 headerV3{};
  if (OptavosdkAdapter::callOr(-1, adapter->fpOcGetBootdataHeaderV3FromFile, &headerV3, file.constData()) >=
      0)
    names.append(utils::fieldText(headerV3.productName));
  OpHeaderV3 qamsHeader{};
  if (OptavosdkAdapter::callOr(-1, adapter->fpOcGetQAMSBootdataHeaderV3FromFile, &qamsHeader,
                               file.constData()) >= 0)
    names.append(utils::fieldText(qamsHeader.productName));

  QString product;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    product = info->headerProductName;
  }
  // An unreadable file and a camera without a product name never match.
  return !product.isEmpty() && names.contains(product);
}

void Camera::startSensorUpdate(const QString& path) {
  bool isMipi = false;
  bool isQAMS = false;
  bool resetUvc = false;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    isMipi = info->isMipi;
    isQAMS = info->isQAMS;
    const std::string uvcVersion(info->uvcFirmwareVersion,
                                 qstrnlen(info->uvcFirmwareVersion, sizeof info->uvcFirmwareVersion));
#ifdef OPTAVO_DEMO_BUILD
    // The demo resets by the camera's name alone, MIPI or not.
    resetUvc = (info->name.contains(QLatin1String("JMR")) || info->name.contains(QLatin1String("JLI"))) &&
               utils::versionCompare(uvcVersion, "23.12.01") >= 0;
#else
    resetUvc = !isMipi && utils::versionCompare(uvcVersion, "23.12.01") >= 0;
#endif
  }
  auto* thread = new SensorUpdaterThread(handle, adapter, resetUvc, isQAMS, isMipi);
  connect(thread, &SensorUpdaterThread::sensorUpdaterReplyProgress, this,
          &Camera::onSenosrUpdaterReplyProgress, Qt::QueuedConnection);
  connect(thread, &SensorUpdaterThread::sensorUpdaterFinished, this, &Camera::onSensorUpdaterFinished,
          Qt::QueuedConnection);
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->setFirmwarePath(path);

  auto pending = std::make_shared<PendingUpdater>(thread);
  runTask([this, pending, isMipi] {
#ifdef OPTAVO_DEMO_BUILD
    // The demo keeps the controls as they are, closes the pipeline itself
    // (its stop request leaves it running) and sets the smallest format
    // directly; without one the update ends before any flashing, with the
    // camera still open.
    stopCapture();
    if (!isMipi) {
      OptavosdkAdapter::callOr(-1, adapter->fpOcGstClose, handle);
      utils::OpFormat format{};
      if (getMiniFormat(format) < 0 ||
          OptavosdkAdapter::callOr(-1, adapter->fpOcSetCaptureFormat, handle, format) < 0) {
        report([this] { emit iSPUpdaterFinished(-1); });
        return;
      }
      std::lock_guard<std::mutex> lock(stateMutex);
      currentFormat = format;
    }
    pending->start();
  });
#else
    // The public resets stand back while a task of the tile runs.
    resetUVCDefault();
    resetISPDefault();
    stopCapture();
    // A USB camera streams its smallest mode while its sensor is written.
    if (!isMipi) {
      utils::OpFormat format{};
      {
        std::lock_guard<std::mutex> lock(stateMutex);
        format = currentFormat;
      }
      getMiniFormat(format);
      {
        std::lock_guard<std::mutex> lock(stateMutex);
        currentFormat = format;
      }
      setFormat(format);
    }
    pending->start();
  });
#endif
}

void Camera::onSenosrUpdaterReplyProgress(int progress) { emit iSPUpdaterReplyProgress(progress); }

void Camera::onSensorUpdaterFinished(int err) { runClosingTask(err, &Camera::iSPUpdaterFinished); }

// ---------------------------------------------------------------------------
// Helpers

void Camera::startFirmwareDownload(const QString& url, const QString& folder, const QString& fileName,
                                   void (Camera::*progress)(qlonglong, qlonglong, double),
                                   void (Camera::*finished)(const QString&), void (Camera::*failed)()) {
  // The tool releases itself once it has reported.
  auto* tool = new DownloadTool(url, folder, fileName, this);
  connect(tool, &DownloadTool::sigProgress, this, progress);
  connect(tool, &DownloadTool::sigDownloadFinished, this, finished);
  connect(tool, &DownloadTool::sigDownloadFailed, this, failed);
  tool->startDownload();
}

void Camera::runClosingTask(int err, void (Camera::*finished)(int)) {
#ifdef OPTAVO_DEMO_BUILD
  // The demo ends an update on the GUI thread: it closes the camera, logs a
  // success (a UVC result of 0 or less) and nothing else.
  const bool success = finished == &Camera::uVCUpdaterFinished ? err <= 0 : err == 0;
  closeCamera();
  if (success) spdlog::info("[{}] Update successful!", cameraIdx);
  emit(this->*finished)(err);
#else
  runTask([this, err, finished] {
    closeCamera();
    if (err != 0)
      spdlog::error("[{}] Update error!", cameraIdx);
    else
      spdlog::info("[{}] Update successful!", cameraIdx);
    emit(this->*finished)(err);
  });
#endif
}

void Camera::rejectSensorFile(int err) {
  emit iSPUpdaterFinished(err);
  if (err == -5)
    spdlog::error("[{}] The firmware file does not match the device. Please verify that the file is correct.",
                  cameraIdx);
}

int Camera::getMiniFormat(utils::OpFormat& format) {
  std::lock_guard<std::mutex> lock(stateMutex);
  utils::OpFormat best{};
  best.width = 65535;
  best.height = 65535;
  bool mjpgSeen = false;
  for (const utils::OpFormat& entry : formatList) {
    if (entry.format == ::OP_FORMAT_NONE) continue;
    const bool smaller = entry.height < best.height && entry.width < best.width;
    if (entry.format == ::OP_FORMAT_MJPG) {
      if (!mjpgSeen || smaller) best = entry;
      mjpgSeen = true;
    } else if (!mjpgSeen && smaller) {
      best = entry;
    }
  }
  if (best.height == 65535 || isBusyProductId(info->productId)) return -1;
  format = best;
  return 0;
}

bool Camera::firmwareUpdateAllowed(void (Camera::*refused)(int), int err) {
  if (!adapter || !handle) return false;
  if (taskPending()) {
    spdlog::error("[{}] The camera is busy; the firmware update was not started", cameraIdx);
    // The window has already shown its progress and locked the controls: the
    // failure result ends that as any failed update does.
    emit(this->*refused)(err);
    return false;
  }
  return true;
}
