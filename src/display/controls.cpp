#include "display/controls.h"

#include "platform/ui/accessibility.h"
#include "platform/ui/qtbridge.h"
#include "store/store.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

LineControl::LineControl(QWidget* parent, QLine line, int width, VbColour colour, LineStyle style)
    : QWidget(parent), width_(width), colour_(colour), style_(style)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setLine(line);
}

void LineControl::setLine(QLine line)
{
    line_ = line;
    QRect box(QPoint(std::min(line.x1(), line.x2()), std::min(line.y1(), line.y2())),
              QPoint(std::max(line.x1(), line.x2()), std::max(line.y1(), line.y2())));
    setGeometry(box.adjusted(-width_, -width_, width_, width_));
}

void LineControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QPen pen(toQColor(colour_));
    pen.setWidth(width_);
    pen.setCapStyle(Qt::FlatCap);
    if (style_ == LineStyle::Dotted)
        pen.setDashPattern({1.0, 1.0});
    p.setPen(pen);
    p.translate(-pos());
    p.drawLine(line_);
}

ShapeControl::ShapeControl(QWidget* parent, QRect box, VbColour colour) : QWidget(parent), colour_(colour)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(box);
}

void ShapeControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(colour_));
    const int d = std::min(width(), height());
    p.drawEllipse(QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d));
}

PictureButton::PictureButton(QWidget* parent, QRect geometry, bool single_border)
    : QWidget(parent), border_(single_border ? 1 : 0)
{
    setGeometry(geometry);
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
}

void PictureButton::setPicture(const QPixmap& picture)
{
    picture_ = picture;
    update();
}

QSize PictureButton::innerSize() const { return size() - QSize(2 * border_, 2 * border_); }

QPointF PictureButton::inner(QPointF p) const { return p - QPointF(border_, border_); }

void PictureButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (border_) {
        p.setPen(Qt::black);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    p.drawPixmap(border_, border_, picture_);
    if (hasFocus())
        drawFocusMark(p, rect().adjusted(border_ + 1, border_ + 1, -border_ - 1, -border_ - 1));
}

void PictureButton::keyPressEvent(QKeyEvent* event)
{
    if (!isPressKey(event->key()) || event->modifiers() & ~Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (!event->isAutoRepeat() && onClick)
        onClick();
}

void PictureButton::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void PictureButton::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void PictureButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        left_down_ = true;
    if (onMouseDown)
        onMouseDown();
}

void PictureButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (onMouseUp)
        onMouseUp();
    if (event->button() != Qt::LeftButton)
        return;
    const bool was_down = left_down_;
    left_down_ = false;
    if (was_down && rect().contains(event->position().toPoint()) && onClick)
        onClick();
}

void PictureButton::mouseMoveEvent(QMouseEvent* event)
{
    if (onMouseMove) {
        const QPointF p = inner(event->position());
        onMouseMove(p.x(), p.y());
    }
}

void PictureButton::leaveEvent(QEvent*)
{
    if (onLeave)
        onLeave();
}

ChartPicture::ChartPicture(QWidget* parent, QRect geometry, VbColour back_colour)
    : QWidget(parent), back_colour_(back_colour), area_(new QWidget(this))
{
    setGeometry(geometry);
    area_->setGeometry(QRect(innerOrigin(), innerSize()));
    area_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::TabFocus);
    // The hover items say nothing the area's description does not.
    hideFromAccessibility(area_);
}

QSize ChartPicture::innerSize() const { return size() - QSize(2 * Border, 2 * Border); }

ChartPicture::DrawnState ChartPicture::currentState() const
{
    return {generation_, YScale, PageFirst, PageLength, SampleCount > 0};
}

void ChartPicture::draw()
{
    // In the screen's device pixels, so the curve is as sharp as the text.
    const qreal ratio = devicePixelRatioF();
    const QSize inner = innerSize();
    if (drawing_.devicePixelRatio() != ratio || drawing_.deviceIndependentSize().toSize() != inner) {
        drawing_ = QImage(int(std::ceil(inner.width() * ratio - 0.01)), int(std::ceil(inner.height() * ratio - 0.01)),
                          QImage::Format_RGB32);
        drawing_.setDevicePixelRatio(ratio);
    }
    {
        QPainter p(&drawing_);
        PainterSurface surface(p, inner);
        surface.fillBackground(back_colour_);
        if (paint)
            paint(surface);
    }
    drawn_ = currentState();
    ++drawings_;
}

void ChartPicture::refresh()
{
    ++generation_;
    draw();
    update();
}

void ChartPicture::paintEvent(QPaintEvent*)
{
    if (drawn_ != currentState() || drawing_.devicePixelRatio() != devicePixelRatioF())
        draw();
    QPainter p(this);
    // Sunken border: dark above and left, light below and right.
    const QRect r = rect();
    p.setPen(QColor(128, 128, 128));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(QColor(255, 255, 255));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(QColor(64, 64, 64));
    p.drawLine(r.left() + 1, r.top() + 1, r.right() - 1, r.top() + 1);
    p.drawLine(r.left() + 1, r.top() + 1, r.left() + 1, r.bottom() - 1);
    p.setPen(QColor(212, 208, 200));
    p.drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
    p.drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
    p.drawImage(innerOrigin(), drawing_);
    if (hasFocus())
        drawFocusMark(p, QRect(innerOrigin(), innerSize()));
}

void ChartPicture::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & ~Qt::KeypadModifier || !onKey || !onKey(event->key()))
        QWidget::keyPressEvent(event);
}

void ChartPicture::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void ChartPicture::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    if (onFocusOut)
        onFocusOut();
    update();
}

void ChartPicture::mouseMoveEvent(QMouseEvent* event)
{
    if (onMouseMove) {
        const QPointF p = event->position() - QPointF(innerOrigin());
        onMouseMove(p.x(), p.y());
    }
}

void ChartPicture::leaveEvent(QEvent*)
{
    if (onLeave)
        onLeave();
}
