#pragma once

// Limits of the tests' waits. A wait in a test waits for its event; where it
// must give up some time (to report instead of hanging until ctest's own
// time-out), its limit is generous on an idle machine and scales with the
// build's wait factor: OPTAVO_WAIT_FACTOR, set by the build where programs
// run several times slower (under the sanitizers, under emulation), as for
// the program cases' scripts (tests/viewer/program_lib.sh).

#include <chrono>
#include <cstdlib>

namespace optavo_test {

// The build's wait factor (at least 1).
inline int waitFactor() {
  const char* text = std::getenv("OPTAVO_WAIT_FACTOR");
  const long factor = text != nullptr ? std::strtol(text, nullptr, 10) : 1;
  return factor >= 1 && factor <= 100 ? static_cast<int>(factor) : 1;
}

// A limit given for a native build on an idle machine, scaled by the factor.
inline std::chrono::milliseconds waitLimit(std::chrono::milliseconds native) { return native * waitFactor(); }

// The same in milliseconds, for Qt's waits (QProcess, QTRY_*_WITH_TIMEOUT,
// QSignalSpy::wait, QThread::wait).
inline int waitMs(int nativeMs) { return nativeMs * waitFactor(); }

// The end of a scaled limit, for a loop that polls for its event:
//   for (optavo_test::Deadline limit(std::chrono::seconds(30)); !limit.passed();) ...
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds native)
      : end_(std::chrono::steady_clock::now() + waitLimit(native)) {}
  bool passed() const { return std::chrono::steady_clock::now() >= end_; }

 private:
  std::chrono::steady_clock::time_point end_;
};

}  // namespace optavo_test
