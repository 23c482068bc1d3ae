#include "store/journalfile.h"

#include "store/journalnames.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

std::string lastJournalError() { return std::error_code(errno, std::system_category()).message(); }

unsigned long currentProcessId() { return static_cast<unsigned long>(::getpid()); }

namespace {
// The same file as under its name (not removed or replaced meanwhile).
bool stillNamed(int fd, const std::string& path)
{
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino
           && held.st_dev == named.st_dev;
}
} // namespace

JournalFile::Opened JournalFile::openNew(const std::string& path, bool hold, JournalFile& into, std::string* reason)
{
    const int injected = injectedFailure(Step::Create, path);
    const int fd = injected ? (errno = injected, -1)
                            : ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return Opened::NameTaken;
        if (reason)
            *reason = lastJournalError();
        return Opened::Failed;
    }
    if (afterCreating)
        afterCreating(path);
    if (hold && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == ENOLCK || error == EOPNOTSUPP) {
            // Ours alone, never held: not left behind.
            ::unlink(path.c_str());
            return Opened::CannotHold;
        }
        // Another program's search took it first and removes it as empty.
        return Opened::NameTaken;
    }
    // A search that held it a moment before this program may have removed
    // it as empty: a journal under no name would be lost at the end.
    if (hold && !stillNamed(fd, path)) {
        ::close(fd);
        return Opened::NameTaken;
    }
    into.path_ = path;
    into.native_ = fd;
    return Opened::Yes;
}

std::optional<JournalFile> JournalFile::openEmpty(const std::string& path, std::string* reason)
{
    // A pipe or a device in its place must neither block nor be written.
    const int injected = injectedFailure(Step::Create, path);
    const int fd = injected ? (errno = injected, -1)
                            : ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        if (reason)
            *reason = lastJournalError();
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
        if (reason)
            *reason = S_ISREG(st.st_mode) ? lastJournalError() : std::string("it is not a plain file");
        ::close(fd);
        return std::nullopt;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return adopt(path, fd);
}

std::optional<JournalFile> JournalFile::takeUnheld(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const fs::path folder = toPath(path).parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string taken = fromPath(folder / toPath(newJournalName(attempt, false)));
        if (::lstat(taken.c_str(), &st) == 0)
            continue;
        // Of two searches at once, one renames it; the other finds it gone.
        if (::rename(path.c_str(), taken.c_str()) != 0)
            return std::nullopt;
        const int fd = ::open(taken.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            return std::nullopt;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return std::nullopt;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return adopt(taken, fd);
    }
    return std::nullopt;
}

std::string journalHost()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0])
        return "unknown";
    std::string host = name;
    for (char& c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'))
            c = '_';
    return host;
}

namespace {
// When the system started, in milliseconds since 1970, and how long a tick
// of a process's start time is.
std::optional<std::int64_t> bootTime()
{
    std::string stat;
    if (!JournalFile::readPlain("/proc/stat", &stat, nullptr, 1 << 20))
        return std::nullopt;
    const std::size_t at = stat.find("\nbtime ");
    if (at == std::string::npos)
        return std::nullopt;
    return std::int64_t(std::strtoll(stat.c_str() + at + 7, nullptr, 10)) * 1000;
}
} // namespace

bool processGone(unsigned long process, std::int64_t created)
{
    if (process == 0 || process > static_cast<unsigned long>(INT_MAX))
        return true;
    if (::kill(pid_t(process), 0) != 0 && errno == ESRCH)
        return true;
    // A number in use: by the journal's process only if that one started
    // before the journal was made. Unknown: taken for running.
    std::string stat;
    const std::optional<std::int64_t> boot = bootTime();
    if (!boot || !JournalFile::readPlain("/proc/" + std::to_string(process) + "/stat", &stat, nullptr, 1 << 16))
        return false;
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos)
        return false;
    // The fields behind the command's name begin with the third; the
    // start time is the 22nd.
    std::istringstream fields(stat.substr(name + 1));
    std::string field;
    for (int n = 3; n <= 22 && fields >> field; ++n) {
    }
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (!fields || ticks <= 0)
        return false;
    const std::int64_t started = *boot + std::int64_t(std::strtoll(field.c_str(), nullptr, 10)) * 1000 / ticks;
    // The boot time is known to the second, and clocks are set.
    return started > created + 5000;
}

std::optional<JournalFile> JournalFile::openHeld(const std::string& path)
{
    // Never through a link, and a pipe or a device must not hold the start.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // The one who held it before may have removed or renamed it meanwhile:
    // only the file still under that name counts.
    if (!stillNamed(fd, path)) {
        ::close(fd);
        return std::nullopt;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return adopt(path, fd);
}

bool JournalFile::readPlain(const std::string& path, std::string* bytes, std::string* reason, std::uint64_t limit)
{
    bytes->clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (reason)
            *reason = lastJournalError();
        return false;
    }
    JournalFile f = adopt(path, fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (reason)
            *reason = "it is not a plain file";
        return false;
    }
    return f.readAll(bytes, reason, limit);
}

bool JournalFile::syncFolder(const std::string& folder, std::string* reason)
{
    int error = injectedFailure(Step::SyncFolder, folder);
    if (!error) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            error = errno;
        else if (::fsync(fd) != 0)
            error = errno;
        if (fd >= 0)
            ::close(fd);
    }
    // A file system that cannot flush a folder (EINVAL, or ENOTSUP) keeps
    // its entries as it does: nothing more can be done there, and refusing
    // would leave such a folder without any journal.
    if (error == 0 || error == EINVAL || error == ENOTSUP)
        return true;
    if (reason)
        *reason = std::error_code(error, std::system_category()).message();
    return false;
}

bool JournalFile::readAll(std::string* bytes, std::string* reason, std::uint64_t limit)
{
    bytes->clear();
    struct stat st {};
    if (::fstat(native_, &st) != 0) {
        if (reason)
            *reason = lastJournalError();
        return false;
    }
    if (!withinLimit(std::uint64_t(st.st_size), limit, reason))
        return false;
    bytes->reserve(std::size_t(st.st_size));
    char buffer[1 << 16];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(native_, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (reason)
                *reason = lastJournalError();
            return false;
        }
        if (n == 0)
            break;
        // Grown meanwhile (it is held, but a file system may lie).
        if (!withinLimit(bytes->size() + std::size_t(n), limit, reason))
            return false;
        bytes->append(buffer, std::size_t(n));
        at += n;
    }
    ::lseek(native_, 0, SEEK_END);
    return true;
}

bool JournalFile::writeAt(std::uint64_t at, const char* data, std::size_t size, std::string* reason)
{
    if (const int injected = injectedFailure(Step::Write, path_)) {
        if (reason)
            *reason = std::error_code(injected, std::system_category()).message();
        return false;
    }
    while (size > 0) {
        const ssize_t n = ::pwrite(native_, data, size, off_t(at));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (reason)
                *reason = lastJournalError();
            return false;
        }
        data += n;
        size -= std::size_t(n);
        at += std::uint64_t(n);
    }
    return true;
}

bool JournalFile::rename(const std::string& newPath, std::string* reason)
{
    const int injected = injectedFailure(Step::Rename, newPath);
    if (injected ? (errno = injected, true) : ::rename(path_.c_str(), newPath.c_str()) != 0) {
        if (reason)
            *reason = lastJournalError();
        return false;
    }
    path_ = newPath;
    close();
    return syncFolder(fromPath(toPath(newPath).parent_path()), reason);
}

bool JournalFile::truncate(std::uint64_t length, std::string* reason)
{
    if (::ftruncate(native_, off_t(length)) != 0 || ::lseek(native_, off_t(length), SEEK_SET) < 0) {
        if (reason)
            *reason = lastJournalError();
        return false;
    }
    return true;
}

bool JournalFile::sync(std::string* reason)
{
    const int injected = injectedFailure(Step::Sync, path_);
    if (injected ? (errno = injected, true) : ::fdatasync(native_) != 0) {
        if (reason)
            *reason = lastJournalError();
        return false;
    }
    return true;
}

bool JournalFile::remove(std::string* reason)
{
    if (!isOpen())
        return true;
    const bool ok = ::unlink(path_.c_str()) == 0;
    if (!ok && reason)
        *reason = lastJournalError();
    close();
    return ok;
}

void JournalFile::close()
{
    if (isOpen())
        ::close(native_);
    native_ = Closed;
}

std::string journalFolder()
{
    fs::path base;
    if (const char* v = std::getenv("XDG_DATA_HOME"); v && *v == '/')
        base = toPath(v);
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = toPath(home) / ".local" / "share";
    else
        base = "/tmp";
    return fromPath(base / "Brevanti");
}

