#pragma once

#include "platform/print/printer.h"

class QPrinter;

// What the print system itself says of a job, where Qt's print engine does
// not pass it on: Qt hands the finished document over and does not tell
// whether the print system took it or whether the printer printed it.
class PrintSystemJob {
public:
    virtual ~PrintSystemJob() = default;
    // Before the first page: false when the default printer takes no jobs
    // now (none there, not accepting, stopped). May direct the printer's
    // output so that finish() can hand it over itself.
    virtual bool prepare(QPrinter& printer) = 0;
    // After the last page: hands the document over where prepare() kept it
    // and answers whether the print system accepted it. From then on the job
    // is watched without holding the caller: `ended` (when set) is called
    // once, on the user-interface thread, when the job has been printed,
    // handed over for good, or failed. The watch outlives this object and
    // ends with the program at the latest.
    virtual bool finish(QPrinter& printer, JobEndHandler ended) = 0;
};

// The jobs handed over and still watched.
int printJobsWatched();
// Ends every watch at once without waiting for the print system: the jobs
// go on there, nobody is told of them any more. The program's end does this.
void endPrintJobWatches();
