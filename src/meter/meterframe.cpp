#include "meter/meterframe.h"

#include "meter/numbertext.h"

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
    return r;
}
