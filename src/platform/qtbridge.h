#pragma once

// The Qt side of the platform's plain types: colours, the drawing surface on
// a QPainter, the system locale, fonts and placement in twips.

#include "platform/colour.h"
#include "platform/drawsurface.h"
#include "platform/regional.h"

#include <QColor>
#include <QFont>
#include <QLocale>
#include <QRect>
#include <QString>

#include <string>

class QPainter;
class QWidget;

QColor toQColor(VbColour colour);

inline QString qs(const std::string& utf8) { return QString::fromStdString(utf8); }
inline std::string ss(const QString& text) { return text.toStdString(); }

// The installed face with the metrics of a Windows face of the layouts and
// reports (Arial, MS Sans Serif, Courier and the like): Liberation on Linux,
// Arial, Arial Narrow, Times New Roman or Courier New on Windows.
QString vbFamily(const QString& face);

// A rectangle given in twips, in pixels.
QRect twipsRect(int left, int top, int width, int height);

// The Windows faces of the layouts mapped to installed ones of the same
// metrics (Liberation); the size in points at 96 dpi, so layouts keep their
// pixel sizes whatever the screen reports.
QFont vbFont(const QString& face, double points, bool bold = false);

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

// The user's settings from Qt's system locale (or a given one).
class QtRegional : public RegionalSettings {
public:
    explicit QtRegional(QLocale locale = QLocale::system()) : locale_(std::move(locale)) {}
    std::string decimalSeparator() const override;
    std::string currentDateText() const override;
    std::string currentTimeText() const override;
    DateTime currentDateAndTime() const override;

private:
    std::string timeText(const QTime& time) const;

    QLocale locale_;
};
