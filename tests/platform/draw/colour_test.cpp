#include "platform/draw/colour.h"

#include <gtest/gtest.h>

namespace {

TEST(Colour, BlueGreenRedBytes)
{
    EXPECT_EQ(toRgb(0x000000FF), (Rgb{255, 0, 0}));
    EXPECT_EQ(toRgb(0x0000FFFF), (Rgb{255, 255, 0}));
    EXPECT_EQ(toRgb(0x000000C0), (Rgb{192, 0, 0}));
    EXPECT_EQ(toRgb(0x00C00000), (Rgb{0, 0, 192}));
    EXPECT_EQ(toRgb(0x00E0E0E0), (Rgb{224, 224, 224}));
}

TEST(Colour, SystemColours)
{
    EXPECT_EQ(toRgb(SysWindowBackground), (Rgb{255, 255, 255}));
    EXPECT_EQ(toRgb(SysWindowText), (Rgb{0, 0, 0}));
    EXPECT_EQ(toRgb(SysAppWorkspace), (Rgb{171, 171, 171}));
}

} // namespace
