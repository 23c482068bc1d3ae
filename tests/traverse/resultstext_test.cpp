#include "traverse/resultstext.h"

#include <gtest/gtest.h>

namespace {

TEST(TraverseResultsText, LinesOfATraverseUnderWay)
{
    // 4 points of 4, 5, 6 and an unsteady 5 m/s, one skipped, one pending,
    // over 0.24 m²: average 5 m/s, 1.2 m³/s = 4320 m³/h = 1200 L/s = 2542.66 CFM.
    std::vector<PointResult> points(6);
    const double means[] = {4, 5, 6, 5};
    for (int i = 0; i < 4; ++i) {
        points[std::size_t(i)].state = PointState::Taken;
        points[std::size_t(i)].stats.mean = means[i];
    }
    points[3].unsteady = true;
    points[4].state = PointState::Skipped;
    ResultInputs in;
    in.area_m2 = 0.24;
    in.design = DesignFlow{1.5, FlowUnit::CubicMetresPerSecond, 10};
    const TraverseResults r = computeResults(points, in);
    const std::vector<FlowUnit> all = {FlowUnit::CubicMetresPerSecond, FlowUnit::CubicMetresPerHour,
                                       FlowUnit::LitresPerSecond, FlowUnit::CubicFeetPerMinute};
    EXPECT_EQ(resultLines(r, VelocityUnit::MetresPerSecond, all, in.design),
              (std::vector<std::string>{
                  "Points: 4 of 6 taken, 1 skipped, 1 unsteady",
                  "Average velocity: 5 m/s",
                  "Flow: 1.2 m³/s · 4320 m³/h · 1200 L/s · 2543 CFM",
                  "Uniformity: lowest 80 %, highest 120 % of the average; 100 % of the points within ±20 %",
                  "Design 1.5 m³/s: 80 %, OUTSIDE ±10 %",
                  "No standard-air flow: no barometric pressure or elevation given.",
              }));
    // Only the units chosen; none before a point is taken.
    EXPECT_EQ(resultLines(r, VelocityUnit::MetresPerSecond, {FlowUnit::CubicFeetPerMinute}, in.design)[2],
              "Flow: 2543 CFM");
    EXPECT_EQ(resultLines(computeResults(std::vector<PointResult>(3), in), VelocityUnit::MetresPerSecond, all,
                          in.design),
              std::vector<std::string>{"Points: 0 of 3 taken"});
}

TEST(TraverseResultsText, VelocitiesAndFlowsRoundedToTheirUnitsStep)
{
    EXPECT_EQ(velocityText(966.6667, VelocityUnit::FeetPerMinute), "967 ft/m");
    EXPECT_EQ(velocityText(4.9106, VelocityUnit::MetresPerSecond), "4.91 m/s");
    EXPECT_EQ(flowText(0.3583111, FlowUnit::CubicMetresPerSecond), "0.358 m³/s");
    EXPECT_EQ(flowText(358.3111, FlowUnit::LitresPerSecond), "358.3 L/s");
    EXPECT_EQ(flowText(1289.92, FlowUnit::CubicMetresPerHour), "1290 m³/h");
    EXPECT_EQ(flowText(759.218, FlowUnit::CubicFeetPerMinute), "759 CFM");
}

} // namespace
