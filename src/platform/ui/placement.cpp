#include "platform/ui/placement.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

QPoint centredFramePosition(const QRect& available, const QSize& client, const QMargins& frame)
{
    QRect outer(QPoint(0, 0), client.grownBy(frame));
    outer.moveCenter(available.center());
    // Right and bottom give way first: the title bar and the left edge stay.
    const int left = std::max(available.left(), std::min(outer.left(), available.right() + 1 - outer.width()));
    const int top = std::max(available.top(), std::min(outer.top(), available.bottom() + 1 - outer.height()));
    return {left, top};
}

void WorkAreaPlacement::shown(QWidget& window)
{
    if (placed_)
        return;
    placed_ = true;
    place(window);
}

void WorkAreaPlacement::moved(QWidget& window)
{
    if (placed_ && window.windowHandle() && window.windowHandle()->frameMargins() != placedWithFrame_)
        place(window);
}

void WorkAreaPlacement::place(QWidget& window)
{
    QScreen* s = window.screen();
    if (!s)
        return;
    placedWithFrame_ = window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
    // A window's position is that of its frame.
    window.move(centredFramePosition(s->availableGeometry(), window.size(), placedWithFrame_));
}
