// A redraw of the live chart and a hover read-out must cost the same whether
// the store holds a few samples or is nearly full: both look at one page only.

#include "display/chartpage.h"
#include "display/livechart.h"
#include "store/store.h"

#include <benchmark/benchmark.h>

#ifdef BREVANTI_BENCH_PAINTER
#include "platform/ui/qtbridge.h"
#include <QImage>
#include <QPainter>
#endif

#include <cmath>

namespace {

// Counts the operations and throws them away: the chart's own cost.
class CountingSurface : public DrawingSurface {
public:
    void fillBackground(VbColour) override { ++ops; }
    void line(int, int, int, int, VbColour, LineStyle) override { ++ops; }
    void circle(int, int, int, VbColour, VbColour) override { ++ops; }
    long ops = 0;
};

void fillStore(int count)
{
    restoreStartState();
    YScale = 40;
    for (int i = 1; i <= count; ++i) {
        const double v = 20 + 15 * std::sin(i / 7.0);
        appendSample("DP25.3 45.5%", std::string("m/s"), v, "x", "t");
        moveWithNewestSample();
    }
    // A full page on screen whatever the count (the newest page may be short).
    if (count >= 100 && PageLength < 100) {
        moveToPreviousPage();
    }
}

void BM_LiveChartDrawing(benchmark::State& state)
{
    fillStore(int(state.range(0)));
    CountingSurface surface;
    for (auto _ : state) {
        surface.fillBackground(VbChartBack);
        paintLiveChart(surface);
    }
    benchmark::DoNotOptimize(surface.ops);
    state.counters["points"] = PageLength;
}
BENCHMARK(BM_LiveChartDrawing)->Arg(10)->Arg(100)->Arg(50000);

#ifdef BREVANTI_BENCH_PAINTER
void BM_LiveChartPainted(benchmark::State& state)
{
    fillStore(int(state.range(0)));
    QImage image(405, 245, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&image);
        PainterSurface surface(p, image.size());
        surface.fillBackground(VbChartBack);
        paintLiveChart(surface);
    }
    state.counters["points"] = PageLength;
}
BENCHMARK(BM_LiveChartPainted)->Arg(10)->Arg(100)->Arg(50000)->Unit(benchmark::kMicrosecond);
#endif

void BM_HoverReadout(benchmark::State& state)
{
    fillStore(int(state.range(0)));
    CountingSurface surface;
    paintLiveChart(surface);
    double x = 0;
    for (auto _ : state) {
        HoverTexts texts = hoverReadout(hoverSlot(x));
        benchmark::DoNotOptimize(texts);
        x = x >= 405 ? 0 : x + 1.25;
    }
}
BENCHMARK(BM_HoverReadout)->Arg(10)->Arg(100)->Arg(50000);

} // namespace
