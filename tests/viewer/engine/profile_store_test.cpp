// The profile store: profiles.json on disk, the operations on it, export and
// import of profile files with the schema check, and what happens to the
// user's file when it cannot be read or written.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

#include "LogCapture.h"
#include "ProfileController.h"
#include "ProfileDocument.h"
#include "QtTestMain.h"
#include "TmpfsMount.h"

namespace {

// JSON text written with single quotes, so that it reads without escapes.
QByteArray json(const char* text) { return QByteArray(text).replace('\'', '"'); }

// Text that does not parse gives an empty object, so a damaged or missing file shows up as a
// mismatch against the members a test expects. Comparing objects instead of bytes ignores layout
// and the order of members.
QJsonObject parseObject(const QByteArray& text) { return QJsonDocument::fromJson(text).object(); }

// A whole profile as the viewer saves it: every member of every object.
QJsonObject fullProfile(const QString& profileName, const QString& productName) {
  // The set holds each member that get would otherwise fill in (the ISP object's backlight,
  // brightness, flick mode and JPEG quality, the UVC object's backlight), so a saved copy comes
  // back from get unchanged; memoryOf depends on that. There is no SerialNumber: a test that needs
  // one adds it.
  return QJsonObject{
      {"ProfileName", profileName},
      {"ProductName", productName},
      {"UID", "0123456789ABCDEF0123456789ABCDEF"},
      {"GenerateDate", "2024-11-05T14:03:09"},
      {"ControlMode", "ISP"},
      {"CameraProfile",
       QJsonObject{{"Width", 1920}, {"Height", 1080}, {"Framerate", 30}, {"PixelFormat", "MJPG"}}},
      {"UVCProfiles", QJsonObject{{"WB_Auto", true},
                                  {"Temperature", 4600},
                                  {"Exp_Auto", false},
                                  {"Exposure", 156},
                                  {"Gain", 16},
                                  {"Brightness", -3},
                                  {"Contrast", 32},
                                  {"Saturation", 64},
                                  {"Sharpness", 3},
                                  {"Gamma", 100},
                                  {"Zoom", 100},
                                  {"Pan", 0},
                                  {"Tilt", 0},
                                  {"Backlight_Compensation", 240}}},
      {"ISPProfiles", QJsonObject{{"AWB_MODE", true},
                                  {"AWB_TEMP", 5000},
                                  {"AE_EXP_MODE", 12},
                                  {"AE_EXP_TIME", 33000},
                                  {"AE_EXP_GAIN", 16},
                                  {"Gamma", 2.2},
                                  {"Saturation", 1.25},
                                  {"Contrast", 1.0},
                                  {"Sharpness", 0.5},
                                  {"Backlight_Compensation", 0.0},
                                  {"Brightness", -0.25},
                                  {"Jpeg_Qual", 90},
                                  {"Denoise", 0.75},
                                  {"Effect_Mode", 0},
                                  {"ZoomTarget", 1.5},
                                  {"Zoom_CTX", 0.5},
                                  {"Zoom_CTY", 0.5},
                                  {"Flip_Mode", 3},
                                  {"Flick_Mode", 12801}}},
  };
}

// base with the member at path ("A/B") set to value, or removed when value is
// undefined.
QJsonObject withMember(QJsonObject base, const QString& path, const QJsonValue& value) {
  // The path is taken apart from the left, one level per call: "UVCProfiles/Pan" recurses into the
  // member "UVCProfiles" with the remaining path "Pan", which has no slash and ends the recursion.
  const int slash = path.indexOf(QLatin1Char('/'));
  if (slash < 0) {
    // An undefined value stands for "take the member out". Removing a member that is not there
    // does nothing, which the row "the whole document" of validate uses to get an unchanged
    // profile.
    if (value.isUndefined())
      base.remove(path);
    else
      base.insert(path, value);
    return base;
  }
  const QString key = path.left(slash);
  // Reading a member of a QJsonObject gives a copy, so the changed inner object has to be inserted
  // again under its key. A key that is absent or holds no object starts from an empty one.
  base.insert(key, withMember(base.value(key).toObject(), path.mid(slash + 1), value));
  return base;
}

// Kept as a list so that the lines that follow can be appended with +. The space at the end
// belongs to the logged text and has to stay for the comparison to match.
const QStringList kSchemaFailureOpening{QStringLiteral("Validation of schema failed, here is why: ")};

}  // namespace

// Each test function, and each data row of one, runs between its own init and cleanup, so it
// starts with an empty directory and an empty log and leaves nothing for the next. Stores are
// locals of the tests; what two stores share goes through the files in the directory.
class ProfileStoreTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  // Records from init on, including what the setup calls of a test log. Tests that compare whole
  // lists of lines therefore call clear() between the setup and the step they are about.
  std::unique_ptr<doubles::LogCapture> log_;

  QString path(const QString& name) const { return dir_->filePath(name); }
  QString storePath() const { return path(QStringLiteral("profiles.json")); }

  // A check that fails in this helper marks the test as failed but returns only from the helper;
  // the test function itself carries on with its next line.
  static void writeFile(const QString& file, const QByteArray& bytes) {
    QFile out(file);
    QVERIFY2(out.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file));
    // Compares the count written with the size, so a short write is not taken for success. The
    // file is closed when out goes out of scope, so its bytes are there before the caller opens a
    // store on it.
    QCOMPARE(out.write(bytes), bytes.size());
  }
  static QByteArray readFile(const QString& file) {
    QFile in(file);
    // The marker tells a missing file from an empty one in byte comparisons. It is not JSON, so
    // parseObject turns it into an empty object.
    if (!in.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
    return in.readAll();
  }
  // Tests compare this list whole and in order, so an additional error line fails them just as a
  // missing one does.
  QStringList errors() const { return log_->messages(spdlog::level::err); }
  QStringList infos() const { return log_->messages(spdlog::level::info); }

  // What the store in memory holds for cameras, in the file's form: each
  // camera's profiles as get hands them out less its fill-ins (the stored
  // profiles here carry every member the fill-ins give, or none of the
  // control objects) and its "DefaultProfile" when not 0. Cameras without
  // profiles are left out.
  static QJsonObject memoryOf(ProfileController& store, const QStringList& cameras) {
    QJsonObject root;
    for (const QString& camera : cameras) {
      QStringList names;
      // The list of names also gives the number of profiles: one entry per element of the stored
      // array, with an empty name where there is none, so its positions are the indexes used
      // below.
      store.listProfilesName(camera, names);
      if (names.isEmpty()) continue;
      QJsonArray profiles;
      for (int i = 0; i < names.size(); ++i) {
        QJsonObject profile;
        store.get(camera, i, profile);
        // For a profile that was added but not saved, get would hand out ISPProfiles and
        // UVCProfiles made of fill-ins that the file does not hold. Such a profile is put back to
        // its name alone: "Other" in fullDiskFailsEveryWrite becomes {"ProfileName": "Other"}, as
        // on disk.
        if (!store.isAvailable(camera, i)) profile = QJsonObject{{"ProfileName", names[i]}};
        profiles.append(profile);
      }
      QJsonObject entry{{"profiles", profiles}};
      // getDefaultProfile gives 0 both for a stored 0 and for an absent member, so 0 is left out
      // here. A file compared with this result must not carry an explicit "DefaultProfile": 0.
      if (const int index = store.getDefaultProfile(camera)) entry.insert("DefaultProfile", index);
      root.insert(camera, entry);
    }
    return root;
  }

  // A store opened on a profiles.json holding text.
  void openWith(ProfileController& store, const QByteArray& text) {
    // The file has to be there before open, which is what reads it. A second call in the same test
    // replaces the file of the first, as both use storePath().
    writeFile(storePath(), text);
    store.open(storePath());
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    log_ = std::make_unique<doubles::LogCapture>();
  }
  void cleanup() {
    // The stores of the test are gone by now, being locals of the test function. Resetting the
    // directory deletes it with all files the test left in it.
    log_.reset();
    dir_.reset();
  }

  void listProfilesName_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("no entry") << json("{'Other': {'profiles': [{'ProfileName': 'x'}]}}") << QStringList();
    QTest::newRow("null entry") << json("{'Cam A': null}") << QStringList();
    QTest::newRow("no array") << json("{'Cam A': {'DefaultProfile': 1}}") << QStringList();
    // An element without a usable name still takes its place in the list: {} and a numeric name
    // both give an empty string. Dropping them would shift "a" from index 3 to 1, and the caller
    // would then address the wrong profile.
    QTest::newRow("in index order, missing names empty")
        << json(
               "{'Cam A': {'profiles': [{'ProfileName': 'b'}, {}, {'ProfileName': 5}, {'ProfileName': "
               "'a'}]}}")
        << QStringList{"b", "", "", "a"};
  }
  void listProfilesName() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, names);
    ProfileController store;
    openWith(store, file);
    // The list starts with an old entry to show that the call replaces the caller's list instead
    // of appending to it, also when the camera has no entry.
    QStringList listed{"left over from the caller"};
    store.listProfilesName(QStringLiteral("Cam A"), listed);
    QCOMPARE(listed, names);
    // Asking for a camera that has no profiles is an ordinary question, not an error, so no line
    // of any level may appear.
    QCOMPARE(log_->lines(), QStringList());
  }

  void getFillsIn_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("expected");
    // A profile with Brightness but no backlight has its value moved: Brightness 5 comes out as
    // Backlight_Compensation 5 and Brightness 0. The other members stay, and what is absent gets
    // its fill-in: Flick_Mode 0, Jpeg_Qual 233 and the UVC backlight 240.
    QTest::newRow("brightness becomes backlight")
        << json(
               "{'ProfileName': 'p', 'ISPProfiles': {'Brightness': 5, 'Gamma': 1.5}, 'UVCProfiles': {'Gain': "
               "2}}")
        << 0
        << json(
               "{'ProfileName': 'p', "
               "'ISPProfiles': {'Backlight_Compensation': 5, 'Brightness': 0, 'Flick_Mode': 0, "
               "'Gamma': 1.5, 'Jpeg_Qual': 233}, "
               "'UVCProfiles': {'Backlight_Compensation': 240, 'Gain': 2}}");
    // Once a backlight value is stored, Brightness 2 stays where it is; the move happens only when
    // the backlight is absent or null.
    QTest::newRow("stored values kept")
        << json(
               "{'ISPProfiles': {'Backlight_Compensation': 3, 'Brightness': 2, 'Flick_Mode': 14, "
               "'Jpeg_Qual': 80}, "
               "'UVCProfiles': {'Backlight_Compensation': 1}}")
        << 0
        << json(
               "{'ISPProfiles': {'Backlight_Compensation': 3, 'Brightness': 2, 'Flick_Mode': 14, "
               "'Jpeg_Qual': 80}, "
               "'UVCProfiles': {'Backlight_Compensation': 1}}");
    // Null counts as absent for each of the filled members. With no Brightness to move, the ISP
    // backlight becomes 0, while the UVC backlight becomes 240.
    QTest::newRow("null values filled")
        << json(
               "{'ISPProfiles': {'Backlight_Compensation': null, 'Flick_Mode': null, 'Jpeg_Qual': null}, "
               "'UVCProfiles': {'Backlight_Compensation': null}}")
        << 0
        << json(
               "{'ISPProfiles': {'Backlight_Compensation': 0, 'Brightness': 0, 'Flick_Mode': 0, "
               "'Jpeg_Qual': 233}, "
               "'UVCProfiles': {'Backlight_Compensation': 240}}");
    // What get hands out when there is no stored profile to start from: the two control objects
    // with their fill-ins and no ProfileName.
    const QByteArray onlyFillIns = json(
        "{'ISPProfiles': {'Backlight_Compensation': 0, 'Brightness': 0, 'Flick_Mode': 0, "
        "'Jpeg_Qual': 233}, "
        "'UVCProfiles': {'Backlight_Compensation': 240}}");
    QTest::newRow("partial profile from add") << json("{'ProfileName': 'new'}") << 0
                                              << json(
                                                     "{'ProfileName': 'new', "
                                                     "'ISPProfiles': {'Backlight_Compensation': 0, "
                                                     "'Brightness': 0, 'Flick_Mode': 0, 'Jpeg_Qual': 233}, "
                                                     "'UVCProfiles': {'Backlight_Compensation': 240}}");
    // An index outside the array, or an element that is not an object, raises no error in get; the
    // caller receives the fill-ins alone. isAvailable is the call that tells such a result from a
    // saved profile.
    QTest::newRow("index past the end") << json("{'ProfileName': 'p'}") << 1 << onlyFillIns;
    QTest::newRow("negative index") << json("{'ProfileName': 'p'}") << -1 << onlyFillIns;
    QTest::newRow("element not an object") << json("'text'") << 0 << onlyFillIns;
  }
  void getFillsIn() {
    QFETCH(QByteArray, stored);
    QFETCH(int, index);
    QFETCH(QByteArray, expected);
    // The row's text becomes the only element of the array, so index 0 addresses it and both 1 and
    // -1 lie outside.
    const QByteArray file = json("{'Cam A': {'profiles': [") + stored + "]}}";
    ProfileController store;
    openWith(store, file);
    // The stray member must be gone afterwards: the comparison covers the whole object, so get has
    // to replace the caller's object and not merge into it.
    QJsonObject profile{{"left over", 1}};
    store.get(QStringLiteral("Cam A"), index, profile);
    QCOMPARE(profile, parseObject(expected));
    // The fill-ins went to the copy only.
    QCOMPARE(store.flush(), 0);
    // Had get changed the stored profile as well, the file would now show extra members such as
    // Jpeg_Qual. The comparison is by content because a written file is indented while the row's
    // text is not.
    QCOMPARE(parseObject(readFile(storePath())), parseObject(file));
  }

  void getOfUnknownCamera() {
    ProfileController store;
    store.open(storePath());
    QJsonObject profile;
    store.get(QStringLiteral("nobody"), 0, profile);
    QCOMPARE(profile, parseObject(json("{'ISPProfiles': {'Backlight_Compensation': 0, 'Brightness': 0, "
                                       "'Flick_Mode': 0, 'Jpeg_Qual': 233}, "
                                       "'UVCProfiles': {'Backlight_Compensation': 240}}")));
    // Reading an unknown camera creates no entry and no file.
    QVERIFY(!QFile::exists(storePath()));
  }

  void addCreatesTheEntry() {
    ProfileController store;
    store.open(storePath());
    // Opening a store on an absent file leaves it absent; the first change is what creates it.
    QVERIFY(!QFile::exists(storePath()));
    store.add(QStringLiteral("Cam A"), QStringLiteral("Daylight"));
    QCOMPARE(parseObject(readFile(storePath())),
             parseObject(json("{'Cam A': {'profiles': [{'ProfileName': 'Daylight'}]}}")));
    // The written entry has no "DefaultProfile" member, and the store reads that as 0.
    QCOMPARE(store.getDefaultProfile(QStringLiteral("Cam A")), 0);
    // The first line announces the attempt and is logged even when the write then fails, as
    // writeIntoAFileAsFolderFails shows. Only the second one reports a result.
    QCOMPARE(infos(), (QStringList{"Add new profile Daylight", "Add profile successful"}));
    QCOMPARE(errors(), QStringList());

    // A null entry counts as one without profiles.
    ProfileController other;
    // This replaces the file the first store wrote. That store still holds Cam A in memory and
    // must not be changed again here, since its next write would overwrite the new file.
    openWith(other, json("{'Cam B': null}"));
    other.add(QStringLiteral("Cam B"), QStringLiteral("First"));
    QCOMPARE(parseObject(readFile(storePath())),
             parseObject(json("{'Cam B': {'profiles': [{'ProfileName': 'First'}]}}")));
  }

  void getDefaultProfile_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<int>("expected");
    QTest::newRow("absent") << json("{'profiles': []}") << 0;
    QTest::newRow("no entry") << QByteArray("null") << 0;
    QTest::newRow("set") << json("{'DefaultProfile': 2}") << 2;
    // The stored number is handed out without comparing it with the profiles, so 7 comes back for
    // an empty list. A caller cannot take the result for an index that exists.
    QTest::newRow("past the profiles") << json("{'DefaultProfile': 7, 'profiles': []}") << 7;
    // Only a whole number within the range of int counts. A fraction, a text that looks like a
    // number and 1e12, which is above 2147483647, each read as 0 and not as a rounded or cut
    // value.
    QTest::newRow("fraction") << json("{'DefaultProfile': 2.5}") << 0;
    QTest::newRow("text") << json("{'DefaultProfile': '2'}") << 0;
    QTest::newRow("beyond int") << json("{'DefaultProfile': 1e12}") << 0;
  }
  void getDefaultProfile() {
    QFETCH(QByteArray, entry);
    QFETCH(int, expected);
    ProfileController store;
    openWith(store, json("{'Cam A': ") + entry + "}");
    QCOMPARE(store.getDefaultProfile(QStringLiteral("Cam A")), expected);
  }

  void setDefaultProfileWritesSilently() {
    ProfileController store;
    store.open(storePath());
    // The camera has no entry yet, so one is made with the default alone and no "profiles" member.
    // Index 3 names no profile and is accepted all the same.
    store.setDefaultProfile(QStringLiteral("Cam A"), 3);
    QCOMPARE(parseObject(readFile(storePath())), parseObject(json("{'Cam A': {'DefaultProfile': 3}}")));
    QCOMPARE(store.getDefaultProfile(QStringLiteral("Cam A")), 3);
    // Unlike add, rename and save, setting the default logs no line on success.
    QCOMPARE(log_->lines(), QStringList());
  }

  void isAvailable_data() {
    QTest::addColumn<QString>("camera");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("available");
    // An empty CameraProfile object is enough. What makes a profile available is that this member
    // is an object, not what is in it; a missing or null one does not count.
    QTest::newRow("saved profile") << "Cam A" << 0 << true;
    QTest::newRow("index -1") << "Cam A" << -1 << false;
    // The array in isAvailable has four elements, so 3 is the last index inside it and 4 is the
    // first one past the end.
    QTest::newRow("index equal to the count") << "Cam A" << 4 << false;
    QTest::newRow("added, not saved") << "Cam A" << 1 << false;
    QTest::newRow("null CameraProfile") << "Cam A" << 2 << false;
    QTest::newRow("element not an object") << "Cam A" << 3 << false;
    QTest::newRow("camera without entry") << "Cam B" << 0 << false;
  }
  void isAvailable() {
    QFETCH(QString, camera);
    QFETCH(int, index);
    QFETCH(bool, available);
    ProfileController store;
    openWith(store, json("{'Cam A': {'profiles': [{'CameraProfile': {}}, {'ProfileName': 'new'}, "
                         "{'CameraProfile': null}, [1]]}}"));
    QCOMPARE(store.isAvailable(camera, index), available);
  }

  void removeMovesLaterProfilesDown() {
    ProfileController store;
    openWith(store,
             json("{'Cam A': {'DefaultProfile': 2, 'profiles': [{'ProfileName': 'a'}, {'ProfileName': 'b'}, "
                  "{'ProfileName': 'c'}]}}"));
    // Taking out index 0 moves "b" from 1 to 0 and "c" from 2 to 1. An index that a caller
    // remembered from before the call now means a different profile.
    store.remove(QStringLiteral("Cam A"), 0);
    QStringList names;
    store.listProfilesName(QStringLiteral("Cam A"), names);
    QCOMPARE(names, (QStringList{"b", "c"}));
    // The default is left alone, even when it now names no profile.
    QCOMPARE(store.getDefaultProfile(QStringLiteral("Cam A")), 2);
    QCOMPARE(
        parseObject(readFile(storePath())),
        parseObject(json(
            "{'Cam A': {'DefaultProfile': 2, 'profiles': [{'ProfileName': 'b'}, {'ProfileName': 'c'}]}}")));
    // A successful removal logs this one line with the name, taken before the profile goes; there
    // is no "successful" line as with add. The failure line says "Remove", not "Delete", see
    // outOfRangeIndexesChangeNothing.
    QCOMPARE(infos(), QStringList{"Delete profile a"});
    QCOMPARE(errors(), QStringList());
  }

  void renameLogsTheOldName_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain") << "A"
                           << "B"
                           << "Rename profile from A to B: A";
    // Place markers inside names are text, not markers.
    QTest::newRow("names holding markers") << "A %2"
                                           << "B %1"
                                           << "Rename profile from A %2 to B %1: A %2";
  }
  void renameLogsTheOldName() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, line);
    ProfileController store;
    store.open(storePath());
    store.add(QStringLiteral("Cam A"), from);
    // Drops the two lines that add logged, so that the comparison below sees those of rename
    // alone.
    log_->clear();
    store.rename(QStringLiteral("Cam A"), 0, to);
    // The second row catches a message built by chained arg() calls, where a marker inside the
    // first name is filled by the second. "from %1 to %2" with "A %2" gives "from A %2 to %2", and
    // "B %1" then replaces both markers: "from A B %1 to B %1".
    QCOMPARE(infos(), (QStringList{line, "Rename profile successful"}));
    QStringList names;
    store.listProfilesName(QStringLiteral("Cam A"), names);
    QCOMPARE(names, QStringList{to});
  }

  void saveReplacesTheProfile() {
    ProfileController store;
    // The member "Custom" is there to be lost: save puts the given profile in place of the stored
    // one and does not merge the two. The neighbour "b" must remain.
    openWith(store,
             json("{'Cam A': {'profiles': [{'ProfileName': 'a', 'Custom': 1}, {'ProfileName': 'b'}]}}"));
    const QJsonObject profile = fullProfile(QStringLiteral("a"), QStringLiteral("Cam A"));
    store.save(QStringLiteral("Cam A"), 0, profile);
    QCOMPARE(infos(), QStringList{"Save profile successful"});
    const QJsonArray profiles =
        parseObject(readFile(storePath())).value("Cam A").toObject().value("profiles").toArray();
    QCOMPARE(profiles.size(), 2);
    QCOMPARE(profiles[0].toObject(), profile);
    // The saved profile carries a CameraProfile object, so from now on it counts as available.
    QVERIFY(store.isAvailable(QStringLiteral("Cam A"), 0));
  }

  // Indexes outside the camera's profiles change nothing, in memory or on
  // disk, and say so.
  void outOfRangeIndexesChangeNothing_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("camera");
    QTest::addColumn<int>("index");
    for (const char* operation : {"Rename", "Save", "Remove"}) {
      QTest::addRow("%s -1", operation) << operation << "Cam A" << -1;
      // The array has two profiles, so 2 is the first index past its end.
      QTest::addRow("%s count", operation) << operation << "Cam A" << 2;
      QTest::addRow("%s camera without entry", operation) << operation << "Cam B" << 0;
    }
  }
  void outOfRangeIndexesChangeNothing() {
    QFETCH(QString, operation);
    QFETCH(QString, camera);
    QFETCH(int, index);
    const QByteArray file = json("{'Cam A': {'profiles': [{'ProfileName': 'a'}, {'ProfileName': 'b'}]}}");
    ProfileController store;
    openWith(store, file);
    // One of the three conditions holds per row. The operation's name also opens the expected
    // failure line, "Rename profile failed", so the texts in the data function must match the
    // log's wording.
    if (operation == "Rename") store.rename(camera, index, QStringLiteral("z"));
    if (operation == "Save") store.save(camera, index, fullProfile(QStringLiteral("z"), camera));
    if (operation == "Remove") store.remove(camera, index);
    // Compared byte for byte: the test wrote the file on one line, and a write by the store would
    // indent it. Equal bytes therefore show that the store did not write at all, not even the same
    // content.
    QCOMPARE(readFile(storePath()), file);
    QCOMPARE(errors(), (QStringList{QStringLiteral("Profile %1 of %2 does not exist").arg(index).arg(camera),
                                    operation + " profile failed"}));
    QCOMPARE(infos(), QStringList());
    QCOMPARE(store.flush(), 0);
    // After flush only the content is compared, because the layout may have changed. It shows that
    // the refused operation left nothing behind in memory.
    QCOMPARE(parseObject(readFile(storePath())), parseObject(file));
  }

  // The whole file, byte for byte: members sorted, four-space indent.
  void writtenFileMatchesGoldenText() {
    ProfileController store;
    store.open(storePath());
    store.add(QStringLiteral("Cam A"), QStringLiteral("Daylight"));
    // The order of the calls shapes the golden file: "Daylight" is saved in full at index 0,
    // "Night" is only added and so holds just its name, and the default points to "Night". The
    // second camera and its profile name bring in brackets and characters beyond ASCII.
    store.save(QStringLiteral("Cam A"), 0, fullProfile(QStringLiteral("Daylight"), QStringLiteral("Cam A")));
    store.add(QStringLiteral("Cam A"), QStringLiteral("Night"));
    store.setDefaultProfile(QStringLiteral("Cam A"), 1);
    store.add(QStringLiteral("Cam B (usb)"), QStringLiteral("Ünïcode ☀"));
    const QString golden = QFINDTESTDATA("golden/profiles.json");
    // QFINDTESTDATA gives an empty string when the file is not found; stopping here makes that the
    // reported failure, and not a long difference in text.
    QVERIFY(!golden.isEmpty());
    // Split into lines so that a mismatch is reported at the line where it occurs.
    QCOMPARE(QString::fromUtf8(readFile(storePath())).split('\n'),
             QString::fromUtf8(readFile(golden)).split('\n'));
  }

  void exportFile_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("written");
    QTest::newRow("ends in .json") << "out.json"
                                   << "out.json";
    // The suffix is compared with regard to case: ".JSON" does not count as ".json", and a second
    // suffix is added.
    QTest::newRow("upper-case .JSON") << "out.JSON"
                                      << "out.JSON.json";
    QTest::newRow("no suffix") << "out"
                               << "out.json";
  }
  void exportFile() {
    QFETCH(QString, given);
    QFETCH(QString, written);
    ProfileController store;
    store.open(storePath());
    store.add(QStringLiteral("Cam A"), QStringLiteral("Daylight"));
    const QJsonObject profile = fullProfile(QStringLiteral("Daylight"), QStringLiteral("Cam A"));
    store.save(QStringLiteral("Cam A"), 0, profile);
    const QByteArray before = readFile(storePath());
    log_->clear();
    store.exportFile(QStringLiteral("Cam A"), 0, path(given));
    // An export is the bare profile, without the camera's entry or the index around it. Its
    // ProductName is what ties it to a camera when it is imported again.
    QCOMPARE(readFile(path(written)), QJsonDocument(profile).toJson(QJsonDocument::Indented));
    QCOMPARE(infos(),
             QStringList{QStringLiteral("Export profile Daylight to %1 successful").arg(path(written))});
    // The listing shows that nothing was written under the name as given when a suffix was added.
    // The expected order relies on entryList sorting by name.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), (QStringList{written, "profiles.json"}));
    QCOMPARE(readFile(storePath()), before);
  }

  void exportFailures() {
    ProfileController store;
    store.open(storePath());
    store.add(QStringLiteral("Cam A"), QStringLiteral("Daylight"));
    log_->clear();
    // The profile was added but not saved, so there are no settings to export. The call stops
    // before it creates a file.
    store.exportFile(QStringLiteral("Cam A"), 0, path("unsaved.json"));
    QCOMPARE(errors(), QStringList{"Profile is not available"});
    QVERIFY(!QFile::exists(path("unsaved.json")));

    store.save(QStringLiteral("Cam A"), 0, fullProfile(QStringLiteral("Daylight"), QStringLiteral("Cam A")));
    writeFile(path("plain"), "a regular file");
    log_->clear();
    const QString target = path("plain/out");  // its parent is a file: ENOTDIR
    store.exportFile(QStringLiteral("Cam A"), 0, target);
    // The message carries the final name with the suffix added, not the one the caller passed. A
    // target that cannot be opened has its own text, "Open ...", while running out of space is
    // reported as "Write ...", as fullDiskFailsEveryWrite expects.
    QCOMPARE(errors(), QStringList{QStringLiteral("Open json profiles failed: %1.json").arg(target)});
    QCOMPARE(infos(), QStringList());
  }

  void validate_data() {
    QTest::addColumn<QString>("member");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QStringList>("failure");  // schema, keyword, document; empty when valid
    const QJsonValue removed(QJsonValue::Undefined);
    // The full profile has no member "Custom", so removing it changes nothing and the row checks
    // the profile as it is.
    QTest::newRow("the whole document") << "Custom" << removed << QStringList();
    QTest::newRow("unknown members allowed") << "UVCProfiles/Extra" << QJsonValue("x") << QStringList();
    QTest::newRow("without backlight") << "UVCProfiles/Backlight_Compensation" << removed << QStringList();
    QTest::newRow("ISP values unchecked") << "ISPProfiles/Gamma" << QJsonValue("high") << QStringList();
    // The schema asks only that ISPProfiles is there; even the number 7 passes. Code that reads an
    // imported profile cannot count on it being an object.
    QTest::newRow("ISP object may be anything") << "ISPProfiles" << QJsonValue(7) << QStringList();
    // A missing member is reported at the object that lacks it, here the root "#", and the keyword
    // is "required". A value of the wrong type, as in the width row, is reported at the value
    // itself.
    QTest::newRow("without ISPProfiles") << "ISPProfiles" << removed << QStringList{"#", "required", "#"};
    QTest::newRow("without Pan") << "UVCProfiles/Pan" << removed
                                 << QStringList{"#/properties/UVCProfiles", "required", "#/UVCProfiles"};
    QTest::newRow("width as text") << "CameraProfile/Width" << QJsonValue("1920")
                                   << QStringList{"#/properties/CameraProfile/properties/Width", "type",
                                                  "#/CameraProfile/Width"};
    QTest::newRow("fractional framerate") << "CameraProfile/Framerate" << QJsonValue(29.97)
                                          << QStringList{"#/properties/CameraProfile/properties/Framerate",
                                                         "type", "#/CameraProfile/Framerate"};
    QTest::newRow("automatic flag as number")
        << "UVCProfiles/WB_Auto" << QJsonValue(1)
        << QStringList{"#/properties/UVCProfiles/properties/WB_Auto", "type", "#/UVCProfiles/WB_Auto"};
    // SerialNumber may be absent, as it is from the full profile, but a number in its place is
    // refused.
    QTest::newRow("serial number as number")
        << "SerialNumber" << QJsonValue(12)
        << QStringList{"#/properties/SerialNumber", "type", "#/SerialNumber"};
    // The ISP rules sit under "files": a profile that carries it is checked.
    QTest::newRow("files member checked") << "files" << QJsonValue(QJsonObject{{"Gamma", 1}})
                                          << QStringList{"#/properties/files", "required", "#/files"};
  }
  void validate() {
    QFETCH(QString, member);
    QFETCH(QJsonValue, value);
    QFETCH(QStringList, failure);
    ProfileController store;
    const bool valid = failure.isEmpty();
    QCOMPARE(store.validate(withMember(fullProfile("p", "Cam A"), member, value)), valid);
    if (valid) {
      // A valid profile is accepted without a line of any level.
      QCOMPARE(log_->lines(), QStringList());
    } else {
      // The validator's three lines follow the opening in a fixed order: where in the schema,
      // which keyword, where in the document.
      const QStringList lines{"Invalid schema: " + failure[0], "Invalid keyword: " + failure[1],
                              "Invalid document: " + failure[2]};
      QCOMPARE(errors(), kSchemaFailureOpening + lines);
    }
  }

  void importRejects_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("lines");
    const QStringList emptyObject =
        kSchemaFailureOpening +
        QStringList{"Invalid schema: #", "Invalid keyword: required", "Invalid document: #"};
    QTest::newRow("empty object") << QByteArray("{}") << emptyObject;
    // Not an object: the caller's empty object is what gets checked.
    QTest::newRow("array") << QByteArray("[]") << emptyObject;
    QTest::newRow("without Pan") << QJsonDocument(withMember(fullProfile("p", "Cam B"), "UVCProfiles/Pan",
                                                             QJsonValue::Undefined))
                                        .toJson()
                                 << kSchemaFailureOpening +
                                        QStringList{"Invalid schema: #/properties/UVCProfiles",
                                                    "Invalid keyword: required",
                                                    "Invalid document: #/UVCProfiles"};
    // Text that does not parse ends the import before the schema check, so none of the schema
    // lines appear.
    QTest::newRow("not JSON") << json("{'ProfileName': ")
                              << QStringList{"Load json profiles failed: unterminated object"};
  }
  void importRejects() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, lines);
    ProfileController store;
    store.open(storePath());
    writeFile(path("import.json"), file);
    QJsonObject profile;
    QCOMPARE(store.importFile(path("import.json"), profile), -1);
    QCOMPARE(errors(), lines);
    // The store started without a file, so its absence shows that a refused import wrote nothing.
    QVERIFY(!QFile::exists(storePath()));
    QStringList names;
    // "Cam B" is the camera named in the row without Pan. Asking for it shows that the refused
    // profile did not reach memory either.
    store.listProfilesName(QStringLiteral("Cam B"), names);
    QCOMPARE(names, QStringList());
  }

  void importOfMissingFile() {
    ProfileController store;
    store.open(storePath());
    QJsonObject profile;
    QCOMPARE(store.importFile(path("absent.json"), profile), -1);
    QCOMPARE(errors(), QStringList{"Not found import Json file: " + path("absent.json")});
  }

  void importLandsUnderItsOwnCamera() {
    ProfileController store;
    // The default 4 lies past Cam B's single profile on purpose: the import appends a second one
    // and must neither correct the default nor move it to the new profile.
    openWith(store, json("{'Cam A': {'DefaultProfile': 0, 'profiles': [{'ProfileName': 'mine'}]}, "
                         "'Cam B': {'DefaultProfile': 4, 'profiles': [{'ProfileName': 'old'}]}}"));
    QJsonObject imported = fullProfile(QStringLiteral("Imported"), QStringLiteral("Cam B"));
    // A member that fullProfile lacks; it has to come through the import into both the caller's
    // object and the file.
    imported.insert("SerialNumber", "SN-1");
    writeFile(path("import.json"), QJsonDocument(imported).toJson());
    QJsonObject profile;
    QCOMPARE(store.importFile(path("import.json"), profile), 0);
    QCOMPARE(profile, imported);
    // The line names the camera taken from ProductName, not the profile's own name, "Imported".
    QCOMPARE(infos(), QStringList{"Load profile Cam B from " + path("import.json")});

    // Stored as read, under the camera the file names; the default unchanged.
    ProfileController reread;
    // A second store reads the file afresh, so the checks below cover what reached the disk and
    // not only the memory of the store that imported.
    reread.open(storePath());
    QStringList names;
    reread.listProfilesName(QStringLiteral("Cam B"), names);
    QCOMPARE(names, (QStringList{"old", "Imported"}));
    reread.listProfilesName(QStringLiteral("Cam A"), names);
    QCOMPARE(names, QStringList{"mine"});
    QCOMPARE(reread.getDefaultProfile(QStringLiteral("Cam B")), 4);
    const QJsonObject stored = parseObject(readFile(storePath()))
                                   .value("Cam B")
                                   .toObject()
                                   .value("profiles")
                                   .toArray()
                                   .at(1)
                                   .toObject();
    QCOMPARE(stored, imported);
  }

  // Files are opened read-only: a store file and an import file on a
  // read-only medium both load.
  void readOnlyMediumLoads() {
    // The mount is declared ahead of the stores, so it is destroyed after them.
    doubles::TmpfsMount medium(path("medium"), 1 << 20);
    if (!medium.isMounted())
      QSKIP(qPrintable("needs a tmpfs in a private mount namespace: " + medium.error()));
    const QString onMedium = medium.path() + "/profiles.json";
    writeFile(onMedium, json("{'Cam A': {'profiles': [{'ProfileName': 'from the medium'}]}}"));
    writeFile(medium.path() + "/import.json",
              QJsonDocument(fullProfile(QStringLiteral("Imported"), QStringLiteral("Cam A"))).toJson());
    // Both files have to be written before this call; afterwards nothing on the medium can be
    // changed.
    QVERIFY2(medium.makeReadOnly(), qPrintable(medium.error()));
    QVERIFY(!QFile(onMedium).open(QIODevice::ReadWrite));  // really read-only, even for root

    ProfileController fromMedium;
    fromMedium.open(onMedium);
    QStringList names;
    fromMedium.listProfilesName(QStringLiteral("Cam A"), names);
    QCOMPARE(names, QStringList{"from the medium"});

    // This store lies in the ordinary test directory, since an import also writes to the store.
    // Only the file it imports is on the read-only medium.
    ProfileController store;
    store.open(storePath());
    QJsonObject profile;
    QCOMPARE(store.importFile(medium.path() + "/import.json", profile), 0);
    store.listProfilesName(QStringLiteral("Cam A"), names);
    QCOMPARE(names, QStringList{"Imported"});
    QCOMPARE(errors(), QStringList());
  }

  // A profiles.json that does not load is moved aside, under a name no later
  // write reuses, before the first write replaces it.
  void unreadableFileKeptAside_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("openErrors");
    // %1 is the round, so that each round's file differs.
    QTest::newRow("cut short") << json("{'Cam A': {'profiles': [{'ProfileName': 'pre%1")
                               << QStringList{"Load json profiles failed: unterminated string"};
    // This text is valid JSON, so open logs no error. It is still no store, and the first write
    // has to keep it aside just like the one that does not parse.
    QTest::newRow("not an object") << json("[{'ProfileName': 'x%1'}]") << QStringList();
  }
  void unreadableFileKeptAside() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, openErrors);
    const QDir dir(dir_->path());
    QMap<QString, QByteArray> kept;
    // Both rounds use the same directory. The second one puts a new bad file in place while the
    // first kept copy is still there, which would reveal a copy that reuses the earlier name.
    for (int round = 1; round <= 2; ++round) {
      // replace() changes the array it is called on, so it works on a copy and leaves the fetched
      // content, marker included, for the next round.
      const QByteArray original = QByteArray(content).replace("%1", QByteArray::number(round));
      ProfileController store;
      openWith(store, original);
      QCOMPARE(errors(), openErrors);
      QStringList names;
      store.listProfilesName(QStringLiteral("Cam A"), names);
      QCOMPARE(names, QStringList());
      QCOMPARE(readFile(storePath()), original);  // open alone touches nothing
      log_->clear();

      store.add(QStringLiteral("Cam A"), QStringLiteral("fresh"));
      QCOMPARE(parseObject(readFile(storePath())),
               parseObject(json("{'Cam A': {'profiles': [{'ProfileName': 'fresh'}]}}")));
      const QStringList files = dir.entryList({"profiles.unreadable-*.json"}, QDir::Files, QDir::Name);
      QCOMPARE(files.size(), round);
      // The new copy is found by taking away the names known from earlier rounds: in round 2 there
      // are two files and one known name, so one is left. The test thus needs no knowledge of how
      // the names are made up.
      QStringList added = files;
      for (const QString& name : kept.keys()) added.removeOne(name);
      QCOMPARE(added.size(), 1);
      QCOMPARE(readFile(dir.filePath(added[0])), original);
      QCOMPARE(log_->messages(spdlog::level::warn),
               QStringList{QStringLiteral("Kept the unreadable profile file %1 as %2")
                               .arg(storePath(), dir.filePath(added[0]))});
      kept.insert(added[0], original);

      // Only the first write moves it: the next one replaces the new file.
      store.add(QStringLiteral("Cam A"), QStringLiteral("second"));
      // The file now in place was written by the store itself, so replacing it leaves no further
      // copy and the count stays at the round's number.
      QCOMPARE(dir.entryList({"profiles.unreadable-*.json"}, QDir::Files).size(), round);
    }
    // Every kept file still holds what it held.
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
      QCOMPARE(readFile(dir.filePath(it.key())), it.value());
  }

  void writeIntoAFileAsFolderFails() {
    writeFile(path("plain"), "a regular file");
    const QString unwritable = path("plain/profiles.json");  // ENOTDIR
    ProfileController store;
    store.open(unwritable);
    store.add(QStringLiteral("Cam A"), QStringLiteral("not written"));
    // Opening the store on this path logged no error; the first complaint comes with the write.
    QCOMPARE(errors(), (QStringList{"Write json profiles failed: " + unwritable, "Add profile failed"}));
    QCOMPARE(infos(), QStringList{"Add new profile not written"});
    // Memory follows the file, which holds nothing.
    QStringList names{"left over"};
    // The failed add has been undone in memory, so the list shows no profile that a restart would
    // lose.
    store.listProfilesName(QStringLiteral("Cam A"), names);
    QCOMPARE(names, QStringList());
    // flush reports the failure through its result. The operations return nothing, and their
    // failure is seen in the log.
    QCOMPARE(store.flush(), -1);
  }

  // A write that runs out of space leaves the previous file whole; the next
  // write that succeeds carries its own change only, not the failed one.
  void fullDiskLeavesTheOldFileWhole() {
    doubles::TmpfsMount disk(path("disk"), 64 * 1024);
    if (!disk.isMounted()) QSKIP(qPrintable("needs a tmpfs in a private mount namespace: " + disk.error()));
    const QString file = disk.path() + "/profiles.json";
    ProfileController store;
    store.open(file);
    store.add(QStringLiteral("Cam A"), QStringLiteral("before"));
    const QByteArray before = readFile(file);
    QVERIFY(before.contains("before"));

    const QString fillerPath = disk.path() + "/filler";
    {
      QFile filler(fillerPath);
      // Without a buffer each write goes to the file system at once and its result tells whether
      // the block fitted. A buffered write could report success for bytes that find no room later,
      // and the loop would end too late.
      QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
      const QByteArray block(4096, 'x');
      // Ends at the first block that is not taken in full. On a disk of 64 KiB that is after at
      // most 16 blocks of 4096 bytes, fewer because the store's file takes room too.
      while (filler.write(block) == block.size()) {
      }
    }
    log_->clear();
    // 16384 characters need four blocks of 4096 bytes, more than the filler can have left free.
    const QString longName(16 * 1024, QLatin1Char('n'));
    store.add(QStringLiteral("Cam A"), longName);
    QCOMPARE(errors(), (QStringList{"Write json profiles failed: " + file, "Add profile failed"}));
    QCOMPARE(readFile(file), before);
    // Hidden files are listed as well, so a temporary file left over from the failed write would
    // be seen.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"filler", "profiles.json"}));

    QVERIFY(QFile::remove(fillerPath));
    // The rename writes the whole store. If the failed add were still in memory, the profile with
    // the long name would reach the file now, next to "after".
    store.rename(QStringLiteral("Cam A"), 0, QStringLiteral("after"));
    QCOMPARE(parseObject(readFile(file)),
             parseObject(json("{'Cam A': {'profiles': [{'ProfileName': 'after'}]}}")));
  }

  // Every write on a full disk, however small, fails before it replaces a
  // file: the previous file stays whole, nothing is reported as done, no
  // temporary file is left behind, and the store in memory stays as it was,
  // so that the change reported as failed does not reach the file with the
  // next write that succeeds.
  void fullDiskFailsEveryWrite_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("failure");  // error lines after the write's own
    // These four operations add a line of their own after the write's error, opened by the
    // operation's name. The default, import and export rows expect the write's error alone.
    for (const char* operation : {"Add", "Save", "Rename", "Remove"})
      QTest::newRow(operation) << operation
                               << QStringList{QStringLiteral("%1 profile failed").arg(operation)};
    QTest::newRow("Default") << "Default" << QStringList();
    QTest::newRow("Import") << "Import" << QStringList();
    // Cam B has no entry yet, so undoing this import means taking out a whole new entry and not
    // just the last profile of a list.
    QTest::newRow("Import of another camera") << "Import elsewhere" << QStringList();
    QTest::newRow("Export") << "Export" << QStringList();
  }
  void fullDiskFailsEveryWrite() {
    QFETCH(QString, operation);
    QFETCH(QStringList, failure);
    doubles::TmpfsMount disk(path("disk"), 64 * 1024);
    if (!disk.isMounted()) QSKIP(qPrintable("needs a tmpfs in a private mount namespace: " + disk.error()));
    const QString file = disk.path() + "/profiles.json";
    const QString exported = disk.path() + "/export.json";
    const QString camA = QStringLiteral("Cam A");
    const QString camB = QStringLiteral("Cam B");
    ProfileController store;
    store.open(file);
    store.add(camA, QStringLiteral("Keep_me"));
    store.save(camA, 0, fullProfile(QStringLiteral("Keep_me"), camA));
    store.add(camA, QStringLiteral("Other"));
    // The setup covers each kind of state that could be damaged: a saved profile, one that holds
    // only a name, a default other than 0, and below it an export file that already exists.
    store.setDefaultProfile(camA, 1);
    store.exportFile(camA, 0, exported);
    // The import files lie outside the small disk, so that reading them works and only the write
    // to the store can fail.
    writeFile(path("import.json"), QJsonDocument(fullProfile(QStringLiteral("Imported"), camA)).toJson());
    writeFile(path("import-b.json"), QJsonDocument(fullProfile(QStringLiteral("Imported"), camB)).toJson());
    const QByteArray storeBefore = readFile(file);
    const QByteArray exportBefore = readFile(exported);
    const QJsonObject fileBefore = parseObject(storeBefore);
    QCOMPARE(fileBefore.value(camA).toObject().value("profiles").toArray().size(), 2);
    QVERIFY(exportBefore.contains("Keep_me"));
    // Checked once while there is still space: it proves that memoryOf gives the file's form for
    // this setup, so that a difference later comes from the failed operation.
    QCOMPARE(memoryOf(store, {camA, camB}), fileBefore);
    const QString fillerPath = disk.path() + "/filler";
    {
      QFile filler(fillerPath);
      QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
      const QByteArray block(4096, 'x');
      while (filler.write(block) == block.size()) {
      }
    }
    log_->clear();

    // Only the import rows set the result; the other operations return nothing to check.
    int result = 0;
    QJsonObject imported;
    if (operation == "Add") store.add(camA, QStringLiteral("Night"));
    if (operation == "Save") store.save(camA, 0, fullProfile(QStringLiteral("Dusk"), camA));
    if (operation == "Rename") store.rename(camA, 0, QStringLiteral("Dusk"));
    if (operation == "Remove") store.remove(camA, 0);
    if (operation == "Default") store.setDefaultProfile(camA, 0);
    if (operation == "Import") result = store.importFile(path("import.json"), imported);
    if (operation == "Import elsewhere") result = store.importFile(path("import-b.json"), imported);
    if (operation == "Export") store.exportFile(camA, 0, exported);

    // An export fails on its own target, every other row on the store's file, and the error has to
    // name the right one.
    const QString written = operation == "Export" ? exported : file;
    QCOMPARE(errors(), QStringList{"Write json profiles failed: " + written} + failure);
    // Info lines are allowed, as add announces itself before it writes. What must not appear is
    // one that claims success.
    for (const QString& line : infos()) QVERIFY2(!line.contains("successful"), qPrintable(line));
    // The prefix covers both import rows.
    if (operation.startsWith("Import")) QCOMPARE(result, -1);
    QCOMPARE(readFile(file), storeBefore);
    QCOMPARE(readFile(exported), exportBefore);
    // The broad filter is meant to catch a temporary file of any kind; only the two earlier files
    // and the filler may be there.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             (QStringList{"export.json", "filler", "profiles.json"}));
    // Memory as the file holds it: [Keep_me, Other], default 1, Cam B none.
    QCOMPARE(memoryOf(store, {camA, camB}), fileBefore);

    // Once there is space again, the next change carries only itself.
    QVERIFY(QFile::remove(fillerPath));
    log_->clear();
    store.add(camA, QStringLiteral("New_one"));
    QCOMPARE(errors(), QStringList());
    QJsonObject expected = fileBefore;
    // value() gives copies, so the expected content is rebuilt from the inside out: the profile
    // goes into the list, the list into the entry and the entry into the root.
    QJsonObject entry = expected.value(camA).toObject();
    QJsonArray profiles = entry.value("profiles").toArray();
    profiles.append(QJsonObject{{"ProfileName", "New_one"}});
    entry.insert("profiles", profiles);
    expected.insert(camA, entry);
    QCOMPARE(parseObject(readFile(file)), expected);
    QCOMPARE(memoryOf(store, {camA, camB}), expected);
  }

  // Whatever the store accepts reads back. An imported profile nested close
  // to the JSON reader's depth limit passes the import's own read but sits
  // three levels deeper in profiles.json: it is refused, and the store in
  // memory and on disk stays as it was.
  void deepImportIsStoredOnlyWhenItReadsBack_data() {
    QTest::addColumn<int>("depth");  // levels of nested lists in one member
    QTest::addColumn<bool>("stored");
    QTest::newRow("shallow") << 100 << true;
    // In profiles.json the lists sit below four levels: root, camera entry, "profiles" list and
    // profile. 4 + 1020 = 1024 is the deepest the reader takes, and 4 + 1021 = 1025 is refused. In
    // the import file only the profile is around them, so even 1022 lists make 1023 levels and
    // pass.
    QTest::newRow("deepest that fits in the store") << 1020 << true;
    QTest::newRow("one level too deep for the store") << 1021 << false;
    QTest::newRow("as filed") << 1022 << false;
  }
  void deepImportIsStoredOnlyWhenItReadsBack() {
    QFETCH(int, depth);
    QFETCH(bool, stored);
    ProfileController store;
    openWith(store, json("{'Cam A': {'profiles': [{'ProfileName': 'Mine'}]}}"));
    const QByteArray before = readFile(storePath());
    QByteArray file = QJsonDocument(fullProfile(QStringLiteral("Deep"), QStringLiteral("Cam A"))).toJson();
    // The member is spliced in as text just after the opening brace, with a comma because other
    // members follow. For a depth of 2 it reads "Deep": [[]], and the schema lets it pass as an
    // unknown member.
    file.insert(file.indexOf('{') + 1, "\"Deep\": " + QByteArray(depth, '[') + QByteArray(depth, ']') + ",");
    writeFile(path("deep.json"), file);
    QJsonObject profile;
    QCOMPARE(store.importFile(path("deep.json"), profile), stored ? 0 : -1);
    // The caller's object is filled even when the import returns -1 because the store refused it.
    // Callers must go by the result, not by whether the object has content.
    QVERIFY(profile.contains("Deep"));  // the import's own read took it

    QStringList names;
    store.listProfilesName(QStringLiteral("Cam A"), names);
    const QStringList expected = stored ? QStringList{"Mine", "Deep"} : QStringList{"Mine"};
    QCOMPARE(names, expected);
    if (!stored) {
      QCOMPARE(readFile(storePath()), before);
      QCOMPARE(errors(),
               QStringList{QStringLiteral("Profiles not changed: %1 would not read back: too deeply "
                                          "nested document")
                               .arg(storePath())});
      QCOMPARE(infos(), QStringList());
      // Later changes are written as before.
      store.add(QStringLiteral("Cam A"), QStringLiteral("Next"));
    }
    ProfileController reread;
    reread.open(storePath());
    reread.listProfilesName(QStringLiteral("Cam A"), names);
    // In the refused case the list is "Mine", "Next": the later change was written, and the deep
    // profile did not come along with it.
    QCOMPARE(names, stored ? expected : (QStringList{"Mine", "Next"}));
  }

  // A store with parts of the wrong type or a key given twice is repaired
  // once, at the start that finds it: what reads is used, the log names what
  // was left out, the file is kept aside as it was and written again without
  // those parts. The next start reads it without complaint, and no later
  // write keeps another copy. Every row holds a good camera beside the fault.
  void wrongTypedStoreRepairedOnce_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("openErrors");  // after "Load json profiles failed: "; empty: nothing wrong
    QTest::addColumn<QStringList>("namesOfA");    // Cam A's profiles after the repair
    // Cam B carries two profiles and a default of 1, so the repair can be seen to keep the list,
    // its order and the default of a sound entry.
    const QByteArray good = json(
        "'Cam B': {'DefaultProfile': 1, 'profiles': [{'ProfileName': 'Good B'}, "
        "{'ProfileName': 'Good C'}]}");
    // Puts the good camera first and the row's text after it into one object. The text must be
    // complete members without outer braces.
    auto with = [&good](const char* text) { return "{" + good + ", " + json(text) + "}"; };
    QTest::newRow("profiles as an object")
        << with("'Cam A': {'profiles': {'0': {'ProfileName': 'Mine A'}}}")
        << QStringList{"\"profiles\" of \"Cam A\" is not a list"} << QStringList();
    QTest::newRow("profiles as text")
        << with("'Cam A': {'DefaultProfile': 0, 'profiles': 'Mine A, Mine B'}")
        << QStringList{"\"profiles\" of \"Cam A\" is not a list"} << QStringList();
    QTest::newRow("entry as a list") << with("'Cam A': [{'ProfileName': 'Mine A'}]")
                                     << QStringList{"the entry of \"Cam A\" is not an object"}
                                     << QStringList();
    QTest::newRow("entry as a number")
        << with("'Cam A': 7") << QStringList{"the entry of \"Cam A\" is not an object"} << QStringList();
    QTest::newRow("entry as text") << with("'Cam A': 'Mine A, Mine B'")
                                   << QStringList{"the entry of \"Cam A\" is not an object"} << QStringList();
    // Each fault gets its own line, and one fault does not hide the next.
    QTest::newRow("two faults") << with("'Cam A': true, 'Cam C': {'profiles': 3}")
                                << QStringList{"the entry of \"Cam A\" is not an object",
                                               "\"profiles\" of \"Cam C\" is not a list"}
                                << QStringList();
    // Of two entries for the same camera the later one is used, so "Mine A" survives only in the
    // copy kept aside.
    QTest::newRow("camera twice") << with(
                                         "'Cam A': {'profiles': [{'ProfileName': 'Mine A'}]}, "
                                         "'Cam A': {'profiles': [{'ProfileName': 'Mine B'}]}")
                                  << QStringList{"the key \"Cam A\" appears twice in #"}
                                  << QStringList{"Mine B"};
    // The place is given as a pointer to the object that holds the repeated key. The space in "Cam
    // A" is written as %20, and 1 is the index of the second profile. Both profiles survive the
    // repair.
    QTest::newRow("member twice deep inside")
        << with(
               "'Cam A': {'profiles': [{'ProfileName': 'Mine A'}, "
               "{'ProfileName': 'Mine B', 'UVCProfiles': {'Gain': 1, 'Gain': 2}}]}")
        << QStringList{"the key \"Gain\" appears twice in #/Cam%20A/profiles/1/UVCProfiles"}
        << QStringList{"Mine A", "Mine B"};
    // Oddities that count as sound: a default that is text, a list element that is no object, a
    // null entry and an empty one. They are read leniently and must not set off a repair.
    QTest::newRow("well formed") << with(
                                        "'Cam A': {'DefaultProfile': 'x', 'profiles': [{'ProfileName': "
                                        "'Mine A'}, 7]}, 'Cam D': null, 'Cam C': {}")
                                 << QStringList() << QStringList{"Mine A", ""};
  }
  void wrongTypedStoreRepairedOnce() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, openErrors);
    QFETCH(QStringList, namesOfA);
    const QDir dir(dir_->path());
    auto keptCopies = [&dir] { return dir.entryList({"profiles.unreadable-*.json"}, QDir::Files); };
    // A failed check in this lambda marks the test as failed but returns only from the lambda.
    auto checkGoodEntries = [this, &namesOfA](ProfileController& store) {
      QStringList names;
      store.listProfilesName(QStringLiteral("Cam B"), names);
      QCOMPARE(names, (QStringList{"Good B", "Good C"}));
      QCOMPARE(store.getDefaultProfile(QStringLiteral("Cam B")), 1);
      store.listProfilesName(QStringLiteral("Cam A"), names);
      QCOMPARE(names, namesOfA);
    };

    // First start: the fault is named and repaired.
    {
      // The inner block ends the first store before the second one opens the file, as a restart of
      // the program would.
      ProfileController store;
      openWith(store, content);
      QStringList expected;
      for (const QString& part : openErrors) expected << "Load json profiles failed: " + part;
      QCOMPARE(errors(), expected);
      checkGoodEntries(store);
      const QStringList kept = keptCopies();
      if (openErrors.isEmpty()) {
        QCOMPARE(kept, QStringList());
        // Compared byte for byte, so even a write of the same content in another layout would fail
        // here.
        QCOMPARE(readFile(storePath()), content);  // a sound file is not touched
        QCOMPARE(log_->messages(spdlog::level::warn), QStringList());
      } else {
        // The copy is already there after open. A file with sound parts is repaired at once,
        // whereas one that cannot be used at all stays in place until the first write, as in
        // unreadableFileKeptAside.
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readFile(dir.filePath(kept[0])), content);
        QCOMPARE(
            log_->messages(spdlog::level::warn),
            (QStringList{QStringLiteral("Kept the unreadable profile file %1 as %2")
                             .arg(storePath(), dir.filePath(kept[0])),
                         QStringLiteral("Wrote %1 again without what it could not read").arg(storePath())}));
      }
      log_->clear();
      store.add(QStringLiteral("Cam B"), QStringLiteral("fresh"));
      QCOMPARE(infos(), (QStringList{"Add new profile fresh", "Add profile successful"}));
      QCOMPARE(log_->messages(spdlog::level::warn), QStringList());
      // The file was written by the store during the repair, so replacing it again must not count
      // as replacing an unreadable one.
      QCOMPARE(keptCopies().size(), openErrors.isEmpty() ? 0 : 1);
    }

    // Second start: no complaint, nothing more kept aside, the good entries
    // and the change of the first start are there.
    log_->clear();
    ProfileController store;
    // Plain open and not openWith, which would put the faulty text back.
    store.open(storePath());
    QCOMPARE(errors(), QStringList());
    QCOMPARE(log_->messages(spdlog::level::warn), QStringList());
    QStringList names;
    store.listProfilesName(QStringLiteral("Cam B"), names);
    QCOMPARE(names, (QStringList{"Good B", "Good C", "fresh"}));
    store.listProfilesName(QStringLiteral("Cam A"), names);
    QCOMPARE(names, namesOfA);
    // Adding to the camera that had the fault shows that what is left of its entry can take
    // profiles again.
    store.add(QStringLiteral("Cam A"), QStringLiteral("later"));
    QCOMPARE(errors(), QStringList());
    QCOMPARE(log_->messages(spdlog::level::warn), QStringList());
    QCOMPARE(keptCopies().size(), openErrors.isEmpty() ? 0 : 1);
  }

  // The search for a key given twice reads keys as checked UTF-8: a key cut
  // inside a multi-byte sequence ends the search with no answer (the reader
  // of the store refuses such a text whole), and the pointer of an object
  // under a key of whole multi-byte characters is percent-encoded.
  void duplicateKeySearch_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("objectPointer");
    // The key "b" occurs twice here but in two different objects, which is no duplicate; keys are
    // compared within one object only.
    QTest::newRow("none") << json("{'a': {'b': 1, 'c': [{'b': 2}]}}") << false << ""
                          << "";
    QTest::newRow("at the root") << json("{'a': 1, 'a': 2}") << true << "a"
                                 << "#";
    // The pointer leads to the object with the repeated key, not to the key: "#/a/1" is the second
    // element of the list under "a".
    QTest::newRow("in a list") << json("{'a': [0, {'b': 1, 'b': 2}]}") << true << "b"
                               << "#/a/1";
    // The key is "été" in UTF-8. Each é is the two bytes C3 A9 and becomes %C3%A9 in the pointer,
    // while the plain t stays as it is.
    QTest::newRow("under a multi-byte key") << json("{'\xc3\xa9t\xc3\xa9': {'b': 1, 'b': 2}}") << true << "b"
                                            << "#/%C3%A9t%C3%A9";
    // The first byte of a four-byte sequence, then the key's end.
    QTest::newRow("under a key cut in a character")
        << QByteArray("{\"\xf3\":{\"a\":1,\"a\":2}}") << false << ""
        << "";
  }
  void duplicateKeySearch() {
    QFETCH(QByteArray, text);
    QFETCH(bool, found);
    QFETCH(QString, key);
    QFETCH(QString, objectPointer);
    QString foundKey;
    QString foundPointer;
    // In the last row the byte F3 announces three more bytes, but the next one is the closing
    // quote 22, which cannot continue a character. The search then gives false although "a" does
    // appear twice further in, and both texts stay empty.
    QCOMPARE(profile_document::findDuplicateKey(text, foundKey, foundPointer), found);
    QCOMPARE(foundKey, key);
    QCOMPARE(foundPointer, objectPointer);
  }

  // Pool threads read while the GUI thread changes the store.
  void readersOnOtherThreads() {
    ProfileController store;
    store.open(storePath());
    store.add(QStringLiteral("Cam A"), QStringLiteral("p"));
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};
    // The readers only count bad results, and the main thread checks the count. A failed QCOMPARE
    // in here would merely return from the lambda.
    auto reader = [&] {
      while (!done) {
        QStringList names;
        store.listProfilesName(QStringLiteral("Cam A"), names);
        QJsonObject profile;
        store.get(QStringLiteral("Cam A"), 0, profile);
        // The writer touches index 1 only, so at any moment the list is "p" or "p" and a number.
        // An empty list or another profile at index 0 would mean that a reader saw a change half
        // done.
        if (names.isEmpty() || profile.value("ProfileName").toString() != "p") ++badReads;
      }
    };
    std::thread first(reader);
    std::thread second(reader);
    // No QVERIFY or QCOMPARE may stand between starting the threads and joining them: a failure
    // would return from the function, and destroying a std::thread that is still joinable ends the
    // whole process.
    for (int i = 0; i < 50; ++i) {
      store.add(QStringLiteral("Cam A"), QString::number(i));
      store.remove(QStringLiteral("Cam A"), 1);
    }
    // Has to come before the joins, because the readers loop until they see it and the joins would
    // otherwise wait without end.
    done = true;
    first.join();
    second.join();
    QCOMPARE(badReads.load(), 0);
  }
};

// The include that follows brings in the code moc generates for the class. It is needed because
// the Q_OBJECT class is declared in a source file and not in a header, and it has to come after
// the class.
OPTAVO_QT_TEST_MAIN(ProfileStoreTest)
#include "profile_store_test.moc"
