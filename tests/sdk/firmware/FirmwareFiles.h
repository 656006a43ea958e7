// Makers of firmware files for the firmware tests: QAMS firmware files and
// boot-data images with version-3 headers, written to a temporary folder.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "firmware/FirmwareFile.h"

namespace optavo::test {

using Bytes = std::vector<uint8_t>;

inline void putLe32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A QAMS firmware file: header, then the two parts (patterned bytes).
inline Bytes qamsFile(uint32_t controlAddress, uint32_t controlLength, uint32_t bootdataAddress,
                      uint32_t bootdataLength, size_t controlBytes = SIZE_MAX,
                      size_t bootdataBytes = SIZE_MAX) {
  Bytes f{1, 2, 3, 4};
  putLe32(f, controlAddress);
  putLe32(f, controlLength);
  putLe32(f, bootdataAddress);
  putLe32(f, bootdataLength);
  if (controlBytes == SIZE_MAX) controlBytes = controlLength;
  if (bootdataBytes == SIZE_MAX) bootdataBytes = bootdataLength;
  for (size_t i = 0; i < controlBytes; ++i) f.push_back(static_cast<uint8_t>(0xC0 ^ (i * 13)));
  for (size_t i = 0; i < bootdataBytes; ++i) f.push_back(static_cast<uint8_t>(0xB0 ^ (i * 29)));
  return f;
}

// A boot-data image whose first byte is the header version.
inline Bytes bootdataImage(size_t size, uint8_t version = 3) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 31 + i / 256);
  if (size) b[0] = version;
  return b;
}

// A temporary folder, removed with its files at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = std::string(::testing::TempDir()) + "fwtest.XXXXXX";
    char* made = mkdtemp(pattern.data());
    path_ = made ? made : "";
  }
  ~TempFolder() {
    for (const auto& f : files_) ::unlink(f.c_str());
    ::rmdir(path_.c_str());
  }
  std::string write(const std::string& name, const Bytes& bytes) {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    files_.push_back(file);
    return file;
  }
  std::string missing() const { return path_ + "/missing.bin"; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

}  // namespace optavo::test
