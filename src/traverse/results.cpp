#include "traverse/results.h"

#include "meter/numbertext.h"
#include "platform/text/rounding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

std::optional<VelocityUnit> velocityUnitFromText(std::string_view text)
{
    if (text == "m/s")
        return VelocityUnit::MetresPerSecond;
    if (text == "km/h")
        return VelocityUnit::KilometresPerHour;
    if (text == "mil/h")
        return VelocityUnit::MilesPerHour;
    if (text == "ft/m")
        return VelocityUnit::FeetPerMinute;
    if (text == "ft/s")
        return VelocityUnit::FeetPerSecond;
    if (text == "knots")
        return VelocityUnit::Knots;
    return std::nullopt;
}

const char* velocityUnitText(VelocityUnit unit)
{
    switch (unit) {
    case VelocityUnit::MetresPerSecond: return "m/s";
    case VelocityUnit::KilometresPerHour: return "km/h";
    case VelocityUnit::MilesPerHour: return "mil/h";
    case VelocityUnit::FeetPerMinute: return "ft/m";
    case VelocityUnit::FeetPerSecond: return "ft/s";
    case VelocityUnit::Knots: return "knots";
    }
    return "";
}

double toMetresPerSecond(double v, VelocityUnit unit)
{
    switch (unit) {
    case VelocityUnit::MetresPerSecond: return v;
    case VelocityUnit::KilometresPerHour: return v / 3.6;
    case VelocityUnit::MilesPerHour: return v * 1609.344 / 3600;
    case VelocityUnit::FeetPerMinute: return v * 0.3048 / 60;
    case VelocityUnit::FeetPerSecond: return v * 0.3048;
    case VelocityUnit::Knots: return v * 1852 / 3600;
    }
    return v;
}

DwellStats dwellStats(std::span<const double> readings)
{
    DwellStats s;
    s.count = int(readings.size());
    if (readings.empty())
        return s;
    const auto [lo, hi] = std::minmax_element(readings.begin(), readings.end());
    s.min = *lo;
    s.max = *hi;
    s.mean = std::accumulate(readings.begin(), readings.end(), 0.0) / double(s.count);
    if (s.count > 1) {
        double squares = 0;
        for (double r : readings)
            squares += (r - s.mean) * (r - s.mean);
        s.sd = std::sqrt(squares / double(s.count - 1));
    }
    s.cv = s.mean != 0 ? s.sd / std::fabs(s.mean) : 0;
    return s;
}

std::optional<double> airTemperatureOf(std::string_view t)
{
    // The line starts with one space for an air temperature, "DP" or "WB"
    // for the others, nothing for a kind the meter does not name.
    if (t.empty() || t.front() != ' ')
        return std::nullopt;
    t.remove_prefix(1);
    std::string number;
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-')
        number += t[i++];
    bool digits = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            number += c;
            digits = true;
        } else if (c == '.' || c == ',') {
            number += '.';
        } else {
            break;
        }
    }
    if (!digits)
        return std::nullopt;
    // from_chars, not strtod: the C library's numeric locale (which Qt sets
    // from the environment) would stop at the period under German settings.
    double value = 0;
    if (std::from_chars(number.data(), number.data() + number.size(), value).ec != std::errc())
        return std::nullopt;
    const std::string_view unit = t.substr(i);
    if (unit.starts_with("°C"))
        return value;
    if (unit.starts_with("°F"))
        return (value - 32) * 5 / 9;
    return std::nullopt;
}

const char* flowUnitText(FlowUnit unit)
{
    switch (unit) {
    case FlowUnit::CubicMetresPerSecond: return "m³/s";
    case FlowUnit::CubicMetresPerHour: return "m³/h";
    case FlowUnit::LitresPerSecond: return "L/s";
    case FlowUnit::CubicFeetPerMinute: return "CFM";
    }
    return "";
}

double toCubicMetresPerSecond(double flow, FlowUnit unit)
{
    switch (unit) {
    case FlowUnit::CubicMetresPerSecond: return flow;
    case FlowUnit::CubicMetresPerHour: return flow / 3600;
    case FlowUnit::LitresPerSecond: return flow / 1000;
    case FlowUnit::CubicFeetPerMinute: return flow * CubicMetresPerSecondPerCfm;
    }
    return flow;
}

double FlowRates::in(FlowUnit unit) const
{
    switch (unit) {
    case FlowUnit::CubicMetresPerSecond: return m3_per_s;
    case FlowUnit::CubicMetresPerHour: return m3_per_h;
    case FlowUnit::LitresPerSecond: return l_per_s;
    case FlowUnit::CubicFeetPerMinute: return cfm;
    }
    return m3_per_s;
}

FlowRates flowRates(double q)
{
    return {q, q * 3600, q * 1000, q / CubicMetresPerSecondPerCfm};
}

double pressureAtElevation(double metres)
{
    return StandardPressureKPa * std::pow(1 - 2.25577e-5 * metres, 5.2559);
}

double airDensity(double pressure_kpa, double celsius)
{
    constexpr double R = 287.042;
    return pressure_kpa * 1000 / (R * (celsius + 273.15));
}

namespace {

// A figure of the density line, rounded to the given decimals.
std::string figure(double x, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return numberText(roundHalfEven(x * scale) / scale);
}

} // namespace

TraverseResults computeResults(std::span<const PointResult> points, const ResultInputs& in)
{
    TraverseResults r;
    std::vector<double> means;
    double temperature_sum = 0;
    int temperatures = 0;
    for (const PointResult& p : points) {
        switch (p.state) {
        case PointState::Pending: ++r.pending; continue;
        case PointState::Skipped: ++r.skipped; continue;
        case PointState::Taken: break;
        }
        ++r.taken;
        if (p.unsteady)
            ++r.unsteady;
        means.push_back(p.stats.mean);
        if (p.temperature_c) {
            temperature_sum += *p.temperature_c;
            ++temperatures;
        }
    }
    if (means.empty())
        return r;

    const double average = std::accumulate(means.begin(), means.end(), 0.0) / double(means.size());
    r.average = average;
    r.average_m_s = toMetresPerSecond(average, in.unit);
    const double q = *r.average_m_s * in.area_m2;
    r.flow = flowRates(q);

    if (average > 0) {
        const auto [lo, hi] = std::minmax_element(means.begin(), means.end());
        r.lowest_percent = *lo / average * 100;
        r.highest_percent = *hi / average * 100;
        const auto within = std::count_if(means.begin(), means.end(), [&](double m) {
            // Inclusive, with room for the rounding of a reading that lies
            // on the limit.
            return std::fabs(m - average) <= 0.2 * average * (1 + 1e-12);
        });
        r.within_20_percent = double(within) / double(means.size()) * 100;
    }

    if (in.design && in.design->flow > 0) {
        const double design = toCubicMetresPerSecond(in.design->flow, in.design->unit);
        r.design_percent = q / design * 100;
        r.within_tolerance = std::fabs(*r.design_percent - 100) <= in.design->tolerance_percent * (1 + 1e-12);
    }

    if (temperatures > 0)
        r.temperature_c = temperature_sum / temperatures;
    if (in.ambient.pressure_kpa)
        r.pressure_kpa = *in.ambient.pressure_kpa;
    else if (in.ambient.elevation_m)
        r.pressure_kpa = pressureAtElevation(*in.ambient.elevation_m);

    if (!r.pressure_kpa) {
        r.density_text = "No standard-air flow: no barometric pressure or elevation given.";
    } else if (!r.temperature_c) {
        r.density_text = "No standard-air flow: the meter sent no air temperature "
                         "(a dew point or wet-bulb temperature is not the air's).";
    } else {
        r.density = airDensity(*r.pressure_kpa, *r.temperature_c);
        r.standard_flow = flowRates(q * *r.density / StandardAirDensity);
        r.density_text = "Air " + figure(*r.density, 3) + " kg/m³ (" + figure(*r.pressure_kpa, 3) + " kPa, "
                         + figure(*r.temperature_c, 1) + " °C, dry); " + StandardAirText + ".";
    }
    return r;
}
