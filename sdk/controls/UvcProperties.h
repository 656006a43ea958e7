// The standard UVC image properties as V4L2 controls of the video node.
#pragma once

#include <cstdint>

// The V4L2 control of a CAPTURE_PROPETIES value; values outside the table
// (including CAPTURE_PROP_MAX and negative ones) give V4L2_CID_BRIGHTNESS.
uint32_t PropIdToV4L2Control(int property);
