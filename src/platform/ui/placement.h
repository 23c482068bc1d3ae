#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where a window's frame goes in a screen's work area: the frame (the client
// area grown by the frame's margins, title bar included) centred; but where
// the window is wider or taller than the work area, its left or top edge on
// that of the work area, so that its title bar can still be reached.
QPoint centredFramePosition(const QRect& available, const QSize& client, const QMargins& frame);

// Places a top-level window so in its screen's work area when it is first
// shown, and once more when the window system tells the frame's size only
// after that (X11).
class WorkAreaPlacement {
public:
    // From the window's showEvent and moveEvent.
    void shown(QWidget& window);
    void moved(QWidget& window);

private:
    void place(QWidget& window);

    bool placed_ = false;
    QMargins placedWithFrame_;
};
