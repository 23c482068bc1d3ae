/*
 * Keeps a run's traverse list on the disk beside its journal, and collects traverse files left
 * behind by earlier runs. The free functions map a journal path to its traverse file and write,
 * read, move or remove such files; paths pass between UTF-8 strings and filesystem paths through
 * u8string. TraverseKeeper owns one writer thread and shares pending_, thenRemove_, writing_,
 * stopping_ and failure_ with callers under one mutex. keep() replaces the pending bytes and wakes
 * run(), which writes them outside the lock; settle() and finish() wait for it. The run-wide list
 * and its keeper are module globals, used through startRunTraverses, then keepRunTraverses after
 * each change, then endRunTraverses.
 */
#include "traverse/traversekeeper.h"

#include "store/journalfile.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Stripped by traverseFileFor and put back by orphanTraverseFiles to find the journal that belongs
// to a traverse file.
constexpr const char* JournalFileSuffix = ".brj";
constexpr const char* TemporarySuffix = ".tmp";

// Reads the bytes as UTF-8, so non-ASCII names give the same path on every platform; fromPath
// converts back the same way.
fs::path toPath(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string fromPath(const fs::path& p)
{
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::string folderOf(const std::string& path) { return fromPath(toPath(path).parent_path()); }

// symlink_status looks at a link itself, so a symbolic link, even one to a regular file, is not a
// plain file here.
bool isPlainFile(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(toPath(path), ec));
}

// A name beside path that no file has yet: path + suffix, numbered if taken.
std::string freeNameBeside(const std::string& path, const std::string& suffix)
{
    std::error_code ec;
    std::string name = path + suffix;
    // Tries the plain name, then "-2" to "-100"; once "-100" is also taken, n reaches 101 and the
    // empty result tells the caller to leave the file where it is.
    for (int n = 2; fs::exists(fs::symlink_status(toPath(name), ec)); ++n) {
        if (n > 100)
            return {};
        name = path + suffix + "-" + std::to_string(n);
    }
    return name;
}

} // namespace

std::string traverseFileFor(const std::string& journalPath)
{
    std::string path = journalPath;
    // "a/run.brj" becomes "a/run.brt"; a path without the suffix keeps it, so "a/run.log" gives
    // "a/run.log.brt".
    if (path.ends_with(JournalFileSuffix))
        path.resize(path.size() - std::char_traits<char>::length(JournalFileSuffix));
    return path + TraverseFileSuffix;
}

bool writeTraverseFileDurably(const std::string& path, const std::string& bytes, std::string* reason)
{
    // Writing the whole list under another name first means the path only ever receives a complete
    // copy.
    const std::string temporary = path + TemporarySuffix;
    if (!JournalFile::writeDurably(temporary, bytes, reason))
        return false;
    std::error_code ec;
    fs::rename(toPath(temporary), toPath(path), ec);
    if (ec) {
        if (reason)
            *reason = ec.message();
        // The temporary goes after a failed rename; ec is reused because its message is already in
        // reason.
        fs::remove(toPath(temporary), ec);
        return false;
    }
    // The rename only reaches the disk once the folder's entry does.
    return JournalFile::syncFolder(folderOf(path), reason);
}

std::optional<KeptTraverses> readTraverseFileAt(const std::string& path)
{
    // No plain file means no traverses at all; a file that is there but fails to read gives an
    // unreadable result that carries readPlain's reason.
    if (!isPlainFile(path))
        return std::nullopt;
    std::string bytes, reason;
    if (!JournalFile::readPlain(path, &bytes, &reason, TraverseFileLimit)) {
        KeptTraverses unreadable;
        unreadable.readable = false;
        unreadable.problem = reason;
        return unreadable;
    }
    return readTraverseFile(bytes);
}

bool moveTraverseFile(const std::string& fromJournal, const std::string& toJournal, std::string* reason)
{
    const std::string from = traverseFileFor(fromJournal), to = traverseFileFor(toJournal);
    // Nothing to move counts as success, so renaming a journal without traverses never fails here.
    if (from == to || !isPlainFile(from))
        return true;
    std::error_code ec;
    fs::rename(toPath(from), toPath(to), ec);
    if (ec) {
        if (reason)
            *reason = ec.message();
        return false;
    }
    return JournalFile::syncFolder(folderOf(to), reason);
}

void removeTraverseFile(const std::string& journalPath)
{
    const std::string path = traverseFileFor(journalPath);
    std::error_code ec;
    // Also the temporary left by an interrupted write; removal errors are ignored.
    for (const std::string& p : {path, path + TemporarySuffix})
        if (isPlainFile(p))
            fs::remove(toPath(p), ec);
}

std::vector<std::string> orphanTraverseFiles(const std::string& folder)
{
    std::vector<std::string> found;
    try {
        std::error_code ec;
        // With ec, a folder that cannot be opened, or an error while stepping, just ends the loop;
        // what was found so far is kept.
        for (fs::directory_iterator it(toPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
            const std::string path = fromPath(it->path());
            if (!path.ends_with(TraverseFileSuffix) || !isPlainFile(path))
                continue;
            // "a/run.brt" looks for "a/run.brj"; only when nothing at all, not even a link, has
            // that name is the file an orphan.
            const std::string journal =
                path.substr(0, path.size() - std::char_traits<char>::length(TraverseFileSuffix)) + JournalFileSuffix;
            if (!fs::exists(fs::symlink_status(toPath(journal), ec)))
                found.push_back(path);
        }
    } catch (const std::exception&) {
        // A folder that cannot be listed holds nothing to offer.
    }
    // A fixed order of names, so readLeftTraverses takes the files in the same order at every
    // start.
    std::sort(found.begin(), found.end());
    return found;
}

LeftTraverses readLeftTraverses(const std::vector<std::string>& paths)
{
    LeftTraverses left;
    for (const std::string& path : paths) {
        std::string bytes;
        // A file that cannot be read stays out of read, so it is not removed and the next start
        // tries it again.
        if (!isPlainFile(path) || !JournalFile::readPlain(path, &bytes, nullptr, TraverseFileLimit))
            continue;
        KeptTraverses kept = readTraverseFile(bytes);
        if (!kept.readable) {
            // Out of the way of the run's own file, which may take its name.
            const std::string aside = freeNameBeside(path, ".unreadable");
            std::error_code ec;
            if (!aside.empty())
                fs::rename(toPath(path), toPath(aside), ec);
            continue;
        }
        if (kept.damaged > 0 || kept.cutShort) {
            // Copies end in ".damaged" or ".damaged-N", never in the traverse suffix, so
            // orphanTraverseFiles does not return them.
            const std::string copy = freeNameBeside(path, ".damaged");
            // Without its copy the file stays: the next start reads it again.
            if (copy.empty() || !JournalFile::writeDurably(copy, bytes, nullptr))
                continue;
        }
        // A damaged file still gives the traverses that could be read.
        for (KeptTraverse& t : kept.traverses)
            left.traverses.push_back(std::move(t));
        // Only files whose traverses were taken are listed for removal.
        left.read.push_back(path);
    }
    return left;
}

TraverseKeeper::TraverseKeeper(std::string path) : path_(std::move(path))
{
    // The thread starts in the body, once path_ and the shared fields are initialised.
    writer_ = std::thread([this] { run(); });
}

// A keeper destroyed without finish() still writes its pending list, and it leaves the file.
TraverseKeeper::~TraverseKeeper() { finish(false); }

void TraverseKeeper::keep(const std::vector<KeptTraverse>& traverses, std::vector<std::string> thenRemove)
{
    // Serialised on the caller's thread; the mutex is held only for the handover.
    std::string bytes = traverseFileBytes(traverses);
    {
        std::lock_guard lock(mutex_);
        // A list not yet taken by the writer is replaced, so two quick calls write only the
        // second; the files to remove build up instead.
        pending_ = std::move(bytes);
        for (std::string& p : thenRemove)
            thenRemove_.push_back(std::move(p));
    }
    wake_.notify_one();
}

void TraverseKeeper::settle()
{
    std::unique_lock lock(mutex_);
    // Returns at once when nothing is pending and nothing is being written.
    settled_.wait(lock, [this] { return !pending_ && !writing_; });
}

void TraverseKeeper::finish(bool removeFile)
{
    // A second call, such as the destructor after finish(), finds the thread joined and does
    // nothing.
    if (!writer_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        // run() returns only once nothing is pending, so the last list is written before join
        // returns.
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
    if (removeFile) {
        std::error_code ec;
        // Removal comes after the join, so no later write can bring the file back.
        fs::remove(toPath(path_), ec);
        fs::remove(toPath(path_ + TemporarySuffix), ec);
    }
}

std::optional<std::string> TraverseKeeper::failure() const
{
    std::lock_guard lock(mutex_);
    return failure_;
}

void TraverseKeeper::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || stopping_; });
        if (!pending_)
            return; // stopping with nothing left to write
        // Taken under the lock; a list handed over during the write waits for the next round.
        const std::string bytes = std::move(*pending_);
        pending_.reset();
        std::vector<std::string> thenRemove = std::move(thenRemove_);
        thenRemove_.clear();
        // Keeps settle() waiting while the lock is released for the write.
        writing_ = true;
        lock.unlock();
        std::string reason;
        const bool written = writeTraverseFileDurably(path_, bytes, &reason);
        if (written) {
            std::error_code ec;
            // Files taken over go only once a list holding their traverses is on the disk.
            for (const std::string& p : thenRemove)
                fs::remove(toPath(p), ec);
        }
        lock.lock();
        writing_ = false;
        if (written) {
            failure_.reset();
        } else {
            failure_ = path_ + " cannot be written: " + reason;
            // Taken over again by the next write.
            thenRemove_.insert(thenRemove_.end(), thenRemove.begin(), thenRemove.end());
        }
        // Every settle() waiter is woken after each round, whatever its outcome.
        settled_.notify_all();
    }
}

namespace {
RunTraverses theRunTraverses;
std::unique_ptr<TraverseKeeper> theRunKeeper;
} // namespace

RunTraverses& runTraverses() { return theRunTraverses; }

TraverseKeeper* runTraverseKeeper() { return theRunKeeper.get(); }

void startRunTraverses(const std::string& journalPath, std::vector<std::string> thenRemove)
{
    // The previous keeper writes what it has pending and leaves its file before the next one
    // starts.
    if (theRunKeeper)
        theRunKeeper->finish(false);
    theRunKeeper.reset();
    if (journalPath.empty())
        return;
    theRunKeeper = std::make_unique<TraverseKeeper>(traverseFileFor(journalPath));
    // A list already in memory, such as traverses read at the start, goes to the new file at once.
    if (!theRunTraverses.traverses.empty() || !thenRemove.empty())
        theRunKeeper->keep(theRunTraverses.traverses, std::move(thenRemove));
}

void keepRunTraverses()
{
    if (theRunKeeper)
        theRunKeeper->keep(theRunTraverses.traverses);
}

void endRunTraverses(bool removeFile)
{
    if (theRunKeeper)
        theRunKeeper->finish(removeFile);
    theRunKeeper.reset();
    // The list is emptied only after the keeper has written it; open returns to -1.
    theRunTraverses = {};
}
