#pragma once

#include <cmath>
#include <cstdint>

// Every double that becomes a whole number in this program (chart coordinates,
// hover slots, bar length, text-to-number) goes through here, so that halves
// always go to the even neighbour: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2, -2.5 -> -2.
inline std::int32_t roundHalfEven(double x)
{
    double r = std::round(x);               // halves away from zero
    if (std::fabs(x - std::trunc(x)) == 0.5) // exact half: take the even one
        r = 2.0 * std::round(x / 2.0);
    return static_cast<std::int32_t>(r);
}
