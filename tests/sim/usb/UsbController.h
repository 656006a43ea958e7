// The simulated USB controller of a board description. A board file lists
// it as a top-level "usb_controller": one object, or an array of them (an
// empty array gives a bus with no controller at all):
//
//   "usb_controller": {
//     "mode": "boot",                     // "boot", "programmer" or "application"
//     "vendor_id": "04b4",                // numbers, or hex text with or without 0x
//     "product_id": "00f3",               // in the boot ROM
//     "programmer_product_id": "4720",
//     "application_product_id": "00c3",
//     "eeprom_count": 8,                  // 64 KiB I2C EEPROMs
//     "spi_size": 4194304, "spi_fill": 255, "erase_busy_reads": 1,
//     "hold_transfers_while": "/tmp/x",   // see sim/HoldFile.h
//     "faults": {
//       "programmer_never_appears": false, "corrupt_eeprom_reads": false,
//       "spi_stuck_busy": false, "jump_result": 0,
//       "transfers": [ { "request": "0xc2", "after": 3, "result": -7 } ]
//     },
//     "config": [ "<VPD>", "04b4 00f3 boot loader", "</VPD>" ],
//     "camera": "/dev/video0"             // the USB camera it sits in (usb/CameraLink.h)
//   }
//
// "config" holds the lines of the access layer's configuration file (the
// first controller that has the key decides): absent, the file lists every
// controller's boot and programmer ids; null, there is no configuration
// file. The rules of the controller are in SimUsb.h.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "sim/SimDevices.h"
#include "sim/usb/SimUsb.h"

namespace optavo::sim {

// Builds the bus the board asks for, with its configuration file, and keeps
// it until releaseUsbController. nullptr when the board lists no
// "usb_controller". Throws std::runtime_error for a description it cannot
// use. Records into log when given.
SimUsbBus* buildUsbController(const nlohmann::json& board, Transcript* log = nullptr);
// The bus built last, or nullptr.
SimUsbBus* usbController();
// Path of the configuration file that goes with it (which may not exist).
const std::string& usbControllerConfigFile();
// Drops the bus and removes its configuration file.
void releaseUsbController();

}  // namespace optavo::sim
