#pragma once

// The run's traverses kept on the disk beside the run's sample journal, so a
// crash, a kill or a power cut loses no finished point: the file has the
// journal's name with ".brt" for ".brj" and lives and goes with it (kept
// when the journal is kept for the next start, taken over with it, removed
// when it is). Each change writes the whole list under a temporary name,
// flushes it and renames it over the file, on a thread of the keeper's own:
// the window's thread only hands the bytes over. Plain C++ without Qt.

#include "traverse/keptraverse.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

inline constexpr const char* TraverseFileSuffix = ".brt";

// The traverse file of the journal at this path.
std::string traverseFileFor(const std::string& journalPath);

// Writes the bytes under "<path>.tmp", on the disk, then renames that over
// the path and puts the folder's entry on the disk.
bool writeTraverseFileDurably(const std::string& path, const std::string& bytes, std::string* reason);

// Reads a traverse file; none when there is no plain file at the path (a
// journal without traverses), unreadable ones say why.
std::optional<KeptTraverses> readTraverseFileAt(const std::string& path);

// Gives the traverse file of one journal to another (the journal restored
// under a new name): renamed, on the disk. True when there was none.
bool moveTraverseFile(const std::string& fromJournal, const std::string& toJournal, std::string* reason);

// Removes the traverse file of a journal (and a temporary one left beside
// it), before the journal itself is removed: a traverse file is never
// without its journal while the journal's program runs.
void removeTraverseFile(const std::string& journalPath);

// Traverse files in the folder whose journal is gone (removed at a start as
// empty, or set aside as unreadable): nobody's run holds them any longer.
std::vector<std::string> orphanTraverseFiles(const std::string& folder);

// The traverses of a run that ended without saving them, read at the next
// start: from the file of the journal restored, or from files whose
// journal is gone. A file with damage is first copied aside whole as
// "<name>.damaged" (numbered when taken), which no search reads again; an
// unreadable one (another version's) is renamed "<name>.unreadable", out of
// the way of the run's own file, which may take its name.
struct LeftTraverses {
    std::vector<KeptTraverse> traverses;
    // The files read, to remove once the run's own file holds their
    // traverses (files whose journal is gone).
    std::vector<std::string> read;
};
LeftTraverses readLeftTraverses(const std::vector<std::string>& paths);

class TraverseKeeper {
public:
    explicit TraverseKeeper(std::string path);
    ~TraverseKeeper();
    TraverseKeeper(const TraverseKeeper&) = delete;
    TraverseKeeper& operator=(const TraverseKeeper&) = delete;

    // Hands the whole list over; the file gets it soon after (only the
    // latest list handed over counts). The files in `thenRemove` are
    // removed once the list is on the disk (traverse files it took over).
    void keep(const std::vector<KeptTraverse>& traverses, std::vector<std::string> thenRemove = {});
    // Returns once everything handed over is on the disk or has failed.
    void settle();
    // Writes what is pending, then removes the file (the journal goes) or
    // leaves it for the next start.
    void finish(bool removeFile);

    const std::string& path() const { return path_; }
    // The last write's failure, if the file does not hold the latest list.
    std::optional<std::string> failure() const;

private:
    void run();

    std::string path_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable settled_;
    std::optional<std::string> pending_;
    std::vector<std::string> thenRemove_;
    bool writing_ = false;
    bool stopping_ = false;
    std::optional<std::string> failure_;
    std::thread writer_;
};

// The traverses of this run, whatever window shows them, and the keeper of
// the run's journal when there is one.
struct RunTraverses {
    std::vector<KeptTraverse> traverses;
    // The one the traverse window shows, -1 for a traverse not yet begun.
    int open = -1;
};
RunTraverses& runTraverses();
// The run's journal is at this path (empty: the run has none, the traverses
// are kept in memory only). The run's list is kept there at once.
void startRunTraverses(const std::string& journalPath, std::vector<std::string> thenRemove = {});
// After every change of runTraverses().
void keepRunTraverses();
// With the run's journal: the file is removed with it or kept with it. The
// list in memory is emptied.
void endRunTraverses(bool removeFile);
TraverseKeeper* runTraverseKeeper();
