#pragma once

#include "store/store.h"

#include <string>
#include <vector>

// Appends one sample per value, with texts that name the sample.
inline void storeValues(const std::vector<double>& values, const std::string& unit = "m/s")
{
    for (double v : values) {
        const std::int32_t n = SampleCount + 1;
        appendSample("T" + std::to_string(n), unit, v, std::to_string(n) + "v", "day\\" + std::to_string(n));
    }
}

inline void storeCount(int count)
{
    for (int i = 0; i < count; ++i)
        storeValues({double(i % 7)});
}
