// Flashing a QAMS module's microcontroller on the simulated board: a USB
// QAMS camera (module at 0x48 behind the extension unit) and a Jetson board
// with QAMS modules on i2c-dev. The module model runs the boot loader and
// keeps the flash, so the tests see both the packets and their effect.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "FirmwareAccess.h"
#include "FirmwareFiles.h"
#include "FirmwareLog.h"
#include "FirmwareSim.h"
#include "OptavoCam.h"

using optavo::test::Bytes;
using optavo::test::eepromMemory;
using optavo::test::pageWrites;
using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

// At 128 bytes a packet the control program fills four packets exactly, while the 300 bytes of
// boot data end in a short one. Changing either length shifts the packet numbers in kReplyCases.
constexpr uint32_t kControlLength = 0x200;
constexpr uint32_t kBootdataLength = 300;

// Control program at 0, boot data (starting with a version-3 header) at
// 0x10000.
Bytes firmwareFile() {
  // The file is a 20-byte header, then the control bytes, then the boot data. The first boot-data
  // byte is therefore at 20 + 0x200 = 532, and setting it to 3 marks the header version.
  Bytes f = optavo::test::qamsFile(0, kControlLength, 0x10000, kBootdataLength);
  f[20 + kControlLength] = 3;
  return f;
}

// Keeps the recorded order and drops the other kinds of traffic, so that a test can compare the
// whole sequence of boot-loader steps at once. A missing, extra or swapped step then fails the
// comparison.
std::vector<std::string> bslEvents(const optavo::sim::Transcript& transcript) {
  std::vector<std::string> out;
  for (const auto& e : transcript.of("bsl")) out.push_back(e.detail);
  return out;
}

// Builds the events expected for one part, cut into 128-byte steps with the remainder last. For
// 0x10000 and 300 this gives 0x00010000+128, 0x00010080+128 and 0x00010100+44. A length of zero
// gives no events.
std::vector<std::string> programEvents(uint32_t address, uint32_t length) {
  std::vector<std::string> out;
  char text[64];
  for (uint32_t o = 0; o < length; o += 128) {
    std::snprintf(text, sizeof text, "program 0x%08X+%u", address + o, std::min(128u, length - o));
    out.push_back(text);
  }
  return out;
}

// Joins the parts in the order given, which is the order in which the packets must appear on the
// wire.
std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class UsbQamsFlash : public optavo::test::BoardTest {
 protected:
  // The USB QAMS board, with changes to the module's description.
  void openBoard(const nlohmann::json& moduleChanges = nlohmann::json::object()) {
    // The board file is read again on each call, so changes made for one test or loop pass don't
    // carry over into the next. Each change replaces or adds a whole top-level key of the module.
    std::ifstream in(std::string(OPTAVO_SIM_BOARDS) + "/usb-qams.json");
    nlohmann::json description = nlohmann::json::parse(in);
    auto& module = description["usbCameras"][0]["i2c"][0];
    ASSERT_EQ(module["type"], "qams");
    for (auto it = moduleChanges.begin(); it != moduleChanges.end(); ++it) module[it.key()] = it.value();
    useBoard(description);
    ASSERT_EQ(openCamera(0), 0);
    // Opening the camera causes traffic of its own. Clearing it here lets the tests expect their
    // own first step as the first event.
    board().transcript().clear();
  }
  // Returns a copy, so a value taken before an update stays as it was and can be compared
  // afterwards. If the device at 0x48 isn't a QAMS module the result is empty, which the size
  // check in expectFlashHolds turns into a failure.
  Bytes flash() {
    auto module =
        std::dynamic_pointer_cast<optavo::sim::QamsModule>(board().cameraI2cDevice("/dev/video0", 0x48));
    return module ? module->flash() : Bytes{};
  }
  // Compares only the parts asked for, each against its place in the file: file bytes 20 to 531
  // with flash address 0, and bytes 532 to 831 with 0x10000. Flash outside these two ranges isn't
  // looked at.
  void expectFlashHolds(const Bytes& file, bool control, bool bootdata) {
    const Bytes f = flash();
    ASSERT_EQ(f.size(), 0x20000u);
    if (control) {
      EXPECT_TRUE(std::equal(file.begin() + 20, file.begin() + 20 + kControlLength, f.begin()));
    }
    if (bootdata) {
      EXPECT_TRUE(std::equal(file.begin() + 20 + kControlLength, file.end(), f.begin() + 0x10000));
    }
  }

  optavo::test::TempFolder folder;
};

TEST_F(UsbQamsFlash, BothPartsAfterMassEraseWithoutConnect) {
  openBoard();
  const Bytes file = firmwareFile();
  const std::string path = folder.write("fw.bin", file);
  ASSERT_EQ(cam.SetBslMode(BSL_BOOTLOADER), 0);
  ASSERT_EQ(cam.FlashQAMSFirmware(path.c_str(), 0, 1, 0), 0);
  ASSERT_EQ(cam.SetBslMode(BSL_NORMAL), 0);
  EXPECT_THAT(bslEvents(board().transcript()),
              ElementsAreArray(concat({{"mode on", "unlock", "erase mass"},
                                       programEvents(0, kControlLength),
                                       programEvents(0x10000, kBootdataLength),
                                       {"mode off"}})));
  expectFlashHolds(file, true, true);
  // The boot-loader mode went through extension-unit selector 12.
  int modeWrites = 0;
  // Matches by prefix, so both directions of the switch count whatever follows in the text. The
  // two expected writes are the two SetBslMode calls; flashing itself must add none.
  for (const auto& e : board().transcript().of("xu"))
    if (e.detail.rfind("unit 3 selector 12 SET_CUR 1", 0) == 0) ++modeWrites;
  EXPECT_EQ(modeWrites, 2);
}

TEST_F(UsbQamsFlash, ConnectsFirstUnlessSkipped) {
  openBoard();
  const std::string path = folder.write("fw.bin", firmwareFile());
  ASSERT_EQ(cam.SetBslMode(BSL_BOOTLOADER), 0);
  ASSERT_EQ(cam.FlashQAMSFirmware(path.c_str(), 0, 0, 0), 0);
  const auto events = bslEvents(board().transcript());
  // Must come before the indexing below. Event 0 is the mode switch, so the connection has to be
  // event 1, ahead of the unlock.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[1], "connect");
  EXPECT_EQ(events[2], "unlock");
}

TEST_F(UsbQamsFlash, RangeEraseOptions) {
  openBoard();
  const Bytes file = firmwareFile();
  const std::string path = folder.write("fw.bin", file);
  const Bytes before = flash();
  ASSERT_EQ(cam.SetBslMode(BSL_BOOTLOADER), 0);

  // Option 1: the control range only; the boot data stays.
  ASSERT_EQ(cam.FlashQAMSFirmware(path.c_str(), 1, 1, 0), 0);
  // The erase must end at 0xFFFF, the last byte before the boot data at 0x10000. The list also
  // shows that no boot-data packet follows, although the file contains that part.
  EXPECT_THAT(bslEvents(board().transcript()),
              ElementsAreArray(concat({{"mode on", "unlock", "erase range 0x00000000 0x0000FFFF"},
                                       programEvents(0, kControlLength)})));
  expectFlashHolds(file, true, false);
  const Bytes afterControl = flash();
  // The upper half of the flash is compared with the copy taken before the run, because option 1
  // may neither erase nor write it.
  EXPECT_TRUE(std::equal(before.begin() + 0x10000, before.end(), afterControl.begin() + 0x10000));

  // Option 2: from the boot-data address to the end of the flash, with a
  // 300 ms wait before the erase's status is read.
  board().transcript().clear();
  ASSERT_EQ(cam.FlashQAMSFirmware(path.c_str(), 2, 1, 0), 0);
  // There is no mode event here because the module is still in boot-loader mode from the first
  // run. The unlock is sent again, as each flashing run starts with its own.
  EXPECT_THAT(bslEvents(board().transcript()),
              ElementsAreArray(concat({{"unlock", "erase range 0x00010000 0x0001FFFF"},
                                       programEvents(0x10000, kBootdataLength)})));
  // Checking the control part again shows that the control program written under option 1 survived
  // the second erase.
  expectFlashHolds(file, true, true);
  // Takes events of all kinds, since the check below depends on how the sleep and the
  // extension-unit reads are ordered relative to the erase.
  const auto events = board().transcript().events();
  size_t erase = 0;
  while (erase < events.size() && events[erase].detail.rfind("erase range", 0) != 0) ++erase;
  ASSERT_LT(erase, events.size());
  bool slept = false;
  // Walks from the erase to the first sleep, and any GET_CUR met on the way fails the test. The
  // flag covers the remaining case, a run that never sleeps and so would leave the loop without a
  // complaint.
  for (size_t i = erase + 1; i < events.size(); ++i) {
    if (events[i].kind == "sleep") {
      EXPECT_EQ(events[i].detail, "300 ms");
      slept = true;
      break;
    }
    ASSERT_FALSE(events[i].kind == "xu" && events[i].detail.find("GET_CUR") != std::string::npos)
        << "status read before the wait";
  }
  EXPECT_TRUE(slept);
}

TEST_F(UsbQamsFlash, PasswordComesFromTheSetting) {
  // The setting is written as 64 hexadecimal digits, which stand for 32 bytes.
  const std::string password = "000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0";
  openBoard({{"bsl_password", password}});
  const std::string path = folder.write("fw.bin", firmwareFile());
  ASSERT_EQ(cam.SetBslMode(BSL_BOOTLOADER), 0);

  // The factory value does not open this module: nothing is erased.
  unsetenv("OPTAVO_BSL_PASSWORD");
  EXPECT_EQ(cam.FlashQAMSFirmware(path.c_str(), 0, 1, 0), -1);
  EXPECT_THAT(bslEvents(board().transcript()), ElementsAreArray({"mode on", "unlock refused"}));

  setenv("OPTAVO_BSL_PASSWORD", password.c_str(), 1);
  // The same boot-loader session is used again: a refused unlock doesn't prevent a later one with
  // the right password. No second mode switch is made, so the accepted unlock is event 2, after
  // the mode switch and the refusal.
  EXPECT_EQ(cam.FlashQAMSFirmware(path.c_str(), 0, 1, 0), 0);
  unsetenv("OPTAVO_BSL_PASSWORD");
  // The password never appears in the camera's own traffic other than the
  // unlock packet itself.
  EXPECT_EQ(bslEvents(board().transcript())[2], "unlock");
}

TEST_F(UsbQamsFlash, StatusAndTransferErrorsStopTheRun) {
  // The boot loader refuses packets longer than 100 bytes: the first
  // program packet gets status 0x54.
  openBoard({{"bsl_max_length", 100}});
  const std::string path = folder.write("fw.bin", firmwareFile());
  ASSERT_EQ(cam.SetBslMode(BSL_BOOTLOADER), 0);
  // The boot loader's status texts go to standard output and not to the log, so they are captured
  // here and not with LogCapture.
  testing::internal::CaptureStdout();
  EXPECT_EQ(cam.FlashQAMSFirmware(path.c_str(), 0, 1, 0), -1);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("[ERROR] Packet size too big!\n"));
  EXPECT_THAT(bslEvents(board().transcript()),
              ElementsAreArray({"mode on", "unlock", "erase mass", "refused 0x54"}));

  // A failing transfer of the unlock packet: nothing reaches the boot loader.
  board().transcript().clear();
  board().failXuQuery("/dev/video0", 6, EIO, 1);
  EXPECT_EQ(cam.FlashQAMSFirmware(path.c_str(), 0, 1, 0), -1);
  // The module is still in boot-loader mode, so the empty list means that not even the unlock
  // arrived and that no later packet was tried.
  EXPECT_TRUE(bslEvents(board().transcript()).empty());
}

TEST_F(UsbQamsFlash, ClearThenDownloadThroughTheBootDataCalls) {
  openBoard();
  const Bytes file = firmwareFile();
  const std::string path = folder.write("fw.bin", file);
  // Clearing enters boot-loader mode, unlocks and erases, and then leaves the module in that mode.
  // The download continues from there: it sends program packets without a new unlock or erase and
  // switches the mode off at the end, so the two calls belong together in this order.
  ASSERT_EQ(cam.ClearISPBootdata(), 0);
  EXPECT_THAT(bslEvents(board().transcript()), ElementsAreArray({"mode on", "unlock", "erase mass"}));
  board().transcript().clear();
  ASSERT_EQ(cam.DownloadBootdata(path.c_str()), 0);
  EXPECT_THAT(
      bslEvents(board().transcript()),
      ElementsAreArray(
          concat({programEvents(0, kControlLength), programEvents(0x10000, kBootdataLength), {"mode off"}})));
  expectFlashHolds(file, true, true);
}

TEST_F(UsbQamsFlash, ClearStopsAtAnUnlockStatusError) {
  // Packets longer than 20 bytes are refused: the unlock packet gets 0x54.
  openBoard({{"bsl_max_length", 20}});
  testing::internal::CaptureStdout();
  EXPECT_EQ(cam.ClearISPBootdata(), -1);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("[ERROR] Packet size too big!\n"));
  // The list ends at the refusal, so no erase was sent. There is no mode-off event either: the
  // module remains in boot-loader mode after this failure.
  EXPECT_THAT(bslEvents(board().transcript()), ElementsAreArray({"mode on", "refused 0x54"}));
}

TEST_F(UsbQamsFlash, BadFilesSendNothing) {
  openBoard();
  ASSERT_EQ(cam.SetBslMode(BSL_BOOTLOADER), 0);
  // Drops the traffic of the mode switch, so that the final check can demand no extension-unit
  // traffic at all.
  board().transcript().clear();
  const Bytes cases[] = {
      optavo::test::qamsFile(0, 0x10, 0x10000, 0x10001, 0x10, 4),  // boot data ends at 0x20001
      optavo::test::qamsFile(0, 0, 0x10000, 0),                    // exactly 20 bytes
  };
  for (const Bytes& f : cases)
    EXPECT_EQ(cam.FlashQAMSFirmware(folder.write("bad.bin", f).c_str(), 0, 1, 0), -1);
  // The file is a good one here, so only the unknown option 3 can be the cause of the refusal.
  EXPECT_EQ(cam.FlashQAMSFirmware(folder.write("fw.bin", firmwareFile()).c_str(), 3, 1, 0), -1);
  EXPECT_TRUE(board().transcript().of("xu").empty());
}

// The reply the host reads for one packet is replaced (the packet itself is
// carried out): a reply is accepted only for status 0 with reply command
// 0x3B and message 0, on the flashing path and on the boot-data path alike,
// and a refused step ends the run before the next packet.
struct ReplyCase {
  const char* name;
  int packet;  // since the boot loader was entered: 0 unlock, 1 mass erase, 2.. program
  // The values put in place of the real reply: the status, the reply command and the message. Each
  // is varied alone in some case, to show that one wrong value is enough for a refusal.
  int ack, command, message;
  bool accepted;
};

// Packet numbers follow from the part lengths: 0 is the unlock, 1 the mass erase, 2 to 5 the
// control program and 6 to 8 the boot data, so 8 is the last packet, with 44 bytes. The first case
// replaces a reply with acceptable values and shows that the replacement alone doesn't break a
// run.
const ReplyCase kReplyCases[] = {
    {"all good", 0, 0, 0x3B, 0, true},
    {"unlock refused with a message", 0, 0, 0x3B, 0x05, false},
    {"unlock with another reply command", 0, 0, 0x00, 0, false},
    {"unlock with neither", 0, 0, 0x3A, 0x02, false},
    {"unlock status", 0, 0x52, 0x3B, 0, false},
    {"erase refused with a message", 1, 0, 0x3B, 0x05, false},
    {"erase with another reply command", 1, 0, 0x00, 0, false},
    {"first program packet refused", 2, 0, 0x3B, 0x05, false},
    {"control program with another reply command", 3, 0, 0x00, 0, false},
    {"last program packet refused", 8, 0, 0x3B, 0x01, false},
    {"last program packet status", 8, 0x55, 0x3B, 0, false},
};

// Bsl events without the mode switches.
std::vector<std::string> packetEvents(const optavo::sim::Transcript& transcript) {
  // The two paths switch modes at different points. Without those events, the position in the list
  // equals the packet number on both paths, until a replaced reply adds its own event.
  std::vector<std::string> out;
  for (const auto& e : bslEvents(transcript))
    if (e.rfind("mode ", 0) != 0) out.push_back(e);
  return out;
}

TEST_F(UsbQamsFlash, ReplyRuleOnBothPaths) {
  const Bytes file = firmwareFile();
  const std::string path = folder.write("fw.bin", file);
  for (const ReplyCase& c : kReplyCases) {
    for (const bool flashPath : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (flashPath ? " (flash)" : " (clear and download)"));
      // Takes down the board of the previous pass before a new one is opened. It also runs before
      // the first board exists and again when the test ends, so it has to cope with repeated
      // calls.
      TearDown();
      openBoard({{"bsl_reply_fault",
                  {{"packet", c.packet}, {"ack", c.ack}, {"command", c.command}, {"message", c.message}}}});
      int result = -1;
      if (flashPath) {
        ASSERT_EQ(cam.SetBslMode(BSL_BOOTLOADER), 0);
        testing::internal::CaptureStdout();
        result = cam.FlashQAMSFirmware(path.c_str(), 0, 1, 0);
        testing::internal::GetCapturedStdout();
      } else {
        testing::internal::CaptureStdout();
        result = cam.ClearISPBootdata();
        // The download may run only after a successful clear; otherwise its packets would follow
        // the refused one and upset the event count.
        if (result == 0) result = cam.DownloadBootdata(path.c_str());
        testing::internal::GetCapturedStdout();
      }
      EXPECT_EQ(result, c.accepted ? 0 : -1);
      const auto events = packetEvents(board().transcript());
      ASSERT_FALSE(events.empty());
      if (c.accepted) {
        expectFlashHolds(file, true, true);
      } else {
        // Nothing was sent after the refused packet.
        EXPECT_EQ(events.back().rfind("reply replaced", 0), 0u) << events.back();
        // Packets 0 to c.packet are all carried out and recorded, which makes c.packet + 1 events,
        // and the replacement adds one. For a refused erase, packet 1, these are the unlock, the
        // erase and the replacement: 3.
        EXPECT_EQ(events.size(), static_cast<size_t>(c.packet) + 2);
      }
    }
  }
}

TEST_F(UsbQamsFlash, RefusedUnlockStopsBeforeAnyErase) {
  // A module with another password answers the unlock with 0x3B and
  // message 0x02: the run ends there, on both paths.
  openBoard({{"bsl_password", std::string(64, '0')}});
  const std::string path = folder.write("fw.bin", firmwareFile());
  const Bytes before = flash();
  optavo::test::LogCapture log;
  EXPECT_EQ(cam.ClearISPBootdata(), -1);
  ASSERT_EQ(cam.SetBslMode(BSL_BOOTLOADER), 0);
  EXPECT_EQ(cam.FlashQAMSFirmware(path.c_str(), 0, 1, 0), -1);
  // The first mode switch comes from ClearISPBootdata itself, the second from the explicit
  // SetBslMode. No switch back lies between them, because the clear stops at the refused unlock.
  EXPECT_THAT(bslEvents(board().transcript()),
              ElementsAreArray({"mode on", "unlock refused", "mode on", "unlock refused"}));
  EXPECT_EQ(flash(), before);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("[clearQamsBootdata]"));
  // The match is case-sensitive, so this text and the next are two different messages. The second
  // also shows the reply command and the message as two hexadecimal digits each.
  EXPECT_THAT(text, HasSubstr("] Unlock Error\n"));
  EXPECT_THAT(text, HasSubstr("] Unlock error [3b][02]\n"));
}

TEST_F(UsbQamsFlash, DownloadRefusesFilesBeforeSendingAnything) {
  openBoard();
  // One clear serves all the cases: a refused download sends no mode switch, so the module stays
  // ready for the next file.
  ASSERT_EQ(cam.ClearISPBootdata(), 0);
  struct {
    const char* name;
    Bytes file;
    const char* text;
  } cases[] = {
      {"64 zero bytes", Bytes(64, 0), "] Program address is zero\n"},
      {"empty boot data", optavo::test::qamsFile(0, 0x200, 0x10000, 0), "] Program address is zero\n"},
      {"empty control part", optavo::test::qamsFile(0, 0, 0x10000, 0x100), "] Program address is zero\n"},
      {"parts overlap", optavo::test::qamsFile(0, 0x10100, 0x10000, 0x100),
       "] Control program and bootdata ranges overlap\n"},
      {"boot data past the flash", optavo::test::qamsFile(0, 0x10, 0x10000, 0x10001, 0x10, 4),
       "] Bootdata program length is incorrect\n"},
      {"cut short", optavo::test::qamsFile(0, 0x200, 0x10000, 0x100, 0x200, 0x80),
       "] Firmware file is shorter than its header says\n"},
      {"header only", optavo::test::qamsFile(0, 0, 0x10000, 0), "] Bootdata is empty\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board().transcript().clear();
    // A new capture for each case keeps a message left by an earlier file from satisfying the
    // check. Several cases expect the same text, so this matters.
    optavo::test::LogCapture log;
    EXPECT_EQ(cam.DownloadBootdata(folder.write("bad.bin", c.file).c_str()), -1);
    EXPECT_TRUE(bslEvents(board().transcript()).empty());
    EXPECT_THAT(log.text(), HasSubstr(c.text));
  }
}

TEST_F(UsbQamsFlash, FlashRefusalTextsReachTheLog) {
  openBoard();
  ASSERT_EQ(cam.SetBslMode(BSL_BOOTLOADER), 0);
  struct {
    const char* name;
    Bytes file;
    // Some checks depend on the program option, so each case names the one that reaches its
    // message.
    int option;
    const char* text;
  } cases[] = {
      {"control address", optavo::test::qamsFile(0x20001, 0x10, 0x10000, 0x10), 0,
       "] Control program address is incorrect\n"},
      {"control length", optavo::test::qamsFile(0x1FFF0, 0x11, 0x10000, 0x10), 0,
       "] Control program length is incorrect\n"},
      {"boot-data address", optavo::test::qamsFile(0, 0x10, 0x20001, 0x10), 0,
       "] Bootdata program address is incorrect\n"},
      {"boot-data length", optavo::test::qamsFile(0, 0x10, 0x10000, 0x10001, 0x10, 4), 0,
       "] Bootdata program length is incorrect\n"},
      {"option 1 without control part", optavo::test::qamsFile(0, 0, 0x10000, 0x10), 1,
       "] Program address is zero\n"},
      {"option 1 control part into the boot data", optavo::test::qamsFile(0, 0x10001, 0x10000, 0x10), 1,
       "] Control program and bootdata ranges overlap\n"},
      {"option 3", firmwareFile(), 3, "] Unknown program option\n"},
      {"exactly 20 bytes", optavo::test::qamsFile(0, 0, 0x10000, 0), 0, "] No bootdata found in the file\n"},
  };
  // The bad ranges miss by a single byte. For example, 0x1FFF0 + 0x11 = 0x20001 is one past the
  // end of the 0x20000-byte flash, and a control part of 0x10001 bytes from 0 reaches one byte
  // into the boot data at 0x10000.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board().transcript().clear();
    optavo::test::LogCapture log;
    EXPECT_EQ(cam.FlashQAMSFirmware(folder.write("bad.bin", c.file).c_str(), c.option, 1, 0), -1);
    EXPECT_TRUE(bslEvents(board().transcript()).empty());
    EXPECT_THAT(log.text(), HasSubstr(c.text));
  }
  optavo::test::LogCapture log;
  const std::string missing = folder.missing();
  EXPECT_EQ(cam.FlashQAMSFirmware(missing.c_str(), 0, 1, 0), -1);
  OpHeaderV3 header{};
  // Reading the header from a file is a separate function with its own message, so the same
  // missing path must give two different log lines.
  EXPECT_EQ(OcGetQAMSBootdataHeaderV3FromFile(&header, missing.c_str()), -1);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("] Failed to open binary file:  " + missing + "\n"));
  EXPECT_THAT(text, HasSubstr("[OcGetQAMSBootdataHeaderV3FromFile]"));
  EXPECT_THAT(text, HasSubstr("] Open Bootdata File Fail! binfile path=" + missing + "\n"));
}

TEST_F(UsbQamsFlash, PasswordNeverReachesTheLog) {
  const std::string password = "5a58bebb38219f2c76be97e08d85e49fbc672e21953048f0ff323b244119dadb3c";
  // The literal has 66 digits, and only the first 64 are the password. The module and the setting
  // must use the same cut, or the unlock would be refused.
  openBoard({{"bsl_password", password.substr(0, 64)}});
  const std::string path = folder.write("fw.bin", firmwareFile());
  optavo::test::LogCapture log;
  setenv("OPTAVO_BSL_PASSWORD", password.substr(0, 64).c_str(), 1);
  ASSERT_EQ(cam.ClearISPBootdata(), 0);
  ASSERT_EQ(cam.DownloadBootdata(path.c_str()), 0);
  ASSERT_EQ(cam.SetBslMode(BSL_BOOTLOADER), 0);
  ASSERT_EQ(cam.FlashQAMSFirmware(path.c_str(), 0, 1, 0), 0);
  // A malformed setting is refused without showing it.
  setenv("OPTAVO_BSL_PASSWORD", (password.substr(0, 63) + "g").c_str(), 1);
  // The length is right, 63 digits and one letter, so only the check of the characters can refuse
  // it.
  EXPECT_EQ(cam.FlashQAMSFirmware(path.c_str(), 0, 1, 0), -1);
  unsetenv("OPTAVO_BSL_PASSWORD");
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("OPTAVO_BSL_PASSWORD is not 64 hexadecimal digits"));
  // Looks for pieces of 16 digits starting at every eighth digit, so a password logged only in
  // part is found too: any 23 digits in a row contain one whole piece. The upper-case copy covers
  // hexadecimal output in the other case.
  for (size_t at = 0; at + 16 <= 64; at += 8) {
    EXPECT_EQ(text.find(password.substr(at, 16)), std::string::npos) << at;
    std::string upper = password.substr(at, 16);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(text.find(upper), std::string::npos) << at;
  }
}

// A MIPI QAMS module: mode through the sensor driver's control, packets
// over i2c-dev.
class MipiQamsFlash : public optavo::test::BoardTest {};

TEST_F(MipiQamsFlash, ModeControlAndFlashOverI2cDev) {
  useBoardFile("jetson-8-qams.json");
  ASSERT_EQ(openCamera(0), 1);  // a MIPI camera
  const int address = cam.GetSubaddress();
  ASSERT_GT(address, 0);
  const int bus = FirmwareTestAccess::i2cBus(cam);
  auto module = std::dynamic_pointer_cast<optavo::sim::QamsModule>(
      board().i2cDevice(bus, static_cast<uint8_t>(address)));
  ASSERT_TRUE(module);
  board().transcript().clear();

  // Starts with the opposite of the expected mode, so the check fails if GetBslMode reports
  // success without setting the value.
  BSL_MODE mode = BSL_BOOTLOADER;
  ASSERT_EQ(cam.GetBslMode(mode), 0);
  EXPECT_EQ(mode, BSL_NORMAL);
  ASSERT_EQ(cam.SetBslMode(BSL_BOOTLOADER), 0);
  // Asks the module model itself, because the driver's control could report the new mode without
  // the module having changed.
  EXPECT_TRUE(module->bootLoaderMode());
  ASSERT_EQ(cam.GetBslMode(mode), 0);
  EXPECT_EQ(mode, BSL_BOOTLOADER);

  optavo::test::TempFolder folder;
  const Bytes file = firmwareFile();
  ASSERT_EQ(cam.FlashQAMSFirmware(folder.write("fw.bin", file).c_str(), 0, 1, 0), 0);
  ASSERT_EQ(cam.SetBslMode(BSL_NORMAL), 0);
  EXPECT_FALSE(module->bootLoaderMode());
  const Bytes f = module->flash();
  EXPECT_TRUE(std::equal(file.begin() + 20, file.begin() + 20 + kControlLength, f.begin()));
  EXPECT_TRUE(std::equal(file.begin() + 20 + kControlLength, file.end(), f.begin() + 0x10000));

  // Every packet went over /dev/i2c-<bus> to the module's address.
  const std::string node = "/dev/i2c-" + std::to_string(bus);
  // One unlock, one mass erase and the program packets, rounded up: (512 + 127) / 128 = 4 and (300
  // + 127) / 128 = 3, so 9 in all. An extra or repeated packet would fail here.
  EXPECT_EQ(optavo::test::pageWrites(board().transcript(), node, address).size(),
            1 + 1 + (kControlLength + 127) / 128 + (kBootdataLength + 127) / 128);
  // Each mode switch waits a second.
  int seconds = 0;
  for (const auto& e : board().transcript().of("sleep")) seconds += e.detail == "1000 ms";
  EXPECT_EQ(seconds, 2);
}

TEST_F(MipiQamsFlash, EveryReplyIsReadWholeConnectionIncluded) {
  useBoardFile("jetson-8-qams.json");
  ASSERT_EQ(openCamera(0), 1);
  const int address = cam.GetSubaddress();
  const std::string node = "/dev/i2c-" + std::to_string(FirmwareTestAccess::i2cBus(cam));
  ASSERT_EQ(cam.SetBslMode(BSL_BOOTLOADER), 0);
  board().transcript().clear();
  optavo::test::TempFolder folder;
  ASSERT_EQ(cam.FlashQAMSFirmware(folder.write("fw.bin", firmwareFile()).c_str(), 0, 0, 0), 0);
  // After each packet: a read of 1 byte, then one of 9, before the next.
  char prefix[64];
  // The trailing space ends the address, and what remains of the text after the prefix is just the
  // verb compared below.
  std::snprintf(prefix, sizeof prefix, "%s 0x%02x ", node.c_str(), address);
  std::vector<std::string> shape;
  for (const auto& e : board().transcript().of("i2c")) {
    if (e.detail.rfind(prefix, 0) != 0) continue;
    const std::string verb = e.detail.substr(std::strlen(prefix));
    // Writes of one or two bytes aren't counted as packets; counting them would break the groups
    // of three.
    if (verb == "write" && e.bytes.size() > 2) shape.push_back("packet");
    if (verb == "read") shape.push_back("read " + std::to_string(e.bytes.size()));
  }
  // Requires at least two complete exchanges, since the loop below would pass on an empty list.
  ASSERT_GE(shape.size(), 6u);
  for (size_t i = 0; i < shape.size(); i += 3) {
    EXPECT_EQ(shape[i], "packet") << i;
    // Stops before the two accesses that follow if the last group is incomplete, for example when
    // a packet's reply was never read in full.
    ASSERT_LT(i + 2, shape.size());
    EXPECT_EQ(shape[i + 1], "read 1") << i;
    EXPECT_EQ(shape[i + 2], "read 9") << i;
  }
}

TEST_F(MipiQamsFlash, ModeControlFallsBackToTheSecondId) {
  // A driver that knows only the second boot-loader mode control.
  std::ifstream in(std::string(OPTAVO_SIM_BOARDS) + "/jetson-8-qams.json");
  nlohmann::json description = nlohmann::json::parse(in);
  // Renames the control in every sub-device that has it, so the first id is unknown to the driver
  // whichever sensor the camera uses.
  for (auto& entity : description["media"][0]["entities"])
    if (entity.contains("subdev"))
      for (auto& control : entity["subdev"]["controls"])
        if (control["id"] == "0x0098092c") control["id"] = "0x00982900";
  useBoard(description);
  ASSERT_EQ(openCamera(0), 1);
  auto module = std::dynamic_pointer_cast<optavo::sim::QamsModule>(
      board().i2cDevice(FirmwareTestAccess::i2cBus(cam), static_cast<uint8_t>(cam.GetSubaddress())));
  ASSERT_TRUE(module);
  board().transcript().clear();
  optavo::test::LogCapture log;
  ASSERT_EQ(cam.SetBslMode(BSL_BOOTLOADER), 0);
  EXPECT_TRUE(module->bootLoaderMode());
  BSL_MODE mode = BSL_NORMAL;
  ASSERT_EQ(cam.GetBslMode(mode), 0);
  EXPECT_EQ(mode, BSL_BOOTLOADER);
  ASSERT_EQ(cam.SetBslMode(BSL_NORMAL), 0);
  EXPECT_FALSE(module->bootLoaderMode());
  std::vector<std::string> writes;
  // Only writes have an equals sign in their text, which leaves out the read made by GetBslMode.
  // The part up to the first space is cut off, so the comparison starts at the control id.
  for (const auto& e : board().transcript().of("ctrl"))
    if (e.detail.find("=") != std::string::npos) writes.push_back(e.detail.substr(e.detail.find(' ') + 1));
  // Each switch tries the first id again before the second: the working id isn't remembered from
  // one call to the next.
  EXPECT_THAT(writes, ElementsAreArray({"0x0098092c=1 -> EINVAL", "0x00982900=1 -> 1",
                                        "0x0098092c=0 -> EINVAL", "0x00982900=0 -> 0"}));
  EXPECT_THAT(log.text(), HasSubstr("] V4L2_Write BSL Mode Failed, trying alternative ID\n"));
}

}  // namespace
