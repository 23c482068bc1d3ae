#include "traverse/positions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

void expectRow(std::span<const double> got, const std::vector<double>& want, double tolerance, const char* what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << what << " entry " << i + 1;
    // Every published row is symmetric about the centre line; a misprinted
    // copy (0.32 for 0.032, 0.981 for 0.979) is not.
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i] + got[got.size() - 1 - i], 1.0, 1e-9) << what << " entry " << i + 1;
}

// Typed from ASHRAE Handbook—Fundamentals, "Measurement and Instruments",
// the log-Tchebycheff table for rectangular ducts (also ISO 3966): position
// relative to the inner wall for 5, 6 and 7 points or traverse lines a side.
TEST(TraversePositions, LogTchebycheffRectangularTable)
{
    expectRow(logTchebycheffRectangular(5), {0.074, 0.288, 0.500, 0.712, 0.926}, 0, "5 lines");
    expectRow(logTchebycheffRectangular(6), {0.061, 0.235, 0.437, 0.563, 0.765, 0.939}, 0, "6 lines");
    expectRow(logTchebycheffRectangular(7), {0.053, 0.203, 0.366, 0.500, 0.634, 0.797, 0.947}, 0, "7 lines");
    for (int n : {0, 4, 8, -5})
        EXPECT_TRUE(logTchebycheffRectangular(n).empty()) << n;
}

// Typed from the same handbook's log-Tchebycheff table for round ducts:
// position relative to the inner wall for 6, 8 and 10 points per diameter.
TEST(TraversePositions, LogTchebycheffRoundTable)
{
    expectRow(logTchebycheffRound(6), {0.032, 0.135, 0.321, 0.679, 0.865, 0.968}, 0, "6 points");
    expectRow(logTchebycheffRound(8), {0.021, 0.117, 0.184, 0.345, 0.655, 0.816, 0.883, 0.979}, 0, "8 points");
    expectRow(logTchebycheffRound(10),
              {0.019, 0.077, 0.153, 0.217, 0.361, 0.639, 0.783, 0.847, 0.923, 0.981}, 0, "10 points");
    for (int n : {4, 7, 12})
        EXPECT_TRUE(logTchebycheffRound(n).empty()) << n;
}

// The centroids of equal annuli against the published table of the US EPA's
// Method 1 (40 CFR 60, appendix A-1, table 1-2: location of traverse points
// in circular stacks, percent of the diameter from the inside wall, to one
// decimal).
TEST(TraversePositions, EqualAreaRoundMatchesThePublishedPercentages)
{
    const std::pair<int, std::vector<double>> table[] = {
        {2, {14.6, 85.4}},
        {4, {6.7, 25.0, 75.0, 93.3}},
        {6, {4.4, 14.6, 29.6, 70.4, 85.4, 95.6}},
        {8, {3.2, 10.5, 19.4, 32.3, 67.7, 80.6, 89.5, 96.8}},
        {10, {2.6, 8.2, 14.6, 22.6, 34.2, 65.8, 77.4, 85.4, 91.8, 97.4}},
        {12, {2.1, 6.7, 11.8, 17.7, 25.0, 35.6, 64.4, 75.0, 82.3, 88.2, 93.3, 97.9}},
    };
    for (const auto& [points, percent] : table) {
        std::vector<double> fractions;
        for (double p : percent)
            fractions.push_back(p / 100);
        const std::vector<double> got = equalAreaRound(points);
        expectRow(got, fractions, 0.0005, ("equal area " + std::to_string(points)).c_str());
    }
    EXPECT_TRUE(equalAreaRound(7).empty());
    EXPECT_TRUE(equalAreaRound(0).empty());
}

TEST(TraversePositions, CountsASideAsksFor)
{
    struct Case {
        double side;
        LengthUnit unit;
        int log_t, equal_area, face;
    };
    const Case cases[] = {
        // log-Tchebycheff: 5 below 30 in, 6 from 30 to 36 in, 7 above.
        // Equal area: 150 mm (6 in) at most between points, 4 to 8 a side.
        // Face: cells of 300 mm (12 in) at most, 2 a side at least.
        {29.9, LengthUnit::Inch, 5, 5, 3},
        {30, LengthUnit::Inch, 6, 5, 3},
        {36, LengthUnit::Inch, 6, 6, 3},
        {36.1, LengthUnit::Inch, 7, 7, 4},
        {12, LengthUnit::Inch, 5, 4, 2},
        {761, LengthUnit::Millimetre, 5, 6, 3},
        {762, LengthUnit::Millimetre, 6, 6, 3},     // 30 in exactly
        {914.4, LengthUnit::Millimetre, 6, 7, 4},   // 36 in exactly
        {915, LengthUnit::Millimetre, 7, 7, 4},
        {600, LengthUnit::Millimetre, 5, 4, 2},
        {601, LengthUnit::Millimetre, 5, 5, 3},
        {1200, LengthUnit::Millimetre, 7, 8, 4},
        {3000, LengthUnit::Millimetre, 7, 8, 10},  // wider than 8 × 150 mm: 8 and wider spacing
        {100, LengthUnit::Millimetre, 5, 4, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logTchebycheffLinesFor(c.side, c.unit), c.log_t) << c.side << unitSymbol(c.unit);
        EXPECT_EQ(equalAreaLinesFor(c.side, c.unit), c.equal_area) << c.side << unitSymbol(c.unit);
        EXPECT_EQ(faceCellsFor(c.side, c.unit), c.face) << c.side << unitSymbol(c.unit);
    }
}

TEST(TraversePositions, RectangularLogTchebycheffPointsAndDepths)
{
    const CrossSection duct{Shape::Rectangular, LengthUnit::Millimetre, 600, 400, 0};
    const TraverseLayout layout = planTraverse(duct, {Method::LogTchebycheff});
    ASSERT_EQ(layout.problem, "");
    ASSERT_EQ(layout.points.size(), 25u);
    EXPECT_EQ(layout.lines, 5);
    EXPECT_EQ(layout.points_per_line, 5);
    // Point 7: line 2 (0.288 × 600 = 172.8 mm from the left wall), second
    // from the top (0.288 × 400 = 115.2 mm deep).
    const TraversePoint& p = layout.points[6];
    EXPECT_EQ(p.number, 7);
    EXPECT_EQ(p.line, 2);
    EXPECT_EQ(p.index_on_line, 2);
    EXPECT_NEAR(p.line_offset, 172.8, 1e-9);
    EXPECT_NEAR(p.depth, 115.2, 1e-9);
    EXPECT_NEAR(p.u, 0.288, 1e-12);
    EXPECT_NEAR(p.v, 0.288, 1e-12);
    EXPECT_EQ(pointAnnouncement(layout, 6, duct.unit), "Point 7 of 25, line 2, 115 mm from the wall");
    EXPECT_EQ(pointAnnouncement(layout, 25, duct.unit), "");
    // The last point: line 5, deepest.
    EXPECT_NEAR(layout.points[24].depth, 0.926 * 400, 1e-9);
    EXPECT_EQ(layout.points[24].line, 5);
}

TEST(TraversePositions, SidesTakeTheirOwnCountsAndTheUserMayChooseMore)
{
    // 36 in wide, 20 in high: 6 lines across, 5 points down each.
    const CrossSection duct{Shape::Rectangular, LengthUnit::Inch, 36, 20, 0};
    const TraverseLayout layout = planTraverse(duct, {Method::LogTchebycheff});
    ASSERT_EQ(layout.problem, "");
    EXPECT_EQ(layout.lines, 6);
    EXPECT_EQ(layout.points_per_line, 5);
    EXPECT_NEAR(layout.points[1].depth, 0.288 * 20, 1e-9); // 5.76 in
    EXPECT_EQ(pointAnnouncement(layout, 1, duct.unit), "Point 2 of 30, line 1, 5.76 in from the wall");

    PlanChoice more{Method::LogTchebycheff};
    more.lines = 7;
    more.points_per_line = 7;
    EXPECT_EQ(planTraverse(duct, more).points.size(), 49u);
}

TEST(TraversePositions, ChoicesTheRulesRefuse)
{
    const CrossSection rect{Shape::Rectangular, LengthUnit::Millimetre, 800, 400, 0};
    const CrossSection round{Shape::Round, LengthUnit::Millimetre, 0, 0, 300};
    const CrossSection face{Shape::Face, LengthUnit::Millimetre, 1500, 700, 0};
    PlanChoice fewer{Method::LogTchebycheff};
    fewer.lines = 5;
    PlanChoice no_table{Method::LogTchebycheff};
    no_table.points_per_line = 8;
    PlanChoice too_many{Method::EqualArea};
    too_many.lines = 9;
    too_many.points_per_line = 8;
    PlanChoice round_odd{Method::LogTchebycheff};
    round_odd.points_per_diameter = 7;
    PlanChoice round_four_diameters{Method::LogTchebycheff};
    round_four_diameters.diameters = 4;
    PlanChoice equal_area_odd{Method::EqualArea};
    equal_area_odd.points_per_diameter = 9;
    PlanChoice face_huge{Method::FaceGrid};
    face_huge.lines = 21;

    const struct {
        CrossSection section;
        PlanChoice choice;
        const char* problem;
    } cases[] = {
        {rect, fewer, "A width of 800 mm needs at least 6 traverse lines."},
        {rect, no_table, "The log-Tchebycheff rule for rectangular ducts has 5, 6 or 7 traverse lines a side."},
        {rect, too_many, "The equal-area rule takes at most 64 points."},
        {rect, {Method::FaceGrid}, "A rectangular duct is traversed by the log-Tchebycheff or the equal-area rule."},
        {round, round_odd, "The log-Tchebycheff rule for round ducts has 6, 8 or 10 points per diameter."},
        {round, round_four_diameters, "A round duct is traversed on 2 diameters at 90° or 3 at 60°."},
        {round, equal_area_odd, "The equal-area rule for round ducts takes an even number of 4 to 24 points per diameter."},
        {round, {Method::FaceGrid}, "A round duct is traversed by the log-Tchebycheff or the equal-area rule."},
        {face, {Method::LogTchebycheff}, "A face is measured on a grid of equal cells."},
        {face, face_huge, "A face grid has at most 20 cells a side."},
        {{Shape::Rectangular, LengthUnit::Millimetre, 0, 400, 0}, {}, "The inside width and height must be lengths above 0."},
        {{Shape::Round, LengthUnit::Inch, 10, 10, std::nan("")}, {}, "The inside diameter must be a length above 0."},
    };
    for (const auto& c : cases) {
        const TraverseLayout layout = planTraverse(c.section, c.choice);
        EXPECT_EQ(layout.problem, c.problem);
        EXPECT_TRUE(layout.points.empty()) << c.problem;
    }
}

TEST(TraversePositions, RoundDuctDiametersAndDepths)
{
    const CrossSection duct{Shape::Round, LengthUnit::Millimetre, 0, 0, 300};
    PlanChoice choice{Method::LogTchebycheff};
    choice.points_per_diameter = 8;
    const TraverseLayout two = planTraverse(duct, choice);
    ASSERT_EQ(two.points.size(), 16u);
    // Diameter 1 enters from the top, diameter 2 from the right (90°).
    EXPECT_NEAR(two.points[0].depth, 0.021 * 300, 1e-9);
    EXPECT_NEAR(two.points[0].u, 0.5, 1e-12);
    EXPECT_NEAR(two.points[0].v, 0.021, 1e-12);
    EXPECT_EQ(two.points[8].line, 2);
    EXPECT_EQ(two.points[8].index_on_line, 1);
    EXPECT_NEAR(two.points[8].line_offset, 90, 1e-12);
    EXPECT_NEAR(two.points[8].u, 0.979, 1e-12);
    EXPECT_NEAR(two.points[8].v, 0.5, 1e-12);
    EXPECT_NEAR(two.points[15].depth, 0.979 * 300, 1e-9);

    choice.diameters = 3;
    const TraverseLayout three = planTraverse(duct, choice);
    ASSERT_EQ(three.points.size(), 24u);
    EXPECT_NEAR(three.points[8].line_offset, 60, 1e-12);
    EXPECT_NEAR(three.points[16].line_offset, 120, 1e-12);
    // Every point of a diameter lies on the circle's chord through the
    // centre: its distance from the centre is |0.5 − fraction| of D.
    for (const TraversePoint& p : three.points)
        EXPECT_NEAR(std::hypot(p.u - 0.5, p.v - 0.5), std::fabs(0.5 - p.depth / 300), 1e-12) << p.number;

    PlanChoice equal{Method::EqualArea};
    equal.points_per_diameter = 10;
    const TraverseLayout ea = planTraverse(duct, equal);
    ASSERT_EQ(ea.points.size(), 20u);
    EXPECT_NEAR(ea.points[4].depth, (1 - std::sqrt(0.1)) / 2 * 300, 1e-9); // the innermost annulus
}

TEST(TraversePositions, EqualAreaRectanglesAndFaceCells)
{
    // 900 × 450 mm: 6 lines (150 mm apart) and 4 points (at least 4).
    const CrossSection duct{Shape::Rectangular, LengthUnit::Millimetre, 900, 450, 0};
    const TraverseLayout ea = planTraverse(duct, {Method::EqualArea});
    ASSERT_EQ(ea.points.size(), 24u);
    EXPECT_NEAR(ea.points[0].line_offset, 75, 1e-9);
    EXPECT_NEAR(ea.points[0].depth, 56.25, 1e-9);
    EXPECT_NEAR(ea.points[23].line_offset, 825, 1e-9);
    EXPECT_NEAR(ea.points[23].depth, 393.75, 1e-9);

    // A hood face of 1500 × 700 mm: 5 × 3 cells (300 × 233 mm).
    const CrossSection face{Shape::Face, LengthUnit::Millimetre, 1500, 700, 0};
    const TraverseLayout grid = planTraverse(face, {Method::FaceGrid});
    ASSERT_EQ(grid.points.size(), 15u);
    EXPECT_NEAR(grid.points[4].line_offset, 450, 1e-9); // line 2's centre
    EXPECT_NEAR(grid.points[4].depth, 350, 1e-9);       // the middle row
}

TEST(TraverseSection, AreasInSquareMetresAndFeet)
{
    const struct {
        CrossSection section;
        double m2, ft2;
    } cases[] = {
        // 0.6 × 0.4 = 0.24 m²; / 0.09290304 = 2.583338 ft²
        {{Shape::Rectangular, LengthUnit::Millimetre, 600, 400, 0}, 0.24, 2.5833385},
        // 24 × 12 in = 2 ft² = 0.18580608 m²
        {{Shape::Face, LengthUnit::Inch, 24, 12, 0}, 0.18580608, 2},
        // π/4 × 1 ft² = 0.7853982 ft² = 0.0729659 m²
        {{Shape::Round, LengthUnit::Inch, 0, 0, 12}, 0.0729659, 0.7853982},
        // A round duct ignores width and height.
        {{Shape::Round, LengthUnit::Millimetre, 5, 5, 1000}, 0.7853982, 8.4540},
        {{Shape::Rectangular, LengthUnit::Millimetre, -1, 400, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(areaSquareMetres(c.section), c.m2, 1e-7);
        EXPECT_NEAR(areaSquareFeet(c.section), c.ft2, 1e-4);
    }
}

TEST(TraversePositions, DepthTextRoundsToTheUnitsStep)
{
    EXPECT_EQ(depthText(115.2, LengthUnit::Millimetre), "115");
    EXPECT_EQ(depthText(6.3, LengthUnit::Millimetre), "6");
    EXPECT_EQ(depthText(0.64, LengthUnit::Inch), "0.64");
    EXPECT_EQ(depthText(1.4804, LengthUnit::Inch), "1.48");
    EXPECT_EQ(depthText(12, LengthUnit::Inch), "12");
}

} // namespace
