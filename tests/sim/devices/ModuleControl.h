// What a camera's controller or driver can ask of a module besides I2C
// transfers: its reset line and, on QAMS modules, the boot-loader mode line.
// A USB camera's extension unit reaches the module on its internal bus this
// way (reset, boot-loader mode); the board uses it for a MIPI module's
// driver controls (boot-loader mode). Find it with
// dynamic_cast<ModuleControl*>(device).
#pragma once

#include <cstdint>

namespace optavo::sim {

// The driver-private V4L2 controls of a MIPI QAMS module's sub-device that
// switch its boot-loader mode (value 1 on, 0 off; a driver offers one of
// them, the host tries the first and then the second). Reading one gives
// the mode.
constexpr uint32_t kBootLoaderModeControl = 0x0098092C;
constexpr uint32_t kBootLoaderModeControlAlt = 0x00982900;

class ModuleControl {
 public:
  virtual ~ModuleControl() = default;
  // Back to the power-on state (registers, modes); memory that survives
  // power (flash, EEPROM) is kept.
  virtual void reset() = 0;
  // Switches the module between normal operation and its boot loader;
  // false when the module has none.
  virtual bool setBootLoaderMode(bool on) {
    (void)on;
    return false;
  }
  virtual bool bootLoaderMode() const { return false; }
};

}  // namespace optavo::sim
