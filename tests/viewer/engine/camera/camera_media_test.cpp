// A tile camera's photo and recording requests: an idle tile takes no photo,
// a missing image or video folder is reported to the user and writes no
// file, the tiles' photos are saved one at a time and none accepted is
// lost, and a recording is asked of the capture thread and stopped again.
#include <QDir>
#include <QImageReader>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoSink>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "Camera.h"
#include "CameraTestAccess.h"
#include "FakeSdk.h"
#include "LogCapture.h"
#include "PhotoSaverThread.h"
#include "QtTestMain.h"

using doubles::FakeSdk;
using RecordState = CameraCaptureThread::RecordState;

class CameraMediaTest : public QObject {
  Q_OBJECT

 private:
  OptavosdkAdapter adapter_;
  std::unique_ptr<FakeSdk> sdk_;
  std::unique_ptr<QTemporaryDir> dir_;
  ProfileController store_;
  std::unique_ptr<Camera> camera_;
  // Keeps the time-out lines of the stream that never delivers off the
  // console.
  std::unique_ptr<doubles::LogCapture> log_;
  std::vector<std::unique_ptr<QVideoSink>> sinks_;

  QString missingFolder() const { return dir_->filePath(QStringLiteral("gone/photos")); }
  CameraCaptureThread& thread() { return CameraTestAccess::captureThread(*camera_); }
  QStringList filesUnder(const QString& folder) {
    QStringList files;
    for (const QFileInfo& entry :
         QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
      files.append(entry.fileName());
    return files;
  }

  // Starts the capture thread on a camera that never delivers a frame: every
  // request times out after a short wait, so the thread runs until stopped.
  void startStream() {
    sdk_->script<&OptavosdkAdapter::fpOcGetRawImageCapture>([](OptavoCam*, uint8_t*, int*, uint16_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return -1;
    });
    utils::OpFormat format{};
    format.width = 16;
    format.height = 8;
    format.framerate = 30;
    format.format = ::OP_FORMAT_YUY2;
    thread().setFormat(format);
    thread().start();
    QTRY_COMPARE(thread().recordState(), RecordState::Idle);
  }

  // A sink for a tile's frames that outlives the test's cameras and so
  // their capture threads, which give it frames (as the viewer's windows
  // outlive their tiles' streams).
  QVideoSink& newSink() {
    sinks_.push_back(std::make_unique<QVideoSink>());
    return *sinks_.back();
  }

  // Streams the camera's frames (YUY2, width x height) into a sink until
  // the first is shown. It watches the renderer's shown frame, not the
  // sink's signal: the capture thread gives that signal, and a spy on it
  // could be let go in the middle of a call.
  void showFrames(Camera& camera, int width, int height) {
    camera.renderer->setVideoSink(&newSink());
    CameraCaptureThread& capture = CameraTestAccess::captureThread(camera);
    capture.setFormat({0, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 30, ::OP_FORMAT_YUY2});
    capture.start();
    QVERIFY(QTest::qWaitFor([&camera] { return !camera.renderer->shownFrame().isNull(); },
                            optavo_test::waitMs(20000)));
  }

  // The photos of the tile ("[N]") logged as saved.
  int savedPhotos(const QString& tile) {
    return log_->messages(spdlog::level::info).filter(tile + QStringLiteral(" Save image to ")).size();
  }

  // The folder holds `count` PNG photos, each a whole picture of `size`,
  // and nothing else.
  void checkWholePhotos(int count, QSize size) {
    const QStringList photos = QDir(dir_->path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    QCOMPARE(photos.size(), count);
    QCOMPARE(filesUnder(dir_->path()).size(), count);
    for (const QString& name : photos) {
      QImageReader reader(dir_->filePath(name));
      const QImage photo = reader.read();
      QVERIFY2(!photo.isNull(), qPrintable(name + ": " + reader.errorString()));
      QCOMPARE(photo.size(), size);
    }
  }

  // The camera delivers a grey YUY2 frame of width x height every 20 ms.
  void deliverGreyFrames(int width, int height) {
    const int bytes = width * height * 2;
    sdk_->script<&OptavosdkAdapter::fpOcGetRawImageCapture>(
        [bytes](OptavoCam*, uint8_t* buffer, int* size, uint16_t) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          std::fill_n(buffer, bytes, uint8_t{0x80});
          *size = bytes;
          return 0;
        });
  }

 private slots:
  void init() {
    sdk_ = std::make_unique<FakeSdk>(adapter_);
    dir_ = std::make_unique<QTemporaryDir>();
    camera_ = std::make_unique<Camera>(0, &adapter_, &store_);
    QSettings().setValue(QStringLiteral("imagePath"), dir_->path());
    QSettings().setValue(QStringLiteral("videoPath"), dir_->path());
    QSettings().setValue(QStringLiteral("imageFormat"), 0);
    log_ = std::make_unique<doubles::LogCapture>();
    sdk_->clearCalls();
  }

  void cleanup() {
    if (camera_ && thread().isRunning()) {
      thread().setCameraStop();
      QVERIFY(thread().wait(optavo_test::waitMs(20000)));
    }
    camera_.reset();
    sinks_.clear();
    log_.reset();
    sdk_.reset();
    dir_.reset();
  }

  // No capture thread, no photo: no alert even for a missing folder, no
  // file, no thread started.
  void photoOnIdleTileDoesNothing_data() {
    QTest::addColumn<bool>("folderMissing");
    QTest::newRow("folder exists") << false;
    QTest::newRow("folder missing") << true;
  }

  void photoOnIdleTileDoesNothing() {
    QFETCH(bool, folderMissing);
    if (folderMissing) QSettings().setValue(QStringLiteral("imagePath"), missingFolder());
    QSignalSpy alerts(camera_.get(), &Camera::alert);

    camera_->takePhoto();
    QTest::qWait(100);

    QCOMPARE(alerts.count(), 0);
    QCOMPARE(filesUnder(dir_->path()), QStringList());
    QCOMPARE(sdk_->calls(), QStringList());
  }

  // A streaming tile with a missing image folder: the alert, no folder made
  // and no file.
  void photoToMissingFolderAlerts() {
    startStream();
    QSettings().setValue(QStringLiteral("imagePath"), missingFolder());
    QSignalSpy alerts(camera_.get(), &Camera::alert);

    camera_->takePhoto();
    QTRY_COMPARE(alerts.count(), 1);
    QCOMPARE(alerts.at(0).at(0).toString(), QStringLiteral("Folder not found: ") + missingFolder());
    QCOMPARE(alerts.at(0).at(1).toString(),
             QStringLiteral("Please configure in the Tools > File > Options > Image."));
    QCOMPARE(filesUnder(dir_->path()), QStringList());
  }

  // The camera owns the photo being saved: when the camera goes, the photo
  // is whole, and the saver has ended with it.
  void photoInProgressEndsWithTheCamera() {
    // A camera that delivers a large grey frame every 20 ms.
    constexpr int kWidth = 1920, kHeight = 1200;
    deliverGreyFrames(kWidth, kHeight);
    showFrames(*camera_, kWidth, kHeight);
    if (QTest::currentTestFailed()) return;

    camera_->takePhoto();
    camera_.reset();

    const QStringList photos = QDir(dir_->path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    QCOMPARE(photos.size(), 1);
    QImageReader reader(dir_->filePath(photos.first()));
    const QImage photo = reader.read();
    QVERIFY2(!photo.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(photo.size(), QSize(kWidth, kHeight));
  }

  // One photo at a time per tile: clicks while it is being saved are
  // refused with a log line each and cost no thread; once it is saved, the
  // next click takes a photo again.
  void clicksWhileAPhotoIsSavedAreRefused() {
    constexpr int kWidth = 640, kHeight = 480;
    deliverGreyFrames(kWidth, kHeight);
    showFrames(*camera_, kWidth, kHeight);
    if (QTest::currentTestFailed()) return;
    const auto saved = [this] {
      return log_->messages(spdlog::level::info).filter(QStringLiteral("[0] Save image to ")).size();
    };
    const QString refused = QStringLiteral("[0] A photo is still being saved, this one is skipped");

    // The saver ends on its own thread; the GUI thread learns of it only
    // when it comes back to its event loop, so these clicks find it busy.
    for (int click = 0; click < 4; ++click) camera_->takePhoto();
    QCOMPARE(log_->messages(spdlog::level::warn).filter(refused).size(), 3);
    QTRY_COMPARE(saved(), 1);
    QTRY_VERIFY(CameraTestAccess::photoSaver(*camera_) == nullptr);
    QCOMPARE(QDir(dir_->path()).entryList({QStringLiteral("*.png")}, QDir::Files).size(), 1);

    // Saved and seen by the GUI thread: the next click saves again.
    camera_->takePhoto();
    QTRY_COMPARE(saved(), 2);
    QCOMPARE(log_->messages(spdlog::level::warn).filter(refused).size(), 3);
  }

  // The tiles' photos are saved one after another: a click on another tile
  // is accepted and waits for its turn, a further click on a tile whose
  // photo waits or is being saved is refused, and every accepted photo is
  // saved whole.
  void tilesTakeTurnsAtSavingPhotos() {
    constexpr int kWidth = 640, kHeight = 480;
    deliverGreyFrames(kWidth, kHeight);
    Camera other(1, &adapter_, &store_);
    showFrames(*camera_, kWidth, kHeight);
    showFrames(other, kWidth, kHeight);
    if (QTest::currentTestFailed()) return;

    // No return to the event loop in between: the first saver cannot have
    // been seen to finish.
    camera_->takePhoto();
    other.takePhoto();
    camera_->takePhoto();
    other.takePhoto();
    PhotoSaverThread* waiting = CameraTestAccess::photoSaver(other);
    QVERIFY(waiting && CameraTestAccess::photoSaver(*camera_));
    QVERIFY2(!waiting->isRunning() && !waiting->isFinished(), "tile 1's photo started beside tile 0's");
    for (const char* tile : {"[0]", "[1]"})
      QCOMPARE(log_->messages(spdlog::level::warn)
                   .filter(tile + QStringLiteral(" A photo is still being saved, this one is skipped"))
                   .size(),
               1);

    QTRY_COMPARE(savedPhotos(QStringLiteral("[0]")), 1);
    QTRY_COMPARE(savedPhotos(QStringLiteral("[1]")), 1);
    QTRY_VERIFY(!CameraTestAccess::photoSaver(*camera_) && !CameraTestAccess::photoSaver(other));
    checkWholePhotos(2, QSize(kWidth, kHeight));
  }

  // Tiles that go (at shut-down) with photos still waiting for their turn
  // save them all, whole, in whatever order the tiles go.
  void waitingPhotosAreSavedWhenTheTilesGo() {
    constexpr int kWidth = 1920, kHeight = 1080;
    deliverGreyFrames(kWidth, kHeight);
    auto second = std::make_unique<Camera>(1, &adapter_, &store_);
    auto third = std::make_unique<Camera>(2, &adapter_, &store_);
    showFrames(*camera_, kWidth, kHeight);
    showFrames(*second, kWidth, kHeight);
    showFrames(*third, kWidth, kHeight);
    if (QTest::currentTestFailed()) return;

    camera_->takePhoto();
    second->takePhoto();
    third->takePhoto();
    third.reset();
    second.reset();
    camera_.reset();

    for (const char* tile : {"[0]", "[1]", "[2]"}) QCOMPARE(savedPhotos(QString::fromLatin1(tile)), 1);
    checkWholePhotos(3, QSize(kWidth, kHeight));
  }

  // A missing video folder: the alert, recordBroke, no file and no change of
  // the capture thread's recording, streaming or not.
  void recordingToMissingFolderAlerts_data() {
    QTest::addColumn<bool>("streaming");
    QTest::newRow("idle tile") << false;
    QTest::newRow("streaming tile") << true;
  }

  void recordingToMissingFolderAlerts() {
    QFETCH(bool, streaming);
    if (streaming) startStream();
    const RecordState before = thread().recordState();
    const QString folder = dir_->filePath(QStringLiteral("gone/videos"));
    QSettings().setValue(QStringLiteral("videoPath"), folder);
    QSignalSpy alerts(camera_.get(), &Camera::alert);
    QSignalSpy broke(camera_.get(), &Camera::recordBroke);

    camera_->takeVideo();
    QTRY_COMPARE(alerts.count(), 1);
    QCOMPARE(alerts.at(0).at(0).toString(), QStringLiteral("Folder not found: ") + folder);
    QCOMPARE(alerts.at(0).at(1).toString(),
             QStringLiteral("Please configure in the Tools > File > Options > Video."));
    QCOMPARE(broke.count(), 1);
    QCOMPARE(thread().recordState(), before);
    QCOMPARE(filesUnder(dir_->path()), QStringList());
  }

  // A folder path of any length set in the settings: the alert shows its
  // start and end, a few hundred characters in all, and the log holds the
  // whole path.
  void longFolderPathIsElided_data() {
    QTest::addColumn<bool>("video");
    QTest::addColumn<int>("length");  // characters of the missing folder's last part
    for (const bool video : {false, true}) {
      const char* kind = video ? "video" : "photo";
      QTest::addRow("%s, short", kind) << video << 20;
      QTest::addRow("%s, 100 KB", kind) << video << 100 * 1024;
      QTest::addRow("%s, 1 MB", kind) << video << 1024 * 1024;
    }
  }

  void longFolderPathIsElided() {
    QFETCH(bool, video);
    QFETCH(int, length);
    startStream();
    const QString folder = dir_->filePath(QStringLiteral("gone/") + QString(length, QLatin1Char('p')));
    QSettings().setValue(video ? QStringLiteral("videoPath") : QStringLiteral("imagePath"), folder);
    QSignalSpy alerts(camera_.get(), &Camera::alert);

    if (video)
      camera_->takeVideo();
    else
      camera_->takePhoto();

    QCOMPARE(alerts.count(), 1);
    const QString whole = QStringLiteral("Folder not found: ") + folder;
    const QString title = alerts.at(0).at(0).toString();
    if (whole.size() <= 300) {
      QCOMPARE(title, whole);
    } else {
      QVERIFY2(title.size() <= 300, qPrintable(QString::number(title.size())));
      QVERIFY2(title.startsWith(whole.left(100)), qPrintable(title));
      QVERIFY2(title.endsWith(whole.right(100)), qPrintable(title));
    }
    const QString content = QStringLiteral("Please configure in the Tools > File > Options > %1.")
                                .arg(video ? QStringLiteral("Video") : QStringLiteral("Image"));
    QCOMPARE(alerts.at(0).at(1).toString(), content);
    // The stream that never delivers adds lines of its own.
    QVERIFY(log_->messages(spdlog::level::warn).contains(QStringLiteral("[0] ") + whole + " " + content));
    QCOMPARE(filesUnder(dir_->path()), QStringList());
  }

  // With the folder there, the request goes to the capture thread, which
  // opens the file at its next frame; a stop before that frame withdraws it.
  void recordingIsRequestedAndStopped() {
    startStream();
    QSignalSpy alerts(camera_.get(), &Camera::alert);
    QSignalSpy broke(camera_.get(), &Camera::recordBroke);

    camera_->takeVideo();
    QCOMPARE(thread().recordState(), RecordState::StartRequested);
    camera_->stopTakeVideo();
    QCOMPARE(thread().recordState(), RecordState::Idle);

    QTest::qWait(50);
    QCOMPARE(alerts.count(), 0);
    QCOMPARE(broke.count(), 0);
  }

  // A recording asked of a tile that is not streaming comes back as
  // recordBroke (relayed from the capture thread) without an alert.
  void recordingOnIdleTileBreaks() {
    QSignalSpy alerts(camera_.get(), &Camera::alert);
    QSignalSpy broke(camera_.get(), &Camera::recordBroke);

    camera_->takeVideo();

    QTRY_COMPARE(broke.count(), 1);
    QCOMPARE(alerts.count(), 0);
    QCOMPARE(thread().recordState(), RecordState::Closed);
  }
};

OPTAVO_QT_TEST_MAIN(CameraMediaTest)
#include "camera_media_test.moc"
