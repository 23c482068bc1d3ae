#include "traverse/positions.h"

#include "meter/numbertext.h"
#include "platform/text/rounding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

// Log-Tchebycheff positions, fractions of the side or diameter from the inner
// wall, as ASHRAE Handbook—Fundamentals (chapter "Measurement and
// Instruments", the duct traverse tables for rectangular and round ducts)
// and ISO 3966 (velocity-area method) publish them. Copies of these tables in
// circulation carry misprints (0.32 for 0.032 in the 6-point row, 0.981 for
// 0.979 in the 8-point row); every row is symmetric, x and 1 − x, which the
// tests hold each row to.
constexpr std::array<double, 5> LogTRect5 = {0.074, 0.288, 0.500, 0.712, 0.926};
constexpr std::array<double, 6> LogTRect6 = {0.061, 0.235, 0.437, 0.563, 0.765, 0.939};
constexpr std::array<double, 7> LogTRect7 = {0.053, 0.203, 0.366, 0.500, 0.634, 0.797, 0.947};

constexpr std::array<double, 6> LogTRound6 = {0.032, 0.135, 0.321, 0.679, 0.865, 0.968};
constexpr std::array<double, 8> LogTRound8 = {0.021, 0.117, 0.184, 0.345, 0.655, 0.816, 0.883, 0.979};
constexpr std::array<double, 10> LogTRound10 = {0.019, 0.077, 0.153, 0.217, 0.361,
                                                0.639, 0.783, 0.847, 0.923, 0.981};

constexpr double InchesPerMetre = 1 / MetresPerInch;

double inches(double side, LengthUnit unit)
{
    return side * metresPer(unit) * InchesPerMetre;
}

// Sides measured in whole units of the other system (762 mm is 30 in) must
// not fall on the wrong side of a limit through the conversion.
constexpr double Slack = 1e-9;

int countOfParts(double side, LengthUnit unit, double most_mm, double most_in)
{
    const double most = unit == LengthUnit::Inch ? most_in : most_mm;
    return int(std::ceil(side / most - Slack));
}

} // namespace

std::span<const double> logTchebycheffRectangular(int lines)
{
    switch (lines) {
    case 5: return LogTRect5;
    case 6: return LogTRect6;
    case 7: return LogTRect7;
    default: return {};
    }
}

std::span<const double> logTchebycheffRound(int points_per_diameter)
{
    switch (points_per_diameter) {
    case 6: return LogTRound6;
    case 8: return LogTRound8;
    case 10: return LogTRound10;
    default: return {};
    }
}

std::vector<double> equalAreaRound(int points_per_diameter)
{
    std::vector<double> out;
    if (points_per_diameter < 2 || points_per_diameter % 2 != 0)
        return out;
    // n annuli of equal area; the i-th (from the centre) spans radii
    // sqrt((i-1)/n) to sqrt(i/n) of R, and the circle of radius
    // sqrt((2i-1)/(2n)) R halves it.
    const int n = points_per_diameter / 2;
    out.resize(std::size_t(points_per_diameter));
    for (int i = 1; i <= n; ++i) {
        const double r = std::sqrt(double(2 * i - 1) / double(2 * n)); // of the radius
        const double near_wall = (1 - r) / 2;                            // of the diameter
        out[std::size_t(n - i)] = near_wall;
        out[std::size_t(n + i - 1)] = 1 - near_wall;
    }
    return out;
}

std::vector<double> equalParts(int n)
{
    std::vector<double> out;
    for (int i = 0; i < n; ++i)
        out.push_back((i + 0.5) / n);
    return out;
}

int logTchebycheffLinesFor(double side, LengthUnit unit)
{
    const double in = inches(side, unit);
    if (in < 30 - Slack)
        return 5;
    if (in <= 36 + Slack)
        return 6;
    return 7;
}

int equalAreaLinesFor(double side, LengthUnit unit)
{
    return std::clamp(countOfParts(side, unit, 150, 6), 4, 8);
}

int faceCellsFor(double side, LengthUnit unit)
{
    return std::max(2, countOfParts(side, unit, 300, 12));
}

namespace {

constexpr int MostFaceCells = 20;
constexpr int MostEqualAreaPoints = 64;
constexpr int MostEqualAreaRoundPoints = 24;

TraverseLayout refused(std::string why)
{
    TraverseLayout layout;
    layout.problem = std::move(why);
    return layout;
}

std::string sideName(bool across)
{
    return across ? "width" : "height";
}

// The grid of a rectangle or a face: lines across the width at `across`,
// points down the height at `down`.
TraverseLayout grid(const CrossSection& s, const std::vector<double>& across, const std::vector<double>& down)
{
    TraverseLayout layout;
    layout.lines = int(across.size());
    layout.points_per_line = int(down.size());
    int number = 0;
    for (std::size_t i = 0; i < across.size(); ++i) {
        for (std::size_t j = 0; j < down.size(); ++j) {
            TraversePoint p;
            p.number = ++number;
            p.line = int(i) + 1;
            p.index_on_line = int(j) + 1;
            p.depth = down[j] * s.height;
            p.line_offset = across[i] * s.width;
            p.u = across[i];
            p.v = down[j];
            layout.points.push_back(p);
        }
    }
    return layout;
}

TraverseLayout roundDuct(const CrossSection& s, const std::vector<double>& along, int diameters)
{
    TraverseLayout layout;
    layout.lines = diameters;
    layout.points_per_line = int(along.size());
    int number = 0;
    for (int k = 0; k < diameters; ++k) {
        // The first diameter is entered from the top; the others turn
        // clockwise from it by 180° / diameters.
        const double degrees = 180.0 * k / diameters;
        const double a = degrees * std::numbers::pi / 180;
        const double port_u = 0.5 + 0.5 * std::sin(a);
        const double port_v = 0.5 - 0.5 * std::cos(a);
        for (std::size_t j = 0; j < along.size(); ++j) {
            TraversePoint p;
            p.number = ++number;
            p.line = k + 1;
            p.index_on_line = int(j) + 1;
            p.depth = along[j] * s.diameter;
            p.line_offset = degrees;
            p.u = port_u - along[j] * std::sin(a);
            p.v = port_v + along[j] * std::cos(a);
            layout.points.push_back(p);
        }
    }
    return layout;
}

std::string lengthText(double length, LengthUnit unit)
{
    return depthText(length, unit) + " " + unitSymbol(unit);
}

} // namespace

TraverseLayout planTraverse(const CrossSection& s, const PlanChoice& c)
{
    if (std::string why = crossSectionProblem(s); !why.empty())
        return refused(why);

    if (s.shape == Shape::Round) {
        if (c.diameters != 2 && c.diameters != 3)
            return refused("A round duct is traversed on 2 diameters at 90° or 3 at 60°.");
        if (c.method == Method::LogTchebycheff) {
            const std::span<const double> t = logTchebycheffRound(c.points_per_diameter);
            if (t.empty())
                return refused("The log-Tchebycheff rule for round ducts has 6, 8 or 10 points per diameter.");
            return roundDuct(s, std::vector<double>(t.begin(), t.end()), c.diameters);
        }
        if (c.method == Method::EqualArea) {
            if (c.points_per_diameter < 4 || c.points_per_diameter > MostEqualAreaRoundPoints
                || c.points_per_diameter % 2 != 0)
                return refused("The equal-area rule for round ducts takes an even number of 4 to 24 points per diameter.");
            return roundDuct(s, equalAreaRound(c.points_per_diameter), c.diameters);
        }
        return refused("A round duct is traversed by the log-Tchebycheff or the equal-area rule.");
    }

    if (s.shape == Shape::Face) {
        if (c.method != Method::FaceGrid)
            return refused("A face is measured on a grid of equal cells.");
        const int across = c.lines > 0 ? c.lines : faceCellsFor(s.width, s.unit);
        const int down = c.points_per_line > 0 ? c.points_per_line : faceCellsFor(s.height, s.unit);
        if (across > MostFaceCells || down > MostFaceCells)
            return refused("A face grid has at most 20 cells a side.");
        return grid(s, equalParts(across), equalParts(down));
    }

    if (c.method == Method::LogTchebycheff) {
        const int across = c.lines > 0 ? c.lines : logTchebycheffLinesFor(s.width, s.unit);
        const int down = c.points_per_line > 0 ? c.points_per_line : logTchebycheffLinesFor(s.height, s.unit);
        const std::pair<int, double> sides[] = {{across, s.width}, {down, s.height}};
        for (int k = 0; k < 2; ++k) {
            const auto [count, side] = sides[k];
            if (logTchebycheffRectangular(count).empty())
                return refused("The log-Tchebycheff rule for rectangular ducts has 5, 6 or 7 traverse lines a side.");
            const int least = logTchebycheffLinesFor(side, s.unit);
            if (count < least)
                return refused("A " + sideName(k == 0) + " of " + lengthText(side, s.unit) + " needs at least "
                               + std::to_string(least) + " traverse lines.");
        }
        const std::span<const double> a = logTchebycheffRectangular(across);
        const std::span<const double> d = logTchebycheffRectangular(down);
        return grid(s, std::vector<double>(a.begin(), a.end()), std::vector<double>(d.begin(), d.end()));
    }

    if (c.method == Method::EqualArea) {
        const int across = c.lines > 0 ? c.lines : equalAreaLinesFor(s.width, s.unit);
        const int down = c.points_per_line > 0 ? c.points_per_line : equalAreaLinesFor(s.height, s.unit);
        const std::pair<int, double> sides[] = {{across, s.width}, {down, s.height}};
        for (int k = 0; k < 2; ++k) {
            const auto [count, side] = sides[k];
            const int least = equalAreaLinesFor(side, s.unit);
            if (count < least)
                return refused("A " + sideName(k == 0) + " of " + lengthText(side, s.unit) + " needs at least "
                               + std::to_string(least) + " traverse lines.");
        }
        if (across * down > MostEqualAreaPoints)
            return refused("The equal-area rule takes at most 64 points.");
        return grid(s, equalParts(across), equalParts(down));
    }

    return refused("A rectangular duct is traversed by the log-Tchebycheff or the equal-area rule.");
}

std::string depthText(double depth, LengthUnit unit)
{
    if (unit == LengthUnit::Inch)
        return numberText(roundHalfEven(depth * 100) / 100.0);
    return numberText(roundHalfEven(depth));
}

std::string pointAnnouncement(const TraverseLayout& layout, int index, LengthUnit unit)
{
    if (index < 0 || index >= int(layout.points.size()))
        return {};
    const TraversePoint& p = layout.points[std::size_t(index)];
    return "Point " + std::to_string(p.number) + " of " + std::to_string(layout.points.size()) + ", line "
           + std::to_string(p.line) + ", " + depthText(p.depth, unit) + " " + unitSymbol(unit) + " from the wall";
}
