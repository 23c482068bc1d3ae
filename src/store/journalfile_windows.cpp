#include "store/journalfile.h"

#include "platform/text/systemerror.h"
#include "store/journalnames.h"

#include <algorithm>
#include <cwctype>
#include <system_error>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace fs = std::filesystem;

namespace {
std::wstring wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring w(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), w.data(), n);
    return w;
}

// No sharing at all: while this program has the file open, no other can
// open it, read it or delete it. A link is opened as itself, never followed.
HANDLE openExclusive(const std::string& path, DWORD disposition)
{
    if (disposition != OPEN_EXISTING) {
        if (const int injected = injectedFailure(JournalFile::Step::Create, path)) {
            SetLastError(DWORD(injected));
            return nullptr;
        }
    }
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

bool isPlainFile(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info)
           && !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}
} // namespace

std::string lastJournalError() { return systemErrorText(GetLastError()); }

unsigned long currentProcessId() { return GetCurrentProcessId(); }

JournalFile::Opened JournalFile::openNew(const std::string& path, bool, JournalFile& into, std::string* reason)
{
    // Created held: no other program can open it between its creation and
    // this program's hold.
    HANDLE h = openExclusive(path, CREATE_NEW);
    if (!h) {
        if (GetLastError() == ERROR_FILE_EXISTS)
            return Opened::NameTaken;
        if (reason)
            *reason = lastJournalError();
        return Opened::Failed;
    }
    into.path_ = path;
    into.native_ = h;
    if (afterCreating)
        afterCreating(path);
    return Opened::Yes;
}

std::optional<JournalFile> JournalFile::openEmpty(const std::string& path, std::string* reason)
{
    HANDLE h = openExclusive(path, CREATE_ALWAYS);
    if (!h) {
        if (reason)
            *reason = lastJournalError();
        return std::nullopt;
    }
    return adopt(path, h);
}

std::optional<JournalFile> JournalFile::takeUnheld(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES
        || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return std::nullopt;
    const fs::path folder = toPath(path).parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string taken = fromPath(folder / toPath(newJournalName(attempt, false)));
        // Never over another file; of two searches at once, one moves it.
        if (!MoveFileExW(wide(path).c_str(), wide(taken).c_str(), 0)) {
            if (GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS)
                continue;
            return std::nullopt;
        }
        return openHeld(taken);
    }
    return std::nullopt;
}

std::string journalHost()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size) || size == 0)
        return "unknown";
    std::string host;
    for (DWORD i = 0; i < size; ++i) {
        const wchar_t c = name[i];
        host += (c < 128 && (std::iswalnum(c) || c == L'.' || c == L'-' || c == L'_')) ? char(c) : '_';
    }
    return host;
}

bool processGone(unsigned long process, std::int64_t created)
{
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(process));
    if (!h)
        return GetLastError() == ERROR_INVALID_PARAMETER; // else not ours to see: running
    DWORD code = 0;
    FILETIME creation{}, exit{}, kernel{}, user{};
    const bool ended = GetExitCodeProcess(h, &code) && code != STILL_ACTIVE;
    const bool timed = GetProcessTimes(h, &creation, &exit, &kernel, &user);
    CloseHandle(h);
    if (ended)
        return true;
    if (!timed)
        return false;
    // From 1601 in 100 ns steps to 1970 in milliseconds.
    const std::int64_t ticks = (std::int64_t(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
    const std::int64_t started = (ticks - 116444736000000000LL) / 10000;
    return started > created + 5000;
}

std::optional<JournalFile> JournalFile::openHeld(const std::string& path)
{
    HANDLE h = openExclusive(path, OPEN_EXISTING);
    if (!h)
        return std::nullopt;
    if (!isPlainFile(h)) {
        CloseHandle(h);
        return std::nullopt;
    }
    return adopt(path, h);
}

bool JournalFile::readPlain(const std::string& path, std::string* bytes, std::string* reason, std::uint64_t limit)
{
    bytes->clear();
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (reason)
            *reason = lastJournalError();
        return false;
    }
    JournalFile f = adopt(path, h);
    if (!isPlainFile(h)) {
        if (reason)
            *reason = "it is not a plain file";
        return false;
    }
    return f.readAll(bytes, reason, limit);
}

bool JournalFile::syncFolder(const std::string& folder, std::string* reason)
{
    // A folder opened to write its entries can be flushed like a file.
    DWORD error = DWORD(injectedFailure(Step::SyncFolder, folder));
    if (!error) {
        HANDLE h = CreateFileW(wide(folder).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        const bool ok = h != INVALID_HANDLE_VALUE && FlushFileBuffers(h);
        error = ok ? 0 : GetLastError();
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    const bool ok = error == 0;
    // A file system that cannot flush a folder (or will not open one to
    // write) keeps its entries as it does: nothing more can be done there.
    if (ok || error == ERROR_INVALID_FUNCTION || error == ERROR_ACCESS_DENIED)
        return true;
    if (reason)
        *reason = systemErrorText(error);
    return false;
}

bool JournalFile::readAll(std::string* bytes, std::string* reason, std::uint64_t limit)
{
    LARGE_INTEGER size{};
    LARGE_INTEGER zero{};
    if (!GetFileSizeEx(HANDLE(native_), &size) || !SetFilePointerEx(HANDLE(native_), zero, nullptr, FILE_BEGIN)) {
        if (reason)
            *reason = lastJournalError();
        return false;
    }
    if (!withinLimit(std::uint64_t(size.QuadPart), limit, reason))
        return false;
    bytes->assign(std::size_t(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < bytes->size()) {
        DWORD got = 0;
        const DWORD want = DWORD(std::min<std::size_t>(bytes->size() - done, 1 << 20));
        if (!ReadFile(HANDLE(native_), bytes->data() + done, want, &got, nullptr)) {
            if (reason)
                *reason = lastJournalError();
            return false;
        }
        // Its end came sooner than its size said (a file system that lies
        // about a held file): what is there is the journal, as on Linux.
        // Reading on would fail with no error at all to name.
        if (got == 0) {
            bytes->resize(done);
            break;
        }
        done += got;
    }
    SetFilePointerEx(HANDLE(native_), zero, nullptr, FILE_END);
    return true;
}

bool JournalFile::writeAt(std::uint64_t at, const char* data, std::size_t size, std::string* reason)
{
    if (const int injected = injectedFailure(Step::Write, path_)) {
        if (reason)
            *reason = systemErrorText(DWORD(injected));
        return false;
    }
    while (size > 0) {
        OVERLAPPED where{};
        where.Offset = DWORD(at & 0xFFFFFFFFu);
        where.OffsetHigh = DWORD(at >> 32);
        DWORD written = 0;
        if (!WriteFile(HANDLE(native_), data, DWORD(std::min<std::size_t>(size, 1 << 20)), &written, &where)) {
            if (reason)
                *reason = lastJournalError();
            return false;
        }
        data += written;
        size -= written;
        at += written;
    }
    return true;
}

bool JournalFile::rename(const std::string& newPath, std::string* reason)
{
    // Held without sharing, the file is renamed by its own program only
    // once closed.
    close();
    const int injected = injectedFailure(Step::Rename, newPath);
    if (injected ? (SetLastError(DWORD(injected)), true)
                 : !MoveFileExW(wide(path_).c_str(), wide(newPath).c_str(), MOVEFILE_WRITE_THROUGH)) {
        if (reason)
            *reason = lastJournalError();
        return false;
    }
    path_ = newPath;
    return true;
}

bool JournalFile::truncate(std::uint64_t length, std::string* reason)
{
    LARGE_INTEGER at{};
    at.QuadPart = LONGLONG(length);
    if (!SetFilePointerEx(HANDLE(native_), at, nullptr, FILE_BEGIN) || !SetEndOfFile(HANDLE(native_))) {
        if (reason)
            *reason = lastJournalError();
        return false;
    }
    return true;
}

bool JournalFile::sync(std::string* reason)
{
    const int injected = injectedFailure(Step::Sync, path_);
    if (injected ? (SetLastError(DWORD(injected)), true) : !FlushFileBuffers(HANDLE(native_))) {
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
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = TRUE;
    const bool ok = SetFileInformationByHandle(HANDLE(native_), FileDispositionInfo, &info, sizeof info);
    if (!ok && reason)
        *reason = lastJournalError();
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
    if (isOpen())
        CloseHandle(HANDLE(native_));
    native_ = Closed;
}

std::string journalFolder()
{
    std::string base;
    if (const wchar_t* v = _wgetenv(L"LOCALAPPDATA"); v && *v) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, v, -1, nullptr, 0, nullptr, nullptr);
        base.assign(std::size_t(n > 0 ? n - 1 : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, v, -1, base.data(), n, nullptr, nullptr);
    } else {
        PWSTR p = nullptr;
        if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &p) == S_OK)
            base = fromPath(fs::path(p));
        CoTaskMemFree(p);
    }
    return fromPath(toPath(base) / "Brevanti");
}
