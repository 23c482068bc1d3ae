#include "display/readingpanel.h"

#include "store/store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(BarGraph, SegmentsLitByTheReadingHalfToEven)
{
    const std::pair<double, std::optional<int>> cases[] = {
        {0, 0},  {0.5, 0},  {0.6, 1},   {1.5, 2}, {2.5, 2},
        {39.5, 40}, {40, 40}, {40.5, 40},
        {40.6, std::nullopt}, {41, std::nullopt}, {1e12, std::nullopt},
        {-1.5, 2}, // a negative reading shows its magnitude
        {-40.5, 40},
        {-41, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (auto [value, top] : cases)
        EXPECT_EQ(barTop(value), top) << value;
}

TEST(BarGraph, ScaleCaptionsFromTheFullScale)
{
    EXPECT_EQ(barScaleCaptions(), (std::array<std::string, 4>{"10", "20", "30", "40"}));
}

TEST(MinMax, FirstReadingSetsBothLaterOnesWidenStrictly)
{
    restoreStartState();
    struct Step {
        double value;
        MinMaxChange change;
        double min, max;
    };
    const Step steps[] = {
        {12.5, {true, true}, 12.5, 12.5},
        {9.8, {true, false}, 9.8, 12.5},
        {14.1, {false, true}, 9.8, 14.1},
        {9.8, {false, false}, 9.8, 14.1}, // equal to the minimum: no change
        {14.1, {false, false}, 9.8, 14.1},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(updateMinMax(s.value), s.change) << s.value;
        EXPECT_EQ(varmin, s.min);
        EXPECT_EQ(varmax, s.max);
    }
}

// 50000 is a reading like any other (raw values reach 65535): it neither
// clears the extremes nor is taken for "no extreme yet".
TEST(MinMax, EveryReadingIsAValueFiftyThousandIncluded)
{
    restoreStartState();
    struct Step {
        double value;
        MinMaxChange change;
        double min, max;
    };
    const Step steps[] = {
        {100, {true, true}, 100, 100},
        {50000, {false, true}, 100, 50000},
        {10, {true, false}, 10, 50000},
        {65535, {false, true}, 10, 65535},
        {50000, {false, false}, 10, 65535},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(updateMinMax(s.value), s.change) << s.value;
        EXPECT_EQ(varmin, s.min) << s.value;
        EXPECT_EQ(varmax, s.max) << s.value;
    }
}

TEST(MinMax, FiftyThousandAsTheFirstReadingStartsThePair)
{
    restoreStartState();
    EXPECT_EQ(updateMinMax(50000), (MinMaxChange{true, true}));
    EXPECT_EQ(updateMinMax(7), (MinMaxChange{true, false}));
    EXPECT_EQ(varmin, 7);
    EXPECT_EQ(varmax, 50000);
}

TEST(MinMax, ClearedTheNextReadingStartsAfresh)
{
    restoreStartState();
    updateMinMax(3);
    updateMinMax(9);
    clearMinMax();
    EXPECT_TRUE(MinMaxUnset);
    EXPECT_EQ(updateMinMax(20), (MinMaxChange{true, true}));
    EXPECT_FALSE(MinMaxUnset);
    EXPECT_EQ(varmin, 20);
    EXPECT_EQ(varmax, 20);
}

} // namespace
