#pragma once

#include "meter/numbertext.h"
#include "store/store.h"

#include <string>

// A full store of samples that look like the meter's.
inline void fillStore()
{
    SampleCount = 0;
    static const char* const units[] = {"m/s", "km/h", "ft/m", "CMM", "knots"};
    for (int i = 1; i <= SampleCapacity; ++i) {
        const double value = (i * 37 % 65536) / 100.0;
        char time[40];
        std::snprintf(time, sizeof time, "2024-01-05\\%02d:%02d:%02d", 8 + i / 3600, i / 60 % 60, i % 60);
        // Received one a second from 2024-01-05 08:00:01 on a clock at UTC.
        appendSample("DP" + std::to_string(20 + i % 10) + ".3\xC2\xB0" "C 45.5%", std::string(units[i % 5]), value,
                     numberText(value), time, ReceptionTime{1704441600000 + std::int64_t(i) * 1000, 0}, 2);
    }
}

