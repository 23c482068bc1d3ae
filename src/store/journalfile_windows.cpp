#include "store/journalfile.h"

#include "store/journalnames.h"

#include <algorithm>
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
// open it, read it or delete it.
HANDLE openExclusive(const std::string& path, DWORD disposition)
{
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}
} // namespace

std::string journalSystemError() { return std::error_code(int(GetLastError()), std::system_category()).message(); }

unsigned long currentProcessId() { return GetCurrentProcessId(); }

JournalFile::Opened JournalFile::openNew(const std::string& path, JournalFile& into, std::string* reason)
{
    HANDLE h = openExclusive(path, CREATE_NEW);
    if (!h) {
        if (GetLastError() == ERROR_FILE_EXISTS)
            return Opened::NameTaken;
        if (reason)
            *reason = journalSystemError();
        return Opened::Failed;
    }
    into.path_ = path;
    into.native_ = h;
    return Opened::Yes;
}

std::optional<JournalFile> JournalFile::openHeld(const std::string& path)
{
    HANDLE h = openExclusive(path, OPEN_EXISTING);
    if (!h)
        return std::nullopt;
    JournalFile f;
    f.path_ = path;
    f.native_ = h;
    return f;
}

bool JournalFile::readAll(std::string* bytes, std::string* reason)
{
    LARGE_INTEGER size{};
    LARGE_INTEGER zero{};
    if (!GetFileSizeEx(HANDLE(native_), &size) || !SetFilePointerEx(HANDLE(native_), zero, nullptr, FILE_BEGIN)) {
        if (reason)
            *reason = journalSystemError();
        return false;
    }
    bytes->assign(std::size_t(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < bytes->size()) {
        DWORD got = 0;
        const DWORD want = DWORD(std::min<std::size_t>(bytes->size() - done, 1 << 20));
        if (!ReadFile(HANDLE(native_), bytes->data() + done, want, &got, nullptr) || got == 0) {
            if (reason)
                *reason = journalSystemError();
            return false;
        }
        done += got;
    }
    SetFilePointerEx(HANDLE(native_), zero, nullptr, FILE_END);
    return true;
}

bool JournalFile::append(const char* data, std::size_t size, std::string* reason)
{
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(HANDLE(native_), data, DWORD(std::min<std::size_t>(size, 1 << 20)), &written, nullptr)) {
            if (reason)
                *reason = journalSystemError();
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
    if (!SetFilePointerEx(HANDLE(native_), at, nullptr, FILE_BEGIN) || !SetEndOfFile(HANDLE(native_))) {
        if (reason)
            *reason = journalSystemError();
        return false;
    }
    return true;
}

bool JournalFile::sync(std::string* reason)
{
    if (!FlushFileBuffers(HANDLE(native_))) {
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
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = TRUE;
    const bool ok = SetFileInformationByHandle(HANDLE(native_), FileDispositionInfo, &info, sizeof info);
    if (!ok && reason)
        *reason = journalSystemError();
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
