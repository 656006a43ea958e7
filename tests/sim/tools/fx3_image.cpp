// Writes the simulated USB controller's firmware images to files, for tests
// that run programs or the test build of the library and cannot call the
// simulator's image helpers themselves (usb/SimUsb.h):
//
//   sim_fx3_image programmer FILE          the flash programmer (also the
//                                           boot-programmer image)
//   sim_fx3_image uvc VERSION FILE         a camera application image that
//                                           carries VERSION ("24.02.01.07")
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sim/usb/SimUsb.h"

namespace {

bool parseVersion(const std::string& text, std::array<uint8_t, 4>& version) {
  unsigned parts[4] = {};
  char end = 0;
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &end) != 4)
    return false;
  for (int i = 0; i < 4; ++i) {
    if (parts[i] > 255) return false;
    version[i] = static_cast<uint8_t>(parts[i]);
  }
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: sim_fx3_image programmer FILE | uvc VERSION FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<uint8_t> image;
  std::string path;
  const std::string kind = argc > 1 ? argv[1] : "";
  if (kind == "programmer" && argc == 3) {
    image = optavo::sim::makeFlashProgrammerImage();
    path = argv[2];
  } else if (kind == "uvc" && argc == 4) {
    std::array<uint8_t, 4> version{};
    if (!parseVersion(argv[2], version)) return usage();
    image = optavo::sim::makeUvcFirmwareImage(version);
    path = argv[3];
  } else {
    return usage();
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "sim_fx3_image: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
