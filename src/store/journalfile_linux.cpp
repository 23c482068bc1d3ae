#include "store/journalfile.h"

#include "store/journalnames.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

std::string journalSystemError() { return std::error_code(errno, std::system_category()).message(); }

unsigned long currentProcessId() { return static_cast<unsigned long>(::getpid()); }

JournalFile::Opened JournalFile::openNew(const std::string& path, JournalFile& into, std::string* reason)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return Opened::NameTaken;
        if (reason)
            *reason = journalSystemError();
        return Opened::Failed;
    }
    // Another program may have found the new file and taken it first; it
    // then removes it as empty.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Opened::NameTaken;
    }
    into.path_ = path;
    into.native_ = fd;
    return Opened::Yes;
}

std::optional<JournalFile> JournalFile::openHeld(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // The one who held it before may have removed or renamed it meanwhile:
    // only the file still under that name counts.
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino
        || held.st_dev != named.st_dev) {
        ::close(fd);
        return std::nullopt;
    }
    JournalFile f;
    f.path_ = path;
    f.native_ = fd;
    return f;
}

bool JournalFile::readAll(std::string* bytes, std::string* reason)
{
    bytes->clear();
    char buffer[1 << 16];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(native_, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (reason)
                *reason = journalSystemError();
            return false;
        }
        if (n == 0)
            break;
        bytes->append(buffer, std::size_t(n));
        at += n;
    }
    ::lseek(native_, 0, SEEK_END);
    return true;
}

bool JournalFile::append(const char* data, std::size_t size, std::string* reason)
{
    while (size > 0) {
        const ssize_t n = ::write(native_, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (reason)
                *reason = journalSystemError();
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool JournalFile::truncate(std::uint64_t length, std::string* reason)
{
    if (::ftruncate(native_, off_t(length)) != 0 || ::lseek(native_, off_t(length), SEEK_SET) < 0) {
        if (reason)
            *reason = journalSystemError();
        return false;
    }
    return true;
}

bool JournalFile::sync(std::string* reason)
{
    if (::fdatasync(native_) != 0) {
        if (reason)
            *reason = journalSystemError();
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
        *reason = journalSystemError();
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

