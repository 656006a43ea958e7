// The AP1302 image signal processor as an I2C device (type "ap1302").
//
// Bus rules: 16-bit register addresses, 16-bit big-endian values, see
// RegisterSpace.h. A write message of 0 or 1 bytes is acknowledged and does
// nothing; 2 bytes set the read pointer; more bytes are written from the
// address on. Register 0x0000 (chip id) is read-only.
//
// Power-on values: those of the table in Ap1302.cpp (the factory defaults of
// the image controls: exposure 33333 us automatic, gain 1x, 30 frames per
// second, automatic white balance at 5000 K, gamma 2.2, saturation 1.0, zoom
// 1.0 centred, zoom type 0x8000, JPEG quality 100), then "registers".
//
// Sensor window (how the host reaches the image sensors behind the ISP): a
// transfer engine with source 0x60A0 (high word) / 0x60A2 (low word),
// destination 0x60A4 / 0x60A6, size 0x60A8 / 0x60AA and command 0x60AC.
// A 32-bit address whose high word has 0x0300 in bits 8-11 names a sensor
// register: the low byte of the high word is the sensor's slave id, the low
// word the sensor register (0xF36C:0x3000 and 0x036C:0x3000 both name
// register 0x3000 of sensor 0x6C). Writing the command starts a transfer of
// the 2-byte size:
//   0x0301  write: the low source word is the data itself; the destination
//           is a sensor register;
//   0x6032  read: the source is a sensor register; the value lands in the
//           ISP register named by the low destination word (the host uses
//           0x60A4 and reads it back from there).
// 0x60AC's low three bits are non-zero while a transfer runs. The transfer
// takes "sensor_window_busy_reads" reads of 0x60AC (default 0: done at once)
// and then reads 0x0000; with "sensor_window_stuck": true the window reads
// 0x0001 for ever and no transfer happens. Other commands do nothing. A
// transfer to a sensor that is absent or asleep is not acknowledged by the
// sensor and changes nothing (a read leaves the destination as it was).
//
// Sensor sleep: 0x601A bit 0x0200 is set while the sensors sleep
// ("sensor_asleep": true). Writing 0x0380 there wakes them; the bit clears
// after "sensor_wake_reads" further reads of 0x601A (default 0: at the first
// one). Other values written to 0x601A are kept, bit 0x0200 aside.
//
// Image sensors ("sensors": array; default one sensor, slave id 0x6C, chip
// id 0x0F56): "slave_id" (8-bit id as the window uses it), "chip_id"
// (register 0x3000), "fuse_id" (eight 16-bit words, the word at fuse base + 0
// first), "fuse_base" (default 0x34C0 for chip ids 0x2557 and 0x0F56, else
// 0x3800), "registers" (object of register: value). The fuse registers read
// 0 until the one-time-programmable memory has been loaded by writing 0x0210
// to sensor register 0x304A; other registers read 0 unless described.
//
// Other keys: "chip_id" (register 0, default 0x0265), "registers" (object
// of register: value, applied after the power-on table), "nak" (true: never
// acknowledges), "boot_naks" (the first N messages are not acknowledged, as
// while the ISP boots).
//
// Transcript: kind "sensor", "write <id> <reg> = <value>", "read <id> <reg>
// -> <value>", "nak <id> <reg>".
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <vector>

#include "sim/SimDevices.h"
#include "sim/devices/ModuleControl.h"
#include "sim/devices/RegisterSpace.h"

namespace optavo::sim {

class Ap1302 : public I2cDevice, public ModuleControl {
 public:
  Ap1302(const nlohmann::json& desc, Transcript& log);

  bool write(const uint8_t* data, size_t length) override;
  bool read(uint8_t* data, size_t length) override;
  void reset() override;

  // For tests: the register file and the sensors' registers as they stand.
  uint16_t reg(uint16_t address) const;
  void setReg(uint16_t address, uint16_t value);
  uint16_t sensorReg(uint8_t slaveId, uint16_t address) const;

 private:
  struct Sensor {
    uint8_t slaveId = 0;
    uint16_t fuseBase = 0;
    std::vector<uint16_t> fuse;
    std::map<uint16_t, uint16_t> regs;
    bool fuseLoaded = false;
  };

  bool acknowledge();
  void powerOn();
  void wordWritten(uint16_t address, uint16_t oldValue);
  void beforeWordRead(uint16_t address);
  void runWindow(uint16_t command);
  Sensor* sensor(uint32_t address);
  bool sensorRead(uint32_t address, uint16_t& value);
  bool sensorWrite(uint32_t address, uint16_t value);

  mutable std::mutex mutex_;
  Transcript& log_;
  nlohmann::json desc_;
  RegisterSpace regs_;
  uint16_t pointer_ = 0;
  std::vector<Sensor> sensors_;
  bool nak_ = false;
  uint32_t bootNaks_ = 0;
  uint32_t windowBusyReads_ = 0;
  bool windowStuck_ = false;
  uint32_t windowRemaining_ = 0;
  uint16_t windowCommand_ = 0;
  bool asleep_ = false;
  uint32_t wakeReads_ = 0;
  uint32_t wakeRemaining_ = 0;
  bool waking_ = false;
};

}  // namespace optavo::sim
