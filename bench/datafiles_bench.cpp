// Writing a full store as the text report and as the CSV file, against
// writing the same number of bytes plainly.
#include "fullstore.h"
#include "datalog/datafiles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string target(const char* name) { return (fs::temp_directory_path() / name).string(); }

void prepare()
{
    static bool done = false;
    if (!done) {
        fillStore();
        done = true;
    }
}

void TextReport(benchmark::State& state)
{
    prepare();
    const std::string path = target("brevanti-bench-report.txt");
    for (auto _ : state)
        if (!writeTextReport(path, "Brevanti Data Logger"))
            state.SkipWithError("cannot write");
    state.counters["bytes"] = double(fs::file_size(path));
    fs::remove(path);
}
BENCHMARK(TextReport)->Unit(benchmark::kMillisecond);

void CsvFile(benchmark::State& state)
{
    prepare();
    const std::string path = target("brevanti-bench-log.csv");
    for (auto _ : state)
        if (!writeCsvFile(path))
            state.SkipWithError("cannot write");
    state.counters["bytes"] = double(fs::file_size(path));
    fs::remove(path);
}
BENCHMARK(CsvFile)->Unit(benchmark::kMillisecond);

// As many bytes as the text report (0) or the CSV file (1), written in one
// go, with and without forcing them to the disk as the writers do before
// they rename.
void PlainWrite(benchmark::State& state)
{
    prepare();
    const std::string probe = target("brevanti-bench-probe");
    if (state.range(0) == 0)
        writeTextReport(probe, "Brevanti Data Logger");
    else
        writeCsvFile(probe);
    const std::string bytes(fs::file_size(probe), 'x');
    fs::remove(probe);
    const std::string path = target("brevanti-bench-plain");
    const bool sync = state.range(1) != 0;
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fflush(f);
        if (sync)
            fsync(fileno(f));
        std::fclose(f);
    }
    state.counters["bytes"] = double(bytes.size());
    fs::remove(path);
}
BENCHMARK(PlainWrite)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"csv", "fsync"})->Unit(benchmark::kMillisecond);

} // namespace
