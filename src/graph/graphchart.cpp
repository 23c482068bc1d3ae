#include "graph/graphchart.h"

#include "meter/numbertext.h"
#include "platform/text/regional.h"
#include "platform/text/rounding.h"
#include "store/store.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

bool fitsInt32(double x) { return std::isfinite(x) && x > -2147483648.5 && x < 2147483647.5; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string trimmed(const std::string& text)
{
    const char* space = " \t\r\n";
    auto first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// A decimal number written with the user's separator, as plain ASCII with a
// period for from_chars; nothing when the text is anything else.
std::optional<double> parseDecimal(const std::string& text)
{
    const std::string separator = regional().decimalSeparator();
    std::string s = trimmed(text);
    std::string plain;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        if (s[i] == '-')
            plain += '-';
        ++i;
    }
    int digits = 0;
    while (i < s.size() && isDigit(s[i])) {
        plain += s[i++];
        ++digits;
    }
    if (!separator.empty() && s.compare(i, separator.size(), separator) == 0) {
        i += separator.size();
        plain += '.';
        while (i < s.size() && isDigit(s[i])) {
            plain += s[i++];
            ++digits;
        }
    }
    if (digits == 0 || i != s.size())
        return std::nullopt;
    if (plain.back() == '.')
        plain.pop_back();
    double value = 0;
    auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error != std::errc() || end != plain.data() + plain.size())
        return std::nullopt;
    return value;
}

int pageSlots() { return std::clamp<std::int32_t>(PageLength, 0, PlotPointCount); }

} // namespace

std::optional<std::int32_t> graphRow(double value)
{
    if (YScale == 0)
        return std::nullopt;
    double y = GraphZeroY - value * GraphHalfSpan / YScale;
    if (!fitsInt32(y))
        return std::nullopt;
    return roundHalfEven(y);
}

bool writeGraphPlotPoints()
{
    const int n = pageSlots();
    if (PageFirst < 1 || PageFirst + n - 1 > SampleCapacity)
        return false;
    std::array<std::int32_t, PlotPointCount + 1> rows{};
    for (int i = 1; i <= n; ++i) {
        auto row = graphRow(Samples[PageFirst + i - 1].value);
        if (!row)
            return false;
        rows[i] = *row;
    }
    for (int i = 1; i <= n; ++i)
        PlotPoints[i] = PlotPoint{PageFirst + i - 1, GraphSlotWidth * i, rows[i]};
    return true;
}

void drawGraphChart(DrawingSurface& surface)
{
    surface.line(0, GraphZeroY, GraphChartWidth, GraphZeroY, VbBlack, LineStyle::Solid);
    for (int k = 0; k < GraphGridLines; ++k) {
        const int y = GraphTopGridY + GraphGridStep * k;
        surface.line(0, y, GraphChartWidth, y, VbSilver, LineStyle::Dotted);
    }
    for (int i = 1; i <= PlotPointCount; ++i)
        surface.line(GraphSlotWidth * i, GraphTickTop, GraphSlotWidth * i, GraphTickBottom, VbSilver, LineStyle::Solid);

    if (SampleCount < 1)
        return;
    // A page that cannot be placed (no scale to divide by) shows the grid alone.
    if (!writeGraphPlotPoints())
        return;
    auto dot = [&](int i) { surface.circle(PlotPoints[i].x, PlotPoints[i].y, GraphDotRadius, VbRed, VbRed); };
    const int n = pageSlots();
    if (n == 1)
        dot(1);
    for (int i = 2; i <= n; ++i) {
        surface.line(PlotPoints[i].x, PlotPoints[i].y, PlotPoints[i - 1].x, PlotPoints[i - 1].y, VbRed, LineStyle::Solid);
        dot(i);
        dot(i - 1);
    }
}

std::array<std::string, GraphGridLines> graphAxisCaptions(std::int32_t fullScale)
{
    // Each caption from the scale the way the window always wrote them, so a
    // typed scale shows the same digits: eighths, quarters and the half.
    auto side = [](double s) {
        return std::array<double, 8>{s, (s / 8) * 7, (s / 4) * 3, (s / 8) * 5, s / 2, (s / 8) * 3, s / 4, s / 8};
    };
    const auto upper = side(double(fullScale));
    const auto lower = side(-double(fullScale));
    std::array<std::string, GraphGridLines> captions;
    for (int k = 0; k < 8; ++k) {
        captions[k] = numberText(upper[k]);
        captions[16 - k] = numberText(lower[k]);
    }
    // The zero line's caption as a string object: assigning the literal makes
    // GCC 12 warn (-Wrestrict) about a copy it has inlined but never runs.
    captions[8] = std::string("0");
    return captions;
}

std::array<std::string, 3> graphPageCaptions()
{
    return {numberText(PageFirst), numberText(double(PageFirst) + 49), numberText(double(PageFirst) + 99)};
}

std::optional<std::int32_t> scaleFromText(const std::string& text)
{
    auto value = parseDecimal(text);
    if (!value || !fitsInt32(*value))
        return std::nullopt;
    std::int32_t scale = roundHalfEven(*value);
    if (scale == 0)
        return std::nullopt;
    return scale;
}

std::int32_t graphHoverSlot(double x) { return roundHalfEven(x / GraphSlotWidth); }

bool pointerInsideChart(double x, double y, int width, int height)
{
    return !(x < 0 || x > width || y < 0 || y > height);
}

HoverBoxPlaces placeHoverBoxes(double x, double y, const HoverBoxSizes& sizes, int width, int height)
{
    auto left = [&](int boxWidth) { return x + boxWidth > width ? width - boxWidth : roundHalfEven(x); };
    HoverBoxPlaces places;
    places.trhLeft = left(sizes.trhWidth);
    places.timeLeft = left(sizes.timeWidth);
    places.valueLeft = left(sizes.valueWidth);
    const double top = y + 3;
    places.valueTop = top + sizes.valueHeight > height ? height - sizes.valueHeight : roundHalfEven(top);
    return places;
}

std::optional<GraphHoverTexts> hoverTexts(std::int32_t slot)
{
    // Every drawn point, the last of the page (the newest sample) included.
    if (SampleCount < 1 || slot < 1 || slot > PageLength || slot > PlotPointCount)
        return std::nullopt;
    const std::int32_t n = PlotPoints[slot].sample_no;
    if (n < 1 || n > SampleCapacity) // an entry no chart has written yet
        return std::nullopt;
    const SampleRecord& s = Samples[n];
    return GraphHoverTexts{s.data_text + s.unit_text, s.trh_text, s.time_text};
}
