// cyusb: the library's small access layer to USB controllers (FX3/CX3) as
// plain USB devices. It reads a configuration file listing the vendor and
// product ids of interest, opens every matching device into a fixed table of
// handles (or one device by its ids), and wraps the libusb calls the firmware
// procedures need. Messages go to standard output and standard error, not to
// the library logger.
//
// The state is process-wide (one table per process) and not thread-safe: one
// firmware operation at a time. Every libusb call goes through the layer's
// backend (libusb itself unless a test installs a simulated controller).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/UsbBackend.h"

struct libusb_device_descriptor;

namespace optavo {

using cyusb_handle = libusb_device_handle;

// Default configuration file of the layer.
constexpr const char* kCyusbConfigFile = "/etc/cyusb.conf";
// Entries of the device-list table and of the open-device table.
constexpr int kCyusbMaxVpd = 99;
constexpr int kCyusbMaxDevices = 10;
// Longest description of a device-list entry.
constexpr size_t kCyusbDescriptionLength = 29;

// One line of the configuration file's "<VPD>" block.
struct cyusb_vpd {
  uint16_t vid = 0;
  uint16_t pid = 0;
  char desc[kCyusbDescriptionLength + 1] = {};
};

// One opened device.
struct cyusb_dev {
  libusb_device* dev = nullptr;
  cyusb_handle* handle = nullptr;
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint8_t is_open = 0;
  uint8_t busnum = 0;
  uint8_t devaddr = 0;
};

// Layer settings, for tests and for the test build of the library: the
// backend (nullptr restores libusb) and the configuration file. Both are
// meant to be set while nothing is open.
void cyusb_set_backend(UsbBackend* backend);
void cyusb_set_config_file(const std::string& path);
const std::string& cyusb_config_file();
// The configuration installed with the library, read when /etc/cyusb.conf
// is missing (and no other file was set).
const char* cyusb_default_config_file();

// What the last configuration file and enumeration left in the tables.
const std::vector<cyusb_vpd>& cyusb_vpd_table();
int cyusb_device_count();
const cyusb_dev* cyusb_device(int index);
const std::string& cyusb_log_file();
const std::string& cyusb_pid_file();

// Opens every device that the configuration file lists (at most 10): the
// count, or -2 (no configuration file, or a key the layer does not know),
// -13 (libusb set-up or a device open failed), -19 (enumeration failed).
// Whatever an earlier open left is released first.
int cyusb_open();
// Opens the first device with these ids as table entry 0: 1, -13 or -19.
int cyusb_open(unsigned short vid, unsigned short pid);
// Handle of table entry index, or nullptr when there is no such entry.
cyusb_handle* cyusb_gethandle(int index);
unsigned short cyusb_getvendor(cyusb_handle* h);
unsigned short cyusb_getproduct(cyusb_handle* h);
// Closes every opened handle, frees the device list and ends libusb.
void cyusb_close();
// Prints the text of a libusb error code on standard error.
void cyusb_error(int err);

int cyusb_get_busnumber(cyusb_handle* h);
int cyusb_get_devaddr(cyusb_handle* h);
int cyusb_get_max_packet_size(cyusb_handle* h, unsigned char endpoint);
int cyusb_get_max_iso_packet_size(cyusb_handle* h, unsigned char endpoint);
int cyusb_get_configuration(cyusb_handle* h, int* config);
int cyusb_set_configuration(cyusb_handle* h, int config);
int cyusb_claim_interface(cyusb_handle* h, int interface);
int cyusb_release_interface(cyusb_handle* h, int interface);
int cyusb_set_interface_alt_setting(cyusb_handle* h, int interface, int altsetting);
int cyusb_clear_halt(cyusb_handle* h, unsigned char endpoint);
int cyusb_reset_device(cyusb_handle* h);
int cyusb_kernel_driver_active(cyusb_handle* h, int interface);
int cyusb_detach_kernel_driver(cyusb_handle* h, int interface);
int cyusb_attach_kernel_driver(cyusb_handle* h, int interface);
int cyusb_get_device_descriptor(cyusb_handle* h, libusb_device_descriptor* descriptor);
int cyusb_get_active_config_descriptor(cyusb_handle* h, libusb_config_descriptor** config);
int cyusb_get_config_descriptor(cyusb_handle* h, uint8_t index, libusb_config_descriptor** config);
int cyusb_get_config_descriptor_by_value(cyusb_handle* h, uint8_t value, libusb_config_descriptor** config);
void cyusb_free_config_descriptor(libusb_config_descriptor* config);
int cyusb_get_string_descriptor_ascii(cyusb_handle* h, uint8_t index, unsigned char* data, int length);
int cyusb_get_descriptor(cyusb_handle* h, uint8_t type, uint8_t index, unsigned char* data, int length);
int cyusb_get_string_descriptor(cyusb_handle* h, uint8_t index, uint16_t langid, unsigned char* data,
                                int length);

int cyusb_control_transfer(cyusb_handle* h, uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                           uint16_t wIndex, unsigned char* data, uint16_t wLength, unsigned int timeout);
int cyusb_control_read(cyusb_handle* h, uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                       uint16_t wIndex, unsigned char* data, uint16_t wLength, unsigned int timeout);
int cyusb_control_write(cyusb_handle* h, uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                        uint16_t wIndex, unsigned char* data, uint16_t wLength, unsigned int timeout);
int cyusb_bulk_transfer(cyusb_handle* h, unsigned char endpoint, unsigned char* data, int length,
                        int* transferred, int timeout);
int cyusb_interrupt_transfer(cyusb_handle* h, unsigned char endpoint, unsigned char* data, int length,
                             int* transferred, unsigned int timeout);

// Download helpers for older tools: an Intel HEX file to an FX2's RAM (0 or
// a negative result), and a "CY" image to an FX3's RAM (0, -2 file not
// found, -22 bad image or checksum, or the failing transfer's result).
int cyusb_download_fx2(cyusb_handle* h, const char* filename, unsigned char vendor_command);
int cyusb_download_fx3(cyusb_handle* h, const char* filename);

}  // namespace optavo
