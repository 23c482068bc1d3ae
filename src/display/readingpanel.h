#pragma once

// The rules of the reading panel that do not need a window: the bar graph's
// length and the smallest and largest reading since the last reset.

#include <array>
#include <optional>
#include <string>

inline constexpr double BarFullScale = 40;
inline constexpr int BarSegments = 41; // Lineshow[0..40]

// The highest lit segment for a reading: segments 0..n are lit, the rest dark.
// None when the reading's magnitude comes to more than 40: the bar then keeps
// whatever it shows.
std::optional<int> barTop(double value);

// Captions of labelline[1..4] from the bar's full scale.
std::array<std::string, 4> barScaleCaptions();

struct MinMaxChange {
    bool min = false;
    bool max = false;
    bool operator==(const MinMaxChange&) const = default;
};

// Widens varmin/varmax by one reading (or starts them while MinMaxUnset) and
// says which box has to show the reading's text.
MinMaxChange updateMinMax(double value);

// Both extremes unset: the next reading starts them afresh.
void clearMinMax();
