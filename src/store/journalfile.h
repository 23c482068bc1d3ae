#pragma once

// One journal file on the disk, held against every other program while open
// (Linux: flock on the open file; Windows: the file opened without sharing).
// What the operating system does differently lives in journalfile_linux.cpp
// and journalfile_windows.cpp; journalfile.cpp holds what both share.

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

    // A new journal in the folder, created with its header, or nullopt and
    // the reason.
    static std::optional<JournalFile> create(const std::string& folder, std::string* reason);
    // An existing journal, unless another program holds it.
    static std::optional<JournalFile> openHeld(const std::string& path);

    bool isOpen() const { return native_ != Closed; }
    const std::string& path() const { return path_; }

    bool readAll(std::string* bytes, std::string* reason);
    bool append(const char* data, std::size_t size, std::string* reason);
    bool truncate(std::uint64_t length, std::string* reason);
    bool sync(std::string* reason);
    // Removes the file while still holding it, then closes it.
    bool remove(std::string* reason);
    void close();

private:
#ifdef _WIN32
    using Native = void*; // a HANDLE
    static constexpr Native Closed = nullptr;
#else
    using Native = int; // a file descriptor
    static constexpr Native Closed = -1;
#endif
    enum class Opened { Yes, NameTaken, Failed };
    // Creates the file under a name nobody has and holds it; NameTaken when
    // another file has that name or another program took it first.
    static Opened openNew(const std::string& path, JournalFile& into, std::string* reason);

    std::string path_;
    Native native_ = Closed;
};

// The folder of the journals: $XDG_DATA_HOME/Brevanti (by default
// ~/.local/share/Brevanti) on Linux, %LOCALAPPDATA%\Brevanti on Windows.
std::string journalFolder();
