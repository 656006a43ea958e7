/*
 * Turns raw values from cameras, firmware headers, updates and the environment into the numbers
 * and text the viewer uses. Version comparison walks both strings in step through readVersionPart,
 * while the two header functions build their lines from checksumText, headerDecode and fieldText.
 * The frame-rate average lives with the caller, so the only mutable state kept here is the flag
 * for threads left running.
 */
#include "Utils.h"

#include <QByteArray>
#include <QChar>
#include <QtGlobal>

#include <atomic>
#include <cmath>

namespace utils {

namespace {

// Reads one dotted part at `pos` and steps over its ".". Every character is
// taken as a digit, as the update manifests have always been compared; the
// arithmetic is unsigned so that an over-long part wraps instead of
// overflowing.
uint64_t readVersionPart(const std::string& text, size_t& pos) {
  uint64_t value = 0;
  while (pos < text.size() && text[pos] != '.') {
    // A non-digit adds its character code less 48, so "1a" gives 1 * 10 + 49 = 59.
    value = value * 10u + static_cast<uint64_t>(static_cast<unsigned char>(text[pos])) - uint64_t{'0'};
    ++pos;
  }
  // At the end of the text pos stays at size(), so a further call returns 0; versionCompare relies
  // on this for versions of unequal length.
  if (pos < text.size()) ++pos;
  return value;
}

// A checksum as at least four upper-case hex digits.
QString checksumText(uint32_t value) {
  // The width is a minimum: 0x1A gives "001A", while 0x12345 keeps all five digits.
  return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

int versionCompare(std::string a, std::string b) {
  size_t posA = 0;
  size_t posB = 0;
  // Runs until both texts are used up. "1.10" beats "1.9" because 10 > 9, and "1.2" equals "1.2.0"
  // because the third part of the shorter text reads as 0.
  while (posA < a.size() || posB < b.size()) {
    const uint64_t partA = readVersionPart(a, posA);
    const uint64_t partB = readVersionPart(b, posB);
    if (partA > partB) return 1;
    if (partA < partB) return -1;
  }
  return 0;
}

double calFps(float& averagePeriod, std::chrono::duration<float> elapsed) {
  const float period = elapsed.count() * 1000.0f;
  // Zero marks a new estimate, which takes the first period whole instead of climbing slowly from
  // 0. After that each frame weighs a tenth: an average of 40 ms and a frame of 20 ms give 38 ms,
  // about 26.3 frames per second.
  if (averagePeriod == 0.0f)
    averagePeriod = period;
  else
    averagePeriod = averagePeriod * 0.9f + period * 0.1f;
  return static_cast<double>(1000.0f / averagePeriod);
}

QString USBSpeedToText(_USB_DEVICE_SPEED speed) {
  switch (speed) {
    case USB_LOW_SPEED:
      return QStringLiteral("1.5Mbit/s");
    case USB_FULL_SPEED:
      return QStringLiteral("12Mbit/s");
    case USB_HIGH_SPEED:
      return QStringLiteral("480Mbit/s");
    case USB_SUPER_SPEED:
      return QStringLiteral("5Gbit/s");
    case USB_SUPER_SPEED_PLUS:
      return QStringLiteral("10Gbit/s");
  }
  // Reached by every speed value without a case above.
  return QStringLiteral("0Gbit/s");
}

bool isSupportFormat(OP_IMAGE_FORMAT format) { return format != OP_FORMAT_NONE; }

bool isSoftwareSceneEnabled() {
  // An unset variable reads as an empty string and so gives false; the comparison is
  // case-sensitive.
  return qEnvironmentVariable("QMLSCENE_DEVICE") == QLatin1String("softwarecontext");
}

QString headerDecode(const uint8_t* bytes, int count) {
  static const char digits[] = "0123456789ABCDEF";
  QString text;
  if (!bytes || count <= 0) return text;
  text.reserve(count * 2);
  for (int i = 0; i < count; ++i) {
    // High half first, so 0x3F becomes "3F".
    text.append(QLatin1Char(digits[bytes[i] >> 4]));
    text.append(QLatin1Char(digits[bytes[i] & 0x0F]));
  }
  return text;
}

QStringList getSensorType(const OpHeaderV3& header) {
  // Always two entries, colour then package; opHeaderV3ToText indexes them without checking the
  // size.
  return {QString(QLatin1Char(header.sensorColorType)), QString(QLatin1Char(header.sensorPackage))};
}

// The leading "2" is a literal that tells the layout, not the header's own version field, which
// follows on the next line.
QStringList opHeaderV2ToText(const OpHeader& header) {
  return {
      QStringLiteral("2"),
      QStringLiteral("Header Version: %1").arg(int{header.headerVersion}),
      QStringLiteral("Content Offset: ") + QString::number(header.contentOffset),
      QStringLiteral("Product Name: ") + fieldText(header.productName),
      QStringLiteral("Product Version: ") + QString::number(header.productVersion),
      QStringLiteral("Head Info: ") + fieldText(header.headInfo),
      QStringLiteral("Lens Version: ") + QString::number(header.lensVersion),
      QStringLiteral("Content Version: ") + QString::number(header.contentVersion),
      QStringLiteral("Content Checksum: ") + checksumText(header.contentChecksum),
      QStringLiteral("Content Len: ") + QString::number(header.contentLength),
      QStringLiteral("Pll Bootdata Len: ") + QString::number(header.pllBootdataLength),
  };
}

QStringList opHeaderV3ToText(const OpHeaderV3& header) {
  const QStringList sensorType = getSensorType(header);
  return {
      QStringLiteral("3"),
      QStringLiteral("Header Version: %1").arg(int{header.headerVersion}),
      QStringLiteral("Content Offset: ") + QString::number(header.contentOffset),
      QStringLiteral("[Sensor Type] Color: ") + sensorType[0] + QStringLiteral(" Package: ") + sensorType[1],
      QStringLiteral("Sensor FuseID: ") + headerDecode(header.sensorFuseId, sizeof header.sensorFuseId),
      QStringLiteral("Product Name: ") + fieldText(header.productName),
      QStringLiteral("KL FW Version: ") + QString::number(header.fwMajorVersion) + QLatin1Char('.') +
          QString::number(header.fwMinorVersion),
      QStringLiteral("Fix Checksum: ") + checksumText(header.fixedChecksum),
      QStringLiteral("Lens ID: ") + fieldText(header.lensId),
      QStringLiteral("Vendor FW Version: ") + QString::number(header.vendorFwVersion),
      QStringLiteral("Custom Number: ") + QString::number(header.customNumber),
      QStringLiteral("Build Year: ") + QString::number(header.buildYear),
      QStringLiteral("Build Month: ") + QString::number(header.buildMonth),
      QStringLiteral("Build Day: ") + QString::number(header.buildDay),
      QStringLiteral("Build Hour: ") + QString::number(header.buildHour),
      QStringLiteral("Build Minute: ") + QString::number(header.buildMinute),
      QStringLiteral("Build Second: ") + QString::number(header.buildSecond),
      QStringLiteral("MIPI Datarate: ") + QString::number(header.mipiDataRate),
      QStringLiteral("Content Len: ") + QString::number(header.contentLength),
      QStringLiteral("Content Checksum: ") + checksumText(header.contentChecksum),
      QStringLiteral("Total Checksum: ") + checksumText(header.totalChecksum),
  };
}

QString elideMiddle(const QString& text, qsizetype maximum) {
  if (text.size() <= maximum) return text;
  // One unit is reserved for the ellipsis and an odd remainder goes to the tail: a maximum of 10
  // keeps 4 units, the ellipsis and 5 units. A maximum of 1 leaves the ellipsis alone.
  qsizetype head = (maximum - 1) / 2;
  qsizetype tail = maximum - 1 - head;
  // A pair split by either cut loses its remaining half too, so the result can be one or two units
  // shorter than maximum.
  if (head > 0 && text.at(head - 1).isHighSurrogate()) --head;
  if (tail > 0 && text.at(text.size() - tail).isLowSurrogate()) --tail;
  return text.left(head) + QChar(0x2026) + text.right(tail);
}

QString downloadProgressText(double progress) {
  // Tested before the clamp, which would turn an infinite fraction into 100 and cannot order a
  // NaN.
  if (!std::isfinite(progress)) return QStringLiteral("0");
  return QString::number(qRound(qBound(0.0, progress, 1.0) * 100));
}

namespace {
// Set once and never cleared, as only the two functions below can reach it; atomic, so they may be
// called from different threads.
std::atomic<bool> leftRunning{false};
}  // namespace

void noteThreadLeftRunning() { leftRunning.store(true); }
bool threadsLeftRunning() { return leftRunning.load(); }

}  // namespace utils
