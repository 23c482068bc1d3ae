#pragma once

// The few control kinds of the live display that Qt has no direct match for:
// line and circle-shape controls, picture buttons with their mouse events,
// and the chart's drawing area.

#include "platform/draw/colour.h"
#include "platform/draw/drawsurface.h"

#include <QImage>
#include <QLine>
#include <QPixmap>
#include <QWidget>

#include <functional>

// A straight line between two points of its parent, in pixels. It only shows
// and never takes the mouse.
class LineControl : public QWidget {
public:
    LineControl(QWidget* parent, QLine line, int width, VbColour colour, LineStyle style = LineStyle::Solid);
    void setLine(QLine line);
    QLine line() const { return line_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLine line_;
    int width_;
    VbColour colour_;
    LineStyle style_;
};

// A solid-filled circle centred in its box, as wide as the box's smaller side.
class ShapeControl : public QWidget {
public:
    ShapeControl(QWidget* parent, QRect box, VbColour colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VbColour colour_;
};

// A picture that acts as a button: mouse down, mouse up and mouse moves with
// pixel coordinates (also while it holds the mouse capture), and a click when
// the left button is released over it, or on Space or Enter once Tab has
// given it the focus (a clicked picture does not take the focus).
class PictureButton : public QWidget {
public:
    PictureButton(QWidget* parent, QRect geometry, bool single_border);
    void setPicture(const QPixmap& picture);
    QPixmap picture() const { return picture_; }
    // Width and height inside the border.
    QSize innerSize() const;

    std::function<void()> onMouseDown;
    std::function<void()> onMouseUp;
    std::function<void()> onClick;
    std::function<void(double x, double y)> onMouseMove;
    std::function<void()> onLeave;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QPointF inner(QPointF p) const;

    QPixmap picture_;
    int border_;
    bool left_down_ = false;
};

// A drawing area with a sunken border. Its drawing comes from `paint`, in
// pixels of the inner area, onto an erased surface; `refresh` erases and
// draws at once. A paint request of the window system draws again only when
// the shared state the drawing depends on has changed since, so moving the
// hover items over the area costs a copy, not a drawing.
class ChartPicture : public QWidget {
public:
    ChartPicture(QWidget* parent, QRect geometry, VbColour back_colour);

    static constexpr int Border = 2;
    QSize innerSize() const;
    // Where the inner area's (0, 0) lies in this widget.
    QPoint innerOrigin() const { return {Border, Border}; }
    // The parent for controls that lie inside the area (the hover items): it
    // covers the inner area, clips them to it and leaves the mouse to the area.
    QWidget* area() const { return area_; }

    void refresh();
    // Drawings made so far (refreshes and paint requests that had to draw).
    int drawingCount() const { return drawings_; }
    // The last drawing, in device pixels.
    const QImage& drawing() const { return drawing_; }

    std::function<void(DrawingSurface&)> paint;
    std::function<void(double x, double y)> onMouseMove;
    std::function<void()> onLeave;
    // A key while the area has the focus (Tab gives it, a click does not);
    // true when it was used.
    std::function<bool(int key)> onKey;
    std::function<void()> onFocusOut;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct DrawnState {
        int generation = -1;
        std::int32_t y_scale = 0, page_first = 0, page_length = 0;
        bool has_samples = false;
        bool operator==(const DrawnState&) const = default;
    };
    DrawnState currentState() const;
    void draw();

    VbColour back_colour_;
    QWidget* area_;
    QImage drawing_;
    int generation_ = 0;
    DrawnState drawn_;
    int drawings_ = 0;
};
