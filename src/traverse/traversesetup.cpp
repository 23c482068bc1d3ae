#include "traverse/traversesetup.h"

#include "meter/numbertext.h"
#include "registry/cdoreg.h"

#include <charconv>
#include <cmath>
#include <variant>

namespace {

bool sameDesign(const std::optional<DesignFlow>& a, const std::optional<DesignFlow>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->flow == b->flow && a->unit == b->unit && a->tolerance_percent == b->tolerance_percent);
}

// Numbers are kept as texts with a period whatever the user's settings, so a
// change of those settings reads them back the same.
std::string text(double x)
{
    return numberTextWithPoint(x);
}

std::optional<double> number(const std::string& s)
{
    double x = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), x);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(x))
        return std::nullopt;
    return x;
}

template <typename E, std::size_t N>
std::optional<E> named(const std::string& s, const std::pair<E, const char*> (&names)[N])
{
    for (const auto& [value, name] : names)
        if (s == name)
            return value;
    return std::nullopt;
}

template <typename E, std::size_t N>
const char* nameOf(E value, const std::pair<E, const char*> (&names)[N])
{
    for (const auto& [v, name] : names)
        if (v == value)
            return name;
    return "";
}

const std::pair<Shape, const char*> Shapes[] = {
    {Shape::Rectangular, "rectangular"}, {Shape::Round, "round"}, {Shape::Face, "face"}};
const std::pair<LengthUnit, const char*> Units[] = {{LengthUnit::Millimetre, "mm"}, {LengthUnit::Inch, "in"}};
const std::pair<Method, const char*> Methods[] = {
    {Method::LogTchebycheff, "log-Tchebycheff"}, {Method::EqualArea, "equal area"}, {Method::FaceGrid, "face grid"}};
const std::pair<FlowUnit, const char*> FlowUnits[] = {{FlowUnit::CubicMetresPerSecond, "m3/s"},
                                                      {FlowUnit::CubicMetresPerHour, "m3/h"},
                                                      {FlowUnit::LitresPerSecond, "L/s"},
                                                      {FlowUnit::CubicFeetPerMinute, "CFM"}};
const std::pair<DwellSetting::Kind, const char*> DwellKinds[] = {
    {DwellSetting::Kind::Seconds, "seconds"}, {DwellSetting::Kind::Readings, "readings"}};

class Reader {
public:
    explicit Reader(CDoReg& r) : r_(r) {}
    std::string text(const char* name)
    {
        const CDoReg::Value v = r_.GetKeyValueLG(TraverseSetupKey, name);
        const std::string* s = std::get_if<std::string>(&v);
        return s ? *s : std::string();
    }
    void positive(const char* name, double& into)
    {
        if (const auto x = number(text(name)); x && *x > 0)
            into = *x;
    }
    void whole(const char* name, int& into, int least, int most)
    {
        if (const auto x = number(text(name)); x && *x >= least && *x <= most && *x == std::floor(*x))
            into = int(*x);
    }
    std::optional<double> optional(const char* name)
    {
        return number(text(name));
    }

private:
    CDoReg& r_;
};

} // namespace

bool TraverseSetup::operator==(const TraverseSetup& o) const
{
    return section.shape == o.section.shape && section.unit == o.section.unit && section.width == o.section.width
           && section.height == o.section.height && section.diameter == o.section.diameter
           && choice.method == o.choice.method && choice.lines == o.choice.lines
           && choice.points_per_line == o.choice.points_per_line
           && choice.points_per_diameter == o.choice.points_per_diameter && choice.diameters == o.choice.diameters
           && label == o.label && sameDesign(design, o.design) && ambient.pressure_kpa == o.ambient.pressure_kpa
           && ambient.elevation_m == o.ambient.elevation_m && dwell.kind == o.dwell.kind
           && dwell.seconds == o.dwell.seconds && dwell.readings == o.dwell.readings
           && unsteady_limit_percent == o.unsteady_limit_percent && sound == o.sound;
}

bool saveTraverseSetup(CDoReg& r, const TraverseSetup& s)
{
    if (!r.CreatKeyLG(TraverseSetupKey))
        return false;
    const std::pair<const char*, std::string> values[] = {
        {"shape", nameOf(s.section.shape, Shapes)},
        {"unit", nameOf(s.section.unit, Units)},
        {"width", text(s.section.width)},
        {"height", text(s.section.height)},
        {"diameter", text(s.section.diameter)},
        {"method", nameOf(s.choice.method, Methods)},
        {"lines", std::to_string(s.choice.lines)},
        {"points per line", std::to_string(s.choice.points_per_line)},
        {"points per diameter", std::to_string(s.choice.points_per_diameter)},
        {"diameters", std::to_string(s.choice.diameters)},
        {"label", s.label},
        {"design flow", s.design ? text(s.design->flow) : std::string()},
        {"design unit", s.design ? nameOf(s.design->unit, FlowUnits) : ""},
        {"tolerance", s.design ? text(s.design->tolerance_percent) : std::string()},
        {"pressure kPa", s.ambient.pressure_kpa ? text(*s.ambient.pressure_kpa) : std::string()},
        {"elevation m", s.ambient.elevation_m ? text(*s.ambient.elevation_m) : std::string()},
        {"dwell", nameOf(s.dwell.kind, DwellKinds)},
        {"dwell seconds", text(s.dwell.seconds)},
        {"dwell readings", std::to_string(s.dwell.readings)},
        {"unsteady limit", text(s.unsteady_limit_percent)},
        {"sound", s.sound ? "1" : "0"},
    };
    bool all = true;
    for (const auto& [name, value] : values)
        all = r.SetStringValueLG(TraverseSetupKey, name, value) && all;
    return all;
}

TraverseSetup loadTraverseSetup(CDoReg& registry)
{
    TraverseSetup s;
    Reader r(registry);
    s.section.shape = named(r.text("shape"), Shapes).value_or(s.section.shape);
    s.section.unit = named(r.text("unit"), Units).value_or(s.section.unit);
    r.positive("width", s.section.width);
    r.positive("height", s.section.height);
    r.positive("diameter", s.section.diameter);
    s.choice.method = named(r.text("method"), Methods).value_or(s.choice.method);
    r.whole("lines", s.choice.lines, 0, 99);
    r.whole("points per line", s.choice.points_per_line, 0, 99);
    r.whole("points per diameter", s.choice.points_per_diameter, 2, 99);
    r.whole("diameters", s.choice.diameters, 2, 3);
    s.label = r.text("label");
    if (const auto flow = r.optional("design flow"); flow && *flow > 0) {
        DesignFlow d;
        d.flow = *flow;
        d.unit = named(r.text("design unit"), FlowUnits).value_or(d.unit);
        r.positive("tolerance", d.tolerance_percent);
        s.design = d;
    }
    if (const auto p = r.optional("pressure kPa"); p && *p > 0)
        s.ambient.pressure_kpa = p;
    s.ambient.elevation_m = r.optional("elevation m");
    s.dwell.kind = named(r.text("dwell"), DwellKinds).value_or(s.dwell.kind);
    r.positive("dwell seconds", s.dwell.seconds);
    r.whole("dwell readings", s.dwell.readings, 1, 10000);
    r.positive("unsteady limit", s.unsteady_limit_percent);
    s.sound = r.text("sound") == "1";
    return s;
}
