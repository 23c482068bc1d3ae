#pragma once

// Fills the store the way frame reception does: data_text is the reading in
// the user's settings at the time the sample arrives.

#include "meter/numbertext.h"
#include "store/store.h"

#include <optional>
#include <string>

struct TestSample {
    std::string trh_text;
    std::optional<std::string> unit_text;
    double value;
    std::string time_text;
};

inline void storeSamples(std::initializer_list<TestSample> samples)
{
    for (const TestSample& s : samples)
        appendSample(s.trh_text, s.unit_text, s.value, numberText(s.value), s.time_text);
}

// 2024-01-05 13:45:10 UTC, in milliseconds.
inline constexpr std::int64_t StoreFillStart = 1704462310000;

// n samples alike but for their reading and time stamp: two a second after
// the samples stored before, on a clock at UTC, sent with two decimals.
inline void storeUniformSamples(int n)
{
    const std::int64_t after = SampleCount > 0 && Samples[SampleCount].received
                                   ? Samples[SampleCount].received->utc_ms
                                   : StoreFillStart;
    for (int i = 1; i <= n; ++i)
        appendSample("DP25.3\xC2\xB0" "C 45.5%", std::string("m/s"), i / 100.0, numberText(i / 100.0),
                     "2024-01-05\\13:45:" + std::to_string(10 + i % 50),
                     ReceptionTime{after + std::int64_t(i) * 500, 0}, 2);
}

// The mixed store of the file fixtures: a degree sign, a line that fills its
// print zone exactly, an unscaled 65535, readings below 1 and a sample
// without a unit.
inline void storeMixedSamples()
{
    struct Mixed {
        TestSample s;
        int decimals;
    };
    const Mixed mixed[] = {
        {{"DP25.3\xC2\xB0" "C 45.5%", "m/s", 12.34, "2024-01-05\\13:45:10"}, 2},
        {{" 70.2\xC2\xB0" "F 38.1%", "ft/m", 65535, "2024-01-05\\13:45:11"}, 0},
        {{"WB-10\xC2\xB0" "C 0%", "CMM", 0.5, "2024-01-05\\13:45:12"}, 3},
        {{"DP25.3 45.5%", std::nullopt, 0.001, "2024-01-05\\13:45:13"}, 3},
    };
    std::int64_t ms = StoreFillStart;
    for (const Mixed& m : mixed) {
        appendSample(m.s.trh_text, m.s.unit_text, m.s.value, numberText(m.s.value), m.s.time_text,
                     ReceptionTime{ms, 0}, m.decimals);
        ms += 1000;
    }
}
