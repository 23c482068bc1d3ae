#pragma once

#include "platform/print/printer.h"

#include <QMarginsF>
#include <QString>

#include <optional>

class QPageLayout;
class QPageSize;

// A job through the print system itself, where Qt's print engine would talk
// to it on the caller's thread and not pass on what became of the job. The
// job begins to ask the print system for its default printer as soon as it
// is made, on a thread of its own; the caller only ever waits for it with
// the program's events running and the user's Cancel (through progress()),
// and each question to the print system is bounded.
class PrintSystemJob {
public:
    virtual ~PrintSystemJob() = default;
    // Before the first page: waits until the print system has named its
    // default printer and said that it takes jobs now. False when it does not
    // (none there, not accepting, stopped), does not answer in time, or the
    // user cancelled (cancelled() then says so).
    virtual bool prepare() = 0;
    // After prepare(): the printer's unprintable edges on this paper, in
    // millimetres, where its driver tells them.
    virtual std::optional<QMarginsF> margins(const QPageSize& paper) const = 0;
    // After the last page: hands the PDF document over and waits until the
    // print system took it (true) or refused it, did not answer in time, or
    // the user cancelled (false). A job the user withdrew is not submitted,
    // or cancelled on the print server if it was made already, whatever stage
    // the sending had reached; so is one the server failed part-way. From
    // then on the job is watched without holding the caller: `ended` is
    // called at most once, on the user-interface thread, when the job has
    // been printed, handed over for good, failed, or could not be cancelled
    // (a job cancelled as asked ends without a call). The watch outlives
    // this object and ends with the program at the latest.
    virtual bool finish(const QString& pdf, const QPageLayout& layout, JobEndHandler ended) = 0;
    // True once the user cancelled one of the waits.
    virtual bool cancelled() const = 0;
};

// The jobs handed over and still watched.
int printJobsWatched();
// The jobs whose end the window still waits to hear of: those watched, and
// those the user withdrew while the print server had them, until they are
// cancelled there or said not to be. The window's timer runs while any is.
int printJobsAwaited();
// Lets go of every watch and hand-over at once, waiting at most about a
// second for the print system: the jobs go on there, nobody is told of them
// any more. The program's end does this.
void endPrintJobWatches();
