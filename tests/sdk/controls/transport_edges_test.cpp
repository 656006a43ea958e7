// Edges of the transports and of the exposure step that the transport table
// leaves open: where a generic I2C read's reply lies for each register
// length, the attempts of the header-name read, the register prefixes of an
// i2c-dev write, and the automatic-gain step at a frame-rate limit of 0.
#include <cerrno>
#include <string>
#include <vector>

#include "../CameraOnBoard.h"
#include "sim/devices/Registry.h"

namespace optavo::test {
namespace {

// A register file that misses the acknowledge of its first `failWrites`
// writes and `failReads` reads, as a module still busy after a reset does.
// Registers are `width` bytes wide (1 or 2); reads and writes advance the
// register pointer.
class FlakyMemory : public sim::I2cDevice {
 public:
  explicit FlakyMemory(const json& desc)
      : width_(desc.value("width", 2)),
        failWrites_(desc.value("failWrites", 0)),
        failReads_(desc.value("failReads", 0)),
        bytes_(65536) {
    for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<uint8_t>(i * 7 + 1);
  }
  bool write(const uint8_t* data, size_t length) override {
    if (failWrites_ > 0) {
      --failWrites_;
      return false;
    }
    if (length < static_cast<size_t>(width_)) return true;
    pointer_ = width_ == 1 ? data[0] : (size_t{data[0]} << 8 | data[1]);
    return true;
  }
  bool read(uint8_t* data, size_t length) override {
    if (failReads_ > 0) {
      --failReads_;
      return false;
    }
    for (size_t i = 0; i < length; ++i) data[i] = bytes_[(pointer_ + i) & 0xFFFF];
    pointer_ += length;
    return true;
  }
  // What a read at the register gives.
  static uint8_t byteAt(size_t reg) { return static_cast<uint8_t>(reg * 7 + 1); }

 private:
  int width_;
  int failWrites_;
  int failReads_;
  std::vector<uint8_t> bytes_;
  size_t pointer_ = 0;
};

const bool kFlakyRegistered = sim::registerI2cDeviceType(
    "flaky-memory", [](const json& desc, sim::Transcript&) -> std::shared_ptr<sim::I2cDevice> {
      return std::make_shared<FlakyMemory>(desc);
    });

Bytes expectedBytes(size_t reg, size_t n) {
  Bytes out;
  for (size_t i = 0; i < n; ++i) out.push_back(FlakyMemory::byteAt(reg + i));
  return out;
}

// ---- generic I2C reads: the reply follows the register ---------------------

TEST_F(CameraOnBoard, GenericReadReplyFollowsTheRegisterOfEitherLength) {
  struct Case {
    uint8_t regLength;
    uint16_t reg;
    const char* firmware;  // 512- or 256-byte packets
  };
  const Case cases[] = {{1, 0x12, "23.03.03.08"},
                        {2, 0x1234, "23.03.03.08"},
                        {1, 0xF0, "24.01.00.00"},
                        {2, 0x0100, "24.01.00.00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("register length " + std::to_string(c.regLength) + ", firmware " + c.firmware);
    json board = boardFile("usb-ap1302.json");
    usbXu(board)["firmware_version"] = c.firmware;
    board["usbCameras"][0]["i2c"].push_back(
        {{"type", "flaky-memory"}, {"address", "0x20"}, {"width", c.regLength}});
    ASSERT_EQ(openBoard(board, 0), 0);
    Bytes data(5, 0xEE);
    ASSERT_EQ(cam().GenI2CRead(0x20, c.regLength, c.reg, 5, data.data()), 0);
    EXPECT_EQ(data, expectedBytes(c.reg & (c.regLength == 1 ? 0xFF : 0xFFFF), 5));
  }
}

// ---- the header-name read: five attempts 10 ms apart ------------------------

struct HeaderReadCase {
  const char* name;
  uint8_t regLength;
  int failWrites, failReads;
  int result;
  size_t writes, reads;  // attempts seen on the bus
  size_t pauses;         // 10 ms waits
};

const HeaderReadCase kHeaderReadCases[] = {
    {"AddressWrittenAtTheFifthAttempt", 2, 4, 0, 0, 5, 1, 4},
    {"AddressNeverWritten", 2, 5, 0, -1, 5, 0, 4},
    {"ReadAtTheFifthAttempt", 2, 0, 4, 0, 1, 5, 4},
    {"ReadNeverAnswered", 2, 0, 5, -1, 1, 5, 4},
    {"OneByteAddressIsWrittenOnce", 1, 1, 0, -1, 1, 0, 0},
    {"OneByteAddressReadAtTheFifthAttempt", 1, 0, 4, 0, 1, 5, 4},
};

class HeaderRead : public CameraOnBoard, public ::testing::WithParamInterface<HeaderReadCase> {};

TEST_P(HeaderRead, Attempts) {
  const HeaderReadCase& c = GetParam();
  json board = boardFile("jetson-8-qams.json");
  board["i2cBuses"][0]["devices"].push_back({{"type", "flaky-memory"},
                                             {"address", "0x50"},
                                             {"width", c.regLength},
                                             {"failWrites", c.failWrites},
                                             {"failReads", c.failReads}});
  ASSERT_EQ(openBoard(board, 0), 1);
  const uint16_t reg = c.regLength == 1 ? 0x21 : 0x0421;
  Bytes name(6, 0xEE);
  EXPECT_EQ(cam().I2CHeaderReadname(9, 0x50, c.regLength, reg, 6, name.data()), c.result);
  if (c.result == 0) {
    EXPECT_EQ(name, expectedBytes(reg, 6));
  }
  EXPECT_EQ(countEvents(transcript(), "i2c", "/dev/i2c-9 0x50 write"), c.writes);
  EXPECT_EQ(countEvents(transcript(), "i2c", "/dev/i2c-9 0x50 read"), c.reads);
  EXPECT_EQ(countEvents(transcript(), "sleep", ""), c.pauses);
  EXPECT_EQ(countEvents(transcript(), "sleep", "10 ms"), c.pauses);
  EXPECT_EQ(countEvents(transcript(), "open", "/dev/i2c-9"),
            countEvents(transcript(), "close", "/dev/i2c-9"));
}

INSTANTIATE_TEST_SUITE_P(Table, HeaderRead, ::testing::ValuesIn(kHeaderReadCases),
                         [](const ::testing::TestParamInfo<HeaderReadCase>& p) {
                           return std::string(p.param.name);
                         });

// ---- i2c-dev writes: the register prefix in front of the data ---------------

TEST_F(CameraOnBoard, LinuxWritePrefixesByRegisterLength) {
  const struct {
    uint8_t regLength;
    Bytes message;  // prefix, then the data
  } cases[] = {
      {1, {0x34, 0xA1, 0xA2, 0xA3}},
      {2, {0x12, 0x34, 0xA1, 0xA2, 0xA3}},
      {4, {0xF0, 0x00, 0x12, 0x34, 0xA1, 0xA2, 0xA3}},
  };
  ASSERT_EQ(openFile("jetson-8-qams.json", 0), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE("register length " + std::to_string(c.regLength));
    transcript().clear();
    Bytes data = {0xA1, 0xA2, 0xA3};
    ASSERT_EQ(cam().LinuxI2CWrite(0x3d, c.regLength, 0x1234, 3, data.data()), 0);
    const auto messages = i2cMessages(transcript(), "/dev/i2c-9");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].address, 0x3du);
    EXPECT_EQ(messages[0].verb, "write");
    EXPECT_EQ(messages[0].bytes, c.message);
  }
}

// ---- automatic gain at a frame-rate limit of 0 ---------------------------------

TEST_F(CameraOnBoard, AutoGainAtZeroFrameRateWritesAZeroFramePeriod) {
  json board = boardFile("usb-ap1302.json");
  usbDevice(board, "0x3c")["registers"] = {{"0x2020", "0x0000"}};
  ASSERT_EQ(openBoard(board, 0), 0);
  ASSERT_EQ(cam().SetAutoExposureMode(AUTO_GAIN), 0);

  std::vector<std::pair<uint16_t, uint16_t>> writes;
  for (const auto& q : xuQueries(transcript(), 5))
    if (q.query == "SET_CUR" && q.bytes.size() == 5 && q.bytes[0] == 0)
      writes.emplace_back(static_cast<uint16_t>(q.bytes[1] << 8 | q.bytes[2]),
                          static_cast<uint16_t>(q.bytes[3] << 8 | q.bytes[4]));
  EXPECT_EQ(writes, (std::vector<std::pair<uint16_t, uint16_t>>{{0x500C, 0}, {0x500E, 0}, {0x5002, 0x2099}}));
}

}  // namespace
}  // namespace optavo::test
