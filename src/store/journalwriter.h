#pragma once

// The journal of this run: the user-interface thread hands samples over and
// returns; a writer thread writes each batch as soon as it arrives (so a
// killed process loses nothing it handed over), and a flusher thread puts
// what was written on the device about once a second, so no write waits
// behind a flush. A write that fails (a full disk) is tried again with the
// same bytes until it succeeds; meanwhile the file's header says from which
// sample on it lacks the store. The run's journal is the one the store's
// appends and emptying go to.

#include "store/journalfile.h"
#include "store/store.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class SampleJournal {
public:
    // Writes after the first `keep` bytes of the file, cutting the rest.
    SampleJournal(JournalFile file, std::uint64_t keep);
    ~SampleJournal();
    SampleJournal(const SampleJournal&) = delete;
    SampleJournal& operator=(const SampleJournal&) = delete;

    void append(const SampleRecord& sample);
    // The store was emptied: back to the header, in order with the appends.
    void empty();
    // Everything handed over is written and flushed; then the file is removed
    // or kept for the next start, and released.
    void finish(bool removeFile);

    std::string path() const;
    // False for a journal in a folder without working locks.
    bool held() const;
    // The first write failure, if any.
    std::optional<std::string> failure() const;
    // Why the file does not hold what the store holds now, if so.
    std::optional<std::string> unprotected() const;

private:
    struct Step {
        bool reset = false;
        std::int32_t no = 0;
        std::string bytes;
    };
    void run(std::uint64_t keep);
    void flush();
    void fail(const std::string& reason);

    JournalFile file_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Step> queue_;
    bool stopping_ = false;
    std::optional<std::string> failure_;
    // Set by the writer while the file lacks part of the store.
    std::optional<std::string> behind_;
    std::thread writer_;

    // The flusher's side: written since the last flush, and its end.
    std::condition_variable flushWake_;
    bool dirty_ = false;
    bool writerDone_ = false;
    std::optional<std::string> flushFailed_;
    // Flushes that failed, and how many of them the writer has made good
    // by writing the whole file again.
    std::uint64_t flushFailures_ = 0;
    std::uint64_t rewrittenFor_ = 0;
    std::thread flusher_;
};

// The journal of this run, shared by the store's appends and emptying.
// Without one (tests, or before the main window's load) they do nothing.
void startRunJournal(std::unique_ptr<SampleJournal> journal);
// No journal could be made: the reason is told once, on the first sample.
void runJournalUnavailable(const std::string& reason);
SampleJournal* runJournal();
void journalSample(const SampleRecord& sample);
void journalEmptied();
// Ends the run's journal: removed (the samples were saved or given up) or
// kept for the next start.
void endRunJournal(bool removeFile);
// What the first sample of a run says about the journal, once per run.
struct JournalWarning {
    // The samples are not protected, and the text says why. Otherwise the
    // text is the path of a journal in a folder without working locks: it
    // is kept, but only a start on this computer offers it back.
    bool unprotected = true;
    std::string text;
};
std::optional<JournalWarning> journalWarningOnce();
// Why the samples are not protected now (no journal, or one that lacks part
// of the store), said again at closing.
std::optional<std::string> journalUnprotected();
