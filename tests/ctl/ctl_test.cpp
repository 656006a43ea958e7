// optavo-ctl as a user runs it: binding the library, the command line and
// its texts, streams and exit status.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolRunner.h"
#include "optavo/OptavoSDK.h"

using ctltest::runTool;

namespace {

// Runs optavo-ctl with chosen arguments and one LD_LIBRARY_PATH entry, then compares the exit
// status and both output streams. That entry decides which libOptavoSDK.so the tool can bind:
// none, one lacking a function, one whose version call fails, or the library that the table of
// command lines runs against. One test loads the failing double directly, so that a broken double
// can be told apart from a broken tool.
const std::string kShippingLib = std::string("LD_LIBRARY_PATH=") + OPTAVO_LIB_DIR;
// Only the opening line is kept, because usage output is compared as a prefix and the options
// listed below it may change freely.
const std::string kUsageFirst = "General/Common options:\n";

TEST(ToolBinding, MissingLibrary) {
  auto r = runTool({"-l"}, {"LD_LIBRARY_PATH=/nonexistent"});
  // Only the low eight bits of an exit status reach the parent process, so a tool that returns -1
  // is seen as 255.
  EXPECT_EQ(r.status, 255);
  // rfind with position 0 can match only at the start, so this is a prefix test. The loader's own
  // message follows the prefix and differs between systems.
  EXPECT_EQ(r.out.rfind("dlopen error: ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\nLoad OcCreateOptavoCamDevice Fail\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "Error: Failed to load Optavo functions.\n");
}

TEST(ToolBinding, LibraryWithoutOneNameStopsAtThatName) {
  auto r = runTool({"-l"}, {std::string("LD_LIBRARY_PATH=") + OPTAVO_PARTIAL_LIB_DIR});
  EXPECT_EQ(r.status, 255);
  // The whole of standard output is compared, so a report about any further name would fail the
  // test.
  EXPECT_EQ(r.out, "Load OcGetBslMode Fail\n");
  EXPECT_EQ(r.err, "Error: Failed to load Optavo functions.\n");
}

// The library double whose version call fails: that call answers -1, the
// others answer 0 and a handle that is not null.
TEST(ToolBinding, FailingLibraryDoubleAnswersMinusOneOnlyWhereAsked) {
  void* library = dlopen(OPTAVO_FAILING_LIB_DIR "/libOptavoSDK.so", RTLD_NOW | RTLD_LOCAL);
  // The test has to end here on failure: with glibc a null handle is RTLD_DEFAULT, and dlsym would
  // search the libraries already loaded.
  ASSERT_NE(library, nullptr) << dlerror();
  auto version = reinterpret_cast<int (*)(char*)>(dlsym(library, "OcGetOptavoSDKVersion"));
  auto create = reinterpret_cast<OptavoCam* (*)()>(dlsym(library, "OcCreateOptavoCamDevice"));
  auto open = reinterpret_cast<int (*)(OptavoCam*, int)>(dlsym(library, "OcOpen"));
  ASSERT_TRUE(version && create && open);
  char text[64] = {};
  EXPECT_EQ(version(text), -1);
  OptavoCam* handle = create();
  EXPECT_NE(handle, nullptr);
  EXPECT_EQ(open(handle, 0), 0);
  dlclose(library);
}

TEST(ToolBinding, FailingVersionCall) {
  auto r = runTool({"-V"}, {std::string("LD_LIBRARY_PATH=") + OPTAVO_FAILING_LIB_DIR});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: Failed to get OptavoSDK version.\n");
}

// Runs of the tool whose whole output is fixed, on a machine without cameras.
struct Case {
  std::vector<std::string> args;
  int status;
  // Compared whole, unlike errStart. Some errors are expected here and others on standard error,
  // so a message that changes stream fails its case.
  std::string out;
  std::string errStart;  // standard error starts with this
};

class ToolCommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(ToolCommandLine, PrintsItsTexts) {
  const Case& c = GetParam();
  auto r = runTool(c.args, {kShippingLib});
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart) << r.err;
}

// The version literal is split after \x9A because a hex escape takes every hex digit that follows
// and would swallow the 24; the three bytes are the UTF-8 full-width colon. Tests are named by
// position, case0 being the run without arguments, so a row inserted in the middle renames those
// after it.
INSTANTIATE_TEST_SUITE_P(
    Texts, ToolCommandLine,
    ::testing::Values(
        Case{{}, 255, "", "Error: Missing required arguments.\n" + kUsageFirst},
        Case{{"-v"}, 0, "OptavoCTL version\xEF\xBC\x9A" "24.8.4\n", ""},
        Case{{"--sdk-version"}, 0, "OptavoSDK version: 24.11.1\n", ""},
        Case{{"-l"}, 255, "", "Error: No camera connected.\n"},
        Case{{"-g", "brightness"}, 255, "", "Error: Missing required arguments.\n"},
        Case{{"-L", "-g", "gain"}, 255, "Error: Only one -g or -s option allowed.\n", ""},
        Case{{"-s", "brightness"}, 255, "Error: Set control command must contain '='.\n", ""},
        Case{{"-g", "-d"}, 255, "", kUsageFirst},
        Case{{"--bogus"}, 255, "", kUsageFirst},
        Case{{"-d"}, 255, "", kUsageFirst},
        Case{{"--mode", "flash"}, 255, "",
             "Error: Invalid argument for firmware target. It must be a numeric value.\n" + kUsageFirst},
        Case{{"--bus", "9x"}, 255, "", "Error: Invalid argument for bus id. It must be a numeric value.\n"},
        Case{{"--fw-update", "4", "/etc/hostname"}, 255, "",
             "Error: Invalid firmware type specified (4). Valid types are 1 (ISP), 2 (UVC), 3 (QAMS).\n"},
        Case{{"--fw-update", "two", "/etc/hostname"}, 255, "",
             "Error: Invalid argument for firmware target. It must be a numeric value.\n" + kUsageFirst},
        Case{{"--fw-update", "2", "/no/such/file"}, 255, "", "Error: File /no/such/file does not exist\n"},
        // Without its file the option is not recognised: the usage text.
        Case{{"--fw-update", "2"}, 255, "", kUsageFirst},
        Case{{"--capture-image", "640", "480", "30", "rgb", "/tmp/"}, 255, "",
             "Error: Invalid argument for image format.\n"},
        Case{{"-log", "9", "-v"}, 0, "OptavoCTL version\xEF\xBC\x9A" "24.8.4\n",
             "Warning: Invalid log level. Using DEBUG level.\n"},
        Case{{"-d", "/dev/video0", "-g", "brightness"}, 255, "", "Error: Device not found\n"},
        Case{{"--verify", "/etc/hostname"}, 255, "", "Error: No Bus ID selected.\n"},
        Case{{"--fw-update", "1", "/etc/hostname"}, 255, "", "[WARNING] Please do not turn off the power"}),
    [](const ::testing::TestParamInfo<Case>& param) { return "case" + std::to_string(param.index); });

}  // namespace
