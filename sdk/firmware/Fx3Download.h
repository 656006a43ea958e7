// Programming a USB camera's FX3/CX3 controller: a "CY" firmware image into
// the controller's RAM, or through the flash programmer into the I2C EEPROM
// or the SPI flash behind it. Messages go to standard output ("Info: ") and
// standard error ("Error: "); OcStartFWDownload logs through the library
// logger.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "firmware/Cyusb.h"

namespace optavo {

// Names of the download error codes 0 to 9, made when the library is loaded.
extern const std::string m_FWDWNLOAD_ERROR_MSG[10];

// Where the flash programmer's image is looked up: under CYUSB_ROOT when
// that variable is set, else relative to the working folder.
std::string flashProgrammerImagePath();

// Reads a firmware image into buffer (fx3::kMaxImageSize bytes) after the
// header checks; gives the I2C EEPROM size the image asks for and the file's
// size. 0, or -1 stat, -2 too large, -3 not found, -4 signature, -5 not
// executable, -6 type.
int read_firmware_image(const char* path, uint8_t* buffer, int* i2cSize, size_t* fileSize);

// Makes *h the flash programmer's handle, loading the programmer into RAM
// first when the device does not run it (which closes and re-opens the
// access layer's devices). 0, -1 (image missing or not loaded), -2 (the
// programmer did not appear).
int get_fx3_prog_handle(cyusb_handle** h);

// RAM: 0, -1 buffer, -2 image, -3 RAM write, -4 checksum.
int fx3_usbboot_download(cyusb_handle* h, const char* path);
// I2C EEPROM through the programmer (*h is replaced by its handle): 0, -1 no
// programmer, -2 image, -3 verify, -4 write.
int fx3_i2cboot_download(cyusb_handle** h, const char* path);
// SPI flash through the programmer (*h is replaced by its handle): 0, -1 no
// programmer or write, -2 buffer, -3 image, -4 erase.
int fx3_spiboot_download(cyusb_handle** h, const char* path);

// Usage text of a stand-alone programmer.
void print_usage_info(const char* program);

}  // namespace optavo
