#include "store/journalfile.h"

#include "store/journalformat.h"
#include "store/journalnames.h"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

std::string newJournalName(int attempt, bool held)
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    char name[96];
    std::snprintf(name, sizeof name, "%s%015lld-%lu-%d", JournalPrefix, static_cast<long long>(now),
                  currentProcessId(), attempt);
    if (held)
        return name + std::string(JournalSuffix);
    return UnheldPrefix + (name + ("@" + journalHost())) + JournalSuffix;
}

std::optional<UnheldName> parseUnheldName(const std::string& name)
{
    const std::string start = std::string(UnheldPrefix) + JournalPrefix;
    const std::size_t at = name.rfind('@');
    if (!name.starts_with(start) || !name.ends_with(JournalSuffix) || at == std::string::npos)
        return std::nullopt;
    UnheldName u;
    u.host = name.substr(at + 1, name.size() - at - 1 - std::string(JournalSuffix).size());
    long long created = 0;
    unsigned long process = 0;
    int attempt = 0;
    char end = 0;
    const std::string numbers = name.substr(start.size(), at - start.size()) + "@";
    if (std::sscanf(numbers.c_str(), "%lld-%lu-%d%c", &created, &process, &attempt, &end) != 4 || end != '@'
        || u.host.empty())
        return std::nullopt;
    u.created = created;
    u.process = process;
    return u;
}

bool JournalFile::held() const { return !fromPath(toPath(path_).filename()).starts_with(UnheldPrefix); }

JournalFile::~JournalFile() { close(); }

JournalFile JournalFile::adopt(const std::string& path, Native native)
{
    JournalFile f;
    f.path_ = path;
    f.native_ = native;
    return f;
}

JournalFile::JournalFile(JournalFile&& other) noexcept { *this = std::move(other); }

JournalFile& JournalFile::operator=(JournalFile&& other) noexcept
{
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        native_ = std::exchange(other.native_, Closed);
    }
    return *this;
}

void (*JournalFile::afterCreating)(const std::string& path) = nullptr;
std::atomic<int (*)(JournalFile::Step step, const std::string& path)> JournalFile::failing = nullptr;

std::optional<JournalFile> JournalFile::create(const std::string& folder, std::string* reason)
{
    std::error_code ec;
    fs::create_directories(toPath(folder), ec);
    bool hold = true;
    for (int attempt = 0; attempt < 100; ++attempt) {
        JournalFile f;
        std::string why;
        const std::string name = newJournalName(attempt, hold);
        const Opened opened = openNew(fromPath(toPath(folder) / toPath(name)), hold, f, &why);
        if (opened == Opened::NameTaken)
            continue;
        if (opened == Opened::CannotHold) {
            // Nothing tells a live journal from a left one here: this one is
            // kept where no search at start finds it.
            hold = false;
            continue;
        }
        if (opened == Opened::Failed) {
            if (reason)
                *reason = folder + " cannot be written: " + why;
            return std::nullopt;
        }
        const std::string header = journalHeader();
        if (!f.writeAt(0, header.data(), header.size(), &why) || !f.sync(&why) || !syncFolder(folder, &why)) {
            f.remove(nullptr);
            if (reason)
                *reason = folder + " cannot be written: " + why;
            return std::nullopt;
        }
        return f;
    }
    if (reason)
        *reason = folder + ": no free journal name";
    return std::nullopt;
}

bool JournalFile::writeDurably(const std::string& path, const std::string& bytes, std::string* reason)
{
    std::optional<JournalFile> f = openEmpty(path, reason);
    if (!f)
        return false;
    if (!f->writeAt(0, bytes.data(), bytes.size(), reason) || !f->sync(reason)) {
        f->remove(nullptr);
        return false;
    }
    f->close();
    return syncFolder(fromPath(toPath(path).parent_path()), reason);
}
