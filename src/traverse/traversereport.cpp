/*
 * Prints a traverse's report and its marking sheet through a Printer on A4 portrait pages, and
 * builds the text lines that other code shares. Page wraps the printer for one document. Each
 * page's start asks the progress callback and sets the paper again. Fonts go through a throwaway
 * Courier. table() spreads rows over side-by-side blocks on as many pages as the Table arithmetic
 * gives, with a footer on each page. Both print functions run begin, title, facts, picture, its
 * texts, the table and end, and any failed printer call sends them to failed(). The footers' page
 * counts come from the same Table the rows are printed with, so "Page n of m" matches.
 */
#include "traverse/traversereport.h"

#include "meter/numbertext.h"
#include "platform/print/printersurface.h"
#include "traverse/resultstext.h"
#include "traverse/sectionpicture.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int PaperA4 = 9;
constexpr int Portrait = 1;
// Page positions in twips, with y growing down the page from TitleY to FooterY.
constexpr int Left = 1100;
constexpr int TitleY = 400;
constexpr int FactsY = 1000;
constexpr int FactStep = 240;
constexpr int FooterY = 16000;
constexpr int LastRowY = 15600; // no row of a table starts below it
constexpr int LaterTableY = 1000; // a table's heading on the pages after the first
constexpr int HeadingGap = 220;   // a table's heading to its first row

// The report: the picture in screen pixels (15 twips each), as wide as the
// text and low enough to leave the table of 64 points room on the page.
constexpr int ReportPictureY = 2500;
constexpr int ReportPictureWidth = 640;
constexpr int ReportPictureHeight = 300;
constexpr int ResultsY = 7100;
constexpr int ResultStep = 220;
constexpr int PictureTextPoints = 7;
constexpr int MeanGap = 3; // pixels between a mark and its mean
constexpr int ReportUnitsY = 8750; // the table's units, above its heading
constexpr int ReportTableY = 9000;
constexpr int ReportRowStep = 180;
constexpr int ReportBlocks = 2;
constexpr int ReportBlockWidth = 4900;
constexpr int ReportColumns[9] = {0, 500, 900, 1450, 2100, 2750, 3400, 3950, 4300};

// The marking sheet: a larger picture, and the depths in four narrow blocks.
constexpr int SheetPictureY = 2200;
constexpr int SheetPictureWidth = 640;
constexpr int SheetPictureHeight = 520;
constexpr int SheetTableY = 10200;
constexpr int SheetRowStep = 200;
constexpr int SheetBlocks = 4;
constexpr int SheetBlockWidth = 2425;
constexpr int SheetColumns[3] = {0, 700, 1300};

struct Table {
    int top;          // the heading on the first page
    int row_step;
    int blocks;       // side by side
    int block_width;
    std::vector<int> columns; // within a block
    int font_points;

    // A row may start at LastRowY itself, hence the +1: the report's first page gives (15600 −
    // 9220) / 180 + 1 = 36 rows a block, 72 in its two blocks; later pages give 80 a block, 160 a
    // page.
    int rowsIn(int heading_y) const { return (LastRowY - (heading_y + HeadingGap)) / row_step + 1; }
    int firstPageRows() const { return rowsIn(top) * blocks; }
    int laterPageRows() const { return rowsIn(LaterTableY) * blocks; }
    int pages(int rows) const
    {
        const int beyond = std::max(0, rows - firstPageRows());
        // Rounds up the rows beyond the first page: 100 report points leave 28, (28 + 159) / 160 =
        // 1, so 2 pages; 64 points, or none, give 1 page.
        return 1 + (beyond + laterPageRows() - 1) / laterPageRows();
    }
};

const Table ReportTable{ReportTableY,
                        ReportRowStep,
                        ReportBlocks,
                        ReportBlockWidth,
                        {std::begin(ReportColumns), std::end(ReportColumns)},
                        8};
// The sheet's first page holds (15600 − 10420) / 200 + 1 = 26 rows a block, 104 in four blocks;
// later pages hold 288.
const Table SheetTable{SheetTableY,
                       SheetRowStep,
                       SheetBlocks,
                       SheetBlockWidth,
                       {std::begin(SheetColumns), std::end(SheetColumns)},
                       9};

std::string lengthWithUnit(double x, LengthUnit unit)
{
    return depthText(x, unit) + " " + unitSymbol(unit);
}

class Page {
public:
    // progress_ refers to the caller's callback, so a Page must not outlive it; pages are counted
    // from 1.
    Page(Printer& p, const TraversePageProgress& progress, int pages) : p_(p), progress_(progress), pages_(pages) {}

    // Paper and orientation again on every page, as the other reports do.
    bool begin()
    {
        // Asked with this page and the total before each page; a false answer is remembered, so
        // failed() reports Cancelled rather than Failed.
        if (progress_ && !progress_(page_, pages_)) {
            cancelled_ = true;
            return false;
        }
        return p_.setPaperSize(PaperA4) && p_.setOrientation(Portrait);
    }

    // Selecting a tiny Courier first makes the printer give up whatever font
    // it had before the wanted face is chosen.
    bool font(double points, bool bold)
    {
        // The && chain stops at the first call that fails, and that failure becomes the result.
        return p_.setFontName("Courier") && p_.setFontSize(1) && p_.setFontName("Arial") && p_.setFontSize(points)
            && p_.setFontBold(bold);
    }

    bool at(int x, int y, const std::string& text) { return p_.setPosition(x, y) && p_.printLine(text); }

    // Centred on x, its middle on y (a picture's texts), at the given points.
    bool centred(int x, int y, const std::string& text, double points)
    {
        int width = 0;
        if (!p_.textWidth(text, width))
            return false;
        // A point is 20 twips, so points × 10 is half the font's height; lifting by it puts the
        // text's middle on y.
        return at(x - width / 2, y - int(points * 10), text);
    }

    bool title(const std::string& text) { return font(20, true) && at(Left, TitleY, text); }

    bool facts(const std::vector<std::string>& lines)
    {
        if (!font(10, false))
            return false;
        for (std::size_t k = 0; k < lines.size(); ++k)
            if (!at(Left, FactsY + FactStep * int(k), lines[k]))
                return false;
        return true;
    }

    // The table's rows over as many pages as they need, each page's heading
    // again; the last page's footer is left to the caller.
    bool table(const Table& t, const std::vector<std::string>& headings,
               const std::vector<std::vector<std::string>>& rows)
    {
        // next is the first row not yet printed; pages after the first put their heading at
        // LaterTableY.
        std::size_t next = 0;
        int heading_y = t.top;
        for (;;) {
            const int per_block = t.rowsIn(heading_y);
            if (!font(t.font_points, true))
                return false;
            for (int b = 0; b < t.blocks; ++b) {
                // A block without rows gets no heading either.
                if (next + std::size_t(b * per_block) >= rows.size() && b > 0)
                    break;
                for (std::size_t c = 0; c < headings.size(); ++c)
                    if (!at(Left + b * t.block_width + t.columns[c], heading_y, headings[c]))
                        return false;
            }
            if (!font(t.font_points, false))
                return false;
            // Rows fill each block top to bottom before the next; cell c sits at columns[c], so a
            // row needs no more cells than there are columns.
            for (int b = 0; b < t.blocks && next < rows.size(); ++b)
                for (int r = 0; r < per_block && next < rows.size(); ++r, ++next) {
                    const int y = heading_y + HeadingGap + r * t.row_step;
                    const std::vector<std::string>& cells = rows[next];
                    for (std::size_t c = 0; c < cells.size(); ++c)
                        if (!cells[c].empty() && !at(Left + b * t.block_width + t.columns[c], y, cells[c]))
                            return false;
                }
            if (next >= rows.size())
                return true;
            // With rows left, the page gets its footer before the new page, and begin() asks the
            // progress again; fonts are set again at the loop's top.
            if (!footer() || !p_.newPage())
                return false;
            ++page_;
            heading_y = LaterTableY;
            if (!begin())
                return false;
        }
    }

    bool footer()
    {
        // The total comes from the constructor, so it must match the rows the table is given.
        return font(8, false) && at(Left, FooterY, "Page " + std::to_string(page_) + " of " + std::to_string(pages_));
    }

    TraversePrintResult end()
    {
        // The last page's footer, which table() leaves to its caller, then the end of the
        // document.
        if (!(footer() && p_.endDocument()))
            return failed();
        return TraversePrintResult::Printed;
    }

    TraversePrintResult failed() const
    {
        // A decline from the progress callback or the printer's own cancel counts as Cancelled;
        // anything else as Failed.
        return cancelled_ || p_.cancelled() ? TraversePrintResult::Cancelled : TraversePrintResult::Failed;
    }

    Printer& printer() { return p_; }

private:
    Printer& p_;
    const TraversePageProgress& progress_;
    int pages_;
    int page_ = 1;
    bool cancelled_ = false;
};

// The outline, the traverse lines and a hollow mark at every point, from the
// picture's own geometry; then its texts.
bool drawPicture(Page& page, const SectionPicture& pic, int top)
{
    Printer& p = page.printer();
    if (!p.setLineStyle(LineStyle::Solid))
        return false;
    // The surface offsets the picture's pixel coordinates to the page at Left and top; ok() tells
    // whether any printer call made while drawing failed.
    PrinterSurface surface(p, Left, top);
    drawSectionPicture(surface, pic, {}, std::nullopt);
    return surface.ok();
}

} // namespace

std::vector<std::string> traverseFacts(const TraverseRecord& t)
{
    std::vector<std::string> lines;
    lines.push_back("Label: " + (t.setup.label.empty() ? std::string("(none)") : t.setup.label));
    lines.push_back("Date: " + t.date);
    lines.push_back("Method: " + methodText(t.setup, t.layout));
    lines.push_back("Cross-section: " + shapeText(t.setup.section) + ", area " + areaText(t.setup.section));
    // Only when a serial number or a calibration date is given.
    if (const std::string instrument = instrumentText(t.header); !instrument.empty())
        lines.push_back("Instrument: " + instrument);
    // A line of underscores to fill in by hand when no technician is named.
    lines.push_back("Technician: " + (t.header.technician.empty() ? std::string(30, '_') : t.header.technician));
    return lines;
}

std::string shapeText(const CrossSection& s)
{
    switch (s.shape) {
    case Shape::Round: return "round duct, diameter " + lengthWithUnit(s.diameter, s.unit);
    // The unit follows only the second figure, the first being in the same unit.
    case Shape::Face: return "face " + depthText(s.width, s.unit) + " × " + lengthWithUnit(s.height, s.unit);
    case Shape::Rectangular:
        return "rectangular duct " + depthText(s.width, s.unit) + " × " + lengthWithUnit(s.height, s.unit);
    }
    // Reached only by a value outside the enumeration.
    return {};
}

std::string areaText(const CrossSection& s)
{
    return roundedText(areaSquareMetres(s), 4) + " m² (" + roundedText(areaSquareFeet(s), 3) + " ft²)";
}

std::string methodText(const TraverseSetup& setup, const TraverseLayout& layout)
{
    std::string text;
    switch (setup.choice.method) {
    case Method::LogTchebycheff: text = "log-Tchebycheff"; break;
    case Method::EqualArea: text = "equal area"; break;
    case Method::FaceGrid: text = "face grid"; break;
    }
    const std::string lines = std::to_string(layout.lines);
    const std::string along = std::to_string(layout.points_per_line);
    // Round sections count diameters, faces count cells of a grid, other sections count lines.
    if (setup.section.shape == Shape::Round)
        return text + ", " + lines + " diameters × " + along + " points";
    if (setup.section.shape == Shape::Face)
        return text + ", " + lines + " × " + along + " cells";
    return text + ", " + lines + " lines × " + along + " points";
}

std::string instrumentText(const ReportHeader& h)
{
    std::string text;
    if (!h.serial_number.empty())
        text = "serial number " + h.serial_number;
    // Gives "serial number S, calibrated D", either part alone, or empty when both are, which
    // drops traverseFacts' instrument line.
    if (!h.calibration_date.empty())
        text += (text.empty() ? "calibrated " : ", calibrated ") + h.calibration_date;
    return text;
}

std::string pointStateText(const PointResult& p)
{
    switch (p.state) {
    case PointState::Pending: return {};
    case PointState::Skipped: return "skipped";
    case PointState::Taken: return p.unsteady ? "unsteady" : "taken";
    }
    return {};
}

// Runs of numbers rising by one collapse: {3, 4, 5, 9, 11, 12} gives "3-5 9 11-12"; an equal or
// falling neighbour starts a new run, and no samples give an empty text.
std::string sampleRunsText(const std::vector<std::int32_t>& samples)
{
    std::string text;
    for (std::size_t i = 0; i < samples.size();) {
        std::size_t j = i;
        while (j + 1 < samples.size() && samples[j + 1] == samples[j] + 1)
            ++j;
        if (!text.empty())
            text += ' ';
        text += std::to_string(samples[i]);
        if (j > i)
            text += '-' + std::to_string(samples[j]);
        i = j + 1;
    }
    return text;
}

// The report's table has one row per layout point, the same count the pages are worked out from.
int traverseReportPages(const TraverseRecord& record) { return ReportTable.pages(int(record.layout.points.size())); }

int markingSheetPages(const TraverseLayout& layout) { return SheetTable.pages(int(layout.points.size())); }

TraversePrintResult printTraverseReport(Printer& printer, const TraverseRecord& t, const TraversePageProgress& progress)
{
    Page page(printer, progress, traverseReportPages(t));
    if (!(page.begin() && page.title(TraverseReportTitle) && page.facts(traverseFacts(t))))
        return page.failed();

    // The picture, each point's mean beside its mark: clear of the traverse
    // lines, which run through the marks.
    const SectionPicture pic = layOutPicture(t.setup.section, t.layout, ReportPictureWidth, ReportPictureHeight);
    if (!drawPicture(page, pic, ReportPictureY) || !page.font(PictureTextPoints, false))
        return page.failed();
    // Maps picture pixels to page positions with the offset drawPicture used, so the texts land on
    // the drawing.
    const PrinterSurface at(printer, Left, ReportPictureY);
    for (const PictureLabel& l : pic.labels)
        if (l.kind != PictureLabel::Kind::Number && !page.centred(at.x(l.x), at.y(l.y), l.text, PictureTextPoints))
            return page.failed();
    // Marks and results are paired by index, and the shorter list bounds the loop; pending points
    // get no text.
    for (std::size_t i = 0; i < pic.marks.size() && i < t.points.size(); ++i) {
        const PointResult& r = t.points[i];
        if (r.state == PointState::Pending)
            continue;
        const std::string text = r.state == PointState::Skipped ? "skipped" : velocityFigure(r.stats.mean, t.unit);
        int width = 0;
        if (!printer.textWidth(text, width))
            return page.failed();
        // Beside the mark on its right, unless that crosses the section's
        // edge (the lines near the far wall): then on its left.
        int x = at.x(pic.marks[i].x + PointMarkRadius + MeanGap);
        if (x + width > at.x(pic.left + pic.width))
            x = at.x(pic.marks[i].x - PointMarkRadius - MeanGap) - width;
        // Lifted by half the font's height, as in centred(), so the text's middle sits level with
        // the mark.
        if (!page.at(x, at.y(pic.marks[i].y) - PictureTextPoints * 10, text))
            return page.failed();
    }

    if (!page.font(9, false))
        return page.failed();
    const std::vector<std::string> results = resultLines(t.results, t.unit, t.flow_units, t.setup.design);
    for (std::size_t k = 0; k < results.size(); ++k)
        if (!page.at(Left, ResultsY + ResultStep * int(k), results[k]))
            return page.failed();

    // The units once above the table: in its headings they would not fit
    // their narrow columns.
    if (!page.font(8, false)
        || !page.at(Left, ReportUnitsY,
                    std::string("Depths in ") + unitSymbol(t.setup.section.unit) + " from the wall, velocities in "
                        + velocityUnitText(t.unit) + ", n readings a point."))
        return page.failed();
    const std::vector<std::string> headings = {"Point", "Line", "Depth", "Mean", "Min", "Max", "SD", "n", ""};
    std::vector<std::vector<std::string>> rows;
    // Points beyond the recorded results get a default PointResult, so their state cell and
    // figures follow its default state.
    for (std::size_t i = 0; i < t.layout.points.size(); ++i) {
        const TraversePoint& p = t.layout.points[i];
        const PointResult none;
        const PointResult& r = i < t.points.size() ? t.points[i] : none;
        const bool taken = r.state == PointState::Taken;
        // Figures and n only for taken points; skipped points show just their state word.
        auto figure = [&](double x) { return taken ? velocityFigure(x, t.unit) : std::string(); };
        rows.push_back({std::to_string(p.number), std::to_string(p.line), depthText(p.depth, t.setup.section.unit),
                        figure(r.stats.mean), figure(r.stats.min), figure(r.stats.max), figure(r.stats.sd),
                        taken ? std::to_string(r.stats.count) : std::string(), pointStateText(r)});
    }
    if (!page.table(ReportTable, headings, rows))
        return page.failed();
    return page.end();
}

TraversePrintResult printMarkingSheet(Printer& printer, const TraverseSetup& setup, const TraverseLayout& layout,
                                      const TraversePageProgress& progress)
{
    const LengthUnit unit = setup.section.unit;
    Page page(printer, progress, markingSheetPages(layout));
    const std::vector<std::string> facts = {
        "Label: " + (setup.label.empty() ? std::string("(none)") : setup.label),
        "Cross-section: " + shapeText(setup.section) + ", area " + areaText(setup.section),
        "Method: " + methodText(setup, layout) + ", " + std::to_string(layout.points.size()) + " points",
        std::string("Insertion depths in ") + unitSymbol(unit) + " from the wall the probe enters"
            + (setup.section.shape == Shape::Round ? "" : " (the top wall)") + "."};
    if (!(page.begin() && page.title(MarkingSheetTitle) && page.facts(facts)))
        return page.failed();

    const SectionPicture pic = layOutPicture(setup.section, layout, SheetPictureWidth, SheetPictureHeight);
    if (!drawPicture(page, pic, SheetPictureY) || !page.font(8, false))
        return page.failed();
    const PrinterSurface at(printer, Left, SheetPictureY);
    // Every label, at 8 points, the size set just above.
    for (const PictureLabel& l : pic.labels)
        if (!page.centred(at.x(l.x), at.y(l.y), l.text, 8))
            return page.failed();

    std::vector<std::vector<std::string>> rows;
    for (const TraversePoint& p : layout.points)
        rows.push_back({std::to_string(p.number), std::to_string(p.line), depthText(p.depth, unit)});
    // Three headings for the sheet's three columns, the unit in the depth's heading because each
    // sheet row is short.
    if (!page.table(SheetTable, {"Point", "Line", std::string("Depth ") + unitSymbol(unit)}, rows))
        return page.failed();
    return page.end();
}
