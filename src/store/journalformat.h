#pragma once

// The journal's bytes: the header, one record per sample, and the reader that
// tells good records from a write cut short or damage. No files here.

#include "store/store.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Version 2 adds each sample's reception time and decimals to its record;
// version 1 journals, which lack them, are still read.
inline constexpr std::uint32_t JournalVersion = 2;
inline constexpr std::uint32_t JournalOldestVersion = 1;
inline constexpr std::size_t JournalHeaderSize = 16;
// Where the header keeps the number of the first sample the file lacks
// (zero while the file holds every sample of the store).
inline constexpr std::size_t JournalStoppedAtOffset = 12;
// A record's payload: its fixed part (of the oldest version, the smallest),
// and a limit near the largest a reading makes (its four texts are a few
// dozen bytes each).
inline constexpr std::uint32_t JournalSmallestPayload = 4 + 8 + 4 * 4;
inline constexpr std::uint32_t JournalLargestPayload = 1024;
// No journal of a full store comes near it.
inline constexpr std::uint64_t JournalLargestFile =
    JournalHeaderSize + std::uint64_t(SampleCapacity) * (8 + JournalLargestPayload);

// The header and records of this version; tests may ask for an older one.
// The CRC-32 of zip and PNG, which guards each record of the journal and
// each traverse of the file beside it.
std::uint32_t crc32Of(const char* data, std::size_t size);

std::string journalHeader(std::uint32_t version = JournalVersion);
std::string journalRecord(const SampleRecord& sample, std::uint32_t version = JournalVersion);
// The four header bytes that say from which sample on the file lacks what
// was stored (0: it lacks nothing).
std::string journalStoppedAt(std::int32_t firstMissing);

struct JournalContents {
    // IncompleteTail: the last write was cut short (or the end of the file
    // is zeros, as a power cut leaves it). DamagedMiddle: a good record
    // follows a bad one, or the bad bytes fit no cut-short write; either
    // way the file must not be cut without a copy.
    enum Damage { None, IncompleteTail, DamagedMiddle };
    // False: not a journal this program can read.
    bool readable = true;
    // Not readable because it is of another format version or its header
    // is not this program's: another version's, to be left alone.
    bool otherFormat = false;
    std::string unreadableReason;
    // The format version the file was written in.
    std::uint32_t version = JournalVersion;
    // The good records, in order. Behind damage the reader goes on at the
    // next good record with a higher number; the samples are then numbered
    // on from 1 without a gap, as the store numbers them.
    std::vector<SampleRecord> samples;
    // The file as a whole: DamagedMiddle when records were skipped or its
    // end is damage.
    Damage damage = None;
    // What ends the file behind the last good record.
    Damage tailDamage = None;
    // How many samples the damage skipped, by the numbers around it.
    std::int32_t skipped = 0;
    // Bytes from the start up to the end of the last good record.
    std::uint64_t goodLength = 0;
    // Recording stopped at this sample: it and the ones after it were
    // stored but never reached the file. Zero when nothing was lost.
    std::int32_t stoppedAt = 0;
};

// Reads a whole journal. A file shorter than its header is an empty journal
// whose header was never written.
JournalContents readJournal(const std::string& bytes);
