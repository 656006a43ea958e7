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
    // Enough for the file header, a control part that fills the flash and
    // the boot-data header after it.
    constexpr size_t limit = sizeof(optavo::QamsFileHeader) + optavo::kQamsFlashLimit + sizeof(OpHeaderV3);
    std::vector<uint8_t> contents;
    bool more = false;
    if (!optavo::readFirmwareFile(path, limit, contents, more)) {
      OPLOG_ERROR("Open Bootdata File Fail! binfile path=%s", path);
      return -1;
    }
    if (contents.size() >= sizeof(optavo::QamsFileHeader)) {
      OPLOG_DEBUG("Bin file verison: %d.%d.%d.%d", contents[0], contents[1], contents[2], contents[3]);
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
