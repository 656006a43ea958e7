#include "Camera.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSettings>
#include <QThread>
#include <QVariantList>
#include <QtGlobal>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <string>
#include <utility>

namespace {

#ifdef OPTAVO_DEMO_BUILD
// The demo knows fewer of the maker's series: the same words mark a camera
// in the device list and by its own name, and only "QAMS" a QAMS module.
const QStringList kListMarkers{QStringLiteral("Optavo"), QStringLiteral("JMR-"), QStringLiteral("JLI-"),
                               QStringLiteral("QAMI"), QStringLiteral("QAMS")};
const QStringList kModelMarkers = kListMarkers;
const QStringList kQamsMarkers{QStringLiteral("QAMS")};

// The I2C client names of the sensors on each tile's position: four tables
// (two bus pairs, two address ranges), searched in this order.
constexpr int kClientNameTables = 4;
constexpr const char* kI2cClientNames[utils::kTiles][kClientNameTables] = {
    {"20-003c", "9-003c", "20-0048", "9-0048"},   {"20-003d", "9-003d", "20-0049", "9-0049"},
    {"20-003e", "9-003e", "20-004a", "9-004a"},   {"20-003f", "9-003f", "20-004b", "9-004b"},
    {"21-003c", "10-003c", "21-0048", "10-0048"}, {"21-003d", "10-003d", "21-0049", "10-0049"},
    {"21-003e", "10-003e", "21-004a", "10-004a"}, {"21-003f", "10-003f", "21-004b", "10-004b"},
};

// Whether `text` holds `clientName` as a whole bus-address pair: a plain
// case-sensitive match that no digit or hexadecimal letter precedes or
// follows, so that "9-003c" is not found in "19-003c" or "9-003c1".
bool holdsClientName(const QString& text, const QString& clientName) {
  const auto isHex = [](QChar c) {
    return c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
  };
  for (qsizetype at = text.indexOf(clientName); at >= 0; at = text.indexOf(clientName, at + 1)) {
    const qsizetype end = at + clientName.size();
    if ((at == 0 || !isHex(text[at - 1])) && (end == text.size() || !isHex(text[end]))) return true;
  }
  return false;
}
#else
// Texts of a device-list display name that mark one of the maker's cameras.
const QStringList kListMarkers{QStringLiteral("Optavo"), QStringLiteral("JMR-"), QStringLiteral("JMS-"),
                               QStringLiteral("JLK-"),   QStringLiteral("JLI-"), QStringLiteral("QAMI"),
                               QStringLiteral("QAMS")};
// Texts of the camera's own name that mark one of the maker's cameras, and
// those of the QAMS series.
const QStringList kModelMarkers{QStringLiteral("Optavo"), QStringLiteral("JMR"), QStringLiteral("JMS"),
                                QStringLiteral("JLK"),    QStringLiteral("JLI"), QStringLiteral("QAMI"),
                                QStringLiteral("QAMS")};
const QStringList kQamsMarkers{QStringLiteral("QAMS"), QStringLiteral("JLK"), QStringLiteral("JMS")};
#endif
// Product ids of a maker's camera that another program holds.
const QStringList kBusyProductIds{QStringLiteral("ffff"), QStringLiteral("FFFF"), QStringLiteral("0000")};
// The first header and bridge firmware that carry an on-sensor profile.
constexpr const char* kOspFirstVersion = "23.12.01";
constexpr int kStopWaitMs = 6000;
constexpr int kDestroyWaitMs = 5000;
constexpr qint64 kRequestRepeatMs = 50;

bool containsAny(const QString& text, const QStringList& markers) {
  for (const QString& marker : markers)
    if (text.contains(marker, Qt::CaseSensitive)) return true;
  return false;
}

QJsonObject emptyDeviceList() {
  return QJsonObject{{QStringLiteral("id"), QJsonArray()},
                     {QStringLiteral("name"), QJsonArray()},
                     {QStringLiteral("location"), QJsonArray()}};
}

// The name shown in the device drop-down: two identical cameras on different
// connectors, or with different serial numbers, get different names.
QString listedName(const utils::DeviceListData& entry) {
  QString name = QString::fromStdString(entry.name);
  const int bracket = name.lastIndexOf(QLatin1Char('('));
  if (bracket < 0) return name;
  const QString port = QString::fromStdString(entry.port);
  const QString serial = QString::fromStdString(entry.serialNumber);
  if (!port.isEmpty())
    name.insert(bracket, QLatin1Char('-') + port);
  else if (serial.size() > 16)
    name.insert(bracket, QLatin1Char('-') + serial.right(5));
  return name;
}

}  // namespace

Camera::Camera(int tileIndex, OptavosdkAdapter* libraryAdapter, ProfileController* profiles, QObject* parent)
    : QObject(parent), cameraIdx(tileIndex), adapter(libraryAdapter), profileController(profiles) {
  if (adapter)
    handle = OptavosdkAdapter::callOr<utils::OptavoCam*>(nullptr, adapter->fpOcCreateOptavoCamDevice);
  info = std::make_unique<utils::CameraInfo>();
  renderer = new CameraFrameRenderer(cameraIdx);
  renderer->setParent(this);
  captureThread = new CameraCaptureThread(handle, adapter, renderer, formatNames, fps, cameraIdx);
  // Named so that a thread list (top -H, /proc) shows each tile's capture.
  captureThread->setObjectName(QStringLiteral("capture-%1").arg(cameraIdx));
  connect(captureThread, &QThread::finished, this, &Camera::onCameraClosed, Qt::QueuedConnection);
  connect(captureThread, &CameraCaptureThread::RecordBroke, this, &Camera::onRecordBroke,
          Qt::QueuedConnection);
  // Both reach the GUI thread through its event queue, like the tasks'
  // reports. The first-frame report carries the run it belongs to, so that
  // the report of a stream already being ended is dropped; the status is
  // posted at the moment the thread decides it.
  connect(
      captureThread, &CameraCaptureThread::CameraInit, this,
      [this] {
        const unsigned run = streamRun;
        QMetaObject::invokeMethod(
            this,
            [this, run] {
              if (run == liveRun.load()) onCameraInit();
            },
            Qt::QueuedConnection);
      },
      Qt::DirectConnection);
  connect(
      captureThread, &CameraCaptureThread::CameraStatusChanged, this,
      [this](utils::OP_CAM_STATUS value) { postStatus(value); }, Qt::DirectConnection);
}

Camera::~Camera() {
  if (!endThreads()) {
    // Deleted all the same (the program leaves such a camera alone): the
    // thread uses the camera, so it is waited for, however long it takes.
    captureThread->wait();
  }
  delete captureThread;
}

bool Camera::endThreads() {
  // A photo takes the shown frame from the renderer and may ask the capture
  // thread for a raw frame: both go below.
  finishPhotos(QDeadlineTimer(kPhotoWaitMs));
  tasks.clearQueued();
  const auto endInTime = [this] {
    bool finished = true;
    if (endCaptureThread(true, kDestroyWaitMs, &finished) && !finished) {
      // Never killed: a thread stopped mid-call may hold a lock (the
      // library's, the allocator's) that nothing would release again. It
      // has been asked to close and ends when its call returns.
      qWarning("Thread did not finish in time, leaving it running");
      return false;
    }
    return true;
  };
  if (!endInTime()) return false;
  // A task that was running may have been waiting for that thread, or may
  // start a new stream before it ends.
  tasks.drain();
  return endInTime();
}

// --- Device list and device switch

void Camera::getDeviceList() {
  if (!adapter || !handle) {
    emit deviceListChanged(emptyDeviceList());
    return;
  }
  if (taskPending()) {
    // The list is always emitted, and an empty one would show the no-camera
    // screen while the tile is only busy.
    emit deviceListChanged(lastDeviceList.isEmpty() ? emptyDeviceList() : lastDeviceList);
    return;
  }
  std::vector<utils::DeviceListData> list;
  if (OptavosdkAdapter::callOr(-1, adapter->fpOcGetVideoDeviceListWithLocation, handle, list) < 0)
    spdlog::error("[{}] Get Device list failed", cameraIdx);

  QJsonArray ids, names, locations;
  QJsonArray otherIds, otherNames, otherLocations;
  for (size_t i = 0; i < list.size(); ++i) {
    const utils::DeviceListData& entry = list[i];
    const QString displayName = QString::fromStdString(entry.name);
    const QString location = QString::fromStdString(entry.devicePath);
    if (containsAny(displayName, kListMarkers)) {
      ids.append(static_cast<int>(i));
      names.append(listedName(entry));
      locations.append(location);
    } else {
      otherIds.append(static_cast<int>(i));
      otherNames.append(displayName);
      otherLocations.append(location);
    }
  }
  for (int i = 0; i < otherIds.size(); ++i) {
    ids.append(otherIds[i]);
    names.append(otherNames[i]);
    locations.append(otherLocations[i]);
  }
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    deviceList = std::move(list);
  }
  lastDeviceList = QJsonObject{
      {QStringLiteral("id"), ids}, {QStringLiteral("name"), names}, {QStringLiteral("location"), locations}};
  emit deviceListChanged(lastDeviceList);
}

QString Camera::getDeviceNameFromList(int index) {
  std::lock_guard<std::mutex> lock(stateMutex);
  if (index < 0 || static_cast<size_t>(index) >= deviceList.size()) return {};
  const QString name = QString::fromStdString(deviceList[static_cast<size_t>(index)].name);
  const int bracket = name.lastIndexOf(QLatin1Char('('));
  return bracket < 0 ? name : name.left(bracket);
}

void Camera::setDeviceWithProfile(int deviceIndex, int profileIndex) {
  if (!adapter || !handle) return;
  postStatus(utils::OP_CAM_LOADING);
  getDeviceList();
#ifdef OPTAVO_DEMO_BUILD
  // The tile's own sensor position decides, not the caller's list position;
  // a tile whose camera is not in the list stays loading.
  Q_UNUSED(deviceIndex);
  if (!bindTileDevice()) return;
  runTask([this, profileIndex] {
    {
      std::lock_guard<std::mutex> lock(stateMutex);
      info->profileIndex = profileIndex;
    }
#else
  runTask([this, deviceIndex, profileIndex] {
    // Replaced here rather than on the GUI thread: no earlier task of the
    // tile can still be reading the old one.
    {
      std::lock_guard<std::mutex> lock(stateMutex);
      info = std::make_unique<utils::CameraInfo>();
      info->deviceIndex = deviceIndex;
      info->profileIndex = profileIndex;
    }
#endif
    closeCaptureThread();
    postStatus(utils::OP_CAM_LOADING);
    initCamera();
  });
}

#ifdef OPTAVO_DEMO_BUILD
void Camera::setDevice(int deviceIndex) { setDeviceWithProfile(deviceIndex, -1); }

QStringList Camera::i2cClientNames() const {
  QStringList names;
  if (cameraIdx < 0 || cameraIdx >= utils::kTiles) return names;
  for (const char* name : kI2cClientNames[cameraIdx]) names.append(QLatin1String(name));
  return names;
}

int Camera::findTileDevice() const {
  const QStringList names = i2cClientNames();
  std::lock_guard<std::mutex> lock(stateMutex);
  // The list order decides, then the table order within one entry.
  for (size_t i = 0; i < deviceList.size(); ++i) {
    const QString displayName = QString::fromStdString(deviceList[i].name);
    for (const QString& name : names)
      if (holdsClientName(displayName, name)) return static_cast<int>(i);
  }
  return -1;
}

bool Camera::bindTileDevice() {
  const int found = findTileDevice();
  std::lock_guard<std::mutex> lock(stateMutex);
  // A bound tile keeps its camera when a later list has no entry for it.
  if (found >= 0) info->deviceIndex = found;
  return info->deviceIndex >= 0;
}
#endif

void Camera::onApplicationClosed() {
  if (!captureThread->isRunning()) return;
  liveRun = 0;
  captureThread->setCameraClose();
}

// --- Start-up

void Camera::initCamera() {
  if (!adapter || !handle) return;
#ifdef OPTAVO_DEMO_BUILD
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    info->uid.clear();
    info->productId.clear();
  }
  using HeaderLines = QJsonArray;
#else
  using HeaderLines = QStringList;
#endif
  report([this] {
    emit uIdChanged(cameraIdx, QString());
    emit vendorIdChanged(cameraIdx, QString());
    emit productIdChanged(cameraIdx, QString());
    emit iSPVersionChanged(cameraIdx, QString());
    emit uVCVersionChanged(cameraIdx, QString());
    emit headerChanged(cameraIdx, HeaderLines());
  });

  const int opened = openCamera();
  if (opened < 0) {
    postStatus(utils::OP_CAM_STOP);
    return;
  }
  const bool isMipi = opened == 1;

  char nameBuffer[256] = {};
  QString name;
  if (OptavosdkAdapter::callOr(-1, adapter->fpOcGetOptavoCamDeviceName, handle, nameBuffer) < 0) {
    spdlog::error("[{}] Get Device name failed", cameraIdx);
#ifdef OPTAVO_DEMO_BUILD
    std::lock_guard<std::mutex> lock(stateMutex);
    info->name.clear();
#endif
  } else {
    nameBuffer[sizeof nameBuffer - 1] = '\0';
    name = QString::fromUtf8(nameBuffer);
    {
      std::lock_guard<std::mutex> lock(stateMutex);
      info->name = name;
    }
    spdlog::info("[{}] Camera name: {}", cameraIdx, name.toStdString());
  }
  report([this, isMipi] { emit isMipiChanged(cameraIdx, isMipi); });

  std::vector<utils::OpFormat> formats;
  if (OptavosdkAdapter::callOr(-1, adapter->fpOcGetCaptureFormatList, handle, formats) < 0) {
    spdlog::error("[{}] Can't get camera format list", cameraIdx);
    {
      std::lock_guard<std::mutex> lock(stateMutex);
      formatList.clear();
    }
    closeCamera();
    postStatus(utils::OP_CAM_STOP);
    return;
  }

  const utils::OpFormat* chosen = nullptr;
#ifdef OPTAVO_DEMO_BUILD
  // The demo starts every camera at 1280 x 720, in the first pixel format
  // the library lists for it.
  for (const utils::OpFormat& mode : formats) {
    if (mode.format != ::OP_FORMAT_NONE && mode.width == 1280 && mode.height == 720) {
      chosen = &mode;
      break;
    }
  }
#else
  // A stored value outside the list would read past it: MJPG, the default,
  // stands in for any such value.
  const int preferredSetting = QSettings().value(QStringLiteral("preferredFormat"), 0).toInt();
  const utils::OP_IMAGE_FORMAT preferred = preferredSetting >= 0 && preferredSetting < preferredFormats.size()
                                               ? preferredFormats[preferredSetting]
                                               : ::OP_FORMAT_MJPG;
  for (const utils::OpFormat& mode : formats) {
    if (mode.format == preferred) {
      chosen = &mode;
      break;
    }
  }
  if (!chosen) {
    for (const utils::OpFormat& mode : formats) {
      if (mode.format != ::OP_FORMAT_NONE) {
        chosen = &mode;
        break;
      }
    }
  }
#endif
  if (!chosen) {
    spdlog::error("[{}] Camera has no supported format", cameraIdx);
    {
      std::lock_guard<std::mutex> lock(stateMutex);
      formatList = formats;
    }
    closeCamera();
    postStatus(utils::OP_CAM_STOP);
    return;
  }

  const bool isOptavoCam = containsAny(name, kModelMarkers);
  const bool isQAMS = containsAny(name, kQamsMarkers);
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    formatList = formats;
    currentFormat = *chosen;
    info->isOptavoCam = isOptavoCam;
    info->isQAMS = isQAMS;
    info->uvcMode = !isMipi;
    activeProfile = QJsonObject();
  }

#ifdef OPTAVO_DEMO_BUILD
  // No information step: the identity, versions and header stay empty, so
  // the on-sensor profile gate below never opens and no product id marks
  // the camera busy.
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    info->controlISP = false;
  }
#else
  getCameraInfo();
#endif

  bool controlISP = false;
  QString headerVersion;
  std::string uvcFirmwareVersion;
  QString productId;
  int profileIndex = -1;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    controlISP = info->controlISP;
    headerVersion = info->headerVersion;
    uvcFirmwareVersion.assign(info->uvcFirmwareVersion,
                              strnlen(info->uvcFirmwareVersion, sizeof info->uvcFirmwareVersion));
    productId = info->productId;
    profileIndex = info->profileIndex;
  }
  report([this, isOptavoCam, controlISP] { emit isOptavoCamChanged(cameraIdx, isOptavoCam, controlISP); });

  if (isOptavoCam) {
    QStringList names;
    if (profileController) profileController->listProfilesName(name, names);

    const bool ospGate =
        utils::versionCompare(headerVersion.toStdString(), kOspFirstVersion) >= 0 &&
        (isQAMS || (!isMipi && utils::versionCompare(uvcFirmwareVersion, kOspFirstVersion) >= 0));
    const int ospStatus = ospGate ? OptavosdkAdapter::callOr(-1, adapter->fpOcCheckOSPProfile, handle) : -1;
    {
      std::lock_guard<std::mutex> lock(stateMutex);
      info->ospStatus = ospStatus;
    }
    if (ospStatus < 1) report([this] { emit ospProfileAvailableChanged(cameraIdx, false); });

    QJsonObject active;
    if (profileIndex != -1) {
      if (profileController && profileController->isAvailable(name, profileIndex)) {
        profileController->get(name, profileIndex, active);
        std::lock_guard<std::mutex> lock(stateMutex);
        pendingControls = true;
        activeProfile = active;
      }
      report([this, names, profileIndex] { emit profilesNameChanged(cameraIdx, names, profileIndex); });
      std::lock_guard<std::mutex> lock(stateMutex);
      info->profileIndex = -1;
    } else if (ospStatus < 1) {
      report([this, names] { emit profilesNameChanged(cameraIdx, names, -1); });
    } else {
      std::string text;
      if (OptavosdkAdapter::callOr(-1, adapter->fpOcGetOSPProfileConfig, handle, text) >= 0) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
        if (error.error != QJsonParseError::NoError) {
          spdlog::error("[{}] Load json profiles failed: {}", cameraIdx, error.errorString().toStdString());
        } else if (document.isObject()) {
          active = document.object();
          {
            std::lock_guard<std::mutex> lock(stateMutex);
            ospProfile = active;
            activeProfile = active;
          }
          report([this] { emit ospProfileAvailableChanged(cameraIdx, true); });
        }
      }
      report([this, names] { emit profilesNameChanged(cameraIdx, names, -1); });
    }

    if (!active.isEmpty()) {
      utils::OpFormat format = *chosen;
      getProfileOpFormat(active.value(QStringLiteral("CameraProfile")).toObject(), formats, format);
      std::lock_guard<std::mutex> lock(stateMutex);
      currentFormat = format;
      info->uvcMode = active.value(QStringLiteral("ControlMode")).toString() == QStringLiteral("UVC");
    }
  } else {
    report([this] { emit profilesNameChanged(cameraIdx, QStringList(), -1); });
  }

  getCameraFormat();

  if (isOptavoCam && isBusyProductId(productId)) {
    postStatus(utils::OP_CAM_OCCUPIED);
    return;
  }

  captureThread->setCameraInfo(isOptavoCam);
  utils::OpFormat start;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    start = currentFormat;
  }
  spdlog::info("[{}] Set format: width:{}, height:{}, framerate:{}, format:{}", cameraIdx, start.width,
               start.height, start.framerate, formatNames.value(start.format).toStdString());
  if (OptavosdkAdapter::callOr(-1, adapter->fpOcSetCaptureFormat, handle, start) < 0) {
    // The device stays open: a format change can still start it.
    spdlog::error("[{}] Can't set camera capture format", cameraIdx);
    postStatus(utils::OP_CAM_STOP);
    return;
  }
  captureThread->setFormat(start);
  startCaptureThread();
}

int Camera::openCamera() {
  if (!adapter || !handle) return -1;
  int deviceIndex = -1;
  QString name;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    deviceIndex = info->deviceIndex;
    name = info->name;
  }
  const int result = OptavosdkAdapter::callOr(-1, adapter->fpOcOpen, handle, deviceIndex);
  if (result < 0) {
    spdlog::error("[{}] Can't turn on camera: {}", cameraIdx, name.toStdString());
    return result;
  }
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (deviceIndex >= 0 && static_cast<size_t>(deviceIndex) < deviceList.size()) {
      const utils::DeviceListData& entry = deviceList[static_cast<size_t>(deviceIndex)];
      info->location = QString::fromStdString(entry.devicePath);
      info->label = QString::fromStdString(entry.name);
    }
    info->isMipi = result == 1;
  }
  spdlog::info("[{}] Turn on camera: {}", cameraIdx, name.toStdString());
  return result;
}

int Camera::closeCamera() {
  if (!adapter || !handle) return -1;
  if (OptavosdkAdapter::callOr(-1, adapter->fpOcClose, handle) < 0) {
#ifdef OPTAVO_DEMO_BUILD
    spdlog::info("[{}] Can't turn off camera", cameraIdx);
#else
    spdlog::error("[{}] Can't turn off camera", cameraIdx);
#endif
    return -1;
  }
  spdlog::info("[{}] Turn off camera", cameraIdx);
  return 0;
}

// --- Formats

int Camera::getProfileOpFormat(QJsonObject cameraProfile, std::vector<utils::OpFormat> formats,
                               utils::OpFormat& format) {
  const QString pixelFormat = cameraProfile.value(QStringLiteral("PixelFormat")).toString();
  const int framerate = cameraProfile.value(QStringLiteral("Framerate")).toInt();
  const int width = cameraProfile.value(QStringLiteral("Width")).toInt();
  const int height = cameraProfile.value(QStringLiteral("Height")).toInt();
  for (const utils::OpFormat& mode : formats) {
    if (formatNames.value(mode.format) == pixelFormat && mode.framerate == framerate && mode.width == width &&
        mode.height == height) {
      format = mode;
      return 0;
    }
  }
#ifndef OPTAVO_DEMO_BUILD
  spdlog::error("[{}] Not found profile format in formatlist, width:{}, height:{}, framerate:{}, format:{}",
                cameraIdx, width, height, framerate, pixelFormat.toStdString());
#endif
  return -1;
}

void Camera::getCameraFormat() {
  std::vector<utils::OpFormat> formats;
  utils::OpFormat current;
  bool uvcMode = true;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    formats = formatList;
    current = currentFormat;
    uvcMode = info->uvcMode;
  }
  QVariantMap map;
  for (size_t i = 0; i < formats.size(); ++i) {
    const utils::OpFormat& mode = formats[i];
    const QString name = formatNames.value(mode.format);
    // Modes without a pixel format the viewer shows are left out.
    if (mode.format == ::OP_FORMAT_NONE || name.isEmpty()) continue;
    const QString resolution = QStringLiteral("%1 x %2").arg(mode.width).arg(mode.height);
    QVariantMap resolutions = map.value(name).toMap();
    QVariantList modes = resolutions.value(resolution).toList();
    modes.append(QVariantMap{{QStringLiteral("formatIdx"), QString::number(i)},
                             {QStringLiteral("framerate"), QString::number(mode.framerate)}});
    resolutions.insert(resolution, modes);
    map.insert(name, resolutions);
  }
  report([this, map, current, uvcMode] {
    emit formatListChanged(cameraIdx, map);
    emit cameraFormatChanged(cameraIdx, uvcMode, formatNames.value(current.format), current.width,
                             current.height, static_cast<uint8_t>(current.framerate));
  });
}

void Camera::clickSetFormat(int deviceIndex, int formatIndex) {
  if (!adapter || !handle) return;
#ifdef OPTAVO_DEMO_BUILD
  Q_UNUSED(deviceIndex);
  if (!bindTileDevice()) return;
#endif
  utils::OpFormat format;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (formatIndex < 0 || static_cast<size_t>(formatIndex) >= formatList.size()) return;
    pendingFormat = true;
#ifndef OPTAVO_DEMO_BUILD
    info->deviceIndex = deviceIndex;
#endif
    currentFormat = formatList[static_cast<size_t>(formatIndex)];
    format = currentFormat;
  }
  runTask([this, format] {
    if (setFormat(format) == 0) startCaptureThread();
  });
}

int Camera::setFormat(utils::OpFormat format) {
  if (!adapter || !handle) return -1;
  postStatus(utils::OP_CAM_LOADING);
  bool finished = true;
  if (endCaptureThread(false, kStopWaitMs, &finished) && !finished) {
    // The device is not set up again under a thread that still reads it; the
    // thread has been asked to stop and ends when its call returns.
    spdlog::error("[{}] The stream did not stop in time, format not set", cameraIdx);
    postStatus(utils::OP_CAM_STOP);
    return -1;
  }
  postStatus(utils::OP_CAM_LOADING);
#ifdef OPTAVO_DEMO_BUILD
  // The demo closes and reopens the whole device, found again by its node.
  closeCamera();
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    for (size_t i = 0; i < deviceList.size(); ++i)
      if (QString::fromStdString(deviceList[i].devicePath) == info->location)
        info->deviceIndex = static_cast<int>(i);
  }
  if (openCamera() < 0) {
    postStatus(utils::OP_CAM_STOP);
    return -1;
  }
#else
  OptavosdkAdapter::callOr(-1, adapter->fpOcGstClose, handle);
#endif
  spdlog::info("[{}] Set format: width:{}, height:{}, framerate:{}, format:{}", cameraIdx, format.width,
               format.height, format.framerate, formatNames.value(format.format).toStdString());
  if (OptavosdkAdapter::callOr(-1, adapter->fpOcSetCaptureFormat, handle, format) < 0) {
    spdlog::error("[{}] Can't set camera capture format", cameraIdx);
    postStatus(utils::OP_CAM_STOP);
    return -1;
  }
  bool uvcMode = true;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    currentFormat = format;
    uvcMode = info->uvcMode;
  }
  report([this, format, uvcMode] {
    emit cameraFormatChanged(cameraIdx, uvcMode, formatNames.value(format.format), format.width,
                             format.height, static_cast<uint8_t>(format.framerate));
  });
  captureThread->setFormat(format);
  return 0;
}

// --- Stream state

void Camera::setCameraStop() {
  // A task of the tile stops and starts the stream itself; a stop beside it
  // would race with its restart.
  if (taskPending()) return;
  stopCapture();
}

void Camera::stopCapture() {
  bool finished = true;
  if (!endCaptureThread(false, kStopWaitMs, &finished)) return;
  if (!finished) {
    // Asked to stop, it ends when its call returns; the tile shows the
    // pause then.
    spdlog::warn("[{}] The stream did not stop in time, pausing once it does", cameraIdx);
    pauseWhenEnded = true;
    return;
  }
  postStatus(utils::OP_CAM_PAUSED);
}

void Camera::setCameraClose() {
  if (!adapter || !handle) return;
  runTask([this] {
    if (endCaptureThread(true, -1)) {
      postStatus(utils::OP_CAM_STOP);
    } else if (status == utils::OP_CAM_PAUSED) {
      // A paused camera has no capture thread but its device is still open.
      postStatus(utils::OP_CAM_LOADING);
      closeCamera();
      postStatus(utils::OP_CAM_STOP);
    }
  });
}

void Camera::onCameraStatusChanged(utils::OP_CAM_STATUS value) {
  // The texts of a stopped or occupied camera were emptied when the status
  // was decided (postStatus), in order with the tasks that fill them.
  status = value;
  emit cameraStatusChanged(cameraIdx, value);
}

void Camera::onRecordBroke() { emit recordBroke(); }

void Camera::onCameraInit() {
  if (!adapter || !handle) return;
#ifdef OPTAVO_DEMO_BUILD
  // The demo applies nothing at stream start and reads no values: it only
  // clears the pending flags.
  std::lock_guard<std::mutex> lock(stateMutex);
  pendingControls = false;
  pendingFormat = false;
#else
  bool isOptavoCam = false;
  bool controls = false;
  bool formatChanged = false;
  bool uvcMode = true;
  bool isMipi = false;
  uint8_t jpegQuality = 0;
  QJsonObject active;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    isOptavoCam = info->isOptavoCam;
    controls = pendingControls;
    formatChanged = pendingFormat;
    uvcMode = info->uvcMode;
    isMipi = info->isMipi;
    jpegQuality = info->controls.jpegQuality;
    active = activeProfile;
  }
  if (isOptavoCam && controls && !active.isEmpty()) {
    const QByteArray json = QJsonDocument(active).toJson(QJsonDocument::Compact);
    if (OptavosdkAdapter::callOr(-1, adapter->fpOcLoadProfileSetting, handle, json.constData()) < 0) {
      // Nothing was loaded: applying the controls now would apply the
      // previous profile's and report it as this one.
      spdlog::error("[{}] Load profile failed", cameraIdx);
    } else {
      if (active.value(QStringLiteral("ControlMode")).toString() == QStringLiteral("UVC")) resetISPDefault();
      if (OptavosdkAdapter::callOr(-1, adapter->fpOcSetProfileControlConfig, handle) < 0)
        spdlog::error("[{}] Activate profile control failed", cameraIdx);
      else
        spdlog::info("[{}] Activate profile control settings successful", cameraIdx);
    }
  }
  if (isOptavoCam && formatChanged && !uvcMode) applyISPJpegQual(jpegQuality);
  readISPValues();
  if (!isMipi) readUVCValues();
  std::lock_guard<std::mutex> lock(stateMutex);
  pendingControls = false;
  pendingFormat = false;
#endif
}

void Camera::onCameraClosed() {
  if (!pauseWhenEnded) return;
  pauseWhenEnded = false;
  postStatus(utils::OP_CAM_PAUSED);
}

QString Camera::getDeviceName() {
  std::lock_guard<std::mutex> lock(stateMutex);
  return info->name;
}

QString Camera::getDeviceLocation() {
  std::lock_guard<std::mutex> lock(stateMutex);
  return info->location;
}

// --- Tasks, reports and the capture thread

void Camera::runTask(std::function<void()> task) { tasks.run(std::move(task)); }

bool Camera::isBusyProductId(const QString& productId) {
  const QString bare = productId.startsWith(QStringLiteral("pid_")) ? productId.mid(4) : productId;
  return kBusyProductIds.contains(bare);
}

bool Camera::taskPending() const { return tasks.pending(); }

bool Camera::libraryReady() const { return adapter && handle && !taskPending(); }

void Camera::postStatus(utils::OP_CAM_STATUS value) {
  status = value;
  if (value == utils::OP_CAM_STOP || value == utils::OP_CAM_OCCUPIED) {
    std::lock_guard<std::mutex> lock(stateMutex);
    info->name.clear();
    info->label.clear();
    info->location.clear();
  }
  // Through the GUI thread's event queue like every other report, so that
  // reports arrive in the order they were made.
  QMetaObject::invokeMethod(
      this, [this, value] { onCameraStatusChanged(value); }, Qt::QueuedConnection);
}

void Camera::report(std::function<void()> emission) {
  if (QThread::currentThread() == thread())
    emission();
  else
    QMetaObject::invokeMethod(this, std::move(emission), Qt::QueuedConnection);
}

bool Camera::endCaptureThread(bool close, int timeoutMs, bool* finished) {
  if (!captureThread->isRunning()) return false;
  liveRun = 0;
  // A run that has only just been started clears its request flags when it
  // begins, so the request is repeated until the thread has ended.
  const QDeadlineTimer deadline =
      timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
  bool ended = false;
  do {
    if (close)
      captureThread->setCameraClose();
    else
      captureThread->setCameraStop();
    ended = captureThread->wait(QDeadlineTimer(std::min<qint64>(
        kRequestRepeatMs, deadline.remainingTime() < 0 ? kRequestRepeatMs : deadline.remainingTime())));
  } while (!ended && !deadline.hasExpired());
  if (finished) *finished = ended;
  return true;
}

void Camera::closeCaptureThread() { endCaptureThread(true, -1); }

void Camera::startCaptureThread() {
  if (captureThread->isRunning()) return;
  pauseWhenEnded = false;
  unsigned run = ++streamRun;
  if (run == 0) run = ++streamRun;
  liveRun = run;
  captureThread->start();
}
