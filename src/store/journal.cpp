/*
 * Keeps each run's samples in a journal file so they survive a crash: a 16-byte header, then
 * records made of a payload length, a checksum of the payload and the little-endian payload
 * itself. readJournal parses such bytes back and stops at the first record that fails its checks.
 * JournalFile holds the file so that no other running copy of the program takes it: no sharing on
 * Windows, an exclusive flock elsewhere. SampleJournal encodes samples on the caller's thread and
 * writes them on its own, syncing at most once a second; findLeftJournals takes over the journals
 * earlier runs left, and a process-wide run journal routes samples to the current one.
 */
#include "store/journal.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The first eight bytes of every journal; readJournal compares a cut-short header only as far as
// it goes.
constexpr char Magic[8] = {'B', 'R', 'V', 'J', 'R', 'N', 'L', '\0'};
constexpr const char* JournalPrefix = "journal-";
constexpr const char* JournalSuffix = ".brj";
// No record of this program comes near it; a length beyond it is damage.
constexpr std::uint32_t LargestRecord = 1 << 20;

// Built once on first use: entry i is byte i after eight shift-and-xor steps with the fixed
// polynomial, so crc32 handles a whole byte with one lookup.
const std::array<std::uint32_t, 256>& crcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

std::uint32_t crc32(const char* data, std::size_t size)
{
    const auto& table = crcTable();
    // Starts from all ones and inverts at the end, so leading zero bytes still change the result
    // and an empty payload gives 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        c = table[(c ^ std::uint8_t(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Least significant byte first: put32(out, 258) appends 02 01 00 00.
void put32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

void put64(std::string& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

// A text is its byte count as four bytes, then the bytes with no terminator, so any byte value
// survives.
void putText(std::string& out, const std::string& text)
{
    put32(out, std::uint32_t(text.size()));
    out += text;
}

// Reads little-endian numbers and texts from a payload, refusing to run past
// its end.
class Reader {
public:
    Reader(const char* data, std::size_t size) : data_(data), size_(size) {}
    bool get32(std::uint32_t& v)
    {
        std::uint64_t w = 0;
        if (!getN(4, w))
            return false;
        v = std::uint32_t(w);
        return true;
    }
    bool get64(std::uint64_t& v) { return getN(8, v); }
    bool getText(std::string& text)
    {
        std::uint32_t n = 0;
        // n is compared with what is left before pos_ moves, so a length larger than the payload
        // fails instead of reading past its end.
        if (!get32(n) || n > size_ - pos_)
            return false;
        text.assign(data_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool atEnd() const { return pos_ == size_; }

private:
    bool getN(int n, std::uint64_t& v)
    {
        // pos_ never passes size_, so this subtraction cannot wrap.
        if (size_ - pos_ < std::size_t(n))
            return false;
        v = 0;
        for (int i = 0; i < n; ++i)
            v |= std::uint64_t(std::uint8_t(data_[pos_ + i])) << (8 * i);
        pos_ += n;
        return true;
    }
    const char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

bool decodePayload(const char* data, std::size_t size, SampleRecord& r)
{
    Reader in(data, size);
    std::uint32_t no = 0;
    std::uint64_t bits = 0;
    // Fields are read in journalRecord's order, and the payload must end right after the last
    // text: extra bytes make the record bad.
    if (!in.get32(no) || !in.get64(bits) || !in.getText(r.trh_text) || !in.getText(r.time_text)
        || !in.getText(r.unit_text) || !in.getText(r.data_text) || !in.atEnd())
        return false;
    r.no = std::int32_t(no);
    // The value's eight bytes come back exactly as they were written, with no conversion.
    std::memcpy(&r.value, &bits, sizeof bits);
    return true;
}

std::uint32_t read32(const char* p)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(std::uint8_t(p[i])) << (8 * i);
    return v;
}

// The bytes are taken as UTF-8 whatever the locale, so a path with non-ASCII letters survives the
// round trip through fromPath.
fs::path toPath(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string fromPath(const fs::path& p)
{
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::string systemReason(int code) { return std::error_code(code, std::system_category()).message(); }

#ifdef _WIN32
std::wstring wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    // Measured first, then converted into a buffer of exactly that many wide characters.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring w(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), w.data(), n);
    return w;
}

std::string lastError() { return systemReason(int(GetLastError())); }
#else
std::string lastError() { return systemReason(errno); }
#endif

// A name no other journal has: the time of creation first, so a listing sorts
// oldest first, then the process and a counter.
std::string newJournalName(int attempt)
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(::getpid());
#endif
    char name[96];
    // The milliseconds are zero-padded to 15 digits so names compare as text in time order: 1234
    // ms is written 000000000001234. The attempt number keeps two names made in the same
    // millisecond apart.
    std::snprintf(name, sizeof name, "%s%015lld-%lu-%d%s", JournalPrefix, static_cast<long long>(now), pid, attempt,
                  JournalSuffix);
    return name;
}

} // namespace

std::string journalHeader()
{
    // Eight magic bytes, the version, then a zero field: 16 bytes in all.
    std::string h(Magic, sizeof Magic);
    put32(h, JournalVersion);
    put32(h, 0);
    return h;
}

std::string journalRecord(const SampleRecord& s)
{
    std::string payload;
    // 12 bytes for the number and the value, 16 for the four text lengths.
    payload.reserve(12 + 16 + s.trh_text.size() + s.time_text.size() + s.unit_text.size() + s.data_text.size());
    put32(payload, std::uint32_t(s.no));
    std::uint64_t bits = 0;
    std::memcpy(&bits, &s.value, sizeof bits);
    put64(payload, bits);
    putText(payload, s.trh_text);
    putText(payload, s.time_text);
    putText(payload, s.unit_text);
    putText(payload, s.data_text);
    std::string record;
    record.reserve(8 + payload.size());
    // The length counts only the payload, and the checksum covers only the payload: a sample with
    // four empty texts has a 28-byte payload and a 36-byte record.
    put32(record, std::uint32_t(payload.size()));
    put32(record, crc32(payload.data(), payload.size()));
    record += payload;
    return record;
}

JournalContents readJournal(const std::string& bytes)
{
    JournalContents c;
    if (bytes.size() < JournalHeaderSize) {
        // A header cut short is a journal created just before the end.
        const std::size_t n = std::min(bytes.size(), sizeof Magic);
        // A short header only has to agree as far as it goes; an empty file compares nothing and
        // reads as a journal with no samples.
        if (std::memcmp(bytes.data(), Magic, n) != 0) {
            c.readable = false;
            c.unreadableReason = "it is not a journal of Brevanti";
        }
        return c;
    }
    if (std::memcmp(bytes.data(), Magic, sizeof Magic) != 0) {
        c.readable = false;
        c.unreadableReason = "it is not a journal of Brevanti";
        return c;
    }
    // The version follows the magic, at byte 8.
    const std::uint32_t version = read32(bytes.data() + 8);
    if (version != JournalVersion) {
        c.readable = false;
        c.unreadableReason = "its format version is " + std::to_string(version) + ", this program reads version "
                             + std::to_string(JournalVersion);
        return c;
    }
    std::size_t pos = JournalHeaderSize;
    // goodLength follows the end of the last accepted record, where writing may resume: 16 for a
    // journal holding only its header.
    c.goodLength = pos;
    while (pos < bytes.size()) {
        const std::size_t left = bytes.size() - pos;
        // Fewer than 8 bytes cannot hold a length and a checksum: a record cut off at its start.
        if (left < 8) {
            c.damage = JournalContents::IncompleteTail;
            break;
        }
        const std::uint32_t length = read32(bytes.data() + pos);
        const std::uint32_t crc = read32(bytes.data() + pos + 4);
        // An impossible length means these bytes are not a record start, whatever follows.
        if (length > LargestRecord) {
            c.damage = JournalContents::DamagedMiddle;
            break;
        }
        // left is at least 8 here, so left - 8 cannot wrap; a length reaching past the file is a
        // record cut short.
        if (length > left - 8) {
            c.damage = JournalContents::IncompleteTail;
            break;
        }
        const char* payload = bytes.data() + pos + 8;
        const std::size_t end = pos + 8 + length;
        SampleRecord r;
        // A record numbered 1 starts over; any other must carry the next number and stay within
        // SampleCapacity. With three samples read, only 4 or 1 is accepted.
        const std::int32_t next = std::int32_t(c.samples.size()) + 1;
        const bool good = crc32(payload, length) == crc && decodePayload(payload, length, r)
                          && (r.no == 1 || (r.no == next && next <= SampleCapacity));
        if (!good) {
            // A bad record that ends the file is a write cut short; one with
            // more behind it is damage in the middle.
            c.damage = end == bytes.size() ? JournalContents::IncompleteTail : JournalContents::DamagedMiddle;
            break;
        }
        // A 1 after other records marks a reset: what came before it is dropped, so the samples
        // kept are those since the last reset.
        if (r.no == 1)
            c.samples.clear();
        c.samples.push_back(std::move(r));
        pos = end;
        c.goodLength = pos;
    }
    return c;
}

// ---- JournalFile ----

JournalFile::~JournalFile() { close(); }

// Built closed, then filled by the move assignment, which takes the other's handle and leaves it
// closed.
JournalFile::JournalFile(JournalFile&& other) noexcept { *this = std::move(other); }

JournalFile& JournalFile::operator=(JournalFile&& other) noexcept
{
    if (this != &other) {
        // The current file is closed first so its handle is not lost.
        close();
        path_ = std::move(other.path_);
#ifdef _WIN32
        handle_ = std::exchange(other.handle_, nullptr);
#else
        fd_ = std::exchange(other.fd_, -1);
#endif
    }
    return *this;
}

#ifdef _WIN32

bool JournalFile::isOpen() const { return handle_ != nullptr; }

namespace {
// No sharing at all: while this program has the file open, no other can
// open it, read it or delete it.
HANDLE openExclusive(const std::string& path, DWORD disposition)
{
    // DELETE access lets remove mark the file for deletion through this same handle.
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}
} // namespace

std::optional<JournalFile> JournalFile::create(const std::string& folder, std::string* reason)
{
    std::error_code ec;
    // A folder that cannot be made is not reported here; the open below then fails and gives the
    // reason.
    fs::create_directories(toPath(folder), ec);
    // Up to 100 names are tried; only a name that exists already moves on to the next attempt.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = fromPath(toPath(folder) / newJournalName(attempt));
        HANDLE h = openExclusive(path, CREATE_NEW);
        if (!h) {
            if (GetLastError() == ERROR_FILE_EXISTS)
                continue;
            if (reason)
                *reason = folder + " cannot be written: " + lastError();
            return std::nullopt;
        }
        JournalFile f;
        f.path_ = path;
        f.handle_ = h;
        const std::string header = journalHeader();
        // A file without its header would not read back as a journal, so a failed header write
        // removes the new file.
        if (!f.append(header.data(), header.size(), reason)) {
            f.remove(nullptr);
            return std::nullopt;
        }
        return f;
    }
    if (reason)
        *reason = folder + ": no free journal name";
    return std::nullopt;
}

std::optional<JournalFile> JournalFile::openHeld(const std::string& path)
{
    // Fails while any other handle to the file is open, which is how a running program's own
    // journal is passed over.
    HANDLE h = openExclusive(path, OPEN_EXISTING);
    if (!h)
        return std::nullopt;
    JournalFile f;
    f.path_ = path;
    f.handle_ = h;
    return f;
}

bool JournalFile::readAll(std::string* bytes, std::string* reason)
{
    LARGE_INTEGER size{};
    LARGE_INTEGER zero{};
    if (!GetFileSizeEx(HANDLE(handle_), &size) || !SetFilePointerEx(HANDLE(handle_), zero, nullptr, FILE_BEGIN)) {
        if (reason)
            *reason = lastError();
        return false;
    }
    // Sized from the file length first, then filled in pieces of at most 1 MiB; a read that
    // returns nothing before the end counts as a failure.
    bytes->assign(std::size_t(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < bytes->size()) {
        DWORD got = 0;
        const DWORD want = DWORD(std::min<std::size_t>(bytes->size() - done, 1 << 20));
        if (!ReadFile(HANDLE(handle_), bytes->data() + done, want, &got, nullptr) || got == 0) {
            if (reason)
                *reason = lastError();
            return false;
        }
        done += got;
    }
    // Leaves the position at the end, so the next append adds after the existing records.
    SetFilePointerEx(HANDLE(handle_), zero, nullptr, FILE_END);
    return true;
}

bool JournalFile::append(const char* data, std::size_t size, std::string* reason)
{
    while (size > 0) {
        DWORD written = 0;
        // Pieces of at most 1 MiB keep the count within a DWORD; a partial write continues from
        // where it stopped.
        if (!WriteFile(HANDLE(handle_), data, DWORD(std::min<std::size_t>(size, 1 << 20)), &written, nullptr)) {
            if (reason)
                *reason = lastError();
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool JournalFile::truncate(std::uint64_t length, std::string* reason)
{
    LARGE_INTEGER at{};
    at.QuadPart = LONGLONG(length);
    // SetEndOfFile cuts at the current position, so the position is moved first; it stays there,
    // and appends continue at the new end.
    if (!SetFilePointerEx(HANDLE(handle_), at, nullptr, FILE_BEGIN) || !SetEndOfFile(HANDLE(handle_))) {
        if (reason)
            *reason = lastError();
        return false;
    }
    return true;
}

bool JournalFile::sync(std::string* reason)
{
    if (!FlushFileBuffers(HANDLE(handle_))) {
        if (reason)
            *reason = lastError();
        return false;
    }
    return true;
}

bool JournalFile::remove(std::string* reason)
{
    if (!handle_)
        return true;
    // Marks the file to be deleted once its handle is closed, so the close just below removes it.
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = TRUE;
    const bool ok = SetFileInformationByHandle(HANDLE(handle_), FileDispositionInfo, &info, sizeof info);
    if (!ok && reason)
        *reason = lastError();
    close();
    if (!ok) {
        // Once closed, nobody holds it any more; delete it by name.
        std::error_code ec;
        return fs::remove(toPath(path_), ec);
    }
    return true;
}

void JournalFile::close()
{
    if (handle_)
        CloseHandle(HANDLE(handle_));
    handle_ = nullptr;
}

std::string journalFolder()
{
    std::string base;
    if (const wchar_t* v = _wgetenv(L"LOCALAPPDATA"); v && *v) {
        // n counts the terminating zero, which the string does not keep, so it is sized n - 1.
        const int n = WideCharToMultiByte(CP_UTF8, 0, v, -1, nullptr, 0, nullptr, nullptr);
        base.assign(std::size_t(n > 0 ? n - 1 : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, v, -1, base.data(), n, nullptr, nullptr);
    } else {
        PWSTR p = nullptr;
        // Used only when the variable is missing or empty; if the known-folder call fails, base
        // stays empty.
        if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &p) == S_OK)
            base = fromPath(fs::path(p));
        CoTaskMemFree(p);
    }
    return fromPath(toPath(base) / "Brevanti");
}

#else

bool JournalFile::isOpen() const { return fd_ >= 0; }

std::optional<JournalFile> JournalFile::create(const std::string& folder, std::string* reason)
{
    std::error_code ec;
    fs::create_directories(toPath(folder), ec);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = fromPath(toPath(folder) / newJournalName(attempt));
        // O_EXCL fails with EEXIST on a taken name, which moves on to the next attempt; the file
        // is readable and writable by its owner only.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            if (reason)
                *reason = folder + " cannot be written: " + lastError();
            return std::nullopt;
        }
        // Another program may have found the new file and taken it first; it
        // then removes it as empty.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        JournalFile f;
        f.path_ = path;
        f.fd_ = fd;
        const std::string header = journalHeader();
        if (!f.append(header.data(), header.size(), reason)) {
            f.remove(nullptr);
            return std::nullopt;
        }
        return f;
    }
    if (reason)
        *reason = folder + ": no free journal name";
    return std::nullopt;
}

std::optional<JournalFile> JournalFile::openHeld(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Non-blocking, so a journal another running program holds is passed over at once rather than
    // waited for.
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
    f.fd_ = fd;
    return f;
}

bool JournalFile::readAll(std::string* bytes, std::string* reason)
{
    bytes->clear();
    // pread from offset 0 in 64 KiB pieces, independent of the current position; an interrupted
    // read is retried.
    char buffer[1 << 16];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (reason)
                *reason = lastError();
            return false;
        }
        if (n == 0)
            break;
        bytes->append(buffer, std::size_t(n));
        at += n;
    }
    ::lseek(fd_, 0, SEEK_END);
    return true;
}

bool JournalFile::append(const char* data, std::size_t size, std::string* reason)
{
    while (size > 0) {
        // write may take fewer bytes than asked; the loop continues with the rest, and EINTR
        // retries the same call.
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (reason)
                *reason = lastError();
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool JournalFile::truncate(std::uint64_t length, std::string* reason)
{
    // ftruncate leaves the position where it was, so it is moved to the new length; otherwise the
    // next write would leave a gap.
    if (::ftruncate(fd_, off_t(length)) != 0 || ::lseek(fd_, off_t(length), SEEK_SET) < 0) {
        if (reason)
            *reason = lastError();
        return false;
    }
    return true;
}

bool JournalFile::sync(std::string* reason)
{
    // SampleJournal calls this at most once a second, and once more when it stops.
    if (::fdatasync(fd_) != 0) {
        if (reason)
            *reason = lastError();
        return false;
    }
    return true;
}

bool JournalFile::remove(std::string* reason)
{
    if (fd_ < 0)
        return true;
    // The name is removed while the lock is still held; the descriptor is closed whether or not
    // that worked.
    const bool ok = ::unlink(path_.c_str()) == 0;
    if (!ok && reason)
        *reason = lastError();
    close();
    return ok;
}

void JournalFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

std::string journalFolder()
{
    fs::path base;
    // XDG_DATA_HOME counts only when it is an absolute path; otherwise HOME/.local/share, and /tmp
    // when HOME is unset or empty.
    if (const char* v = std::getenv("XDG_DATA_HOME"); v && *v == '/')
        base = toPath(v);
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = toPath(home) / ".local" / "share";
    else
        base = "/tmp";
    return fromPath(base / "Brevanti");
}

#endif

// ---- SampleJournal ----

SampleJournal::SampleJournal(JournalFile file, std::uint64_t keep) : file_(std::move(file))
{
    // The writer starts at once and owns the file until finish joins it; keep is the length run
    // cuts the file to before any write.
    writer_ = std::thread([this, keep] { run(keep); });
}

// Destruction stops the writer and keeps the file on disk.
SampleJournal::~SampleJournal() { finish(false); }

void SampleJournal::append(const SampleRecord& sample)
{
    // Encoding happens on the caller's thread; the lock guards only the queue push.
    std::string bytes = journalRecord(sample);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({false, std::move(bytes)});
    }
    wake_.notify_one();
}

void SampleJournal::empty()
{
    {
        std::lock_guard lock(mutex_);
        // A reset step, applied in its place among the appends by run.
        queue_.push_back({true, {}});
    }
    wake_.notify_one();
}

void SampleJournal::finish(bool removeFile)
{
    if (writer_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex so the writer cannot test its condition and then miss the
            // notification.
            stopping_ = true;
        }
        wake_.notify_one();
        // run writes and syncs what was queued before the stop, then returns; only after the join
        // does this thread touch file_ again.
        writer_.join();
    }
    if (!file_.isOpen())
        return;
    // Removing deletes the journal; closing keeps it for findLeftJournals in a later run.
    if (removeFile)
        file_.remove(nullptr);
    else
        file_.close();
}

std::string SampleJournal::path() const { return file_.path(); }

std::optional<std::string> SampleJournal::failure() const
{
    std::lock_guard lock(mutex_);
    return failure_;
}

void SampleJournal::fail(const std::string& reason)
{
    std::lock_guard lock(mutex_);
    // Only the first failure is kept.
    if (!failure_)
        failure_ = file_.path() + " cannot be written: " + reason;
}

void SampleJournal::run(std::uint64_t keep)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto SyncEvery = std::chrono::seconds(1);
    std::string reason;
    // Once broken, nothing more is written, but the queue is still drained, so callers never wait
    // on a failed file.
    bool broken = false;
    // Whatever lies past keep is cut before anything is written.
    if (!file_.truncate(keep, &reason)) {
        fail(reason);
        broken = true;
    }
    bool dirty = false;
    auto lastSync = Clock::now();
    std::vector<Step> steps;
    std::string batch;
    for (;;) {
        bool stop = false;
        {
            std::unique_lock lock(mutex_);
            auto ready = [this] { return stopping_ || !queue_.empty(); };
            // With unsynced writes the wait ends at the next sync time even when nothing new
            // comes, so data reaches the device about a second after it was written.
            if (dirty)
                wake_.wait_until(lock, lastSync + SyncEvery, ready);
            else
                wake_.wait(lock, ready);
            // The whole queue is taken in one swap, so the lock is held only for that.
            steps.swap(queue_);
            stop = stopping_;
        }
        // Appends are written together, a reset in its place among them.
        auto writeBatch = [&] {
            if (batch.empty() || broken)
                return;
            if (!file_.append(batch.data(), batch.size(), &reason)) {
                fail(reason);
                broken = true;
            }
            dirty = true;
            batch.clear();
        };
        for (Step& s : steps) {
            if (s.reset) {
                // Appends queued before the reset in this pass are dropped: the truncation would
                // discard them anyway.
                batch.clear();
                // A reset cuts the file back to its header.
                if (!broken && !file_.truncate(JournalHeaderSize, &reason)) {
                    fail(reason);
                    broken = true;
                }
                dirty = true;
            } else {
                batch += s.bytes;
            }
        }
        steps.clear();
        writeBatch();
        // Sync at most once per SyncEvery and always before stopping: after a sync at 0 s, writes
        // at 0.2 s and 0.5 s are synced together at 1 s.
        if (dirty && (stop || Clock::now() - lastSync >= SyncEvery)) {
            if (!broken && !file_.sync(&reason)) {
                fail(reason);
                broken = true;
            }
            dirty = false;
            lastSync = Clock::now();
        }
        if (stop)
            return;
    }
}

// ---- Finding left journals ----

LeftJournals findLeftJournals(const std::string& folder)
{
    LeftJournals found;
    std::error_code ec;
    std::vector<std::string> names;
    // An error ends the listing quietly; a missing folder yields no journals.
    for (fs::directory_iterator it(toPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = fromPath(it->path().filename());
        if (name.starts_with(JournalPrefix) && name.ends_with(JournalSuffix))
            names.push_back(name);
    }
    // Names begin with the zero-padded creation time, so the sort puts the oldest first.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = fromPath(toPath(folder) / toPath(name));
        std::optional<JournalFile> file = JournalFile::openHeld(path);
        if (!file)
            continue; // a running program's own
        std::string bytes, reason;
        JournalContents contents;
        if (!file->readAll(&bytes, &reason)) {
            contents.readable = false;
            contents.unreadableReason = reason;
        } else {
            contents = readJournal(bytes);
            // A readable file whose very first record is bad has nothing to recover and is treated
            // as unreadable.
            if (contents.readable && contents.samples.empty() && contents.damage == JournalContents::DamagedMiddle) {
                contents.readable = false;
                contents.unreadableReason = "its first record is damaged";
            }
        }
        if (!contents.readable) {
            // Kept under another name for whoever can make sense of it.
            file->close();
            const std::string aside = path + ".unreadable";
            // An existing aside file is not overwritten; the journal then stays under its own
            // name, closed.
            if (!fs::exists(toPath(aside), ec)) {
                fs::rename(toPath(path), toPath(aside), ec);
                // Only a file actually renamed is reported, with its reason in brackets.
                if (!ec)
                    found.setAside.push_back(aside + " (" + contents.unreadableReason + ")");
            }
            continue;
        }
        // A journal with only its header, or an empty file, is removed.
        if (contents.samples.empty()) {
            file->remove(nullptr);
            continue;
        }
        if (contents.damage == JournalContents::DamagedMiddle) {
            // The records behind the damage are left out of the store; the
            // whole file is kept as it was (from what was read: on Windows
            // nobody, this program included, opens a held journal again).
            const std::string copy = path + ".damaged";
            std::ofstream out(toPath(copy), std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), std::streamsize(bytes.size()));
            out.close();
            // An empty entry tells the caller the copy could not be written.
            found.damagedCopies.push_back(out ? copy : std::string());
        }
        // The journal stays open and held, so the caller can go on writing to it or remove it.
        found.journals.push_back({std::move(*file), std::move(contents)});
    }
    return found;
}

// ---- The run's journal ----

namespace {
// The process's one run journal, made on first use by run().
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
    // The previous journal is finished first, keeping its file.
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
    // Moved out first, so runJournal already answers null while finish waits for the writer.
    if (auto j = std::move(run().journal))
        j->finish(removeFile);
    run().unavailable.reset();
}

std::optional<std::string> journalWarningOnce()
{
    RunJournal& r = run();
    if (r.warned)
        return std::nullopt;
    // Given once per start: an unavailable journal is reported first, otherwise the open journal's
    // first write failure; warned is set only when there is something to report.
    std::optional<std::string> why = r.unavailable;
    if (!why && r.journal)
        why = r.journal->failure();
    if (why)
        r.warned = true;
    return why;
}
