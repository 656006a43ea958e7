// A USB camera and the USB controller inside it, as one device: the
// controller's description in the board's "usb_controller" names the
// camera's capture node,
//
//   "usb_controller": { "mode": "boot", "camera": "/dev/video0" }
//
// and then
// - the camera's program-mode command (extension unit selector 2) restarts
//   the controller in its boot ROM (it re-enumerates on the USB bus);
// - the host's done request after programming restarts the controller from
//   its SPI flash; when that flash holds a whole image the camera is back on
//   the bus running it, with the version the image carries;
// - the camera's reset (selector 3) restarts a running camera from the
//   flash in the same way, when the flash holds a whole image.
// The rules of each side are in usb/SimUsb.h and devices/UvcExtensionUnit.h.
#pragma once

#include <nlohmann/json.hpp>

#include "sim/SimBoard.h"
#include "sim/usb/SimUsb.h"

namespace optavo::sim {

// Links every controller of the bus (in the order of the description) that
// names a "camera" to that camera of the board. Throws std::runtime_error
// when the named node is not a USB camera with an extension unit.
void linkUsbCameras(SimBoard& board, SimUsbBus& bus, const nlohmann::json& boardDescription);

}  // namespace optavo::sim
