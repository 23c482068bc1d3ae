#pragma once

// The journal of the store: every stored sample is also appended to a file in
// the user's data folder, so a run that ends by a crash, a kill or a power cut
// leaves its samples behind for the next start. Plain C++ without Qt.
//
// The file: a 16-byte header (magic "BRVJRNL" and a zero byte, the format
// version as a 32-bit little-endian number, four zero bytes), then one record
// per sample: payload length and CRC-32 of the payload (32-bit little-endian
// each), then the payload: no (32-bit), value (the double's 64 bits), and the
// texts trh_text, time_text, unit_text and data_text, each as a 32-bit length
// and its bytes exactly as stored. Emptying the store cuts the file back to
// its header. A record numbered 1 after others also starts the journal over.
//
// Each running program holds its own journal locked (Linux: flock on the open
// file; Windows: the file opened without sharing), so a journal that can be
// locked at start belongs to no running program and is left over.

#include "store/store.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

inline constexpr std::uint32_t JournalVersion = 1;
inline constexpr std::size_t JournalHeaderSize = 16;

std::string journalHeader();
std::string journalRecord(const SampleRecord& sample);

struct JournalContents {
    enum Damage { None, IncompleteTail, DamagedMiddle };
    // False: no journal of this format at all (wrong magic or version).
    bool readable = true;
    std::string unreadableReason;
    std::vector<SampleRecord> samples;
    Damage damage = None;
    // Bytes from the start up to the end of the last good record.
    std::uint64_t goodLength = 0;
};

// Reads a whole journal. A file shorter than its header is an empty journal
// whose header was never written.
JournalContents readJournal(const std::string& bytes);

// An open journal file, held against every other program while open.
class JournalFile {
public:
    JournalFile() = default;
    ~JournalFile();
    JournalFile(JournalFile&& other) noexcept;
    JournalFile& operator=(JournalFile&& other) noexcept;
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // A new journal in the folder, created with its header, or nullopt and
    // the reason.
    static std::optional<JournalFile> create(const std::string& folder, std::string* reason);
    // An existing journal, unless another program holds it.
    static std::optional<JournalFile> openHeld(const std::string& path);

    bool isOpen() const;
    const std::string& path() const { return path_; }

    bool readAll(std::string* bytes, std::string* reason);
    bool append(const char* data, std::size_t size, std::string* reason);
    bool truncate(std::uint64_t length, std::string* reason);
    bool sync(std::string* reason);
    // Removes the file while still holding it, then closes it.
    bool remove(std::string* reason);
    void close();

private:
    std::string path_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// The journal of this run: the user-interface thread hands samples over and
// returns; a writer thread writes each batch as soon as it arrives (so a
// killed process loses nothing it handed over) and flushes it to the device
// about once a second.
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
    // The first write failure, if any.
    std::optional<std::string> failure() const;

private:
    struct Step {
        bool reset = false;
        std::string bytes;
    };
    void run(std::uint64_t keep);
    void fail(const std::string& reason);

    JournalFile file_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Step> queue_;
    bool stopping_ = false;
    std::optional<std::string> failure_;
    std::thread writer_;
};

// The folder of the journals: $XDG_DATA_HOME/Brevanti (by default
// ~/.local/share/Brevanti) on Linux, %LOCALAPPDATA%\Brevanti on Windows.
std::string journalFolder();

// A journal left by a run that did not end properly, held while offered.
struct LeftJournal {
    JournalFile file;
    JournalContents contents;
};

struct LeftJournals {
    // Oldest first.
    std::vector<LeftJournal> journals;
    // Journals that could not be read, renamed aside: the new paths.
    std::vector<std::string> setAside;
    // Copies kept of journals damaged in the middle: the copies' paths, in
    // the order of `journals` entries with DamagedMiddle.
    std::vector<std::string> damagedCopies;
};

// Looks for journals in the folder that no running program holds. Empty ones
// are removed; unreadable ones are renamed aside and never deleted.
LeftJournals findLeftJournals(const std::string& folder);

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
// Once per run: why the samples are not protected, when that is so.
std::optional<std::string> journalWarningOnce();
