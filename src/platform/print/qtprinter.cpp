#include "platform/print/qtprinter.h"

#include "platform/ui/qtbridge.h"
#include "platform/text/rounding.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

#ifdef BREVANTI_WITH_CUPS
#include "platform/print/cupsjob.h"
#endif

#include <cmath>

namespace {
constexpr double TwipsPerInch = 1440;

bool pageSizeOf(int code, QPageSize::PageSizeId& id)
{
    switch (code) {
    case 1: id = QPageSize::Letter; return true;
    case 5: id = QPageSize::Legal; return true;
    case 8: id = QPageSize::A3; return true;
    case 9: id = QPageSize::A4; return true;
    case 11: id = QPageSize::A5; return true;
    default: return false;
    }
}
// Where Qt's print engine does not report a job the print system refuses,
// the print system is asked itself.
std::unique_ptr<PrintSystemJob> makePrintSystemJob()
{
#ifdef BREVANTI_WITH_CUPS
    return makeCupsJob();
#else
    return nullptr;
#endif
}
} // namespace

QtPrinter::QtPrinter() : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)), job_(makePrintSystemJob())
{
    printer_->setResolution(int(TwipsPerInch));
}

QtPrinter::QtPrinter(const QString& pdfPath) : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    printer_->setOutputFormat(QPrinter::PdfFormat);
    printer_->setOutputFileName(pdfPath);
    printer_->setResolution(int(TwipsPerInch));
}

QtPrinter::~QtPrinter()
{
    // A document left unfinished by a failure is not sent half printed.
    if (painter_.isActive()) {
        printer_->abort();
        painter_.end();
    }
}

bool QtPrinter::fail()
{
    failed_ = true;
    return false;
}

bool QtPrinter::begun()
{
    if (failed_)
        return false;
    if (painter_.isActive())
        return true;
    if (job_ && !job_->prepare(*printer_))
        return fail();
    if (!painter_.begin(printer_.get()))
        return fail();
    return true;
}

double QtPrinter::toDevice(int twips) const { return twips * printer_->resolution() / TwipsPerInch; }

QFont QtPrinter::currentFont() const
{
    QFont font(vbFamily(fontName_));
    font.setPointSizeF(fontSize_);
    font.setBold(bold_);
    return font;
}

QPen QtPrinter::currentPen() const
{
    // One dot of a 600 dpi printer: a printer's thinnest line. Dots and gaps
    // are as long as a screen pixel (15 twips), so a dotted line looks on
    // paper as it does on the screen.
    const double width = printer_->resolution() / 600.0;
    QPen pen(Qt::black, width);
    pen.setCapStyle(Qt::FlatCap);
    if (style_ == LineStyle::Dotted) {
        const double dot = toDevice(15) / width; // in pen widths
        pen.setDashPattern({dot, dot});
    }
    return pen;
}

bool QtPrinter::setPaperSize(int code)
{
    QPageSize::PageSizeId id;
    if (failed_ || !pageSizeOf(code, id))
        return fail();
    // Printers other than PDF ones refuse any page set-up while a document is
    // open, even the one in force; the reports repeat theirs on every page.
    if (printer_->pageLayout().pageSize().id() == id)
        return true;
    return printer_->setPageSize(QPageSize(id)) || fail();
}

bool QtPrinter::setOrientation(int code)
{
    if (failed_ || (code != 1 && code != 2))
        return fail();
    const auto orientation = code == 1 ? QPageLayout::Portrait : QPageLayout::Landscape;
    if (printer_->pageLayout().orientation() == orientation)
        return true;
    return printer_->setPageOrientation(orientation) || fail();
}

bool QtPrinter::setFontName(const std::string& name)
{
    if (failed_)
        return false;
    fontName_ = qs(name);
    return true;
}

bool QtPrinter::setFontSize(double points)
{
    if (failed_ || points <= 0)
        return fail();
    fontSize_ = points;
    return true;
}

bool QtPrinter::setFontBold(bool bold)
{
    if (failed_)
        return false;
    bold_ = bold;
    return true;
}

bool QtPrinter::setPosition(int x, int y)
{
    if (failed_)
        return false;
    x_ = x;
    y_ = y;
    return true;
}

bool QtPrinter::printLine(const std::string& text)
{
    if (!begun())
        return false;
    const QFont font = currentFont();
    painter_.setFont(font);
    painter_.setPen(Qt::black);
    const QFontMetricsF metrics(font, printer_.get());
    // The position is the top of the text line, as on the printer of the
    // reports' layouts; the baseline lies one ascent below it.
    painter_.drawText(QPointF(toDevice(x_), toDevice(y_) + metrics.ascent()), qs(text));
    x_ = 0;
    y_ += roundHalfEven(metrics.height() * TwipsPerInch / printer_->resolution());
    return true;
}

bool QtPrinter::pageWidth(int& twips)
{
    if (failed_)
        return false;
    // Millimetres: Qt keeps the metric sizes exact there (inches are rounded).
    const QRectF paper = printer_->pageLayout().fullRect(QPageLayout::Millimeter);
    twips = roundHalfEven(paper.width() / 25.4 * TwipsPerInch);
    return true;
}

bool QtPrinter::newPage()
{
    if (!begun())
        return false;
    return printer_->newPage() || fail();
}

bool QtPrinter::setLineStyle(LineStyle style)
{
    if (failed_)
        return false;
    style_ = style;
    return true;
}

bool QtPrinter::line(int x1, int y1, int x2, int y2)
{
    if (!begun())
        return false;
    painter_.setPen(currentPen());
    painter_.drawLine(QPointF(toDevice(x1), toDevice(y1)), QPointF(toDevice(x2), toDevice(y2)));
    return true;
}

bool QtPrinter::setFillSolid()
{
    if (failed_)
        return false;
    fillSolid_ = true;
    return true;
}

bool QtPrinter::circle(int x, int y, int radius)
{
    if (!begun())
        return false;
    painter_.setPen(currentPen());
    painter_.setBrush(fillSolid_ ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
    const double r = toDevice(radius);
    painter_.drawEllipse(QPointF(toDevice(x), toDevice(y)), r, r);
    return true;
}

bool QtPrinter::endDocument()
{
    if (failed_)
        return false;
    if (!painter_.isActive())
        return true; // nothing was drawn, so there is nothing to send
    if (!painter_.end())
        return fail();
    if (job_ && !job_->finish(*printer_, std::move(ended_)))
        return fail();
    return true;
}

bool QtPrinter::textWidth(const std::string& text, int& twips)
{
    if (failed_)
        return false;
    const QFontMetricsF metrics(currentFont(), printer_.get());
    twips = int(std::ceil(metrics.horizontalAdvance(qs(text)) * TwipsPerInch / printer_->resolution()));
    return true;
}

#ifndef BREVANTI_WITH_CUPS
// Qt's print engine hands the job to the system's spooler, which reports
// nothing back: no job is watched.
int printJobsWatched() { return 0; }
void endPrintJobWatches() {}
#endif

void installSystemPrinter()
{
    setPrinterFactory([] { return std::make_shared<QtPrinter>(); });
}
