#include "traverse/capture.h"
#include "traverse/positions.h"
#include "traverse/results.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Traverses taken through the capture, three readings a point (the point's
// mean ±2 %), with their figures worked out by hand below.
struct WorkedExample {
    const char* name;
    CrossSection section;
    PlanChoice choice;
    const char* unit;
    const char* trh;           // every reading's temperature line
    std::vector<double> means; // point by point
    Ambient ambient;
    std::optional<DesignFlow> design;

    std::size_t points;
    double area_m2;
    double average;
    double m3_per_s, m3_per_h, l_per_s, cfm;
    double lowest_percent, highest_percent, within_20_percent;
    std::optional<double> design_percent;
    std::optional<bool> within_tolerance;
    std::optional<double> standard_m3_per_s, standard_cfm;
};

std::vector<double> repeat(const std::vector<double>& part, int times)
{
    std::vector<double> out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

const WorkedExample Examples[] = {
    // Rectangular duct 600 × 400 mm, log-Tchebycheff: 5 × 5 = 25 points;
    // area 0.6 × 0.4 = 0.24 m².
    // Each of the 5 lines reads 4, 5, 6, 5, 4 m/s: average 5 × 24 / 25 = 4.8 m/s.
    // Flow 4.8 × 0.24 = 1.152 m³/s = 4147.2 m³/h = 1152 L/s
    //   = 1.152 / 0.000471947443 = 2440.950 CFM.
    // Lowest 4 / 4.8 = 83.333 %, highest 6 / 4.8 = 125 %; within 3.84..5.76
    // are the 4s and 5s: 20 of 25 = 80 %.
    // Design 1.2 m³/s ±10 %: 1.152 / 1.2 = 96 %, within.
    // 101.325 kPa, 20 °C: 101325 / (287.042 × 293.15) = 1.204152 kg/m³;
    // standard flow 1.152 × 1.204152 / 1.204 = 1.152145 m³/s = 2441.258 CFM.
    {"rectangular log-Tchebycheff",
     {Shape::Rectangular, LengthUnit::Millimetre, 600, 400, 0},
     {Method::LogTchebycheff},
     "m/s",
     " 20°C 45%",
     repeat({4, 5, 6, 5, 4}, 5),
     {101.325, std::nullopt},
     DesignFlow{1.2, FlowUnit::CubicMetresPerSecond, 10},
     25, 0.24, 4.8, 1.152, 4147.2, 1152, 2440.950, 83.333, 125, 80, 96, true, 1.152145, 2441.258},

    // Round duct 12 in, log-Tchebycheff, 6 points on 2 diameters = 12 points;
    // area π / 4 ft² = 0.785398 ft² = 0.0729659 m².
    // Each diameter reads 800, 1000, 1100, 1100, 1000, 800 ft/min:
    // average 5800 / 6 = 966.667 ft/min = 4.910667 m/s.
    // Flow 966.667 × 0.785398 = 759.218 CFM = 0.358311 m³/s = 1289.920 m³/h
    //   = 358.311 L/s.
    // Lowest 800 / 966.667 = 82.759 %, highest 1100 / 966.667 = 113.793 %;
    // every point within 773.3..1160: 100 %.
    // Design 800 CFM ±10 %: 759.218 / 800 = 94.902 %, within.
    // 96 kPa, 68 °F = 20 °C: 96000 / (287.042 × 293.15) = 1.140869 kg/m³;
    // standard flow 759.218 × 1.140869 / 1.204 = 719.409 CFM = 0.339523 m³/s.
    {"round log-Tchebycheff",
     {Shape::Round, LengthUnit::Inch, 0, 0, 12},
     {Method::LogTchebycheff, 0, 0, 6, 2},
     "ft/m",
     " 68°F 40%",
     repeat({800, 1000, 1100, 1100, 1000, 800}, 2),
     {96, std::nullopt},
     DesignFlow{800, FlowUnit::CubicFeetPerMinute, 10},
     12, 0.0729659, 966.667, 0.358311, 1289.920, 358.311, 759.218, 82.759, 113.793, 100, 94.902, true, 0.339523,
     719.409},

    // Rectangular duct 24 × 12 in, equal area: 4 lines (24 / 6) × 4 points
    // (12 / 6 = 2, at least 4) = 16 points; area 2 ft² = 0.18580608 m².
    // Lines alternate 3, 4, 3, 4 m/s: average 3.5 m/s.
    // Flow 3.5 × 0.18580608 = 0.650321 m³/s = 2341.157 m³/h = 650.321 L/s
    //   = 3.5 / 0.00508 × 2 = 1377.953 CFM.
    // Lowest 3 / 3.5 = 85.714 %, highest 4 / 3.5 = 114.286 %; all within: 100 %.
    // Design 2000 m³/h ±10 %: 2341.157 / 2000 = 117.058 %, outside.
    // A dew point on the meter's line: no air temperature, no standard flow.
    {"rectangular equal area",
     {Shape::Rectangular, LengthUnit::Inch, 24, 12, 0},
     {Method::EqualArea},
     "m/s",
     "DP10°C 45%",
     repeat({3, 4, 3, 4}, 4),
     {101.325, std::nullopt},
     DesignFlow{2000, FlowUnit::CubicMetresPerHour, 10},
     16, 0.18580608, 3.5, 0.650321, 2341.157, 650.321, 1377.953, 85.714, 114.286, 100, 117.058, false,
     std::nullopt, std::nullopt},

    // Hood face 1200 × 600 mm, grid of 300 mm cells: 4 × 2 = 8 points;
    // area 1.2 × 0.6 = 0.72 m².
    // Readings 0.5 0.5 | 0.4 0.6 | 0.5 0.5 | 0.6 0.4 m/s: average 4 / 8 = 0.5 m/s.
    // Flow 0.5 × 0.72 = 0.36 m³/s = 1296 m³/h = 360 L/s = 762.797 CFM.
    // Lowest 0.4 / 0.5 = 80 %, highest 120 %: on the ±20 % edges, which
    // count as within: 100 %.
    // No design flow. At 1500 m: 101.325 (1 − 2.25577e-5 × 1500)^5.2559
    // = 84.556 kPa; 30 °C: 84556 / (287.042 × 303.15) = 0.971720 kg/m³;
    // standard flow 0.36 × 0.971720 / 1.204 = 0.290547 m³/s = 615.635 CFM.
    {"face grid",
     {Shape::Face, LengthUnit::Millimetre, 1200, 600, 0},
     {Method::FaceGrid},
     "m/s",
     " 30°C 40%",
     {0.5, 0.5, 0.4, 0.6, 0.5, 0.5, 0.6, 0.4},
     {std::nullopt, 1500},
     std::nullopt,
     8, 0.72, 0.5, 0.36, 1296, 360, 762.797, 80, 120, 100, std::nullopt, std::nullopt, 0.290547, 615.635},
};

void PrintTo(const WorkedExample& x, std::ostream* os)
{
    *os << x.name;
}

class WorkedExamples : public testing::TestWithParam<WorkedExample> {};

TEST_P(WorkedExamples, FiguresMatchTheHandWorkedOnes)
{
    const WorkedExample& x = GetParam();
    const TraverseLayout layout = planTraverse(x.section, x.choice);
    ASSERT_EQ(layout.problem, "");
    ASSERT_EQ(layout.points.size(), x.points);
    ASSERT_EQ(x.means.size(), x.points);

    TraverseCapture capture(int(layout.points.size()));
    capture.setDwell({DwellSetting::Kind::Readings, 0, 3});
    std::int32_t sample = 0;
    double now = 0;
    for (double mean : x.means) {
        ASSERT_TRUE(capture.take(now));
        for (double f : {0.98, 1.0, 1.02})
            capture.reading({++sample, mean * f, std::string("VEL"), std::string(x.unit), x.trh}, now += 1);
        ASSERT_FALSE(capture.dwelling());
    }
    ASSERT_TRUE(capture.complete());

    ResultInputs in;
    in.area_m2 = areaSquareMetres(x.section);
    in.unit = *capture.unit();
    in.ambient = x.ambient;
    in.design = x.design;
    EXPECT_NEAR(in.area_m2, x.area_m2, 1e-7);
    const TraverseResults r = computeResults(capture.points(), in);
    const double rel = 1e-5; // the hand figures' last digit
    auto near = [rel](double got, double want) { return std::abs(got - want) <= rel * std::abs(want) + 1e-9; };

    ASSERT_TRUE(r.average);
    EXPECT_PRED2(near, *r.average, x.average);
    EXPECT_PRED2(near, r.flow->m3_per_s, x.m3_per_s);
    EXPECT_PRED2(near, r.flow->m3_per_h, x.m3_per_h);
    EXPECT_PRED2(near, r.flow->l_per_s, x.l_per_s);
    EXPECT_PRED2(near, r.flow->cfm, x.cfm);
    EXPECT_PRED2(near, *r.lowest_percent, x.lowest_percent);
    EXPECT_PRED2(near, *r.highest_percent, x.highest_percent);
    EXPECT_PRED2(near, *r.within_20_percent, x.within_20_percent);
    EXPECT_EQ(r.design_percent.has_value(), x.design_percent.has_value());
    if (x.design_percent) {
        EXPECT_PRED2(near, *r.design_percent, *x.design_percent);
        EXPECT_EQ(r.within_tolerance, x.within_tolerance);
    }
    EXPECT_EQ(r.standard_flow.has_value(), x.standard_m3_per_s.has_value());
    if (x.standard_m3_per_s) {
        EXPECT_PRED2(near, r.standard_flow->m3_per_s, *x.standard_m3_per_s);
        EXPECT_PRED2(near, r.standard_flow->cfm, *x.standard_cfm);
        EXPECT_NE(r.density_text.find("standard air 1.204 kg/m³"), std::string::npos) << r.density_text;
    }
    EXPECT_EQ(r.taken, int(x.points));
    EXPECT_EQ(r.unsteady, 0); // ±2 % is steady
}

INSTANTIATE_TEST_SUITE_P(Traverses, WorkedExamples, testing::ValuesIn(Examples),
                         [](const testing::TestParamInfo<WorkedExample>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
