#include "store/journalsearch.h"

#include "store/journalnames.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

LeftJournals findLeftJournals(const std::string& folder)
{
    LeftJournals found;
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(toPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = fromPath(it->path().filename());
        if (name.starts_with(JournalPrefix) && name.ends_with(JournalSuffix))
            names.push_back(name);
    }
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
            if (contents.readable && contents.samples.empty() && contents.damage == JournalContents::DamagedMiddle) {
                contents.readable = false;
                contents.unreadableReason = "its first record is damaged";
            }
        }
        if (!contents.readable) {
            // Kept under another name for whoever can make sense of it.
            file->close();
            const std::string aside = path + ".unreadable";
            if (!fs::exists(toPath(aside), ec)) {
                fs::rename(toPath(path), toPath(aside), ec);
                if (!ec)
                    found.setAside.push_back(aside + " (" + contents.unreadableReason + ")");
            }
            continue;
        }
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
            found.damagedCopies.push_back(out ? copy : std::string());
        }
        found.journals.push_back({std::move(*file), std::move(contents)});
    }
    return found;
}
