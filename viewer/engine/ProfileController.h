// The profile store: every camera's named profiles in one JSON file,
// profiles.json, keyed by camera name.
//
//   {
//     "<camera name>": {
//       "DefaultProfile": 0,
//       "profiles": [ {profile document}, ... ]
//     }
//   }
//
// Each change is made on a copy of the root and written as the whole file
// (atomically, so a failed write leaves the previous file whole); the root in
// memory takes the change only once the file holds it, so memory and file
// never part. A change whose file would not read back is refused. A file
// that could not be read whole at open is kept aside under a fresh name
// before the first write replaces it; one whose parts of the wrong type were
// left out at open is kept aside and written again without them at once.
//
// One instance lives for the whole program; the GUI thread changes it while
// pool threads read profiles from it, so a small lock guards the root.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <mutex>

class ProfileController {
 public:
  ProfileController() = default;
  ProfileController(const ProfileController&) = delete;
  ProfileController& operator=(const ProfileController&) = delete;

  // Remembers path and loads the file when it exists.
  void open(const QString& path);

  // The "ProfileName" of each of the camera's profiles ("" when absent), in
  // index order; empty when the camera has no entry.
  void listProfilesName(const QString& deviceName, QStringList& names);

  // Profile index of the camera with its missing control values filled in;
  // the store itself keeps the profile as it is.
  void get(const QString& deviceName, int index, QJsonObject& profile);

  void add(const QString& deviceName, const QString& profileName);
  void rename(const QString& deviceName, int index, const QString& profileName);
  void save(const QString& deviceName, int index, const QJsonObject& profile);
  // Later profiles move down by one; "DefaultProfile" is left as it is.
  void remove(const QString& deviceName, int index);

  void setDefaultProfile(const QString& deviceName, int index);
  // "DefaultProfile" of the camera; 0 when absent or not an integral number.
  // It may name no profile at all: test it with isAvailable.
  int getDefaultProfile(const QString& deviceName);

  // True when profile index of the camera exists and has a "CameraProfile".
  bool isAvailable(const QString& deviceName, int index);

  // Writes profile index alone to path (".json" appended unless it ends so).
  void exportFile(const QString& deviceName, int index, const QString& path);
  // Reads, checks and stores a profile file under its own "ProductName".
  // profile receives the file's object. 0 on success, -1 on failure.
  int importFile(const QString& path, QJsonObject& profile);
  // The schema check of imported profiles; logs why a profile fails.
  bool validate(const QJsonObject& profile);

  // Writes the root to the file: 0, or -1 when the write failed.
  int flush();

 private:
  int flushLocked();
  // Writes text, the serialised root, to the file: 0 or -1.
  int writeLocked(const QByteArray& text);
  // Writes the root with the camera's changed profiles and takes it as the
  // root once written; logs accepted once the change is taken, then success
  // or failure, when given. A change refused (its file would not read back)
  // or not written leaves the root as it was. 0, or -1.
  int commitLocked(const QString& deviceName, const QJsonArray& profiles, const QString& success,
                   const QString& failure, const QString& accepted = QString());
  bool keepUnreadableFileAside();
  // False, with an error line and then failure, when the camera has no
  // profile index.
  bool hasProfileLocked(const QString& deviceName, int index, const QString& failure) const;
  bool availableLocked(const QString& deviceName, int index) const;

  std::mutex mutex_;
  QJsonObject root_;
  QString path_;
  // The file at path_ existed at open but gave no root, or held parts the
  // root left out (wrong types, repeated keys); it is moved aside before the
  // next write.
  bool unreadableFile_ = false;
};
