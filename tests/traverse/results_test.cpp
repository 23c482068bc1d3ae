#include "traverse/results.h"

#include "support/commalocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(TraverseStats, DwellStatistics)
{
    const std::vector<double> three = {5, 6, 7};
    const DwellStats s = dwellStats(three);
    EXPECT_EQ(s.count, 3);
    EXPECT_DOUBLE_EQ(s.mean, 6);
    EXPECT_DOUBLE_EQ(s.min, 5);
    EXPECT_DOUBLE_EQ(s.max, 7);
    EXPECT_DOUBLE_EQ(s.sd, 1); // sqrt((1 + 0 + 1) / 2)
    EXPECT_DOUBLE_EQ(s.cv, 1.0 / 6);

    const std::vector<double> one = {4.2};
    EXPECT_EQ(dwellStats(one).sd, 0);
    EXPECT_EQ(dwellStats(one).cv, 0);
    EXPECT_EQ(dwellStats(std::vector<double>{}).count, 0);
    EXPECT_EQ(dwellStats(std::vector<double>{0, 0}).cv, 0); // no division by a zero mean
}

TEST(TraverseStats, VelocityUnitsOfTheMeter)
{
    const struct {
        const char* text;
        double value, m_s;
    } cases[] = {
        {"m/s", 2.5, 2.5},
        {"km/h", 36, 10},
        {"mil/h", 1, 0.44704},
        {"ft/m", 196.850394, 1},
        {"ft/s", 1, 0.3048},
        {"knots", 1, 0.514444},
    };
    for (const auto& c : cases) {
        const auto unit = velocityUnitFromText(c.text);
        ASSERT_TRUE(unit) << c.text;
        EXPECT_STREQ(velocityUnitText(*unit), c.text);
        EXPECT_NEAR(toMetresPerSecond(c.value, *unit), c.m_s, 1e-6) << c.text;
    }
    EXPECT_FALSE(velocityUnitFromText("CFM"));
    EXPECT_FALSE(velocityUnitFromText(""));
}

TEST(TraverseStats, AirTemperatureOnlyFromAPlainTemperature)
{
    const struct {
        const char* line;
        std::optional<double> celsius;
    } cases[] = {
        {" 25.3°C 45.5%", 25.3},
        {" 77°F 50%", 25},
        {" -10°C 30%", -10},
        {" 21,5°C 40%", 21.5}, // a comma as the decimal separator
        {"DP12.1°C 45%", std::nullopt},
        {"WB18°C 45%", std::nullopt},
        {"25.3°C 45%", std::nullopt}, // a kind the meter does not name
        {" 25.3 45.5%", std::nullopt}, // no unit
        {" 0 0%", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<double> t = airTemperatureOf(c.line);
        ASSERT_EQ(t.has_value(), c.celsius.has_value()) << c.line;
        if (t) {
            EXPECT_NEAR(*t, *c.celsius, 1e-9) << c.line;
        }
    }
}

// Qt sets the C library's numeric locale from the environment: a German
// one must not cut 21.5 to 21.
TEST(TraverseStats, AirTemperatureWhateverTheCLibrarysLocale)
{
    CommaNumericLocale comma;
    if (!comma.active())
        GTEST_SKIP() << comma.why();
    EXPECT_EQ(airTemperatureOf(" 21.5°C 40%"), 21.5);
    EXPECT_EQ(airTemperatureOf(" 21,5°C 40%"), 21.5);
}

// Typed from ASHRAE Handbook—Fundamentals, Psychrometrics, the table of the
// standard atmosphere: pressure in kPa at the elevation.
TEST(TraverseStats, PressureAtElevationAndDensity)
{
    const std::pair<double, double> atmosphere[] = {
        {0, 101.325}, {500, 95.461}, {1000, 89.875}, {1500, 84.556}, {2000, 79.495},
    };
    for (auto [metres, kpa] : atmosphere)
        EXPECT_NEAR(pressureAtElevation(metres), kpa, 0.001) << metres;
    // Standard air: 101.325 kPa and 20 °C give ASHRAE's 1.204 kg/m³.
    EXPECT_NEAR(airDensity(101.325, 20), 1.204, 0.0005);
    // 84.556 kPa, 30 °C: 84556 / (287.042 × 303.15) = 0.97172 kg/m³.
    EXPECT_NEAR(airDensity(84.556, 30), 0.97172, 0.00001);
}

TEST(TraverseStats, FlowUnits)
{
    // 1 CFM = 0.3048³ / 60 m³/s = 0.000471947 m³/s.
    const FlowRates r = flowRates(1);
    EXPECT_DOUBLE_EQ(r.m3_per_h, 3600);
    EXPECT_DOUBLE_EQ(r.l_per_s, 1000);
    EXPECT_NEAR(r.cfm, 2118.880003, 1e-6);
    for (FlowUnit u : {FlowUnit::CubicMetresPerSecond, FlowUnit::CubicMetresPerHour, FlowUnit::LitresPerSecond,
                       FlowUnit::CubicFeetPerMinute})
        EXPECT_NEAR(toCubicMetresPerSecond(r.in(u), u), 1, 1e-12) << flowUnitText(u);
}

PointResult taken(double mean, std::optional<double> celsius = std::nullopt, bool unsteady = false)
{
    PointResult p;
    p.state = PointState::Taken;
    p.stats.count = 1;
    p.stats.mean = mean;
    p.unsteady = unsteady;
    p.temperature_c = celsius;
    return p;
}

PointResult skipped()
{
    PointResult p;
    p.state = PointState::Skipped;
    return p;
}

TEST(TraverseResults, SkippedAndPendingPointsAreNeverAveraged)
{
    // A skipped point that still held a mean (it was taken before being
    // skipped) must not count either.
    PointResult skipped_with_mean = skipped();
    skipped_with_mean.stats.mean = 100;
    const std::vector<PointResult> points = {taken(4), taken(6, std::nullopt, true), skipped_with_mean, PointResult{},
                                             taken(5)};
    ResultInputs in;
    in.area_m2 = 0.5;
    const TraverseResults r = computeResults(points, in);
    EXPECT_EQ(r.taken, 3);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(r.pending, 1);
    EXPECT_EQ(r.unsteady, 1);
    ASSERT_TRUE(r.average);
    EXPECT_DOUBLE_EQ(*r.average, 5); // (4 + 6 + 5) / 3
    EXPECT_DOUBLE_EQ(r.flow->m3_per_s, 2.5);
}

TEST(TraverseResults, NothingTakenGivesNoFigures)
{
    const std::vector<PointResult> points = {skipped(), PointResult{}};
    const TraverseResults r = computeResults(points, {});
    EXPECT_FALSE(r.average);
    EXPECT_FALSE(r.flow);
    EXPECT_FALSE(r.design_percent);
}

TEST(TraverseResults, DesignToleranceInsideOnItsEdgeAndOutside)
{
    // Average 2 m/s over 1 m² = 2 m³/s = 7200 m³/h.
    const std::vector<PointResult> points = {taken(2)};
    const struct {
        double design;
        FlowUnit unit;
        double tolerance;
        double percent;
        bool within;
    } cases[] = {
        {2, FlowUnit::CubicMetresPerSecond, 10, 100, true},
        {8000, FlowUnit::CubicMetresPerHour, 10, 90, true},   // 7200 / 8000: on the edge
        {8000, FlowUnit::CubicMetresPerHour, 5, 90, false},
        {1600, FlowUnit::LitresPerSecond, 10, 125, false},
        {4237.760007, FlowUnit::CubicFeetPerMinute, 10, 100, true}, // 2 m³/s in CFM
    };
    for (const auto& c : cases) {
        ResultInputs in;
        in.area_m2 = 1;
        in.design = DesignFlow{c.design, c.unit, c.tolerance};
        const TraverseResults r = computeResults(points, in);
        ASSERT_TRUE(r.design_percent);
        EXPECT_NEAR(*r.design_percent, c.percent, 1e-6) << c.design;
        EXPECT_EQ(*r.within_tolerance, c.within) << c.design;
    }
}

TEST(TraverseResults, StandardAirNeedsAPressureAndAnAirTemperature)
{
    ResultInputs in;
    in.area_m2 = 1;
    const std::vector<PointResult> no_temperature = {taken(2)};
    const std::vector<PointResult> with_temperature = {taken(2, 20), taken(2, 30)};

    EXPECT_FALSE(computeResults(with_temperature, in).standard_flow);
    EXPECT_EQ(computeResults(with_temperature, in).density_text,
              "No standard-air flow: no barometric pressure or elevation given.");

    in.ambient.pressure_kpa = 101.325;
    const TraverseResults dew = computeResults(no_temperature, in);
    EXPECT_FALSE(dew.standard_flow);
    EXPECT_NE(dew.density_text.find("dew point"), std::string::npos);

    // 101.325 kPa, 25 °C (the mean of 20 and 30): 101325 / (287.042 × 298.15)
    // = 1.18396 kg/m³; 2 m³/s × 1.18396 / 1.204 = 1.96671 m³/s.
    const TraverseResults r = computeResults(with_temperature, in);
    ASSERT_TRUE(r.standard_flow);
    EXPECT_NEAR(*r.temperature_c, 25, 1e-12);
    EXPECT_NEAR(*r.density, 1.18396, 0.00001);
    EXPECT_NEAR(r.standard_flow->m3_per_s, 1.96671, 0.00001);
    EXPECT_EQ(r.density_text,
              "Air 1.184 kg/m³ (101.325 kPa, 25 °C, dry); standard air 1.204 kg/m³ (dry air, 20 °C, 101.325 kPa).");

    // A given pressure wins over an elevation.
    in.ambient.elevation_m = 1500;
    EXPECT_NEAR(*computeResults(with_temperature, in).pressure_kpa, 101.325, 1e-12);
    in.ambient.pressure_kpa.reset();
    EXPECT_NEAR(*computeResults(with_temperature, in).pressure_kpa, 84.556, 0.001);
}

} // namespace
