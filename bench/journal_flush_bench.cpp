// How long the journal's flush takes on this disk: a power cut loses at most
// the second between two flushes and the flush under way, so this figure and
// that second are the bound the user's guide gives. Each iteration writes a
// second's samples of a fast meter (10 frames) behind what is there and
// flushes them.

#include "store/journal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

void BM_JournalFlushOfASecondsSamples(benchmark::State& state)
{
    const char* where = std::getenv("BREVANTI_JOURNAL_BENCH_DIR");
    const std::string folder =
        (where && *where) ? std::string(where) : (std::filesystem::temp_directory_path() / "brevanti-flush-bench").string();
    std::string reason;
    std::optional<JournalFile> file = JournalFile::create(folder, &reason);
    if (!file) {
        state.SkipWithError(reason.c_str());
        return;
    }
    std::uint64_t end = JournalHeaderSize;
    std::int32_t no = 0;
    double longest = 0;
    for (auto _ : state) {
        std::string batch;
        for (int i = 0; i < 10; ++i) {
            ++no;
            batch += journalRecord(SampleRecord{no, no * 0.01, "DP22.5\xC2\xB0" "C 45.5%", "2024-01-05\\13:45:07",
                                                "m/s", std::to_string(no * 0.01),
                                                ReceptionTime{1704462427000 + no * 500, 3600}, 2});
        }
        file->writeAt(end, batch.data(), batch.size(), nullptr);
        end += batch.size();
        const auto start = std::chrono::steady_clock::now();
        file->sync(nullptr);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        longest = std::max(longest, took);
        state.SetIterationTime(took);
    }
    state.counters["longest_ms"] = longest * 1000;
    file->remove(nullptr);
}
BENCHMARK(BM_JournalFlushOfASecondsSamples)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
