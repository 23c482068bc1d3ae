#include "pdfprinter.h"

#include "platform/qtbridge.h"

#include <QPageLayout>
#include <QPageSize>

namespace {
constexpr double DevicePixel = 1440.0 / 600.0;
}

PdfPrinter::PdfPrinter(const QString& path) : writer_(path)
{
    writer_.setResolution(1440);
    writer_.setPageSize(QPageSize(QPageSize::A4));
    // A printable area a little inside the sheet, as a laser printer has.
    writer_.setPageMargins(QMarginsF(6.35, 6.35, 6.35, 6.35), QPageLayout::Millimeter);
    font_.setFamily(QStringLiteral("Liberation Sans"));
}

PdfPrinter::~PdfPrinter() = default;

QPainter& PdfPrinter::painter()
{
    if (!painter_) {
        painter_ = std::make_unique<QPainter>(&writer_);
        painter_->setFont(font_);
    }
    return *painter_;
}

bool PdfPrinter::setPaperSize(int code) { return code == 9 && writer_.setPageSize(QPageSize(QPageSize::A4)); }

bool PdfPrinter::setOrientation(int code)
{
    if (painter_ || (code != 1 && code != 2))
        return false;
    return writer_.setPageOrientation(code == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
}

bool PdfPrinter::setFontName(const std::string& name)
{
    QFont mapped = vbFont(qs(name), 10);
    font_.setFamily(mapped.family());
    if (painter_)
        painter_->setFont(font_);
    return true;
}

bool PdfPrinter::setFontSize(double points)
{
    font_.setPointSizeF(points);
    if (painter_)
        painter_->setFont(font_);
    return true;
}

bool PdfPrinter::setFontBold(bool bold)
{
    font_.setBold(bold);
    if (painter_)
        painter_->setFont(font_);
    return true;
}

bool PdfPrinter::setPosition(int x, int y)
{
    x_ = x;
    y_ = y;
    return true;
}

bool PdfPrinter::printLine(const std::string& text)
{
    QPainter& p = painter();
    p.setPen(Qt::black);
    const QRect box(x_, y_, 20000, p.fontMetrics().height());
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop, qs(text));
    x_ = 0;
    y_ += p.fontMetrics().height();
    return true;
}

bool PdfPrinter::pageWidth(int& twips)
{
    twips = writer_.width();
    return true;
}

bool PdfPrinter::newPage() { return painter_ ? writer_.newPage() : true; }

bool PdfPrinter::setLineStyle(LineStyle style)
{
    style_ = style;
    return true;
}

bool PdfPrinter::line(int x1, int y1, int x2, int y2)
{
    QPainter& p = painter();
    // One device pixel of a 600-dpi printer, dotted as such a printer dots.
    QPen pen(Qt::black, DevicePixel);
    pen.setCapStyle(Qt::FlatCap);
    if (style_ == LineStyle::Dotted)
        pen.setDashPattern({4, 4});
    p.setPen(pen);
    p.drawLine(x1, y1, x2, y2);
    return true;
}

bool PdfPrinter::setFillSolid()
{
    fill_ = true;
    return true;
}

bool PdfPrinter::circle(int x, int y, int radius)
{
    QPainter& p = painter();
    p.setPen(QPen(Qt::black, DevicePixel));
    p.setBrush(fill_ ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
    p.drawEllipse(QPoint(x, y), radius, radius);
    p.setBrush(Qt::NoBrush);
    return true;
}

bool PdfPrinter::endDocument()
{
    painter(); // an empty document still has its sheet
    return painter_->end();
}
