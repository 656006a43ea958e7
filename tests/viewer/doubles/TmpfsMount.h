// A small tmpfs for tests that need a full disk or a read-only medium. CI
// runs as root, where file permissions do not make a write fail; a mount
// does.
//
// The first mount of a thread moves that thread into a mount namespace of
// its own with private propagation (what `unshare -m` does), so nothing is
// ever mounted outside the test process: the mount vanishes with it, even
// when a test fails. The code under test must run on the same thread.
#pragma once

#include <QString>

namespace doubles {

class TmpfsMount {
 public:
  // Mounts a tmpfs of sizeBytes at mountPoint (created when missing).
  TmpfsMount(const QString& mountPoint, qint64 sizeBytes);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  // False when the mount could not be made (for example without the right
  // to make mount namespaces); error() then says why, for a skip message.
  bool isMounted() const { return mounted_; }
  QString error() const { return error_; }
  QString path() const { return mountPoint_; }

  // Remounts the tmpfs read-only; false with error() set on failure.
  bool makeReadOnly();

 private:
  QString mountPoint_;
  QString error_;
  bool mounted_ = false;
};

}  // namespace doubles
