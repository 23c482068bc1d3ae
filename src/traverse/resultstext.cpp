#include "traverse/resultstext.h"

#include "meter/numbertext.h"

#include <cmath>

std::string roundedText(double x, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return numberText(std::nearbyint(x * scale) / scale);
}

namespace {

std::string percent(double x)
{
    return roundedText(x, 1) + " %";
}

std::string flows(const FlowRates& f, const std::vector<FlowUnit>& shown)
{
    std::string out;
    for (FlowUnit u : shown) {
        if (!out.empty())
            out += " · ";
        out += flowText(f.in(u), u);
    }
    return out;
}

} // namespace

std::string velocityText(double v, VelocityUnit unit)
{
    return velocityFigure(v, unit) + " " + velocityUnitText(unit);
}

std::string velocityFigure(double v, VelocityUnit unit)
{
    return roundedText(v, unit == VelocityUnit::FeetPerMinute ? 0 : 2);
}

std::string flowText(double flow, FlowUnit unit)
{
    int decimals = 0;
    if (unit == FlowUnit::CubicMetresPerSecond)
        decimals = 3;
    else if (unit == FlowUnit::LitresPerSecond)
        decimals = 1;
    return roundedText(flow, decimals) + " " + flowUnitText(unit);
}

std::vector<std::string> resultLines(const TraverseResults& r, VelocityUnit unit, const std::vector<FlowUnit>& shown,
                                     const std::optional<DesignFlow>& design)
{
    std::vector<std::string> lines;
    const int all = r.taken + r.skipped + r.pending;
    std::string points = "Points: " + std::to_string(r.taken) + " of " + std::to_string(all) + " taken";
    if (r.skipped > 0)
        points += ", " + std::to_string(r.skipped) + " skipped";
    if (r.unsteady > 0)
        points += ", " + std::to_string(r.unsteady) + " unsteady";
    lines.push_back(points);
    if (!r.average)
        return lines;
    lines.push_back("Average velocity: " + velocityText(*r.average, unit));
    if (!shown.empty())
        lines.push_back("Flow: " + flows(*r.flow, shown));
    if (r.lowest_percent)
        lines.push_back("Uniformity: lowest " + percent(*r.lowest_percent) + ", highest " + percent(*r.highest_percent)
                        + " of the average; " + percent(*r.within_20_percent) + " of the points within ±20 %");
    if (r.design_percent && design)
        lines.push_back("Design " + flowText(design->flow, design->unit) + ": " + percent(*r.design_percent)
                        + (*r.within_tolerance ? ", within ±" : ", OUTSIDE ±") + roundedText(design->tolerance_percent, 1)
                        + " %");
    if (r.standard_flow && !shown.empty())
        lines.push_back("At standard air: " + flows(*r.standard_flow, shown));
    if (!r.density_text.empty())
        lines.push_back(r.density_text);
    return lines;
}
