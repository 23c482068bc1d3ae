#include "platform/print/qtprinter.h"

#include "platform/ui/qtbridge.h"
#include "platform/text/rounding.h"

#include <QDir>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryFile>

#ifdef BREVANTI_WITH_CUPS
#include "platform/print/cupsjob.h"
#else
#include "platform/print/offthreadprinter.h"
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
} // namespace

QtPrinter::QtPrinter()
{
#ifdef BREVANTI_WITH_CUPS
    // Qt's printer would ask CUPS on this thread, without a bound, as soon as
    // it is made: the pages go to a PDF of their own instead, and the job
    // talks to CUPS. It begins to look for the printer at once.
    job_ = makeCupsJob();
    spool_ = std::make_unique<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("brevanti-print-XXXXXX")));
    if (!spool_->open()) {
        failed_ = true;
        return;
    }
    spool_->close(); // the writer opens it by its name; it goes with the printer
    pdf_ = std::make_unique<QPdfWriter>(spool_->fileName());
    pdf_->setCreator(QStringLiteral("Brevanti"));
    pdf_->setResolution(int(TwipsPerInch));
    device_ = pdf_.get();
#else
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer_->setResolution(int(TwipsPerInch));
    device_ = printer_.get();
#endif
}

QtPrinter::QtPrinter(const QString& pdfPath) : pdf_(std::make_unique<QPdfWriter>(pdfPath))
{
    pdf_->setCreator(QStringLiteral("Brevanti"));
    pdf_->setResolution(int(TwipsPerInch));
    device_ = pdf_.get();
}

QtPrinter::~QtPrinter()
{
    // A document left unfinished by a failure is not sent half printed: the
    // spool is never handed over, and Qt's own print engine aborts its job.
    if (painter_.isActive()) {
        if (printer_)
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
    if (job_) {
        if (!job_->prepare()) {
            cancelled_ = job_->cancelled();
            return fail();
        }
        takePrinterMargins();
    }
    if (!painter_.begin(device_))
        return fail();
    return true;
}

// The printable area is the printer's: the page's edges its driver cannot
// print on, for the paper in use.
void QtPrinter::takePrinterMargins()
{
    const std::optional<QMarginsF> margins = job_->margins(device_->pageLayout().pageSize());
    device_->setPageMargins(margins.value_or(QMarginsF()), QPageLayout::Millimeter);
}

double QtPrinter::resolution() const { return device_->logicalDpiX(); }

double QtPrinter::toDevice(int twips) const { return twips * resolution() / TwipsPerInch; }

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
    const double width = resolution() / 600.0;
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
    if (device_->pageLayout().pageSize().id() == id)
        return true;
    if (!device_->setPageSize(QPageSize(id)))
        return fail();
    if (job_ && painter_.isActive())
        takePrinterMargins();
    return true;
}

bool QtPrinter::setOrientation(int code)
{
    if (failed_ || (code != 1 && code != 2))
        return fail();
    const auto orientation = code == 1 ? QPageLayout::Portrait : QPageLayout::Landscape;
    if (device_->pageLayout().orientation() == orientation)
        return true;
    return device_->setPageOrientation(orientation) || fail();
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
    const QFontMetricsF metrics(font, device_);
    // The position is the top of the text line, as on the printer of the
    // reports' layouts; the baseline lies one ascent below it.
    painter_.drawText(QPointF(toDevice(x_), toDevice(y_) + metrics.ascent()), qs(text));
    x_ = 0;
    y_ += roundHalfEven(metrics.height() * TwipsPerInch / resolution());
    return true;
}

bool QtPrinter::pageWidth(int& twips)
{
    if (failed_)
        return false;
    // Millimetres: Qt keeps the metric sizes exact there (inches are rounded).
    const QRectF paper = device_->pageLayout().fullRect(QPageLayout::Millimeter);
    twips = roundHalfEven(paper.width() / 25.4 * TwipsPerInch);
    return true;
}

bool QtPrinter::newPage()
{
    if (!begun())
        return false;
    return device_->newPage() || fail();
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
    if (job_) {
        if (!job_->finish(spool_->fileName(), device_->pageLayout(), std::move(ended_))) {
            cancelled_ = job_->cancelled();
            return fail();
        }
    }
    return true;
}

bool QtPrinter::textWidth(const std::string& text, int& twips)
{
    if (failed_)
        return false;
    const QFontMetricsF metrics(currentFont(), device_);
    twips = int(std::ceil(metrics.horizontalAdvance(qs(text)) * TwipsPerInch / resolution()));
    return true;
}

#ifndef BREVANTI_WITH_CUPS
// Qt's print engine hands the job to the system's spooler and keeps the job's
// number StartDoc gave it: what the spooler does with the job afterwards
// cannot be asked, and no job is watched. The program's end lets go of the
// threads a spooler still holds.
int printJobsWatched() { return 0; }
int printJobsAwaited() { return 0; }
void endPrintJobWatches() { endOffThreadPrints(); }
#endif

void installSystemPrinter()
{
#ifdef BREVANTI_WITH_CUPS
    setPrinterFactory([] { return std::make_shared<QtPrinter>(); });
#else
    // Qt's engine asks the spooler on the thread that makes and paints the
    // printer: that is never the window's.
    setPrinterFactory([] {
        // The face the program brings is registered here, on the window's
        // thread, before the printer's thread asks for it.
        vbFamily(QStringLiteral("Franklin Gothic Book"));
        return std::make_shared<OffThreadPrinter>([] { return std::make_shared<QtPrinter>(); });
    });
#endif
}
