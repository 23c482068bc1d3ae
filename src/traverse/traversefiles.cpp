#include "traverse/traversefiles.h"

#include "meter/numbertext.h"
#include "platform/text/codepage.h"
#include "traverse/resultstext.h"

#include <array>

namespace {

constexpr const char* LineEnd = "\r\n";
constexpr FlowUnit AllFlowUnits[4] = {FlowUnit::CubicMetresPerSecond, FlowUnit::CubicMetresPerHour,
                                      FlowUnit::LitresPerSecond, FlowUnit::CubicFeetPerMinute};

TraverseCell text(std::string t, bool heading = false)
{
    return {TraverseCell::Kind::Text, std::move(t), 0, heading};
}

TraverseCell number(double x)
{
    return {TraverseCell::Kind::Number, {}, x, false};
}

TraverseCell empty()
{
    return {};
}

std::string in(const std::string& what, const std::string& unit)
{
    return what + " (" + unit + ")";
}

std::optional<std::string> converted(const std::string& utf8, std::string* reason)
{
    std::optional<std::string> bytes = toAnsiCodePage(utf8);
    if (!bytes && reason)
        *reason = "its text cannot be converted to this computer's code page";
    return bytes;
}

// A column of the text report's table: its items padded to the width, the
// last one not.
void column(std::string& line, const std::string& item, std::size_t width)
{
    line += item;
    if (item.size() < width)
        line.append(width - item.size(), ' ');
    else
        line += ' ';
}

} // namespace

TraverseRows traverseRows(const TraverseRecord& t)
{
    const CrossSection& s = t.setup.section;
    const std::string v = velocityUnitText(t.unit);
    const TraverseResults& r = t.results;
    TraverseRows rows;
    rows.push_back({text(TraverseReportTitle, true)});
    rows.push_back({text("Label"), text(t.setup.label)});
    rows.push_back({text("Date"), text(t.date)});
    rows.push_back({text("Method"), text(methodText(t.setup, t.layout))});
    rows.push_back({text("Cross-section"), text(shapeText(s))});
    rows.push_back({text("Area (m²)"), number(areaSquareMetres(s))});
    rows.push_back({text("Area (ft²)"), number(areaSquareFeet(s))});
    rows.push_back({text("Serial number"), text(t.header.serial_number)});
    rows.push_back({text("Calibration date"), text(t.header.calibration_date)});
    rows.push_back({text("Technician"), text(t.header.technician)});
    rows.emplace_back();

    rows.push_back({text("Points"), number(double(t.layout.points.size()))});
    rows.push_back({text("Points taken"), number(r.taken)});
    rows.push_back({text("Points skipped"), number(r.skipped)});
    rows.push_back({text("Points unsteady"), number(r.unsteady)});
    if (r.average)
        rows.push_back({text(in("Average velocity", v)), number(*r.average)});
    if (r.flow)
        for (FlowUnit u : AllFlowUnits)
            rows.push_back({text(in("Flow", flowUnitText(u))), number(r.flow->in(u))});
    if (r.lowest_percent) {
        rows.push_back({text("Lowest point (% of the average)"), number(*r.lowest_percent)});
        rows.push_back({text("Highest point (% of the average)"), number(*r.highest_percent)});
        rows.push_back({text("Points within ±20 % of the average (%)"), number(*r.within_20_percent)});
    }
    if (t.setup.design) {
        rows.push_back({text(in("Design flow", flowUnitText(t.setup.design->unit))), number(t.setup.design->flow)});
        rows.push_back({text("Tolerance (± %)"), number(t.setup.design->tolerance_percent)});
        if (r.design_percent) {
            rows.push_back({text("Measured flow (% of design)"), number(*r.design_percent)});
            rows.push_back({text("Within tolerance"), text(*r.within_tolerance ? "yes" : "no")});
        }
    }
    if (r.temperature_c)
        rows.push_back({text("Air temperature (°C)"), number(*r.temperature_c)});
    if (r.pressure_kpa)
        rows.push_back({text("Barometric pressure (kPa)"), number(*r.pressure_kpa)});
    if (r.density)
        rows.push_back({text("Air density (kg/m³)"), number(*r.density)});
    if (r.standard_flow)
        for (FlowUnit u : AllFlowUnits)
            rows.push_back({text(in("Flow at standard air", flowUnitText(u))), number(r.standard_flow->in(u))});
    if (!r.density_text.empty())
        rows.push_back({text("Densities"), text(r.density_text)});
    rows.emplace_back();

    const std::string length = unitSymbol(s.unit);
    rows.push_back({text("Point", true), text("Line", true), text(in("Depth", length), true),
                    text(in("Line offset", s.shape == Shape::Round ? std::string("°") : length), true),
                    text(in("Mean", v), true), text(in("Min", v), true), text(in("Max", v), true),
                    text(in("SD", v), true), text("Count", true), text("CV (%)", true), text("State", true),
                    text("Samples", true)});
    for (std::size_t i = 0; i < t.layout.points.size(); ++i) {
        const TraversePoint& p = t.layout.points[i];
        const PointResult none;
        const PointResult& pr = i < t.points.size() ? t.points[i] : none;
        std::vector<TraverseCell> row = {number(p.number), number(p.line), number(p.depth), number(p.line_offset)};
        if (pr.state == PointState::Taken) {
            for (double x : {pr.stats.mean, pr.stats.min, pr.stats.max, pr.stats.sd})
                row.push_back(number(x));
            row.push_back(number(pr.stats.count));
            row.push_back(number(pr.stats.cv * 100));
        } else {
            row.insert(row.end(), 6, empty());
        }
        row.push_back(text(pointStateText(pr)));
        row.push_back(text(sampleRunsText(pr.samples)));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<std::string> traverseTextReport(const TraverseRecord& t, std::string* reason)
{
    std::string out = TraverseReportTitle + LineEnd + LineEnd;
    for (const std::string& line : traverseFacts(t))
        out += line + LineEnd;
    out += LineEnd;
    for (const std::string& line : resultLines(t.results, t.unit, t.flow_units, t.setup.design))
        out += line + LineEnd;
    out += LineEnd;

    const std::string v = velocityUnitText(t.unit);
    constexpr std::array<std::size_t, 9> Widths = {6, 5, 10, 11, 10, 10, 10, 6, 10};
    const std::array<std::string, 10> headings = {
        "Point", "Line", std::string("Depth ") + unitSymbol(t.setup.section.unit), "Mean " + v, "Min", "Max", "SD",
        "n", "State", "Samples"};
    std::string line;
    for (std::size_t c = 0; c < Widths.size(); ++c)
        column(line, headings[c], Widths[c]);
    out += line + headings[9] + LineEnd;
    for (std::size_t i = 0; i < t.layout.points.size(); ++i) {
        const TraversePoint& p = t.layout.points[i];
        const PointResult none;
        const PointResult& r = i < t.points.size() ? t.points[i] : none;
        const bool taken = r.state == PointState::Taken;
        auto figure = [&](double x) { return taken ? velocityFigure(x, t.unit) : std::string(); };
        const std::array<std::string, 9> cells = {
            std::to_string(p.number), std::to_string(p.line), depthText(p.depth, t.setup.section.unit),
            figure(r.stats.mean),     figure(r.stats.min),    figure(r.stats.max),
            figure(r.stats.sd),       taken ? std::to_string(r.stats.count) : std::string(), pointStateText(r)};
        line.clear();
        for (std::size_t c = 0; c < Widths.size(); ++c)
            column(line, cells[c], Widths[c]);
        line += sampleRunsText(r.samples);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + LineEnd;
    }
    return converted(out, reason);
}

std::optional<std::string> traverseCsvFile(const TraverseRecord& t, std::string* reason)
{
    std::string out;
    for (const std::vector<TraverseCell>& row : traverseRows(t)) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0)
                out += ',';
            const TraverseCell& cell = row[c];
            if (cell.kind == TraverseCell::Kind::Number) {
                out += numberTextWithPoint(cell.number);
            } else if (cell.kind == TraverseCell::Kind::Text) {
                // Quotes in a text are doubled, as a CSV reader undoes.
                out += '"';
                for (char ch : cell.text) {
                    if (ch == '"')
                        out += '"';
                    out += ch;
                }
                out += '"';
            }
        }
        out += LineEnd;
    }
    return converted(out, reason);
}
