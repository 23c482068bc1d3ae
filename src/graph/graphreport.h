#pragma once

// The graph report: the page the graph window shows, on one landscape A4
// sheet, built as printer operations in twips.

#include "platform/print/printer.h"

#include <array>
#include <string>

// The texts the report copies from the screen as they stand when it prints.
struct GraphReportTexts {
    std::array<std::string, 17> axis; // Label8(0..7), Label6, Label8(9..16), top to bottom
    std::array<std::string, 3> page;  // numlabel1(0..2)
    std::string clock;                // the data log's clock caption
};

inline const std::string GraphReportTitle = "Brevanti Graph Report";

// Prints the report and ends the document. Stops at the first operation that
// fails (or a page whose curve cannot be placed) and answers false; the
// document is then left unfinished.
bool printGraphReport(Printer& printer, const GraphReportTexts& texts);
