// The library's own uses of the boot-data header under one failed transfer
// at every position: the on-sensor profile write and read, the unique
// sensor id and the version-3 boot-data download of a USB AP1302 camera.
// Every run either gives what a run without faults gives, or -1; the
// reads and the profile write leave the EEPROM as it was when they fail.
#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <linux/uvcvideo.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../ForwardingPlatform.h"
#include "OptavoCam.h"
#include "platform/Platform.h"
#include "sim/SimBoard.h"
#include "sim/devices/Eeprom.h"

namespace {

using Bytes = std::vector<uint8_t>;
using nlohmann::json;

// Passes every call to the board, except that the n-th transfer (an
// extension-unit query or an i2c-dev transfer, counted from 0) fails with
// EIO. With no n it only counts.
class FailOneTransfer : public optavo::test::ForwardingPlatform {
 public:
  FailOneTransfer(optavo::Platform& board, long failAt) : ForwardingPlatform(board), failAt_(failAt) {}
  long transfers() const { return seen_; }

  int ioctl(int fd, unsigned long request, void* arg) override {
    if (request == UVCIOC_CTRL_QUERY || request == I2C_RDWR) {
      if (seen_++ == failAt_) {
        errno = EIO;
        return -1;
      }
    }
    return ForwardingPlatform::ioctl(fd, request, arg);
  }

 private:
  long failAt_;
  long seen_ = 0;
};

const uint16_t kFuse[8] = {0x1111, 0x2222, 0x3344, 0x5566, 0x7788, 0x99AA, 0xBBCC, 0xDDEE};
constexpr uint32_t kBootdataEnd = 0x400;

// A USB AP1302 camera with a version-3 header whose boot data ends at
// 0x400, an on-sensor profile there, and a sensor with fuses.
json board(bool fuseIdInHeader) {
  std::ifstream in(std::string(OPTAVO_SIM_BOARDS) + "/usb-ap1302.json");
  json description = json::parse(in);
  json& bus = description["usbCameras"][0]["i2c"];
  for (auto& device : bus) {
    if (device["type"] == "ap1302")
      device["sensors"] = json::array({{{"slave_id", "0x6C"},
                                        {"chip_id", "0x0F56"},
                                        {"fuse_id", std::vector<uint16_t>(kFuse, kFuse + 8)}}});
    if (device["address"] == "0x54") {
      device["header"] = {{"version", 3},
                          {"content_offset", 125},
                          {"product_name", "OPTAVO-AP1302-AR1335"},
                          {"content_length", kBootdataEnd - 125},
                          {"content_checksum", 0}};
      if (!fuseIdInHeader) device["header"]["fixed_checksum"] = 0xFFFF;
      device["profile"] = {{"width", 1280}, {"height", 720}, {"pixel_format", 80}, {"max_fps", 30}};
      device["profile_offset"] = kBootdataEnd;
    }
  }
  return description;
}

OpSensorProfile newProfile() {
  OpSensorProfile p;
  std::memset(&p, 0, sizeof p);
  p.width = 1920;
  p.height = 1080;
  p.pixelFormat = 1;
  p.maxFrameRate = 15;
  p.exposureTime = 0x01020304;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&p);
  uint16_t sum = 0;
  for (size_t i = 0; i < offsetof(OpSensorProfile, checksum); ++i)
    sum = static_cast<uint16_t>(sum + bytes[i]);
  p.checksum = sum;
  return p;
}

std::string writeImage(const Bytes& image) {
  const std::string path = std::string(::testing::TempDir()) + "header-faults-v3.bin";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return path;
}

// A version-3 image whose fuse id is still to be filled in.
Bytes bootdataImage() {
  Bytes image(300);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31);
  image[0] = 3;
  image[101] = image[102] = 0xFF;
  // Content right after the header, up to the end of the image.
  image[1] = sizeof(OpHeaderV3);
  image[2] = 0;
  const uint32_t contentLength = static_cast<uint32_t>(image.size() - sizeof(OpHeaderV3));
  std::memcpy(image.data() + offsetof(OpHeaderV3, contentLength), &contentLength, sizeof contentLength);
  return image;
}

struct Outcome {
  int result = 0;
  Bytes output;
  Bytes before;  // the two EEPROMs before the operation
  Bytes after;
  long transfers = 0;
};

struct Operation {
  const char* name;
  bool fuseIdInHeader;
  bool storageKeptOnFailure;
  std::function<int(OptavoCam&, Bytes&)> run;
};

Bytes eeproms(optavo::sim::SimBoard& b) {
  Bytes all;
  for (uint8_t address : {0x54, 0x55}) {
    auto* eeprom = dynamic_cast<optavo::sim::Eeprom*>(b.cameraI2cDevice("/dev/video0", address).get());
    if (!eeprom) throw std::runtime_error("no EEPROM");
    const Bytes memory = eeprom->memory();
    all.insert(all.end(), memory.begin(), memory.end());
  }
  return all;
}

Outcome runOnce(const Operation& op, long failAt) {
  Outcome r;
  optavo::sim::SimBoard b(board(op.fuseIdInHeader));
  b.install();
  {
    OptavoCam cam;
    std::vector<std::string> names;
    cam.GetVideoDeviceList(names);
    if (cam.Open(0) != 0) throw std::runtime_error("camera did not open");
    r.before = eeproms(b);
    FailOneTransfer faulty(optavo::platform(), failAt);
    optavo::setPlatform(&faulty);
    r.result = op.run(cam, r.output);
    r.transfers = faulty.transfers();
    optavo::setPlatform(&b);
    r.after = eeproms(b);
    cam.Close();
  }
  b.uninstall();
  return r;
}

TEST(HeaderFaults, EveryRunSucceedsRightOrFailsCleanly) {
  const std::string image = writeImage(bootdataImage());
  const Operation operations[] = {
      {"SetOSPProfile", true, true, [](OptavoCam& cam, Bytes&) { return cam.SetOSPProfile(newProfile()); }},
      {"GetOSPProfile", true, true,
       [](OptavoCam& cam, Bytes& out) {
         OpSensorProfile p;
         std::memset(&p, 0, sizeof p);
         const int result = cam.GetOSPProfile(&p);
         out.assign(reinterpret_cast<uint8_t*>(&p), reinterpret_cast<uint8_t*>(&p) + sizeof p);
         return result;
       }},
      {"GetUniqueSensorID from the header", true, true,
       [](OptavoCam& cam, Bytes& out) {
         char text[64] = {};
         const int result = cam.GetUniqueSensorID(text);
         out.assign(text, text + sizeof text);
         return result;
       }},
      {"GetUniqueSensorID from the sensor", false, true,
       [](OptavoCam& cam, Bytes& out) {
         char text[64] = {};
         const int result = cam.GetUniqueSensorID(text);
         out.assign(text, text + sizeof text);
         return result;
       }},
      {"DownloadBootdata of a version-3 image", true, false,
       [&image](OptavoCam& cam, Bytes&) { return cam.DownloadBootdata(image.c_str()); }},
  };
  for (const Operation& op : operations) {
    SCOPED_TRACE(op.name);
    const Outcome reference = runOnce(op, -1);
    ASSERT_EQ(reference.result, 0);
    ASSERT_GT(reference.transfers, 0);
    for (long at = 0; at < reference.transfers; ++at) {
      SCOPED_TRACE("failed transfer " + std::to_string(at));
      const Outcome r = runOnce(op, at);
      if (r.result == 0) {
        EXPECT_EQ(r.output, reference.output);
        EXPECT_TRUE(r.after == reference.after) << "storage differs from a run without faults";
      } else {
        EXPECT_EQ(r.result, -1);
        if (op.storageKeptOnFailure) {
          EXPECT_TRUE(r.after == r.before) << "storage changed by a failed run";
        }
      }
    }
  }
}

}  // namespace
