#include "graph/graphreport.h"

#include "graphstate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Op = RecordingPrinter::Op;

GraphReportTexts sampleTexts()
{
    GraphReportTexts t;
    const char* axis[17] = {"40", "35", "30", "25", "20", "15", "10", "5", "0",
                            "-5", "-10", "-15", "-20", "-25", "-30", "-35", "-40"};
    for (int k = 0; k < 17; ++k)
        t.axis[k] = axis[k];
    t.page = {"201", "250", "300"};
    t.clock = "2024-01-05 13:45:10";
    return t;
}

// One recorded operation as a line of text, so a whole sheet compares at once
// and a difference reads plainly.
std::string show(const Op& op)
{
    std::string s = op.what;
    if (op.what == "paper" || op.what == "orientation" || op.what == "size" || op.what == "bold")
        s += " " + std::to_string(int(op.number));
    else if (op.what == "font")
        s += " " + op.text;
    else if (op.what == "pos")
        s += " " + std::to_string(op.x) + "," + std::to_string(op.y);
    else if (op.what == "print")
        s += " \"" + op.text + "\" at " + std::to_string(op.x) + "," + std::to_string(op.y) + " " + op.fontName + " "
             + std::to_string(int(op.fontSize)) + (op.bold ? " bold" : "");
    else if (op.what == "style")
        s += op.style == LineStyle::Dotted ? " dotted" : " solid";
    else if (op.what == "line")
        s += " " + std::to_string(op.x) + "," + std::to_string(op.y) + "-" + std::to_string(op.x2) + ","
             + std::to_string(op.y2);
    else if (op.what == "circle")
        s += " " + std::to_string(op.x) + "," + std::to_string(op.y) + " r" + std::to_string(op.x2);
    return s;
}

std::vector<std::string> shown(const RecordingPrinter& p)
{
    std::vector<std::string> lines;
    for (const Op& op : p.ops)
        lines.push_back(show(op));
    return lines;
}

std::string text(const std::string& t, int x, int y, bool title = false)
{
    return "print \"" + t + "\" at " + std::to_string(x) + "," + std::to_string(y) + " Arial "
           + (title ? "24 bold" : "10");
}
std::string line(int x1, int y1, int x2, int y2)
{
    return "line " + std::to_string(x1) + "," + std::to_string(y1) + "-" + std::to_string(x2) + "," + std::to_string(y2);
}

// The sheet without its curve, up to the last solid line style.
std::vector<std::string> sheetWithoutCurve()
{
    std::vector<std::string> s = {"paper 9", "orientation 2", "font Courier", "size 1", "font Arial", "size 24",
                                  "bold 1", "pos 5300,800", text("Brevanti Graph Report", 5300, 800, true), "size 10",
                                  "bold 0"};
    const int ys[17] = {2834, 3248, 3662, 4076, 4490, 4904, 5318, 5732, 6146,
                        6560, 6974, 7388, 7802, 8216, 8630, 9044, 9458};
    const auto t = sampleTexts();
    for (int k = 0; k < 17; ++k) {
        s.push_back("pos 2500," + std::to_string(ys[k]));
        s.push_back(text(t.axis[k], 2500, ys[k]));
    }
    const int xs[3] = {3105, 8230, 13470};
    for (int i = 0; i < 3; ++i) {
        s.push_back("pos " + std::to_string(xs[i]) + ",10000");
        s.push_back(text(t.page[i], xs[i], 10000));
    }
    s.push_back("pos 7000,1500");
    s.push_back(text(t.clock, 7000, 1500));
    s.push_back("style solid");
    s.push_back(line(3000, 2500, 13605, 2500));
    s.push_back(line(3000, 9940, 13605, 9940));
    s.push_back(line(3000, 2500, 3000, 9940));
    s.push_back(line(13605, 2500, 13605, 9940));
    s.push_back(line(3000, 6226, 13605, 6226));
    for (int i = 1; i <= 100; ++i)
        s.push_back(line(3000 + 105 * i, 9880, 3000 + 105 * i, 9940));
    s.push_back("style dotted");
    const int grid[17] = {2914, 3328, 3742, 4156, 4570, 4984, 5398, 5812, 6226,
                          6640, 7054, 7468, 7882, 8296, 8710, 9124, 9538};
    for (int y : grid)
        s.push_back(line(3000, y, 13605, y));
    s.push_back("style solid");
    return s;
}

class GraphReport : public testing::Test {
protected:
    GraphState state_;
    RecordingPrinter printer_;
};

TEST_F(GraphReport, EmptyStorePrintsTextsFrameTicksAndGridWithoutCurve)
{
    ASSERT_TRUE(printGraphReport(printer_, sampleTexts()));
    auto expected = sheetWithoutCurve();
    expected.push_back("end");
    EXPECT_EQ(shown(printer_), expected);
}

TEST_F(GraphReport, OneSampleIsOneDotOnTheFirstTick)
{
    GraphState::fill(1, [](int) { return 0.0; });
    GraphState::lastPage();
    YScale = 40;
    ASSERT_TRUE(printGraphReport(printer_, sampleTexts()));
    auto expected = sheetWithoutCurve();
    expected.insert(expected.end(), {"fill", "circle 3105,6226 r30", "end"}); // on the zero line
    EXPECT_EQ(shown(printer_), expected);
}

TEST_F(GraphReport, FullPageIs99SegmentsAnd198DotsOnThePrintedGrid)
{
    // +YScale, 0 and -YScale in turn, on the second page of 250 samples.
    GraphState::fill(250, [](int n) { return n % 3 == 0 ? 40.0 : n % 3 == 1 ? 0.0 : -40.0; });
    PageFirst = 101;
    PageLength = 100;
    YScale = 40;
    ASSERT_TRUE(printGraphReport(printer_, sampleTexts()));

    const auto all = shown(printer_);
    const auto head = sheetWithoutCurve();
    ASSERT_GT(all.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + long(head.size())), head);
    std::vector<std::string> curve(all.begin() + long(head.size()), all.end());
    // +YScale on the top grid line, 0 on the zero line, -YScale on the bottom
    // grid line: where the printed texts "40", "0" and "-40" stand.
    auto y = [](int n) { return n % 3 == 0 ? 2914 : n % 3 == 1 ? 6226 : 9538; };
    auto at = [&](int i) { return std::to_string(3000 + 105 * i) + "," + std::to_string(y(100 + i)); };
    std::vector<std::string> expected{"fill"};
    for (int i = 2; i <= 100; ++i) {
        expected.push_back("line " + at(i) + "-" + at(i - 1));
        expected.push_back("circle " + at(i) + " r30");
        expected.push_back("circle " + at(i - 1) + " r30");
    }
    expected.push_back("end");
    EXPECT_EQ(curve, expected);
    EXPECT_EQ(expected.size(), 1u + 99u * 3u + 1u);
    EXPECT_EQ(expected[2], "circle 3210,2914 r30"); // sample 102 at +YScale
    EXPECT_EQ(expected[expected.size() - 3], "circle 13500,9538 r30"); // the last point, sample 200 at -YScale
    EXPECT_EQ(expected[expected.size() - 2], "circle 13395,6226 r30"); // point 99, sample 199 at 0

    // The graph window's points are left in PlotPoints.
    EXPECT_EQ(PlotPoints[100].sample_no, 200);
    EXPECT_EQ(PlotPoints[100].x, 700);
    EXPECT_EQ(PlotPoints[100].y, 463);
    EXPECT_EQ(PlotPoints[99].y, 247);
}

// A value v prints where the printed texts put v, on any scale: the texts of
// grid line k name YScale * (8 - k) / 8, so such a value lies on that line,
// and values between lines lie between them in proportion.
TEST_F(GraphReport, EveryValuePrintsAtTheHeightItsTextsGiveIt)
{
    const double values[] = {123, 107.625, 61.5, 0, -15.375, -123, 123.0 / 16};
    GraphState::fill(7, [&](int n) { return values[n - 1]; });
    GraphState::lastPage();
    YScale = 123;
    ASSERT_TRUE(printGraphReport(printer_, sampleTexts()));
    // Dots come as point i, then point i - 1: take each point's first dot.
    std::vector<int> rows;
    for (const Op& op : printer_.ops)
        if (op.what == "circle")
            rows.push_back(op.y);
    ASSERT_EQ(rows.size(), 12u);
    // The last one halfway between the lines of 15.375 (5812) and 0 (6226).
    const int expected[7] = {2914, 3328, 4570, 6226, 6640, 9538, 6019};
    EXPECT_EQ(rows[1], expected[0]);
    for (int i = 2; i <= 7; ++i)
        EXPECT_EQ(rows[2 * (i - 2)], expected[i - 1]) << i;
}

// A Y text never runs into the frame at x 3000: one that fits between x 2500
// and 80 twips before the frame starts at 2500; a longer one moves left.
TEST_F(GraphReport, YTextsEndBeforeTheFrame)
{
    GraphReportTexts t = sampleTexts();
    const char* axis[17] = {"123",    "107.625",  "92.25", "76.875", "61.5",   "46.125",
                            "30.75",  "15.375",   "0",     "-15.375", "-30.75", "-46.125",
                            "-61.5",  "-76.875",  "-92.25", "-107.625", "-4000"};
    for (int k = 0; k < 17; ++k)
        t.axis[k] = axis[k];
    ASSERT_TRUE(printGraphReport(printer_, t));
    std::vector<std::pair<std::string, int>> printed; // text, left
    for (const Op& op : printer_.ops)
        if (op.what == "print" && op.y >= 2834 && op.y <= 9458 && op.x < 3000)
            printed.emplace_back(op.text, op.x);
    ASSERT_EQ(printed.size(), 17u);
    for (int k = 0; k < 17; ++k) {
        EXPECT_EQ(printed[k].first, axis[k]);
        int width = 0;
        printer_.textWidth(axis[k], width);
        EXPECT_LE(printed[k].second + width, 2920) << axis[k];
        EXPECT_LE(printed[k].second, 2500) << axis[k];
    }
    EXPECT_EQ(printed[0].second, 2500);  // "123" fits where it always stood
    EXPECT_EQ(printed[8].second, 2500);  // "0"
    EXPECT_EQ(printed[1].second, 2150);  // "107.625", 770 wide
    EXPECT_EQ(printed[15].second, 2040); // "-107.625", 880 wide, ends 80 before the frame
    EXPECT_EQ(printed[16].second, 2370); // "-4000"
}

TEST_F(GraphReport, StopsAtTheFirstFailingOperationWithoutEndingTheDocument)
{
    GraphState::fill(3, [](int) { return 1.0; });
    GraphState::lastPage();
    const std::size_t whole = [] {
        RecordingPrinter p;
        printGraphReport(p, sampleTexts());
        return p.ops.size();
    }();
    // The paper, a font, a text, a frame line, the dotted style, a dot and the
    // end of the document itself.
    const auto head = sheetWithoutCurve();
    for (int failing : {1, 3, 9, 60, int(head.size()) - 20, int(head.size()) + 3, int(whole)}) {
        RecordingPrinter p;
        p.failFrom(failing);
        EXPECT_FALSE(printGraphReport(p, sampleTexts())) << failing;
        EXPECT_EQ(p.ops.size(), std::size_t(failing - 1)) << failing;
        for (const Op& op : p.ops)
            EXPECT_NE(op.what, "end") << failing;
    }
}

TEST_F(GraphReport, PageThatCannotBePlacedFailsBeforeItsCurve)
{
    GraphState::fill(3, [](int) { return 1.0; });
    GraphState::lastPage();
    YScale = 0;
    EXPECT_FALSE(printGraphReport(printer_, sampleTexts()));
    EXPECT_EQ(shown(printer_), sheetWithoutCurve());
}

} // namespace
