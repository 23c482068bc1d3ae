// The journal: what a sample costs the user-interface thread, how large the
// journal of a full store is, and how long bringing 50000 samples back at
// start takes (read, question answered, store, grid, panel and charts).

#include "fullstore.h"

#include "app/mainform.h"
#include "platform/ui/dialogs.h"
#include "store/journal.h"
#include "store/store.h"
#include "support/scopedregional.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

// The samples a full store holds, as they are stored.
std::vector<SampleRecord> fullStoreRecords()
{
    fillStore();
    std::vector<SampleRecord> records(SampleCapacity);
    for (std::int32_t i = 1; i <= SampleCapacity; ++i)
        records[std::size_t(i - 1)] = Samples[i];
    SampleCount = 0;
    return records;
}

// Handing one sample to the writer thread: all the user-interface thread
// does for the journal.
void BM_JournalAppendOnTheUiThread(benchmark::State& state)
{
    const std::vector<SampleRecord> records = fullStoreRecords();
    std::string reason;
    std::optional<JournalFile> file = JournalFile::create(journalFolder(), &reason);
    if (!file) {
        state.SkipWithError(reason.c_str());
        return;
    }
    SampleJournal journal(std::move(*file), JournalHeaderSize);
    std::size_t i = 0;
    for (auto _ : state) {
        journal.append(records[i]);
        if (++i == records.size()) {
            state.PauseTiming();
            journal.empty();
            i = 0;
            state.ResumeTiming();
        }
    }
    journal.finish(true);
}
BENCHMARK(BM_JournalAppendOnTheUiThread);

void BM_JournalOfAFullStore(benchmark::State& state)
{
    const std::vector<SampleRecord> records = fullStoreRecords();
    std::uint64_t size = 0;
    for (auto _ : state) {
        std::string reason;
        std::optional<JournalFile> file = JournalFile::create(journalFolder(), &reason);
        const std::string path = file->path();
        SampleJournal journal(std::move(*file), JournalHeaderSize);
        for (const SampleRecord& r : records)
            journal.append(r);
        journal.finish(false);
        size = std::filesystem::file_size(path);
        std::filesystem::remove(path);
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_JournalOfAFullStore)->Unit(benchmark::kMillisecond)->Iterations(3);

// From the start of the main window's offer to a store of 50000 samples on
// screen, the full store's question answered Yes and its dialog cancelled.
void BM_Restore50000(benchmark::State& state)
{
    const std::vector<SampleRecord> records = fullStoreRecords();
    std::string bytes = journalHeader();
    for (const SampleRecord& r : records)
        bytes += journalRecord(r);
    MainForm form;
    form.show();
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        endRunJournal(true);
        restoreStartState();
        {
            std::string reason;
            std::optional<JournalFile> file = JournalFile::create(journalFolder(), &reason);
            file->writeAt(JournalHeaderSize, bytes.data() + JournalHeaderSize, bytes.size() - JournalHeaderSize, &reason);
        }
        installScriptedDialogs().answerYes().answerYes().cancelFile();
        state.ResumeTiming();
        form.offerLeftSamples();
        QApplication::processEvents();
        if (SampleCount != SampleCapacity)
            state.SkipWithError("not restored");
    }
    endRunJournal(true);
}
BENCHMARK(BM_Restore50000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    QApplication app(argc, argv);
    ScopedRegional regional(".");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
