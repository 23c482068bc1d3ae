#pragma once

// The journal's bytes: the header, one record per sample, and the reader that
// tells good records from a write cut short or damage. No files here.

#include "store/store.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::uint32_t JournalVersion = 1;
inline constexpr std::size_t JournalHeaderSize = 16;

std::string journalHeader();
std::string journalRecord(const SampleRecord& sample);

struct JournalContents {
    enum Damage { None, IncompleteTail, DamagedMiddle };
    // False: no journal of this format at all (wrong magic or version).
    bool readable = true;
    std::string unreadableReason;
    std::vector<SampleRecord> samples;
    Damage damage = None;
    // Bytes from the start up to the end of the last good record.
    std::uint64_t goodLength = 0;
};

// Reads a whole journal. A file shorter than its header is an empty journal
// whose header was never written.
JournalContents readJournal(const std::string& bytes);
