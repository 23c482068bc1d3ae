#pragma once

// The search at start for journals that runs which did not end properly left
// behind, and the journal that goes on from restored samples.

#include "store/journalfile.h"
#include "store/journalformat.h"

#include <memory>
#include <string>
#include <vector>

class SampleJournal;

// A journal left by a run that did not end properly, held while offered.
struct LeftJournal {
    JournalFile file;
    // Its path when found: an unheld journal is taken over under another.
    std::string foundAs;
    JournalContents contents;
    // Damaged: the whole file as it was, on the disk under this name, or
    // empty when no copy could be made.
    std::string damagedCopy;
};

struct LeftJournals {
    // Oldest first.
    std::vector<LeftJournal> journals;
    // Journals that could not be read, renamed aside: the new paths.
    std::vector<std::string> setAside;
    // Journals of another version of Brevanti, left where they are: the
    // ones not told about at an earlier start.
    std::vector<std::string> otherVersions;
};

// Looks for journals in the folder that no running program holds (an unheld
// one: of this computer, its process gone). Empty ones are removed;
// unreadable ones are renamed aside and never deleted; another version's are
// left alone. Odd files (links, folders, pipes, devices) are
// not touched, and nothing in the folder stops the start.
LeftJournals findLeftJournals(const std::string& folder);

// The journal that goes on from restored samples: the same file cut back to
// its last good record, unless it is damaged; then the samples go into a new
// journal, on the disk before the old file is removed (kept whole in its
// copy) or set aside whole. Null (with the reason) when no journal can be
// had; the old file is then left where the next start finds it.
std::unique_ptr<SampleJournal> continueJournal(LeftJournal&& left, const std::string& folder, std::string* reason);
