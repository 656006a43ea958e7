// Small helpers for reading board descriptions and writing the transcript.
#include <linux/i2c-dev.h>
#include <linux/media.h>
#include <linux/uvcvideo.h>
#include <linux/v4l2-subdev.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "sim/SimBoardState.h"

namespace optavo::sim {

// Converts between the JSON values and text of a board description and the numbers the kernel
// interfaces use, in both directions. Numeric input ends up in this function, which takes
// integers, booleans and whole strings; the address, errno and ioctl parsers add range checks or
// name lookup around it. Input that cannot be read throws a runtime_error quoting the offending
// value, while the number-to-text direction never rejects a value and falls back to a placeholder
// or hex. Two constant tables serve both directions, so a name that parses also prints; no other
// state is kept.
int64_t jsonNumber(const nlohmann::json& value, const char* what) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    try {
      // Base 0 lets the prefix choose the radix: "0x3c" gives 60, "010" gives 8. Requiring the
      // whole string to be consumed rejects "12ab", where only 2 of 4 characters are used.
      // Malformed or overflowing text is swallowed here so that it reaches the same error below.
      size_t used = 0;
      long long n = std::stoll(text, &used, 0);
      if (used == text.size()) return n;
    } catch (const std::exception&) {
    }
  }
  throw std::runtime_error(std::string("board description: ") + what + " is not a number: " + value.dump());
}

uint8_t i2cAddressOf(const nlohmann::json& value) {
  const int64_t address = jsonNumber(value, "I2C address");
  // Checked on the 64-bit value before narrowing; otherwise 0x13c would be cut to the
  // valid-looking 0x3c.
  if (address < 0 || address > 0x7f)
    throw std::runtime_error("board description: I2C address " + value.dump() + " is not a 7-bit address");
  return static_cast<uint8_t>(address);
}

uint32_t fourccOf(const std::string& text) {
  if (text.size() != 4) throw std::runtime_error("board description: pixel format \"" + text + "\" is not 4 characters");
  // The first character lands in the lowest byte: "YUYV" becomes 0x56595559.
  return v4l2_fourcc(text[0], text[1], text[2], text[3]);
}

std::string fourccText(uint32_t fourcc) {
  std::string text;
  // Reads from the low byte up, which undoes fourccOf.
  for (int i = 0; i < 4; ++i) text += static_cast<char>((fourcc >> (8 * i)) & 0xFF);
  return text;
}

namespace {
struct ErrnoName {
  int err;
  const char* name;
};
// An errno absent here can still be given as a number, but prints as "E?".
constexpr ErrnoName kErrnoNames[] = {
    {EPERM, "EPERM"},     {ENOENT, "ENOENT"},       {EIO, "EIO"},           {ENXIO, "ENXIO"},
    {EAGAIN, "EAGAIN"},   {ENOMEM, "ENOMEM"},       {EACCES, "EACCES"},     {EBUSY, "EBUSY"},
    {ENODEV, "ENODEV"},   {ENOTDIR, "ENOTDIR"},     {EISDIR, "EISDIR"},     {EINVAL, "EINVAL"},
    {ENOTTY, "ENOTTY"},   {ENOSPC, "ENOSPC"},       {ERANGE, "ERANGE"},     {ELOOP, "ELOOP"},
    {ENOBUFS, "ENOBUFS"}, {ETIMEDOUT, "ETIMEDOUT"}, {EREMOTEIO, "EREMOTEIO"}, {EPROTO, "EPROTO"},
    {EPIPE, "EPIPE"},     {EFAULT, "EFAULT"},       {EBADF, "EBADF"},       {EOPNOTSUPP, "EOPNOTSUPP"},
};

struct IoctlName {
  unsigned long request;
  const char* name;
};
const IoctlName kIoctlNames[] = {
    {VIDIOC_QUERYCAP, "VIDIOC_QUERYCAP"},
    {VIDIOC_ENUM_FMT, "VIDIOC_ENUM_FMT"},
    {VIDIOC_ENUM_FRAMESIZES, "VIDIOC_ENUM_FRAMESIZES"},
    {VIDIOC_ENUM_FRAMEINTERVALS, "VIDIOC_ENUM_FRAMEINTERVALS"},
    {VIDIOC_G_FMT, "VIDIOC_G_FMT"},
    {VIDIOC_S_FMT, "VIDIOC_S_FMT"},
    {VIDIOC_TRY_FMT, "VIDIOC_TRY_FMT"},
    {VIDIOC_QUERYCTRL, "VIDIOC_QUERYCTRL"},
    {VIDIOC_QUERYMENU, "VIDIOC_QUERYMENU"},
    {VIDIOC_G_CTRL, "VIDIOC_G_CTRL"},
    {VIDIOC_S_CTRL, "VIDIOC_S_CTRL"},
    {UVCIOC_CTRL_QUERY, "UVCIOC_CTRL_QUERY"},
    {VIDIOC_SUBDEV_ENUM_MBUS_CODE, "VIDIOC_SUBDEV_ENUM_MBUS_CODE"},
    {VIDIOC_SUBDEV_ENUM_FRAME_SIZE, "VIDIOC_SUBDEV_ENUM_FRAME_SIZE"},
    {VIDIOC_SUBDEV_ENUM_FRAME_INTERVAL, "VIDIOC_SUBDEV_ENUM_FRAME_INTERVAL"},
    {MEDIA_IOC_DEVICE_INFO, "MEDIA_IOC_DEVICE_INFO"},
    {MEDIA_IOC_G_TOPOLOGY, "MEDIA_IOC_G_TOPOLOGY"},
    {MEDIA_IOC_SETUP_LINK, "MEDIA_IOC_SETUP_LINK"},
    {I2C_SLAVE, "I2C_SLAVE"},
    {I2C_SLAVE_FORCE, "I2C_SLAVE_FORCE"},
    {I2C_RETRIES, "I2C_RETRIES"},
    {I2C_TIMEOUT, "I2C_TIMEOUT"},
    {I2C_RDWR, "I2C_RDWR"},
    {I2C_FUNCS, "I2C_FUNCS"},
};
}  // namespace

int errnoOf(const nlohmann::json& value) {
  if (value.is_string()) {
    for (const auto& e : kErrnoNames)
      if (value.get<std::string>() == e.name) return e.err;
  }
  // Reached by numbers and by strings that match no name, so "5" works like "EIO" and a misspelt
  // name throws.
  return static_cast<int>(jsonNumber(value, "errno"));
}

// Expects the positive errno; callers holding a -errno result negate it first.
const char* errnoName(int err) {
  for (const auto& e : kErrnoNames)
    if (e.err == err) return e.name;
  return "E?";
}

std::string ioctlName(unsigned long request) {
  for (const auto& e : kIoctlNames)
    if (e.request == request) return e.name;
  char text[32];
  // Pads to at least eight digits, so 0x1234 prints as 0x00001234.
  std::snprintf(text, sizeof text, "0x%08lx", request);
  return text;
}

unsigned long ioctlRequestOf(const nlohmann::json& value) {
  if (value.is_string()) {
    // Tested before the table; the result equals that of a literal 0, so callers cannot tell the
    // two apart.
    if (value == "any") return 0;
    for (const auto& e : kIoctlNames)
      if (value.get<std::string>() == e.name) return e.request;
  }
  return static_cast<unsigned long>(jsonNumber(value, "ioctl request"));
}

std::string hexBytes(const uint8_t* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  // Two digits per byte, high nibble first, without separators: {0x0a, 0xff} gives "0aff". Size 0
  // gives an empty string and leaves data unread.
  for (size_t i = 0; i < size; ++i) {
    text += digits[data[i] >> 4];
    text += digits[data[i] & 0xF];
  }
  return text;
}

}  // namespace optavo::sim
