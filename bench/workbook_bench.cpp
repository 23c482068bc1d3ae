// A full store written as the Excel workbook (libxlsxwriter in its
// constant-memory mode), with the copy of the store it is written from; and
// how far the resident memory rises above where it stood while it is written.
#include "fullstore.h"
#include "datalog/workbook.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

void prepare()
{
    static bool done = false;
    if (!done) {
        fillStore();
        done = true;
    }
}

// kB from /proc/self/status.
double statusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string wanted = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(wanted, 0) == 0)
            return std::stod(line.substr(wanted.size()));
    return -1;
}

// The peak resident size starts again from the present one.
bool resetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return bool(out.flush());
}

// What the data log does: the copy, then the workbook from it.
void FullStoreWorkbook(benchmark::State& state)
{
    prepare();
    const std::string path = (fs::temp_directory_path() / "brevanti-bench-log.xlsx").string();
    double growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool peakReset = resetPeak();
        const double before = statusKb("VmRSS");
        state.ResumeTiming();
        const WorkbookSamples samples = WorkbookSamples::fromStore();
        if (writeWorkbook(path, samples) != WorkbookResult::Written)
            state.SkipWithError("cannot write");
        state.PauseTiming();
        if (peakReset)
            growth = std::max(growth, statusKb("VmHWM") - before);
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(fs::file_size(path));
    state.counters["rss_growth_MB"] = growth / 1024;
    fs::remove(path);
}
// First: memory freed by a benchmark before it would be taken again from
// the process's heap without a rise of the resident size, hiding the growth.
BENCHMARK(FullStoreWorkbook)->Unit(benchmark::kMillisecond);

void CopyOfTheStore(benchmark::State& state)
{
    prepare();
    for (auto _ : state)
        benchmark::DoNotOptimize(WorkbookSamples::fromStore());
}
BENCHMARK(CopyOfTheStore)->Unit(benchmark::kMillisecond);

} // namespace
