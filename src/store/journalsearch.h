#pragma once

// The search at start for journals that runs which did not end properly left
// behind.

#include "store/journalfile.h"
#include "store/journalformat.h"

#include <string>
#include <vector>

// A journal left by a run that did not end properly, held while offered.
struct LeftJournal {
    JournalFile file;
    JournalContents contents;
};

struct LeftJournals {
    // Oldest first.
    std::vector<LeftJournal> journals;
    // Journals that could not be read, renamed aside: the new paths.
    std::vector<std::string> setAside;
    // Copies kept of journals damaged in the middle: the copies' paths, in
    // the order of `journals` entries with DamagedMiddle.
    std::vector<std::string> damagedCopies;
};

// Looks for journals in the folder that no running program holds. Empty ones
// are removed; unreadable ones are renamed aside and never deleted.
LeftJournals findLeftJournals(const std::string& folder);
