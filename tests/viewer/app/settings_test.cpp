// The settings store: the start-up defaults, the controller's setters and
// getters, the "./settings.ini" switch and the maker's addresses.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "LogCapture.h"
#include "OptavoViewer.h"
#include "QtTestMain.h"
#include "Settings.h"

namespace {

// Runs in a fresh working folder, the one "./settings.ini" is read from.
class WorkingFolder {
 public:
  // The members are built before this body runs, so previous_ already holds the old folder when
  // the current folder changes. The current folder belongs to the whole process, so at most one
  // test at a time may rely on it.
  WorkingFolder() : previous_(QDir::currentPath()) { QDir::setCurrent(folder_.path()); }
  // The destructor body runs before the members are destroyed, so the process has left the
  // temporary folder by the time QTemporaryDir deletes it.
  ~WorkingFolder() { QDir::setCurrent(previous_); }
  QString path() const { return folder_.path(); }

 private:
  QTemporaryDir folder_;
  QString previous_;
};

}  // namespace

// Each case works on the default QSettings store, both directly and through OptavoViewer, so a
// value set on one side can be checked on the other.
class SettingsTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this before each test function and each data row, so no case sees keys stored by
  // an earlier one.
  void init() { QSettings().clear(); }

  void firstStartWritesTheTenKeys() {
    settings::writeDefaults();
    QSettings store;
    QStringList keys = store.allKeys();
    // The order of allKeys() is not part of what is tested; sorting makes the list comparable with
    // the alphabetical one below. An extra key fails the comparison just as a missing one does.
    keys.sort();
    QCOMPARE(keys, (QStringList{"autoCheckUpdate", "autoRefresh", "betaUpdate", "enableViewer", "gridTool",
                                "imageFormat", "imagePath", "popUpUpdate", "preferredFormat", "videoPath"}));
    QCOMPARE(store.value("imagePath").toString(),
             QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    QCOMPARE(store.value("videoPath").toString(),
             QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
    OptavoViewer viewer;
    QCOMPARE(viewer.getGridTool(), 0);
    QCOMPARE(viewer.getEnableViewer(), 4);
    QCOMPARE(viewer.getImageFormat(), 0);
    QCOMPARE(viewer.getPreferredFormat(), 0);
    QCOMPARE(viewer.getAutoRefresh(), true);
    QCOMPARE(viewer.getAutoCheckUpdate(), true);
    QCOMPARE(viewer.getPopUpUpdate(), true);
    QCOMPARE(viewer.getBetaUpdate(), false);
  }

  // The second writeDefaults() meets three situations: an empty imagePath is filled again, the
  // non-empty enableViewer and videoPath stay, and betaUpdate goes back to false although true was
  // stored.
  void nextStartKeepsValuesRestoresEmptiesResetsBeta() {
    settings::writeDefaults();
    {
      QSettings store;
      store.setValue("imagePath", "");
      store.setValue("enableViewer", 2);
      store.setValue("betaUpdate", true);
      store.setValue("videoPath", "/srv/videos");
    }
    settings::writeDefaults();
    QSettings store;
    QCOMPARE(store.value("imagePath").toString(),
             QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    QCOMPARE(store.value("enableViewer").toInt(), 2);
    QCOMPARE(store.value("betaUpdate").toBool(), false);
    QCOMPARE(store.value("videoPath").toString(), QString("/srv/videos"));
  }

  void booleanSettersLogOneOrZero_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("line");
    QTest::newRow("autoRefresh") << "autoRefresh"
                                 << "Set auto refresh to";
    QTest::newRow("autoCheckUpdate") << "autoCheckUpdate"
                                     << "Set auto check update to";
    QTest::newRow("popUpUpdate") << "popUpUpdate"
                                 << "Set pop-up notifications to";
    QTest::newRow("betaUpdate") << "betaUpdate"
                                << "Set beta updates to";
  }
  void booleanSettersLogOneOrZero() {
    QFETCH(QString, key);
    QFETCH(QString, line);
    OptavoViewer viewer;
    // Both method names are derived from the key: "autoRefresh" becomes "setAutoRefresh", and
    // dropping its first three letters gives "getAutoRefresh". A new row therefore needs a setter
    // and getter that follow this pattern.
    const QByteArray setter = "set" + key.left(1).toUpper().toLatin1() + key.mid(1).toLatin1();
    const QByteArray getter = "get" + setter.mid(3);
    for (bool value : {false, true}) {
      // A new capture in each pass keeps the line of the false pass out of the comparison for
      // true.
      doubles::LogCapture log;
      // invokeMethod returns false when no invokable method has this name and signature, so a
      // renamed setter fails here.
      QVERIFY(QMetaObject::invokeMethod(&viewer, setter.constData(), Q_ARG(bool, value)));
      QCOMPARE(log.messages(spdlog::level::info), QStringList{line + (value ? " 1" : " 0")});
      // Starts as the opposite of the expected value, so a call that leaves it untouched cannot
      // pass.
      bool read = !value;
      QVERIFY(QMetaObject::invokeMethod(&viewer, getter.constData(), Q_RETURN_ARG(bool, read)));
      QCOMPARE(read, value);
      QCOMPARE(QSettings().value(key).toBool(), value);
    }
  }

  void pathsAndIntegers() {
    OptavoViewer viewer;
    doubles::LogCapture log;
    viewer.setImagePath("/tmp/photos");
    viewer.setVideoPath("/tmp/videos");
    QCOMPARE(log.messages(spdlog::level::info),
             (QStringList{"Set save image path to /tmp/photos", "Set save video path to /tmp/videos"}));
    QCOMPARE(viewer.getImagePath(), QString("/tmp/photos"));
    QCOMPARE(viewer.getVideoPath(), QString("/tmp/videos"));
    // Drops the two path lines, so the empty list expected below speaks for the four integer
    // setters alone.
    log.clear();
    viewer.setGridTool(2);
    viewer.setEnableViewer(8);
    viewer.setImageFormat(3);
    viewer.setPreferredFormat(1);
    QCOMPARE(log.lines(), QStringList());
    // property() gives an invalid QVariant for an unknown name, which toInt() turns into 0; the
    // non-zero values set above tell a working property from a missing one.
    QCOMPARE(viewer.property("gridTool").toInt(), 2);
    QCOMPARE(viewer.property("enableViewer").toInt(), 8);
    QCOMPARE(viewer.property("imageFormat").toInt(), 3);
    QCOMPARE(viewer.property("preferredFormat").toInt(), 1);
    QCOMPARE(viewer.getSettingValue("enableViewer"), QString("8"));
    QCOMPARE(viewer.getSettingValue("noSuchKey"), QString());
  }

  void allowConnectNetwork_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("allowed");
    // A null array stands for "write no file", which the isNull() check below relies on; an empty
    // but non-null array would create an empty file.
    QTest::newRow("no file") << QByteArray() << true;
    QTest::newRow("no key") << QByteArray("[General]\nOTHER=1\n") << true;
    QTest::newRow("true") << QByteArray("NETWORK_REQUEST=true\n") << true;
    QTest::newRow("false") << QByteArray("NETWORK_REQUEST=false\n") << false;
  }
  void allowConnectNetwork() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, allowed);
    WorkingFolder folder;
    // The file object ends with this block, which closes it and flushes its contents before the
    // viewer reads the settings.
    if (!ini.isNull()) {
      QFile file(folder.path() + "/settings.ini");
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(ini);
    }
    OptavoViewer viewer;
    doubles::LogCapture log;
    QCOMPARE(viewer.allowConnectNetwork(), allowed);
    QCOMPARE(log.messages(spdlog::level::info),
             allowed ? QStringList() : QStringList{"Disabled ./settings.ini/NETWORK_REQUEST"});
  }

  void skipVersionBeforeAnyManifestIsEmpty() {
    OptavoViewer viewer;
    QVERIFY(!QSettings().contains("skipVersion"));
    viewer.setSkipVersion();
    // A missing key also reads as an empty string, so only contains() shows that the setter stored
    // something.
    QVERIFY(QSettings().contains("skipVersion"));
    QCOMPARE(QSettings().value("skipVersion").toString(), QString());
  }

  void downloadPathFallsBackToTheWorkingFolder() {
    WorkingFolder folder;
    OptavoViewer viewer;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // This deletes the download location with its contents, so the test needs a home folder it may
    // change. The fallback is checked while the folder is gone, the normal answer once mkpath has
    // made it again.
    QDir(downloads).removeRecursively();
    QCOMPARE(viewer.getDownloadPath(), QDir::currentPath());
    QVERIFY(QDir().mkpath(downloads));
    QCOMPARE(viewer.getDownloadPath(), downloads);
  }

  // The maker's addresses: placeholders under a domain that never resolves
  // until one is stored, and never written by the start-up defaults.
  void addressesArePlaceholdersUntilSet() {
    OptavoViewer viewer;
    // Every entry of the table is checked, so an address added there must also have a placeholder
    // in this domain.
    for (const settings::Address& address : settings::kAddresses) {
      const QString value = viewer.getSettingValue(address.key);
      QCOMPARE(value, QString(address.placeholder));
      QVERIFY2(value.contains("korvalin.invalid"), qPrintable(value));
    }
    QSettings().setValue("supportEmail", "help@example.org");
    QCOMPARE(viewer.getSettingValue("supportEmail"), QString("help@example.org"));
    // Run after the reads and the stored address, to show that the defaults leave an unset address
    // out of the store.
    settings::writeDefaults();
    QCOMPARE(QSettings().contains("makerWebAddress"), false);
  }
};

OPTAVO_QT_TEST_MAIN(SettingsTest)
#include "settings_test.moc"
