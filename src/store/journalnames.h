#pragma once

// What the journal's files share inside the store: their names, paths as
// UTF-8 and the system's reason for a failure. Not for use outside store/.

#include "store/journalfile.h"

#include <cstdint>
#include <optional>
#include <filesystem>
#include <string>

inline constexpr const char* JournalPrefix = "journal-";
inline constexpr const char* JournalSuffix = ".brj";
// Before the name of a journal that cannot be held, which ends with
// "@<computer>" before its suffix: a search on that computer offers it once
// the process in its name is gone.
inline constexpr const char* UnheldPrefix = "unheld-";

inline std::filesystem::path toPath(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string fromPath(const std::filesystem::path& p)
{
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// A name no other journal has: the time of creation first, so a listing sorts
// oldest first, then the process and a counter; an unheld one's also says
// on which computer.
std::string newJournalName(int attempt, bool held = true);

// What an unheld journal's name says: when, which process, which computer.
struct UnheldName {
    std::int64_t created = 0; // milliseconds since 1970
    unsigned long process = 0;
    std::string host;
};
std::optional<UnheldName> parseUnheldName(const std::string& name);
// The process is no longer running: none has its number, or the one that
// has it started after the journal was made (the number was reused).
bool processGone(unsigned long process, std::int64_t created);

// A file of `size` bytes may be read as a journal of at most `limit`.
inline bool withinLimit(std::uint64_t size, std::uint64_t limit, std::string* reason)
{
    if (size > limit && reason)
        *reason = "it is larger than any journal (" + std::to_string(size) + " bytes)";
    return size <= limit;
}

// The system's reason for the last failed call (errno, or GetLastError on
// Windows) and this process's number; one definition per system.
std::string lastJournalError();
unsigned long currentProcessId();

// The error a test has the step fail with, 0 when it goes on.
inline int injectedFailure(JournalFile::Step step, const std::string& path)
{
    const auto failing = JournalFile::failing.load();
    return failing ? failing(step, path) : 0;
}
