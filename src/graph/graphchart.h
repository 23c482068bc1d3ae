#pragma once

// The rules of the graph window's chart, apart from any window: the drawing,
// the Y-axis captions, the scale list and its steps, the hover read-out.

#include "platform/draw/drawsurface.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// Pixel geometry of the graph window's drawing area.
inline constexpr int GraphChartWidth = 707;
inline constexpr int GraphChartHeight = 496;
inline constexpr int GraphZeroY = 247;
inline constexpr int GraphTopGridY = 31;
inline constexpr int GraphGridStep = 27;
inline constexpr int GraphGridLines = 17;
inline constexpr int GraphSlotWidth = 7;
inline constexpr int GraphHalfSpan = 216; // pixels from zero to the full scale
inline constexpr int GraphTickTop = 490;
inline constexpr int GraphTickBottom = 494;
inline constexpr int GraphDotRadius = 2;

// The pixel row of a value on the current YScale, or nothing when it has none
// (a YScale of 0, or a row beyond what a 32-bit number holds).
std::optional<std::int32_t> graphRow(double value);

// Writes PlotPoints 1..PageLength for the current page with the graph
// window's geometry (sample_no, x = 7i, y = graphRow). False, with nothing
// written, when a point has no row.
bool writeGraphPlotPoints();

// Picture1_Paint of the graph window: zero axis, dotted grid, ticks, then the
// page's curve. The caller has filled the area with its background first.
void drawGraphChart(DrawingSurface& surface);

// The 17 Y-axis captions for a full scale, top to bottom; index 8 is "0"
// (Label6), the others are Label8(0..7) and Label8(9..16).
std::array<std::string, GraphGridLines> graphAxisCaptions(std::int32_t fullScale);

// The x-axis captions of the page: its first, 50th and 100th slot, also when
// the page holds fewer samples.
std::array<std::string, 3> graphPageCaptions();

// The full scale a text of the scale list stands for: the number to the
// nearest whole one, a half to the even neighbour, with the user's decimal
// separator. Nothing for a text that is no number, that is beyond a 32-bit
// whole number, or that comes to 0: a scale of 0 would divide by zero.
std::optional<std::int32_t> scaleFromText(const std::string& text);

// The page slot nearest to the pointer's column.
std::int32_t graphHoverSlot(double x);

// Where the three hover boxes stand for a pointer at (x, y), all in pixels of
// the drawing area: every box at the pointer's column unless it would pass the
// right edge, the value box 3 pixels below the pointer unless it would pass the
// bottom edge.
struct HoverBoxSizes {
    int trhWidth = 211, valueWidth = 99, valueHeight = 26, timeWidth = 211;
};
struct HoverBoxPlaces {
    int trhLeft = 0;   // Label1
    int valueLeft = 0; // Label2
    int valueTop = 0;
    int timeLeft = 0; // Label3
    bool operator==(const HoverBoxPlaces&) const = default;
};
HoverBoxPlaces placeHoverBoxes(double x, double y, const HoverBoxSizes& sizes = {},
                               int width = GraphChartWidth, int height = GraphChartHeight);

bool pointerInsideChart(double x, double y, int width = GraphChartWidth, int height = GraphChartHeight);

// What the three boxes read for slot c: the sample's value and unit, its
// temperature/humidity text and its time. Nothing for a slot off the page or
// an empty store.
struct GraphHoverTexts {
    std::string value; // data_text followed by unit_text
    std::string trh;
    std::string time;
    bool operator==(const GraphHoverTexts&) const = default;
};
std::optional<GraphHoverTexts> hoverTexts(std::int32_t slot);
