#include "graph/graphchart.h"

#include "graphstate.h"
#include "support/scopedregional.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <vector>

namespace {

using K = RecordingSurface::Kind;
using Op = RecordingSurface::Op;

Op line(int x1, int y1, int x2, int y2, VbColour c, LineStyle s = LineStyle::Solid)
{
    return {K::Line, x1, y1, x2, y2, c, 0, s};
}
Op dot(int x, int y) { return {K::Circle, x, y, 2, 0, VbRed, VbRed}; }

// The 118 lines every drawing starts with: zero axis, grid, ticks.
std::vector<Op> emptyChart()
{
    std::vector<Op> ops{line(0, 247, 707, 247, VbBlack)};
    const int gridYs[17] = {31, 58, 85, 112, 139, 166, 193, 220, 247, 274, 301, 328, 355, 382, 409, 436, 463};
    for (int y : gridYs)
        ops.push_back(line(0, y, 707, y, VbSilver, LineStyle::Dotted));
    for (int i = 1; i <= 100; ++i)
        ops.push_back(line(7 * i, 490, 7 * i, 494, VbSilver));
    return ops;
}

class GraphChart : public testing::Test {
protected:
    GraphState state_;
};

TEST_F(GraphChart, EmptyStoreDrawsAxisGridAndTicksOnly)
{
    PageLength = 5; // left from a page before the store was emptied
    PlotPoints[1] = {7, 7, 7};
    RecordingSurface s;
    drawGraphChart(s);
    EXPECT_EQ(s.ops, emptyChart());
    EXPECT_EQ(PlotPoints[1].sample_no, 7); // no points written without samples
}

TEST_F(GraphChart, PageOfSamplesIsJoinedByLinesWithADotAtEachEnd)
{
    // Page 201..205 of 205 samples, scale 40: the values land on grid lines,
    // beyond the full scale, and on halves that go to the even row.
    const double values[5] = {40, -40, 2.5, 7.5, 60};
    GraphState::fill(205, [&](int n) { return n > 200 ? values[n - 201] : 0.0; });
    GraphState::lastPage();
    YScale = 40;
    RecordingSurface s;
    drawGraphChart(s);

    const int ys[5] = {31, 463, 234 /* 233.5 */, 206 /* 206.5 */, 247 - 324};
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(PlotPoints[i].sample_no, 200 + i);
        EXPECT_EQ(PlotPoints[i].x, 7 * i);
        EXPECT_EQ(PlotPoints[i].y, ys[i - 1]) << "point " << i;
    }
    std::vector<Op> expected = emptyChart();
    for (int i = 2; i <= 5; ++i) {
        expected.push_back(line(7 * i, ys[i - 1], 7 * (i - 1), ys[i - 2], VbRed));
        expected.push_back(dot(7 * i, ys[i - 1]));
        expected.push_back(dot(7 * (i - 1), ys[i - 2]));
    }
    EXPECT_EQ(s.ops, expected);
}

TEST_F(GraphChart, SingleSampleIsOneDotAtTheFirstSlot)
{
    GraphState::fill(1, [](int) { return 10.0; });
    GraphState::lastPage();
    YScale = 40;
    RecordingSurface s;
    drawGraphChart(s);
    std::vector<Op> expected = emptyChart();
    expected.push_back(dot(7, 193));
    EXPECT_EQ(s.ops, expected);
}

TEST_F(GraphChart, FullPageHas99SegmentsAnd198DotsEndingAtTheLastTick)
{
    GraphState::fill(300, [](int n) { return double(n % 7); });
    PageFirst = 101;
    PageLength = 100;
    RecordingSurface s;
    drawGraphChart(s);
    std::size_t lines = 0, dots = 0;
    for (std::size_t i = emptyChart().size(); i < s.ops.size(); ++i)
        (s.ops[i].kind == K::Line ? lines : dots) += 1;
    EXPECT_EQ(lines, 99u);
    EXPECT_EQ(dots, 198u);
    EXPECT_EQ(PlotPoints[100].sample_no, 200);
    EXPECT_EQ(PlotPoints[100].x, 700);
}

TEST_F(GraphChart, WithoutAScaleTheCurveIsLeftOutAndNoPointWritten)
{
    GraphState::fill(3, [](int) { return 1.0; });
    GraphState::lastPage();
    YScale = 0;
    RecordingSurface s;
    drawGraphChart(s);
    EXPECT_EQ(s.ops, emptyChart());
    EXPECT_EQ(PlotPoints[1].sample_no, 0);
}

TEST(GraphAxisCaptions, EachGridLineCarriesItsShareOfTheFullScale)
{
    ScopedRegional point(".");
    using Row = std::array<const char*, 17>;
    const struct {
        std::int32_t scale;
        Row captions;
    } cases[] = {
        {10, {"10", "8.75", "7.5", "6.25", "5", "3.75", "2.5", "1.25", "0", "-1.25", "-2.5", "-3.75", "-5", "-6.25",
              "-7.5", "-8.75", "-10"}},
        {123, {"123", "107.625", "92.25", "76.875", "61.5", "46.125", "30.75", "15.375", "0", "-15.375", "-30.75",
               "-46.125", "-61.5", "-76.875", "-92.25", "-107.625", "-123"}},
        {4000, {"4000", "3500", "3000", "2500", "2000", "1500", "1000", "500", "0", "-500", "-1000", "-1500", "-2000",
                "-2500", "-3000", "-3500", "-4000"}},
        {100, {"100", "87.5", "75", "62.5", "50", "37.5", "25", "12.5", "0", "-12.5", "-25", "-37.5", "-50", "-62.5",
               "-75", "-87.5", "-100"}},
    };
    for (const auto& c : cases) {
        const auto captions = graphAxisCaptions(c.scale);
        for (int k = 0; k < 17; ++k)
            EXPECT_EQ(captions[k], c.captions[k]) << "scale " << c.scale << ", caption " << k;
    }
}

TEST(GraphAxisCaptions, UseTheUsersDecimalSeparator)
{
    ScopedRegional comma(",");
    const auto captions = graphAxisCaptions(10);
    EXPECT_EQ(captions[1], "8,75");
    EXPECT_EQ(captions[15], "-8,75");
}

TEST_F(GraphChart, PageCaptionsNameTheNominalHundredSlots)
{
    GraphState::fill(205, [](int) { return 0.0; });
    GraphState::lastPage();
    EXPECT_EQ(graphPageCaptions(), (std::array<std::string, 3>{"201", "250", "300"}));
}

TEST(ScaleFromText, WholeNumberHalfToEvenAndNothingForUnusableTexts)
{
    const struct {
        const char* separator;
        const char* text;
        std::optional<std::int32_t> scale;
    } cases[] = {
        {".", "40", 40},
        {".", "123", 123},
        {".", " 7 ", 7},
        {".", "-40", -40},
        {".", "12.5", 12},
        {".", "13.5", 14},
        {".", "1.5", 2},
        {".", "2147483647", 2147483647},
        {",", "12,5", 12},
        {".", "abc", std::nullopt},
        {".", "", std::nullopt},
        {".", "12abc", std::nullopt},
        {".", "0", std::nullopt},
        {".", "0.4", std::nullopt},
        {".", "0.5", std::nullopt}, // comes to 0: even
        {".", "-0.5", std::nullopt},
        {".", "99999999999", std::nullopt},
        {",", "12.5", std::nullopt},
        {".", ".", std::nullopt},
        {".", "-", std::nullopt},
    };
    for (const auto& c : cases) {
        ScopedRegional regional(c.separator);
        EXPECT_EQ(scaleFromText(c.text), c.scale) << '"' << c.text << "\" with '" << c.separator << "'";
    }
}

TEST(Hover, SlotIsTheNearestPointHalvesToEven)
{
    const struct {
        double x;
        std::int32_t slot;
    } cases[] = {{3.5, 0}, {10.5, 2}, {24.5, 4}, {0, 0}, {7, 1}, {3.6, 1}, {703.5, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(graphHoverSlot(c.x), c.slot) << c.x;
}

TEST(Hover, EdgesOfTheChartCountAsInside)
{
    EXPECT_TRUE(pointerInsideChart(0, 0));
    EXPECT_TRUE(pointerInsideChart(707, 496));
    EXPECT_FALSE(pointerInsideChart(-0.5, 10));
    EXPECT_FALSE(pointerInsideChart(707.5, 10));
    EXPECT_FALSE(pointerInsideChart(10, -1));
    EXPECT_FALSE(pointerInsideChart(10, 496.5));
}

TEST(Hover, BoxesFollowThePointerAndStayInsideRightAndBottomEdges)
{
    // Boxes 211 (Label1, Label3) and 99 (Label2) wide, the value box 26 high,
    // in a 707 x 496 area.
    const struct {
        double x, y;
        HoverBoxPlaces places;
    } cases[] = {
        {100, 50, {100, 100, 53, 100}},
        {10.5, 20.5, {10, 10, 24, 10}},     // halves to even: 10.5 -> 10, 23.5 -> 24
        {496, 100, {496, 496, 103, 496}},   // the wide boxes just fit
        {550, 100, {496, 550, 103, 496}},   // the wide boxes stop, the value box fits
        {700, 100, {496, 608, 103, 496}},   // all three stop at the right edge
        {300, 467, {300, 300, 470, 300}},   // the value box just fits
        {300, 480, {300, 300, 470, 300}},   // it stops at the bottom edge
        {707, 496, {496, 608, 470, 496}},   // the corner
    };
    for (const auto& c : cases)
        EXPECT_EQ(placeHoverBoxes(c.x, c.y), c.places) << c.x << ", " << c.y;
}

TEST_F(GraphChart, HoverReadsEveryPointOfThePageTheLastIncluded)
{
    GraphState::fill(205, [](int n) { return double(n); });
    GraphState::lastPage();
    ASSERT_TRUE(writeGraphPlotPoints());
    EXPECT_EQ(hoverTexts(1), (GraphHoverTexts{"201m/s", "T201", "time201"}));
    EXPECT_EQ(hoverTexts(5), (GraphHoverTexts{"205m/s", "T205", "time205"})); // the newest sample
    for (int slot : {0, 6, 100})
        EXPECT_EQ(hoverTexts(slot), std::nullopt) << slot;

    SampleCount = 0; // the store emptied, the page globals left as they were
    EXPECT_EQ(hoverTexts(1), std::nullopt);
}

TEST_F(GraphChart, HoverReadsTheOnlyPointOfAOneSamplePage)
{
    GraphState::fill(1, [](int n) { return double(n); });
    GraphState::lastPage();
    ASSERT_TRUE(writeGraphPlotPoints());
    EXPECT_EQ(hoverTexts(1), (GraphHoverTexts{"1m/s", "T1", "time1"}));
    EXPECT_EQ(hoverTexts(2), std::nullopt);
}

} // namespace
