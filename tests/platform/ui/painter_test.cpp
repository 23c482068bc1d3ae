#include "platform/ui/qtbridge.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Draws the same operations on both surfaces: the recording keeps them, the
// painter puts them on pixels.
void drawSample(DrawingSurface& s)
{
    s.fillBackground(VbChartBack);
    s.line(0, 5, 20, 5, VbBlack, LineStyle::Solid);
    s.line(0, 10, 20, 10, VbSilver, LineStyle::Dotted);
    s.circle(10, 15, 2, VbRed, VbRed);
}

TEST(DrawingSurface, RecordingKeepsEveryOperationInOrder)
{
    RecordingSurface rec;
    drawSample(rec);
    using K = RecordingSurface::Kind;
    ASSERT_EQ(rec.ops.size(), 4u);
    EXPECT_EQ(rec.ops[0], (RecordingSurface::Op{K::Fill, 0, 0, 0, 0, VbChartBack, VbChartBack}));
    EXPECT_EQ(rec.ops[1], (RecordingSurface::Op{K::Line, 0, 5, 20, 5, VbBlack, 0, LineStyle::Solid}));
    EXPECT_EQ(rec.ops[2], (RecordingSurface::Op{K::Line, 0, 10, 20, 10, VbSilver, 0, LineStyle::Dotted}));
    EXPECT_EQ(rec.ops[3], (RecordingSurface::Op{K::Circle, 10, 15, 2, 0, VbRed, VbRed}));
}

TEST(DrawingSurface, PainterPutsPixelsWhereTheRecordingSays)
{
    QImage image(24, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        PainterSurface surface(p, image.size());
        drawSample(surface);
    }
    EXPECT_EQ(image.pixelColor(23, 0), QColor(224, 224, 224)); // background everywhere
    EXPECT_EQ(image.pixelColor(7, 5), QColor(0, 0, 0));       // solid line, every pixel
    EXPECT_EQ(image.pixelColor(8, 5), QColor(0, 0, 0));
    // Dotted: one pixel on, one off.
    EXPECT_NE(image.pixelColor(6, 10), image.pixelColor(7, 10));
    EXPECT_EQ(image.pixelColor(10, 15), QColor(255, 0, 0)); // the dot's centre is filled
    EXPECT_EQ(image.pixelColor(10, 13), QColor(255, 0, 0)); // its outline, radius 2
    EXPECT_EQ(image.pixelColor(10, 19), QColor(224, 224, 224));
}

} // namespace
