#include "display/readingpanel.h"

#include "meter/numbertext.h"
#include "platform/text/rounding.h"
#include "store/store.h"

#include <cmath>

std::optional<int> barTop(double value)
{
    const double length = value * 40 / BarFullScale;
    // Far beyond the bar (or not a number): keep it, and never round a value
    // that does not fit a whole number.
    if (!(std::fabs(length) <= BarSegments))
        return std::nullopt;
    const int n = std::abs(roundHalfEven(length));
    if (n > BarSegments - 1)
        return std::nullopt;
    return n;
}

std::array<std::string, 4> barScaleCaptions()
{
    const double f = BarFullScale;
    return {numberText(f / 4), numberText(f / 2), numberText(f / 4 * 3), numberText(f)};
}

MinMaxChange updateMinMax(double value)
{
    if (MinMaxUnset) {
        MinMaxUnset = false;
        varmin = value;
        varmax = value;
        return {true, true};
    }
    MinMaxChange change;
    if (value < varmin) {
        varmin = value;
        change.min = true;
    }
    if (value > varmax) {
        varmax = value;
        change.max = true;
    }
    return change;
}

void clearMinMax() { MinMaxUnset = true; }
