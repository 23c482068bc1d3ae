#pragma once

// The chart page window shared by both trend charts: which samples form the
// page (PageFirst, PageLength) and whether the user holds it (PageHeld).
// Each move applies its guard and its arithmetic to the shared globals and
// says whether the page has to be shown again; a refused move changes
// nothing.

#include <array>
#include <cstdint>
#include <string>

inline constexpr int PageSize = 100;

bool moveToFirstPage();
bool moveToPreviousPage();
bool moveToNextPage();
bool moveToLastPage();
// After a sample has been stored: the newest page, unless the user holds one.
bool moveWithNewestSample();

// The X-axis captions: the page's nominal first, 50th and 100th sample,
// also when the page holds fewer samples.
std::array<std::string, 3> pageCaptions();

// The keys that move a chart's read-out from point to point.
enum class ReadoutMove { Left, Right, Home, End };
// The page's point (from 1) the read-out moves to from `slot`; from off the
// page, Left starts at the last point and Right at the first. 0 when the
// page has no point to read.
std::int32_t readoutSlotAfter(ReadoutMove move, std::int32_t slot);

// What a screen reader says of a chart: the page, the Y scale and, while a
// point is read out (readoutSlot from 1), that sample's value, T&RH and time
// texts as its hover boxes show them. Both charts say it the same way.
std::string chartDescription(int readoutSlot, const std::array<std::string, 3>& readout);
// The point read out alone, as the chart's value: "sample N: value, T&RH,
// time"; empty while no point is read out.
std::string chartReadout(int readoutSlot, const std::array<std::string, 3>& readout);
