// Everything of the pixel-format module: the 16-bit colour types and their
// models, the pixel buffers and the game palette.
#pragma once

#include "zuncolor/color_argb1555.h"
#include "zuncolor/color_argb4444.h"
#include "zuncolor/color_argb8888.h"
#include "zuncolor/color_rgb555.h"
#include "zuncolor/color_rgb565.h"
#include "zuncolor/color_rgb565_v2.h"
#include "zuncolor/palette.h"
