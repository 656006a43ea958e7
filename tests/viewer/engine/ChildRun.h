// Runs one test function of the running test program again in a child
// process: for what a test cannot do in its own process (load the library
// under another loader path, since it is loaded once per process; mount a
// small tmpfs in a mount namespace of its own). The child function finds its
// setting in the environment and skips without it, so that a run of the
// whole program passes it over; the parent passes only when the child's
// function passed.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <unistd.h>

#include <cstdio>
#include "WaitLimit.h"

namespace child {

struct Result {
  bool passed = false;
  QByteArray output;  // standard output and error, for the failure message
};

// Runs `function` with `environment` added to this process's, through the
// command `wrapper` when given (the child's path and the function follow it).
inline Result run(const QString& function, const QProcessEnvironment& environment,
                  const QStringList& wrapper = {}) {
  QProcess process;
  QProcessEnvironment merged = QProcessEnvironment::systemEnvironment();
  merged.insert(environment);
  process.setProcessEnvironment(merged);
  QStringList command = wrapper;
  command << QCoreApplication::applicationFilePath() << function;
  process.start(command.takeFirst(), command);
  Result result;
  if (!process.waitForStarted(optavo_test::waitMs(60000))) {
    result.output = "the child did not start: " + process.errorString().toUtf8() + "\n";
    std::fwrite(result.output.constData(), 1, static_cast<size_t>(result.output.size()), stderr);
    return result;
  }
  if (!process.waitForFinished(optavo_test::waitMs(180000))) {
    process.kill();
    process.waitForFinished(optavo_test::waitMs(30000));
    result.output = "the child did not end within 180 s\n";
  }
  result.output += process.readAllStandardOutput() + process.readAllStandardError();
  // How the child ended: a crash cuts its buffered output short.
  result.output += process.exitStatus() == QProcess::CrashExit
                       ? QByteArray("\n[the child crashed]\n")
                       : "\n[the child ended with status " + QByteArray::number(process.exitCode()) + "]\n";
  result.passed = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
                  QRegularExpression(QStringLiteral("PASS   : \\w+::%1\\(\\)").arg(function))
                      .match(QString::fromUtf8(result.output))
                      .hasMatch();
  // The test framework cuts a failure message at about a kilobyte, so the
  // whole output of a failed child goes to the log here, verdict included.
  if (!result.passed) {
    std::fwrite(result.output.constData(), 1, static_cast<size_t>(result.output.size()), stderr);
    std::fflush(stderr);
  }
  return result;
}

// Why a child cannot get a full disk here; empty when it can.
inline QString whyNoFullDisk() {
  if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
    return QStringLiteral("unshare is not installed");
  if (geteuid() != 0) return QStringLiteral("mounting the small tmpfs needs root");
  return {};
}

// The environment variable that names the full disk's folder in the child.
constexpr char kFullDisk[] = "OPTAVO_FULL_DISK";

// Runs `function` in a mount namespace of its own with a 1 MiB tmpfs at a
// folder of the test's home, named in OPTAVO_FULL_DISK.
inline Result runOnFullDisk(const QString& function) {
  const QString mountPoint = QDir::home().filePath(QStringLiteral("full"));
  QDir().mkpath(mountPoint);
  QProcessEnvironment environment;
  environment.insert(QLatin1String(kFullDisk), mountPoint);
  // sh gets the mount point as $0; the child's path and function follow.
  return run(function, environment,
             {QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
              QStringLiteral("mount -t tmpfs -o size=1m tmpfs \"$0\" && exec \"$@\""), mountPoint});
}

// Fills the full disk's folder with a file named "filler", leaving `room`
// bytes free (about: the file system counts in pages). False when the files
// could not be made.
inline bool fillDisk(const QString& folder, qint64 room = 0) {
  QFile spare(folder + QStringLiteral("/spare"));
  if (room > 0 && (!spare.open(QIODevice::WriteOnly) || spare.write(QByteArray(room, 's')) != room))
    return false;
  spare.close();
  QFile filler(folder + QStringLiteral("/filler"));
  if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
  const QByteArray block(64 * 1024, 'x');
  while (filler.write(block) == block.size()) {
  }
  filler.close();
  return room == 0 || spare.remove();
}

}  // namespace child
