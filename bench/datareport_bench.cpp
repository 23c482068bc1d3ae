// Printing the report of a full store (1389 pages): to a PDF file written by
// Qt, from the window's thread and through the printer's own thread as the
// Windows program prints (what the hand-over of every call costs), and,
// when the system has a default printer, to that printer. The peak
// memory of the process is reported beside the time.
#include "qtbenchmain.h"
#include "datalog/datareport.h"
#include "platform/print/offthreadprinter.h"
#include "platform/print/qtprinter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPrinterInfo>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

double peakMegabytes()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void PrintToPdf(benchmark::State& state)
{
    const QString file = QDir::temp().filePath(QStringLiteral("brevanti-bench-report.pdf"));
    const double before = peakMegabytes();
    for (auto _ : state) {
        QtPrinter printer(file);
        if (!printDataReport(printer))
            state.SkipWithError("printing failed");
    }
    state.counters["peak_MB_before"] = before;
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["pdf_MB"] = QFile(file).size() / 1048576.0;
    QFile::remove(file);
}
BENCHMARK(PrintToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

void PrintToPdfOffThread(benchmark::State& state)
{
    const QString file = QDir::temp().filePath(QStringLiteral("brevanti-bench-report-thread.pdf"));
    for (auto _ : state) {
        OffThreadPrinter printer([file] { return std::make_shared<QtPrinter>(file); });
        if (!printDataReport(printer))
            state.SkipWithError("printing failed");
    }
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["pdf_MB"] = QFile(file).size() / 1048576.0;
    QFile::remove(file);
}
BENCHMARK(PrintToPdfOffThread)->Unit(benchmark::kMillisecond)->Iterations(3);

void PrintToDefaultPrinter(benchmark::State& state)
{
    if (QPrinterInfo::defaultPrinter().isNull()) {
        state.SkipWithError("no default printer");
        return;
    }
    for (auto _ : state) {
        QtPrinter printer;
        if (!printDataReport(printer))
            state.SkipWithError("printing failed");
    }
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(PrintToDefaultPrinter)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) { return runWithFullStore(argc, argv); }
