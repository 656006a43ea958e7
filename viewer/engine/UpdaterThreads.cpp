#include "UpdaterThreads.h"

#include <QCoreApplication>
#include <QFile>

#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "firmware/FirmwareFile.h"
#include "firmware/Fx3Image.h"

namespace {

// FX3_FW_TARGET values: where a USB-controller image goes.
constexpr FX3_FW_TARGET kTargetRam = static_cast<FX3_FW_TARGET>(1);
constexpr FX3_FW_TARGET kTargetSpiFlash = static_cast<FX3_FW_TARGET>(3);
const char kDamaged[] = "The firmware file is damaged or incomplete";

// Guards the default pauses.
std::mutex sleeperMutex;

FirmwareUpdaterThread::Sleeper& defaultSleeper() {
  static FirmwareUpdaterThread::Sleeper sleeper;
  return sleeper;
}

// Reads the file whole, or its first `limit` + 1 bytes when it is larger, so
// that a check sees that it is too large without holding all of it. False
// when it cannot be opened or read.
bool readFirmwareFile(const QString& path, qint64 limit, QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  bytes = file.read(limit + 1);
  return file.error() == QFileDevice::NoError;
}

const uint8_t* bytesOf(const QByteArray& bytes) {
  return reinterpret_cast<const uint8_t*>(bytes.constData());
}

// Logs why a firmware file is refused, after the line that says it is.
void logRefused(const QString& path, const char* reason) {
  spdlog::error(kDamaged);
  spdlog::error("{}: {}", path.toStdString(), reason);
}

}  // namespace

// ---------------------------------------------------------------------------
// FirmwareUpdaterThread

FirmwareUpdaterThread::FirmwareUpdaterThread(utils::OptavoCam* cameraHandle, OptavosdkAdapter* sdkAdapter)
    : camera(cameraHandle), adapter(sdkAdapter), running(RunningUpdaters::take()) {
  std::lock_guard<std::mutex> lock(sleeperMutex);
  sleeper = defaultSleeper();
  if (!sleeper) sleeper = [](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); };
}

// Deleted only after QThread::finished (deleteLater); a thread that never ran
// releases its count here.
FirmwareUpdaterThread::~FirmwareUpdaterThread() = default;

void FirmwareUpdaterThread::setSleeper(Sleeper pauses) { sleeper = std::move(pauses); }

void FirmwareUpdaterThread::setDefaultSleeper(Sleeper pauses) {
  std::lock_guard<std::mutex> lock(sleeperMutex);
  defaultSleeper() = std::move(pauses);
}

void FirmwareUpdaterThread::setFirmwarePath(QString _path) { firmwarePath = std::move(_path); }

void FirmwareUpdaterThread::pause(int milliseconds) const { sleeper(milliseconds); }

int FirmwareUpdaterThread::runningUpdaters() { return RunningUpdaters::count(); }

bool FirmwareUpdaterThread::waitForRunningUpdaters(int milliseconds) {
  if (milliseconds < 0) {
    RunningUpdaters::waitForAll();
    return true;
  }
  return RunningUpdaters::waitFor(milliseconds);
}

// ---------------------------------------------------------------------------
// UVCUpdaterThread

UVCUpdaterThread::UVCUpdaterThread(utils::OptavoCam* cameraHandle, OptavosdkAdapter* sdkAdapter)
    : FirmwareUpdaterThread(cameraHandle, sdkAdapter) {}

QString UVCUpdaterThread::bootProgrammerPath() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/driver/CyBootProgrammer.img");
}

void UVCUpdaterThread::setRescueMode(bool mode) { rescueMode = mode; }

void UVCUpdaterThread::run() {
  const int err = update();
  // The run counts as ended before the result is reported, so that whoever
  // acts on the result sees no updater running.
  runEnded();
  emit uvcUpdaterFinished(err);
}

bool UVCUpdaterThread::checkFirmwareImage() const {
  QByteArray image;
  if (!readFirmwareFile(firmwarePath, static_cast<qint64>(optavo::fx3::kMaxImageSize), image)) {
    logRefused(firmwarePath, "The file cannot be read");
    return false;
  }
  optavo::fx3::ImageLayout layout;
  const optavo::fx3::ImageStatus status =
      optavo::fx3::checkWholeImage(bytesOf(image), static_cast<size_t>(image.size()), layout);
  if (status == optavo::fx3::ImageStatus::Ok) return true;
  logRefused(firmwarePath, optavo::fx3::imageStatusText(status));
  return false;
}

int UVCUpdaterThread::update() {
  // Nothing is switched or written before the whole image is known to be
  // one the library would write: a camera taken into program mode for a
  // file that is no image is out of service for nothing.
  if (!checkFirmwareImage()) return kRefusedFile;
  if (!rescueMode) {
    emit uvcUpdaterReplyProgress(35);
    spdlog::info("Camera switch to program mode");
    if (OptavosdkAdapter::callOr(-1, adapter->fpOcGotoProgramMode, camera) < 0) {
      spdlog::error("Can't switch camera to program mode");
      return 1;
    }
    pause(5000);
  }

  emit uvcUpdaterReplyProgress(60);
  spdlog::info("Retrieving UVC firmware...");
  const QByteArray image = firmwarePath.toUtf8();
  if (OptavosdkAdapter::callOr(-1, adapter->fpOcStartFWDownload, kTargetSpiFlash, image.constData()) != 0) {
    // Writing the flash needs the flash programmer in the controller's RAM.
    const QByteArray bootProgrammer = bootProgrammerPath().toUtf8();
    if (OptavosdkAdapter::callOr(-1, adapter->fpOcStartFWDownload, kTargetRam, bootProgrammer.constData()) <
        0) {
      spdlog::error("Can't retrieve CyBoot firmware to RAM");
      return 1;
    }
    pause(1000);
    if (OptavosdkAdapter::callOr(-1, adapter->fpOcStartFWDownload, kTargetSpiFlash, image.constData()) < 0) {
      spdlog::error("For downloading firmware image to SPI ,first download Flash Programmer image into RAM");
      spdlog::error("Flash Programmer device is required for downloading image to SPI ");
      spdlog::error("Flash Programmer image is available in <SuiteUSB Install Path>\\bin directory");
      return 1;
    }
  }

  spdlog::info("Camera switch back to normal mode");
  spdlog::info("Please wait...");
  emit uvcUpdaterReplyProgress(100);
  return 0;
}

// ---------------------------------------------------------------------------
// SensorUpdaterThread

SensorUpdaterThread::SensorUpdaterThread(utils::OptavoCam* cameraHandle, OptavosdkAdapter* sdkAdapter,
                                         bool reset, bool qams, bool mipi)
    : FirmwareUpdaterThread(cameraHandle, sdkAdapter), resetUvc(reset), isQAMS(qams), isMipi(mipi) {}

void SensorUpdaterThread::run() {
  const int err = update();
  runEnded();
  emit sensorUpdaterFinished(err);
}

bool SensorUpdaterThread::checkFirmwareFile(OptavosdkAdapter* adapter, const QString& path, bool isQAMS) {
  // A QAMS firmware file: the library's reader of its boot-data header
  // refuses every file that the module's updates would refuse.
  if (isQAMS) {
    const QByteArray file = path.toUtf8();
    OpHeaderV3 header{};
    if (OptavosdkAdapter::callOr(-1, adapter->fpOcGetQAMSBootdataHeaderV3FromFile, &header,
                                 file.constData()) >= 0)
      return true;
    logRefused(path, "The library reads no complete QAMS firmware file from it");
    return false;
  }

  // A boot-data image: the library's own check of an image it is given to
  // write, made before the EEPROM is erased.
  QByteArray image;
  if (!readFirmwareFile(path, static_cast<qint64>(optavo::kEepromSize), image)) {
    logRefused(path, "The file cannot be read");
    return false;
  }
  const optavo::BootImageCheck check =
      optavo::checkBootdataImage(bytesOf(image), static_cast<size_t>(image.size()));
  if (check == optavo::BootImageCheck::Ok) return true;
  const char* reason = optavo::bootImageCheckText(check);
  logRefused(path, reason ? reason : "Bootdata is empty");
  return false;
}

QStringList SensorUpdaterThread::productNamesInFile(const QString& path) {
  QByteArray file;
  if (!readFirmwareFile(path, static_cast<qint64>(optavo::kQamsFileMax), file)) return {};
  QStringList names;
  for (const std::string& name :
       optavo::firmwareProductNames(bytesOf(file), static_cast<size_t>(file.size())))
    names.append(QString::fromStdString(name));
  return names;
}

int SensorUpdaterThread::update() {
  const QByteArray path = firmwarePath.toUtf8();
  // Runs one library call; a negative result is logged with `error` and ends
  // the update with that result.
  const auto failed = [](int result, const char* error) {
    if (result < 0) spdlog::error(error);
    return result < 0;
  };

#ifdef OPTAVO_DEMO_BUILD
  // The demo takes the boot-loader path for every QAMS module, on a MIPI
  // port or behind USB.
  const bool bootLoaderPath = isQAMS;
#else
  const bool bootLoaderPath = isQAMS && isMipi;
#endif
  spdlog::info(bootLoaderPath ? "Start update QAMS firmware" : "Start update sensor firmware");
  // Nothing is switched, erased or written before the whole file is known
  // to be a complete firmware file; a refused file ends with its own result,
  // so that the windows name the file and not the camera.
  if (!checkFirmwareFile(adapter, firmwarePath, isQAMS)) return kRefusedFile;
  int result = 0;

  if (bootLoaderPath) {
    spdlog::info("Retrieving QAMS bootdata...");
    emit sensorUpdaterReplyProgress(55);
    result = OptavosdkAdapter::callOr(-1, adapter->fpOcSetBslMode, camera, static_cast<BSL_MODE>(1));
    if (failed(result, "Can't set BSL_MODE to Boostrap")) return result;
    emit sensorUpdaterReplyProgress(82);
    result = OptavosdkAdapter::callOr(-1, adapter->fpOcFlashQAMSFirmware, camera, path.constData(), 0, 1, 0);
    if (failed(result, "Can't retrieve QAMS bootdata")) return result;
    result = OptavosdkAdapter::callOr(-1, adapter->fpOcSetBslMode, camera, static_cast<BSL_MODE>(0));
    if (failed(result, "Can't set BSL_MODE to normal")) return result;
  } else {
    spdlog::info("Cleaning ISP bootdata...");
    emit sensorUpdaterReplyProgress(55);
    result = OptavosdkAdapter::callOr(-1, adapter->fpOcClearISPBootdata, camera);
    if (failed(result, "Can't clean ISP bootdata")) return result;
    emit sensorUpdaterReplyProgress(82);
    spdlog::info("Retrieving ISP bootdata...");
    result = OptavosdkAdapter::callOr(-1, adapter->fpOcDownloadBootdata, camera, path.constData());
    if (failed(result, "Can't retrieve ISP bootdata")) return result;
  }

  // A plain MIPI module keeps no on-sensor profile; the results do not fail
  // the update.
  if (!isMipi || isQAMS) {
    OptavosdkAdapter::callOr(-1, adapter->fpOcGotoSaveOSPProfile, camera, kOspSave);
    OptavosdkAdapter::callOr(-1, adapter->fpOcGotoSaveOSPProfile, camera, kOspDisable);
  }

  if (resetUvc) {
    spdlog::info("Reset UVC...");
    result = OptavosdkAdapter::callOr(-1, adapter->fpOcResetUVC, camera);
    if (failed(result, "Can't reset UVC")) return result;
  }

  emit sensorUpdaterReplyProgress(100);
  pause(3000);
  return 0;
}
