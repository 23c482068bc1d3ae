#pragma once

// A traverse as it leaves the program: the printed report (one page: its
// facts, the picture with each point's mean, the table of points, the
// results), the probe's marking sheet, and the texts the saved files share.
// Built from a whole record, so any traverse of a run prints alike, not only
// the one under way.

#include "platform/print/printer.h"
#include "traverse/traversesetup.h"

#include <functional>
#include <string>
#include <vector>

// Who measured with what, printed under the traverse's facts. Empty fields
// are left out, except the technician's, which gets a line to sign on.
struct ReportHeader {
    std::string serial_number;
    std::string calibration_date;
    std::string technician;
    bool operator==(const ReportHeader&) const = default;
};

struct TraverseRecord {
    TraverseSetup setup;
    TraverseLayout layout;
    std::vector<PointResult> points; // one per point of the layout
    TraverseResults results;
    VelocityUnit unit = VelocityUnit::MetresPerSecond; // of the readings
    std::vector<FlowUnit> flow_units;                  // the flows shown
    std::string date;                                  // as the user's settings write it
    ReportHeader header;
};

inline const std::string TraverseReportTitle = "Brevanti Traverse Report";
inline const std::string MarkingSheetTitle = "Brevanti Marking Sheet";

// The facts as the report, the text file and the sheet write them.
std::string shapeText(const CrossSection& section);     // "rectangular duct 600 × 400 mm"
std::string areaText(const CrossSection& section);      // "0.24 m² (2.583 ft²)"
std::string methodText(const TraverseSetup& setup, const TraverseLayout& layout); // "log-Tchebycheff, 5 lines × 5 points"
// "serial number 1234, calibrated 2026-03-01"; empty when neither is known.
std::string instrumentText(const ReportHeader& header);
// The report's heading lines: label, date, method, cross-section and area,
// the instrument when known, the technician (a line to sign on when unnamed).
std::vector<std::string> traverseFacts(const TraverseRecord& record);
// "taken", "unsteady", "skipped" or empty.
std::string pointStateText(const PointResult& point);
// The sample numbers a point averaged, runs joined: "12-21 25".
std::string sampleRunsText(const std::vector<std::int32_t>& samples);

// Told as each page begins (from 1) with the number of pages; answering
// false stops the report there.
using TraversePageProgress = std::function<bool(int page, int pages)>;
enum class TraversePrintResult { Printed, Failed, Cancelled };

// The report's pages: one, unless the table of points outgrows it (a face
// grid of some hundred cells), when the table goes on over further pages.
int traverseReportPages(const TraverseRecord& record);
// Prints the report on the printer and ends the document. Stops at the first
// operation the printer refuses (Failed, or Cancelled when the printer says
// the user cancelled its wait) or when `progress` answers false (Cancelled);
// the document is then left unended.
TraversePrintResult printTraverseReport(Printer& printer, const TraverseRecord& record,
                                        const TraversePageProgress& progress = {});

// The sheet the technician marks the probe from: the cross-section's picture
// with every point numbered and its depth from the wall, and the list of the
// points' depths in the section's unit.
int markingSheetPages(const TraverseLayout& layout);
TraversePrintResult printMarkingSheet(Printer& printer, const TraverseSetup& setup, const TraverseLayout& layout,
                                      const TraversePageProgress& progress = {});
