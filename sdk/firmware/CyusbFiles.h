// The two text formats the USB-controller access layer reads: its
// configuration file (vendor and product ids of the devices of interest)
// and Intel HEX images of the legacy download helper. Pure parsers, apart
// from the error line the configuration parser prints for an unknown key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/Cyusb.h"

namespace optavo {

// What a configuration file holds.
struct CyusbConfig {
  std::vector<cyusb_vpd> vpd;  // the "<VPD>" block, at most kCyusbMaxVpd entries
  std::string logFile;
  std::string pidFile;
};

// Reads the configuration text into `config`. An unknown key outside the
// "<VPD>" block prints "Error in config file <configFile>: <key> \n" on
// standard output and gives false; `config` then holds what came before it.
bool parseCyusbConfig(const std::string& text, const std::string& configFile, CyusbConfig& config);

// One data record of an Intel HEX image.
struct HexRecord {
  uint16_t address;
  std::vector<uint8_t> data;
};

// The data records of an Intel HEX text up to its end-of-file record. Each
// record's byte count, address range and checksum are checked against the
// characters actually on the line; false with the 1-based number of the
// first bad line in `badLine`.
bool parseIntelHex(const std::string& text, std::vector<HexRecord>& records, size_t& badLine);

}  // namespace optavo
