// Keeps the leak suppressions honest (sanitizer builds only): the program
// starts what keeps process-wide allocations in Qt, Mesa and PulseAudio (the
// audio-device monitor, a Quick scene with controls and a video output shown
// frames, the GL or software scene graph), then leaks one block of its own
// from a slot that Qt calls.
// The suppressions must hide the first and never the second: the test
// passes only when the leak checker reports exactly that block.
#include <QAudioDevice>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QQmlApplicationEngine>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <cstdio>
#include <cstring>

#include "MesaDriver.h"

namespace {

constexpr size_t kOwnLeak = 4242;

void* g_keep = nullptr;

void leakOwnBlock() {
  g_keep = new char[kOwnLeak]();
  g_keep = nullptr;
}

}  // namespace

int main(int argc, char* argv[]) {
  QGuiApplication application(argc, argv);
  keepMesaDriverLoaded();
  std::printf("audio outputs: %lld\n", static_cast<long long>(QMediaDevices::audioOutputs().size()));

  QQmlApplicationEngine engine;
  engine.loadData(R"(
import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
Window {
  width: 320; height: 240; visible: true
  Rectangle { anchors.fill: parent; color: "#003A66" }
  property alias videoSink: output.videoSink
  VideoOutput { id: output; anchors.fill: parent }
  ColumnLayout { Button { text: "Photo" } ComboBox { model: ["YUY2", "MJPG"] } Slider {} CheckBox {} }
})");
  if (engine.rootObjects().isEmpty()) return 2;

  auto* sink = engine.rootObjects().first()->property("videoSink").value<QVideoSink*>();
  if (!sink) return 3;
  QTimer frames;
  int frameCount = 0;
  QObject::connect(&frames, &QTimer::timeout, [&] {
    QVideoFrame frame(QVideoFrameFormat(QSize(64, 48), QVideoFrameFormat::Format_YUYV));
    if (!frame.map(QVideoFrame::WriteOnly)) return;
    std::memset(frame.bits(0), 0x40 + (frameCount++ % 64), static_cast<size_t>(frame.mappedBytes(0)));
    frame.unmap();
    sink->setVideoFrame(frame);
  });
  frames.start(30);

  QTimer::singleShot(300, &application, &leakOwnBlock);
  QTimer::singleShot(800, &application, &QGuiApplication::quit);
  return application.exec();
}
