// Taking the last point of a 64-point traverse on the window's thread: the
// dwell's readings, its end, and the results updated over every point; and
// the report of such a traverse printed.
#include "traverse/capture.h"
#include "traverse/positions.h"
#include "traverse/results.h"
#include "traverse/traversereport.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int DwellReadings = 10; // a 5 s dwell at the meter's two readings a second

MeterReading reading(std::int32_t no)
{
    return {no, 4 + 0.01 * (no % 7), std::string("VEL"), std::string("m/s"), " 21.4°C 48.5%"};
}

// 8 × 8 equal-area points over 1200 × 1200 mm, 63 of them taken.
struct Traverse {
    CrossSection section{Shape::Rectangular, LengthUnit::Millimetre, 1200, 1200, 0};
    TraverseLayout layout = planTraverse(section, {Method::EqualArea});
    TraverseCapture capture{int(layout.points.size())};
    std::int32_t sample = 0;
    double now = 0;

    Traverse()
    {
        capture.setDwell({DwellSetting::Kind::Seconds, 5, 0});
        for (int i = 0; i < 63; ++i)
            takePoint();
    }

    void takePoint()
    {
        capture.take(now);
        for (int k = 0; k < DwellReadings; ++k)
            capture.reading(reading(++sample), now += 0.5);
        capture.tick(now += 0.5);
    }
};

ResultInputs inputs(const Traverse& t)
{
    ResultInputs in;
    in.area_m2 = areaSquareMetres(t.section);
    in.unit = VelocityUnit::MetresPerSecond;
    in.design = DesignFlow{6, FlowUnit::CubicMetresPerSecond, 10};
    in.ambient.elevation_m = 300;
    return in;
}

// The 64th point taken again and again: its dwell, the results over all 64
// points and the next point's spoken text.
void TakePointWith64Done(benchmark::State& state)
{
    Traverse t;
    const ResultInputs in = inputs(t);
    for (auto _ : state) {
        t.capture.goTo(63);
        t.takePoint();
        const TraverseResults r = computeResults(t.capture.points(), in);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(pointAnnouncement(t.layout, 63, t.section.unit));
    }
    if (t.capture.points()[63].state != PointState::Taken)
        state.SkipWithError("the point was not taken");
}
BENCHMARK(TakePointWith64Done)->Unit(benchmark::kMicrosecond);

// The results alone, as the window refreshes them after each reading.
void ResultsOf64Points(benchmark::State& state)
{
    Traverse t;
    t.takePoint();
    const ResultInputs in = inputs(t);
    for (auto _ : state)
        benchmark::DoNotOptimize(computeResults(t.capture.points(), in));
}
BENCHMARK(ResultsOf64Points)->Unit(benchmark::kMicrosecond);

} // namespace

// The report of a 64-point traverse, every point taken, printed on the
// recording printer: the page's layout, its picture and table. Under 1 s.
void ReportOf64Points(benchmark::State& state)
{
    Traverse t;
    t.takePoint();
    TraverseRecord record;
    record.setup.section = t.section;
    record.setup.choice = {Method::EqualArea};
    record.setup.label = "AHU-1 supply";
    record.layout = t.layout;
    record.points = t.capture.points();
    record.results = computeResults(record.points, inputs(t));
    record.flow_units = {FlowUnit::CubicMetresPerSecond, FlowUnit::CubicFeetPerMinute};
    record.date = "2026-12-14 10:30";
    record.header = {"AV-2231", "2026-03-01", "R. Okafor"};
    std::size_t ops = 0;
    for (auto _ : state) {
        RecordingPrinter printer;
        if (printTraverseReport(printer, record) != TraversePrintResult::Printed)
            state.SkipWithError("the report did not print");
        ops = printer.ops.size();
    }
    state.counters["printer operations"] = double(ops);
}
BENCHMARK(ReportOf64Points)->Unit(benchmark::kMillisecond);
