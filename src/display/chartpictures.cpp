#include "display/chartpictures.h"
#include "display/showpictures.h"

#include "platform/ui/pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const QColor ButtonFace(212, 208, 200);
const QColor HighlightFace(190, 230, 70);
const QColor SymbolBlue(0, 40, 200);
const QColor Shadow(128, 128, 128);
const QColor DarkShadow(64, 64, 64);

// A raised button edge: light above and left, shadow below and right.
void raisedEdge(QPainter& p, QSize size)
{
    const int r = size.width() - 1, b = size.height() - 1;
    p.setPen(Qt::white);
    p.drawLine(0, 0, r - 1, 0);
    p.drawLine(0, 0, 0, b - 1);
    p.setPen(DarkShadow);
    p.drawLine(0, b, r, b);
    p.drawLine(r, 0, r, b);
    p.setPen(Shadow);
    p.drawLine(1, b - 1, r - 1, b - 1);
    p.drawLine(r - 1, 1, r - 1, b - 1);
}

// A pressed button: flat, outlined by the shadow.
void flatEdge(QPainter& p, QSize size)
{
    p.setPen(Shadow);
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, size.width() - 1, size.height() - 1);
}

// A chevron pointing left (dir -1) or right (dir +1) with its tip at x.
void chevron(QPainter& p, double x, double cy, int dir)
{
    QPainterPath path;
    path.moveTo(x - dir * 6.0, cy - 6.0);
    path.lineTo(x, cy);
    path.lineTo(x - dir * 6.0, cy + 6.0);
    p.strokePath(path, QPen(SymbolBlue, 3.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
}

void bar(QPainter& p, double x, double cy) { p.fillRect(QRectF(x - 1.5, cy - 6.5, 3.0, 13.0), SymbolBlue); }

void pageButtonFace(QPainter& p, QSize size, int symbol, bool highlighted)
{
    p.fillRect(QRect(QPoint(0, 0), size), highlighted ? HighlightFace : ButtonFace);
    raisedEdge(p, size);
    p.setRenderHint(QPainter::Antialiasing);
    const double cx = size.width() / 2.0, cy = size.height() / 2.0 - 0.5;
    switch (symbol) {
    case 1: // first: bar and left chevron, a gap between them
        bar(p, cx - 5.5, cy);
        chevron(p, cx - 0.5, cy, -1);
        break;
    case 2: // previous
        chevron(p, cx - 3, cy, -1);
        break;
    case 3: // newest: a filled dot
        p.setPen(Qt::NoPen);
        p.setBrush(SymbolBlue);
        p.drawEllipse(QPointF(cx, cy), 5.0, 5.0);
        break;
    case 4: // next
        chevron(p, cx + 3, cy, 1);
        break;
    default: // last: right chevron and bar
        chevron(p, cx + 0.5, cy, 1);
        bar(p, cx + 5.5, cy);
        break;
    }
}

// An arrow along x = cx from the tail to the tip, with a filled head.
void verticalArrow(QPainter& p, double cx, double tail, double tip)
{
    const double dir = tip > tail ? 1 : -1;
    p.setPen(QPen(SymbolBlue, 3.0, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(cx, tail), QPointF(cx, tip - dir * 5));
    QPolygonF head;
    head << QPointF(cx, tip) << QPointF(cx - 6, tip - dir * 7) << QPointF(cx + 6, tip - dir * 7);
    p.setPen(Qt::NoPen);
    p.setBrush(SymbolBlue);
    p.drawPolygon(head);
}

void scaleButtonFace(QPainter& p, QSize size, bool apart, bool pressed)
{
    p.fillRect(QRect(QPoint(0, 0), size), pressed ? QColor(196, 192, 184) : ButtonFace);
    if (pressed)
        flatEdge(p, size);
    else
        raisedEdge(p, size);
    p.setRenderHint(QPainter::Antialiasing);
    const double shift = pressed ? 1 : 0; // a pressed face sinks by a pixel
    const double cx = 19.5 + shift, cy = 19.5 + shift;
    p.setPen(QPen(DarkShadow, 2.0));
    p.drawLine(QPointF(cx - 9, cy), QPointF(cx + 9, cy));
    if (apart) {
        verticalArrow(p, cx, cy - 4, 5 + shift);
        verticalArrow(p, cx, cy + 4, 34 + shift);
    } else {
        verticalArrow(p, cx, 4 + shift, cy - 3);
        verticalArrow(p, cx, 35 + shift, cy + 3);
    }
}

} // namespace

QPixmap pageButtonPicture(int index)
{
    const int symbol = (index - 1) % 5 + 1;
    const bool highlighted = index > 5;
    return drawnPicture(QStringLiteral("ImageList1.%1").arg(index), QSize(60, 21),
                        [=](QPainter& p, QSize size) { pageButtonFace(p, size, symbol, highlighted); });
}

QPixmap scaleButtonPicture(int index)
{
    // 1 together pressed, 2 apart raised, 3 apart pressed, 4 together raised.
    const bool apart = index == 2 || index == 3;
    const bool pressed = index == 1 || index == 3;
    return drawnPicture(QStringLiteral("ImageList2.%1").arg(index), QSize(40, 40),
                        [=](QPainter& p, QSize size) { scaleButtonFace(p, size, apart, pressed); });
}

QPixmap showFormBackground()
{
    return drawnPicture(QStringLiteral("ShowForm.background"), QSize(500, 600), [](QPainter& p, QSize size) {
        const int w = size.width();
        auto strip = [&](int top, int bottom, QColor upper, QColor lower) {
            QLinearGradient g(0, top, 0, bottom);
            g.setColorAt(0, upper);
            g.setColorAt(1, lower);
            p.fillRect(QRect(0, top, w, bottom - top), g);
        };
        strip(0, 23, QColor(196, 224, 248), QColor(150, 196, 236));   // light-blue top strip
        strip(23, 226, QColor(92, 92, 96), QColor(72, 72, 76));       // the reading panel
        strip(226, 232, QColor(232, 232, 232), QColor(208, 208, 208)); // thin light strip
        strip(232, 576, QColor(188, 188, 192), QColor(172, 172, 176)); // the chart panel
        strip(576, 600, QColor(150, 196, 236), QColor(196, 224, 248)); // light-blue bottom strip
        // Edges that make the two panels look set in.
        p.setPen(QColor(40, 40, 44));
        p.drawLine(0, 23, w - 1, 23);
        p.setPen(QColor(120, 120, 124));
        p.drawLine(0, 225, w - 1, 225);
        p.setPen(QColor(136, 136, 140));
        p.drawLine(0, 232, w - 1, 232);
        p.drawLine(0, 575, w - 1, 575);
    });
}

QPixmap magnifierPicture()
{
    return drawnPicture(QStringLiteral("Image1.magnifier"), QSize(40, 40), [](QPainter& p, QSize size) {
        p.fillRect(QRect(QPoint(0, 0), size), ButtonFace);
        raisedEdge(p, size);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(16, 16);
        p.setPen(QPen(QColor(120, 70, 20), 5.0, Qt::SolidLine, Qt::RoundCap)); // handle
        p.drawLine(QPointF(24, 24), QPointF(34, 34));
        p.setPen(QPen(QColor(40, 40, 40), 2.5));
        p.setBrush(QColor(200, 230, 255));
        p.drawEllipse(centre, 10.0, 10.0);
        p.setPen(QPen(SymbolBlue, 2.5, Qt::SolidLine, Qt::FlatCap)); // plus
        p.drawLine(QPointF(centre.x() - 5.5, centre.y()), QPointF(centre.x() + 5.5, centre.y()));
        p.drawLine(QPointF(centre.x(), centre.y() - 5.5), QPointF(centre.x(), centre.y() + 5.5));
    });
}

QCursor buttonPointer()
{
    QPixmap hand = drawnPicture(QStringLiteral("pointer.hand"), QSize(32, 32), [](QPainter& p, QSize) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.setFillRule(Qt::WindingFill);
        outline.addRoundedRect(QRectF(10, 1, 5, 16), 2.5, 2.5);    // index finger, pointing up
        outline.addRoundedRect(QRectF(10, 11, 15, 15), 3.5, 3.5);  // fist with the folded fingers
        outline.addRoundedRect(QRectF(5, 14, 7, 5), 2.5, 2.5);     // thumb
        p.setPen(QPen(Qt::black, 1.2));
        p.setBrush(Qt::white);
        p.drawPath(outline.simplified());
        p.setPen(QPen(Qt::black, 1.0));
        for (double x : {15.0, 20.0}) // knuckles of the folded fingers
            p.drawLine(QPointF(x, 12.5), QPointF(x, 17));
    });
    return QCursor(hand, 12, 1);
}

QPixmap diodePicture()
{
    return drawnPicture(QStringLiteral("Picture7.diode"), QSize(30, 15), [](QPainter& p, QSize size) {
        p.fillRect(QRect(QPoint(0, 0), size), Qt::black);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 1.5));
        p.drawLine(QPointF(2, 7.5), QPointF(28, 7.5));
        QPolygonF triangle;
        triangle << QPointF(10, 2.5) << QPointF(10, 12.5) << QPointF(18, 7.5);
        p.setBrush(Qt::white);
        p.drawPolygon(triangle);
        p.drawLine(QPointF(18.5, 2.5), QPointF(18.5, 12.5));
    });
}

QPixmap beeperPicture()
{
    return drawnPicture(QStringLiteral("Picture8.beeper"), QSize(30, 15), [](QPainter& p, QSize size) {
        p.fillRect(QRect(QPoint(0, 0), size), Qt::black);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 1.2));
        p.setBrush(Qt::white);
        QPolygonF speaker;
        speaker << QPointF(5, 5) << QPointF(9, 5) << QPointF(14, 1.5) << QPointF(14, 13.5) << QPointF(9, 10)
                << QPointF(5, 10);
        p.drawPolygon(speaker);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(13, 4, 6, 7), -60 * 16, 120 * 16);
        p.drawArc(QRectF(13, 1.5, 10, 12), -60 * 16, 120 * 16);
        p.drawArc(QRectF(13, -1, 14, 17), -60 * 16, 120 * 16);
    });
}
