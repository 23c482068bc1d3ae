#include "display/livechart.h"

#include "display/chartpage.h"
#include "platform/text/rounding.h"
#include "store/store.h"

#include <algorithm>

namespace {

constexpr int GridRight = 415;
constexpr int GridRows[] = {23, 48, 73, 98, 148, 173, 198, 223};
constexpr int TickTop = 244;
constexpr int TickBottom = 247;

// How many PlotPoints the page fills; PlotPoints has room for one page only.
std::int32_t pointsOnPage() { return std::clamp(PageLength, 0, PlotPointCount); }

void dot(DrawingSurface& surface, const PlotPoint& p)
{
    surface.circle(p.x, p.y, LiveChartDotRadius, VbRed, VbRed);
}

} // namespace

std::int32_t liveChartY(double value, std::int32_t full_scale)
{
    return roundHalfEven(LiveChartZeroY - value * 100.0 / full_scale);
}

void plotLivePage()
{
    const std::int32_t n = pointsOnPage();
    for (std::int32_t i = 1; i <= n; ++i) {
        PlotPoint& p = PlotPoints[i];
        p.sample_no = PageFirst + i - 1;
        p.x = LiveChartPointSpacing * i;
        p.y = liveChartY(Samples[p.sample_no].value, YScale);
    }
}

void paintLiveChart(DrawingSurface& surface)
{
    surface.line(0, LiveChartZeroY, GridRight, LiveChartZeroY, VbBlack, LineStyle::Solid);
    for (int y : GridRows)
        surface.line(0, y, GridRight, y, VbSilver, LineStyle::Dotted);
    for (int i = 1; i <= PageSize; ++i)
        surface.line(LiveChartPointSpacing * i, TickTop, LiveChartPointSpacing * i, TickBottom, VbSilver,
                     LineStyle::Solid);
    if (SampleCount <= 0)
        return;
    // A full scale of 0 has no pixel rows; the graph window can leave one
    // behind from a typed text. Draw the grid alone rather than divide by it.
    if (YScale == 0)
        return;

    plotLivePage();
    const std::int32_t n = pointsOnPage();
    if (n == 1)
        dot(surface, PlotPoints[1]);
    for (std::int32_t i = 2; i <= n; ++i) {
        const PlotPoint& here = PlotPoints[i];
        const PlotPoint& before = PlotPoints[i - 1];
        surface.line(here.x, here.y, before.x, before.y, VbRed, LineStyle::Solid);
        dot(surface, here);
        dot(surface, before);
    }
}

std::int32_t hoverSlot(double x) { return roundHalfEven(x / LiveChartPointSpacing); }

HoverTexts hoverReadout(std::int32_t c)
{
    // Every drawn point, the last of the page (the newest sample) included.
    if (SampleCount <= 0 || c < 1 || c > PageLength || c > PlotPointCount)
        return {};
    const std::int32_t no = PlotPoints[c].sample_no;
    if (no < 1 || no > SampleCapacity)
        return {}; // not drawn yet
    const SampleRecord& s = Samples[no];
    return {s.data_text + s.unit_text, s.trh_text, s.time_text};
}

bool pointerInside(double x, double y, int area_width, int area_height)
{
    return !(x < 0 || x > area_width || y < 0 || y > area_height);
}

BoxPlace valueBoxPlace(double x, double y, int box_width, int box_height, int area_width, int area_height)
{
    double left = x + 3;
    double top = y + 3;
    if (left + box_width > area_width)
        left = area_width - box_width;
    if (top + box_height > area_height)
        top = area_height - box_height;
    return {roundHalfEven(left), roundHalfEven(top)};
}
