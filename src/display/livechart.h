#pragma once

// Geometry of the live trend chart, in pixels of its inner drawing area
// (about 405 x 245, y growing downwards), and its hover read-out. Everything
// reads the shared globals of the store; nothing here knows about widgets.

#include "platform/draw/drawsurface.h"

#include <cstdint>
#include <string>

inline constexpr int LiveChartZeroY = 123;
inline constexpr int LiveChartPointSpacing = 4;
inline constexpr int LiveChartDotRadius = 2;

// The pixel row of a value: y = 123 - v * 100 / full scale, half to even.
std::int32_t liveChartY(double value, std::int32_t full_scale);

// PlotPoints 1..PageLength for the current page, with the live chart's x and y.
void plotLivePage();

// Zero line, dotted grid, ticks, then the page's red lines and dots. Also
// rewrites PlotPoints 1..PageLength. The caller has erased the area.
void paintLiveChart(DrawingSurface& surface);

// The page position of the point nearest the pointer's column.
std::int32_t hoverSlot(double x);

struct HoverTexts {
    std::string value_box; // data text and unit, e.g. "12.5m/s"
    std::string trh;
    std::string time;
    bool operator==(const HoverTexts&) const = default;
};

// The read-out for page position c, any point of the page; empty for
// positions off the page and while the store is empty.
HoverTexts hoverReadout(std::int32_t c);

// Inside means on the area or its edges.
bool pointerInside(double x, double y, int area_width, int area_height);

struct BoxPlace {
    int left = 0;
    int top = 0;
    bool operator==(const BoxPlace&) const = default;
};

// The value box sits 3 pixels right of and below the pointer, but never
// leaves the area on the right or at the bottom.
BoxPlace valueBoxPlace(double x, double y, int box_width, int box_height, int area_width, int area_height);
