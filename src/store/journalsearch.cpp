#include "store/journalsearch.h"

#include "store/journalnames.h"
#include "store/journalwriter.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The other versions' journals the user was told about, one name a line:
// each is said once, not at every start.
constexpr const char* ToldFile = "other-versions.txt";

// A name beside path that no file has yet.
std::string freeName(const std::string& path, const std::string& suffix)
{
    std::error_code ec;
    std::string name = path + suffix;
    for (int n = 2; fs::exists(toPath(name), ec) || ec; ++n) {
        if (n > 100)
            return {};
        name = path + suffix + "-" + std::to_string(n);
    }
    return name;
}

// Another version's journals: the ones not told about before, and the list
// kept up to date (names gone from the folder leave it).
std::vector<std::string> notToldYet(const std::string& folder, const std::vector<std::string>& names)
{
    const fs::path list = toPath(folder) / ToldFile;
    std::set<std::string> told;
    {
        std::ifstream in(list);
        for (std::string line; std::getline(in, line);)
            told.insert(line);
    }
    std::vector<std::string> fresh;
    std::string kept;
    for (const std::string& name : names) {
        if (!told.count(name))
            fresh.push_back(name);
        kept += name + "\n";
    }
    std::error_code ec;
    if (names.empty()) {
        fs::remove(list, ec);
    } else if (!fresh.empty() || told.size() != names.size()) {
        std::ofstream out(list, std::ios::trunc);
        out << kept;
    }
    return fresh;
}

} // namespace

LeftJournals findLeftJournals(const std::string& folder)
{
    LeftJournals found;
    std::vector<std::string> names;
    try {
        std::error_code ec;
        for (fs::directory_iterator it(toPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = fromPath(it->path().filename());
            if (name.starts_with(JournalPrefix) && name.ends_with(JournalSuffix))
                names.push_back(name);
        }
    } catch (const std::exception&) {
        // A folder that cannot be listed holds nothing to offer.
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> otherVersions;
    for (const std::string& name : names) {
        // Whatever one file does (too large for memory, a name that cannot be
        // converted), the start goes on with the others.
        try {
            const std::string path = fromPath(toPath(folder) / toPath(name));
            std::optional<JournalFile> file = JournalFile::openHeld(path);
            if (!file)
                continue; // a running program's own, or no journal file at all
            std::string bytes, reason;
            JournalContents contents;
            if (!file->readAll(&bytes, &reason, JournalLargestFile)) {
                contents.readable = false;
                contents.unreadableReason = reason;
                bytes.clear();
            } else {
                contents = readJournal(bytes);
                if (contents.readable && contents.samples.empty()
                    && contents.damage == JournalContents::DamagedMiddle) {
                    contents.readable = false;
                    contents.unreadableReason = "its first record is damaged";
                }
            }
            if (contents.otherFormat) {
                // The version that wrote it finds it again where it left it.
                file->close();
                otherVersions.push_back(name);
                continue;
            }
            if (!contents.readable) {
                // Kept under another name for whoever can make sense of it.
                const std::string aside = freeName(path, ".unreadable");
                if (!aside.empty() && file->rename(aside, nullptr))
                    found.setAside.push_back(aside + " (" + contents.unreadableReason + ")");
                continue;
            }
            if (contents.samples.empty()) {
                file->remove(nullptr);
                continue;
            }
            std::string copy;
            if (contents.damage == JournalContents::DamagedMiddle) {
                // The records behind the damage are left out of the store; the
                // whole file is kept as it was, on the disk before anything
                // cuts the original (from what was read: on Windows nobody,
                // this program included, opens a held journal again).
                copy = freeName(path, ".damaged");
                if (!copy.empty() && !JournalFile::writeDurably(copy, bytes, nullptr)) {
                    std::error_code ec;
                    fs::remove(toPath(copy), ec);
                    copy.clear();
                }
            }
            found.journals.push_back({std::move(*file), std::move(contents), std::move(copy)});
        } catch (const std::exception&) {
            continue;
        }
    }
    try {
        for (const std::string& name : notToldYet(folder, otherVersions))
            found.otherVersions.push_back(fromPath(toPath(folder) / toPath(name)));
    } catch (const std::exception&) {
    }
    return found;
}

std::unique_ptr<SampleJournal> continueJournal(LeftJournal&& left, const std::string& folder, std::string* reason)
{
    if (left.contents.damage != JournalContents::DamagedMiddle || !left.damagedCopy.empty()) {
        // Cut back to its last good record: what is cut is either a write
        // cut short or kept whole in the copy.
        const std::uint64_t keep = left.contents.goodLength;
        return std::make_unique<SampleJournal>(std::move(left.file), keep);
    }
    // No copy: the damaged file is never cut.
    const std::string aside = freeName(left.file.path(), ".damaged");
    if (aside.empty() || !left.file.rename(aside, reason))
        left.file.close();
    std::optional<JournalFile> file = JournalFile::create(folder, reason);
    if (!file)
        return nullptr;
    auto journal = std::make_unique<SampleJournal>(std::move(*file), JournalHeaderSize);
    for (const SampleRecord& r : left.contents.samples)
        journal->append(r);
    return journal;
}
