// One-byte commands to a USB camera's extension unit used by the firmware
// paths (program mode, boot-loader mode).
#pragma once

#include <cstdint>

namespace optavo {

// SET_CUR of `size` bytes on the selector of extension unit 3; 0 or -1
// after the transport's error line.
int uvcExtensionWrite(int fd, uint8_t selector, uint16_t size, uint8_t* data);

}  // namespace optavo
