#pragma once

// A whole traverse as the run keeps it: its set-up, what each point gave
// (with the sample numbers it averaged), when it was started. The window's
// list of the run's traverses, the file that keeps them through a crash and
// the reports of one traverse all start from it. Plain C++ without Qt.
//
// The file: the line "BRVTRAV 1", then one block per traverse: the line
// "traverse <length> <crc32 in hex>" and <length> bytes of lines "key
// values" (numbers with a period, shortest round trip; enumerations by
// their numbers; the label with "\\" and "\n" escaped). A block whose CRC
// does not match is left out and the reader goes on at the next block, so
// damage costs the traverse it hit, never the others; a block cut short is
// the end.

#include "traverse/positions.h"
#include "traverse/results.h"
#include "traverse/traversereport.h"
#include "traverse/traversesetup.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct KeptTraverse {
    TraverseSetup setup;
    // One per point of the set-up's layout, in its order.
    std::vector<PointResult> points;
    // The velocity unit its first taken point fixed.
    std::optional<VelocityUnit> unit;
    std::int64_t started_ms = 0; // milliseconds since 1970, UTC

    // Every point is taken or skipped.
    bool finished() const;
    int done() const; // points taken or skipped
    bool operator==(const KeptTraverse&) const;
};

// What a report or the window needs of it besides the points.
TraverseLayout layoutOf(const KeptTraverse& t);
TraverseResults resultsOf(const KeptTraverse& t);

// The first point neither taken nor skipped, where a continued traverse
// goes on; none when it is finished.
std::optional<int> nextPointOf(const KeptTraverse& t);

// "2026-12-14 14:03": the local time it was started, as its list entry, its
// report and its files date it.
std::string traverseStartText(std::int64_t started_ms);

// What its report, its files and its sheet are made of; the flows shown and
// who measured with what are the window's.
TraverseRecord recordOf(const KeptTraverse& t, std::vector<FlowUnit> flowUnits, ReportHeader header);

// "2026-12-14 14:03  Duct 4: 25 of 25 points, 4.83 m/s" for the window's list
// (the local time of its start; the label is left out when empty).
std::string traverseListText(const KeptTraverse& t);

std::string traverseFileBytes(const std::vector<KeptTraverse>& traverses);

struct KeptTraverses {
    std::vector<KeptTraverse> traverses;
    // False when the bytes are no traverse file of this version at all.
    bool readable = true;
    std::string problem;
    // Blocks left out for damage, and whether the file ends inside a block.
    int damaged = 0;
    bool cutShort = false;
};

KeptTraverses readTraverseFile(std::string_view bytes);

// Far more than any run's traverses take.
inline constexpr std::uint64_t TraverseFileLimit = 64u << 20;
