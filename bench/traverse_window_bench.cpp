// The traverse window with 63 of its 64 points taken: the last reading of a
// dwell, which ends it and updates the point's row, the results, the next
// point and the picture, all on the window's thread; the same with nine
// finished traverses before it in the run's list, all handed to the file
// beside the journal; and a reading mid-dwell. Then the report of those 64
// points printed through Qt's printer into a PDF file, as the print system
// gets it.
#include "platform/print/qtprinter.h"
#include "platform/registry/memoryregistry.h"
#include "registry/cdoreg.h"
#include "traverse/traverseform.h"
#include "traverse/traversekeeper.h"
#include "traverse/traversereport.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

constexpr int DwellReadings = 10;

struct Window {
    MemoryRegistry memory;
    std::unique_ptr<TraverseForm> form;
    std::int32_t sample = 0;

    Window()
    {
        CDoReg reg(memory);
        TraverseSetup s;
        s.section = {Shape::Rectangular, LengthUnit::Millimetre, 1200, 1200, 0};
        s.choice.method = Method::EqualArea; // 8 × 8
        s.dwell = {DwellSetting::Kind::Readings, 5, DwellReadings};
        s.ambient.elevation_m = 300;
        s.design = DesignFlow{6, FlowUnit::CubicMetresPerSecond, 10};
        saveTraverseSetup(reg, s);
        form = std::make_unique<TraverseForm>(memory);
        form->show();
        QApplication::processEvents();
        for (int i = 0; i < 63; ++i) {
            form->take();
            for (int k = 0; k < DwellReadings; ++k)
                reading();
        }
        QApplication::processEvents();
    }

    void reading()
    {
        ++sample;
        form->meterReading({sample, 4 + 0.01 * (sample % 7), std::string("VEL"), std::string("m/s"), " 21°C 40%"});
    }

    bool lastTaken() const
    {
        return form->layout().points.size() == 64 && form->capture().points()[63].state == PointState::Taken;
    }
};

// Argument 1: with the window laid out and repainted afterwards.
void DwellEndIn64PointWindow(benchmark::State& state)
{
    Window w;
    const bool repaint = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.form->goToPoint(63);
        w.form->take();
        for (int k = 1; k < DwellReadings; ++k)
            w.reading();
        QApplication::processEvents();
        state.ResumeTiming();
        w.reading(); // the dwell's last
        if (repaint)
            QApplication::processEvents();
    }
    if (!w.lastTaken())
        state.SkipWithError("the 64th point was not taken");
}
BENCHMARK(DwellEndIn64PointWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The dwell's end with the run's traverses kept beside a journal: the list
// of ten 64-point traverses is written out and handed to the keeper's thread.
void DwellEndKeptBesideTheJournal(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "brevanti-traverse-bench";
    fs::create_directories(folder);
    startRunTraverses((folder / "journal-bench.brj").string());
    Window w;
    const KeptTraverse finished = runTraverses().traverses.at(0);
    runTraverses().traverses.insert(runTraverses().traverses.begin(), 9, finished);
    runTraverses().open = 9;
    for (auto _ : state) {
        state.PauseTiming();
        w.form->goToPoint(63);
        w.form->take();
        for (int k = 1; k < DwellReadings; ++k)
            w.reading();
        QApplication::processEvents();
        state.ResumeTiming();
        w.reading(); // the dwell's last
    }
    runTraverseKeeper()->settle();
    if (!w.lastTaken() || readTraverseFileAt(runTraverseKeeper()->path())->traverses.size() != 10)
        state.SkipWithError("the 64th point was not kept");
    endRunTraverses(true);
    fs::remove_all(folder);
}
BENCHMARK(DwellEndKeptBesideTheJournal)->Unit(benchmark::kMillisecond);

// One reading of a dwell under way, its bar repainted.
void ReadingMidDwell(benchmark::State& state)
{
    Window w;
    w.form->goToPoint(63);
    w.form->take();
    for (auto _ : state) {
        state.PauseTiming();
        if (!w.form->capture().dwelling()) {
            w.form->goToPoint(63);
            w.form->take();
        }
        state.ResumeTiming();
        w.reading();
        QApplication::processEvents();
    }
}
BENCHMARK(ReadingMidDwell)->Unit(benchmark::kMillisecond);

// The report of the 64 points, every one taken, laid out and drawn by Qt into
// a PDF file: what a print costs the window's thread before the print system.
void ReportOf64PointsToPdf(benchmark::State& state)
{
    Window w;
    w.form->take();
    for (int k = 0; k < DwellReadings; ++k)
        w.reading();
    const TraverseRecord record = w.form->record();
    QTemporaryDir folder;
    for (auto _ : state) {
        QtPrinter printer(QDir(folder.path()).filePath(QStringLiteral("report.pdf")));
        if (printTraverseReport(printer, record) != TraversePrintResult::Printed)
            state.SkipWithError("the report did not print");
    }
}
BENCHMARK(ReportOf64PointsToPdf)->Unit(benchmark::kMillisecond);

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
