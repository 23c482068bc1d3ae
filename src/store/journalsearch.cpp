#include "store/journalsearch.h"

#include "store/journalnames.h"
#include "store/journalwriter.h"

#include <algorithm>
#include <exception>
#include <filesystem>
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

// Far more than the names of every journal a folder ever holds.
constexpr std::uint64_t ToldFileLimit = 1 << 16;

// Another version's journals: the ones not told about before, and the list
// kept up to date (names gone from the folder leave it). Anything but a
// plain file under the list's name (a pipe, a link to a device) is neither
// read nor written: its journals are told again.
std::vector<std::string> notToldYet(const std::string& folder, const std::vector<std::string>& names)
{
    const fs::path list = toPath(folder) / ToldFile;
    std::set<std::string> told;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(list, ec);
    const bool ours = fs::is_regular_file(status) || status.type() == fs::file_type::not_found;
    if (fs::is_regular_file(status)) {
        std::string text;
        if (JournalFile::readPlain(fromPath(list), &text, nullptr, ToldFileLimit)) {
            for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
                end = std::min(text.find('\n', at), text.size());
                told.insert(text.substr(at, end - at));
            }
        }
    }
    std::vector<std::string> fresh;
    std::string kept;
    for (const std::string& name : names) {
        if (!told.count(name))
            fresh.push_back(name);
        kept += name + "\n";
    }
    if (!ours)
        return fresh;
    if (names.empty())
        fs::remove(list, ec);
    else if (!fresh.empty() || told.size() != names.size())
        JournalFile::writeDurably(fromPath(list), kept, nullptr);
    return fresh;
}

// The copy an earlier start made of this damaged journal, if it holds the
// same bytes: a user who declines and cancels at every start gets one copy,
// not one per start.
std::string earlierCopy(const std::string& path, const std::string& bytes)
{
    const std::string copy = path + ".damaged";
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(toPath(copy), ec);
    if (!fs::is_regular_file(status) || fs::file_size(toPath(copy), ec) != bytes.size() || ec)
        return {};
    std::string held;
    if (!JournalFile::readPlain(copy, &held, nullptr, bytes.size()) || held != bytes)
        return {};
    return copy;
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
            if ((name.starts_with(JournalPrefix) || name.starts_with(UnheldPrefix)) && name.ends_with(JournalSuffix))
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
            std::optional<JournalFile> file;
            if (name.starts_with(UnheldPrefix)) {
                // Without locks, only the process in its name tells whether
                // it is left over, and only on the computer it ran on.
                const std::optional<UnheldName> unheld = parseUnheldName(name);
                if (!unheld || unheld->host != journalHost() || !processGone(unheld->process, unheld->created))
                    continue;
                file = JournalFile::takeUnheld(path);
            } else {
                file = JournalFile::openHeld(path);
            }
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
                if (file->path() != path)
                    file->rename(path, nullptr);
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
                // The damaged records are left out of the store; the whole
                // file is kept as it was, on the disk before anything removes
                // the original (from what was read: on Windows nobody, this
                // program included, opens a held journal again). An earlier
                // start's copy of the same bytes serves again.
                copy = earlierCopy(path, bytes);
                if (copy.empty()) {
                    copy = freeName(path, ".damaged");
                    if (!copy.empty() && !JournalFile::writeDurably(copy, bytes, nullptr)) {
                        std::error_code ec;
                        fs::remove(toPath(copy), ec);
                        copy.clear();
                    }
                }
            }
            found.journals.push_back({std::move(*file), path, std::move(contents), std::move(copy)});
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
    const bool damaged = left.contents.damage == JournalContents::DamagedMiddle;
    if (!damaged && left.contents.version == JournalVersion) {
        // Cut back to its last good record: what is cut is a write cut short.
        const std::uint64_t keep = left.contents.goodLength;
        return std::make_unique<SampleJournal>(std::move(left.file), keep);
    }
    // A damaged journal is never cut, and its samples may be numbered anew;
    // an older version's records cannot have this version's behind them.
    // Either way they go into a new journal, which is on the disk with them
    // before the old one is removed or set aside. Whichever step fails, or
    // whenever the power goes, a journal the next start reads holds them (at
    // worst both, offered one after the other); a new journal that cannot be
    // had leaves the old one where it was.
    std::optional<JournalFile> file = JournalFile::create(folder, reason);
    if (!file) {
        left.file.close();
        return nullptr;
    }
    std::string records;
    for (const SampleRecord& r : left.contents.samples)
        records += journalRecord(r);
    std::string why;
    if (!file->writeAt(JournalHeaderSize, records.data(), records.size(), &why) || !file->sync(&why)) {
        if (reason)
            *reason = file->path() + " cannot be written: " + why;
        file->remove(nullptr);
        left.file.close();
        return nullptr;
    }
    if (!damaged || !left.damagedCopy.empty()) {
        left.file.remove(nullptr); // all it held is in the new one, or kept whole in the copy
    } else {
        // Kept whole under a name no search takes for a journal.
        const std::string aside = freeName(left.file.path(), ".damaged");
        if (aside.empty() || !left.file.rename(aside, nullptr))
            left.file.close();
    }
    return std::make_unique<SampleJournal>(std::move(*file), JournalHeaderSize + records.size());
}
