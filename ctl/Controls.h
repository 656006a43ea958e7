// The controls that -g reads and -s writes, and the -L list.
#pragma once

#include <string>

namespace ctl {

// Prints the control's value; the exit status.
int GetControl(const std::string& name);
// Checks, converts and writes the value; the exit status.
int SetControl(const std::string& name, const std::string& value);
// The control list (-L), on standard error.
void parameter_list();

}  // namespace ctl
