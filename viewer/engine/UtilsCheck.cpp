// Compile-time check that the engine's view of the library's interface is
// the library's: the QML enums declared again in namespace utils carry the
// library's values, and every record crossing the interface keeps the size
// and field offsets the engine reads.
#include <cstddef>
#include <type_traits>

#include "Utils.h"
#include "optavo/OptavoSDK.h"

namespace {

// Both sides are widened to long long because they are different enum types, and a scoped enum has
// no implicit conversion. Widening also keeps the sign: an unsigned 4294967295 and an int -1 stay
// unequal, though a direct comparison of the two would call them equal.
template <typename Copy, typename Library>
constexpr bool sameValue(Copy copy, Library library) {
  return static_cast<long long>(copy) == static_cast<long long>(library);
}

// Enums declared again for the QML.
static_assert(sizeof(utils::CAPTURE_PROPETIES) == sizeof(::CAPTURE_PROPETIES));
// The leading :: picks the library's enumerator over the utils one of the same name. One assertion
// per name makes the compiler error point at the constant that moved; a property added to the
// enums needs its own line here.
static_assert(sameValue(utils::CAPTURE_BRIGHTNESS, ::CAPTURE_BRIGHTNESS));
static_assert(sameValue(utils::CAPTURE_CONTRAST, ::CAPTURE_CONTRAST));
static_assert(sameValue(utils::CAPTURE_HUE, ::CAPTURE_HUE));
static_assert(sameValue(utils::CAPTURE_SATURATION, ::CAPTURE_SATURATION));
static_assert(sameValue(utils::CAPTURE_SHARPNESS, ::CAPTURE_SHARPNESS));
static_assert(sameValue(utils::CAPTURE_GAMMA, ::CAPTURE_GAMMA));
static_assert(sameValue(utils::CAPTURE_COLORENABLE, ::CAPTURE_COLORENABLE));
static_assert(sameValue(utils::CAPTURE_WHITEBALANCE, ::CAPTURE_WHITEBALANCE));
static_assert(sameValue(utils::CAPTURE_BACKLIGHTCOMPENSATION, ::CAPTURE_BACKLIGHTCOMPENSATION));
static_assert(sameValue(utils::CAPTURE_GAIN, ::CAPTURE_GAIN));
static_assert(sameValue(utils::CAPTURE_PAN, ::CAPTURE_PAN));
static_assert(sameValue(utils::CAPTURE_TILT, ::CAPTURE_TILT));
static_assert(sameValue(utils::CAPTURE_ROLL, ::CAPTURE_ROLL));
static_assert(sameValue(utils::CAPTURE_ZOOM, ::CAPTURE_ZOOM));
static_assert(sameValue(utils::CAPTURE_EXPOSURE, ::CAPTURE_EXPOSURE));
static_assert(sameValue(utils::CAPTURE_IRIS, ::CAPTURE_IRIS));
static_assert(sameValue(utils::CAPTURE_FOCUS, ::CAPTURE_FOCUS));
// If the enumerators are numbered implicitly, a property inserted on one side shifts this end
// marker, even when the new name has no assertion above.
static_assert(sameValue(utils::CAPTURE_PROP_MAX, ::CAPTURE_PROP_MAX));

static_assert(sizeof(utils::EFFECT_MODE) == sizeof(::EFFECT_MODE));
// The copy's names are reached through the enum, the library's straight from global scope, so the
// two spellings differ on purpose.
static_assert(sameValue(utils::EFFECT_MODE::NORMAL_MODE, ::NORMAL_MODE));
static_assert(sameValue(utils::EFFECT_MODE::BLACK_WHITE_MODE, ::BLACK_WHITE_MODE));
static_assert(sameValue(utils::EFFECT_MODE::GRAYSCALE_MODE, ::GRAYSCALE_MODE));
static_assert(sameValue(utils::EFFECT_MODE::NEGATIVE_MODE, ::NEGATIVE_MODE));
static_assert(sameValue(utils::EFFECT_MODE::SKETCH_MODE, ::SKETCH_MODE));

static_assert(sizeof(utils::FLICK_MODE) == sizeof(::FLICK_MODE));
static_assert(sameValue(utils::FLICK_MODE::DISABLE, ::DISABLE));
static_assert(sameValue(utils::FLICK_MODE::_50HZ, ::_50HZ));
static_assert(sameValue(utils::FLICK_MODE::_60HZ, ::_60HZ));
static_assert(sameValue(utils::FLICK_MODE::AUTO, ::AUTO));

// The library's mode enums at the values the engine passes and compares.
static_assert(sizeof(utils::OP_IMAGE_FORMAT) == 4);
// Value-initialisation gives 0, which none of the four named formats uses, so a format left at
// zero falls to the default case of a switch over them.
static_assert(utils::OP_IMAGE_FORMAT{} == 0 && OP_FORMAT_YUY2 == 1 && OP_FORMAT_UYVY == 2 &&
              OP_FORMAT_NV12 == 3 && OP_FORMAT_MJPG == 4);
static_assert(sizeof(utils::AE_MODE_STATUS) == 4);
// The values jump from 0 to 9 to 12, so a list index cannot be cast to a mode; it has to be
// mapped.
static_assert(MANUAL_EXP == 0 && AUTO_GAIN == 9 && AUTO_EXP == 12);
static_assert(sizeof(utils::AWB_MODE_STATUS) == 4);
static_assert(MANUAL_TEMPERATURE_WB == 7 && AUTO_WB == 15);
static_assert(sizeof(utils::DZ_MODE_STATUS) == 4);
static_assert(sizeof(utils::FLIP_MODE) == 4);
// The values combine as bits: mirroring both ways is 1 | 2 = 3, the same number as the 180 degree
// rotation.
static_assert(FLIP_NORMAL == 0 && FLIP_H_MIRROR == 1 && FLIP_V_MIRROR == 2 && FLIP_ROTATE_180 == 3);
static_assert(sizeof(utils::BSL_MODE) == 4);
static_assert(BSL_NORMAL == 0 && BSL_BOOTLOADER == 1);
static_assert(sizeof(utils::FX3_FW_TARGET) == 4);
// Numbering starts at 1, so a zeroed target is none of these three.
static_assert(FW_TARGET_RAM == 1 && FW_TARGET_I2C == 2 && FW_TARGET_SPI == 3);
static_assert(sizeof(utils::OpLogLevel) == 4);
static_assert(OP_LOG_TRACE == 0 && OP_LOG_DEBUG == 1 && OP_LOG_CRITICAL == 5);
static_assert(sizeof(utils::_USB_DEVICE_SPEED) == 4);
// The values rise with the speed, so they can be compared with < and >. Zero is low speed and
// cannot double as "unknown".
static_assert(USB_LOW_SPEED == 0 && USB_FULL_SPEED == 1 && USB_HIGH_SPEED == 2 && USB_SUPER_SPEED == 3 &&
              USB_SUPER_SPEED_PLUS == 4);

// One capture mode, passed by value and kept in vectors.
static_assert(sizeof(utils::OpFormat) == 12);
// Four 2-byte slots fill bytes 0 to 7 and the 4-byte format ends the record at 12. That size is
// also the vector stride: element 3 starts at byte 36, so a size mismatch would misread every
// element after the first.
static_assert(offsetof(utils::OpFormat, reserved) == 0);
static_assert(offsetof(utils::OpFormat, width) == 2);
static_assert(offsetof(utils::OpFormat, height) == 4);
static_assert(offsetof(utils::OpFormat, framerate) == 6);
static_assert(offsetof(utils::OpFormat, format) == 8);
// Offsets cannot tell uint16_t from int16_t, which would turn a value above 32767 negative, so the
// types are pinned as well.
static_assert(std::is_same_v<decltype(utils::OpFormat::width), uint16_t> &&
              std::is_same_v<decltype(utils::OpFormat::height), uint16_t> &&
              std::is_same_v<decltype(utils::OpFormat::framerate), uint16_t> &&
              std::is_same_v<decltype(utils::OpFormat::format), utils::OP_IMAGE_FORMAT>);

// One device-list entry: four strings in this order.
static_assert(sizeof(utils::DeviceListData) == 4 * sizeof(std::string));
// Offsets are multiples of the string size because that size depends on the standard library. With
// 32-byte strings, port starts at 96 and the record ends at 128.
static_assert(offsetof(utils::DeviceListData, name) == 0 * sizeof(std::string));
static_assert(offsetof(utils::DeviceListData, devicePath) == 1 * sizeof(std::string));
static_assert(offsetof(utils::DeviceListData, serialNumber) == 2 * sizeof(std::string));
static_assert(offsetof(utils::DeviceListData, port) == 3 * sizeof(std::string));

// Module headers, packed, at the byte positions the display lines read.
static_assert(alignof(utils::OpHeader) == 1 && sizeof(utils::OpHeader) == 144);
static_assert(offsetof(utils::OpHeader, headerVersion) == 0);
// Packing puts this field at an odd address, so read it through the struct or copy it out; a plain
// pointer to a wider type would be misaligned.
static_assert(offsetof(utils::OpHeader, contentOffset) == 1);
// The name ends at 3 + 64 = 67, where productVersion begins. Text filling all 64 bytes leaves no
// terminator, so reads need that bound.
static_assert(offsetof(utils::OpHeader, productName) == 3 && sizeof(utils::OpHeader::productName) == 64);
static_assert(offsetof(utils::OpHeader, productVersion) == 67);
static_assert(offsetof(utils::OpHeader, headInfo) == 68 && sizeof(utils::OpHeader::headInfo) == 64);
static_assert(offsetof(utils::OpHeader, lensVersion) == 132);
static_assert(offsetof(utils::OpHeader, contentVersion) == 133);
static_assert(offsetof(utils::OpHeader, contentChecksum) == 134);
static_assert(offsetof(utils::OpHeader, contentLength) == 138);
static_assert(offsetof(utils::OpHeader, pllBootdataLength) == 142);

static_assert(alignof(utils::OpHeaderV3) == 1 && sizeof(utils::OpHeaderV3) == 125);
static_assert(offsetof(utils::OpHeaderV3, headerVersion) == 0);
static_assert(offsetof(utils::OpHeaderV3, contentOffset) == 1);
static_assert(offsetof(utils::OpHeaderV3, sensorColorType) == 3);
static_assert(offsetof(utils::OpHeaderV3, sensorPackage) == 4);
static_assert(offsetof(utils::OpHeaderV3, sensorFuseId) == 5 &&
              sizeof(utils::OpHeaderV3::sensorFuseId) == 16);
// The name sits at byte 21 here but at 3 in OpHeader, so the layout must be chosen before anything
// past the shared first fields is read.
static_assert(offsetof(utils::OpHeaderV3, productName) == 21 && sizeof(utils::OpHeaderV3::productName) == 64);
static_assert(offsetof(utils::OpHeaderV3, lensId) == 85 && sizeof(utils::OpHeaderV3::lensId) == 16);
static_assert(offsetof(utils::OpHeaderV3, fixedChecksum) == 101);
static_assert(offsetof(utils::OpHeaderV3, fwMajorVersion) == 103);
static_assert(offsetof(utils::OpHeaderV3, fwMinorVersion) == 104);
static_assert(offsetof(utils::OpHeaderV3, vendorFwVersion) == 105);
static_assert(offsetof(utils::OpHeaderV3, customNumber) == 107);
static_assert(offsetof(utils::OpHeaderV3, buildYear) == 109);
// The fields in bytes 109 to 113 are held by their two ends: widening one would push buildSecond
// off 114.
static_assert(offsetof(utils::OpHeaderV3, buildSecond) == 114);
static_assert(offsetof(utils::OpHeaderV3, mipiDataRate) == 115);
// Length comes before checksum here, the reverse of OpHeader, and the checksum has 2 bytes (121 to
// 122) instead of 4.
static_assert(offsetof(utils::OpHeaderV3, contentLength) == 117);
static_assert(offsetof(utils::OpHeaderV3, contentChecksum) == 121);
static_assert(offsetof(utils::OpHeaderV3, totalChecksum) == 123);

}  // namespace
