#include "platform/ui/placement.h"

#include <gtest/gtest.h>

namespace {

// The main window's client area and a Windows 10 frame around it.
const QSize Client(938, 640);
const QMargins Frame(8, 31, 8, 8);

TEST(WorkAreaPlacement, CentredWhereItFitsTitleBarInsideWhereNot)
{
    const struct {
        const char* what;
        QRect available;
        QPoint frameAt;
    } cases[] = {
        {"fits: centred", QRect(0, 0, 1920, 1040), QPoint(483, 180)},
        {"exactly fits", QRect(0, 0, 954, 679), QPoint(0, 0)},
        // 1920 x 1080 at 175 %, the task bar below: too low for the window.
        {"too low: at the top, centred across", QRect(0, 0, 1097, 590), QPoint(72, 0)},
        {"too low, task bar at the top", QRect(0, 40, 1097, 577), QPoint(72, 40)},
        {"too narrow and too low, a screen left of the main one", QRect(-1280, 0, 800, 600), QPoint(-1280, 0)},
        {"too narrow only", QRect(0, 0, 900, 1000), QPoint(0, 160)},
    };
    for (const auto& c : cases) {
        const QPoint at = centredFramePosition(c.available, Client, Frame);
        EXPECT_EQ(at, c.frameAt) << c.what << ": " << at.x() << ", " << at.y();
        const QRect frame(at, Client.grownBy(Frame));
        // The title bar's left end can be grabbed.
        EXPECT_TRUE(c.available.contains(frame.topLeft() + QPoint(Frame.left(), Frame.top() / 2))) << c.what;
    }
}

} // namespace
