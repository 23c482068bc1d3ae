/*
 * Tests the printed data report by running printDataReport against a RecordingPrinter and
 * comparing the recorded operations, turned into text by describe, with expected layouts. printed
 * keeps only the text outputs, and pages splits the recording at each page break, so a test can
 * check one page's head, sample rows and footer. Each test fills the store through the storefill
 * helpers after the fixture restores the start state, with regional settings fixed to a decimal
 * point and a set date and time. StopWatchingPrinter wraps a recorder to check that the report
 * makes no further call once one operation is refused.
 */
#include "datalog/datareport.h"

#include "datalog/storefill.h"
#include "platform/print/printer.h"
#include "support/scopedregional.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

using Ops = std::vector<RecordingPrinter::Op>;

// One operation as a line: printed texts with where and in which font.
std::string describe(const RecordingPrinter::Op& op)
{
    std::ostringstream s;
    // Only print operations carry position, font and bold in their line; pos shows its
    // coordinates, font its name, the numeric settings their number, and any other operation such
    // as width, page or end is named alone.
    if (op.what == "print")
        s << "print " << op.x << "," << op.y << " " << op.fontName << " " << op.fontSize
          << (op.bold ? " bold" : "") << " [" << op.text << "]";
    else if (op.what == "pos")
        s << "pos " << op.x << "," << op.y;
    else if (op.what == "font")
        s << "font " << op.text;
    else if (op.what == "paper" || op.what == "orientation" || op.what == "size" || op.what == "bold")
        s << op.what << " " << op.number;
    else
        s << op.what;
    return s.str();
}

// Keeps only the print operations, so tests can index the text by count: the title, five column
// headings, five cells per sample, then the footer.
std::vector<std::string> printed(const Ops& ops)
{
    std::vector<std::string> lines;
    for (const auto& op : ops)
        if (op.what == "print")
            lines.push_back(describe(op));
    return lines;
}

// The operations split at each new page.
std::vector<Ops> pages(const Ops& ops)
{
    // Starts with one empty page so operations before any break land on page 1; a page operation
    // is dropped and opens the next vector, so n breaks give n + 1 pages.
    std::vector<Ops> result(1);
    for (const auto& op : ops) {
        if (op.what == "page")
            result.emplace_back();
        else
            result.back().push_back(op);
    }
    return result;
}

class DataReport : public testing::Test {
protected:
    // The start state is restored both before and after each test, so samples stored by one test
    // never reach the next.
    void SetUp() override { restoreStartState(); }
    void TearDown() override { restoreStartState(); }
    // The footers' date text expected below matches the date given here.
    ScopedRegional settings{".", "2024-01-05", "13:45:10"};
};

TEST_F(DataReport, OneSampleIsOnePageOperationByOperation)
{
    storeSamples({{"DP25.3\xC2\xB0" "C 45.5%", "m/s", 12.34, "2024-01-05\\13:45:10"}});
    RecordingPrinter printer;
    ASSERT_TRUE(printDataReport(printer));

    std::vector<std::string> ops;
    for (const auto& op : printer.ops)
        ops.push_back(describe(op));
    // Headings sit at y 1200 and the single row at y 1600; width is read only once the rows are
    // done, to place the footer at y 16000.
    const std::vector<std::string> expected = {
        "paper 9", "orientation 1",
        "font Courier", "size 1", "font Arial", "size 24", "bold 1",
        "pos 2200,400", "print 2200,400 Arial 24 bold [Brevanti Data Report]",
        "size 15",
        "pos 1100,1200", "print 1100,1200 Arial 15 bold [NO.]",
        "pos 2100,1200", "print 2100,1200 Arial 15 bold [T&RH]",
        "pos 5100,1200", "print 5100,1200 Arial 15 bold [DATA]",
        "pos 6600,1200", "print 6600,1200 Arial 15 bold [UNIT]",
        "pos 7600,1200", "print 7600,1200 Arial 15 bold [TIME]",
        "font Courier", "size 1", "font Arial", "size 12", "bold 0",
        "pos 1100,1600", "print 1100,1600 Arial 12 [ 1 ]",
        "pos 2100,1600", "print 2100,1600 Arial 12 [DP25.3\xC2\xB0" "C 45.5%]",
        "pos 5100,1600", "print 5100,1600 Arial 12 [12.34]",
        "pos 6600,1600", "print 6600,1600 Arial 12 [m/s]",
        "pos 7600,1600", "print 7600,1600 Arial 12 [2024-01-05\\13:45:10]",
        "width",
        "pos 3953,16000", "print 3953,16000 Arial 12 [Page 1   (2024-01-05)]",
        "end",
    };
    EXPECT_EQ(ops, expected);
}

TEST_F(DataReport, FooterStandsHalfThePageWidthLessTwoThousand)
{
    storeUniformSamples(1);
    struct Case {
        int width, x;
    };
    // Worked: 11906 / 2 = 5953, less 2000 is 3953; 11905 / 2 = 5952.5 goes to the even 5952,
    // giving 3952; 16838 / 2 = 8419 gives 6419.
    for (const Case& c : {Case{11906, 3953}, Case{11905, 3952} /* half to even */, Case{16838, 6419}}) {
        // The width passed here is what the recorder answers when the report asks for the page
        // width.
        RecordingPrinter printer(c.width);
        ASSERT_TRUE(printDataReport(printer));
        const auto lines = printed(printer.ops);
        EXPECT_EQ(lines.back(), "print " + std::to_string(c.x) + ",16000 Arial 12 [Page 1   (2024-01-05)]");
    }
}

TEST_F(DataReport, ThirtySixSamplesFillPageOneAndLeaveAPageWithoutSamples)
{
    storeUniformSamples(36);
    RecordingPrinter printer;
    ASSERT_TRUE(printDataReport(printer));
    const auto split = pages(printer.ops);
    ASSERT_EQ(split.size(), 2u);

    const auto first = printed(split[0]);
    // Title, five headings, five cells for each of the 36 samples and the footer: 1 + 5 + 180 + 1
    // = 187 printed lines.
    ASSERT_EQ(first.size(), 1u + 5 + 36 * 5 + 1);
    EXPECT_EQ(first[6], "print 1100,1600 Arial 12 [ 1 ]");
    // Rows step 400 down the page: sample 36 sits at 1600 + 35 × 400 = 15600, the last row above
    // the footer at 16000.
    EXPECT_EQ(first[6 + 35 * 5], "print 1100,15600 Arial 12 [ 36 ]");
    EXPECT_EQ(first.back(), "print 3953,16000 Arial 12 [Page 1   (2024-01-05)]");

    // The new page is set up again and carries only its head and footer; the
    // footer keeps the heading font.
    EXPECT_THAT(describe(split[1][0]), "paper 9");
    EXPECT_THAT(describe(split[1][1]), "orientation 1");
    const auto second = printed(split[1]);
    EXPECT_THAT(second, testing::ElementsAre("print 2200,400 Arial 24 bold [Brevanti Data Report]",
                                             "print 1100,1200 Arial 15 bold [NO.]",
                                             "print 2100,1200 Arial 15 bold [T&RH]",
                                             "print 5100,1200 Arial 15 bold [DATA]",
                                             "print 6600,1200 Arial 15 bold [UNIT]",
                                             "print 7600,1200 Arial 15 bold [TIME]",
                                             "print 3953,16000 Arial 15 bold [Page 2   (2024-01-05)]"));
    // The document is still ended once, after the second page's footer.
    EXPECT_EQ(printer.ops.back().what, "end");
}

TEST_F(DataReport, ThirtySeventhSampleOpensPageTwo)
{
    storeUniformSamples(37);
    RecordingPrinter printer;
    ASSERT_TRUE(printDataReport(printer));
    const auto split = pages(printer.ops);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(printed(split[0]).back(), "print 3953,16000 Arial 12 [Page 1   (2024-01-05)]");

    const auto second = printed(split[1]);
    // The repeated head (1 + 5), the one carried sample's five cells and the footer.
    ASSERT_EQ(second.size(), 1u + 5 + 5 + 1);
    // The 37th sample restarts at the first row's y 1600 but keeps its running number; its reading
    // 37 / 100 shows as 0.37 and its time second as 10 + 37 % 50 = 47.
    EXPECT_THAT(std::vector<std::string>(second.begin() + 6, second.end()),
                testing::ElementsAre("print 1100,1600 Arial 12 [ 37 ]",
                                     "print 2100,1600 Arial 12 [DP25.3\xC2\xB0" "C 45.5%]",
                                     "print 5100,1600 Arial 12 [0.37]",
                                     "print 6600,1600 Arial 12 [m/s]",
                                     "print 7600,1600 Arial 12 [2024-01-05\\13:45:47]",
                                     "print 3953,16000 Arial 12 [Page 2   (2024-01-05)]"));
}

TEST_F(DataReport, AFullStorePrintsThirteenHundredEightyNinePages)
{
    storeUniformSamples(SampleCapacity);
    RecordingPrinter printer;
    ASSERT_TRUE(printDataReport(printer));
    const auto breaks = std::count_if(printer.ops.begin(), printer.ops.end(),
                                      [](const RecordingPrinter::Op& op) { return op.what == "page"; });
    // Pages are breaks plus one; with 36 samples a page and 32 on the last, these expectations
    // hold for 1388 × 36 + 32 = 50000 samples.
    EXPECT_EQ(breaks + 1, 1389);
    const auto lastBreak = std::find_if(printer.ops.rbegin(), printer.ops.rend(),
                                        [](const RecordingPrinter::Op& op) { return op.what == "page"; });
    // The reverse search finds the last break, and base() points just past it, so this slice holds
    // only the last page's operations.
    const auto last = printed(Ops(lastBreak.base(), printer.ops.end()));
    EXPECT_EQ(last.size(), 6u + 32 * 5 + 1);
    EXPECT_EQ(last.back(), "print 3953,16000 Arial 12 [Page 1389   (2024-01-05)]");
}

// Forwards to a recording printer and counts what is still asked of it after
// the first refusal.
class StopWatchingPrinter : public Printer {
public:
    explicit StopWatchingPrinter(RecordingPrinter& inner) : p_(inner) {}
    int callsAfterFailure = 0;

    bool setPaperSize(int c) override { return seen(p_.setPaperSize(c)); }
    bool setOrientation(int c) override { return seen(p_.setOrientation(c)); }
    bool setFontName(const std::string& n) override { return seen(p_.setFontName(n)); }
    bool setFontSize(double s) override { return seen(p_.setFontSize(s)); }
    bool setFontBold(bool b) override { return seen(p_.setFontBold(b)); }
    bool setPosition(int x, int y) override { return seen(p_.setPosition(x, y)); }
    bool printLine(const std::string& t) override { return seen(p_.printLine(t)); }
    bool pageWidth(int& w) override { return seen(p_.pageWidth(w)); }
    bool newPage() override { return seen(p_.newPage()); }
    bool setLineStyle(LineStyle s) override { return seen(p_.setLineStyle(s)); }
    bool line(int a, int b, int c, int d) override { return seen(p_.line(a, b, c, d)); }
    bool setFillSolid() override { return seen(p_.setFillSolid()); }
    bool circle(int x, int y, int r) override { return seen(p_.circle(x, y, r)); }
    bool endDocument() override { return seen(p_.endDocument()); }

private:
    // A call is counted only when an earlier one already failed, so the refused call itself is not
    // counted; failed_ latches on the first false and the result passes back unchanged.
    bool seen(bool ok)
    {
        if (failed_)
            ++callsAfterFailure;
        failed_ = failed_ || !ok;
        return ok;
    }
    // A reference, so the wrapped recorder must outlive this wrapper; the test reads its
    // operations afterwards.
    RecordingPrinter& p_;
    bool failed_ = false;
};

TEST_F(DataReport, StopsAtTheFirstRefusedOperation)
{
    storeUniformSamples(37);
    RecordingPrinter complete;
    ASSERT_TRUE(printDataReport(complete));
    const int total = int(complete.ops.size());
    // Gives the 1-based position of the first operation named what at or after index from, or 0 if
    // there is none; from 40 passes the head and heading operations, so the print found is in a
    // sample line.
    auto indexOf = [&](const std::string& what, int from = 0) {
        for (int i = from; i < total; ++i)
            if (complete.ops[std::size_t(i)].what == what)
                return i + 1; // operations count from 1
        return 0;
    };

    // The paper, a sample line, the page width, the page break, the end.
    for (int failing : {1, indexOf("print", 40), indexOf("width"), indexOf("page"), total}) {
        SCOPED_TRACE(failing);
        RecordingPrinter recording;
        recording.failFrom(failing);
        StopWatchingPrinter printer(recording);
        EXPECT_FALSE(printDataReport(printer));
        // Only the operations before the refused one are recorded, so the report asked for nothing
        // past it.
        EXPECT_EQ(int(recording.ops.size()), failing - 1);
        // No call after the refusal shows that the report returned at the first false instead of
        // carrying on.
        EXPECT_EQ(printer.callsAfterFailure, 0);
    }
}

} // namespace
