#include "graph/graphreport.h"

#include "graph/graphchart.h"
#include "platform/text/rounding.h"
#include "store/store.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int FrameLeft = 3000;
constexpr int FrameTop = 2500;
constexpr int FrameRight = 13605;
constexpr int FrameBottom = 9940;
constexpr int ZeroLineY = 6226;
constexpr int GridStep = 414; // not the chart's 27 pixels x 15: the sheet's own spacing
constexpr int HalfSpan = 8 * GridStep; // zero line to the +YScale and -YScale lines
constexpr int TickStep = 105; // 7 chart pixels x 15
constexpr int TickTop = 9880;
constexpr int TwipsPerChartPixel = 15;
constexpr int DotRadius = 30;
// The Y texts start here, or further left when they would otherwise come
// closer to the frame than the gap: they never run into it.
constexpr int AxisTextLeft = 2500;
constexpr int AxisTextGap = 80;

struct At {
    int x, y;
};

} // namespace

bool printGraphReport(Printer& p, const GraphReportTexts& texts)
{
    auto text = [&](At at, const std::string& s) { return p.setPosition(at.x, at.y) && p.printLine(s); };
    auto line = [&](int x1, int y1, int x2, int y2) { return p.line(x1, y1, x2, y2); };

    if (!(p.setPaperSize(9) && p.setOrientation(2)))
        return false;
    if (!(p.setFontName("Courier") && p.setFontSize(1) && p.setFontName("Arial") && p.setFontSize(24)
          && p.setFontBold(true)))
        return false;
    if (!text({5300, 800}, GraphReportTitle))
        return false;
    if (!(p.setFontSize(10) && p.setFontBold(false)))
        return false;
    for (int k = 0; k < 17; ++k) {
        int width = 0;
        if (!p.textWidth(texts.axis[k], width))
            return false;
        const int left = std::min(AxisTextLeft, FrameLeft - AxisTextGap - width);
        if (!text({left, 2834 + GridStep * k}, texts.axis[k]))
            return false;
    }
    const std::array<int, 3> pageX = {3105, 8230, 13470};
    for (int i = 0; i < 3; ++i)
        if (!text({pageX[i], 10000}, texts.page[i]))
            return false;
    if (!text({7000, 1500}, texts.clock))
        return false;

    if (!(p.setLineStyle(LineStyle::Solid) && line(FrameLeft, FrameTop, FrameRight, FrameTop)
          && line(FrameLeft, FrameBottom, FrameRight, FrameBottom) && line(FrameLeft, FrameTop, FrameLeft, FrameBottom)
          && line(FrameRight, FrameTop, FrameRight, FrameBottom) && line(FrameLeft, ZeroLineY, FrameRight, ZeroLineY)))
        return false;
    for (int i = 1; i <= 100; ++i)
        if (!line(FrameLeft + TickStep * i, TickTop, FrameLeft + TickStep * i, FrameBottom))
            return false;
    if (!p.setLineStyle(LineStyle::Dotted))
        return false;
    for (int i = 1; i <= 17; ++i)
        if (!line(FrameLeft, FrameTop + GridStep * i, FrameRight, FrameTop + GridStep * i))
            return false;
    if (!p.setLineStyle(LineStyle::Solid))
        return false;

    if (SampleCount > 0) {
        // Without a scale the curve cannot be placed: that fails like a
        // printer call would.
        if (!writeGraphPlotPoints())
            return false;
        if (!p.setFillSolid())
            return false;
        // Each point on its tick, at the height where the printed texts put
        // its value: the sheet's own grid, not the window's pixel rows scaled
        // up (those would miss the grid by up to 93 twips). Points far off
        // the sheet are still drawn where they fall; only a place beyond what
        // the printer's coordinates hold fails.
        std::array<At, PlotPointCount + 1> paper{};
        const int n = std::clamp<int>(PageLength, 0, PlotPointCount);
        for (int i = 1; i <= n; ++i) {
            const double y = ZeroLineY - Samples[PlotPoints[i].sample_no].value * HalfSpan / YScale;
            if (!(y > INT32_MIN && y < INT32_MAX))
                return false;
            paper[i] = At{FrameLeft + TwipsPerChartPixel * PlotPoints[i].x, roundHalfEven(y)};
        }
        auto dot = [&](int i) { return p.circle(paper[i].x, paper[i].y, DotRadius); };
        if (n == 1 && !dot(1))
            return false;
        for (int i = 2; i <= n; ++i)
            if (!(line(paper[i].x, paper[i].y, paper[i - 1].x, paper[i - 1].y) && dot(i) && dot(i - 1)))
                return false;
    }
    return p.endDocument();
}
