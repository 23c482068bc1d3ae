#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/savefile.h"

// The samples an Excel workbook is made of: a copy of samples 1 to
// SampleCount, taken on the user-interface thread, so that the store can go
// on taking samples (or be emptied) while the workbook is written elsewhere.
// About 80 bytes a sample: a full store's copy is some 4 MB.
class WorkbookSamples {
public:
    static WorkbookSamples fromStore();

    std::int32_t count() const { return std::int32_t(rows_.size()); }

    struct Row {
        std::int32_t no;
        double value;
        // DATA's decimals: the finest any reading of its unit was sent with,
        // so that one unit's readings show alike down the column.
        int decimals;
        std::string_view trh, unit, time, data;
        // The local wall-clock time it was received, in whole seconds since
        // 1970-01-01 00:00 (as the time text shows it); none for a sample
        // restored from a journal older than reception times.
        std::optional<std::int64_t> localSeconds;
        int unitIndex; // into units()
    };
    Row row(std::int32_t i) const; // 0 to count() - 1, oldest first

    // The units of the samples (an empty text for none), in the order they
    // first appear.
    const std::vector<std::string>& units() const { return units_; }
    // Every sample has its reception time.
    bool allTimed() const { return allTimed_; }

private:
    static constexpr std::int64_t NoTime = INT64_MIN;
    struct Stored {
        std::int32_t no;
        std::int32_t unitIndex;
        double value;
        std::int64_t localSeconds; // NoTime: none
        std::uint32_t texts; // where its four texts begin in texts_
        std::uint16_t lengths[4];
    };
    std::vector<Stored> rows_;
    std::string texts_;
    std::vector<std::string> units_;
    std::vector<int> unitDecimals_;
    bool allTimed_ = true;
};

// Written, Failed or Stopped, as any file the save layer has a library write.
using WorkbookResult = ProduceResult;

// A sheet of another kind (a traverse's), added after the samples' sheets on
// the writing thread; false, with the reason, fails the workbook.
struct lxw_workbook;
using WorkbookSheet = std::function<bool(lxw_workbook* book, std::string& reason)>;

// Writes the Excel workbook (Office Open XML) of the samples to path (UTF-8):
// a sheet of the samples under the CSV file's five headings, followed by the
// time as a date-time, the temperature, its kind and unit and the humidity
// as numbers, and a sheet with a chart of the readings over time, one series
// per unit. It is written beside the target under a temporary name and
// renamed over it, so a write that fails or stops leaves the user's old file
// as it was. `going` hears how many samples are written, every few hundred
// and again at each later step until the file replaces anything, and stops
// the write by answering false (Stopped). The reason is set when it answers
// Failed. Safe to run on any thread, whatever the C library's locale.
WorkbookResult writeWorkbook(const std::string& path, const WorkbookSamples& samples, std::string* reason = nullptr,
                             const std::function<bool(std::int32_t)>& going = {},
                             const std::vector<WorkbookSheet>& more = {});

// The decimals a reading's text shows: the digits after its last separator.
int shownDecimals(std::string_view readingText);
