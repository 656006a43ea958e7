// The worker threads of a camera firmware update: UVCUpdaterThread writes the
// USB controller's firmware, SensorUpdaterThread the sensor module's boot data
// or, on a QAMS module on a MIPI port, its microcontroller firmware. Each runs
// the long library calls of one update off the GUI thread and reports a
// progress percentage and exactly one result over signals.
//
// A thread is made on the GUI thread for one update, started once and deleted
// through deleteLater when it has finished. Nothing cancels or terminates a
// running update: a camera half-flashed is a camera lost. Every updater
// thread counts as running (RunningUpdaters) from its construction until its
// run has ended, so that shut-down waits for it.
#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

#include "OptavosdkAdapter.h"
#include "RunningUpdaters.h"
#include "Utils.h"

// What the two updater threads share: the camera handle and adapter, the
// firmware path, the pauses between library calls, and the list of updater
// threads that exist.
class FirmwareUpdaterThread : public QThread {
  Q_OBJECT

 public:
  // Pauses the calling thread for the given milliseconds.
  using Sleeper = std::function<void(int milliseconds)>;

  ~FirmwareUpdaterThread() override;

  // Replaces the pauses between library calls (tests record them instead of
  // sleeping). Set before start.
  void setSleeper(Sleeper sleeper);
  // The pauses of the updater threads made from now on (an empty one: real
  // sleeps), for tests that drive the camera's updates.
  static void setDefaultSleeper(Sleeper sleeper);

  // Number of updater threads whose run has not ended yet.
  static int runningUpdaters();
  // Waits until no updater thread runs, at most `milliseconds` (negative:
  // without a limit); true when none runs any more. Never terminates one.
  static bool waitForRunningUpdaters(int milliseconds = -1);

  // The result of a file refused before the camera's first step, by either
  // updater: no library call ends an update with it (the USB-controller
  // updater's other results are 0 and 1, the sensor updater's 0 and the
  // library's negative results). The windows name the file as the cause,
  // and the camera never left service.
  static constexpr int kRefusedFile = 2;

 public slots:
  void setFirmwarePath(QString _path);

 protected:
  FirmwareUpdaterThread(utils::OptavoCam* camera, OptavosdkAdapter* adapter);

  void pause(int milliseconds) const;
  // Called as the last step of a run: the update no longer counts as running.
  void runEnded() { running.release(); }

  utils::OptavoCam* const camera;
  QString firmwarePath;
  OptavosdkAdapter* const adapter;

 private:
  Sleeper sleeper;
  // Counted from construction, so a thread made but not yet scheduled is
  // waited for too; released when the run ends or the thread is deleted.
  RunningUpdaters::Token running;
};

class UVCUpdaterThread : public FirmwareUpdaterThread {
  Q_OBJECT

 public:
  UVCUpdaterThread(utils::OptavoCam* camera, OptavosdkAdapter* adapter);

  // The boot-programmer image loaded into the USB controller's RAM when
  // writing the flash fails: "driver/CyBootProgrammer.img" in the
  // application's own folder, never the working folder.
  static QString bootProgrammerPath();

 public slots:
  void setRescueMode(bool mode);

 signals:
  // 35, 60, 100.
  void uvcUpdaterReplyProgress(int progress);
  // 0 success, 1 failure, kRefusedFile for a file that is no image to write.
  void uvcUpdaterFinished(int err);

 protected:
  void run() override;

 private:
  int update();
  // Checks the whole image as the library does before it writes one (its
  // header, every section and the checksum), before the camera is switched
  // to program mode; false, logged, for a file that is no such image.
  bool checkFirmwareImage() const;

  bool rescueMode = false;
};

class SensorUpdaterThread : public FirmwareUpdaterThread {
  Q_OBJECT

 public:
  SensorUpdaterThread(utils::OptavoCam* camera, OptavosdkAdapter* adapter, bool resetUvc, bool isQAMS,
                      bool isMipi);

  // Checks the whole firmware file with the library's own checks, as the
  // thread does before anything is switched, erased or written (a QAMS
  // module's file through the library's reader of its header, a boot-data
  // image with the check the library makes before it writes one); false,
  // logged with the reason, for a file that is refused.
  static bool checkFirmwareFile(OptavosdkAdapter* adapter, const QString& path, bool isQAMS);
  // The product names the file's headers give, read as the shared checks
  // read them, whether or not the file is complete: a damaged file of a
  // product still names it.
  static QStringList productNamesInFile(const QString& path);

 signals:
  // 55, 82, 100.
  void sensorUpdaterReplyProgress(int progress);
  // 0 success, kRefusedFile for a file that is no firmware file to write,
  // else the failing library call's negative result.
  void sensorUpdaterFinished(int err);

 protected:
  void run() override;

 private:
  int update();

  const bool resetUvc;
  const bool isQAMS;
  const bool isMipi;
};
