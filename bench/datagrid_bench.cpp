// Adding one sample row to the grid with few and with many rows in it.
#include "qtbenchmain.h"
#include "datalog/dataform.h"
#include "datalog/datalog.h"
#include "datalog/samplegrid.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

constexpr int Inserts = 20;

// Rows already in the grid before the measured inserts: range(0). With the
// panel hidden only the model and the view's bookkeeping count; shown, each
// insert is followed by what the user sees: the events it causes, and the
// grid painted anew.
void addRows(benchmark::State& state, bool shown)
{
    const int before = int(state.range(0));
    DataForm form;
    if (shown)
        form.show();
    for (int n = 1; n <= before; ++n)
        addSampleRow(n);
    QApplication::processEvents();
    int n = before;
    for (auto _ : state) {
        addSampleRow(++n);
        QApplication::processEvents();
        if (shown)
            form.MSFlexGrid1->viewport()->repaint();
    }
    state.counters["rows"] = n;
}

void InsertRowHidden(benchmark::State& state) { addRows(state, false); }
void InsertRowShown(benchmark::State& state) { addRows(state, true); }

BENCHMARK(InsertRowHidden)->Arg(10)->Arg(1000)->Arg(SampleCapacity - Inserts)->Iterations(Inserts)->Repetitions(5)
    ->ReportAggregatesOnly()->Unit(benchmark::kMicrosecond);
BENCHMARK(InsertRowShown)->Arg(10)->Arg(1000)->Arg(SampleCapacity - Inserts)->Iterations(Inserts)->Repetitions(5)
    ->ReportAggregatesOnly()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return runWithFullStore(argc, argv); }
