// Two threads logging at once keep their messages apart, whatever the
// timing: the first message's formatting is held half-way (a printf
// conversion of this program's own waits) until the second message has
// been formatted and logged on another thread. With a buffer per message
// both lines come out whole; a format buffer shared by the two calls would
// have the second text written over the first one's start every time.
#include <gtest/gtest.h>
#include <printf.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "FileText.h"
#include "OpLog.h"
#include "WaitLimit.h"

using optavo::test::readFile;

namespace fs = std::filesystem;
using optavo::oplog;

namespace {

struct Pause {
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false;        // the first message is being formatted
  bool secondLogged = false;  // the second message has been logged
};

Pause& pause() {
  static Pause p;
  return p;
}

// The conversion "%Y": prints nothing, but waits (at most 2 s: a logger
// that guards one shared buffer with a lock keeps the second message out
// until this one is done) for the second message.
int printPause(FILE*, const printf_info*, const void* const*) {
  Pause& p = pause();
  std::unique_lock<std::mutex> lock(p.mutex);
  p.inside = true;
  p.changed.notify_all();
  p.changed.wait_for(lock, std::chrono::seconds(2), [&] { return p.secondLogged; });
  return 0;
}

int pauseArguments(const printf_info*, size_t n, int* types, int* sizes) {
  if (n > 0) {
    types[0] = PA_INT;
    sizes[0] = sizeof(int);
  }
  return 1;
}

TEST(LoggingThreads, MessageFormattedMeanwhileDoesNotTouchAMessageBeingFormatted) {
  ASSERT_EQ(register_printf_specifier('Y', printPause, pauseArguments), 0);
  const fs::path folder = fs::temp_directory_path() / ("oplog-threads-" + std::to_string(getpid()));
  fs::create_directories(folder);
  oplog().SetLogLevel(OP_LOG_WARN);
  ASSERT_EQ(oplog().SetOpLogPath(folder.c_str()), 0);

  const std::string first(200, 'a');
  const std::string second(400, 'b');
  // The format is not a literal: its conversion is this program's own.
  const std::string firstFormat = first + "%Y first end";
  std::thread writer([&] {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    oplog().warn(firstFormat.c_str(), 0);
#pragma GCC diagnostic pop
  });
  {
    std::unique_lock<std::mutex> lock(pause().mutex);
    ASSERT_TRUE(pause().changed.wait_for(lock, optavo_test::waitLimit(std::chrono::seconds(30)),
                                         [] { return pause().inside; }));
  }
  oplog().warn("%s second end", second.c_str());
  {
    std::lock_guard<std::mutex> lock(pause().mutex);
    pause().secondLogged = true;
  }
  pause().changed.notify_all();
  writer.join();
  oplog().warn("all done");

  std::string contents;
  for (optavo_test::Deadline limit(std::chrono::seconds(30));
       !limit.passed() && contents.find("all done") == std::string::npos;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    contents = readFile(folder / "OpLog.log");
  }
  ASSERT_NE(contents.find("all done"), std::string::npos);
  EXPECT_NE(contents.find("] " + first + " first end\n"), std::string::npos) << contents;
  EXPECT_NE(contents.find("] " + second + " second end\n"), std::string::npos) << contents;
  fs::remove_all(folder);
}

}  // namespace
