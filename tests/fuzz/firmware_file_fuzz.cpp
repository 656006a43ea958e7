// Fuzz target: QAMS firmware files and boot-data headers as the library reads
// them. The first input byte picks the flashing option (-1 to 3), the rest is
// the file. Whatever the file says, nothing may be read outside it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "firmware/BslPackets.h"
#include "firmware/FirmwareFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int option = static_cast<int>(data[0] % 5) - 1;
  // A copy of exactly the file's size, so that any read past it is caught.
  const std::vector<uint8_t> file(data + 1, data + size);

  optavo::QamsFirmware fw;
  if (optavo::checkQamsFirmware(file.data(), file.size(), option, fw) == optavo::QamsFileCheck::Ok) {
    BSL_Pack pack;
    size_t bytes = 0;
    if (option != optavo::kQamsBootdataOnly) {
      for (const auto& p : pack.firmware_pack(fw.header.controlAddress, file.data() + fw.controlOffset,
                                              fw.header.controlLength))
        bytes += p.size();
    }
    if (option != optavo::kQamsControlOnly) {
      for (const auto& p : pack.firmware_pack(fw.header.bootdataAddress, file.data() + fw.bootdataOffset,
                                              fw.header.bootdataLength))
        bytes += p.size();
    }
    if (bytes == 0) __builtin_trap();  // a checked option always programs something
  }

  // Whatever a boot-data image's header says, its check reads only the image.
  optavo::checkBootdataImage(file.data(), file.size());
  // The product names of the file's headers are read within the file too.
  optavo::firmwareProductNames(file.data(), file.size());

  size_t offset = 0;
  size_t available = 0;
  if (optavo::locateQamsBootdataHeader(file.data(), file.size(), offset, available)) {
    OpHeaderV3 header;
    std::memset(&header, 0, sizeof header);
    std::memcpy(&header, file.data() + offset, available);
    if (available > 0 && header.headerVersion != file[offset]) __builtin_trap();
  }
  return 0;
}
