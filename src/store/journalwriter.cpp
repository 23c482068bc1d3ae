#include "store/journalwriter.h"

#include "store/journalformat.h"

#include <chrono>
#include <utility>

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto SyncEvery = std::chrono::seconds(1);
// A write that failed is tried again this often, and at every new sample.
constexpr auto RetryEvery = std::chrono::seconds(1);
} // namespace

SampleJournal::SampleJournal(JournalFile file, std::uint64_t keep) : file_(std::move(file))
{
    writer_ = std::thread([this, keep] { run(keep); });
    flusher_ = std::thread([this] { flush(); });
}

SampleJournal::~SampleJournal() { finish(false); }

void SampleJournal::append(const SampleRecord& sample)
{
    std::string bytes = journalRecord(sample);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({false, sample.no, std::move(bytes)});
    }
    wake_.notify_one();
}

void SampleJournal::empty()
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({true, 0, {}});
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
        {
            std::lock_guard lock(mutex_);
            writerDone_ = true;
        }
        flushWake_.notify_one();
        flusher_.join();
    }
    if (!file_.isOpen())
        return;
    if (removeFile)
        file_.remove(nullptr);
    else
        file_.close();
}

std::string SampleJournal::path() const { return file_.path(); }

bool SampleJournal::held() const { return file_.held(); }

std::optional<std::string> SampleJournal::failure() const
{
    std::lock_guard lock(mutex_);
    return failure_;
}

std::optional<std::string> SampleJournal::unprotected() const
{
    std::lock_guard lock(mutex_);
    if (behind_)
        return behind_;
    return flushFailed_;
}

void SampleJournal::fail(const std::string& reason)
{
    std::lock_guard lock(mutex_);
    if (!failure_)
        failure_ = file_.path() + " cannot be written: " + reason;
}

void SampleJournal::run(std::uint64_t keep)
{
    std::string reason;
    // The file's first `end` bytes are the store's; what follows them, if
    // anything, is overwritten by the next write.
    std::uint64_t end = keep;
    if (!file_.truncate(keep, &reason))
        fail(reason);
    // What the file holds behind its header, kept to write it whole again
    // after a flush that failed. Unknown when the part kept cannot be read:
    // such a flush then leaves the file unprotected for the rest of the run.
    std::string image;
    bool imageKnown = true;
    if (keep > JournalHeaderSize) {
        std::string kept;
        imageKnown = file_.readAll(&kept, nullptr, keep) && kept.size() == keep;
        if (imageKnown)
            image = kept.substr(JournalHeaderSize);
    }
    // A flush failed: the whole file is to be written again.
    bool rewrite = false;
    std::uint64_t rewriteFor = 0;
    // Handed over but not in the file yet, from sample firstPending on.
    std::string pending;
    std::int32_t firstPending = 0;
    // The store was emptied but the file still holds its samples.
    bool cutPending = false;
    // What the header says is missing: unknown at first (a restored
    // journal may say something no longer true).
    std::int64_t marked = -1;
    std::vector<Step> steps;
    // The first round settles the header before any sample comes.
    bool first = true;
    for (;;) {
        bool stop = false;
        {
            std::unique_lock lock(mutex_);
            // A flush that failed since the last rewrite began wakes it too.
            auto ready = [&] { return stopping_ || !queue_.empty() || (imageKnown && flushFailures_ > rewriteFor); };
            if (first)
                first = false;
            else if (!pending.empty() || cutPending || rewrite)
                wake_.wait_for(lock, RetryEvery, ready);
            else
                wake_.wait(lock, ready);
            steps.swap(queue_);
            stop = stopping_;
            if (imageKnown && flushFailures_ > rewriteFor) {
                rewrite = true;
                rewriteFor = flushFailures_;
            }
        }
        for (Step& s : steps) {
            if (s.reset) {
                pending.clear();
                cutPending = true;
            } else {
                if (pending.empty())
                    firstPending = s.no;
                pending += s.bytes;
            }
        }
        steps.clear();

        bool wrote = false;
        // A flush that failed may have lost any of what was written before
        // it, whatever later flushes say: Linux drops the pages it could not
        // write and reports the error once, so the next fdatasync succeeds
        // without them. Keeping "not protected" would be true but leave the
        // rest of the run unprotected; writing the whole file again from
        // what it should hold dirties every page anew, and the first flush
        // that succeeds after that puts all of it on the disk.
        if (rewrite) {
            const std::string header = journalHeader();
            if (file_.writeAt(0, header.data(), header.size(), &reason)
                && file_.writeAt(JournalHeaderSize, image.data(), image.size(), &reason)) {
                rewrite = false;
                marked = 0; // as the header just written says
                wrote = true;
                std::lock_guard lock(mutex_);
                rewrittenFor_ = rewriteFor;
            } else {
                fail(reason);
            }
        }
        // Cutting frees room: always tried, whatever failed before.
        if (cutPending) {
            if (file_.truncate(JournalHeaderSize, &reason)) {
                end = JournalHeaderSize;
                image.clear();
                cutPending = false;
                wrote = true;
            } else {
                fail(reason);
            }
        }
        // After a cut that failed the new store's samples still go behind
        // the old ones: its sample 1 starts the journal over.
        if (!pending.empty() && (!cutPending || firstPending == 1)) {
            if (file_.writeAt(end, pending.data(), pending.size(), &reason)) {
                end += pending.size();
                if (imageKnown)
                    image += pending;
                pending.clear();
                cutPending = false;
                wrote = true;
            } else {
                fail(reason);
            }
        }
        // The header says from which sample on the file lacks the store, so
        // the next start neither offers samples already given up nor takes
        // the file for complete.
        const std::int64_t missing = !pending.empty() ? firstPending : cutPending ? 1 : 0;
        if (missing != marked) {
            const std::string field = journalStoppedAt(std::int32_t(missing));
            if (file_.writeAt(JournalStoppedAtOffset, field.data(), field.size(), &reason)) {
                marked = missing;
                wrote = true;
            } else {
                fail(reason);
            }
        }
        {
            std::lock_guard lock(mutex_);
            if (missing == 0)
                behind_.reset();
            else
                behind_ = file_.path() + " cannot be written: " + reason + " (from sample " + std::to_string(missing)
                          + " on, the samples are not in it)";
            dirty_ = dirty_ || wrote;
        }
        if (wrote)
            flushWake_.notify_one();
        if (stop)
            return;
    }
}

void SampleJournal::flush()
{
    auto lastSync = Clock::now();
    for (;;) {
        bool last = false;
        {
            std::unique_lock lock(mutex_);
            flushWake_.wait(lock, [this] { return dirty_ || writerDone_; });
            // Written just now: wait out the second since the last flush,
            // unless the writer has ended.
            flushWake_.wait_until(lock, lastSync + SyncEvery, [this] { return writerDone_; });
            last = writerDone_;
            if (!dirty_) {
                if (last)
                    return;
                continue;
            }
            dirty_ = false;
        }
        // Outside the lock: the writer goes on writing meanwhile.
        // The next flush comes a second after this one began: a sample
        // written now waits at most that second and that flush.
        std::string reason;
        lastSync = Clock::now();
        std::uint64_t madeGood = 0;
        {
            std::lock_guard lock(mutex_);
            madeGood = rewrittenFor_;
        }
        const bool synced = file_.sync(&reason);
        if (!synced)
            fail(reason);
        {
            std::lock_guard lock(mutex_);
            // Only a flush of the file written whole again after the last
            // failure protects the samples again.
            if (synced && madeGood == flushFailures_) {
                flushFailed_.reset();
            } else if (!synced) {
                flushFailed_ = file_.path() + " cannot be put on the disk: " + reason;
                ++flushFailures_;
            }
        }
        if (!synced)
            wake_.notify_one(); // the writer writes it all again
        if (last)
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

std::optional<std::string> journalUnprotected()
{
    const RunJournal& r = run();
    if (r.journal)
        return r.journal->unprotected();
    return r.unavailable;
}

std::optional<JournalWarning> journalWarningOnce()
{
    RunJournal& r = run();
    if (r.warned)
        return std::nullopt;
    std::optional<std::string> why = r.unavailable;
    if (!why && r.journal)
        why = r.journal->failure();
    if (why) {
        r.warned = true;
        return JournalWarning{true, *why};
    }
    if (r.journal && !r.journal->held()) {
        r.warned = true;
        return JournalWarning{false, r.journal->path()};
    }
    return std::nullopt;
}
