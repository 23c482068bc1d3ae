#pragma once

// The nine full scales both scale lists offer, largest first, and how the
// live chart turns a list text into its full scale and Y-axis captions.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

inline constexpr std::array<const char*, 9> ScaleSteps = {"4000", "2000", "1000", "400", "200",
                                                          "100",  "40",   "20",   "10"};

struct LiveScale {
    std::int32_t full_scale = 0;
    // Label8(0)..Label8(7): S, 3S/4, S/2, S/4, -S/4, -S/2, -3S/4, -S.
    std::array<std::string, 8> captions;
};

// Exact text comparison with the nine values; any other text gives the 400 row.
LiveScale liveScale(const std::string& text);

// Label8(0)..Label8(7) for any full scale, as the nine rows have them.
std::array<std::string, 8> liveScaleCaptions(std::int32_t full_scale);

// The text a step button writes into the list: the next smaller (Image2) or
// larger (Image3) value; a text that is not a list value comes back
// unchanged; none at the end of the list, where the button does nothing.
std::optional<std::string> smallerScaleText(const std::string& text);
std::optional<std::string> largerScaleText(const std::string& text);
