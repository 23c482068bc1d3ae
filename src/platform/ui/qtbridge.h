#pragma once

// The Qt side of the platform's plain types: colours, the drawing surface on
// a QPainter, the system locale, fonts and placement in twips.

#include "platform/draw/colour.h"
#include "platform/draw/drawsurface.h"
#include "platform/text/regional.h"

#include <QColor>
#include <QFont>
#include <QLocale>
#include <QRect>
#include <QString>
#include <QStringList>

#include <string>

class QLabel;
class QPainter;
class QWidget;

QColor toQColor(VbColour colour);

inline QString qs(const std::string& utf8) { return QString::fromStdString(utf8); }
inline std::string ss(const QString& text) { return text.toStdString(); }

// The installed face with the metrics of a Windows face of the layouts and
// reports (Arial, MS Sans Serif, Courier and the like): Liberation on Linux,
// Arial, Times New Roman or Courier New on Windows, which ships them; the
// narrow face of the OFFLINE mark is Liberation Sans Narrow on both, which
// the Windows program brings in the fonts folder beside it (Windows has no
// narrow face of its own; Arial Narrow comes with Office).
QString vbFamily(const QString& face);

// The families of the faces the program brings and has registered with Qt
// (at start, or on first use of vbFamily): on Windows Liberation Sans Narrow,
// read from fonts\LiberationSansNarrow-Bold.ttf beside the program (none
// when that file is missing); none on Linux, whose package depends on the
// fonts instead. Needs the application object.
QStringList broughtFamilies();

// A rectangle given in twips, in pixels.
QRect twipsRect(int left, int top, int width, int height);

// The Windows faces of the layouts mapped to installed ones of the same
// metrics (Liberation); the size in points at 96 dpi, so layouts keep their
// pixel sizes whatever the screen reports.
QFont vbFont(const QString& face, double points, bool bold = false);

// Shows the whole text in the label: in its laid-out box and font when it fits
// there; otherwise the box first grows to the left, no further than minLeft
// (its right edge stays), and then the font shrinks until the text fits. A
// label whose text is cut would show another number than it holds.
void fitLabelText(QLabel* label, const QString& text, const QRect& box, const QFont& font, int minLeft);

class PainterSurface : public DrawingSurface {
public:
    PainterSurface(QPainter& painter, QSize area) : painter_(painter), area_(area) {}
    void fillBackground(VbColour colour) override;
    void line(int x1, int y1, int x2, int y2, VbColour colour, LineStyle style) override;
    void circle(int x, int y, int radius, VbColour outline, VbColour fill) override;

private:
    QPainter& painter_;
    QSize area_;
};

// A Qt time format without its time-zone field ("t", wherever it stands),
// without the brackets that held it and the space before it: "HH:mm:ss (t)"
// gives "HH:mm:ss". A day-period field ("B"), which this Qt would print as
// the letter, goes too. Quoted text stays as it is.
QString timeFormatWithoutZone(const QString& format);

// The user's settings from Qt's system locale (or a given one).
class QtRegional : public RegionalSettings {
public:
    explicit QtRegional(QLocale locale = QLocale::system()) : locale_(std::move(locale)) {}
    std::string decimalSeparator() const override;
    std::string currentDateText() const override;
    std::string currentTimeText() const override;
    DateTime currentDateAndTime() const override;
    // The time text of a given time of day.
    std::string timeText(const QTime& time) const;

private:
    QLocale locale_;
};
