/*
 * Turns the argument list into an Options record in a single left-to-right pass. Most options only
 * record a command, a sub-command or a value for the caller to act on after parsing; listings,
 * versions and errors are printed at once and end the pass with an exit status. Log level and SDK
 * version go through the oc pointers, so LoadOptavoFunc must have succeeded before ParseOptions
 * runs. A later command option overwrites an earlier one, except that -g and -s refuse to follow a
 * recorded command. The strict number parsers leave their output untouched on failure.
 */
#include "Options.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "OcBinding.h"

namespace ctl {

namespace {

// Passed back through main, -1 reaches the shell as exit status 255.
constexpr int kFail = -1;
constexpr const char* kVersion = "24.8.4";

const char* const kUsage[] = {
    "General/Common options:",
    "  -v, --version            display OptavoCTL version information.",
    "  -V, --sdk-version        display OptavoSDK version information.",
    "  -d, --device <dev>       use device <dev> instead of /dev/video0.",
    "  -D, --info               display driver information.",
    "  -n, --dev-name           display the name of the specified device.",
    "  -l, --list-devices       list all v4l devices.",
    "  -L, --list-control       list camera control parameters.",
    "  -u, --uid                get the unique identifier (UID) of the device.",
    "  -g, --get-ctrl <ctrl>    get the value of the controls.",
    "  -s, --set-ctrl <ctrl>=<val>",
    "                           set the value of the controls.",
    "  --fw-update <type> <file> [--mode <mode>] [--bus <address>]",
    "      type = 1 : isp firmware update.",
    "      bus (optional, applicable only for isp firmware update): Specify the I2C bus address for ISP.",
    "      type = 2 : uvc firmware update.",
    "      mode (optional, default: spi): Specify the update mode for uvc firmware. Options are:",
    "          ram: Burns the firmware code to RAM",
    "          i2c: Burns the firmware code to EEPROM",
    "          spi: Burns the firmware code to SPI",
    "      type = 3 : qams firmware update.",
    "  --verify <file> --bus <address>",
    "  --isp-fw-version         display isp fw version.",
    "  --uvc-fw-version         display uvc fw version.",
    "  --qams-fw-version        display qams fw version.",
    "  -log                     display logs.",
};

// Plain ASCII digits only, so a sign or an empty text gives false. -log uses this to tell a level
// from a following option.
bool allDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool fileExists(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link whose target is gone counts as missing.
  return ::stat(path.c_str(), &st) == 0;
}

bool checkFirmwareFile(const std::string& path) {
  if (fileExists(path)) return true;
  std::cerr << "Error: File " << path << " does not exist" << std::endl;
  return false;
}

// Prints the help and yields the failure status, so a parsing branch can do both in one return.
int usage() {
  help();
  return kFail;
}

// An int-valued option argument; prints an error and fails when the text is
// not wholly a number in range.
bool intArgument(const std::string& text, const char* what, int& out) {
  long long value = 0;
  // The range is tested on the 64-bit value before narrowing: 2147483648 parses as a whole number
  // but is refused here instead of wrapping to a negative int.
  if (!ParseWhole(text, value) || value < INT32_MIN || value > INT32_MAX) {
    std::cerr << "Error: Invalid argument for " << what << ": '" << text << "' is not a number." << std::endl;
    return false;
  }
  out = static_cast<int>(value);
  return true;
}

}  // namespace

void help() {
  for (const char* line : kUsage) std::cerr << line << std::endl;
}

bool ParseWhole(const std::string& text, long long& value) {
  // strtoll and strtod skip leading white space on their own, so " 5" has to be refused before the
  // call.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  // The conversion sets errno on overflow but does not clear it on success, so a stale ERANGE
  // would reject a good number.
  errno = 0;
  char* end = nullptr;
  long long parsed = std::strtoll(text.c_str(), &end, 10);
  // The end pointer must reach the end of the text: "12x" stops after two characters and fails.
  // Base 10 also makes "0x3c" fail at the x, while "010" is ten.
  if (errno == ERANGE || end != text.c_str() + text.size()) return false;
  value = parsed;
  return true;
}

bool ParseDecimal(const std::string& text, double& value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  double parsed = std::strtod(text.c_str(), &end);
  // strtod accepts "inf" and "nan" as numbers, which the isfinite test turns away; "1e999" is
  // caught by ERANGE.
  if (errno == ERANGE || end != text.c_str() + text.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

std::optional<int> ParseOptions(int argc, char** argv, const std::vector<DeviceListData>& cameras, Options& o) {
  // Each branch advances i by the number of values it used, and the loop's own step passes the
  // option. With "--fw-update 2 fw.img --mode i2c", i goes from 1 to 3, then to 4, where --mode
  // stands.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const int left = argc - 1 - i;  // arguments after this one
    // Valid for k from 1 to left only; beyond that argv holds a null pointer, which a string
    // cannot be built from. Since i is captured by reference, next(1) means another argument once
    // i has moved.
    auto next = [&](int k) { return std::string(argv[i + k]); };
    auto setCommand = [&](const char* command, const char* sub) {
      o.command = command;
      o.subCommand = sub;
    };

    if (arg == "-log") {
      if (left == 0) {
        o.logLevel = 1;
      } else if (allDigits(next(1))) {
        long long level = 0;
        // Digits alone can still overflow a long long, which ends up here.
        if (!ParseWhole(next(1), level)) {
          std::cerr << "Error: Invalid log level '" << next(1) << "'." << std::endl;
          return kFail;
        }
        // Moves on only after the last next(1) of this branch, which still had to name the level.
        ++i;
        // The typed levels are not the library's numbers: 1 becomes 2 (info), 2 becomes 1 (debug)
        // and 3 becomes 0 (trace), while 4 and 5 stay as they are.
        switch (level) {
          case 1: o.logLevel = 2; break;
          case 2: o.logLevel = 1; break;
          case 3: o.logLevel = 0; break;
          case 4: o.logLevel = 4; break;
          case 5: o.logLevel = 5; break;
          default:
            std::cerr << "Warning: Invalid log level. Using DEBUG level." << std::endl;
            o.logLevel = 1;
        }
      }
      // Applied at once, so the level already holds while the options to its right are handled.
      oc.OcSetLogLevel(static_cast<OpLogLevel>(o.logLevel));
    } else if (arg == "-l" || arg == "--list-devices") {
      if (cameras.empty()) {
        std::cerr << "Error: No camera connected." << std::endl;
        return kFail;
      }
      for (const auto& camera : cameras) std::cout << camera.name << std::endl;
      return 0;
    } else if (arg == "-v" || arg == "--version") {
      // The separator is the full-width colon U+FF1A, so a script that splits this line at an
      // ASCII colon finds none.
      std::cout << "OptavoCTL version\uFF1A" << kVersion << std::endl;
      return 0;
    } else if (arg == "-V" || arg == "--sdk-version") {
      char text[64] = {};
      if (oc.OcGetOptavoSDKVersion(text) < 0) {
        std::cerr << "Error: Failed to get OptavoSDK version." << std::endl;
        return kFail;
      }
      std::cout << "OptavoSDK version: " << text << std::endl;
      return 0;
    } else if (arg == "-L" || arg == "--list-control") {
      setCommand("List", "control");
    } else if (arg == "-D" || arg == "--info") {
      setCommand("List", "info");
    } else if (arg == "-u" || arg == "--uid") {
      setCommand("List", "uid");
    } else if (arg == "-n" || arg == "--dev-name") {
      setCommand("List", "devname");
    } else if (arg == "--fw-update" && left >= 2) {
      long long type = 0;
      if (!ParseWhole(next(1), type)) {
        std::cerr << "Error: Invalid argument for firmware target. It must be a numeric value." << std::endl;
        return usage();
      }
      if (type < 1 || type > 3) {
        std::cerr << "Error: Invalid firmware type specified (" << type
                  << "). Valid types are 1 (ISP), 2 (UVC), 3 (QAMS)." << std::endl;
        return kFail;
      }
      o.filePath = next(2);
      if (!checkFirmwareFile(o.filePath)) return kFail;
      o.updateType = static_cast<int>(type);
      o.update = true;
      setCommand("Update", "");
      // Keeps the type as typed, while updateType holds the number: "02" gives "02" and 2.
      o.subCommand = next(1);
      i += 2;
    } else if (arg == "--verify" && left >= 1) {
      o.filePath = next(1);
      if (!checkFirmwareFile(o.filePath)) return kFail;
      // Lets main go on without a device key; updateType stays as it was, and "verify" marks the
      // request.
      o.update = true;
      setCommand("Update", "verify");
      i += 1;
    } else if (arg == "--mode") {
      // Unlike the options guarded by left, a missing value is handled here: it becomes an empty
      // text, matches no mode and ends in the usage text.
      std::string mode = left >= 1 ? next(1) : "";
      if (mode == "ram") {
        o.target = FW_TARGET_RAM;
      } else if (mode == "i2c") {
        o.target = FW_TARGET_I2C;
      } else if (mode == "spi") {
        o.target = FW_TARGET_SPI;
      } else {
        std::cerr << "Error: Invalid argument for firmware target. It must be a numeric value." << std::endl;
        return usage();
      }
      i += 1;
    } else if (arg == "--bus" && left >= 1) {
      long long bus = 0;
      // Decimal only, so an address known as 0x3c is given as 60.
      if (!ParseWhole(next(1), bus) || bus < INT32_MIN || bus > INT32_MAX) {
        std::cerr << "Error: Invalid argument for bus id. It must be a numeric value." << std::endl;
        std::cerr << "'" << next(1) << "' is not a number" << std::endl;
        return kFail;
      }
      o.busNumber = static_cast<int>(bus);
      i += 1;
    } else if (arg == "--clean") {
      o.clean = true;
    } else if (arg == "--uvc-fw-version") {
      setCommand("Version", "uvc");
    } else if (arg == "--isp-fw-version") {
      setCommand("Version", "isp");
    } else if (arg == "--qams-fw-version") {
      setCommand("Version", "qams");
    } else if (arg == "--test-frame" && left >= 3) {
      if (!intArgument(next(1), "width", o.width) || !intArgument(next(2), "height", o.height)) return kFail;
      o.folder = next(3);
      setCommand("Test", "frame");
      i += 3;
    } else if (arg == "--capture-image" && left >= 5) {
      if (!intArgument(next(1), "width", o.width) || !intArgument(next(2), "height", o.height) ||
          !intArgument(next(3), "frame rate", o.frameRate))
        return kFail;
      // Format names are compared exactly, in lower case; "YUY2" is refused.
      const std::string name = next(4);
      if (name == "yuy2") {
        o.format = OP_FORMAT_YUY2;
      } else if (name == "uyvy") {
        o.format = OP_FORMAT_UYVY;
      } else if (name == "nv12") {
        o.format = OP_FORMAT_NV12;
      } else if (name == "mjpg") {
        o.format = OP_FORMAT_MJPG;
      } else {
        std::cerr << "Error: Invalid argument for image format." << std::endl;
        return kFail;
      }
      o.folder = next(5);
      setCommand("Test", "image");
      i += 5;
    } else if (arg == "--test-format" || arg == "--list-format") {
      setCommand("List", "format");
    } else if (arg == "--test-port") {
      setCommand("Test", "port");
    } else if (arg == "--test-uid") {
      setCommand("Test", "uid");
    } else if ((arg == "-g" || arg == "--get-ctrl") && left >= 1) {
      // A command recorded by an earlier option, such as -L, blocks -g just as an earlier -g or -s
      // does.
      if (!o.command.empty()) {
        std::cout << "Error: Only one -g or -s option allowed." << std::endl;
        return kFail;
      }
      const std::string name = next(1);
      // A leading dash means the control name was left out and the next option was read in its
      // place, as in "-g -d".
      if (name.empty() || name[0] == '-') return usage();
      setCommand("Get", "");
      o.subCommand = name;
      i += 1;
    } else if ((arg == "-s" || arg == "--set-ctrl") && left >= 1) {
      if (!o.command.empty()) {
        std::cout << "Error: Only one -g or -s option allowed." << std::endl;
        return kFail;
      }
      const std::string text = next(1);
      // Splits at the first '=', so "a=b=c" sets control "a" to "b=c", and "a=" passes with an
      // empty value.
      size_t eq = text.find('=');
      if (eq == std::string::npos) {
        std::cout << "Error: Set control command must contain '='." << std::endl;
        return kFail;
      }
      const std::string name = text.substr(0, eq);
      if (name.empty() || name[0] == '-') return usage();
      setCommand("Set", "");
      o.subCommand = name;
      o.value = text.substr(eq + 1);
      i += 1;
    } else if ((arg == "-d" || arg == "--device") && left >= 1) {
      o.deviceKey = next(1);
      i += 1;
    } else if (arg == "--default") {
      setCommand("Test", "default");
    } else {
      // Also reached by a known option with too few values, because its left condition fails:
      // "--fw-update 1" ends here.
      return usage();
    }
  }
  return std::nullopt;
}

}  // namespace ctl
