// The capture thread against a scripted camera: the library's results turned
// into stream states, log lines and blank-outs, the two requests of a run's
// first pass, stop and close requests, and raw-frame photos.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <thread>

#include "CaptureHarness.h"
#include "FrameSamples.h"
#include "LogCapture.h"
#include "QtTestMain.h"

namespace {

utils::OpFormat yuy2Format() { return harness::streamFormat(OP_FORMAT_YUY2, 64, 48); }

}  // namespace

// Each test scripts the camera's answers, runs the capture thread to its end or frame by frame,
// and compares the harness's event list, the log lines or the recorded library calls. Answer 0
// goes to the unused first request, so the first frame handled is answer 1.
class CaptureThreadTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this before every test function and every data row, so photos left by one run
  // cannot be counted in the next.
  void init() {
    imageFolder_ = QDir::home().filePath(QStringLiteral("Pictures/photos"));
    QDir(imageFolder_).removeRecursively();
    QVERIFY(QDir().mkpath(imageFolder_));
    QSettings().setValue(QStringLiteral("imagePath"), imageFolder_);
  }

  // One row is one whole run: first answers request 0, results the requests after it, and close is
  // the last library call expected. A row whose results do not end the stream gets -4 from the
  // harness afterwards, which is where its STOP and the ended line come from.
  void results_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("close");

    // The sink reports a blank-out when it showed a frame; blank-outs of a
    // blank tile are counted by failuresBlankTheTile.
    const QStringList streamEnd{QStringLiteral("STOP"), QStringLiteral("blank")};
    const QString timeout = QStringLiteral("warning [0] Can't get image capture(timeout)");
    const QString ended = QStringLiteral("error [0] Stop read image capture(Can't get image capture)");
    const QString turnedOff = QStringLiteral("info [0] Turn off camera");
    const QStringList frame{QStringLiteral("STREAMING"), QStringLiteral("shown")};

    // A state is reported when it changes, not once a frame or a failure.
    const QString shown = QStringLiteral("shown");
    QTest::newRow("five time-outs, then frames")
        << 0 << QList<int>{-1, -1, -1, -1, -1, 0, 0}
        << QStringList{QStringLiteral("init"), QStringLiteral("TIMEOUT")} + frame + QStringList{shown} +
               streamEnd
        << QStringList(5, timeout) + QStringList{ended, turnedOff} << QStringLiteral("OcClose(cam)");
    // The three frames give one STREAMING and three shown. The two time-outs give one TIMEOUT and
    // one blank but two log lines, and the next frame has to report STREAMING again.
    QTest::newRow("frames, time-outs, frames")
        << 0 << QList<int>{0, 0, 0, -1, -1, 0, 0}
        << QStringList{QStringLiteral("init")} + frame +
               QStringList{shown, shown, QStringLiteral("TIMEOUT"), QStringLiteral("blank")} + frame +
               QStringList{shown} + streamEnd
        << QStringList(2, timeout) + QStringList{ended, turnedOff} << QStringLiteral("OcClose(cam)");
    QTest::newRow("a time-out blanks the shown frame")
        << 0 << QList<int>{0, -1, 0}
        << QStringList{QStringLiteral("init")} + frame +
               QStringList{QStringLiteral("TIMEOUT"), QStringLiteral("blank")} + frame + streamEnd
        << QStringList{timeout, ended, turnedOff} << QStringLiteral("OcClose(cam)");
    // A -5 shares the TIMEOUT status with -1 and differs in its log line; the run continues with
    // the next request.
    QTest::newRow("a damaged buffer goes on")
        << 0 << QList<int>{-5, 0}
        << QStringList{QStringLiteral("init"), QStringLiteral("TIMEOUT")} + frame + streamEnd
        << QStringList{QStringLiteral("warning [0] Can't get image capture(buffer corrupted)"), ended,
                       turnedOff}
        << QStringLiteral("OcClose(cam)");
    // A -2 ends the run at once with an info line in place of the error, and OCCUPIED stays the
    // last status: no STOP follows it. The device is closed all the same.
    QTest::newRow("another program holds the camera")
        << 0 << QList<int>{-2} << QStringList{QStringLiteral("init"), QStringLiteral("OCCUPIED")}
        << QStringList{QStringLiteral("info [0] Stop read image capture(Other app using camera already)"),
                       turnedOff}
        << QStringLiteral("OcClose(cam)");
    QTest::newRow("end of stream") << 0 << QList<int>{-4}
                                   << QStringList{QStringLiteral("init"), QStringLiteral("STOP")}
                                   << QStringList{ended, turnedOff} << QStringLiteral("OcClose(cam)");
    // The first request's result is not looked at.
    QTest::newRow("first request fails")
        << -2 << QList<int>{0} << QStringList{QStringLiteral("init")} + frame + streamEnd
        << QStringList{ended, turnedOff} << QStringLiteral("OcClose(cam)");
  }

  // Every failed request and the end of the stream give the tile its empty
  // picture, counted on the painted item of the software scene.
  void failuresBlankTheTile() {
    qputenv("QMLSCENE_DEVICE", "softwarecontext");
    harness::Capture capture(yuy2Format());
    ImagePaintItem item;
    int backgrounds = 0;
    // With no context object the lambda runs directly in the emitting thread. The counter is
    // compared after finish() has waited for the capture thread to end.
    connect(&item, &ImagePaintItem::renderImg, [&] { ++backgrounds; });
    capture.renderer.setImagePaintItem(&item);
    // Attaching the item already draws one background; this is the 1 in the sum at the end.
    QCOMPARE(backgrounds, 1);
    // The 0 goes to the unused first request, so no frame is ever shown and the five time-outs hit
    // a tile that is already blank. The harness then answers -4.
    capture.setResults({0, -1, -1, -1, -1, -1});
    capture.start();
    QVERIFY(capture.finish());
    qunsetenv("QMLSCENE_DEVICE");
    // Five time-outs, the end of the stream, and the end of the run.
    QCOMPARE(backgrounds, 1 + 5 + 2);
  }

  void results() {
    QFETCH(int, first);
    QFETCH(QList<int>, results);
    QFETCH(QStringList, events);
    QFETCH(QStringList, lines);
    QFETCH(QString, close);

    doubles::LogCapture log;
    harness::Capture capture(yuy2Format());
    capture.setFrame(samples::rawFrame("YUY2", 64, 48, Qt::red));
    // The first answer is put in front so that the script's index matches the harness's request
    // index.
    capture.setResults(QList<int>{first} + results);
    capture.start();
    QVERIFY(capture.finish());

    QCOMPARE(capture.events(), events);
    QCOMPARE(log.lines(), lines);
    // The first pass asks twice; a script that does not end the stream
    // itself ends with the scripted camera's end of stream.
    const QStringList requests = capture.sdk.calls(QStringLiteral("OcGetRawImageCapture"));
    // A script ending in -2 or -4 is used up exactly; any other needs one more request to receive
    // the harness's -4. The row with seven results makes 1 + 7 + 1 = 9 requests, the row with a
    // single -2 makes 2.
    const bool endsItself = results.last() == -2 || results.last() == -4;
    QCOMPARE(requests.size(), 1 + results.size() + (endsItself ? 0 : 1));
    QCOMPARE(requests.first(), QStringLiteral("OcGetRawImageCapture(cam, buf, buf, 3000)"));
    // Taken from the calls of all functions, so this also shows that nothing is asked of the
    // library after the close.
    QCOMPARE(capture.sdk.calls().last(), close);
    // Rows without a 0 in their results deliver no frame and leave the rate unchecked.
    QVERIFY(capture.fps.load() > 0 || !results.contains(0));
  }

  void stopDuringAWaitPausesTheStream() {
    doubles::LogCapture log;
    harness::Capture capture(yuy2Format());
    capture.setFrame(samples::rawFrame("YUY2", 64, 48, Qt::red));
    capture.setResults({0, 0, 0});
    // The stop comes while the library waits for the second frame; that wait
    // then ends with a frame.
    capture.setOnRequest([&](int index) {
      // Index 0 is the unused request and index 1 brings the first frame, so 2 is the second
      // frame's wait. The hook runs on the capture thread before the answer is returned.
      if (index == 2) capture.thread.setCameraStop();
    });
    capture.start();
    QVERIFY(capture.finish());

    // The frame that ends the wait is still shown before the stop takes effect; LOADING, the
    // blank-out and PAUSED follow in that order.
    QCOMPARE(capture.events(),
             (QStringList{QStringLiteral("init"), QStringLiteral("STREAMING"), QStringLiteral("shown"),
                          QStringLiteral("shown"), QStringLiteral("LOADING"), QStringLiteral("blank"),
                          QStringLiteral("PAUSED")}));
    QCOMPARE(log.lines(), (QStringList{QStringLiteral("info [0] GST Close streaming"),
                                       QStringLiteral("info [0] Stop streaming camera")}));
    // A stop ends the streaming but leaves the device open, unlike a close request, whose last
    // call is OcClose.
    QCOMPARE(capture.sdk.calls().last(), QStringLiteral("OcGstClose(cam)"));
    QVERIFY(capture.sdk.calls(QStringLiteral("OcClose")).isEmpty());
  }

  void closeRequestClosesTheDevice() {
    harness::Capture capture(yuy2Format());
    capture.setFrame(samples::rawFrame("YUY2", 64, 48, Qt::red));
    capture.setResults({0, 0, 0, 0});
    capture.setOnRequest([&](int index) {
      if (index == 1) capture.thread.setCameraClose();
    });
    capture.start();
    // The request arrives during the first frame's wait. That frame is still shown, but STREAMING
    // is not reported, and the remaining scripted frames do not reach the sink.
    QVERIFY(capture.finish());
    // No status of its own: the camera's close task sets OP_CAM_STOP.
    QCOMPARE(capture.events(), (QStringList{QStringLiteral("init"), QStringLiteral("shown"),
                                            QStringLiteral("LOADING"), QStringLiteral("blank")}));
    QCOMPARE(capture.sdk.calls().last(), QStringLiteral("OcClose(cam)"));
  }

  void eachRunStartsClean() {
    harness::Capture capture(yuy2Format());
    capture.setFrame(samples::rawFrame("YUY2", 64, 48, Qt::red));
    capture.thread.setCameraStop();  // asked before the run: cleared by it
    capture.setResults({0, 0});
    capture.start();
    QVERIFY(capture.finish());
    // A stop request that survived the start would keep the run from streaming normally. The tail
    // of the list is left to the results test.
    QCOMPARE(capture.events().mid(0, 3),
             (QStringList{QStringLiteral("init"), QStringLiteral("STREAMING"), QStringLiteral("shown")}));
    // A second run asks twice again and emits CameraInit again.
    capture.sdk.clearCalls();
    capture.setResults({0, 0});
    capture.start();
    QVERIFY(capture.finish());
    // start() resets the harness's index, so the second run reads its script from the beginning:
    // two scripted answers and the closing -4 make 3. The event list is not cleared, hence two
    // init entries over both runs.
    QCOMPARE(capture.sdk.calls(QStringLiteral("OcGetRawImageCapture")).size(), 3);
    QCOMPARE(capture.events().count(QStringLiteral("init")), 2);
  }

  void missingFrameFunctionEndsTheStream() {
    doubles::LogCapture log;
    harness::Capture capture(yuy2Format());
    // Unbinding has to come after the harness is built, because its constructor binds the scripted
    // function. The thread must then treat the missing function like an end of stream, with the
    // same status and error line.
    capture.sdk.unbind<&OptavosdkAdapter::fpOcGetRawImageCapture>();
    capture.start();
    QVERIFY(capture.finish());
    QVERIFY(capture.events().contains(QStringLiteral("STOP")));
    QVERIFY(
        log.lines().contains(QStringLiteral("error [0] Stop read image capture(Can't get image capture)")));
  }

  // The format travels as an int and is cast back in the test. The suffix follows the format: raw
  // for YUY2, jpg for MJPEG.
  void rawPhotos_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("YUY2: width x height x 2 bytes")
        << int(OP_FORMAT_YUY2) << samples::rawFrame("YUY2", 64, 48, Qt::blue) << QStringLiteral("raw");
    QTest::newRow("MJPEG: the camera's JPEG")
        << int(OP_FORMAT_MJPG) << samples::jpegFrame("Y42B", 64, 48, Qt::blue) << QStringLiteral("jpg");
  }

  void rawPhotos() {
    QFETCH(int, format);
    QFETCH(QByteArray, frame);
    QFETCH(QString, suffix);
    QVERIFY(!frame.isEmpty());
    if (format == OP_FORMAT_YUY2) QCOMPARE(frame.size(), 64 * 48 * 2);

    doubles::LogCapture log;
    utils::OpFormat streamFormat = yuy2Format();
    streamFormat.format = static_cast<utils::OP_IMAGE_FORMAT>(format);
    harness::Capture capture(streamFormat);
    // With the clock standing still both photos get the same time in their names, and the test can
    // compute that name from now() afterwards.
    capture.clockStepUs = 0;
    capture.setFrame(frame);
    capture.setResults({0, 0, 0, 0});
    capture.setStepped(true);
    capture.start();
    // The thread is now held inside request 1, so the photo request below is set before the first
    // frame is delivered.
    QVERIFY(capture.waitForFirstRequest());
    // Two photos in the same millisecond: the second takes the tile index.
    capture.thread.setPhotoStart();
    // Returns when the thread asks for the next frame, by which time this one has been handled and
    // its photo written.
    QVERIFY(capture.step());
    capture.thread.setPhotoStart();
    QVERIFY(capture.step());
    // A third frame without a request: the file count below would be 3 if the photo request stayed
    // set.
    QVERIFY(capture.step());

    const QString base = imageFolder_ + QLatin1Char('/') +
                         capturefiles::timeText(capture.now(), QStringLiteral("yyyy-MM-ddhh_mm_ss_zzz"));
    const QStringList paths{base + QLatin1Char('.') + suffix, base + QStringLiteral("_0.") + suffix};
    for (const QString& path : paths) {
      QFile file(path);
      QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
      // The file has to hold the frame's own bytes, 6144 for YUY2, and not the larger capture
      // buffer.
      QCOMPARE(file.readAll(), frame);
      QVERIFY(log.lines().contains(QStringLiteral("info [0] Save image to ") + path));
    }
    QCOMPARE(QDir(imageFolder_).entryList(QDir::Files).size(), 2);
  }

  void rawPhotoWithoutFolderFails() {
    doubles::LogCapture log;
    harness::Capture capture(yuy2Format());
    capture.clockStepUs = 0;
    capture.setFrame(samples::rawFrame("YUY2", 64, 48, Qt::blue));
    capture.setResults({0, 0, 0});
    capture.setStepped(true);
    capture.start();
    QVERIFY(capture.waitForFirstRequest());
    // The folder goes while the thread is held at request 1, so it is missing at the moment of
    // saving. The checks below expect an error line with the full path and no newly created
    // folder.
    QVERIFY(QDir(imageFolder_).removeRecursively());
    capture.thread.setPhotoStart();
    QVERIFY(capture.step());
    const QString path = imageFolder_ + QLatin1Char('/') +
                         capturefiles::timeText(capture.now(), QStringLiteral("yyyy-MM-ddhh_mm_ss_zzz")) +
                         QStringLiteral(".raw");
    QVERIFY(log.lines().contains(QStringLiteral("error [0] Failed to save image to ") + path));
    QVERIFY(!QDir(imageFolder_).exists());
    // The request is cleared all the same: the next frame writes nothing.
    QVERIFY(QDir().mkpath(imageFolder_));
    // The folder exists again, so a request still pending would now succeed and leave a file.
    QVERIFY(capture.step());
    QVERIFY(QDir(imageFolder_).isEmpty());
  }

 private:
  // Set by init() before each test; the expected photo paths are built from it.
  QString imageFolder_;
};

// The moc output is included after this because the Q_OBJECT class is defined in a source file,
// not in a header.
OPTAVO_QT_TEST_MAIN(CaptureThreadTest)
#include "capture_thread_test.moc"
