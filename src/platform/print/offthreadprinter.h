#pragma once

#include "platform/print/printer.h"

#include <functional>
#include <memory>
#include <optional>

// A printer whose every call reaches the system on a thread of its own, for a
// print engine that talks to its print system on the calling thread (Qt's
// Windows engine: OpenPrinter when it is made, StartDoc, StartPage, EndPage
// and EndDoc inside the painter), where a spooler or print server that does
// not answer would hold the window.
//
// `open` makes the real printer on that thread, which alone uses it and lets
// it go. The caller's operations are queued and answered at once; the caller
// waits (through progress().wait(), its events running, Cancel offered) only
// where it needs the thread: the first page, which opens the printer and
// begins the document ("Connecting to the printer"); each next page, until
// the page before the last is drawn, so that the queue never holds more
// than two pages; an answer (the page's width, once for each paper and
// orientation; a text's width); and the document's end ("Sending to the
// printer"). A failure
// of the real printer fails the next wait and every operation after it.
//
// Cancel in a wait leaves the document unended: what is still queued is
// dropped and the real printer goes unended (Qt's engine then aborts the
// spooler's job). A Cancel that comes once the document's end is in the
// spooler's hands cannot take it back: onJobEnd() is told that the job could
// not be cancelled. The window never waits for the thread to end; a thread
// held by the spooler ends on its own, touching nothing but its own state.
class OffThreadPrinter : public Printer {
public:
    using Open = std::function<std::shared_ptr<Printer>()>;
    explicit OffThreadPrinter(Open open);
    ~OffThreadPrinter() override;
    OffThreadPrinter(const OffThreadPrinter&) = delete;
    OffThreadPrinter& operator=(const OffThreadPrinter&) = delete;

    bool setPaperSize(int code) override;
    bool setOrientation(int code) override;
    bool setFontName(const std::string& name) override;
    bool setFontSize(double points) override;
    bool setFontBold(bool bold) override;
    bool setPosition(int x, int y) override;
    bool printLine(const std::string& text) override;
    bool pageWidth(int& twips) override;
    bool newPage() override;
    bool setLineStyle(LineStyle style) override;
    bool line(int x1, int y1, int x2, int y2) override;
    bool setFillSolid() override;
    bool circle(int x, int y, int radius) override;
    bool endDocument() override;
    void onJobEnd(JobEndHandler ended) override { ended_ = std::move(ended); }
    bool cancelled() const override { return cancelled_; }
    bool textWidth(const std::string& text, int& twips) override;

    struct Shared;

private:
    using Op = std::function<bool(Printer&)>;
    // Queued; false only once the thread is known to have failed.
    bool post(Op op);
    // Queued, then waited for with everything before it.
    bool ask(Op op);
    // Waits until the thread has done `target` operations.
    bool waitUntil(long long target);
    // A drawing operation: the first one waits for the document to begin.
    bool draw(Op op);

    std::shared_ptr<Shared> s_;
    JobEndHandler ended_;
    bool begun_ = false;
    long long pageEnd_ = 0; // the operations up to the last newPage()
    std::optional<int> pageWidth_;
    bool failed_ = false;
    bool cancelled_ = false;
};

// Prints still held by their print system when the program ends are let go
// of: waits at most about a second for their threads, which then end on
// their own and tell nobody.
void endOffThreadPrints();
