// The on-sensor profile's document goes back into the profile loader at
// the extremes of its unsigned 32-bit exposure time (an erased record of
// 0xFF bytes among them).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "../CameraOnBoard.h"

namespace {

using optavo::test::CameraOnBoard;
using optavo::test::json;

// Carries each extreme exposure through one full circle: it is put into the board description as
// the on-sensor record, read back from the opened camera as JSON text, and that same text is
// handed to the loader of the same camera. A fixed document then checks the upper limit from both
// sides. The fixture adds nothing to CameraOnBoard, which supplies openBoard() and cam().
class ProfileExtremes : public CameraOnBoard {};

TEST_F(ProfileExtremes, RecordToDocumentToLoader) {
  // 0x7FFFFFFF and 0x80000000 lie on either side of the signed 32-bit limit, so a path that went
  // through int would turn the second negative.
  for (uint32_t exposure : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(exposure);
    json description = optavo::test::boardFile("usb-qams.json");
    for (auto& device : description["usbCameras"][0]["i2c"])
      if (device["address"] == "0x48")
        device["profile"] = {{"width", 1920},
                             {"height", 1200},
                             {"pixel_format", 80},
                             {"max_fps", 30},
                             {"exposure_time", exposure},
                             {"exposure_mode", 12},
                             {"wb_mode", 15},
                             {"gain", 255}};
    ASSERT_EQ(openBoard(description, 0), 0);
    std::string text;
    ASSERT_EQ(cam().GetOSPProfileConfig(text), 0);
    const json document = json::parse(text);
    // Read as 64 bits so that a wrong sign shows: -1 would come out as 18446744073709551615, not
    // as 4294967295.
    EXPECT_EQ(document["ISPProfiles"]["AE_EXP_TIME"].get<uint64_t>(), exposure);
    EXPECT_EQ(document["UVCProfiles"]["Exposure"].get<uint64_t>(), exposure);
    EXPECT_EQ(cam().LoadProfileSetting(text.c_str()), 0);
  }
  // One past the unsigned 32-bit range is still refused.
  json document =
      json::parse(R"({"ProfileName": "p", "ProductName": "", "GenerateDate": "", "ControlMode": "ISP",
      "CameraProfile": {"Width": 1, "Height": 1, "Framerate": 1, "PixelFormat": "YUY2"},
      "UVCProfiles": {"Exp_Auto": false, "WB_Auto": false, "Exposure": 1, "Gain": 1, "Temperature": 1,
        "Zoom": 1, "Pan": 0, "Tilt": 0, "Brightness": 0, "Contrast": 0, "Saturation": 0, "Sharpness": 0,
        "Gamma": 0},
      "ISPProfiles": {"AE_EXP_MODE": 12, "AE_EXP_TIME": 4294967296, "AE_EXP_GAIN": 1, "AWB_TEMP": 5000,
        "Flip_Mode": 0, "Effect_Mode": 0, "Jpeg_Qual": 1, "Flick_Mode": 0, "AWB_MODE": true, "ZoomTarget": 1,
        "Zoom_CTX": 0, "Zoom_CTY": 0, "Brightness": 0, "Backlight_Compensation": 0, "Contrast": 0,
        "Saturation": 1, "Sharpness": 0, "Gamma": 2.2, "Denoise": 0}})");
  EXPECT_EQ(cam().LoadProfileSetting(document.dump().c_str()), -1);
  // Only this member changes, so the refusal above can come from nothing but the exposure time.
  document["ISPProfiles"]["AE_EXP_TIME"] = 4294967295u;
  EXPECT_EQ(cam().LoadProfileSetting(document.dump().c_str()), 0);
}

}  // namespace
