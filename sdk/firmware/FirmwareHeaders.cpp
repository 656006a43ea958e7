// Headers of firmware files on disk, read without a camera: the boot-data
// header at the start of a boot-data file, and the version-3 header that
// begins the boot-data part of a QAMS firmware file.
#include <cstring>
#include <vector>

#include "OpLog.h"
#include "OptavoCam.h"
#include "firmware/FirmwareFile.h"

namespace {

// Copies the first bytes of the file, up to `size`, into the destination. A
// shorter file fills only what it holds and leaves the rest as it was.
int readFileHead(const char* function, void* destination, size_t size, const char* path) {
  if (!destination || !path) return -1;
  try {
    std::vector<uint8_t> contents;
    bool more = false;
    if (!optavo::readFirmwareFile(path, size, contents, more)) {
      optavo::oplog().error("[%s][%d] Open Bootdata File Fail! binfile path=%s", function, __LINE__, path);
      return -1;
    }
    if (!contents.empty()) std::memcpy(destination, contents.data(), contents.size());
    return 0;
  } catch (const std::exception& e) {
    optavo::oplog().error("[%s][%d] %s", function, __LINE__, e.what());
    return -1;
  }
}

}  // namespace

OC_API int OcGetBootdataHeaderFromFile(OpHeader* header, const char* path) {
  return readFileHead(__func__, header, sizeof(OpHeader), path);
}

OC_API int OcGetBootdataHeaderV3FromFile(OpHeaderV3* header, const char* path) {
  return readFileHead(__func__, header, sizeof(OpHeaderV3), path);
}

OC_API int OcGetQAMSBootdataHeaderV3FromFile(OpHeaderV3* header, const char* path) {
  if (!header || !path) return -1;
  try {
    std::vector<uint8_t> contents;
    bool tooLarge = false;
    if (!optavo::readFirmwareFile(path, optavo::kQamsFileMax, contents, tooLarge)) {
      OPLOG_ERROR("Open Bootdata File Fail! binfile path=%s", path);
      return -1;
    }
    if (contents.size() >= sizeof(optavo::QamsFileHeader)) {
      OPLOG_DEBUG("Bin file verison: %d.%d.%d.%d", contents[0], contents[1], contents[2], contents[3]);
    }
    // The header of a file that the module's updates would refuse is no
    // header of an update: the same whole-file checks as flashing both parts
    // (and as the boot-data download), so that a client can check a file
    // before it erases the module.
    if (tooLarge) {
      OPLOG_ERROR("Firmware file is larger than %zu bytes", optavo::kQamsFileMax);
      return -1;
    }
    optavo::QamsFirmware firmware;
    const optavo::QamsFileCheck check =
        optavo::checkQamsFirmware(contents.data(), contents.size(), optavo::kQamsBoth, firmware);
    if (check == optavo::QamsFileCheck::NoData) {
      OPLOG_ERROR("No bootdata found in the file");
      return -1;
    }
    if (const char* refused = optavo::qamsCheckText(check)) {
      OPLOG_ERROR("%s", refused);
      return -1;
    }
    size_t offset = 0;
    size_t available = 0;
    if (!optavo::locateQamsBootdataHeader(contents.data(), contents.size(), offset, available)) {
      OPLOG_ERROR("Firmware file header does not fit the file: %s", path);
      return -1;
    }
    if (available) std::memcpy(header, contents.data() + offset, available);
    return 0;
  } catch (const std::exception& e) {
    OPLOG_ERROR("%s", e.what());
    return -1;
  }
}
