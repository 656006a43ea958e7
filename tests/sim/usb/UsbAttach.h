// Puts the simulated USB controller of a board description behind the
// library's USB access layer. Header-only, so that only code that links the
// library (the test build of the library, in-process tests) pulls in the
// layer's settings; the simulator itself does not depend on the library.
#pragma once

#include "firmware/Cyusb.h"
#include "sim/usb/UsbController.h"

namespace optavo::sim {

// Gives the access layer back to libusb and drops the simulated bus.
inline void detachUsbController() {
  if (!usbController()) return;
  optavo::cyusb_close();
  optavo::cyusb_set_backend(nullptr);
  optavo::cyusb_set_config_file(optavo::kCyusbConfigFile);
  releaseUsbController();
}

// Attaches the board's "usb_controller" (nothing when it lists none) and
// returns its bus. A bus attached before is detached first.
inline SimUsbBus* attachUsbController(const nlohmann::json& board, Transcript* log = nullptr) {
  detachUsbController();
  SimUsbBus* bus = buildUsbController(board, log);
  if (bus) {
    optavo::cyusb_set_backend(bus);
    optavo::cyusb_set_config_file(usbControllerConfigFile());
  }
  return bus;
}

}  // namespace optavo::sim
