#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/savefile.h"

// The samples an Excel workbook is made of: a copy of samples 1 to
// SampleCount, taken on the user-interface thread, so that the store can go
// on taking samples (or be emptied) while the workbook is written elsewhere.
// About 70 bytes a sample: a full store's copy is some 3.5 MB.
class WorkbookSamples {
public:
    static WorkbookSamples fromStore();

    std::int32_t count() const { return std::int32_t(rows_.size()); }

    struct Row {
        std::int32_t no;
        double value;
        int decimals; // as many as the reading's text shows
        std::string_view trh, unit, time, data;
    };
    Row row(std::int32_t i) const; // 0 to count() - 1, oldest first

    // The unit every sample has, or nothing when they differ or lack one.
    const std::string& sharedUnit() const { return sharedUnit_; }

private:
    struct Stored {
        std::int32_t no;
        std::int32_t decimals;
        double value;
        std::uint32_t texts; // where its four texts begin in texts_
        std::uint16_t lengths[4];
    };
    std::vector<Stored> rows_;
    std::string texts_;
    std::string sharedUnit_;
};

// Written, Failed or Stopped, as any file the save layer has a library write.
using WorkbookResult = ProduceResult;

// A sheet of another kind (a traverse's), added after the samples' sheets on
// the writing thread; false, with the reason, fails the workbook.
struct lxw_workbook;
using WorkbookSheet = std::function<bool(lxw_workbook* book, std::string& reason)>;

// Writes the Excel workbook (Office Open XML) of the samples to path (UTF-8):
// a sheet of the samples under the CSV file's five headings and a sheet with
// a line chart of their values. It is written beside the target under a
// temporary name and renamed over it, so a write that fails or stops leaves
// the user's old file as it was. `going` hears how many samples are written,
// every few hundred, and stops the write by answering false (Stopped). The
// reason is set when it answers Failed. Safe to run on any thread, whatever
// the C library's locale.
WorkbookResult writeWorkbook(const std::string& path, const WorkbookSamples& samples, std::string* reason = nullptr,
                             const std::function<bool(std::int32_t)>& going = {},
                             const std::vector<WorkbookSheet>& more = {});

// The decimals a reading's text shows: the digits after its last separator.
int shownDecimals(std::string_view readingText);
