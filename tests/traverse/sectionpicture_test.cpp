#include "traverse/sectionpicture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Op = RecordingSurface::Op;
using Kind = RecordingSurface::Kind;

bool hasLabel(const SectionPicture& pic, PictureLabel::Kind kind, int x, int y, const std::string& text)
{
    return std::any_of(pic.labels.begin(), pic.labels.end(), [&](const PictureLabel& l) {
        return l.kind == kind && l.x == x && l.y == y && l.text == text;
    });
}

TEST(SectionPicture, RectangleOutlineMarksAndTexts)
{
    // 600 × 400 mm in 400 × 300 px: 312 × 212 px of room inside the 44 px
    // margins; scale min(312 / 600, 212 / 400) = 0.52: a 312 × 208 box at
    // (44, 46), centred in the height.
    const CrossSection duct{Shape::Rectangular, LengthUnit::Millimetre, 600, 400, 0};
    const TraverseLayout layout = planTraverse(duct, {Method::LogTchebycheff});
    const SectionPicture pic = layOutPicture(duct, layout, 400, 300);
    EXPECT_EQ(pic.left, 44);
    EXPECT_EQ(pic.top, 46);
    EXPECT_EQ(pic.width, 312);
    EXPECT_EQ(pic.height, 208);
    ASSERT_EQ(pic.marks.size(), 25u);
    // Point 7 at 0.288, 0.288: 44 + 89.856 → 134, 46 + 59.904 → 106.
    EXPECT_EQ(pic.marks[6].x, 134);
    EXPECT_EQ(pic.marks[6].y, 106);
    EXPECT_TRUE(hasLabel(pic, PictureLabel::Kind::Number, 134, 93, "7"));
    // Its depth, 115.2 mm, beside line 1; its line's distance, 172.8 mm, above.
    EXPECT_TRUE(hasLabel(pic, PictureLabel::Kind::Depth, 22, 106, "115"));
    EXPECT_TRUE(hasLabel(pic, PictureLabel::Kind::Offset, 134, 24, "173"));
    EXPECT_EQ(std::count_if(pic.labels.begin(), pic.labels.end(),
                            [](const PictureLabel& l) { return l.kind == PictureLabel::Kind::Depth; }),
              5);

    std::vector<PointResult> results(25);
    results[0].state = PointState::Taken;
    results[1].state = PointState::Taken;
    results[1].unsteady = true;
    results[2].state = PointState::Skipped;
    RecordingSurface surface;
    drawSectionPicture(surface, pic, results, 6);
    const std::vector<Op>& ops = surface.ops;
    ASSERT_EQ(ops.size(), 1u + 4 + 5 + 25);
    EXPECT_EQ(ops[0].kind, Kind::Fill);
    EXPECT_EQ(ops[1], (Op{Kind::Line, 44, 46, 356, 46, VbBlack, 0, LineStyle::Solid}));
    EXPECT_EQ(ops[3], (Op{Kind::Line, 356, 254, 44, 254, VbBlack, 0, LineStyle::Solid}));
    // Line 2's dotted line at 44 + 0.288 × 312.
    EXPECT_EQ(ops[6], (Op{Kind::Line, 134, 46, 134, 254, TraverseLineColour, 0, LineStyle::Dotted}));
    const Op* marks = &ops[10];
    EXPECT_EQ(marks[0].fill, MarkTaken);
    EXPECT_EQ(marks[1].fill, MarkUnsteady);
    EXPECT_EQ(marks[2].fill, MarkSkipped);
    EXPECT_EQ(marks[3].fill, MarkPending);
    EXPECT_EQ(marks[6], (Op{Kind::Circle, 134, 106, PointMarkRadius + 2, 0, MarkCurrent, MarkCurrent}));
}

TEST(SectionPicture, RoundDuctCircleAndDiameters)
{
    // 300 mm in 300 × 300 px: a 212 px circle at (44, 44), centre (150, 150).
    const CrossSection duct{Shape::Round, LengthUnit::Millimetre, 0, 0, 300};
    PlanChoice choice{Method::LogTchebycheff};
    choice.points_per_diameter = 8;
    const TraverseLayout layout = planTraverse(duct, choice);
    const SectionPicture pic = layOutPicture(duct, layout, 300, 300);
    ASSERT_EQ(pic.marks.size(), 16u);
    // Point 9 enters from the right: 0.979 across → 44 + 207.548 → 252.
    EXPECT_EQ(pic.marks[8].x, 252);
    EXPECT_EQ(pic.marks[8].y, 150);
    // No distances along the top for a round duct; the depths of diameter 1.
    EXPECT_TRUE(std::none_of(pic.labels.begin(), pic.labels.end(),
                             [](const PictureLabel& l) { return l.kind == PictureLabel::Kind::Offset; }));
    EXPECT_TRUE(hasLabel(pic, PictureLabel::Kind::Depth, 22, 44 + 4, "6")); // 0.021 × 300 = 6.3 mm

    RecordingSurface surface;
    drawSectionPicture(surface, pic, {}, std::nullopt);
    EXPECT_EQ(surface.ops[1], (Op{Kind::Circle, 150, 150, 106, 0, VbBlack, VbWhite}));
    EXPECT_EQ(surface.ops[2], (Op{Kind::Line, 150, 44, 150, 256, TraverseLineColour, 0, LineStyle::Dotted}));
    EXPECT_EQ(surface.ops[3], (Op{Kind::Line, 256, 150, 44, 150, TraverseLineColour, 0, LineStyle::Dotted}));
    // With no results every mark is pending, none current.
    for (std::size_t i = 4; i < surface.ops.size(); ++i)
        EXPECT_EQ(surface.ops[i].fill, MarkPending);
}

TEST(SectionPicture, HeatMapOfThePointMeans)
{
    // &H00BBGGRR&: blue at 80 % and below, green at 100 %, red from 120 %.
    const std::pair<double, VbColour> scale[] = {
        {0.5, 0x00FF0000}, {0.8, 0x00FF0000},
        {0.85, 0x00BF4000}, // a quarter of the way: green 64, blue 191
        {1.0, 0x0000FF00},
        {1.15, 0x000040BF}, // three quarters: red 191, green 64
        {1.2, 0x000000FF}, {3.0, 0x000000FF},
    };
    for (auto [ratio, colour] : scale)
        EXPECT_EQ(heatColour(ratio), colour) << ratio;

    const CrossSection face{Shape::Face, LengthUnit::Millimetre, 600, 600, 0};
    const TraverseLayout layout = planTraverse(face, {Method::FaceGrid}); // 2 × 2
    std::vector<PointResult> results(4);
    const double means[] = {0.4, 0.5, 0.6};
    for (int i = 0; i < 3; ++i) {
        results[std::size_t(i)].state = PointState::Taken;
        results[std::size_t(i)].stats.mean = means[i];
    }
    results[2].unsteady = true; // coloured by its mean like the others
    RecordingSurface surface;
    drawSectionPicture(surface, layOutPicture(face, layout, 200, 200), results, 3, 0.5);
    const Op* marks = &surface.ops[surface.ops.size() - 4];
    EXPECT_EQ(marks[0].fill, 0x00FF0000u);
    EXPECT_EQ(marks[1].fill, 0x0000FF00u);
    EXPECT_EQ(marks[2].fill, 0x000000FFu);
    EXPECT_EQ(marks[3].fill, MarkCurrent);
}

TEST(SectionPicture, NoSectionNoMarks)
{
    const CrossSection none{Shape::Rectangular, LengthUnit::Millimetre, 0, 0, 0};
    const SectionPicture pic = layOutPicture(none, {}, 300, 300);
    RecordingSurface surface;
    drawSectionPicture(surface, pic, {}, 0);
    ASSERT_EQ(surface.ops.size(), 1u);
    EXPECT_EQ(surface.ops[0].kind, Kind::Fill);
}

} // namespace
