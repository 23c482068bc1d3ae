#pragma once

class Printer;

// Prints samples 1 to SampleCount as the paged data report on the given
// printer: 36 samples a page, each page with its title, headings and footer.
// Stops at the first operation the printer refuses and answers false; the
// document begun is then left as it stands.
bool printDataReport(Printer& printer);
