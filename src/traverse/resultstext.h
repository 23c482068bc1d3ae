#pragma once

// The results of a traverse as the window shows them and a report prints
// them, line by line, in the user's number format.

#include "traverse/results.h"

#include <string>
#include <vector>

// A figure rounded to so many decimals, in the user's number format.
std::string roundedText(double x, int decimals);
// A velocity in its unit: feet per minute whole, the others to two decimals.
std::string velocityText(double v, VelocityUnit unit);
// The same figure without its unit (a table's cell under a heading that says it).
std::string velocityFigure(double v, VelocityUnit unit);
// A flow: m³/s to three decimals, L/s to one, m³/h and CFM whole.
std::string flowText(double flow, FlowUnit unit);

// "4.8 m/s"-style lines: points, average, flow (the units chosen), uniformity,
// design, standard air.
std::vector<std::string> resultLines(const TraverseResults& r, VelocityUnit unit, const std::vector<FlowUnit>& shown,
                                     const std::optional<DesignFlow>& design);
