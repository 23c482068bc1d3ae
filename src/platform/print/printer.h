#pragma once

#include "platform/draw/drawsurface.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The program's end waits this long at most for a print's own threads and
// its job's watches to let go, whatever the print system does.
inline constexpr auto PrintClosingWait = std::chrono::milliseconds(900);

// How a job handed to a print system ended: printed; handed over for good
// (held there on purpose, to be released at the printer); failed (the print
// system refused, aborted or cancelled it, its printer stopped over it, it
// waits for credentials the program cannot give, or the print system no
// longer knows what became of it); failed, and the print system did not
// take the cancel, so it may still come out; or withdrawn by the user, or
// sent in part (its failure told already), and the print system did not
// take the cancel: it may still come out too, and that is all to tell.
enum class JobEnd { Printed, HandedOver, Failed, NotCancelled, CancelFailed };
using JobEndHandler = std::function<void(JobEnd end, const std::string& reason)>;
// What the user is told of a job that could not be cancelled.
std::string jobNotCancelledText(const std::string& reason);
// What the user is told of a job that came out or is held at the printer:
// "<what> has printed." and the like.
std::string jobDoneText(const std::string& what, JobEnd end);

// The default printer as the reports use it: positions in twips from the
// top-left corner of the printable area. Every operation answers false when
// the printer failed; the reports stop at the first failure.
class Printer {
public:
    virtual ~Printer() = default;
    virtual bool setPaperSize(int code) = 0;   // 9: A4
    virtual bool setOrientation(int code) = 0; // 1: portrait, 2: landscape
    virtual bool setFontName(const std::string& name) = 0;
    virtual bool setFontSize(double points) = 0;
    virtual bool setFontBold(bool bold) = 0;
    virtual bool setPosition(int x, int y) = 0;
    // Prints the text at the current position, then moves to the next line.
    virtual bool printLine(const std::string& text) = 0;
    virtual bool pageWidth(int& twips) = 0;
    virtual bool newPage() = 0;
    virtual bool setLineStyle(LineStyle style) = 0;
    virtual bool line(int x1, int y1, int x2, int y2) = 0;
    virtual bool setFillSolid() = 0;
    virtual bool circle(int x, int y, int radius) = 0;
    virtual bool endDocument() = 0;
    // Set before endDocument(): where the document goes to a print system
    // that prints it later, `ended` is called once on the user-interface
    // thread when the job is done with, printed or failed. A printer that
    // knows the whole outcome at endDocument() never calls it.
    virtual void onJobEnd(JobEndHandler ended) { (void)ended; }
    // After an operation failed: true when it failed because the user
    // cancelled a wait for the print system; the report then ends as
    // cancelled, without its error.
    virtual bool cancelled() const { return false; }
    // How wide the text prints in the current font, in twips. Prints nothing.
    // A printer that cannot tell answers false, as a failed operation.
    virtual bool textWidth(const std::string& text, int& twips)
    {
        (void)text;
        twips = 0;
        return false;
    }
};

// Opens the default printer for one document. The platform registers how (the
// Qt layer: the system's default printer); tests register a recording printer.
// Without a registered factory every operation fails.
using PrinterFactory = std::function<std::shared_ptr<Printer>()>;
std::shared_ptr<Printer> openDefaultPrinter();
void setPrinterFactory(PrinterFactory factory);

// Records every operation with the state it was made in, for tests. It can be
// told to fail from the n-th operation on (counting from 1), as a printer that
// breaks down part-way would.
class RecordingPrinter : public Printer {
public:
    struct Op {
        std::string what;   // "paper", "orientation", "font", "size", "bold", "pos", "print",
                            // "width", "page", "style", "line", "fill", "circle", "end"
        std::string text;   // printed text or font name
        int x = 0, y = 0, x2 = 0, y2 = 0; // print: current position; circle: centre, radius in x2
        double number = 0;  // size, code, bold (0/1)
        std::string fontName;
        double fontSize = 0;
        bool bold = false;
        LineStyle style = LineStyle::Solid;
    };

    explicit RecordingPrinter(int pageWidthTwips = 11906) : width_(pageWidthTwips) {}
    void failFrom(int operationNumber) { failFrom_ = operationNumber; }

    bool setPaperSize(int code) override { return rec("paper", {}, 0, 0, 0, 0, double(code)); }
    bool setOrientation(int code) override { return rec("orientation", {}, 0, 0, 0, 0, double(code)); }
    bool setFontName(const std::string& name) override
    {
        fontName_ = name;
        return rec("font", name);
    }
    bool setFontSize(double points) override
    {
        fontSize_ = points;
        return rec("size", {}, 0, 0, 0, 0, points);
    }
    bool setFontBold(bool bold) override
    {
        bold_ = bold;
        return rec("bold", {}, 0, 0, 0, 0, bold ? 1.0 : 0.0);
    }
    bool setPosition(int x, int y) override
    {
        x_ = x;
        y_ = y;
        return rec("pos", {}, x, y);
    }
    bool printLine(const std::string& text) override { return rec("print", text, x_, y_); }
    bool pageWidth(int& twips) override
    {
        twips = width_;
        return rec("width");
    }
    bool newPage() override { return rec("page"); }
    bool setLineStyle(LineStyle style) override
    {
        style_ = style;
        return rec("style");
    }
    bool line(int x1, int y1, int x2, int y2) override { return rec("line", {}, x1, y1, x2, y2); }
    bool setFillSolid() override { return rec("fill"); }
    bool circle(int x, int y, int radius) override { return rec("circle", {}, x, y, radius); }
    bool endDocument() override { return rec("end"); }
    // Not recorded: it prints nothing. Every character as wide as a digit of
    // Arial (0.55 of the point size, 20 twips a point).
    bool textWidth(const std::string& text, int& twips) override
    {
        twips = int(text.size() * fontSize_ * 11);
        return true;
    }

    std::vector<Op> ops;

private:
    bool rec(const char* what, std::string text = {}, int x = 0, int y = 0, int x2 = 0, int y2 = 0,
             double number = 0)
    {
        Op op;
        op.what = what;
        op.text = std::move(text);
        op.x = x;
        op.y = y;
        op.x2 = x2;
        op.y2 = y2;
        op.number = number;
        if (failFrom_ > 0 && int(ops.size()) + 1 >= failFrom_)
            return false;
        op.fontName = fontName_;
        op.fontSize = fontSize_;
        op.bold = bold_;
        op.style = style_;
        ops.push_back(std::move(op));
        return true;
    }

    int width_;
    int failFrom_ = 0;
    int x_ = 0, y_ = 0;
    std::string fontName_;
    double fontSize_ = 0;
    bool bold_ = false;
    LineStyle style_ = LineStyle::Solid;
};
