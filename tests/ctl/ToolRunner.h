// Runs optavo-ctl as a user would and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace ctltest {

struct ToolResult {
  int status = -1;  // exit status, 0-255
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the tool with the arguments; env entries ("NAME=value") are added to a
// clean environment that holds only PATH.
ToolResult runTool(const std::vector<std::string>& args, const std::vector<std::string>& env);

}  // namespace ctltest
