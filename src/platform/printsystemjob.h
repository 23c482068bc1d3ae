#pragma once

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
    // and answers whether the print system accepted it and the printer went
    // on to print it.
    virtual bool finish(QPrinter& printer) = 0;
};
