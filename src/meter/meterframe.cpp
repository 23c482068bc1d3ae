#include "meter/meterframe.h"

#include "meter/numbertext.h"

#include <charconv>

namespace {
// Field positions, 1-based as the meter's documentation counts them.
enum Pos {
    trh_kind = 1, temp_unit, rh_high, rh_low, temp_sign, temp_point, temp_high, temp_low,
    function_code, unit_code, value_high, value_low, value_point
};

const char* const VelocityUnits[] = {"m/s", "km/h", "mil/h", "ft/m", "ft/s", "knots"};
const char* const FlowUnits[] = {"CMS", "CMM", "CFM"};

std::optional<std::string> unitFrom(const char* const* table, int size, int code)
{
    if (code >= 1 && code <= size)
        return std::string(table[code - 1]);
    return std::nullopt;
}
} // namespace

FrameReading decodeMeterFrame(const MeterFrame& frame)
{
    auto at = [&](int pos) { return int(frame[pos - 1]); };
    auto word = [&](int highPos) { return double(at(highPos) * 256 + at(highPos + 1)); };

    double t = word(temp_high);
    if (at(temp_point) == 0)
        t /= 10;
    if (at(temp_sign) == 1)
        t = -t;
    const double h = word(rh_high) / 10;

    const char* prefix = at(trh_kind) == 0 ? " " : at(trh_kind) == 1 ? "DP" : at(trh_kind) == 2 ? "WB" : "";
    const char* tempUnit = at(temp_unit) == 1 ? "\u00B0C" : at(temp_unit) == 2 ? "\u00B0F" : "";

    FrameReading r;
    r.trh_text = prefix + numberText(t) + tempUnit + " " + numberText(h) + "%";

    if (at(function_code) == 1) {
        r.function_label = "VEL";
        r.unit_text = unitFrom(VelocityUnits, 6, at(unit_code));
    } else if (at(function_code) == 2) {
        r.function_label = "FLOW";
        r.unit_text = unitFrom(FlowUnits, 3, at(unit_code));
    }

    static const double Divisors[] = {1, 1, 10, 100, 1000};
    const int point = at(value_point);
    r.value = word(value_high) / (point >= 1 && point <= 4 ? Divisors[point] : 1);
    r.data_text = numberText(r.value);
    r.decimals = point >= 1 && point <= 4 ? point - 1 : 0;
    return r;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number text of numberText's making with any separator: "-"?, digits,
// and, when there is more, the separator and digits up to the end.
std::optional<double> readNumberText(std::string_view t, int* decimals)
{
    std::string plain; // with a period, for from_chars
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-')
        plain += t[i++];
    const std::size_t whole = i;
    while (i < t.size() && isDigit(t[i]))
        plain += t[i++];
    if (i == whole)
        return std::nullopt;
    int shown = 0;
    if (i < t.size()) {
        while (i < t.size() && !isDigit(t[i]))
            ++i; // the separator
        plain += '.';
        for (; i < t.size(); ++i, ++shown) {
            if (!isDigit(t[i]))
                return std::nullopt;
            plain += t[i];
        }
        if (shown == 0)
            return std::nullopt;
    }
    double x = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), x);
    if (error != std::errc() || end != plain.data() + plain.size())
        return std::nullopt;
    if (decimals)
        *decimals = shown;
    return x;
}

bool cut(std::string_view& t, std::string_view part, bool atEnd)
{
    const bool there = atEnd ? t.ends_with(part) : t.starts_with(part);
    if (there)
        t = atEnd ? t.substr(0, t.size() - part.size()) : t.substr(part.size());
    return there;
}

} // namespace

TrhNumbers readTrhText(std::string_view trh)
{
    // prefix, temperature, unit, one space, humidity, "%": the numbers hold
    // no space, so the last one parts the two.
    TrhNumbers r;
    const std::size_t space = trh.rfind(' ');
    if (space == std::string_view::npos)
        return r;
    std::string_view humidity = trh.substr(space + 1);
    if (cut(humidity, "%", true))
        r.humidity = readNumberText(humidity, nullptr);
    std::string_view temperature = trh.substr(0, space);
    if (cut(temperature, "DP", false))
        r.kind = "DP";
    else if (cut(temperature, "WB", false))
        r.kind = "WB";
    else if (cut(temperature, " ", false))
        r.kind = "air";
    for (const char* unit : {"\u00B0C", "\u00B0F"})
        if (cut(temperature, unit, true))
            r.unit = unit;
    r.temperature = readNumberText(temperature, &r.temperatureDecimals);
    return r;
}
