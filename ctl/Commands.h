// The commands that run after the camera was selected: listings, versions,
// capture tests and firmware updates.
#pragma once

#include <string>
#include <vector>

#include "Options.h"

namespace ctl {

struct Selection {
  bool opened = false;      // a camera was selected and opened
  int position = -1;        // its position in the list
  std::string displayName;  // its display name
};

// Runs the command of the options; returns the exit status.
int RunCommand(const Options& options, const Selection& selection);

}  // namespace ctl
