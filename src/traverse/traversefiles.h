#pragma once

// A traverse saved as files: a text report to read and print, and a CSV file
// and a workbook sheet whose numbers stay numbers. The CSV file and the sheet
// hold the same rows; the bytes are built here and written by the save layer.

#include "traverse/traversereport.h"

#include <optional>
#include <string>
#include <vector>

struct TraverseCell {
    enum class Kind { Empty, Text, Number };
    Kind kind = Kind::Empty;
    std::string text;
    double number = 0;
    bool heading = false; // a title or a table's heading
};
using TraverseRows = std::vector<std::vector<TraverseCell>>;

// The facts, the results (every flow unit, whichever the window shows) and
// one row a point with its statistics and the samples it averaged.
TraverseRows traverseRows(const TraverseRecord& record);

// The files' bytes in the user's code page, lines ending in CR LF; nothing,
// with the reason, when a text cannot be converted to it.
std::optional<std::string> traverseTextReport(const TraverseRecord& record, std::string* reason = nullptr);
std::optional<std::string> traverseCsvFile(const TraverseRecord& record, std::string* reason = nullptr);
