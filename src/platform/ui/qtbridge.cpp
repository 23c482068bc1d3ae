#include "platform/ui/qtbridge.h"

#include "platform/draw/twips.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDateTime>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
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

QStringList broughtFamilies()
{
#ifdef _WIN32
    // Registered once, for the whole run. The face ships beside the program
    // under its own licence, never inside it; without the file Qt falls back
    // to a face of the system, which is no reason to stop the program.
    static const QStringList families = [] {
        const QString file = QCoreApplication::applicationDirPath() + QStringLiteral("/fonts/LiberationSansNarrow-Bold.ttf");
        const int id = QFontDatabase::addApplicationFont(file);
        return id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    }();
    return families;
#else
    return {};
#endif
}

QString vbFamily(const QString& face)
{
#ifdef _WIN32
    // Windows has the faces whose metrics the Liberation ones copy, except a
    // narrow one: that one the program brings.
    if (face == QLatin1String("MS Serif") || face == QLatin1String("Times New Roman"))
        return QStringLiteral("Times New Roman");
    if (face == QLatin1String("Courier") || face == QLatin1String("Courier New"))
        return QStringLiteral("Courier New");
    if (face == QLatin1String("Franklin Gothic Book")) {
        broughtFamilies();
        return QStringLiteral("Liberation Sans Narrow");
    }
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

void fitLabelText(QLabel* label, const QString& text, const QRect& box, const QFont& font, int minLeft)
{
    const QMargins margins = label->contentsMargins();
    const int chrome = margins.left() + margins.right() + 2 * label->margin();
    auto needed = [&](const QFont& f) {
        const QFontMetrics m(f);
        return std::max(m.horizontalAdvance(text), m.boundingRect(text).right() + 1) + chrome;
    };
    QRect place = box;
    if (needed(font) > place.width())
        place.setLeft(std::max(std::min(minLeft, box.left()), box.right() + 1 - needed(font)));
    QFont f = font;
    while (needed(f) > place.width() && f.pixelSize() > 1)
        f.setPixelSize(f.pixelSize() - 1);
    if (label->font() != f)
        label->setFont(f);
    if (label->geometry() != place)
        label->setGeometry(place);
    label->setText(text);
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

QString timeFormatWithoutZone(const QString& format)
{
    static const QString opening = QStringLiteral("([{\uFF08\uFF3B");
    static const QString closing = QStringLiteral(")]}\uFF09\uFF3D");
    QString f = format;
    bool quoted = false;
    for (qsizetype i = 0; i < f.size();) {
        if (f[i] == u'\'') {
            quoted = !quoted; // '' inside quotes toggles twice: a literal quote
            ++i;
            continue;
        }
        if (!quoted && f[i] == u'B') {
            // A day period ("B"): this Qt has no such field and would print
            // the letter itself; the hour without AP is already on 24 hours.
            qsizetype end = i;
            while (end < f.size() && (f[end] == u'B' || f[end].isSpace()))
                ++end;
            f.remove(i, end - i);
            continue;
        }
        if (quoted || f[i] != u't') {
            ++i;
            continue;
        }
        qsizetype begin = i, end = i;
        while (end < f.size() && f[end] == u't')
            ++end;
        // Brackets around the field go with it.
        qsizetype left = begin, right = end;
        while (left > 0 && f[left - 1].isSpace())
            --left;
        while (right < f.size() && f[right].isSpace())
            ++right;
        if (left > 0 && right < f.size() && opening.indexOf(f[left - 1]) >= 0 &&
            opening.indexOf(f[left - 1]) == closing.indexOf(f[right])) {
            begin = left - 1;
            end = right + 1;
        }
        // So does the space that parted it from the rest: before it, or after
        // it when it opens the format.
        while (begin > 0 && f[begin - 1].isSpace())
            --begin;
        if (begin == 0)
            while (end < f.size() && f[end].isSpace())
                ++end;
        f.remove(begin, end - begin);
        i = begin;
    }
    return f;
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
    return {locale_.toString(now.date(), QLocale::ShortFormat).toStdString(), timeText(now.time()),
            now.toMSecsSinceEpoch(), now.offsetFromUtc()};
}

std::string QtRegional::timeText(const QTime& time) const
{
    // The long time format has the seconds the Windows time format shows; its
    // time-zone field is dropped.
    return locale_.toString(time, timeFormatWithoutZone(locale_.timeFormat(QLocale::LongFormat))).toStdString();
}
