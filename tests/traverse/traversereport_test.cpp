#include "traverse/traversereport.h"

#include "support/scopedregional.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Op = RecordingPrinter::Op;

// 600 × 400 mm by log-Tchebycheff, 25 points; point i (0-based) averaged
// 4.0 + 0.1 i m/s over ten readings, point 3 skipped, point 5 unsteady.
TraverseRecord ductRecord()
{
    TraverseRecord t;
    t.setup.section = {Shape::Rectangular, LengthUnit::Millimetre, 600, 400, 0};
    t.setup.choice.method = Method::LogTchebycheff;
    t.setup.label = "AHU-1 supply";
    t.layout = planTraverse(t.setup.section, t.setup.choice);
    t.points.resize(t.layout.points.size());
    for (std::size_t i = 0; i < t.points.size(); ++i) {
        PointResult& p = t.points[i];
        p.state = PointState::Taken;
        const double m = 4.0 + 0.1 * double(i);
        p.stats = {10, m, m - 0.1, m + 0.1, 0.05, 0.05 / m};
        for (int k = 1; k <= 10; ++k)
            p.samples.push_back(std::int32_t(10 * i) + k);
    }
    t.points[2].state = PointState::Skipped;
    t.points[2].samples.clear();
    t.points[4].unsteady = true;
    t.results = computeResults(t.points, {areaSquareMetres(t.setup.section), VelocityUnit::MetresPerSecond, {}, {}});
    t.unit = VelocityUnit::MetresPerSecond;
    t.flow_units = {FlowUnit::CubicMetresPerSecond, FlowUnit::CubicFeetPerMinute};
    t.date = "2026-12-14 10:30";
    t.header = {"AV-2231", "2026-03-01", "R. Okafor"};
    return t;
}

const Op* printed(const std::vector<Op>& ops, const std::string& text)
{
    const auto it = std::find_if(ops.begin(), ops.end(), [&](const Op& op) { return op.what == "print" && op.text == text; });
    return it == ops.end() ? nullptr : &*it;
}

::testing::AssertionResult printedAt(const std::vector<Op>& ops, const std::string& text, int x, int y)
{
    const Op* op = printed(ops, text);
    if (!op)
        return ::testing::AssertionFailure() << "[" << text << "] is not printed";
    if (op->x != x || op->y != y)
        return ::testing::AssertionFailure() << "[" << text << "] at " << op->x << "," << op->y << ", wanted " << x
                                             << "," << y;
    return ::testing::AssertionSuccess();
}

int count(const std::vector<Op>& ops, const std::string& what)
{
    return int(std::count_if(ops.begin(), ops.end(), [&](const Op& op) { return op.what == what; }));
}

TEST(TraverseReport, OnePageWithItsFactsPictureResultsAndTable)
{
    ScopedRegional regional(".");
    RecordingPrinter printer;
    std::vector<std::pair<int, int>> told;
    TraverseRecord t = ductRecord();
    t.points[20].stats.mean = 6.25; // only its figures change, not the results
    ASSERT_EQ(printTraverseReport(printer, t, [&](int page, int pages) {
                  told.emplace_back(page, pages);
                  return true;
              }),
              TraversePrintResult::Printed);
    const std::vector<Op>& ops = printer.ops;
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(count(ops, "page"), 0);
    ASSERT_EQ(ops.back().what, "end");
    EXPECT_EQ(ops[0].what, "paper");
    EXPECT_EQ(ops[0].number, 9);
    EXPECT_EQ(ops[1].number, 1); // portrait

    const Op* title = printed(ops, "Brevanti Traverse Report");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->fontSize, 20);
    EXPECT_TRUE(title->bold);
    EXPECT_TRUE(printedAt(ops, "Brevanti Traverse Report", 1100, 400));
    // The facts, 240 twips apart.
    EXPECT_TRUE(printedAt(ops, "Label: AHU-1 supply", 1100, 1000));
    EXPECT_TRUE(printedAt(ops, "Date: 2026-12-14 10:30", 1100, 1240));
    EXPECT_TRUE(printedAt(ops, "Method: log-Tchebycheff, 5 lines × 5 points", 1100, 1480));
    EXPECT_TRUE(printedAt(ops, "Cross-section: rectangular duct 600 × 400 mm, area 0.24 m² (2.583 ft²)", 1100, 1720));
    EXPECT_TRUE(printedAt(ops, "Instrument: serial number AV-2231, calibrated 2026-03-01", 1100, 1960));
    EXPECT_TRUE(printedAt(ops, "Technician: R. Okafor", 1100, 2200));

    // The picture: 640 × 300 px from (1100, 2500), 15 twips a pixel. Room
    // 552 × 212 px inside the 44 px margins; scale min(552/600, 212/400) =
    // 0.53: a 318 × 212 box at (44 + 117, 44) px = (3515, 3160) twips, its
    // right and bottom at 161 + 318 = 479 px → 8285, 256 px → 6340.
    const auto firstLine = std::find_if(ops.begin(), ops.end(), [](const Op& op) { return op.what == "line"; });
    ASSERT_NE(firstLine, ops.end());
    EXPECT_EQ(std::vector<int>({firstLine->x, firstLine->y, firstLine->x2, firstLine->y2}),
              std::vector<int>({3515, 3160, 8285, 3160}));
    EXPECT_EQ(firstLine->style, LineStyle::Solid);
    // The traverse lines dotted: line 2 at 161 + round(0.288 × 318) = 253 px → 4895.
    EXPECT_TRUE(std::any_of(ops.begin(), ops.end(), [](const Op& op) {
        return op.what == "line" && op.x == 4895 && op.y == 3160 && op.x2 == 4895 && op.y2 == 6340
            && op.style == LineStyle::Dotted;
    }));
    // A hollow mark at every point (never filled: the paper has no colours);
    // point 7 at (253, 44 + round(0.288 × 212) = 105) px → (4895, 4075), 5 px → 75.
    EXPECT_EQ(count(ops, "circle"), 25);
    EXPECT_EQ(count(ops, "fill"), 0);
    EXPECT_TRUE(std::any_of(ops.begin(), ops.end(), [](const Op& op) {
        return op.what == "circle" && op.x == 4895 && op.y == 4075 && op.x2 == 75;
    }));
    // Point 7's mean, 4.6, beside its mark, clear of the dotted line: from
    // 253 + 5 + 3 = 261 px → 5015, its middle (70 twips below its top) on the mark's.
    EXPECT_TRUE(printedAt(ops, "4.6", 5015, 4075 - 70));
    EXPECT_EQ(printed(ops, "4.6")->fontSize, 7);
    // Point 21's, 6.25, would cross the far wall (line 5 at 161 + round(0.926
    // × 318) = 455 px, the wall at 479 px, 308 twips of text from 463 px → 8045):
    // it ends left of its mark instead, at 455 − 5 − 3 = 447 px → 7805, 60 px down → 3400.
    EXPECT_TRUE(printedAt(ops, "6.25", 7805 - 4 * 77, 3400 - 70));
    // The skipped point says so; a depth beside line 1 and a line's distance
    // above it: point 2's depth 115 mm at (161 − 22, 105) px, line 2's 173 mm at (253, 22) px.
    // (point 3 at (161 + round(0.074 × 318), 44 + round(0.5 × 212)) = (185, 150) px)
    EXPECT_TRUE(printedAt(ops, "skipped", 1100 + 193 * 15, 2500 + 150 * 15 - 70));
    EXPECT_TRUE(printedAt(ops, "115", 1100 + 139 * 15 - 3 * 77 / 2, 2500 + 105 * 15 - 70));
    EXPECT_TRUE(printedAt(ops, "173", 4895 - 3 * 77 / 2, 2500 + 22 * 15 - 70));

    // The results, 220 twips apart from 7100. 24 points average
    // (130 − 4.2) / 24 = 5.2417 m/s; × 0.24 m² = 1.258 m³/s = 2665.5 CFM.
    EXPECT_TRUE(printedAt(ops, "Points: 24 of 25 taken, 1 skipped, 1 unsteady", 1100, 7100));
    EXPECT_TRUE(printedAt(ops, "Average velocity: 5.24 m/s", 1100, 7320));
    EXPECT_TRUE(printedAt(ops, "Flow: 1.258 m³/s · 2666 CFM", 1100, 7540));

    // The table: headings at 9000, rows 180 twips apart from 9220.
    EXPECT_TRUE(printedAt(ops, "Depths in mm from the wall, velocities in m/s, n readings a point.", 1100, 8750));
    EXPECT_TRUE(printedAt(ops, "Point", 1100, 9000));
    EXPECT_TRUE(printedAt(ops, "Mean", 2550, 9000));
    EXPECT_TRUE(printed(ops, "Mean")->bold);
    // Point 7: line 2, 115 mm, 4.6 (4.5 to 4.7), sd 0.05, 10 readings.
    const int y7 = 9220 + 6 * 180;
    auto cellAt = [&](int x, int y) -> std::string {
        const auto it = std::find_if(ops.begin(), ops.end(),
                                     [&](const Op& op) { return op.what == "print" && op.x == x && op.y == y; });
        return it == ops.end() ? "<none>" : it->text;
    };
    EXPECT_EQ(cellAt(1100, y7), "7");
    EXPECT_EQ(cellAt(1600, y7), "2");
    EXPECT_EQ(cellAt(2000, y7), "115");
    EXPECT_EQ(cellAt(2550, y7), "4.6");
    EXPECT_EQ(cellAt(3200, y7), "4.5");
    EXPECT_EQ(cellAt(3850, y7), "4.7");
    EXPECT_EQ(cellAt(4500, y7), "0.05");
    EXPECT_EQ(cellAt(5050, y7), "10");
    EXPECT_EQ(cellAt(5400, y7), "taken");
    // The skipped point has no figures; the unsteady one says it.
    EXPECT_EQ(cellAt(2550, 9220 + 2 * 180), "<none>");
    EXPECT_EQ(cellAt(5400, 9220 + 2 * 180), "skipped");
    EXPECT_EQ(cellAt(5400, 9220 + 4 * 180), "unsteady");
    EXPECT_TRUE(printedAt(ops, "Page 1 of 1", 1100, 16000));
}

TEST(TraverseReport, InstrumentLineOnlyWhenKnownAndALineToSignWithoutATechnician)
{
    struct Case {
        ReportHeader header;
        std::vector<std::string> last; // the facts after the cross-section
    };
    const std::string sign = "Technician: " + std::string(30, '_');
    const Case cases[] = {
        {{"", "", ""}, {sign}},
        {{"AV-2231", "", "J. Ruiz"}, {"Instrument: serial number AV-2231", "Technician: J. Ruiz"}},
        {{"", "2026-03-01", ""}, {"Instrument: calibrated 2026-03-01", sign}},
    };
    for (const Case& c : cases) {
        TraverseRecord t = ductRecord();
        t.header = c.header;
        const std::vector<std::string> facts = traverseFacts(t);
        ASSERT_EQ(facts.size(), 4 + c.last.size());
        EXPECT_EQ(std::vector<std::string>(facts.begin() + 4, facts.end()), c.last);
    }
}

TEST(TraverseReport, SixtyFourPointsFillTwoBlocksOfOnePage)
{
    ScopedRegional regional(".");
    TraverseRecord t;
    t.setup.section = {Shape::Rectangular, LengthUnit::Millimetre, 1200, 1200, 0};
    t.setup.choice.method = Method::EqualArea;
    t.layout = planTraverse(t.setup.section, t.setup.choice);
    ASSERT_EQ(t.layout.points.size(), 64u);
    t.points.resize(64);
    EXPECT_EQ(traverseReportPages(t), 1);
    RecordingPrinter printer;
    ASSERT_EQ(printTraverseReport(printer, t), TraversePrintResult::Printed);
    EXPECT_EQ(count(printer.ops, "page"), 0);
    // 36 rows a block (9220 to 15520); point 37 heads the second block, 4900 to the right.
    auto numberAt = [&](const std::string& n) -> std::pair<int, int> {
        for (const Op& op : printer.ops)
            if (op.what == "print" && op.text == n && op.fontSize == 8 && !op.bold)
                return {op.x, op.y};
        return {0, 0};
    };
    EXPECT_EQ(numberAt("36"), std::make_pair(1100, 9220 + 35 * 180));
    EXPECT_EQ(numberAt("37"), std::make_pair(6000, 9220));
    EXPECT_EQ(numberAt("64"), std::make_pair(6000, 9220 + 27 * 180));
    int headings = 0;
    for (const Op& op : printer.ops)
        headings += op.what == "print" && op.text == "Point";
    EXPECT_EQ(headings, 2);
}

TEST(TraverseReport, ALargeFaceGridGoesOnOverFurtherPagesEachWithItsHeading)
{
    ScopedRegional regional(".");
    TraverseRecord t;
    t.setup.section = {Shape::Face, LengthUnit::Millimetre, 6000, 6000, 0};
    t.setup.choice = {Method::FaceGrid, 20, 20};
    t.layout = planTraverse(t.setup.section, t.setup.choice);
    ASSERT_EQ(t.layout.points.size(), 400u);
    t.points.resize(400);
    // 72 on the first page, 2 × 80 on each after it: 72 + 160 + 160 + 8.
    EXPECT_EQ(traverseReportPages(t), 4);
    RecordingPrinter printer;
    std::vector<int> pages;
    ASSERT_EQ(printTraverseReport(printer, t, [&](int page, int of) {
                  pages.push_back(page * 10 + of);
                  return true;
              }),
              TraversePrintResult::Printed);
    EXPECT_EQ(pages, (std::vector<int>{14, 24, 34, 44}));
    EXPECT_EQ(count(printer.ops, "page"), 3);
    // Point 73 heads page 2's table at 1000 + 220.
    const auto page2 = std::find_if(printer.ops.begin(), printer.ops.end(), [](const Op& op) { return op.what == "page"; });
    const auto p73 = std::find_if(page2, printer.ops.end(),
                                  [](const Op& op) { return op.what == "print" && op.text == "73"; });
    ASSERT_NE(p73, printer.ops.end());
    EXPECT_EQ(std::make_pair(p73->x, p73->y), std::make_pair(1100, 1220));
    EXPECT_TRUE(printedAt(printer.ops, "Page 1 of 4", 1100, 16000));
    EXPECT_TRUE(printed(printer.ops, "Page 4 of 4"));
}

TEST(TraverseReport, StopsAtTheFirstRefusalAndCancelLeavesItUnended)
{
    ScopedRegional regional(".");
    const TraverseRecord t = ductRecord();
    RecordingPrinter whole;
    ASSERT_EQ(printTraverseReport(whole, t), TraversePrintResult::Printed);
    const int n = int(whole.ops.size());
    // A printer that breaks down at any operation: the report fails there
    // and the document is never ended.
    for (int at : {1, 2, 10, n / 2, n - 1, n}) {
        RecordingPrinter broken;
        broken.failFrom(at);
        EXPECT_EQ(printTraverseReport(broken, t), TraversePrintResult::Failed) << at;
        EXPECT_EQ(int(broken.ops.size()), at - 1);
        EXPECT_EQ(count(broken.ops, "end"), 0);
    }
    RecordingPrinter cancelled;
    EXPECT_EQ(printTraverseReport(cancelled, t, [](int, int) { return false; }), TraversePrintResult::Cancelled);
    EXPECT_TRUE(cancelled.ops.empty());
}

TEST(MarkingSheet, EveryPointNumberedWithItsDepthInTheChosenUnit)
{
    ScopedRegional regional(".");
    TraverseSetup s;
    s.section = {Shape::Round, LengthUnit::Inch, 0, 0, 20};
    s.choice = {Method::LogTchebycheff, 0, 0, 6, 2};
    s.label = "Exhaust riser";
    const TraverseLayout layout = planTraverse(s.section, s.choice);
    ASSERT_EQ(layout.points.size(), 12u);
    RecordingPrinter printer;
    ASSERT_EQ(printMarkingSheet(printer, s, layout), TraversePrintResult::Printed);
    const std::vector<Op>& ops = printer.ops;
    EXPECT_TRUE(printedAt(ops, "Brevanti Marking Sheet", 1100, 400));
    EXPECT_TRUE(printedAt(ops, "Label: Exhaust riser", 1100, 1000));
    EXPECT_TRUE(printedAt(ops, "Cross-section: round duct, diameter 20 in, area 0.2027 m² (2.182 ft²)", 1100, 1240));
    EXPECT_TRUE(printedAt(ops, "Method: log-Tchebycheff, 2 diameters × 6 points, 12 points", 1100, 1480));
    EXPECT_TRUE(printedAt(ops, "Insertion depths in in from the wall the probe enters.", 1100, 1720));
    // 640 × 520 px from (1100, 2200): room 552 × 432, a 432 px circle at
    // (44 + 60, 44) px, its centre (320, 260) px → (5900, 6100), radius 216 px → 3240.
    EXPECT_TRUE(std::any_of(ops.begin(), ops.end(), [](const Op& op) {
        return op.what == "circle" && op.x == 5900 && op.y == 6100 && op.x2 == 3240;
    }));
    EXPECT_EQ(count(ops, "circle"), 1 + 12);
    // Point 1 on the vertical diameter, 0.032 × 20 in = 0.64 in down: mark at
    // (320, 44 + round(0.032 × 432) = 58) px, its number 13 px above it.
    EXPECT_TRUE(printedAt(ops, "1", 1100 + 320 * 15 - 88 / 2, 2200 + 45 * 15 - 80));
    // The table: four blocks of 2425 twips, rows 200 apart from 10420.
    // Point 2: diameter 1, 0.135 × 20 = 2.7 in.
    auto cellAt = [&](int x, int y) -> std::string {
        const auto it = std::find_if(ops.begin(), ops.end(),
                                     [&](const Op& op) { return op.what == "print" && op.x == x && op.y == y; });
        return it == ops.end() ? "<none>" : it->text;
    };
    EXPECT_EQ(cellAt(1100, 10200), "Point");
    EXPECT_EQ(cellAt(2400, 10200), "Depth in");
    EXPECT_EQ(cellAt(1100, 10620), "2");
    EXPECT_EQ(cellAt(1800, 10620), "1");
    EXPECT_EQ(cellAt(2400, 10620), "2.7");
    // Point 12: diameter 2, 0.968 × 20 = 19.36 in.
    EXPECT_EQ(cellAt(2400, 10420 + 11 * 200), "19.36");
    // Every point's number in the picture and its depth in it or the table.
    for (const TraversePoint& p : layout.points)
        EXPECT_GE(std::count_if(ops.begin(), ops.end(),
                                [&](const Op& op) { return op.what == "print" && op.text == std::to_string(p.number); }),
                  2)
            << p.number;
    EXPECT_EQ(ops.back().what, "end");
}

} // namespace
