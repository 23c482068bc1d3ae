#pragma once

// What a traverse's points add up to: each point's dwell statistics, the
// average velocity, the air flow in four units, the uniformity, the share of
// the design flow and the flow at standard air.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The meter's velocity units, by their texts in a reading.
enum class VelocityUnit { MetresPerSecond, KilometresPerHour, MilesPerHour, FeetPerMinute, FeetPerSecond, Knots };

std::optional<VelocityUnit> velocityUnitFromText(std::string_view text);
const char* velocityUnitText(VelocityUnit unit);
double toMetresPerSecond(double velocity, VelocityUnit unit);

struct DwellStats {
    int count = 0;
    double mean = 0;
    double min = 0;
    double max = 0;
    double sd = 0; // the sample standard deviation (n − 1); 0 for one reading
    double cv = 0; // sd / mean, as a fraction; 0 when the mean is 0
};

DwellStats dwellStats(std::span<const double> readings);

inline constexpr double DefaultUnsteadyLimitPercent = 10;

enum class PointState { Pending, Taken, Skipped };

struct PointResult {
    PointState state = PointState::Pending;
    DwellStats stats;
    bool unsteady = false;
    std::vector<std::int32_t> samples; // the sample numbers averaged
    // The mean air temperature of the readings that sent one (not a dew point
    // or a wet-bulb temperature), °C.
    std::optional<double> temperature_c;
};

// The air temperature in °C of a reading's temperature and humidity line, or
// none when the line shows a dew point ("DP"), a wet-bulb temperature ("WB")
// or no usable temperature. Both decimal separators are read.
std::optional<double> airTemperatureOf(std::string_view trh_text);

enum class FlowUnit { CubicMetresPerSecond, CubicMetresPerHour, LitresPerSecond, CubicFeetPerMinute };

inline constexpr double CubicMetresPerSecondPerCfm = 0.3048 * 0.3048 * 0.3048 / 60;

const char* flowUnitText(FlowUnit unit); // "m³/s", "m³/h", "L/s", "CFM"
double toCubicMetresPerSecond(double flow, FlowUnit unit);

struct FlowRates {
    double m3_per_s = 0;
    double m3_per_h = 0;
    double l_per_s = 0;
    double cfm = 0;
    double in(FlowUnit unit) const;
};

FlowRates flowRates(double m3_per_s);

// Standard air: dry air at 20 °C and 101.325 kPa, 1.204 kg/m³ (ASHRAE's
// standard air). The flow at standard air carries the same mass as the
// actual flow: Q_std = Q × ρ / 1.204.
inline constexpr double StandardAirDensity = 1.204;
inline constexpr const char* StandardAirText = "standard air 1.204 kg/m³ (dry air, 20 °C, 101.325 kPa)";
inline constexpr double StandardPressureKPa = 101.325;

// The barometric pressure at an elevation in metres, by the standard
// atmosphere as ASHRAE Handbook—Fundamentals (Psychrometrics) gives it:
// p = 101.325 (1 − 2.25577e-5 Z)^5.2559 kPa.
double pressureAtElevation(double metres);

// The density of dry air, ρ = p / (R T), R = 287.042 J/(kg·K) (ASHRAE
// Handbook—Fundamentals, Psychrometrics); 1.2042 kg/m³ at standard air.
double airDensity(double pressure_kpa, double celsius);

struct DesignFlow {
    double flow = 0;
    FlowUnit unit = FlowUnit::CubicMetresPerSecond;
    double tolerance_percent = 10;
};

// The barometric pressure in kPa, or the elevation in metres (which gives the
// pressure), or neither.
struct Ambient {
    std::optional<double> pressure_kpa;
    std::optional<double> elevation_m;
};

struct ResultInputs {
    double area_m2 = 0;
    VelocityUnit unit = VelocityUnit::MetresPerSecond;
    std::optional<DesignFlow> design;
    Ambient ambient;
};

struct TraverseResults {
    int taken = 0;
    int skipped = 0;
    int pending = 0;
    int unsteady = 0;
    // All below only once a point is taken.
    std::optional<double> average;      // the arithmetic mean of the point means, in the readings' unit
    std::optional<double> average_m_s;
    std::optional<FlowRates> flow;
    std::optional<double> lowest_percent;  // lowest point mean as % of the average
    std::optional<double> highest_percent;
    std::optional<double> within_20_percent; // share of points within ±20 % of the average, %
    std::optional<double> design_percent;    // measured flow as % of the design flow
    std::optional<bool> within_tolerance;
    std::optional<double> temperature_c;     // mean of the points' air temperatures
    std::optional<double> pressure_kpa;
    std::optional<double> density;           // of the air measured, kg/m³
    std::optional<FlowRates> standard_flow;
    std::string density_text;                // which densities, for the results and the report
};

// Skipped and pending points are never averaged.
TraverseResults computeResults(std::span<const PointResult> points, const ResultInputs& inputs);
