#include "platform/qtbridge.h"

#include "platform/twips.h"

#include <QDateTime>
#include <QPainter>
#include <QRegularExpression>

QColor toQColor(VbColour colour)
{
    Rgb c = toRgb(colour);
    return QColor(c.r, c.g, c.b);
}

QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

QString vbFamily(const QString& face)
{
#ifdef _WIN32
    // Windows has the faces whose metrics the Liberation ones copy.
    if (face == QLatin1String("MS Serif") || face == QLatin1String("Times New Roman"))
        return QStringLiteral("Times New Roman");
    if (face == QLatin1String("Courier") || face == QLatin1String("Courier New"))
        return QStringLiteral("Courier New");
    if (face == QLatin1String("Franklin Gothic Book"))
        return QStringLiteral("Arial Narrow");
    return QStringLiteral("Arial");
#else
    if (face == QLatin1String("MS Serif") || face == QLatin1String("Times New Roman"))
        return QStringLiteral("Liberation Serif");
    if (face == QLatin1String("Courier") || face == QLatin1String("Courier New"))
        return QStringLiteral("Liberation Mono");
    if (face == QLatin1String("Franklin Gothic Book"))
        return QStringLiteral("Liberation Sans Narrow");
    return QStringLiteral("Liberation Sans");
#endif
}

QFont vbFont(const QString& face, double points, bool bold)
{
    QFont font(vbFamily(face));
    font.setPixelSize(roundHalfEven(points * 96.0 / 72.0));
    font.setBold(bold);
    return font;
}

void PainterSurface::fillBackground(VbColour colour)
{
    painter_.fillRect(QRect(QPoint(0, 0), area_), toQColor(colour));
}

void PainterSurface::line(int x1, int y1, int x2, int y2, VbColour colour, LineStyle style)
{
    QPen pen(toQColor(colour));
    pen.setWidth(1);
    pen.setCapStyle(Qt::FlatCap);
    if (style == LineStyle::Dotted)
        pen.setDashPattern({1.0, 1.0}); // one pixel on, one off, gaps transparent
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setPen(pen);
    painter_.setBrush(Qt::NoBrush);
    painter_.drawLine(x1, y1, x2, y2);
}

void PainterSurface::circle(int x, int y, int radius, VbColour outline, VbColour fill)
{
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setPen(QPen(toQColor(outline), 1));
    painter_.setBrush(toQColor(fill));
    painter_.drawEllipse(QPoint(x, y), radius, radius);
}

std::string QtRegional::decimalSeparator() const { return locale_.decimalPoint().toStdString(); }

std::string QtRegional::currentDateText() const
{
    return locale_.toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
}

std::string QtRegional::currentTimeText() const { return timeText(QTime::currentTime()); }

RegionalSettings::DateTime QtRegional::currentDateAndTime() const
{
    const QDateTime now = QDateTime::currentDateTime();
    return {locale_.toString(now.date(), QLocale::ShortFormat).toStdString(), timeText(now.time())};
}

std::string QtRegional::timeText(const QTime& time) const
{
    // The long time format has the seconds the Windows time format shows; its
    // time-zone field is dropped.
    QString format = locale_.timeFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*$")));
    format.remove(QRegularExpression(QStringLiteral("^\\s*t+\\s*")));
    return locale_.toString(time, format).toStdString();
}
