#include "platform/text/rounding.h"
#include "platform/draw/twips.h"

#include <gtest/gtest.h>

namespace {

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour)
{
    const std::pair<double, int> cases[] = {
        {0.5, 0},    {1.5, 2},   {2.5, 2},     {3.5, 4},     {40.5, 40},  {122.5, 122}, {-0.5, 0},
        {-1.5, -2},  {-2.5, -2}, {0.49, 0},    {0.51, 1},    {2.4999, 2}, {-2.51, -3},  {1.9 / 4, 0},
        {6.0 / 4, 2}, {10.0 / 4, 2}, {10.5 / 7, 2}, {24.5 / 7, 4}, {3.5 / 7, 0}, {123.0, 123}};
    for (auto [x, expected] : cases)
        EXPECT_EQ(roundHalfEven(x), expected) << x;
}

TEST(Twips, FifteenPerPixel)
{
    EXPECT_EQ(twipsToPixels(6135), 409);
    EXPECT_EQ(twipsToPixels(4080), 272);
    EXPECT_EQ(twipsToPixels(1035), 69);
    EXPECT_EQ(pixelsToTwips(938), 14070);
}

} // namespace
