// The AP1302 model: its register file over I2C and the sensor window
// through which the host reaches the image sensors.
#include <gtest/gtest.h>

#include "sim/devices/Ap1302.h"
#include "sim/devices/test/DeviceTest.h"

namespace optavo::sim::test {
namespace {

using Json = nlohmann::json;

// The host's window sequences, register by register.
bool waitIdle(I2cDevice& isp, int maxReads = 19) {
  // readReg gives -1 for an unanswered read; that uses up an attempt and is not taken for idle,
  // although its low bits would have to be tested otherwise. Idle means that the low three bits of
  // 0x60AC are zero.
  for (int i = 0; i < maxReads; ++i) {
    int status = readReg(isp, 0x60AC);
    if (status >= 0 && (status & 7) == 0) return true;
  }
  return false;
}

// The value goes into 0x60A2, the sensor and its register into 0x60A4 and 0x60A6. 0x60AC comes
// last because writing it starts the transfer with whatever the other registers hold; its low bits
// then show when the transfer is over.
bool sensorWrite(I2cDevice& isp, uint16_t id, uint16_t reg, uint16_t value) {
  if (!waitIdle(isp)) return false;
  const uint16_t seq[][2] = {{0x60A8, 0},      {0x60AA, 2},   {0x60A0, 0},          {0x60A2, value},
                             {0x60A4, uint16_t(id | 0xF300)}, {0x60A6, reg}, {0x60AC, 0x0301}};
  for (const auto& w : seq) writeReg(isp, w[0], w[1]);
  return waitIdle(isp);
}

// The mirror of sensorWrite: the sensor and its register are now the source, in 0x60A0 and 0x60A2,
// and 0x60A6 names the window's own register 0x60A4 as destination. 0x60A4 is zeroed first, so a
// sensor that does not answer reads as 0, while -1 means that the window did not become idle or
// the ISP did not answer.
int sensorRead(I2cDevice& isp, uint16_t id, uint16_t reg) {
  if (!waitIdle(isp)) return -1;
  const uint16_t seq[][2] = {{0x60A8, 0}, {0x60AA, 2},      {0x60A0, uint16_t(id | 0x0300)}, {0x60A2, reg},
                             {0x60A4, 0}, {0x60A6, 0x60A4}, {0x60AC, 0x6032}};
  for (const auto& w : seq) writeReg(isp, w[0], w[1]);
  if (!waitIdle(isp)) return -1;
  return readReg(isp, 0x60A4);
}

TEST(Ap1302, RegistersAreBigEndianWordsWithAutoIncrement) {
  Transcript log;
  auto isp = make<Ap1302>(Json{{"type", "ap1302"}, {"registers", {{"0x7002", "0x1234"}}}}, log);
  EXPECT_EQ(readReg(*isp, 0x0000), 0x0265);
  EXPECT_EQ(readReg(*isp, 0x7002), 0x1234);
  EXPECT_EQ(readReg(*isp, 0x700A), 0x2333);  // gamma 2.2
  EXPECT_EQ(readReg(*isp, 0x500E), 33333);

  // One message writing two registers, then one read of both.
  EXPECT_TRUE(send(*isp, {0x50, 0x0C, 0x00, 0x01, 0x86, 0xA0}));
  // The four data bytes fill two neighbouring registers: 0x500C gets 0x0001 and 0x500E gets
  // 0x86A0.
  EXPECT_EQ(readAt(*isp, {0x50, 0x0C}, 4), (Bytes{0x00, 0x01, 0x86, 0xA0}));

  // The chip id does not change.
  EXPECT_TRUE(writeReg(*isp, 0x0000, 0x1111));
  EXPECT_EQ(readReg(*isp, 0x0000), 0x0265);
}

TEST(Ap1302, AnswersAfterBootingOrNever) {
  Transcript log;
  // Each failed read ends at its unanswered address message.
  auto booting = make<Ap1302>(Json{{"type", "ap1302"}, {"boot_naks", 2}}, log);
  EXPECT_EQ(readReg(*booting, 0), -1);
  EXPECT_EQ(readReg(*booting, 0), -1);
  // Each failed readReg used one of the two naks, since it sends no read after an unanswered
  // prefix.
  EXPECT_EQ(readReg(*booting, 0), 0x0265);
  auto absent = make<Ap1302>(Json{{"type", "ap1302"}, {"nak", true}}, log);
  EXPECT_EQ(readReg(*absent, 0), -1);
}

Json sensorsDescription() {
  return Json{{"type", "ap1302"},
              {"sensors",
               {{{"slave_id", "0x6C"}, {"chip_id", "0x0F56"}, {"fuse_id", {1, 2, 3, 4, 5, 6, 7, "0xBEEF"}}},
                {{"slave_id", "0x20"}, {"chip_id", "0x1234"}, {"registers", {{"0x3010", 77}}}}}}};
}

TEST(Ap1302, SensorWindowReachesTheSensors) {
  Transcript log;
  auto isp = make<Ap1302>(sensorsDescription(), log);
  EXPECT_EQ(sensorRead(*isp, 0x6C, 0x3000), 0x0F56);
  EXPECT_EQ(sensorRead(*isp, 0x20, 0x3000), 0x1234);
  EXPECT_EQ(sensorRead(*isp, 0x20, 0x3010), 77);
  // No sensor at 0x6E: the destination keeps the 0 the host put there.
  EXPECT_EQ(sensorRead(*isp, 0x6E, 0x3000), 0);
  EXPECT_EQ(log.of("sensor").back().detail, "nak 0x6E 0x3000");

  EXPECT_TRUE(sensorWrite(*isp, 0x20, 0x3010, 0x4321));
  // Looks into the model directly, so a fault in the window's read path cannot hide a failed
  // write.
  EXPECT_EQ(isp->sensorReg(0x20, 0x3010), 0x4321);
  EXPECT_EQ(sensorRead(*isp, 0x20, 0x3010), 0x4321);
}

TEST(Ap1302, FuseWordsNeedTheOtpLoad) {
  Transcript log;
  auto isp = make<Ap1302>(sensorsDescription(), log);
  // Before the load the fuse words read as 0, although the description sets them.
  EXPECT_EQ(sensorRead(*isp, 0x6C, 0x34C0), 0);
  EXPECT_TRUE(sensorWrite(*isp, 0x6C, 0x304C, 0x0100));
  EXPECT_TRUE(sensorWrite(*isp, 0x6C, 0x304A, 0x0210));
  EXPECT_EQ(sensorRead(*isp, 0x6C, 0x34C0), 1);
  // Words lie 2 bytes apart, so the eighth is at 7 * 2 = 14.
  EXPECT_EQ(sensorRead(*isp, 0x6C, 0x34C0 + 14), 0xBEEF);
  // Sensors of other chips keep their fuse words at 0x3800.
  Transcript log2;
  auto other = make<Ap1302>(Json{{"type", "ap1302"}, {"sensors", {{{"slave_id", 0x20}, {"chip_id", 0x0A55}, {"fuse_id", {9, 0, 0, 0, 0, 0, 0, 0}}}}}}, log2);
  // This chip gets no write to 0x304C; the one to 0x304A is enough.
  EXPECT_TRUE(sensorWrite(*other, 0x20, 0x304A, 0x0210));
  EXPECT_EQ(sensorRead(*other, 0x20, 0x3800), 9);
}

TEST(Ap1302, SensorWindowBusyReads) {
  Transcript log;
  auto isp = make<Ap1302>(Json{{"type", "ap1302"}, {"sensor_window_busy_reads", 3}}, log);
  // Written out instead of calling sensorRead, whose own polling would use up the busy reads
  // counted below.
  for (const auto& w : std::vector<std::pair<uint16_t, uint16_t>>{
           {0x60A8, 0}, {0x60AA, 2}, {0x60A0, 0x036C}, {0x60A2, 0x3000}, {0x60A4, 0}, {0x60A6, 0x60A4}, {0x60AC, 0x6032}})
    writeReg(*isp, w.first, w.second);
  for (int i = 0; i < 3; ++i) EXPECT_NE(readReg(*isp, 0x60AC) & 7, 0) << i;
  EXPECT_EQ(readReg(*isp, 0x60AC), 0);
  // The description lists no sensors, so this answer comes from a default one at 0x6C (0x036C is
  // 0x6C | 0x0300).
  EXPECT_EQ(readReg(*isp, 0x60A4), 0x0F56);

  auto stuck = make<Ap1302>(Json{{"type", "ap1302"}, {"sensor_window_stuck", true}}, log);
  // The window is busy before any transfer was started, and 100 reads go far beyond the usual 19.
  EXPECT_FALSE(waitIdle(*stuck, 100));
  writeReg(*stuck, 0x60AC, 0x0301);
  EXPECT_FALSE(waitIdle(*stuck, 100));
}

TEST(Ap1302, SleepingSensorsWakeOnRequest) {
  Transcript log;
  auto isp = make<Ap1302>(Json{{"type", "ap1302"}, {"sensor_asleep", true}, {"sensor_wake_reads", 2}}, log);
  EXPECT_EQ(readReg(*isp, 0x601A) & 0x0200, 0x0200);
  // A sleeping sensor looks like a missing one: the destination keeps its 0.
  EXPECT_EQ(sensorRead(*isp, 0x6C, 0x3000), 0);
  EXPECT_TRUE(writeReg(*isp, 0x601A, 0x0380));
  // With sensor_wake_reads at 2, the first two reads after the request still show the bit and the
  // third shows it cleared.
  EXPECT_EQ(readReg(*isp, 0x601A) & 0x0200, 0x0200);
  EXPECT_EQ(readReg(*isp, 0x601A) & 0x0200, 0x0200);
  EXPECT_EQ(readReg(*isp, 0x601A) & 0x0200, 0);
  EXPECT_EQ(sensorRead(*isp, 0x6C, 0x3000), 0x0F56);

  // Reset puts the sensors back to sleep and the registers to power-on.
  isp->reset();
  EXPECT_EQ(readReg(*isp, 0x601A) & 0x0200, 0x0200);
}

}  // namespace
}  // namespace optavo::sim::test
