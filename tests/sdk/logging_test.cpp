// The library's logger: where lines go, levels, long and odd texts, and
// several threads at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FileText.h"
#include "OpLog.h"
#include "WaitLimit.h"

using optavo::test::readFile;

namespace fs = std::filesystem;
using optavo::oplog;

namespace {

// The logger writes on its worker thread; wait until a marker line arrives.
bool waitFor(const fs::path& file, const std::string& marker) {
  // A timeout gives false instead of a test failure, so callers have to assert the result.
  for (optavo_test::Deadline limit(std::chrono::seconds(30)); !limit.passed();) {
    if (readFile(file).find(marker) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The logger is one object shared by the whole process, so its level and path outlive a test. The
// fixture gives each test its own folders and puts the level back to a known value on both sides.
class Logging : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("oplog-test-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left, as old lines could
    // satisfy a wait.
    fs::remove_all(root_);
    fs::create_directories(root_ / "a");
    fs::create_directories(root_ / "b");
    oplog().SetLogLevel(OP_LOG_WARN);
  }
  void TearDown() override {
    // The level tests change the level and may stop early at an ASSERT, before their own reset.
    oplog().SetLogLevel(OP_LOG_WARN);
    fs::remove_all(root_);
  }
  fs::path root_;
};

TEST_F(Logging, MissingFolderIsRefused) {
  EXPECT_EQ(oplog().SetOpLogPath((root_ / "nowhere").c_str()), -1);
  EXPECT_EQ(oplog().SetOpLogPath(nullptr), -1);
}

TEST_F(Logging, SecondFolderTakesOverAndSlashMakesNoDifference) {
  ASSERT_EQ(oplog().SetOpLogPath((root_ / "a").c_str()), 0);
  oplog().warn("[%s][%d] first %s", "Test", 1, "line");
  ASSERT_TRUE(waitFor(root_ / "a" / "OpLog.log", "first line"));

  ASSERT_EQ(oplog().SetOpLogPath(((root_ / "b").string() + "/").c_str()), 0);
  oplog().warn("second line");
  ASSERT_TRUE(waitFor(root_ / "b" / "OpLog.log", "second line"));
  // This absence means something only because the wait above has already seen the line arrive in
  // folder b.
  EXPECT_EQ(readFile(root_ / "a" / "OpLog.log").find("second line"), std::string::npos);
  EXPECT_NE(readFile(root_ / "a" / "OpLog.log").find("[Test][1] first line"), std::string::npos);
}

TEST_F(Logging, FileThatCannotBeOpenedLeavesTheLoggerAsItWas) {
  ASSERT_EQ(oplog().SetOpLogPath((root_ / "a").c_str()), 0);
  // A folder where the log file should be: the file sink cannot open it.
  fs::create_directories(root_ / "b" / "OpLog.log");
  // The refused path must not close the current file: the next line still has to reach folder a.
  EXPECT_EQ(oplog().SetOpLogPath((root_ / "b").c_str()), -1);
  oplog().error("still here");
  EXPECT_TRUE(waitFor(root_ / "a" / "OpLog.log", "still here"));
}

TEST_F(Logging, LevelsFilterLines) {
  ASSERT_EQ(oplog().SetOpLogPath((root_ / "a").c_str()), 0);
  const fs::path file = root_ / "a" / "OpLog.log";

  oplog().debug("hidden debug");
  oplog().SetLogLevel(OP_LOG_DEBUG);
  oplog().debug("shown debug");
  ASSERT_TRUE(waitFor(file, "shown debug"));
  EXPECT_EQ(readFile(file).find("hidden debug"), std::string::npos);

  // Both values lie outside the levels 0 to 5, one above and one below, and either one silences
  // even errors.
  for (int off : {6, -1}) {
    oplog().SetLogLevel(static_cast<OpLogLevel>(off));
    oplog().error("silenced %d", off);
  }
  // The marker is a warning, so the level must let warnings through again before it is logged.
  // Once it is in the file, the lines logged earlier would be there too.
  oplog().SetLogLevel(OP_LOG_WARN);
  oplog().warn("marker");
  ASSERT_TRUE(waitFor(file, "marker"));
  EXPECT_EQ(readFile(file).find("silenced"), std::string::npos);
}

// Each level writes its own lines and those above it: 4 (error) hides
// warnings, 5 (critical) hides errors too, as no message function logs at
// critical level.
TEST_F(Logging, EachLevelShowsItsLinesAndThoseAbove) {
  ASSERT_EQ(oplog().SetOpLogPath((root_ / "a").c_str()), 0);
  const fs::path file = root_ / "a" / "OpLog.log";
  // Each row pairs a level with the kinds of line it lets through. At level 3, for example, only
  // the "w" and "e" lines may appear.
  const struct {
    int level;
    std::string shown;  // of t(race), d(ebug), i(nfo), w(arn), e(rror)
  } cases[] = {{0, "tdiwe"}, {1, "diwe"}, {2, "iwe"}, {3, "we"}, {4, "e"}, {5, ""}};
  for (const auto& c : cases) {
    oplog().SetLogLevel(static_cast<OpLogLevel>(c.level));
    oplog().trace("level %d t", c.level);
    oplog().debug("level %d d", c.level);
    oplog().info("level %d i", c.level);
    oplog().warn("level %d w", c.level);
    oplog().error("level %d e", c.level);
  }
  oplog().SetLogLevel(OP_LOG_WARN);
  oplog().warn("marker");
  ASSERT_TRUE(waitFor(file, "marker"));
  const std::string contents = readFile(file);
  for (const auto& c : cases) {
    for (const char kind : std::string("tdiwe")) {
      // The level number in the text ties a line to its row, and the closing newline makes the
      // match end with the kind letter.
      const std::string line = "level " + std::to_string(c.level) + " " + kind + "\n";
      // Compares two yes/no answers, so a missing line and an unwanted one both fail. For level 2
      // and "d" both sides must be false.
      EXPECT_EQ(contents.find(line) != std::string::npos, c.shown.find(kind) != std::string::npos)
          << "level " << c.level << ", line " << kind;
    }
  }
}

TEST_F(Logging, LongTextIsCutAndBracesAreText) {
  ASSERT_EQ(oplog().SetOpLogPath((root_ / "a").c_str()), 0);
  const fs::path file = root_ / "a" / "OpLog.log";
  // Must stay longer than kMaxMessage, or nothing would be cut.
  std::string longText(10000, 'x');
  oplog().warn("L%s", longText.c_str());
  // Has no printf conversion, so it must come out unchanged; a second formatting step that treats
  // braces as placeholders would alter it or reject the lone one.
  oplog().warn("device {0} {:x} {");
  ASSERT_TRUE(waitFor(file, "device {0} {:x} {"));
  std::string contents = readFile(file);
  // The search starts at the "L" of the message, which leaves the logger's line prefix out of the
  // measured length. The "L" itself counts towards kMaxMessage.
  size_t start = contents.find('L' + std::string(100, 'x'));
  ASSERT_NE(start, std::string::npos);
  size_t end = contents.find('\n', start);
  EXPECT_EQ(end - start, optavo::OpLog::kMaxMessage);
}

TEST_F(Logging, ThreadsLoggingAtOnceKeepTheirLinesWhole) {
  ASSERT_EQ(oplog().SetOpLogPath((root_ / "a").c_str()), 0);
  const fs::path file = root_ / "a" / "OpLog.log";
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Length and letter both depend on the thread: thread 3 writes 67 times "d". Text mixed in
      // from another thread therefore shows up as a wrong letter or length. The longest payload,
      // 71 characters, fits the 128-byte buffer used for reading back.
      std::string payload(64 + t, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) oplog().warn("thread %d line %d %s end", t, i, payload.c_str());
    });
  }
  // All threads must have finished before the marker is logged, or their lines could still follow
  // it.
  for (auto& thread : threads) thread.join();
  oplog().warn("all done");
  ASSERT_TRUE(waitFor(file, "all done"));

  std::istringstream lines(readFile(file));
  std::string line;
  int whole = 0;
  while (std::getline(lines, line)) {
    size_t at = line.find("thread ");
    // Skips lines of other origin, such as the marker.
    if (at == std::string::npos) continue;
    int t = 0, i = 0;
    char payload[128] = {};
    ASSERT_EQ(std::sscanf(line.c_str() + at, "thread %d line %d %127s end", &t, &i, payload), 3) << line;
    EXPECT_EQ(std::string(payload), std::string(64 + t, static_cast<char>('a' + t))) << line;
    ++whole;
  }
  // 8 threads with 200 lines each give 1600; a smaller count means lines were lost.
  EXPECT_EQ(whole, kThreads * kLines);
}

}  // namespace
