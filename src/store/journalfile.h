#pragma once

// One journal file on the disk, held against every other program while open
// (Linux: flock on the open file; Windows: the file opened without sharing).
// What the operating system does differently lives in journalfile_linux.cpp
// and journalfile_windows.cpp; journalfile.cpp holds what both share.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class JournalFile {
public:
    JournalFile() = default;
    ~JournalFile();
    JournalFile(JournalFile&& other) noexcept;
    JournalFile& operator=(JournalFile&& other) noexcept;
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // A new journal in the folder, created with its header, the header and
    // the folder entry on the disk, or nullopt and the reason. Where the
    // folder has no working locks (a shared home folder) the journal is not
    // held and its name says which computer and process wrote it.
    static std::optional<JournalFile> create(const std::string& folder, std::string* reason);
    // An existing journal, unless another program holds it or it is no
    // regular file of its own (a link, a folder, a device, a pipe).
    static std::optional<JournalFile> openHeld(const std::string& path);
    // An unheld journal whose process is gone, taken over under this
    // process's own unheld name, so that no other search takes it too;
    // nullopt when another took it first or it is no regular file.
    static std::optional<JournalFile> takeUnheld(const std::string& path);
    // Whether this file is held against other programs (an unheld one is
    // written in a folder without working locks).
    bool held() const;
    // Writes a whole file and puts it and its folder entry on the disk; a
    // file of that name is replaced.
    static bool writeDurably(const std::string& path, const std::string& bytes, std::string* reason);
    // Reads a whole plain file of at most `limit` bytes, never through a
    // link and never waiting on a pipe or a device in its place.
    static bool readPlain(const std::string& path, std::string* bytes, std::string* reason, std::uint64_t limit);
    // Puts the folder's entries (a new or renamed file) on the disk.
    static bool syncFolder(const std::string& folder, std::string* reason);

    bool isOpen() const { return native_ != Closed; }
    const std::string& path() const { return path_; }

    // Fails when the file holds more than `limit` bytes.
    bool readAll(std::string* bytes, std::string* reason, std::uint64_t limit);
    bool writeAt(std::uint64_t at, const char* data, std::size_t size, std::string* reason);
    bool truncate(std::uint64_t length, std::string* reason);
    bool sync(std::string* reason);
    // Removes the file while still holding it, then closes it.
    bool remove(std::string* reason);
    // Gives the file another name in its folder, on the disk, and closes it.
    bool rename(const std::string& newPath, std::string* reason);
    void close();

    // For tests: called as soon as a new journal is on the disk, before
    // this program holds it, where another program's search could find it.
    static void (*afterCreating)(const std::string& path);
    // For tests: asked before each step on the disk whether the system
    // should fail it; the answer is the system's error to fail with (errno,
    // or GetLastError on Windows), 0 to go on. Atomic: a test may set it
    // while the journal's threads run.
    enum class Step { Create, Write, Sync, SyncFolder, Rename };
    static std::atomic<int (*)(Step step, const std::string& path)> failing;

private:
#ifdef _WIN32
    using Native = void*; // a HANDLE
    static constexpr Native Closed = nullptr;
#else
    using Native = int; // a file descriptor
    static constexpr Native Closed = -1;
#endif
    enum class Opened { Yes, NameTaken, CannotHold, Failed };
    // Creates the file under a name nobody has and holds it (unless told
    // not to); NameTaken when another file has that name or another program
    // took it first, CannotHold when the folder has no working locks.
    static Opened openNew(const std::string& path, bool hold, JournalFile& into, std::string* reason);
    // A journal file over an open, held handle of the system's.
    static JournalFile adopt(const std::string& path, Native native);
    // Opens or creates a plain file, empty, to write.
    static std::optional<JournalFile> openEmpty(const std::string& path, std::string* reason);

    std::string path_;
    Native native_ = Closed;
};

// This computer's name as unheld journals' names carry it.
std::string journalHost();

// The folder of the journals: $XDG_DATA_HOME/Brevanti (by default
// ~/.local/share/Brevanti) on Linux, %LOCALAPPDATA%\Brevanti on Windows.
std::string journalFolder();
