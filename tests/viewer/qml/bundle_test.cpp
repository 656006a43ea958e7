// The QML bundle as a resource collection, the fake controller's interface,
// and the committed artwork against its generator.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include "FakeOptavoViewer.h"
#include "QtTestMain.h"

// Declared outside the anonymous namespace because the resource compiler defines this function at
// global scope; inside the namespace the name would mean a different function. Taking its address
// below makes the link fail if the collection is left out.
int qInitResources_qml();

namespace {

// A file that cannot be opened reads as empty, the same as an empty file. Callers therefore look
// for expected content or take their names from a folder listing.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Global because a Qt message handler is a plain function and cannot carry state.
QStringList warnings;

// While installed it replaces the previous handler, so debug and info messages are dropped, not
// printed.
void collectWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtDebugMsg && type != QtInfoMsg) warnings << text;
}

}  // namespace

// Qt Test runs the private slots as tests; the one ending in _data only supplies the rows for the
// slot of the same stem. The slots share no members, so each can run alone.
class BundleTest : public QObject {
  Q_OBJECT

 private slots:
  void collectionHasTheThreePrefixes() {
    // Linked in, the collection registered itself; its initialiser carries
    // the collection's name.
    QVERIFY(&qInitResources_qml != nullptr);
    for (const char* prefix : {":/qml", ":/components", ":/assets"})
      QVERIFY2(QDir(QString::fromLatin1(prefix)).exists(), prefix);
    QVERIFY(QFile::exists(QStringLiteral(":/qml/main_linux.qml")));
    QVERIFY(!QFile::exists(QStringLiteral(":/qml/main.qml")));
    // The viewer's resources are the three folders; Qt's own libraries add
    // theirs (the QML modules under qt-project.org, the PDF writer's fonts).
    QStringList roots = QDir(QStringLiteral(":/")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // removeAll does nothing when the entry is absent, so the check holds whether or not those Qt
    // libraries are linked in.
    roots.removeAll(QStringLiteral("qt-project.org"));
    roots.removeAll(QStringLiteral("qpdf"));
    roots.sort();
    QCOMPARE(roots, QStringList({"assets", "components", "qml"}));
  }

  void paletteIsASingletonOfTheComponents() {
    const QStringList lines = QString::fromUtf8(readAll(QStringLiteral(":/components/qmldir"))).split('\n');
    // The whole line must match, so a trailing space or carriage return in qmldir fails here.
    QVERIFY(lines.contains(QStringLiteral("singleton Colors Colors.qml")));
    QVERIFY(QFile::exists(QStringLiteral(":/components/Colors.qml")));
  }

  void relativeUrlsOfTheBundleResolve_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("relative");
    QTest::newRow("tile to its pop-out") << "qrc:/components/ViewerItem.qml"
                                         << "../qml/ViewerWindow.qml";
    QTest::newRow("video area to the alert") << "qrc:/qml/Viewer.qml"
                                             << "Alert.qml";
    // This relative part is already absolute, so resolving returns it unchanged.
    QTest::newRow("root") << "qrc:/qml/Viewer.qml"
                          << "qrc:/qml/main_linux.qml";
    QTest::newRow("component to an icon") << "qrc:/components/ImageButton.qml"
                                          << "../assets/close_normal.svg";
  }
  void relativeUrlsOfTheBundleResolve() {
    QFETCH(QString, from);
    QFETCH(QString, relative);
    const QUrl url = QUrl(from).resolved(QUrl(relative));
    // QFile knows resources by the ":" prefix, not by the qrc scheme. The first row resolves to
    // "qrc:/qml/ViewerWindow.qml", whose path "/qml/ViewerWindow.qml" becomes
    // ":/qml/ViewerWindow.qml".
    QVERIFY2(QFile::exists(QLatin1Char(':') + url.path()), qPrintable(url.toString()));
  }

  // Every icon a QML file of the bundle names is in the bundle.
  void everyNamedIconIsThere() {
    // Matches a whole quoted string, either a bare file name or one under "../assets/", and
    // captures the name alone: "../assets/close_normal.svg" gives close_normal.svg. A name behind
    // another folder, or one with a hyphen, is not matched and so not checked.
    const QRegularExpression icon(QStringLiteral("\"(?:\\.\\./assets/)?([A-Za-z0-9_+]+\\.svg)\""));
    int named = 0;
    for (const char* folder : {":/qml", ":/components"}) {
      QDirIterator files(QString::fromLatin1(folder), {"*.qml"}, QDir::Files);
      while (files.hasNext()) {
        const QString path = files.next();
        auto matches = icon.globalMatch(QString::fromUtf8(readAll(path)));
        while (matches.hasNext()) {
          const QString name = matches.next().captured(1);
          QVERIFY2(QFile::exists(QStringLiteral(":/assets/") + name), qPrintable(path + ": " + name));
          ++named;
        }
      }
    }
    // Without this the test would pass with nothing checked if the pattern or the folders stopped
    // matching.
    QVERIFY(named > 0);
  }

  // The fake carries the controller's interface in full: its five
  // properties, sixty-two signals, one slot and 113 invokable methods.
  void fakeHasTheControllersInterface() {
    const QStringList lines = interfaceOf(FakeOptavoViewer::staticMetaObject);
    // Counts the lines that begin with the given words; the trailing space in each argument ends
    // the last word.
    const auto kind = [&](const QString& start) {
      return int(lines.filter(QRegularExpression(QLatin1Char('^') + start)).size());
    };
    // The counts are exact, so adding or removing a member of the fake means changing them here
    // too.
    QCOMPARE(kind(QStringLiteral("property ")), 5);
    QCOMPARE(kind(QStringLiteral("signal ")), 62);
    QCOMPARE(kind(QStringLiteral("protected slot ")), 1);
    QCOMPARE(kind(QStringLiteral("invokable ")), 113);
    QVERIFY(lines.contains(
        QStringLiteral("signal cameraFormatChanged(int,bool,QString,uint16_t,uint16_t,uint8_t)")));
    QVERIFY(lines.contains(QStringLiteral("protected slot onCameraStatusChanged(int,utils::OP_CAM_STATUS)")));
    QVERIFY(lines.contains(QStringLiteral("invokable bool setISPFlip(int)")));
    QVERIFY(lines.contains(QStringLiteral("property int gridTool")));
  }

  void fakeEmitsAnySignalOnDemand() {
    FakeOptavoViewer fake;
    FakeControllerProbe probe(&fake);
    QList<QVariantList> seen;
    connect(&fake, &FakeOptavoViewer::cameraFormatChanged, this,
            [&](int tile, bool uvc, QString format, uint16_t width, uint16_t height, uint8_t fps) {
              seen.append({tile, uvc, format, width, height, fps});
            });
    QVERIFY(probe.emitSignal(QStringLiteral("cameraFormatChanged"), {2, true, "MJPG", 1920, 1080, 30}));
    // value(0) yields an empty list when nothing was received, so a missing emission fails the
    // comparison instead of reading out of range.
    QCOMPARE(seen.value(0), (QVariantList{2, true, "MJPG", 1920, 1080, 30}));
    QVERIFY(!probe.emitSignal(QStringLiteral("noSuchSignal")));
    // A known signal given an argument list that does not fit is refused as well.
    QVERIFY(!probe.emitSignal(QStringLiteral("alert"), {"only a title"}));
  }

  // The committed artwork is what the generator draws: the SVG files byte
  // for byte, the banner by its decoded pixels (JPEG encoders may differ in
  // their bytes, not in what they draw).
  void artworkMatchesItsGenerator() {
    const QString assets = qEnvironmentVariable("OPTAVO_ASSETS_DIR");
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QProcess generator;
    generator.start(qEnvironmentVariable("OPTAVO_PYTHON"),
                    {qEnvironmentVariable("OPTAVO_ARTWORK_GENERATOR"), out.path()});
    // Also false when the process could not be started, for example with OPTAVO_PYTHON unset.
    QVERIFY(generator.waitForFinished(optavo_test::waitMs(60000)));
    QVERIFY2(generator.exitStatus() == QProcess::NormalExit && generator.exitCode() == 0,
             generator.readAllStandardError().constData());

    const QStringList drawn = QDir(out.path()).entryList(QDir::Files, QDir::Name);
    // Both listings are sorted by name, so a missing or an extra file fails here, and the loop
    // below can rely on each name being in both folders.
    QCOMPARE(QDir(assets).entryList(QDir::Files, QDir::Name), drawn);
    for (const QString& name : drawn) {
      if (name.endsWith(QLatin1String(".svg"))) {
        QVERIFY2(readAll(assets + '/' + name) == readAll(out.path() + '/' + name), qPrintable(name));
        continue;
      }
      const QImage committed(assets + '/' + name);
      const QImage generated(out.path() + '/' + name);
      // Checked before the pixels are read: equal sizes keep every x and y valid in both images,
      // and a generated image that failed to load has size 0 by 0 and is caught too.
      QVERIFY2(!committed.isNull() && committed.size() == generated.size(), qPrintable(name));
      for (int y = 0; y < committed.height(); ++y)
        for (int x = 0; x < committed.width(); ++x)
          if (committed.pixel(x, y) != generated.pixel(x, y))
            QFAIL(qPrintable(QStringLiteral("%1 differs at %2,%3").arg(name).arg(x).arg(y)));
    }
  }

  void bannerIsDarkBlueAboveAndBlackBelow() {
    const QImage banner(QStringLiteral(":/assets/orin_Banner_WUX.jpg"));
    QCOMPARE(banner.size(), QSize(1280, 720));
    const QColor corner = banner.pixelColor(5, 5);
    // Blue must lead red by more than 40 yet stay in the lower half of its range: with red 10,
    // blue passes from 51 to 127.
    QVERIFY2(corner.blue() > corner.red() + 40 && corner.blue() < 128, qPrintable(corner.name()));
    // Samples every seventh pixel of the lower half, rows 361 to 718 and columns 0 to 1274. The
    // limit of 8 instead of 0 leaves room for JPEG's lossy coding.
    for (int y = 361; y < 720; y += 7)
      for (int x = 0; x < 1280; x += 7)
        QVERIFY2(qGray(banner.pixel(x, y)) < 8, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
  }

  // Qt's renderer draws SVG Tiny; it warns about anything it cannot draw.
  void iconsAreSvgTinyThatQtDrawsWithoutComplaint() {
    const QStringList names = QDir(QStringLiteral(":/assets")).entryList({"*.svg"}, QDir::Files);
    QVERIFY(!names.isEmpty());
    // The list is shared, so leftovers must go before the handler starts adding to it.
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarning);
    for (const QString& name : names) {
      const QByteArray text = readAll(QStringLiteral(":/assets/") + name);
      QSvgRenderer renderer(text);
      // Failures are collected, not verified on the spot: a failing QVERIFY returns at once and
      // would leave collectWarning installed. It also lets one run report all bad icons.
      if (!renderer.isValid() || !text.contains("baseProfile=\"tiny\"")) warnings << name;
    }
    // Must come before the check below, which returns from the method when it fails.
    qInstallMessageHandler(previous);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
  }
};

OPTAVO_QT_TEST_MAIN(BundleTest)
#include "bundle_test.moc"
