// The tool's command line: options read left to right, one option (with its
// values) per step.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "optavo/OptavoSDK.h"

namespace ctl {

struct Options {
  std::string command;     // "List", "Update", "Version", "Test", "Get", "Set"
  std::string subCommand;  // for "Get" and "Set" the control name
  std::string value;       // the part after "=" of -s
  std::string deviceKey;   // -d
  std::string filePath;    // firmware file of --fw-update and --verify
  bool update = false;
  int updateType = 0;  // 1 ISP, 2 UVC, 3 QAMS
  int busNumber = -1;
  bool clean = false;
  FX3_FW_TARGET target = FW_TARGET_SPI;
  int width = 0, height = 0, frameRate = 0;
  OP_IMAGE_FORMAT format = OP_FORMAT_NONE;
  std::string folder;
  int logLevel = 6;
};

// Reads argv[1] on into options. Returns nothing to go on, or the exit
// status of an option that finishes the run (a listing, a version, or an
// error, already reported).
std::optional<int> ParseOptions(int argc, char** argv, const std::vector<DeviceListData>& cameras, Options& options);

// The usage text, on standard error.
void help();

// Strict number parsing: the whole text must be the number.
bool ParseWhole(const std::string& text, long long& value);
bool ParseDecimal(const std::string& text, double& value);

}  // namespace ctl
