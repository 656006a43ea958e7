// optavo-ctl: drives one camera through libOptavoSDK from a shell.
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "Commands.h"
#include "OcBinding.h"
#include "Options.h"

using namespace ctl;

namespace {

// Selects the camera whose display name carries the device key in its first
// parentheses, and opens it; -1 when it fails (after the error line).
int selectDevice(const std::vector<DeviceListData>& cameras, const std::string& key, Selection& selection) {
  // Needs at least one character between the parentheses. "Cam (/dev/video0)" captures
  // "/dev/video0", and the key must equal that whole text.
  static const std::regex kParenthesised("\\(([^)]+)\\)", std::regex::ECMAScript);
  for (size_t i = 0; i < cameras.size(); ++i) {
    std::smatch match;
    if (std::regex_search(cameras[i].name, match, kParenthesised) && match[1] == key) {
      // The list index is what OcOpen takes, so the list must keep the order in which the library
      // filled it.
      selection.position = static_cast<int>(i);
      selection.displayName = cameras[i].name;
      break;
    }
  }
  if (selection.position < 0) {
    std::cerr << "Error: Device not found" << std::endl;
    return -1;
  }
  if (oc.OcOpen(g_camera, selection.position) < 0) {
    std::cerr << "Error: Failed to open camera." << std::endl;
    return -1;
  }
  selection.opened = true;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The oc pointers are null until this succeeds, so it comes before the first library call.
  if (LoadOptavoFunc() != 0) {
    std::cerr << "Error: Failed to load Optavo functions." << std::endl;
    return -1;
  }
  oc.OcSetLogLevel(static_cast<OpLogLevel>(6));

  g_camera = oc.OcCreateOptavoCamDevice();
  if (!g_camera) {
    std::cerr << "Error: Failed to create OptavoCam device." << std::endl;
    return -1;
  }
  // Fetched before parsing because -l prints it; selectDevice searches the same list.
  std::vector<DeviceListData> cameras;
  oc.OcGetVideoDeviceListWithLocation(g_camera, cameras);

  Options options;
  // Tests whether a status is present, not its value, so a finished listing with status 0 also
  // returns here.
  if (auto status = ParseOptions(argc, argv, cameras, options)) return *status;

  // "-L" without -d stops here, while firmware requests may go on without a device.
  const bool ready = !options.command.empty() && !options.subCommand.empty() && !options.deviceKey.empty();
  if (!ready && !options.update) {
    std::cerr << "Error: Missing required arguments." << std::endl;
    help();
    return -1;
  }

  Selection selection;
  if (!options.deviceKey.empty() && selectDevice(cameras, options.deviceKey, selection) != 0) return -1;
  return RunCommand(options, selection);
}
