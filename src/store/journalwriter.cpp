#include "store/journalwriter.h"

#include "store/journalformat.h"

#include <chrono>
#include <utility>

SampleJournal::SampleJournal(JournalFile file, std::uint64_t keep) : file_(std::move(file))
{
    writer_ = std::thread([this, keep] { run(keep); });
}

SampleJournal::~SampleJournal() { finish(false); }

void SampleJournal::append(const SampleRecord& sample)
{
    std::string bytes = journalRecord(sample);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({false, std::move(bytes)});
    }
    wake_.notify_one();
}

void SampleJournal::empty()
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({true, {}});
    }
    wake_.notify_one();
}

void SampleJournal::finish(bool removeFile)
{
    if (writer_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        writer_.join();
    }
    if (!file_.isOpen())
        return;
    if (removeFile)
        file_.remove(nullptr);
    else
        file_.close();
}

std::string SampleJournal::path() const { return file_.path(); }

std::optional<std::string> SampleJournal::failure() const
{
    std::lock_guard lock(mutex_);
    return failure_;
}

void SampleJournal::fail(const std::string& reason)
{
    std::lock_guard lock(mutex_);
    if (!failure_)
        failure_ = file_.path() + " cannot be written: " + reason;
}

void SampleJournal::run(std::uint64_t keep)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto SyncEvery = std::chrono::seconds(1);
    std::string reason;
    bool broken = false;
    if (!file_.truncate(keep, &reason)) {
        fail(reason);
        broken = true;
    }
    bool dirty = false;
    auto lastSync = Clock::now();
    std::vector<Step> steps;
    std::string batch;
    for (;;) {
        bool stop = false;
        {
            std::unique_lock lock(mutex_);
            auto ready = [this] { return stopping_ || !queue_.empty(); };
            if (dirty)
                wake_.wait_until(lock, lastSync + SyncEvery, ready);
            else
                wake_.wait(lock, ready);
            steps.swap(queue_);
            stop = stopping_;
        }
        // Appends are written together, a reset in its place among them.
        auto writeBatch = [&] {
            if (batch.empty() || broken)
                return;
            if (!file_.append(batch.data(), batch.size(), &reason)) {
                fail(reason);
                broken = true;
            }
            dirty = true;
            batch.clear();
        };
        for (Step& s : steps) {
            if (s.reset) {
                batch.clear();
                if (!broken && !file_.truncate(JournalHeaderSize, &reason)) {
                    fail(reason);
                    broken = true;
                }
                dirty = true;
            } else {
                batch += s.bytes;
            }
        }
        steps.clear();
        writeBatch();
        if (dirty && (stop || Clock::now() - lastSync >= SyncEvery)) {
            if (!broken && !file_.sync(&reason)) {
                fail(reason);
                broken = true;
            }
            dirty = false;
            lastSync = Clock::now();
        }
        if (stop)
            return;
    }
}

namespace {
struct RunJournal {
    std::unique_ptr<SampleJournal> journal;
    std::optional<std::string> unavailable;
    bool warned = false;
};

RunJournal& run()
{
    static RunJournal r;
    return r;
}
} // namespace

void startRunJournal(std::unique_ptr<SampleJournal> journal)
{
    endRunJournal(false);
    run().journal = std::move(journal);
    run().unavailable.reset();
    run().warned = false;
}

void runJournalUnavailable(const std::string& reason)
{
    endRunJournal(false);
    run().unavailable = reason;
    run().warned = false;
}

SampleJournal* runJournal() { return run().journal.get(); }

void journalSample(const SampleRecord& sample)
{
    if (SampleJournal* j = run().journal.get())
        j->append(sample);
}

void journalEmptied()
{
    if (SampleJournal* j = run().journal.get())
        j->empty();
}

void endRunJournal(bool removeFile)
{
    if (auto j = std::move(run().journal))
        j->finish(removeFile);
    run().unavailable.reset();
}

std::optional<std::string> journalWarningOnce()
{
    RunJournal& r = run();
    if (r.warned)
        return std::nullopt;
    std::optional<std::string> why = r.unavailable;
    if (!why && r.journal)
        why = r.journal->failure();
    if (why)
        r.warned = true;
    return why;
}
