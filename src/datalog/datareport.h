#pragma once

#include <cstdint>
#include <functional>

class Printer;

// Prints samples 1 to SampleCount as the paged data report on the given
// printer: 36 samples a page, each page with its title, headings and footer.
// Stops at the first operation the printer refuses and answers false; the
// document begun is then left as it stands.
bool printDataReport(Printer& printer);

// The pages the report of this many samples has: 36 a page, and a last page
// of its own after a full one.
int dataReportPages(std::int32_t samples);

// Told as each page begins (from 1) with the number of pages; answering
// false stops the report there.
using PageProgress = std::function<bool(int page, int pages)>;
enum class ReportResult { Printed, Failed, Cancelled };
// As printDataReport(printer), telling `progress` of each page. A cancelled
// report is not ended: the document is left unfinished.
ReportResult printDataReport(Printer& printer, const PageProgress& progress);
