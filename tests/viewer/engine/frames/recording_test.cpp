// Recordings through the capture thread, checked with FFmpeg's own tools:
// the H.264 and MJPEG files, the recording requests between frames, the
// frame times of jittered, bunched and too fast frames, and a full disk.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTest>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "CaptureHarness.h"
#include "ChildRun.h"
#include "FrameSamples.h"
#include "LogCapture.h"
#include "QtTestMain.h"
#include "VideoSaver.h"
#include "optavo/FrameColour.h"

namespace {

using harness::streamFormat;

// Starts the stream, asks for a recording before its first frame and lets
// `frames` frames through.
bool recordFrames(harness::Capture& capture, int frames) {
  capture.setStepped(true);
  capture.start();
  if (!capture.waitForFirstRequest()) return false;
  capture.thread.setRecordStart();
  for (int i = 0; i < frames; ++i)
    if (!capture.step()) return false;
  return true;
}

struct Probe {
  int exitCode = -1;
  QString out;
  QString errors;
};

Probe run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  Probe probe;
  if (!process.waitForFinished(optavo_test::waitMs(120000))) return probe;
  probe.exitCode = process.exitCode();
  probe.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  probe.errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
  return probe;
}

// Decodes every frame of the file: "codec,pix_fmt,width,height,time_base,frames".
Probe probeVideo(const QString& path) {
  return run(QStringLiteral("ffprobe"),
             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
              QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
              QStringLiteral("stream=codec_name,pix_fmt,width,height,time_base,nb_read_frames"),
              QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
}

// A JPEG of noise: large, as a busy picture is.
QByteArray noiseJpeg(int width, int height, quint32 seed) {
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator random(seed);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) line[x] = random.generate() | 0xff000000u;
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 100);
  return bytes;
}

// Grey level of frame i of the frame-times cases, as its picture's RGB.
int greyLevel(int frame) { return 8 + 4 * frame; }

// `count` frames (at most 60) of the stream format, frame i grey of
// greyLevel(i); made once per format.
const QList<QByteArray>& greyFrames(utils::OP_IMAGE_FORMAT format, int count) {
  static QHash<int, QList<QByteArray>> made;
  QList<QByteArray>& frames = made[int(format)];
  while (frames.size() < count && frames.size() < 60) {
    const int level = greyLevel(frames.size());
    const QColor grey(level, level, level);
    const QByteArray frame = format == OP_FORMAT_MJPG ? samples::jpegFrame("Y42B", 320, 240, grey)
                                                      : samples::rawFrame("YUY2", 320, 240, grey);
    if (frame.isEmpty()) break;
    frames.append(frame);
  }
  static const QList<QByteArray> none;
  return frames.size() >= count ? frames : none;
}

// The frames a 320x240 recording holds, in order, by their grey level (the
// luma of the decoded picture's centre); -1 for a picture of no frame's
// level.
QList<int> framesOf(const QString& path, utils::OP_IMAGE_FORMAT format, int given) {
  QProcess process;
  // Every stored picture once, in its own pixel format (planar, luma
  // first): no frame repeated or left out to make a constant rate.
  process.start(
      QStringLiteral("ffmpeg"),
      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-fps_mode"),
       QStringLiteral("passthrough"), QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-")});
  if (!process.waitForFinished(optavo_test::waitMs(120000))) return {};
  const QByteArray pictures = process.readAllStandardOutput();
  const bool mjpeg = format == OP_FORMAT_MJPG;
  // yuvj422p for the camera's JPEGs, yuv420p for H.264.
  const int pictureBytes = mjpeg ? 320 * 240 * 2 : 320 * 240 * 3 / 2;
  const auto encoding = mjpeg ? optavo::colour::kJpegFrames : optavo::colour::kRawFrames;
  QList<int> frames;
  for (int offset = 0; offset + pictureBytes <= pictures.size(); offset += pictureBytes) {
    const int luma = quint8(pictures[offset + 120 * 320 + 160]);
    int found = -1;
    for (int frame = 0; frame < given; ++frame) {
      const int level = greyLevel(frame);
      if (std::abs(optavo::colour::rgbToYuv(encoding, level, level, level)[0] - luma) <= 1) found = frame;
    }
    frames.append(found);
  }
  return frames;
}

// The frame period (1/30 s) of every packet of the file, in order.
QList<int> packetPeriods(const QString& path) {
  const Probe packets = run(
      QStringLiteral("ffprobe"),
      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
       QStringLiteral("packet=pts_time,dts_time"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
  QList<int> periods;
  for (const QString& line : packets.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList times = line.split(QLatin1Char(','));
    // A packet without its own presentation time is shown at its decoding
    // time (H.264 without reordering).
    const QString time = times.value(0) != QStringLiteral("N/A") ? times.value(0) : times.value(1);
    periods.append(int(std::lround(time.toDouble() * 30)));
  }
  return periods;
}

}  // namespace

class RecordingTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    videoFolder_ = QDir::home().filePath(QStringLiteral("Videos/recordings"));
    QDir(videoFolder_).removeRecursively();
    QVERIFY(QDir().mkpath(videoFolder_));
    QSettings().setValue(QStringLiteral("videoPath"), videoFolder_);
  }

  void h264_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("pixelFormat");
    QTest::addColumn<QString>("bitRate");
    QTest::newRow("YUY2 720p") << 1280 << 720 << int(OP_FORMAT_YUY2) << QStringLiteral("bitrate=4000 ");
    QTest::newRow("YUY2 1080p") << 1920 << 1080 << int(OP_FORMAT_YUY2) << QStringLiteral("bitrate=8000 ");
    QTest::newRow("NV12 480p") << 640 << 480 << int(OP_FORMAT_NV12) << QStringLiteral("bitrate=2500 ");
    QTest::newRow("UYVY 480p") << 640 << 480 << int(OP_FORMAT_UYVY) << QStringLiteral("bitrate=2500 ");
  }

  void h264() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, pixelFormat);
    QFETCH(QString, bitRate);
    const auto format = static_cast<utils::OP_IMAGE_FORMAT>(pixelFormat);
    const char* names[] = {"", "YUY2", "UYVY", "NV12"};
    harness::Capture capture(streamFormat(format, width, height));
    capture.setFrames({samples::rawFrame(names[pixelFormat], width, height, Qt::red),
                       samples::rawFrame(names[pixelFormat], width, height, Qt::blue)});
    capture.setResults(QList<int>(12, 0));
    QVERIFY(recordFrames(capture, 10));
    capture.thread.setRecordStop();
    QVERIFY(capture.step());
    const QStringList files = QDir(videoFolder_).entryList({QStringLiteral("*.avi")});
    QCOMPARE(files.size(), 1);
    const QString path = videoFolder_ + QLatin1Char('/') + files.first();
    QCOMPARE(path, videoFolder_ + QLatin1Char('/') +
                       capturefiles::timeText(capture.now() - std::chrono::microseconds(10 * 33333),
                                              QStringLiteral("yyyyMMdd_hh_mm_ss_zzz")) +
                       QStringLiteral(".avi"));

    const Probe probe = probeVideo(path);
    QCOMPARE(probe.errors, QString());
    QCOMPARE(probe.out, QStringLiteral("h264,%1,%2,yuv420p,1/30,10").arg(width).arg(height));
    // The encoder writes its settings into the stream.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.contains("threads=8 "));
    QVERIFY(bytes.contains(bitRate.toLatin1()));
    QVERIFY(!capture.events().contains(QStringLiteral("broke")));
  }

  void mjpegFramesAreStoredUnchanged() {
    const QList<QByteArray> frames{samples::jpegFrame("Y42B", 320, 240, Qt::red),
                                   samples::jpegFrame("Y42B", 320, 240, Qt::green),
                                   samples::jpegFrame("I420", 320, 240, Qt::blue)};
    harness::Capture capture(streamFormat(OP_FORMAT_MJPG, 320, 240));
    capture.setFrames(frames);
    capture.setResults(QList<int>(7, 0));
    QVERIFY(recordFrames(capture, 6));
    // The stream ends while recording: the file is closed all the same.
    QVERIFY(capture.finish());

    const QStringList files = QDir(videoFolder_).entryList({QStringLiteral("*.avi")});
    QCOMPARE(files.size(), 1);
    const QString path = videoFolder_ + QLatin1Char('/') + files.first();
    const Probe probe = probeVideo(path);
    QCOMPARE(probe.errors, QString());
    QCOMPARE(probe.out, QStringLiteral("mjpeg,320,240,yuvj422p,1/30,6"));
    const Probe packets =
        run(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("packet=flags"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    QCOMPARE(packets.out.split(QLatin1Char('\n')), QStringList(6, QStringLiteral("K_")));

    // Copied out of the file, the packets are the camera's JPEGs byte for byte.
    const QString pattern = QDir::home().filePath(QStringLiteral("frame%02d.jpg"));
    const Probe copy =
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-c"),
             QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("image2"), pattern});
    QCOMPARE(copy.exitCode, 0);
    for (int i = 0; i < 6; ++i) {
      QFile frame(QDir::home().filePath(QStringLiteral("frame%1.jpg").arg(i + 1, 2, 10, QLatin1Char('0'))));
      QVERIFY(frame.open(QIODevice::ReadOnly));
      QCOMPARE(frame.readAll(), frames[(i + 1) % frames.size()]);
    }
  }

  void mjpegInTheSoftwareSceneIsStoredUnchanged() {
    qputenv("QMLSCENE_DEVICE", "softwarecontext");
    const QByteArray jpeg = samples::jpegFrame("Y42B", 320, 240, Qt::red);
    harness::Capture capture(streamFormat(OP_FORMAT_MJPG, 320, 240));
    capture.setFrame(jpeg);
    capture.setResults(QList<int>(4, 0));
    QVERIFY(recordFrames(capture, 3));
    QVERIFY(capture.finish());
    qunsetenv("QMLSCENE_DEVICE");
    const QStringList files = QDir(videoFolder_).entryList({QStringLiteral("*.avi")});
    QCOMPARE(files.size(), 1);
    QCOMPARE(probeVideo(videoFolder_ + QLatin1Char('/') + files.first()).out,
             QStringLiteral("mjpeg,320,240,yuvj422p,1/30,3"));
  }

  // Frames whose arrival jitters around the frame periods, frames that
  // arrive bunched after a stall, frames the camera never sent (a scripted
  // clock). Read back from the file, every packet is checked against its
  // frame's arrival: a frame takes the period at or before its arrival, a
  // later one only right behind the frame before it (bunched frames with no
  // empty period before them, up to eight periods late), an earlier one
  // only when the frames after it arrived bunched and pushed it back into
  // the empty periods of the stall before them. Only frames that come
  // faster than the frame rate over a longer run are dropped, with the
  // warning. Where the capture periods are known (rows of a camera at
  // exactly 30 fps) every frame must keep its own.
  void frameTimes_data() {
    QTest::addColumn<int>("pixelFormat");
    QTest::addColumn<QList<qint64>>("arrivals");  // microseconds after the first frame
    QTest::addColumn<int>("dropped");
    QTest::addColumn<QList<int>>("periods");  // the frames' capture periods, where known
    constexpr double kFrame = 1000000.0 / 30;
    // The first frame starts the recording; frame k arrives
    // offsets[k % size] frames after the k-th tick from there.
    const auto ticks = [&](const QList<double>& offsets) {
      QList<qint64> arrivals{0};
      for (int k = 1; k < 60; ++k) arrivals.append(qRound64((k + offsets[k % offsets.size()]) * kFrame));
      return arrivals;
    };
    // A camera at 30 fps whose frames of periods `from` to `from + length - 1`
    // are held up on their way and arrive together (1 ms apart) a third of a
    // frame into the stall's last period; `lost` instead leaves them out
    // (the camera never sent them).
    const auto stall = [&](int from, int length, bool lost) {
      QList<qint64> arrivals;
      QList<int> periods;
      for (int k = 0; k < from + length + 20; ++k) {
        const bool held = k >= from && k < from + length;
        if (held && lost) continue;
        periods.append(k);
        if (k == 0)
          arrivals.append(0);
        else if (held)
          arrivals.append(qRound64((from + length - 1 + 0.3) * kFrame) + 1000 * (k - from));
        else
          arrivals.append(qRound64((k + 0.2 + 0.1 * (k % 3)) * kFrame));
      }
      return std::make_pair(arrivals, periods);
    };
    QRandomGenerator random(39);
    QList<double> busy;
    for (int k = 0; k < 60; ++k) busy.append(random.bounded(0.9));
    for (const int format : {int(OP_FORMAT_MJPG), int(OP_FORMAT_YUY2)}) {
      const QByteArray name = format == OP_FORMAT_MJPG ? "MJPEG" : "H.264";
      QTest::newRow(name + " on both sides of the half tick")
          << format << ticks({0.55, 0.45}) << 0 << QList<int>();
      QTest::newRow(name + " late and early in turn")
          << format << ticks({0.1, 0.7, 0.3, 0.52, 0.48, 0.9}) << 0 << QList<int>();
      QTest::newRow(name + " before and after the tick")
          << format << ticks({0.3, -0.3, 0.2, -0.45}) << 0 << QList<int>();
      QTest::newRow(name + " a busy machine") << format << ticks(busy) << 0 << QList<int>();
      QList<qint64> burst{0, 5000, 10000};
      for (int k = 3; k < 30; ++k) burst.append(qRound64(k * kFrame));
      QTest::newRow(name + " three frames in 10 ms") << format << burst << 0 << QList<int>();
      // Twice the frame rate for two seconds: frames go late by up to eight
      // periods, then every other frame has no period of its own.
      QList<qint64> fast;
      for (int k = 0; k < 60; ++k) fast.append(qRound64(k * kFrame / 2));
      QTest::newRow(name + " frames at twice the frame rate") << format << fast << 22 << QList<int>();
      for (const int length : {2, 4, 8}) {
        const auto [arrivals, periods] = stall(10, length, false);
        QTest::newRow(name + " a stall of " + QByteArray::number(length) + " frames, then the burst")
            << format << arrivals << 0 << periods;
      }
      const auto [arrivals, periods] = stall(10, 4, true);
      QTest::newRow(name + " 4 frames the camera never sent") << format << arrivals << 0 << periods;
    }
  }

  void frameTimes() {
    QFETCH(int, pixelFormat);
    QFETCH(QList<qint64>, arrivals);
    QFETCH(int, dropped);
    QFETCH(QList<int>, periods);
    const auto format = static_cast<utils::OP_IMAGE_FORMAT>(pixelFormat);
    doubles::LogCapture log;
    harness::Capture capture(streamFormat(format, 320, 240));
    // Frame i is grey of its own level, so that each packet read back tells
    // which frame it holds.
    const QList<QByteArray>& frames = greyFrames(format, arrivals.size());
    QVERIFY(!frames.isEmpty());
    // Request k answers with the list's frame k: request 0 is the run's
    // unused first one, request k delivers frame k-1.
    QList<QByteArray> scripted{frames.first()};
    scripted.append(frames.mid(0, arrivals.size()));
    capture.setFrames(scripted);
    capture.setResults(QList<int>(arrivals.size() + 1, 0));
    capture.clockStepUs = 0;
    const int64_t start = capture.clockUs;
    capture.setOnRequest([&](int request) {
      if (request > 0 && request <= arrivals.size()) capture.clockUs = start + arrivals[request - 1];
    });
    QVERIFY(recordFrames(capture, arrivals.size()));
    QVERIFY(capture.finish());

    const QStringList files = QDir(videoFolder_).entryList({QStringLiteral("*.avi")});
    QCOMPARE(files.size(), 1);
    const QString path = videoFolder_ + QLatin1Char('/') + files.first();
    const Probe probe = probeVideo(path);
    QCOMPARE(probe.errors, QString());
    QCOMPARE(probe.out.section(QLatin1Char(','), -1).toInt(), arrivals.size() - dropped);
    QCOMPARE(log.messages(spdlog::level::warn)
                 .count(QStringLiteral("Drop frame: non monotonically increasing dts to muxer in stream")),
             dropped);

    // Each packet: its frame (by its grey level) and its frame period.
    const QList<int> kept = framesOf(path, format, arrivals.size());
    const QList<int> written = packetPeriods(path);
    QCOMPARE(kept.size(), arrivals.size() - dropped);
    QCOMPARE(written.size(), kept.size());
    const auto arrivalPeriod = [&](int frame) { return int(arrivals[frame] * 30 / 1000000); };
    QString table;
    for (int j = 0; j < kept.size(); ++j)
      table += QStringLiteral("frame %1 arrived in %2, written in %3\n")
                   .arg(kept[j])
                   .arg(arrivalPeriod(kept[j]))
                   .arg(written[j]);
    for (int j = 0; j < kept.size(); ++j) {
      const int frame = kept[j];
      const int arrived = arrivalPeriod(frame);
      const int period = written[j];
      QVERIFY2(frame >= 0, qPrintable(table));
      if (j > 0) {
        QVERIFY2(frame > kept[j - 1] && period > written[j - 1], qPrintable(table));
      }
      // After its arrival only when the frame before it took the period
      // before, and by no more than frames are held.
      QVERIFY2(period <= arrived + 8, qPrintable(table));
      if (period > arrived) QVERIFY2(j > 0 && written[j - 1] == period - 1, qPrintable(table));
      // Before its arrival only when the next frame arrived bunched behind
      // it and took the following period.
      if (period < arrived) {
        QVERIFY2(j + 1 < kept.size() && kept[j + 1] == frame + 1 && written[j + 1] == period + 1,
                 qPrintable(table));
      }
      if (!periods.isEmpty()) QVERIFY2(period == periods[frame], qPrintable(table));
    }

    // The file lasts as long as the frames took, and the last frame's time,
    // within one frame; up to eight frames longer where frames came faster
    // than the frame rate.
    const double slack = (dropped > 0 ? 9.0 : 1.0) / 30;
    const Probe duration =
        run(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    const double span = (arrivals.last() - arrivals.first()) / 1e6 + 1.0 / 30;
    QVERIFY2(
        duration.out.toDouble() - span <= slack + 1e-6 && span - duration.out.toDouble() <= 1.0 / 30 + 1e-6,
        qPrintable(QStringLiteral("%1 s, the frames took %2 s").arg(duration.out).arg(span)));
  }

  // Requests between frames: every case leaves whole files that decode.
  void requests_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("files");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<bool>("broke");
    // s: start, t: stop, f: one frame, e: let the stream end.
    QTest::newRow("stop and start before the next frame")
        << "ffsfftsffte" << 2 << QStringList{"2", "2"} << false;
    QTest::newRow("start during a recording is refused") << "sfffsffte" << 1 << QStringList{"5"} << false;
    QTest::newRow("stop before the first frame") << "stfffe" << 0 << QStringList{} << false;
    QTest::newRow("stream ends mid-recording") << "sfffe" << 1 << QStringList{"11"} << false;
    QTest::newRow("start asked as the stream ends") << "fffffffffffse" << 0 << QStringList{} << true;
  }

  void requests() {
    QFETCH(QString, script);
    QFETCH(int, files);
    QFETCH(QStringList, frames);
    QFETCH(bool, broke);
    doubles::LogCapture log;
    harness::Capture capture(streamFormat(OP_FORMAT_YUY2, 320, 240));
    capture.setFrame(samples::rawFrame("YUY2", 320, 240, Qt::red));
    capture.setResults(QList<int>(12, 0));
    capture.setStepped(true);
    capture.start();
    QVERIFY(capture.waitForFirstRequest());
    for (const QChar step : script) {
      if (step == QLatin1Char('s')) capture.thread.setRecordStart();
      if (step == QLatin1Char('t')) capture.thread.setRecordStop();
      if (step == QLatin1Char('f')) QVERIFY(capture.step());
      if (step == QLatin1Char('e')) QVERIFY(capture.finish());
    }
    // Distinct names: the clock moves with every frame.
    QStringList names = QDir(videoFolder_).entryList({QStringLiteral("*.avi")}, QDir::Files, QDir::Name);
    QCOMPARE(names.size(), files);
    for (int i = 0; i < names.size(); ++i) {
      const Probe probe = probeVideo(videoFolder_ + QLatin1Char('/') + names[i]);
      QCOMPARE(probe.errors, QString());
      QCOMPARE(probe.out.section(QLatin1Char(','), -1), frames[i]);
    }
    QCOMPARE(capture.events().contains(QStringLiteral("broke")), broke);
    QCOMPARE(capture.thread.recordState(), CameraCaptureThread::RecordState::Closed);
  }

  // Tiles that start recording in the same millisecond (one scripted clock
  // for all) and record at the same time, each on its own thread as the
  // capture threads do: each gets a file of its own, the later ones named
  // with the tile's suffix, and each file holds that tile's frames.
  void tilesStartingTogether_data() {
    QTest::addColumn<int>("tiles");
    QTest::addColumn<int>("pixelFormat");
    QTest::newRow("two tiles, MJPEG") << 2 << int(OP_FORMAT_MJPG);
    QTest::newRow("eight tiles, MJPEG") << 8 << int(OP_FORMAT_MJPG);
    QTest::newRow("eight tiles, H.264") << 8 << int(OP_FORMAT_YUY2);
  }

  void tilesStartingTogether() {
    QFETCH(int, tiles);
    QFETCH(int, pixelFormat);
    const auto format = static_cast<utils::OP_IMAGE_FORMAT>(pixelFormat);
    constexpr int kFrames = 5;
    const auto start = std::chrono::system_clock::time_point(std::chrono::microseconds(1767322800123000));
    const QByteArray frame = format == OP_FORMAT_MJPG ? samples::jpegFrame("Y42B", 320, 240, Qt::red)
                                                      : samples::rawFrame("YUY2", 320, 240, Qt::red);
    QVERIFY(!frame.isEmpty());
    std::vector<std::unique_ptr<VideoSaver>> savers;
    std::vector<std::atomic<int64_t>> clocks(static_cast<size_t>(tiles));
    for (int tile = 0; tile < tiles; ++tile) {
      savers.push_back(std::make_unique<VideoSaver>(tile));
      std::atomic<int64_t>& clock = clocks[static_cast<size_t>(tile)];
      clock = 0;
      savers.back()->setClock([&clock, start] { return start + std::chrono::microseconds(clock.load()); });
      savers.back()->setInit(streamFormat(format, 320, 240));
    }
    std::atomic<int> opened{0};
    std::vector<std::thread> threads;
    for (int tile = 0; tile < tiles; ++tile) {
      threads.emplace_back([&, tile] {
        VideoSaver& saver = *savers[static_cast<size_t>(tile)];
        if (saver.createVideoType() != 1) return;
        ++opened;
        for (int i = 0; i < kFrames; ++i) {
          clocks[static_cast<size_t>(tile)] = i * 33333;
          saver.pushFrame(samples::captureBuffer(frame, 320, 240), frame.size());
        }
        saver.finish();
        saver.free();
      });
    }
    for (std::thread& thread : threads) thread.join();
    QCOMPARE(opened.load(), tiles);

    const QString base = capturefiles::timeText(start, QStringLiteral("yyyyMMdd_hh_mm_ss_zzz"));
    QStringList expected{base + QStringLiteral(".avi")};
    for (int tile = 0; tile < tiles; ++tile) expected.append(base + QStringLiteral("_%1.avi").arg(tile));
    const QStringList files = QDir(videoFolder_).entryList({QStringLiteral("*.avi")});
    QCOMPARE(files.size(), tiles);
    for (const QString& file : files) {
      QVERIFY2(expected.contains(file), qPrintable(file));
      const Probe probe = probeVideo(videoFolder_ + QLatin1Char('/') + file);
      QCOMPARE(probe.errors, QString());
      QCOMPARE(probe.out.section(QLatin1Char(','), -1).toInt(), kFrames);
    }
  }

  void startWithoutAStreamIsRefused() {
    doubles::LogCapture log;
    harness::Capture capture(streamFormat(OP_FORMAT_YUY2, 320, 240));
    capture.thread.setRecordStart();
    QCOMPARE(capture.events(), QStringList{QStringLiteral("broke")});
    QVERIFY(QDir(videoFolder_).isEmpty());
    // A later run does not pick the refused start up.
    capture.setFrame(samples::rawFrame("YUY2", 320, 240, Qt::red));
    capture.setResults(QList<int>(4, 0));
    capture.start();
    QVERIFY(capture.finish());
    QVERIFY(QDir(videoFolder_).isEmpty());
  }

  // A full disk: a small tmpfs mounted in a mount namespace of a child
  // process, which records into it and checks the files there.
  void fullDisk_data() {
    QTest::addColumn<QString>("child");
    QTest::newRow("filled during the recording") << QStringLiteral("fullDiskChild");
    QTest::newRow("full before the recording") << QStringLiteral("fullBeforeRecordingChild");
  }

  void fullDisk() {
    QFETCH(QString, child);
    const QString why = child::whyNoFullDisk();
    if (!why.isEmpty()) QSKIP(qPrintable(why));
    const child::Result result = child::runOnFullDisk(child);
    QVERIFY2(result.passed, result.output.constData());
  }

  // A recording on a disk with no room left: the recording breaks, the
  // stream goes on, and no empty file stays behind, for either codec.
  void fullBeforeRecordingChild() {
    const QString folder = qEnvironmentVariable(child::kFullDisk);
    if (folder.isEmpty()) QSKIP("run by fullDisk inside its mount namespace");
    QSettings().setValue(QStringLiteral("videoPath"), folder);
    QVERIFY(child::fillDisk(folder));
    for (const utils::OP_IMAGE_FORMAT format : {OP_FORMAT_MJPG, OP_FORMAT_YUY2}) {
      doubles::LogCapture log;
      harness::Capture capture(streamFormat(format, 640, 480));
      capture.setFrames(
          {format == OP_FORMAT_MJPG ? noiseJpeg(640, 480, 1) : samples::rawFrame("YUY2", 640, 480, Qt::red)});
      // Enough frames for the first packet to be written during the
      // recording: frames are written eight frames late, and the H.264
      // encoder gives its first packet some frames later still.
      capture.setResults(QList<int>(26, 0));
      QVERIFY(recordFrames(capture, 24));
      QVERIFY(capture.finish());
      QCOMPARE(capture.events().count(QStringLiteral("broke")), 1);
      // The stream went on: every scripted frame was pulled (the run's
      // first, unused request, 25 frames and the end).
      QCOMPARE(capture.sdk.calls(QStringLiteral("OcGetRawImageCapture")).size(), 27);
      QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("filler")});
    }
  }

  void fullDiskChild() {
    const QString folder = qEnvironmentVariable(child::kFullDisk);
    if (folder.isEmpty()) QSKIP("run by fullDisk inside its mount namespace");
    QSettings().setValue(QStringLiteral("videoPath"), folder);
    doubles::LogCapture log;
    harness::Capture capture(streamFormat(OP_FORMAT_MJPG, 640, 480));
    capture.setFrames({noiseJpeg(640, 480, 1), noiseJpeg(640, 480, 2)});
    capture.setResults(QList<int>(14, 0));
    QVERIFY(recordFrames(capture, 12));
    QVERIFY(capture.finish());

    // One line for the full disk; closing the cut file may add its own.
    const QStringList errors = log.messages(spdlog::level::err);
    QVERIFY2(!errors.isEmpty() && errors.first() == QStringLiteral("Record: No space left on device"),
             qPrintable(errors.join(QLatin1Char('\n'))));
    QCOMPARE(errors.count(QStringLiteral("Record: No space left on device")), 1);
    QCOMPARE(capture.events().count(QStringLiteral("broke")), 1);
    // The stream went on after the recording stopped: every scripted frame
    // was pulled (the run's first, unused request, 13 frames and the end).
    QCOMPARE(capture.sdk.calls(QStringLiteral("OcGetRawImageCapture")).size(), 15);
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.avi")});
    QCOMPARE(files.size(), 1);
    const Probe probe = probeVideo(folder + QLatin1Char('/') + files.first());
    QVERIFY2(probe.exitCode == 0, qPrintable(probe.errors));
    const int frames = probe.out.section(QLatin1Char(','), -1).toInt();
    QVERIFY2(frames >= 1 && frames < 12, qPrintable(probe.out));
  }

 private:
  QString videoFolder_;
};

OPTAVO_QT_TEST_MAIN(RecordingTest)
#include "recording_test.moc"
