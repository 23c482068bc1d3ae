#include "display/livechart.h"

#include "storefill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using Kind = RecordingSurface::Kind;
using Op = RecordingSurface::Op;

// Shows the newest page of the store, as following reception leaves it.
void showNewestPage()
{
    PageLength = SampleCount % 100 == 0 ? 100 : SampleCount % 100;
    PageFirst = SampleCount - PageLength + 1;
}

std::vector<Op> drawing()
{
    RecordingSurface surface;
    paintLiveChart(surface);
    return surface.ops;
}

// Lines and dots of the curve: what follows the zero line, grid and ticks.
constexpr std::size_t GridOps = 1 + 8 + 100;

std::vector<Op> curve(const std::vector<Op>& ops)
{
    return {ops.begin() + std::min(GridOps, ops.size()), ops.end()};
}

struct YCase {
    double value;
    int scale;
    int y;
};

TEST(LiveChartY, HalfGoesToTheEvenRow)
{
    const YCase cases[] = {
        {2, 400, 122},    // 122.5
        {400, 400, 23},   // top grid line
        {-400, 400, 223}, // bottom grid line
        {0, 10, 123},
        {6, 400, 122},   // 121.5
        {-2, 400, 124},  // 123.5
        {1, 400, 123},   // 122.75
        {10, 40, 98},
        {500, 400, -2},  // above the area: drawn where it falls
    };
    for (const YCase& c : cases)
        EXPECT_EQ(liveChartY(c.value, c.scale), c.y) << c.value << " at " << c.scale;
}

TEST(LiveChartPaint, EmptyStoreDrawsZeroLineGridAndTicksOnly)
{
    restoreStartState();
    const std::vector<Op> ops = drawing();
    ASSERT_EQ(ops.size(), GridOps);
    EXPECT_EQ(ops[0], (Op{Kind::Line, 0, 123, 415, 123, VbBlack, 0, LineStyle::Solid}));
    const int rows[] = {23, 48, 73, 98, 148, 173, 198, 223};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(ops[1 + k], (Op{Kind::Line, 0, rows[k], 415, rows[k], VbSilver, 0, LineStyle::Dotted}));
    for (int i = 1; i <= 100; ++i)
        EXPECT_EQ(ops[8 + i], (Op{Kind::Line, 4 * i, 244, 4 * i, 247, VbSilver, 0, LineStyle::Solid}));
}

TEST(LiveChartPaint, PointsJoinedByRedLinesWithDotsAtBothEnds)
{
    restoreStartState();
    storeValues({2, 400, -400});
    showNewestPage();
    YScale = 400;
    const std::vector<Op> ops = curve(drawing());
    const Op dot1{Kind::Circle, 4, 122, 2, 0, VbRed, VbRed};
    const Op dot2{Kind::Circle, 8, 23, 2, 0, VbRed, VbRed};
    const Op dot3{Kind::Circle, 12, 223, 2, 0, VbRed, VbRed};
    const std::vector<Op> expected = {
        {Kind::Line, 8, 23, 4, 122, VbRed, 0, LineStyle::Solid},   dot2, dot1,
        {Kind::Line, 12, 223, 8, 23, VbRed, 0, LineStyle::Solid}, dot3, dot2,
    };
    EXPECT_EQ(ops, expected);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(PlotPoints[i].sample_no, i);
        EXPECT_EQ(PlotPoints[i].x, 4 * i);
    }
    EXPECT_EQ(PlotPoints[1].y, 122);
}

TEST(LiveChartPaint, SingleSampleIsOneDotWithoutLine)
{
    restoreStartState();
    storeValues({0});
    showNewestPage();
    EXPECT_EQ(curve(drawing()), (std::vector<Op>{{Kind::Circle, 4, 123, 2, 0, VbRed, VbRed}}));
}

TEST(LiveChartPaint, DrawsOnlyThePageWhateverTheStoreHolds)
{
    for (int stored : {150, 50000}) {
        restoreStartState();
        storeCount(stored - 1);
        storeValues({40});
        showNewestPage();
        YScale = 40;
        const std::vector<Op> ops = curve(drawing());
        const long lines = std::count_if(ops.begin(), ops.end(), [](const Op& o) { return o.kind == Kind::Line; });
        const long dots = std::count_if(ops.begin(), ops.end(), [](const Op& o) { return o.kind == Kind::Circle; });
        EXPECT_EQ(lines, PageLength - 1) << stored;
        EXPECT_EQ(dots, 2 * (PageLength - 1)) << stored;
        EXPECT_EQ(PlotPoints[1].sample_no, PageFirst);
        EXPECT_EQ(PlotPoints[PageLength].sample_no, stored);
        EXPECT_EQ(PlotPoints[PageLength].x, 4 * PageLength);
        EXPECT_EQ(PlotPoints[PageLength].y, 23);
    }
    EXPECT_EQ(PageLength, 100); // the last case is a full page: 99 lines, 198 dots
}

TEST(LiveChartPaint, ClearedStoreDrawsTheGridAloneAndKeepsPlotPoints)
{
    restoreStartState();
    storeValues({1, 2, 3});
    showNewestPage();
    drawing();
    SampleCount = 0;
    EXPECT_EQ(drawing().size(), GridOps);
    EXPECT_EQ(PlotPoints[3].sample_no, 3);
}

TEST(LiveChartPaint, ZeroFullScaleDrawsTheGridAlone)
{
    restoreStartState();
    storeValues({0, 5});
    showNewestPage();
    YScale = 0;
    EXPECT_EQ(drawing().size(), GridOps);
}

TEST(HoverSlot, NearestPointColumnHalfToEven)
{
    const std::pair<double, int> cases[] = {{1.9, 0}, {2, 0}, {6, 2}, {10, 2}, {3, 1}, {14, 4}, {400, 100}, {402, 100}};
    for (auto [x, c] : cases)
        EXPECT_EQ(hoverSlot(x), c) << x;
}

TEST(HoverReadout, EveryPointOfThePageTheLastIncluded)
{
    restoreStartState();
    storeCount(100);
    storeValues({12.5, 3, 4});
    showNewestPage(); // 101..103
    drawing();
    EXPECT_EQ(hoverReadout(1), (HoverTexts{"101vm/s", "T101", "day\\101"}));
    EXPECT_EQ(hoverReadout(2), (HoverTexts{"102vm/s", "T102", "day\\102"}));
    EXPECT_EQ(hoverReadout(3), (HoverTexts{"103vm/s", "T103", "day\\103"})); // the newest sample
    for (int c : {0, 4, -1, 101})
        EXPECT_EQ(hoverReadout(c), HoverTexts{}) << c;
}

TEST(HoverReadout, OneSampleIsReadEmptyStoreIsNot)
{
    restoreStartState();
    storeValues({1});
    showNewestPage();
    drawing();
    EXPECT_EQ(hoverReadout(1), (HoverTexts{"1vm/s", "T1", "day\\1"}));

    restoreStartState();
    storeValues({1, 2, 3});
    showNewestPage();
    drawing();
    SampleCount = 0; // PageLength still 3
    for (int c : {1, 3})
        EXPECT_EQ(hoverReadout(c), HoverTexts{}) << c;
}

TEST(Pointer, EdgesCountAsInside)
{
    EXPECT_TRUE(pointerInside(0, 0, 405, 245));
    EXPECT_TRUE(pointerInside(405, 245, 405, 245));
    EXPECT_FALSE(pointerInside(-0.1, 10, 405, 245));
    EXPECT_FALSE(pointerInside(405.1, 10, 405, 245));
    EXPECT_FALSE(pointerInside(10, -0.5, 405, 245));
    EXPECT_FALSE(pointerInside(10, 245.5, 405, 245));
}

TEST(ValueBox, FollowsThePointerButStaysInTheArea)
{
    struct Case {
        double x, y;
        BoxPlace place;
    };
    const Case cases[] = {
        {10, 10, {13, 13}},
        {10.4, 20.6, {13, 24}},
        {303, 10, {306, 13}},  // just fits
        {350, 10, {306, 13}},  // right edge: 405 - 99
        {10, 230, {13, 219}},  // bottom edge: 245 - 26
        {405, 245, {306, 219}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valueBoxPlace(c.x, c.y, 99, 26, 405, 245), c.place) << c.x << "," << c.y;
}

} // namespace
