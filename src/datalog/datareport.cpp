#include "datalog/datareport.h"

#include "datalog/printednumber.h"
#include "platform/print/printer.h"
#include "platform/text/regional.h"
#include "platform/text/rounding.h"
#include "store/store.h"

#include <string>

namespace {

constexpr int PaperA4 = 9;
constexpr int Portrait = 1;
constexpr int LeftMargin = 1100;
constexpr int HeadingLine = 1200;
constexpr int LineSpacing = 400;
constexpr int LastLine = 15600; // the 36th line of a page
constexpr int FooterY = 16000;
constexpr int Columns[5] = {LeftMargin, 2100, 5100, 6600, 7600};

constexpr int LinesPerPage = (LastLine - HeadingLine) / LineSpacing;

class Run {
public:
    Run(Printer& p, const PageProgress& progress) : p_(p), progress_(progress) {}

    ReportResult all()
    {
        const std::int32_t n = SampleCount;
        const int pages = dataReportPages(n);
        if (!goOn(pages))
            return ReportResult::Cancelled;
        if (!pageSetUp() || !pageHead())
            return failed();
        for (std::int32_t i = 1; i <= n; ++i) {
            y_ += LineSpacing;
            if (!sampleFont() || !sampleLine(Samples[i]))
                return failed();
            if (y_ >= LastLine) {
                if (!footer() || !p_.newPage())
                    return failed();
                ++page_;
                if (!goOn(pages))
                    return ReportResult::Cancelled;
                if (!pageSetUp() || !pageHead())
                    return failed();
            }
        }
        if (y_ < LastLine && !footer())
            return failed();
        return p_.endDocument() ? ReportResult::Printed : failed();
    }

private:
    // A printer that failed because the user cancelled its wait for the
    // print system ends the report as cancelled.
    ReportResult failed() const { return p_.cancelled() ? ReportResult::Cancelled : ReportResult::Failed; }

    bool pageSetUp() { return p_.setPaperSize(PaperA4) && p_.setOrientation(Portrait); }

    // Selecting a tiny Courier first makes the printer give up whatever font
    // it had before the wanted face is chosen.
    bool selectFont(double points, bool bold)
    {
        return p_.setFontName("Courier") && p_.setFontSize(1) && p_.setFontName("Arial") && p_.setFontSize(points)
            && p_.setFontBold(bold);
    }
    bool sampleFont() { return selectFont(12, false); }

    bool at(int x, int y, const std::string& text) { return p_.setPosition(x, y) && p_.printLine(text); }

    bool pageHead()
    {
        if (!selectFont(24, true) || !at(2200, 400, "Brevanti Data Report"))
            return false;
        if (!p_.setFontSize(15)) // still bold
            return false;
        static const char* const headings[5] = {"NO.", "T&RH", "DATA", "UNIT", "TIME"};
        for (int c = 0; c < 5; ++c)
            if (!at(Columns[c], HeadingLine, headings[c]))
                return false;
        y_ = HeadingLine;
        return true;
    }

    bool sampleLine(const SampleRecord& r)
    {
        const std::string texts[5] = {printedNumber(r.no), r.trh_text, r.data_text, r.unit_text, r.time_text};
        for (int c = 0; c < 5; ++c)
            if (!at(Columns[c], y_, texts[c]))
                return false;
        return true;
    }

    bool footer()
    {
        int width = 0;
        if (!p_.pageWidth(width))
            return false;
        const int x = roundHalfEven(width / 2.0 - 2000);
        return at(x, FooterY, "Page " + std::to_string(page_) + "   (" + regional().currentDateText() + ")");
    }

    bool goOn(int pages) { return !progress_ || progress_(page_, pages); }

    Printer& p_;
    const PageProgress& progress_;
    int page_ = 1;
    int y_ = HeadingLine;
};

} // namespace

int dataReportPages(std::int32_t samples) { return samples < 0 ? 1 : int(samples / LinesPerPage) + 1; }

bool printDataReport(Printer& printer) { return Run(printer, {}).all() == ReportResult::Printed; }

ReportResult printDataReport(Printer& printer, const PageProgress& progress)
{
    return Run(printer, progress).all();
}
