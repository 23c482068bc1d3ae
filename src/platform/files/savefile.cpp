#include "platform/files/savefile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include "platform/text/systemerror.h"
#else
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

FileLayerHook& fileLayerHook()
{
    static FileLayerHook hook;
    return hook;
}

void fileStep(FileStep step, const fs::path& file, std::size_t done = 0)
{
    if (const FileLayerHook& hook = fileLayerHook())
        hook(step, file, done);
}

} // namespace

fs::path pathFromUtf8(const std::string& utf8)
{
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string utf8Of(const fs::path& p)
{
    const std::u8string u = p.u8string();
    return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

std::string errnoText(int error) { return std::generic_category().message(error); }

namespace {

#ifdef _WIN32
// The C runtime folds the system's reasons into a few errno values; its
// _doserrno keeps the system's own code of the call that failed last (0 when
// it was cleared before the calls in question and none failed).
std::string systemReason(int error)
{
    const unsigned long code = _doserrno;
    return code != 0 ? systemErrorText(code) : errnoText(error);
}
#endif

std::string errnoFail(const char* what, const fs::path& p, int error)
{
    return std::string(what) + " " + utf8Of(p) + ": " + errnoText(error);
}

// A short name (".~" and six letters or digits) so that it fits beside any
// valid file name, whatever that name's length.
fs::path tempName(const fs::path& folder, std::mt19937& rng)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = ".~";
    for (int k = 0; k < 6; ++k)
        name += letters[rng() % (sizeof letters - 1)];
    return folder / name;
}

// A new file that did not exist before (never someone else's file of the
// same name).
int createExclusive(const fs::path& p, int mode = 0666)
{
#ifdef _WIN32
    (void)mode;
    return _wopen(p.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    return open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
#endif
}

int closeFile(int fd)
{
#ifdef _WIN32
    return _close(fd);
#else
    return close(fd);
#endif
}

// Forces what was written to fd (the file at p) to the disk.
int flushFile(int fd, const fs::path& p)
{
    fileStep(FileStep::Flush, p);
#ifdef _WIN32
    return _commit(fd);
#else
    return fsync(fd);
#endif
}

// How long a save waits for the reader of a named pipe (or a device) to
// take more of the file. It counts from the last byte taken: a slow reader
// that keeps reading (a remote copy, a compressor) gets the whole file, one
// that stops does not hold the save.
constexpr std::chrono::seconds ReaderDeadline{3};
// Answers of writeAll besides errno values.
constexpr int ReaderTooSlow = -1;
constexpr int Cancelled = -2;

// The pieces a file is written in: a slow disk still shows progress and
// can be cancelled between them.
constexpr std::size_t WritePiece = std::size_t(256) << 10;

// Writes everything to fd (the file at p). A descriptor opened without
// blocking (a named pipe, a device) is waited on until its reader has taken
// nothing for the deadline; a reader that goes away is an error, not a
// signal that ends the program. With a control, tells it what is written
// and stops between pieces when asked. Answers 0, an errno value,
// ReaderTooSlow or Cancelled.
int writeAll(int fd, std::string_view content, const fs::path& p, SaveControl* control = nullptr)
{
#ifndef _WIN32
    auto deadline = std::chrono::steady_clock::now() + ReaderDeadline;
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
#endif
    int error = 0;
    std::size_t done = 0;
    while (done < content.size() && error == 0) {
        if (control && control->stop) {
            error = Cancelled;
            break;
        }
        const std::size_t chunk = std::min(content.size() - done, WritePiece);
        fileStep(FileStep::Write, p, done);
#ifdef _WIN32
        const int n = _write(fd, content.data() + done, unsigned(chunk));
#else
        const ssize_t n = write(fd, content.data() + done, chunk);
#endif
        if (n > 0) {
            done += std::size_t(n);
            if (control)
                control->written = done;
#ifndef _WIN32
            deadline = std::chrono::steady_clock::now() + ReaderDeadline;
#endif
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
#ifndef _WIN32
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                error = ReaderTooSlow;
                break;
            }
            pollfd ready{fd, POLLOUT, 0};
            if (poll(&ready, 1, int(left.count())) < 0 && errno != EINTR)
                error = errno;
            continue;
        }
#endif
        error = n < 0 ? errno : EIO;
    }
#ifndef _WIN32
    // The signal of a reader that went away is taken here, where it was
    // blocked, so that it never reaches the program.
    if (error == EPIPE) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
    return error;
}

// Writes everything to fd and closes it; forced to the disk where fd is a
// regular file. Answers 0, an errno value, ReaderTooSlow or Cancelled.
int writeAndClose(int fd, std::string_view content, bool regular, const fs::path& p, SaveControl* control)
{
    int error = writeAll(fd, content, p, control);
    if (error == 0 && regular && flushFile(fd, p) != 0)
        error = errno;
    if (closeFile(fd) != 0 && error == 0)
        error = errno;
    return error;
}

std::string writeFail(const fs::path& p, int error)
{
    if (error == ReaderTooSlow)
        return "cannot write " + utf8Of(p) + ": the program reading it took nothing more for " +
               std::to_string(ReaderDeadline.count()) + " seconds";
    if (error == Cancelled)
        return "the save was cancelled";
    return errnoFail("cannot write", p, error);
}

// What is at the target, and whether the user may write it: its rights
// decide, as they would for opening it to write.
struct Target {
    bool exists = false;
    bool writable = false;
    int accessError = 0;
    bool directory = false;
    bool regular = false;
    // A regular file with one name that the new file can stand in for:
    // ours, so the new one has its owner, and not another name's content.
    bool replaceable = false;
#ifndef _WIN32
    struct stat info {};
#endif
};

#ifdef _WIN32
// How many names the file has. The C library's stat says 1 for every file,
// so another name of the same file would be split off by a rename; 0 when
// it cannot be told (the file is then written in place).
DWORD nameCount(const fs::path& p)
{
    const HANDLE h = CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD links = GetFileInformationByHandle(h, &info) ? info.nNumberOfLinks : 0;
    CloseHandle(h);
    return links;
}
#endif

Target inspect(const fs::path& p, int& error)
{
    Target t;
    error = 0;
#ifdef _WIN32
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (st.type() == fs::file_type::not_found)
        return t;
    if (ec) {
        error = ec.value();
        return t;
    }
    t.exists = true;
    t.directory = fs::is_directory(st);
    t.regular = fs::is_regular_file(st);
    t.writable = _waccess(p.c_str(), 2) == 0;
    t.accessError = t.writable ? 0 : errno;
    t.replaceable = fs::is_regular_file(st) && nameCount(p) == 1;
#else
    if (stat(p.c_str(), &t.info) != 0) {
        if (errno != ENOENT)
            error = errno;
        return t;
    }
    t.exists = true;
    t.directory = S_ISDIR(t.info.st_mode);
    t.regular = S_ISREG(t.info.st_mode);
    t.writable = faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) == 0;
    t.accessError = t.writable ? 0 : errno;
    t.replaceable = S_ISREG(t.info.st_mode) && t.info.st_nlink == 1 && t.info.st_uid == geteuid();
#endif
    return t;
}

// Gives the new file the old one's rights and group; false when it cannot
// have them (the old file is then written in place).
bool takeOver(int fd, const Target& old)
{
#ifdef _WIN32
    (void)fd;
    (void)old;
    return true;
#else
    struct stat mine {};
    if (fstat(fd, &mine) != 0)
        return false;
    if (mine.st_gid != old.info.st_gid && fchown(fd, uid_t(-1), old.info.st_gid) != 0)
        return false;
    return fchmod(fd, old.info.st_mode & 07777) == 0;
#endif
}

// A new file under a short free name in folder (see tempName); -1 with
// errno when none can be made there.
int createIn(const fs::path& folder, fs::path& made, int mode = 0666)
{
    std::random_device seed;
    std::mt19937 rng(seed());
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        made = tempName(folder, rng);
        errno = 0;
        fd = createExclusive(made, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0 && errno == 0)
        errno = EEXIST;
    return fd;
}

long long readSome(int fd, char* into, std::size_t size)
{
    for (;;) {
#ifdef _WIN32
        const int n = _read(fd, into, unsigned(size));
#else
        const ssize_t n = read(fd, into, size);
#endif
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool toStart(int fd)
{
#ifdef _WIN32
    return _lseeki64(fd, 0, SEEK_SET) == 0;
#else
    return lseek(fd, 0, SEEK_SET) == 0;
#endif
}

// Empties the file and puts fd at its start; 0 or the error.
int emptyFile(int fd)
{
#ifdef _WIN32
    const int error = _chsize_s(fd, 0);
    if (error != 0)
        return error;
#else
    if (ftruncate(fd, 0) != 0)
        return errno;
#endif
    return toStart(fd) ? 0 : errno;
}

bool isRegular(int fd)
{
#ifdef _WIN32
    struct _stat64 st {};
    return _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
#endif
}

// Copies all of in, from its start, to out; 0 or the error.
int copyAll(int in, int out, const fs::path& p)
{
    if (!toStart(in))
        return errno;
    std::unique_ptr<char[]> buffer(new char[1 << 16]);
    for (;;) {
        const long long n = readSome(in, buffer.get(), 1 << 16);
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        if (const int error = writeAll(out, std::string_view(buffer.get(), std::size_t(n)), p))
            return error;
    }
}


// Cuts a name to at most `units` without leaving half a character: UTF-8
// bytes on Linux, UTF-16 units on Windows.
[[maybe_unused]] void cutName(std::string& name, std::size_t units)
{
    name.resize(units);
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
        name.pop_back(); // the rest of the character that was cut
    if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0xC0)
        name.pop_back(); // and its lead byte
}
[[maybe_unused]] void cutName(std::wstring& name, std::size_t units)
{
    name.resize(units);
    if (!name.empty() && name.back() >= 0xD800 && name.back() <= 0xDBFF)
        name.pop_back(); // the first half of a pair
}

// The name of the copy of a file's old content: the file's own with what
// it is added, cut back so that it stays a valid name; a second copy (one
// left by a save that never ended, which may hold the only old content)
// gets a number rather than being overwritten.
fs::path copyName(const fs::path& target, int number)
{
    using Name = fs::path::string_type;
    const std::string tail = ".brevanti-old" + (number > 1 ? "-" + std::to_string(number) : std::string());
    Name name = target.filename().native();
    constexpr std::size_t Longest = 255; // bytes on Linux, UTF-16 units on Windows
    if (name.size() + tail.size() > Longest)
        cutName(name, Longest - tail.size());
    name += Name(tail.begin(), tail.end());
    return target.parent_path() / name;
}

// The old content of a file that is rewritten in place, kept in a copy
// beside it (see copyName) until the new content is on the disk. The copy
// and its folder entry are on the disk before the file is touched, so a
// crash or a power cut at any moment leaves the old content to be had from
// the copy. Only there: a copy in the temporary folder goes at the next
// start, one in memory with the program.
class OldContent {
public:
    // Answers 0, or the error when no copy could be made; the file has not
    // been touched then.
    int keep(int from, const fs::path& target)
    {
        const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        int fd = -1;
        for (int number = 1; fd < 0 && number <= 99; ++number) {
            copy_ = copyName(folder / target.filename(), number);
            fd = createExclusive(copy_, 0600);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0) {
            const int error = errno;
            copy_.clear();
            return error;
        }
        int error = copyAll(from, fd, copy_);
        if (error == 0 && flushFile(fd, copy_) != 0)
            error = errno;
        if (closeFile(fd) != 0 && error == 0)
            error = errno;
        if (error == 0)
            error = syncFolder(folder);
        if (error != 0)
            drop();
        return error;
    }

    // Writes the old content over whatever fd now holds and forces it to the
    // disk; 0 or the error.
    int putBack(int to, const fs::path& target) const
    {
        int error = emptyFile(to);
        if (error != 0)
            return error;
#ifdef _WIN32
        const int from = _wopen(copy_.c_str(), _O_RDONLY | _O_BINARY);
#else
        const int from = open(copy_.c_str(), O_RDONLY | O_CLOEXEC);
#endif
        if (from < 0)
            return errno;
        error = copyAll(from, to, target);
        closeFile(from);
        if (error == 0 && flushFile(to, target) != 0)
            error = errno;
        return error;
    }

    // The copy is no longer needed: the file holds what it should, on the disk.
    void drop()
    {
        std::error_code ec;
        if (!copy_.empty())
            fs::remove(copy_, ec);
        copy_.clear();
    }

    // Where the copy is, or was to be.
    const fs::path& copy() const { return copy_; }

private:
    fs::path copy_;
};

// Writes a named pipe or a device, without waiting for a reader that is not
// there or stops reading.
bool writeNonRegular(const fs::path& target, std::string_view content, std::string& reason, SaveControl* control)
{
#ifdef _WIN32
    const int fd = _wopen(target.c_str(), _O_WRONLY | _O_BINARY);
#else
    const int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
    if (fd < 0) {
        const int error = errno;
        std::error_code ec;
        if (error == ENXIO && fs::is_fifo(fs::status(target, ec)))
            reason = "cannot write " + utf8Of(target) + ": no program reads from this named pipe";
        else
            reason = errnoFail("cannot write", target, error);
        return false;
    }
    if (const int error = writeAndClose(fd, content, false, target, control)) {
        reason = writeFail(target, error);
        return false;
    }
    return true;
}

// Writes over the file itself, keeping its name, owner and rights: for a
// file the user may write but that the new file cannot stand in for. Its
// old content is copied beside it first; a file of which no copy can be
// kept (one that cannot be read, in a folder that takes no new file, on a
// full disk) is refused and left as it was. A write that fails part-way
// puts the old content back.
bool writeInPlace(const fs::path& target, std::string_view content, std::string& reason, SaveControl* control)
{
    auto refuse = [&](const std::string& why, int error) {
        reason = "cannot write " + utf8Of(target) + " in place: " + why + ": " + errnoText(error) +
                 "; the file is left as it was";
        return false;
    };
#ifdef _WIN32
    _doserrno = 0;
    int fd = _wopen(target.c_str(), _O_RDWR | _O_BINARY);
    // A file another program holds open (Excel) is neither unreadable nor
    // forbidden, as the C runtime's "Permission denied" would say.
    if (fd < 0 && (_doserrno == ERROR_SHARING_VIOLATION || _doserrno == ERROR_LOCK_VIOLATION)) {
        reason = "cannot write " + utf8Of(target) + ": " + systemReason(errno) +
                 " (is it open in Excel or another program?)";
        return false;
    }
#else
    int fd = open(target.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
#endif
    if (fd < 0 && (errno == EACCES || errno == EPERM))
        return refuse("its old content cannot be read to keep a copy of it", errno);
    if (fd < 0) {
        reason = errnoFail("cannot write", target, errno);
        return false;
    }
    if (!isRegular(fd)) { // it changed since it was looked at
        closeFile(fd);
        return writeNonRegular(target, content, reason, control);
    }

    OldContent old;
    if (const int error = old.keep(fd, target)) {
        closeFile(fd);
        return refuse("no copy of its old content can be kept beside it as " + utf8Of(old.copy().filename()), error);
    }
#ifdef _WIN32
    _doserrno = 0;
#endif
    int error = emptyFile(fd);
    if (error == 0)
        error = writeAll(fd, content, target, control);
    if (error == 0 && flushFile(fd, target) != 0)
        error = errno;
    if (error != 0) {
#ifdef _WIN32
        // Another program's lock on part of the file, say, in its own words.
        reason = error > 0 ? "cannot write " + utf8Of(target) + ": " + systemReason(error) : writeFail(target, error);
#else
        reason = writeFail(target, error);
#endif
        const int back = old.putBack(fd, target);
        closeFile(fd);
        if (back == 0) {
            old.drop();
            reason += "; the file keeps its old content";
        } else {
            reason += "; its old content is kept in " + utf8Of(old.copy());
        }
        return false;
    }
    if (closeFile(fd) != 0) {
        reason = writeFail(target, errno) + "; its old content is kept in " + utf8Of(old.copy());
        return false;
    }
    old.drop();
    return true;
}

// Renames the written file over the target, and answers only once the new
// name is on the disk: a report counts as saved (and the journal of its
// samples may go) only then, even on a stick pulled right after.
bool renameDurably(const fs::path& temp, const fs::path& target, const fs::path& folder, std::string& why)
{
#ifdef _WIN32
    (void)folder;
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        why = "cannot replace the file: " + systemErrorText(GetLastError());
        return false;
    }
    return true;
#else
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        why = "cannot replace the file: " + ec.message();
        return false;
    }
    if (const int error = syncFolder(folder)) {
        why = errnoFail("cannot put the new name on the disk in", folder, error);
        return false;
    }
    return true;
#endif
}

// What a save that never ended (a crash, a kill, a power cut) leaves in a
// folder: its temporary file (see tempName) and, beside a file rewritten in
// place, the copy of the file's old content (see copyName). A save of this
// or another Brevanti may be busy with such a file right now, so only one
// left untouched for longer than any save takes counts as left over.
constexpr std::chrono::minutes LeftoverAge{10};

bool isTempName(const fs::path& name)
{
    const std::string n = utf8Of(name);
    if (n.size() != 8 || n.compare(0, 2, ".~") != 0)
        return false;
    return std::all_of(n.begin() + 2, n.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// A regular file of the user's own, not written to for LeftoverAge.
bool leftOver(const fs::path& p)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(p, ec)) || ec)
        return false;
#ifndef _WIN32
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0 || st.st_uid != geteuid())
        return false;
#endif
    const auto written = fs::last_write_time(p, ec);
    return !ec && written < fs::file_time_type::clock::now() - LeftoverAge;
}

// Removes the temporary files that saves which never ended left in folder:
// they hold nothing the user has not got elsewhere (the new content is
// still in the program or its journal, the old one in the file or its
// copy), and the folder is the user's.
void removeLeftTemporaries(const fs::path& folder)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        std::error_code ignored;
        if (isTempName(p.filename()) && leftOver(p))
            fs::remove(p, ignored);
    }
}

// Once the target holds the new content on the disk, the copies of its old
// content that interrupted saves left beside it are out of date: the user
// has just chosen to replace that content. A younger copy may be another
// save's, busy right now, and stays.
void removeLeftCopies(const fs::path& target)
{
    for (int number = 1; number <= 99; ++number) {
        const fs::path copy = copyName(target, number);
        std::error_code ec;
        if (leftOver(copy))
            fs::remove(copy, ec);
    }
}

// The file a save to path replaces and the folder its temporary file goes
// in; false when path names no file.
bool resolveTarget(const std::string& path, fs::path& target, fs::path& folder)
{
    target = pathFromUtf8(path);
    std::error_code ec;
    // Saving through a link replaces the file it points at, not the link.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec)
            target = resolved;
    }
    if (target.filename().empty())
        return false;
    folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    return true;
}

// The target of a save to path as it is now, or why no save can replace it:
// no name, out of reach, a folder, or a file the user may not write.
bool reachTarget(const std::string& path, fs::path& target, fs::path& folder, Target& old, std::string& refused)
{
    if (!resolveTarget(path, target, folder)) {
        refused = "no file name given";
        return false;
    }
    int error = 0;
    old = inspect(target, error);
    if (error != 0)
        refused = errnoFail("cannot reach", target, error);
    else if (old.directory)
        refused = errnoFail("cannot write", target, EISDIR);
    else if (old.exists && !old.writable)
        refused = errnoFail("cannot write", target, old.accessError ? old.accessError : EACCES);
    return refused.empty();
}

// Writes the content to path. A new file, or a plain file of the user's with
// one name, is written beside the target and renamed over it, so that a
// write that fails part-way leaves the user's old file as it was. A file the
// user may not write is refused and left alone. Any other file the user may
// write (in a folder closed to the user, another name of the same file, a
// named pipe, a device, someone else's file) is written in place, as opening
// it to write would do, a regular one only when a copy of its old content
// can be kept beside it (see writeInPlace).
bool replaceFile(const std::string& path, std::string_view content, std::string* reason, SaveControl* control)
{
    auto fail = [&](std::string why) {
        if (reason)
            *reason = std::move(why);
        return false;
    };

    fs::path target, folder;
    Target old;
    std::string refused;
    if (!reachTarget(path, target, folder, old, refused))
        return fail(refused);
    std::error_code ec;

    auto inPlace = [&] {
        std::string why;
        const bool written = old.regular ? writeInPlace(target, content, why, control)
                                         : writeNonRegular(target, content, why, control);
        if (written && old.regular)
            removeLeftCopies(target);
        return written || fail(why);
    };
    if (!old.exists || old.regular)
        removeLeftTemporaries(folder);
    if (old.exists && !old.replaceable)
        return inPlace();

    fs::path temp;
    const int fd = createIn(folder, temp);
    if (fd < 0) {
        // A folder closed to the user: the file itself may still be written.
        if (old.exists)
            return inPlace();
        return fail(errnoFail("cannot create a file in", folder, errno));
    }
    if (old.exists && !takeOver(fd, old)) {
        closeFile(fd);
        fs::remove(temp, ec);
        return inPlace();
    }

    const int writeError = writeAndClose(fd, content, true, temp, control);
    if (writeError != 0) {
        fs::remove(temp, ec);
        if (writeError == Cancelled)
            return fail(writeFail(target, writeError));
        return fail("cannot write the file: " + errnoText(writeError));
    }
    std::string why;
    if (!renameDurably(temp, target, folder, why)) {
        std::error_code ignored;
        if (fs::exists(temp, ignored))
            fs::remove(temp, ignored);
        return fail(why);
    }
    removeLeftCopies(target);
    return true;
}


// Forces a file that was written and closed by someone else to the disk, so
// that a disk that fills up late fails the save here and not after the old
// file is gone; 0 or the error.
int flushClosedFile(const fs::path& p)
{
    fileStep(FileStep::Flush, p);
#ifdef _WIN32
    const int fd = _wopen(p.c_str(), _O_RDWR | _O_BINARY);
    if (fd < 0)
        return errno;
    int error = _commit(fd) == 0 ? 0 : errno;
#else
    const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = fsync(fd) == 0 ? 0 : errno;
#endif
    if (closeFile(fd) != 0 && error == 0)
        error = errno;
    return error;
}

// Puts the written file in the target's place, and answers only once the
// new name is on the disk, as every other save; empty, or why not. On
// Windows a file open in Excel is locked and cannot be replaced: the
// system's own words say so.
std::string replaceTarget(const fs::path& written, const fs::path& target, const fs::path& folder)
{
#ifdef _WIN32
    (void)folder;
    if (MoveFileExW(written.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    const DWORD error = GetLastError();
    std::string why = "cannot replace " + utf8Of(target) + ": " + systemErrorText(error);
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED)
        why += " (is it open in Excel or another program?)";
    return why;
#else
    if (rename(written.c_str(), target.c_str()) != 0)
        return "cannot replace " + utf8Of(target) + ": " + errnoText(errno);
    if (const int error = syncFolder(folder))
        return "cannot put the new name on the disk in " + utf8Of(folder) + ": " + errnoText(error);
    return {};
#endif
}

} // namespace

int syncFolder(const fs::path& folder)
{
    fileStep(FileStep::Flush, folder);
#ifdef _WIN32
    (void)folder;
    return 0;
#else
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = fsync(fd) == 0 ? 0 : errno;
    // Some file systems cannot force a folder; its entries are then theirs.
    if (error == EINVAL || error == ENOTSUP)
        error = 0;
    close(fd);
    return error;
#endif
}

bool writeFileContent(const std::string& path, std::string_view content, std::string* reason, SaveControl* control)
{
    return replaceFile(path, content, reason, control);
}

ProduceResult writeProducedFile(const std::string& path, const char* kind, const Producer& produce,
                                std::string* reason, const std::function<bool()>& going)
{
    std::string why;
    auto fail = [&](std::string text) {
        if (reason)
            *reason = std::move(text);
        return ProduceResult::Failed;
    };

    fs::path target, folder;
    Target old;
    std::string refused;
    if (!reachTarget(path, target, folder, old, refused))
        return fail(refused);
    if (old.exists && !old.regular)
        return fail("cannot write " + utf8Of(target) + ": " + kind + " can only replace a plain file");

    removeLeftTemporaries(folder);
    fs::path temp;
    const int fd = createIn(folder, temp);
    if (fd < 0)
        return fail(errnoFail("cannot create a file in", folder, errno));
    closeFile(fd);
#ifndef _WIN32
    // The new file keeps the old one's rights.
    if (old.exists)
        chmod(temp.c_str(), old.info.st_mode & 07777);
#endif

    ProduceResult result = produce(temp, why);
    if (result == ProduceResult::Written) {
        if (const int flushError = flushClosedFile(temp)) {
            why = "cannot write the file: " + errnoText(flushError);
            result = ProduceResult::Failed;
        }
    }
    // Forcing a large file to the disk takes a while: a Cancel meanwhile
    // still keeps the old file.
    if (result == ProduceResult::Written && going && !going())
        result = ProduceResult::Stopped;
    if (result == ProduceResult::Written) {
        why = replaceTarget(temp, target, folder);
        if (!why.empty())
            result = ProduceResult::Failed;
    }
    std::error_code ec;
    if (result != ProduceResult::Written)
        fs::remove(temp, ec);
    if (result == ProduceResult::Failed)
        return fail(why);
    if (result == ProduceResult::Written)
        removeLeftCopies(target);
    return result;
}

void setFileLayerHook(FileLayerHook hook) { fileLayerHook() = std::move(hook); }
