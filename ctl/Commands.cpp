/*
 * Carries out one command on the selected camera and reports the outcome as text and a status of 0
 * or -1. RunCommand at the bottom is the way in: it compares the command and subcommand strings
 * and hands over to a helper in the unnamed namespace or to the control functions. The helpers
 * reach the camera through the shared function table oc and the shared handle g_camera, so both
 * have to be set up before RunCommand is called. The update paths other than verify check the
 * firmware file before they switch modes, erase or write.
 */
#include "Commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <iostream>
#include <algorithm>
#include <vector>

#include "Controls.h"
#include "OcBinding.h"
#include "firmware/BslPassword.h"
#include "firmware/BslPasswordSetting.h"
#include "firmware/FirmwareFile.h"
#include "firmware/Fx3Image.h"
#include "module/Headers.h"

namespace ctl {

namespace {

constexpr uint16_t kCaptureTimeoutMs = 3000;

// Returns null for a format without a name here; listFormats skips such entries, so a format shows
// up in the listing only once it has a case in this switch.
const char* formatName(OP_IMAGE_FORMAT format) {
  switch (format) {
    case OP_FORMAT_YUY2: return "YUY2";
    case OP_FORMAT_UYVY: return "UYVY";
    case OP_FORMAT_NV12: return "NV12";
    case OP_FORMAT_MJPG: return "MJPG";
    default: return nullptr;
  }
}

// usleep counts microseconds, hence the factor: waitMs(3) asks for 3000 of them.
void waitMs(unsigned ms) { usleep(ms * 1000); }

int listFormats() {
  std::vector<OpFormat> formats;
  oc.OcGetCaptureFormatList(g_camera, formats);
  for (const auto& f : formats) {
    const char* name = formatName(f.format);
    if (!name) continue;
    std::cout << f.width << "x" << f.height << " " << f.framerate << "fps " << name << std::endl;
  }
  return 0;
}

// The prefix is the only difference between the two callers: List passes an empty one to print the
// bare id, Test passes "uid_" to get a tagged line.
int uniqueId(const char* prefix) {
  char text[64];
  // The zeroed buffer is printed as a C string, so it has to end in a zero byte even if the call
  // writes nothing.
  std::memset(text, 0, sizeof text);
  if (oc.OcGetUniqueSensorID(g_camera, text) < 0) {
    std::cerr << "Error: Can't Get UID. " << std::strerror(errno) << std::endl;
    return -1;
  }
  std::cout << prefix << text << std::endl;
  return 0;
}

// Only "uvc" and "qams" are compared; any other word, not just "isp", ends in the ISP part below.
// The version lines go to standard error on success as well, so a caller that captures standard
// output sees nothing.
int versions(const std::string& which) {
  char text[64] = {};
  if (which == "uvc") {
    if (oc.OcGetUSBFirmwareVersion(g_camera, text) < 0) {
      std::cerr << "Error: Can't Get UVC Version. " << std::endl;
      return -1;
    }
    std::cerr << "uvc version: " << text << std::endl;
    return 0;
  }
  if (which == "qams") {
    if (oc.OcGetQAMSFirmwareVersion(g_camera, text) < 0) {
      std::cerr << "Can't Get QAMS Version. " << std::endl;
      return -1;
    }
    std::cerr << "qams version: " << text << std::endl;
    return 0;
  }
  // isp
  int version = oc.OcCheckHeaderVer(g_camera);
  // The header version decides which structure the boot data is read into, so each version needs
  // its own call and its own output.
  if (version == 3) {
    OpHeaderV3 header{};
    if (oc.OcGetBootdataHeaderV3(g_camera, &header) < 0) {
      std::cerr << "Error: Can't Get ISP Version. " << std::endl;
      return -1;
    }
    char line[64];
    std::snprintf(line, sizeof line, "%02d.%02d.%02d.%02d", header.fwMajorVersion, header.fwMinorVersion,
                  header.vendorFwVersion, header.customNumber);
    std::cerr << "isp version: " << line << std::endl;
    return 0;
  }
  if (version == 2) {
    OpHeader header{};
    if (oc.OcGetBootdataHeader(g_camera, &header) < 0) {
      std::cerr << "Error: Can't Get ISP Version. " << std::endl;
      return -1;
    }
    // The casts make the fields print as numbers; a char-sized field would otherwise go out as a
    // character.
    std::cerr << "Lens Version: " << static_cast<int>(header.lensVersion) << std::endl;
    std::cerr << "Content Version: " << static_cast<int>(header.contentVersion) << std::endl;
    return 0;
  }
  // Reached for every header version other than 2 and 3, a negative result of the version call
  // included.
  std::cerr << "Error: Can't Get ISP Version" << std::endl;
  return -1;
}

// Creates the output folder when it is not a directory; a failure is
// reported and the run goes on (the file write then tells).
void prepareFolder(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  // mkdir makes one level only: for "a/b/" the folder "a" must already exist. It also fails when
  // the path exists as a plain file, which is how a non-folder ends up with this message.
  if (::mkdir(folder.c_str(), 0755) != 0) std::cerr << "Error: Wrong Directory" << std::endl;
}

// Writes the first `size` bytes, the count the capture reported, and not the whole vector, which
// the callers allocate up front for three bytes per pixel.
int writeFrame(const std::string& path, const std::vector<uint8_t>& frame, int size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // When the file didn't open, the write is skipped and the stream stays failed, so the single
  // test below reports both a failed open and a failed write.
  if (out) out.write(reinterpret_cast<const char*>(frame.data()), size);
  if (!out) {
    std::cerr << "Error: Can't write " << path << "." << std::endl;
    return -1;
  }
  return 0;
}

// Takes the first YUY2 or UYVY entry of the wanted width and height. The frame rate isn't
// compared, so with several rates for one size the library's list order decides.
int testFrame(const Options& o) {
  std::vector<OpFormat> formats;
  oc.OcGetCaptureFormatList(g_camera, formats);
  const OpFormat* chosen = nullptr;
  for (const auto& f : formats) {
    if ((f.format == OP_FORMAT_YUY2 || f.format == OP_FORMAT_UYVY) && f.width == o.width && f.height == o.height) {
      // The pointer refers into `formats`, so that vector must not be changed or go out of scope
      // while `chosen` is in use.
      chosen = &f;
      break;
    }
  }
  if (!chosen) {
    std::cerr << "Format not found" << std::endl;
    std::cerr << "Format List:" << std::endl;
    // The list shows every entry, also those in formats this test would not take.
    for (const auto& f : formats)
      std::cerr << "   width x height: " << f.width << " x " << f.height << " framerate: " << f.framerate
                << std::endl;
    return -1;
  }
  // One output line is built in two steps: this part before the capture and "_size_..." after it.
  // The flush makes the first part visible while the capture is still running or when it fails.
  std::cout << "framerate_" << chosen->framerate << "_format_" << static_cast<int>(chosen->format);
  std::cout.flush();
  if (oc.OcSetCaptureFormat(g_camera, *chosen) != 0) return -1;

  // Three bytes per pixel: 1920 x 1080 gives 6220800 bytes, while YUY2 and UYVY need two per
  // pixel, 4147200. The cast comes first so that the product is computed in size_t and not in a
  // narrower type.
  std::vector<uint8_t> frame(static_cast<size_t>(o.width) * o.height * 3);
  int size = 0;
  if (oc.OcGetRawImageCapture(g_camera, frame.data(), &size, kCaptureTimeoutMs) != 0) {
    std::cout << "Error: Capture image fail" << std::endl;
    return -1;
  }
  std::cout << "_size_" << size << "_" << std::endl;
  int port = oc.OcGetPortNumber(g_camera);
  if (port == -1) return -1;
  prepareFolder(o.folder);
  // The port number keeps the files of cameras on different ports apart. The folder is joined
  // without a separator, so it has to end in a slash: "out/" and port 3 give "out/image_3.raw".
  return writeFrame(o.folder + "image_" + std::to_string(port) + ".raw", frame, size);
}

// Unlike testFrame it wants format, width, height and frame rate all to match, and it writes to a
// fixed name, so each run into the same folder replaces the previous image.
int captureImage(const Options& o) {
  std::vector<OpFormat> formats;
  oc.OcGetCaptureFormatList(g_camera, formats);
  const OpFormat* chosen = nullptr;
  for (const auto& f : formats) {
    if (f.format == o.format && f.width == o.width && f.height == o.height && f.framerate == o.frameRate) {
      chosen = &f;
      break;
    }
  }
  if (!chosen) {
    std::cerr << "Format not found" << std::endl;
    return -1;
  }
  std::cout << "framerate_" << chosen->framerate << "_format_" << static_cast<int>(chosen->format);
  std::cout.flush();
  if (oc.OcSetCaptureFormat(g_camera, *chosen) != 0) {
    // Ends the half-written "framerate_..." line on standard output before the error text follows
    // on standard error.
    std::cout << std::endl;
    std::cerr << "Error: Set capture format failed" << std::endl;
    return -1;
  }
  std::vector<uint8_t> frame(static_cast<size_t>(o.width) * o.height * 3);
  int size = 0;
  if (oc.OcGetRawImageCapture(g_camera, frame.data(), &size, kCaptureTimeoutMs) != 0) {
    std::cout << std::endl;
    std::cerr << "Error: Capture image failed" << std::endl;
    return -1;
  }
  std::cout << "_size_" << size << "_" << std::endl;
  prepareFolder(o.folder);
  return writeFrame(o.folder + "image.raw", frame, size);
}

// Reads a whole regular file of at most `limit` bytes; false for anything
// else (missing, a folder, unreadable), `tooLarge` for a longer file.
bool readWholeFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes, bool& tooLarge) {
  struct stat st;
  tooLarge = false;
  // The type is checked before opening because on Linux an ifstream can open a folder and only
  // fail on reading. stat follows symbolic links, so a link to a regular file is accepted.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  if (bytes.size() > limit) {
    // A file over the limit still returns true, with `bytes` empty, so callers have to look at
    // `tooLarge` before they use the content.
    tooLarge = true;
    bytes.clear();
  }
  return true;
}

// The product name in the camera's own boot-data header (of version 2 or
// 3); empty when the camera has none the tool can read.
std::string cameraProduct() {
  const int version = oc.OcCheckHeaderVer(g_camera);
  if (version == 2) {
    OpHeader header{};
    if (oc.OcGetBootdataHeader(g_camera, &header) >= 0) return optavo::headerText(header.productName);
  } else if (version == 3) {
    OpHeaderV3 header{};
    if (oc.OcGetBootdataHeaderV3(g_camera, &header) >= 0) return optavo::headerText(header.productName);
  }
  return {};
}

// The module firmware file, its product and the boot-loader password
// setting, checked as the library checks them when it flashes both parts and
// as the viewer checks a file's product against the camera, before the tool
// switches the module into its boot loader or erases anything: a file that
// fails leaves the module untouched.
bool moduleUpdateReady(const std::string& path) {
  std::vector<uint8_t> file;
  bool tooLarge = false;
  if (!readWholeFile(path, optavo::kQamsFileMax, file, tooLarge)) {
    std::cerr << "Error: Can't read firmware file " << path << "." << std::endl;
    return false;
  }
  if (tooLarge) {
    std::cerr << "Error: Firmware file " << path << " is larger than " << optavo::kQamsFileMax << " bytes."
              << std::endl;
    return false;
  }
  optavo::QamsFirmware firmware;
  const optavo::QamsFileCheck check =
      optavo::checkQamsFirmware(file.data(), file.size(), optavo::kQamsBoth, firmware);
  if (check != optavo::QamsFileCheck::Ok) {
    // The check may have no text for a result; the fallback keeps a null pointer out of the
    // stream.
    const char* text = optavo::qamsCheckText(check);
    std::cerr << "Error: Firmware file " << path << ": " << (text ? text : "No bootdata found in the file") << "."
              << std::endl;
    return false;
  }
  // A camera without a product name matches no file.
  const std::string product = cameraProduct();
  // A file can name several products and one exact match is enough: "B" passes against "A" and
  // "B", while "B2" does not. The empty product is refused first, so it can't match an empty name
  // in the file.
  const std::vector<std::string> names = optavo::firmwareProductNames(file.data(), file.size());
  if (product.empty() || std::find(names.begin(), names.end(), product) == names.end()) {
    std::cerr << "Error: The firmware file does not match the device. Please verify that the file is correct."
              << std::endl;
    return false;
  }
  std::vector<uint8_t> password;
  std::string source;
  // Result for the lookup: 0 when there is nothing at the path, -1 when it exists but can't be
  // read, 1 when the text was read. Keeping 0 and -1 apart lets a missing setting be told from a
  // broken one.
  const auto readFile = [](const char* setting, std::string& text) {
    struct stat st;
    if (::stat(setting, &st) != 0) return 0;
    std::ifstream in(setting, std::ios::binary);
    if (!in) return -1;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.bad() ? -1 : 1;
  };
  const optavo::BslPasswordStatus status =
      optavo::lookupBslPassword(std::getenv(optavo::kBslPasswordVariable), readFile, password, source);
  // Only the status is needed from here on; filling before the branch covers the failing and the
  // passing path alike.
  std::fill(password.begin(), password.end(), 0);
  if (status != optavo::BslPasswordStatus::Ok) {
    std::cerr << "Error: " << optavo::bslPasswordProblem(status, source) << "." << std::endl;
    return false;
  }
  return true;
}

// A USB-controller image, checked whole as the library checks it before it
// writes one, before the camera is switched to its program mode.
bool controllerImageReady(const std::string& path) {
  std::vector<uint8_t> image;
  bool tooLarge = false;
  if (!readWholeFile(path, optavo::fx3::kMaxImageSize, image, tooLarge)) {
    std::cerr << "Error: Can't read firmware file " << path << "." << std::endl;
    return false;
  }
  optavo::fx3::ImageLayout layout;
  // An oversized file left `image` empty, so it is mapped to its own status here instead of being
  // passed to the check; one message below then serves both cases.
  const optavo::fx3::ImageStatus status =
      tooLarge ? optavo::fx3::ImageStatus::TooLarge
               : optavo::fx3::checkWholeImage(image.data(), image.size(), layout);
  if (status == optavo::fx3::ImageStatus::Ok) return true;
  std::cerr << "Error: The firmware file is damaged or incomplete: " << path << ": "
            << optavo::fx3::imageStatusText(status) << "." << std::endl;
  return false;
}

// Writes a JLK camera's ISP boot data through the open camera, streaming
// its smallest mode meanwhile.
int updateJlk(const Options& o, const Selection& s) {
  // Comes before the stream is closed, so a refused file ends the run with the camera still open
  // and its boot data in place.
  if (!moduleUpdateReady(o.filePath)) return -1;
  std::cerr << "Start update JLK sensor firmware." << std::endl;
  if (oc.OcGstClose(g_camera) < 0) {
    std::cerr << "Error: Can't Close Gst pipline." << std::endl;
    return -1;
  }
  waitMs(3);
  std::cout << "Opening camera: " << s.position << std::endl;
  // Reopens by the position in the device list that the selection recorded, so the list order has
  // to be the same as it was then.
  if (oc.OcOpen(g_camera, s.position) < 0) {
    std::cerr << "Error: Failed to open camera." << std::endl;
    return -1;
  }
  std::vector<OpFormat> formats;
  oc.OcGetCaptureFormatList(g_camera, formats);
  if (formats.empty()) {
    std::cerr << "Error: Can't Get Capture Format." << std::endl;
    return -1;
  }
  // Width decides first, then height, and at equal size MJPG wins. From 1920x1080 YUY2, 640x480
  // YUY2 and 640x480 MJPG the last is taken. The pixel count plays no part: 640x480 beats 800x300.
  OpFormat smallest = formats[0];
  for (size_t i = 1; i < formats.size(); ++i) {
    const OpFormat& f = formats[i];
    if (f.width < smallest.width || (f.width == smallest.width && f.height < smallest.height) ||
        (f.width == smallest.width && f.height == smallest.height && f.format == OP_FORMAT_MJPG))
      smallest = f;
  }
  if (oc.OcSetCaptureFormat(g_camera, smallest) < 0) {
    std::cerr << "Error: Can't Set Gst pipline." << std::endl;
    return -1;
  }
  waitMs(6);
  waitMs(3);
  std::cerr << "Cleaning ISP bootdata..." << std::endl;
  // The old boot data is cleared before the new is written, which is why the file had to pass its
  // checks at the top.
  if (oc.OcClearISPBootdata(g_camera) < 0) {
    std::cerr << "Error: Can't clean ISP bootdata." << std::endl;
    return -1;
  }
  waitMs(3);
  std::cerr << "Retrieving ISP bootdata..." << std::endl;
  std::cout << "addr:" << o.filePath << std::endl;
  if (oc.OcDownloadBootdata(g_camera, o.filePath.c_str()) < 0) {
    std::cerr << "Error: Can't retrieve ISP bootdata." << std::endl;
    return -1;
  }
  std::cerr << "Success: ISP firmware update completed successfully. Please restart the camera." << std::endl;
  waitMs(3);
  // The boot data is already written at this point; a failed close still makes the status -1,
  // after the success line above was printed.
  if (oc.OcGstClose(g_camera) < 0) {
    std::cerr << "Error: Can't Close Gst pipline." << std::endl;
    return -1;
  }
  std::cerr << "Success: QAMS firmware update completed successfully. Please restart the camera." << std::endl;
  return 0;
}

// The order is fixed: check the file, enter the boot loader, flash, return to normal mode. The
// success line appears only after all of these went through.
int updateQams(const Options& o) {
  if (!moduleUpdateReady(o.filePath)) return -1;
  if (oc.OcSetBslMode(g_camera, BSL_BOOTLOADER) < 0) {
    std::cerr << "Error: Failed to set bsl to BOOTSTRAP_MODE." << std::endl;
    return -1;
  }
  std::cerr << "Start update QAMS sensor firmware." << std::endl;
  if (oc.OcFlashQAMSFirmware(g_camera, o.filePath.c_str(), 0, 1, 0) < 0) {
    std::cerr << "Error: Failed to Flash QAMS." << std::endl;
    return -1;
  }
  if (oc.OcSetBslMode(g_camera, BSL_NORMAL) < 0) {
    std::cerr << "Error: Failed to set bsl to NORMAL_MODE." << std::endl;
    return -1;
  }
  std::cerr << "Success: QAMS firmware update completed successfully. Please restart the camera." << std::endl;
  return 0;
}

int update(const Options& o, const Selection& s) {
  // Verification returns before the reset of the defaults further down, so it leaves the camera's
  // settings alone. It addresses the camera by bus number as well, and -1 stands for none given.
  if (o.subCommand == "verify") {
    if (o.busNumber == -1) {
      std::cerr << "Error: No Bus ID selected." << std::endl;
      return -1;
    }
    std::cerr << "Start verify ISP bootdata..." << std::endl;
    if (oc.OcVerifyBootdataDirect(g_camera, o.busNumber, o.filePath.c_str()) >= 0) {
      std::cerr << "Verify ISP bootdata Success." << std::endl;
      return 0;
    }
    std::cerr << "Error: Verify ISP bootdata Failed." << std::endl;
    return -1;
  }

  // Resetting the defaults needs an open camera; updates without -d skip it.
  if (s.opened) {
    std::cerr << "Recover default setting..." << std::endl;
    if (oc.OcRecoverDefaultSetting(g_camera) < 0) {
      std::cerr << "Error: Failed to recover default setting." << std::endl;
      return -1;
    }
  }
  waitMs(100);
  std::cerr << "[WARNING] Please do not turn off the power or disconnect the camera during the update process."
            << std::endl;

  // Type 2 writes the USB controller and type 1 only points to the other update. Every other value
  // is a module update, where the display name picks the way; QAMS is tested first and wins if a
  // name holds both words.
  switch (o.updateType) {
    case 2:
      if (!controllerImageReady(o.filePath)) return -1;
      // Without a device key the mode switch and its one-second pause are skipped. The download
      // takes only a target and a path, not the camera handle.
      if (!o.deviceKey.empty()) {
        if (oc.OcGotoProgramMode(g_camera) < 0) {
          std::cerr << "Error: Unable to switch the camera to program mode. Ensure the camera is connected and "
                       "responsive."
                    << std::endl;
          return -1;
        }
        waitMs(1000);
      }
      if (oc.OcStartFWDownload(o.target, o.filePath.c_str()) >= 0) {
        std::cerr << "Success: UVC firmware update completed successfully. Please restart the camera." << std::endl;
        return 0;
      }
      std::cerr << "Error: UVC firmware download failed. Check connection and ensure the target SPI address is "
                   "correct."
                << std::endl;
      return -1;
    case 1:
      std::cerr << "Error: Please use qams update." << std::endl;
      return -1;
    default:
      if (s.displayName.find("QAMS") != std::string::npos) return updateQams(o);
      if (s.displayName.find("JLK") != std::string::npos) return updateJlk(o, s);
      std::cerr << "Error: Device not supported. Only support JLK/QAMS." << std::endl;
      return -1;
  }
}

}  // namespace

// Strings are compared exactly, case included. An unknown subcommand of List or Test falls out of
// its block and reaches the help text and -1 at the end, like an unknown command.
int RunCommand(const Options& o, const Selection& s) {
  const std::string& c = o.command;
  const std::string& sub = o.subCommand;
  if (c == "Update") return update(o, s);
  if (c == "Get") return GetControl(sub);
  if (c == "Set") return SetControl(sub, o.value);
  if (c == "Version") return versions(sub);
  if (c == "List") {
    if (sub == "control") {
      parameter_list();
      return 0;
    }
    if (sub == "info") {
      if (oc.OcGetCapability(g_camera) < 0) {
        std::cerr << "Error: Can't Get Info. " << std::endl;
        return -1;
      }
      return 0;
    }
    if (sub == "uid") return uniqueId("");
    if (sub == "devname") {
      std::string name;
      if (oc.OcGetVideoDeviceName(g_camera, name) < 0) {
        std::cerr << "Error: Failed to get OcGetVideoDeviceName. " << std::endl;
        return -1;
      }
      std::cout << name << std::endl;
      return 0;
    }
    if (sub == "format") return listFormats();
  }
  if (c == "Test") {
    if (sub == "frame") return testFrame(o);
    if (sub == "image") return captureImage(o);
    if (sub == "uid") return uniqueId("uid_");
    if (sub == "port") {
      int port = oc.OcGetPortNumber(g_camera);
      // Ports 0 to 7 are accepted: 7 prints "port_7", 8 is refused. testFrame is looser and
      // refuses only -1.
      if (port < 0 || port > 7) {
        std::cout << "Error: Wrong port number" << std::endl;
        return -1;
      }
      std::cout << "port_" << port << std::endl;
      return 0;
    }
    if (sub == "default") {
      if (oc.OcRecoverDefaultSetting(g_camera) < 0) {
        std::cerr << "Error: Failed to recover default setting." << std::endl;
        return -1;
      }
      return 0;
    }
  }
  help();
  return -1;
}

}  // namespace ctl
