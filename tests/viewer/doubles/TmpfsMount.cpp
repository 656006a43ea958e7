/*
 * Mounts a tmpfs of limited size in a mount namespace private to the calling thread. Threads
 * already running do not see the mount, while threads started from this one later do. Construct,
 * remount and destroy on the same thread, since the path is looked up in that thread's namespace.
 */
#include "TmpfsMount.h"

#include <sched.h>
#include <sys/mount.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

namespace doubles {

namespace {

QString systemError(const char* what) {
  return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Enters a private mount namespace once per thread.
bool enterPrivateNamespace(QString& error) {
  thread_local bool entered = false;
  if (entered) return true;
  if (unshare(CLONE_NEWNS) != 0) {
    error = systemError("unshare(CLONE_NEWNS)");
    return false;
  }
  // Without this, mounts could propagate back to the host's namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    error = systemError("making / private");
    return false;
  }
  // Set only after both steps succeed, so a failed attempt is tried again by the next mount.
  entered = true;
  return true;
}

}  // namespace

TmpfsMount::TmpfsMount(const QString& mountPoint, qint64 sizeBytes) : mountPoint_(mountPoint) {
  if (!QDir().mkpath(mountPoint)) {
    error_ = QStringLiteral("cannot create %1").arg(mountPoint);
    return;
  }
  if (!enterPrivateNamespace(error_)) return;
  // A plain number means bytes: 1048576 gives "size=1048576", a limit of 1 MiB.
  const QByteArray options = "size=" + QByteArray::number(sizeBytes);
  if (mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
            options.constData()) != 0) {
    error_ = systemError("mount tmpfs");
    return;
  }
  mounted_ = true;
}

TmpfsMount::~TmpfsMount() {
  // MNT_DETACH removes the mount from the tree even while files in it are open.
  if (mounted_) umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
}

bool TmpfsMount::makeReadOnly() {
  if (!mounted_) return false;
  // A remount replaces the mount's flags, so nosuid and nodev are repeated to keep them.
  if (mount(nullptr, QFile::encodeName(mountPoint_).constData(), nullptr,
            MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0) {
    error_ = systemError("remount read-only");
    return false;
  }
  return true;
}

}  // namespace doubles
