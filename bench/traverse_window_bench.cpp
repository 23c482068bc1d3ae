// The traverse window taking the last point of a 64-point traverse: the
// dwell's readings, the point's row, the results and the picture repainted,
// all on the window's thread.
#include "platform/registry/memoryregistry.h"
#include "registry/cdoreg.h"
#include "traverse/traverseform.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

constexpr int DwellReadings = 10;

void TakePointIn64PointWindow(benchmark::State& state)
{
    MemoryRegistry memory;
    {
        CDoReg reg(memory);
        TraverseSetup s;
        s.section = {Shape::Rectangular, LengthUnit::Millimetre, 1200, 1200, 0};
        s.choice.method = Method::EqualArea; // 8 × 8
        s.dwell = {DwellSetting::Kind::Readings, 5, DwellReadings};
        s.ambient.elevation_m = 300;
        s.design = DesignFlow{6, FlowUnit::CubicMetresPerSecond, 10};
        saveTraverseSetup(reg, s);
    }
    TraverseForm form(memory);
    form.show();
    QApplication::processEvents();
    std::int32_t sample = 0;
    const bool repaint = state.range(0) != 0;
    auto takePoint = [&] {
        form.take();
        for (int k = 0; k < DwellReadings; ++k) {
            ++sample;
            form.meterReading({sample, 4 + 0.01 * (sample % 7), std::string("VEL"), std::string("m/s"), " 21°C 40%"});
        }
        if (repaint)
            QApplication::processEvents(); // the window laid out and repainted
    };
    for (int i = 0; i < 63; ++i)
        takePoint();
    QApplication::processEvents();
    for (auto _ : state) {
        form.goToPoint(63);
        takePoint();
    }
    if (form.layout().points.size() != 64 || form.capture().points()[63].state != PointState::Taken)
        state.SkipWithError("the 64th point was not taken");
}
// Argument 1: with the window's repaint; 0: the point and the controls' new
// contents alone.
BENCHMARK(TakePointIn64PointWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
