// The frame path from the receive event to the sample in the store, the grid,
// the panel and a redrawn live chart, at sample 1 and at sample 49999, over a
// real pseudo-terminal, the real serial layer and the whole main window.

#include "app/mainform.h"
#include "datalog/dataform.h"
#include "datalog/datalog.h"
#include "meter/connectform.h"
#include "meter/mscomm.h"
#include "meter/pseudoterminal.h"
#include "platform/ui/dialogs.h"
#include "store/store.h"
#include "support/scopedregional.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

PseudoTerminal* line = nullptr;

// Waits, without running the event loop, until the frame sits in the driver.
void waitForFrameInDriver()
{
    while (MSComm1().InBufferCount() < 13) {
    }
}

void prepareStore(std::int32_t count)
{
    SampleCount = count;
    PageHeld = false;
}

// The grid holds as many rows as the store holds samples, as in a real run.
void prepareGrid(std::int32_t rows)
{
    dataForm()->hide();
    clearDataGrid();
    for (std::int32_t n = 1; n <= rows; ++n)
        addSampleRow(n);
    dataForm()->show();
    QCoreApplication::processEvents();
}

// The handler alone: 13 bytes wait, the receive event is raised.
void BM_ReceiveEventToStoredSample(benchmark::State& state)
{
    const auto before = std::int32_t(state.range(0)) - 1;
    prepareGrid(before);
    for (auto _ : state) {
        state.PauseTiming();
        QCoreApplication::processEvents(); // leftovers of the previous round
        prepareStore(before);
        line->send(exampleFrame());
        waitForFrameInDriver();
        state.ResumeTiming();
        MSComm1().raiseCommEvent(MSComm::comEvReceive);
        QCoreApplication::processEvents(); // the repaints of the grid, panel and chart
        if (SampleCount != before + 1)
            state.SkipWithError("frame not stored");
    }
}
// Sample 99 has the same page of 99 points as sample 49999: the difference
// from sample 1 is the page being drawn, not the size of the store.
BENCHMARK(BM_ReceiveEventToStoredSample)->Arg(1)->Arg(99)->Arg(49999);

// Through the event loop: the bytes in the driver, the port's notification,
// the threshold check, the wait for the line to pause (2 ms), the event and
// the handler.
void BM_WaitingFrameToStoredSample(benchmark::State& state)
{
    const auto before = std::int32_t(state.range(0)) - 1;
    prepareGrid(before);
    for (auto _ : state) {
        state.PauseTiming();
        QCoreApplication::processEvents();
        prepareStore(before);
        line->send(exampleFrame());
        waitForFrameInDriver();
        state.ResumeTiming();
        while (SampleCount == before)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_WaitingFrameToStoredSample)->Arg(1)->Arg(99)->Arg(49999);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Every stored sample goes to the journal, as in the program; a data
    // folder of the benchmark's own. BREVANTI_BENCH_JOURNAL=0 leaves it out,
    // for the figures without it.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    const char* journal = std::getenv("BREVANTI_BENCH_JOURNAL");
    const bool withJournal = !journal || std::string(journal) != "0";
    QApplication app(argc, argv);
    ScopedRegional regional(".");
    installScriptedDialogs();
    restoreStartState();
    for (std::int32_t i = 1; i <= SampleCapacity; ++i)
        Samples[i] = SampleRecord{i, 1.5, " 20°C 50%", "2024-01-05\\12:00:00", "m/s", "1.5", std::nullopt, -1};

    MainForm mainWindow;
    mainWindow.show();
    if (withJournal)
        mainWindow.offerLeftSamples();
    ConnectForm* form = connectForm();
    PseudoTerminal pty;
    line = &pty;
    form->connectFoundPort(QString::fromStdString(pty.path()));
    while (form->Timer1->isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MSComm1().setPortOpen(false);
    return 0;
}
