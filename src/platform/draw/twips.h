#pragma once

#include "platform/text/rounding.h"

// Layouts are given in twips (1440 per inch); the screen is taken at 96 dpi,
// where one pixel is 15 twips in both directions.
inline constexpr int TwipsPerPixel = 15;

inline int twipsToPixels(int twips) { return roundHalfEven(twips / double(TwipsPerPixel)); }
inline constexpr int pixelsToTwips(int pixels) { return pixels * TwipsPerPixel; }
