#pragma once

#include <cstdint>

// Colours as the layouts write them: &H00BBGGRR& (blue, green, red bytes).
// Values with the top bit set (&H800000nn&) name a system colour.
using VbColour = std::uint32_t;

inline constexpr VbColour VbBlack = 0x00000000;
inline constexpr VbColour VbWhite = 0x00FFFFFF;
inline constexpr VbColour VbRed = 0x000000FF;
inline constexpr VbColour VbYellow = 0x0000FFFF;
inline constexpr VbColour VbSilver = 0x00C0C0C0;
inline constexpr VbColour VbChartBack = 0x00E0E0E0;

inline constexpr VbColour SysWindowBackground = 0x80000005;
inline constexpr VbColour SysWindowText = 0x80000008;
inline constexpr VbColour SysMenu = 0x80000004;
inline constexpr VbColour SysAppWorkspace = 0x8000000C;

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// The system colours resolve to the classic Windows defaults, so the program
// looks the same whatever desktop theme it runs under.
Rgb toRgb(VbColour colour);
