#include "ProfileController.h"

#include <spdlog/spdlog.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSaveFile>

#include "ProfileDocument.h"

namespace {

const QString kProfiles = QStringLiteral("profiles");
const QString kDefaultProfile = QStringLiteral("DefaultProfile");
const QString kProfileName = QStringLiteral("ProfileName");
const QString kProductName = QStringLiteral("ProductName");
const QString kCameraProfile = QStringLiteral("CameraProfile");
const QString kIspProfiles = QStringLiteral("ISPProfiles");
const QString kUvcProfiles = QStringLiteral("UVCProfiles");

void logInfo(const QString& text) { spdlog::info("{}", text.toStdString()); }
void logWarning(const QString& text) { spdlog::warn("{}", text.toStdString()); }
void logError(const QString& text) { spdlog::error("{}", text.toStdString()); }

// A camera's entry; a missing or null entry reads as one without profiles.
QJsonObject entryOf(const QJsonObject& root, const QString& deviceName) {
  return root.value(deviceName).toObject();
}

QJsonArray profilesOf(const QJsonObject& entry) { return entry.value(kProfiles).toArray(); }

bool inRange(const QJsonArray& profiles, int index) { return index >= 0 && index < profiles.size(); }

bool missingOrNull(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  return value.isUndefined() || value.isNull();
}

enum class FileRead { Object, NotObject, ParseError, NotOpened };

// Reads a JSON file. Read-only, so that a file on a read-only medium loads.
// object is set only for FileRead::Object; a parse error is logged. text,
// when given, receives the file's bytes.
FileRead readJsonFile(const QString& path, QJsonObject& object, QByteArray* text = nullptr) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return FileRead::NotOpened;
  const QByteArray bytes = file.readAll();
  file.close();
  if (text) *text = bytes;
  QString parseError;
  switch (profile_document::read(bytes, object, parseError)) {
    case profile_document::ReadResult::Object:
      return FileRead::Object;
    case profile_document::ReadResult::NotObject:
      return FileRead::NotObject;
    case profile_document::ReadResult::ParseError:
      break;
  }
  logError(QStringLiteral("Load json profiles failed: %1").arg(parseError));
  return FileRead::ParseError;
}

// Writes text to path through a temporary file renamed over it at the end,
// so that the previous file stays whole when the write cannot finish. The
// buffered data is flushed and checked before commit: commit itself renames
// the temporary file even when its last buffered bytes found no space.
bool writeWhole(const QString& path, const QByteArray& text, bool& opened) {
  QSaveFile file(path);
  opened = file.open(QIODevice::WriteOnly | QIODevice::Text);
  if (!opened) return false;
  return file.write(text) == text.size() && file.flush() && file.commit();
}

QByteArray indentedJson(const QJsonObject& root) {
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Takes out of a loaded root what it cannot use: a camera entry that is no
// object (nor null) and "profiles" that are no list. Returns what was left
// out, one text per part, together with a key repeated in one object of the
// text (the reader kept one of its values): the parts the file holds and a
// rewrite drops. Empty when nothing.
QStringList leaveOutUnreadable(const QByteArray& text, QJsonObject& root) {
  QStringList dropped;
  QString key;
  QString object;
  if (profile_document::findDuplicateKey(text, key, object))
    dropped.append(QStringLiteral("the key \"%1\" appears twice in %2").arg(key, object));
  for (const QString& camera : root.keys()) {
    const QJsonValue entry = root.value(camera);
    if (entry.isNull()) continue;
    if (!entry.isObject()) {
      dropped.append(QStringLiteral("the entry of \"%1\" is not an object").arg(camera));
      root.remove(camera);
      continue;
    }
    QJsonObject fields = entry.toObject();
    const QJsonValue profiles = fields.value(kProfiles);
    if (!profiles.isUndefined() && !profiles.isArray()) {
      dropped.append(QStringLiteral("\"profiles\" of \"%1\" is not a list").arg(camera));
      fields.remove(kProfiles);
      root.insert(camera, fields);
    }
  }
  return dropped;
}

// Why the text of a store would not read back, for the log: the reader's
// own reason, or what it read instead of the store's object.
QString readBackFailure(profile_document::ReadResult read, const QString& parseError) {
  if (read == profile_document::ReadResult::NotObject)
    return QStringLiteral("it reads as a JSON value that is not an object");
  if (!parseError.isEmpty()) return parseError;
  return QStringLiteral("the JSON reader refused it without a reason");
}

}  // namespace

void ProfileController::open(const QString& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  path_ = path;
  unreadableFile_ = false;
  if (!QFile::exists(path)) return;
  QJsonObject object;
  QByteArray text;
  if (readJsonFile(path, object, &text) != FileRead::Object) {
    unreadableFile_ = true;
    return;
  }
  const QStringList dropped = leaveOutUnreadable(text, object);
  root_ = object;
  if (dropped.isEmpty()) return;
  // What reads is used. The file is repaired at once: kept aside as it is,
  // and written again without the parts left out, so that the next start
  // reads it without complaint and no later write keeps another copy.
  for (const QString& part : dropped) logError(QStringLiteral("Load json profiles failed: %1").arg(part));
  unreadableFile_ = true;
  if (writeLocked(indentedJson(root_)) == 0)
    logWarning(QStringLiteral("Wrote %1 again without what it could not read").arg(path_));
}

void ProfileController::listProfilesName(const QString& deviceName, QStringList& names) {
  names.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  const QJsonArray profiles = profilesOf(entryOf(root_, deviceName));
  for (const QJsonValue& profile : profiles) names.append(profile.toObject().value(kProfileName).toString());
}

void ProfileController::get(const QString& deviceName, int index, QJsonObject& profile) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const QJsonArray profiles = profilesOf(entryOf(root_, deviceName));
    profile = inRange(profiles, index) ? profiles.at(index).toObject() : QJsonObject();
  }
  // Fill-ins for values older profiles lack; on the copy only.
  QJsonObject isp = profile.value(kIspProfiles).toObject();
  QJsonObject uvc = profile.value(kUvcProfiles).toObject();
  if (missingOrNull(isp, QStringLiteral("Jpeg_Qual"))) isp.insert(QStringLiteral("Jpeg_Qual"), 233);
  if (missingOrNull(isp, QStringLiteral("Backlight_Compensation"))) {
    isp.insert(QStringLiteral("Backlight_Compensation"), isp.value(QStringLiteral("Brightness")).toDouble(0));
    isp.insert(QStringLiteral("Brightness"), 0.0);
  }
  if (missingOrNull(isp, QStringLiteral("Flick_Mode"))) isp.insert(QStringLiteral("Flick_Mode"), 0);
  if (missingOrNull(uvc, QStringLiteral("Backlight_Compensation")))
    uvc.insert(QStringLiteral("Backlight_Compensation"), 240);
  profile.insert(kIspProfiles, isp);
  profile.insert(kUvcProfiles, uvc);
}

void ProfileController::add(const QString& deviceName, const QString& profileName) {
  std::lock_guard<std::mutex> lock(mutex_);
  logInfo(QStringLiteral("Add new profile %1").arg(profileName));
  QJsonArray profiles = profilesOf(entryOf(root_, deviceName));
  profiles.append(QJsonObject{{kProfileName, profileName}});
  commitLocked(deviceName, profiles, QStringLiteral("Add profile successful"),
               QStringLiteral("Add profile failed"));
}

bool ProfileController::hasProfileLocked(const QString& deviceName, int index, const QString& failure) const {
  if (inRange(profilesOf(entryOf(root_, deviceName)), index)) return true;
  logError(QStringLiteral("Profile %1 of %2 does not exist").arg(QString::number(index), deviceName));
  logError(failure);
  return false;
}

void ProfileController::rename(const QString& deviceName, int index, const QString& profileName) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!hasProfileLocked(deviceName, index, QStringLiteral("Rename profile failed"))) return;
  QJsonArray profiles = profilesOf(entryOf(root_, deviceName));
  QJsonObject profile = profiles.at(index).toObject();
  // One pass over the text: names holding "%2" stay as they are.
  logInfo(QStringLiteral("Rename profile from %1 to %2: %1")
              .arg(profile.value(kProfileName).toString(), profileName));
  profile.insert(kProfileName, profileName);
  profiles.replace(index, profile);
  commitLocked(deviceName, profiles, QStringLiteral("Rename profile successful"),
               QStringLiteral("Rename profile failed"));
}

void ProfileController::save(const QString& deviceName, int index, const QJsonObject& profile) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!hasProfileLocked(deviceName, index, QStringLiteral("Save profile failed"))) return;
  QJsonArray profiles = profilesOf(entryOf(root_, deviceName));
  profiles.replace(index, profile);
  commitLocked(deviceName, profiles, QStringLiteral("Save profile successful"),
               QStringLiteral("Save profile failed"));
}

void ProfileController::remove(const QString& deviceName, int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!hasProfileLocked(deviceName, index, QStringLiteral("Remove profile failed"))) return;
  QJsonArray profiles = profilesOf(entryOf(root_, deviceName));
  logInfo(
      QStringLiteral("Delete profile %1").arg(profiles.at(index).toObject().value(kProfileName).toString()));
  profiles.removeAt(index);
  commitLocked(deviceName, profiles, QString(), QStringLiteral("Remove profile failed"));
}

void ProfileController::setDefaultProfile(const QString& deviceName, int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  QJsonObject root = root_;
  QJsonObject entry = entryOf(root, deviceName);
  entry.insert(kDefaultProfile, index);
  root.insert(deviceName, entry);
  // The store in memory follows the file: a failed write changes neither.
  if (writeLocked(indentedJson(root)) == 0) root_ = root;
}

int ProfileController::getDefaultProfile(const QString& deviceName) {
  std::lock_guard<std::mutex> lock(mutex_);
  // toInt yields its default for anything but an integral number in range.
  return entryOf(root_, deviceName).value(kDefaultProfile).toInt(0);
}

bool ProfileController::isAvailable(const QString& deviceName, int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  return availableLocked(deviceName, index);
}

bool ProfileController::availableLocked(const QString& deviceName, int index) const {
  const QJsonArray profiles = profilesOf(entryOf(root_, deviceName));
  return inRange(profiles, index) && !missingOrNull(profiles.at(index).toObject(), kCameraProfile);
}

void ProfileController::exportFile(const QString& deviceName, int index, const QString& path) {
  QJsonObject profile;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!availableLocked(deviceName, index)) {
      logError(QStringLiteral("Profile is not available"));
      return;
    }
    profile = profilesOf(entryOf(root_, deviceName)).at(index).toObject();
  }
  const QString target = path.endsWith(QStringLiteral(".json")) ? path : path + QStringLiteral(".json");
  bool opened = false;
  if (!writeWhole(target, indentedJson(profile), opened)) {
    // A write that cannot finish is not reported as an export.
    logError((opened ? QStringLiteral("Write json profiles failed: %1")
                     : QStringLiteral("Open json profiles failed: %1"))
                 .arg(target));
    return;
  }
  logInfo(QStringLiteral("Export profile %1 to %2 successful")
              .arg(profile.value(kProfileName).toString(), target));
}

int ProfileController::importFile(const QString& path, QJsonObject& profile) {
  if (!QFileInfo::exists(path)) {
    logError(QStringLiteral("Not found import Json file: %1").arg(path));
    return -1;
  }
  // A file that does not open or holds no object leaves the caller's object
  // to be checked.
  if (readJsonFile(path, profile) == FileRead::ParseError) return -1;
  if (!validate(profile)) return -1;

  std::lock_guard<std::mutex> lock(mutex_);
  const QString deviceName = profile.value(kProductName).toString();
  QJsonArray profiles = profilesOf(entryOf(root_, deviceName));
  profiles.append(profile);
  return commitLocked(deviceName, profiles, QString(), QString(),
                      QStringLiteral("Load profile %1 from %2").arg(deviceName, path));
}

bool ProfileController::validate(const QJsonObject& profile) {
  profile_document::SchemaFailure failure;
  if (profile_document::checkSchema(profile, &failure)) return true;
  logError(QStringLiteral("Validation of schema failed, here is why: "));
  logError(QStringLiteral("Invalid schema: %1").arg(failure.schemaPointer));
  logError(QStringLiteral("Invalid keyword: %1").arg(failure.keyword));
  logError(QStringLiteral("Invalid document: %1").arg(failure.documentPointer));
  return false;
}

int ProfileController::commitLocked(const QString& deviceName, const QJsonArray& profiles,
                                    const QString& success, const QString& failure, const QString& accepted) {
  // The change is made on a copy; the store in memory takes it only once the
  // file holds it, so that a change reported as failed never reaches the
  // file with a later write.
  QJsonObject root = root_;
  QJsonObject entry = entryOf(root, deviceName);
  entry.insert(kProfiles, profiles);
  root.insert(deviceName, entry);
  // A file the next start cannot read would lose every camera's profiles
  // (an imported profile nested near the reader's depth limit sits deeper
  // still in the store): such a change is refused.
  const QByteArray text = indentedJson(root);
  QJsonObject readBack;
  QString parseError;
  const profile_document::ReadResult read = profile_document::read(text, readBack, parseError);
  if (read != profile_document::ReadResult::Object) {
    const QString reason = readBackFailure(read, parseError);
    logError(QStringLiteral("Profiles not changed: %1 would not read back: %2").arg(path_, reason));
    if (!failure.isEmpty()) logError(failure);
    return -1;
  }
  if (!accepted.isEmpty()) logInfo(accepted);
  const int result = writeLocked(text);
  if (result == 0) root_ = root;
  if (result == 0 && !success.isEmpty()) logInfo(success);
  if (result != 0 && !failure.isEmpty()) logError(failure);
  return result;
}

int ProfileController::flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  return flushLocked();
}

int ProfileController::flushLocked() { return writeLocked(indentedJson(root_)); }

int ProfileController::writeLocked(const QByteArray& text) {
  bool opened = false;
  if (!keepUnreadableFileAside() || !writeWhole(path_, text, opened)) {
    logError(QStringLiteral("Write json profiles failed: %1").arg(path_));
    return -1;
  }
  return 0;
}

// Moves the file that failed to load to a name of its own (date and time,
// then a counter), so the user's profiles in it are not overwritten.
bool ProfileController::keepUnreadableFileAside() {
  if (!unreadableFile_) return true;
  const QFileInfo info(path_);
  if (!info.exists() && !info.isSymLink()) {
    unreadableFile_ = false;  // gone meanwhile: nothing to keep
    return true;
  }
  const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
  const QString stem =
      info.dir().filePath(info.completeBaseName() + QStringLiteral(".unreadable-") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")));
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const QString candidate =
        stem + (attempt ? QLatin1Char('-') + QString::number(attempt) : QString()) + suffix;
    if (QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink()) continue;
    // rename never replaces an existing file, so a name is never reused.
    if (QFile::rename(path_, candidate)) {
      logWarning(QStringLiteral("Kept the unreadable profile file %1 as %2").arg(path_, candidate));
      unreadableFile_ = false;
      return true;
    }
    if (!QFileInfo::exists(candidate)) break;
  }
  logError(QStringLiteral("Cannot keep the unreadable profile file %1 aside").arg(path_));
  return false;
}
