/*
 * Supplies the text for each firmware download error code, with the code itself as the index, 0 to
 * 9.
 */
#include "firmware/Fx3Download.h"

namespace optavo {

const std::string m_FWDWNLOAD_ERROR_MSG[10] = {
    "SUCCESS",
    "FAILED",
    "INVALID_MEDIA_TYPE",
    "INVALID_FWSIGNATURE",
    "DEVICE_CREATE_FAILED",
    "INCORRECT_IMAGE_LENGTH",
    "INVALID_FILE",
    "SPI_FLASH_ERASE_FAILED",
    "CORRUPT_FIRMWARE_IMAGE_FILE",
    "I2C_EEPROM_UNKNOWN_SIZE",
};

}  // namespace optavo
