#include "UpdaterThreads.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// FX3_FW_TARGET values: where a USB-controller image goes.
constexpr FX3_FW_TARGET kTargetRam = static_cast<FX3_FW_TARGET>(1);
constexpr FX3_FW_TARGET kTargetSpiFlash = static_cast<FX3_FW_TARGET>(3);
// The boot-data EEPROM of an AP1302 camera: two 64 KiB halves.
constexpr quint64 kBootdataStorage = 0x20000;

// Guards the default pauses.
std::mutex sleeperMutex;

FirmwareUpdaterThread::Sleeper& defaultSleeper() {
  static FirmwareUpdaterThread::Sleeper sleeper;
  return sleeper;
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

int UVCUpdaterThread::update() {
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

int SensorUpdaterThread::checkFirmwareFile(const QByteArray& path) const {
  // A QAMS firmware file: the library's reader of its boot-data header
  // refuses every file that the module's updates would refuse.
  if (isQAMS) {
    OpHeaderV3 header{};
    const int result =
        OptavosdkAdapter::callOr(-1, adapter->fpOcGetQAMSBootdataHeaderV3FromFile, &header, path.constData());
    return result < 0 ? result : 0;
  }

  // A boot-data image: its header, of the version its first byte names,
  // says how long the image is (content offset + content length).
  OpHeader header{};
  int result =
      OptavosdkAdapter::callOr(-1, adapter->fpOcGetBootdataHeaderFromFile, &header, path.constData());
  if (result < 0) return result;
  quint64 headerSize = 0;
  quint64 contentEnd = 0;
  if (header.headerVersion == 1 || header.headerVersion == 2) {
    headerSize = sizeof(OpHeader);
    contentEnd = quint64{header.contentOffset} + header.contentLength;
  } else if (header.headerVersion == 3) {
    OpHeaderV3 headerV3{};
    result =
        OptavosdkAdapter::callOr(-1, adapter->fpOcGetBootdataHeaderV3FromFile, &headerV3, path.constData());
    if (result < 0) return result;
    headerSize = sizeof(OpHeaderV3);
    contentEnd = quint64{headerV3.contentOffset} + headerV3.contentLength;
  } else {
    return -1;
  }
  const QFileInfo file(QString::fromUtf8(path));
  const quint64 size = file.isFile() ? static_cast<quint64>(file.size()) : 0;
  if (size < headerSize || size != contentEnd || size > kBootdataStorage) return -1;
  return 0;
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
  // to be a complete firmware file.
  int result = checkFirmwareFile(path);
  if (failed(result, "The firmware file is damaged or incomplete")) return result;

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
