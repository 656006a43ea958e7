// Makers of firmware files for the firmware tests: QAMS firmware files and
// boot-data images with version-3 headers, written to a temporary folder.
#pragma once

#include <unistd.h>

#include <cstddef>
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

// Size of the header that begins a boot-data image of this version.
inline size_t bootHeaderSize(uint8_t version) { return version == 3 ? sizeof(OpHeaderV3) : sizeof(OpHeader); }

// Writes the header's content offset and content length (content right
// after the header, `contentLength` bytes) into an image that holds at least
// the header.
inline void setContent(Bytes& image, uint32_t contentLength) {
  const uint8_t version = image.at(0);
  const size_t header = bootHeaderSize(version);
  const size_t lengthAt =
      version == 3 ? offsetof(OpHeaderV3, contentLength) : offsetof(OpHeader, contentLength);
  if (image.size() < header) return;
  image[1] = static_cast<uint8_t>(header & 0xFF);
  image[2] = static_cast<uint8_t>(header >> 8);
  for (int i = 0; i < 4; ++i) image[lengthAt + i] = static_cast<uint8_t>(contentLength >> (8 * i));
}

// A boot-data image whose first byte is the header version and, when it
// holds a whole header, whose header says how long it is.
inline Bytes bootdataImage(size_t size, uint8_t version = 3) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 31 + i / 256);
  if (size) b[0] = version;
  if (size >= bootHeaderSize(version)) setContent(b, static_cast<uint32_t>(size - bootHeaderSize(version)));
  return b;
}

// A boot-data image that disagrees with its own header, and the end of the
// log line that refuses it.
struct RefusedImage {
  const char* name;
  Bytes image;
  const char* text;
};

// The images every boot-data download refuses before it writes anything.
inline std::vector<RefusedImage> refusedBootdataImages() {
  // A header that says 4096 content bytes follow it, and `carried` of them.
  const auto cut = [](uint8_t version, size_t carried) {
    Bytes image = bootdataImage(bootHeaderSize(version) + 4096, version);
    image.resize(bootHeaderSize(version) + carried);
    return image;
  };
  Bytes longer = bootdataImage(300, 2);
  setContent(longer, 100);
  Bytes tornHeader = cut(2, 0);
  tornHeader.resize(100);
  Bytes unknown = bootdataImage(300, 2);
  unknown[0] = 0xFF;
  // Content offset 100, inside the 144-byte header, and 200 content bytes:
  // the file's length agrees with the header's end.
  Bytes inHeader = bootdataImage(300, 2);
  inHeader[1] = 100;
  inHeader[2] = 0;
  setContent(inHeader, 200);
  inHeader[1] = 100;
  inHeader[2] = 0;
  const char* noContent = "] Firmware file holds no bootdata after its header\n";
  const char* shorter = "] Firmware file is shorter than its header says\n";
  return {
      {"content cut short", cut(2, 1000), shorter},
      {"header only", cut(2, 0), shorter},
      {"version-3 content cut short", cut(3, 1000), shorter},
      {"version-3 header only", cut(3, 0), shorter},
      {"shorter than its header", tornHeader, shorter},
      {"longer than its header says", longer, "] Firmware file is longer than its header says\n"},
      {"unknown header version", unknown, "] Bootdata header version is unknown\n"},
      {"larger than the EEPROM", bootdataImage(0x20001, 2), "] Bootdata is larger than the EEPROM"},
      // A header that says, truthfully, that no boot data follows it.
      {"no content, version 2", bootdataImage(bootHeaderSize(2), 2), noContent},
      {"no content, version 3", bootdataImage(bootHeaderSize(3), 3), noContent},
      {"content starting inside the header", inHeader, "] Bootdata content offset lies inside its header\n"},
  };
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
