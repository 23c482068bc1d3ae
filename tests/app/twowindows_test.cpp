// The live display and the graph window together: a scale picked in either
// list reaches both, and the page buttons of either window move one page.

#include "display/display.h"
#include "display/showform.h"
#include "graph/graph.h"
#include "graph/graphform.h"
#include "store/store.h"
#include "support/scopedregional.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class TwoWindows : public testing::Test {
protected:
    void SetUp() override
    {
        restoreStartState();
        show_ = new ShowForm();
        show_->show();
        show_->Image1_Click();
        graph_ = graphForm();
    }
    void TearDown() override
    {
        closeGraphWindow();
        delete show_;
        restoreStartState();
    }

    void storeSamples(int n)
    {
        for (int i = 1; i <= n; ++i) {
            appendSample(" 20\u00B0C 50%", std::string("m/s"), i % 40, std::to_string(i % 40), "d\\t");
            followLastPage();
        }
    }

    static QStringList captions(QLabel* const* labels, int n)
    {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << labels[i]->text();
        return out;
    }

    ScopedRegional point_{"."};
    ShowForm* show_ = nullptr;
    GraphForm* graph_ = nullptr;
};

TEST_F(TwoWindows, OpeningTheGraphWindowTakesTheLiveScale)
{
    ASSERT_NE(graph_, nullptr);
    EXPECT_TRUE(graphWindowVisible());
    EXPECT_EQ(graph_->Combo1->currentText(), "40");
    EXPECT_EQ(YScale, 40);
    EXPECT_EQ(graph_->Label8[0]->text(), "40");
    EXPECT_EQ(graph_->Label8[1]->text(), "35");
}

TEST_F(TwoWindows, PickInEitherListAppliesToBoth)
{
    show_->Combo1->setCurrentText("10");
    show_->Combo1_Click();
    EXPECT_EQ(YScale, 10);
    EXPECT_EQ(graph_->Combo1->currentText(), "10");
    EXPECT_EQ(graph_->Label8[1]->text(), "8.75");
    EXPECT_EQ(show_->Label8[1]->text(), "7.5");

    graph_->Combo1->setCurrentText("2000");
    graph_->Combo1_Click();
    EXPECT_EQ(YScale, 2000);
    EXPECT_EQ(show_->Combo1->currentText(), "2000");
    EXPECT_EQ(show_->Label8[0]->text(), "2000");
    EXPECT_EQ(graph_->Label8[16]->text(), "-2000");
}

TEST_F(TwoWindows, StepButtonsOfTheGraphWindowStepBothLists)
{
    graph_->Image3_Click(); // 40 -> 100
    EXPECT_EQ(show_->Combo1->currentText(), "100");
    EXPECT_EQ(YScale, 100);
    show_->Image2_Click(); // 100 -> 40
    EXPECT_EQ(graph_->Combo1->currentText(), "40");
    EXPECT_EQ(YScale, 40);
}

TEST_F(TwoWindows, TypedScaleInTheGraphWindowEndsAtTheLiveTable)
{
    // The graph window takes 123 for itself; the live display knows only its
    // nine values and sets 400, which the graph chart uses from its next redraw.
    graph_->Combo1->setCurrentText("123");
    graph_->Image3_Click();
    EXPECT_EQ(graph_->Label8[1]->text(), "107.625");
    EXPECT_EQ(show_->Label8[0]->text(), "400");
    EXPECT_EQ(YScale, 400);
}

TEST_F(TwoWindows, PageButtonsOfEitherWindowMoveTheSamePage)
{
    storeSamples(250);
    EXPECT_EQ(captions(show_->Label7, 3), QStringList({"201", "250", "300"}));
    EXPECT_EQ(captions(graph_->numlabel1, 3), QStringList({"201", "250", "300"}));

    graph_->imgbtnfirst->clicked();
    EXPECT_EQ(PageFirst, 1);
    EXPECT_TRUE(PageHeld);
    EXPECT_EQ(captions(show_->Label7, 3), QStringList({"1", "50", "100"}));
    EXPECT_EQ(captions(graph_->numlabel1, 3), QStringList({"1", "50", "100"}));

    show_->pageButton_Click(3); // Picture5, next page
    EXPECT_EQ(PageFirst, 101);
    EXPECT_EQ(captions(graph_->numlabel1, 3), QStringList({"101", "150", "200"}));

    graph_->imgbtnright->clicked(); // reaches the last page: following again
    EXPECT_EQ(PageFirst, 201);
    EXPECT_EQ(PageLength, 50);
    EXPECT_FALSE(PageHeld);
    EXPECT_EQ(captions(show_->Label7, 3), QStringList({"201", "250", "300"}));
}

TEST_F(TwoWindows, ClosedGraphWindowIsLeftAlone)
{
    storeSamples(120);
    closeGraphWindow();
    EXPECT_FALSE(graphWindowVisible());
    show_->pageButton_Click(0); // first page
    EXPECT_EQ(PageFirst, 1);
    EXPECT_EQ(captions(show_->Label7, 3), QStringList({"1", "50", "100"}));
    EXPECT_EQ(YScale, 40);
}

// Typed text is kept as typed in both lists: no completion to a longer list
// value, and Enter is no pick.
TEST_F(TwoWindows, TypedTextIsNeitherCompletedNorPicked)
{
    show_->Combo1->lineEdit()->clear();
    QTest::keyClicks(show_->Combo1->lineEdit(), "40");
    EXPECT_EQ(show_->Combo1->currentText(), "40");
    show_->Image2_Click(); // one step smaller than 40
    EXPECT_EQ(show_->Combo1->currentText(), "20");
    EXPECT_EQ(YScale, 20);

    graph_->Combo1->lineEdit()->clear();
    QTest::keyClicks(graph_->Combo1->lineEdit(), "10");
    QTest::keyClick(graph_->Combo1->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(graph_->Combo1->currentText(), "10");
    EXPECT_EQ(YScale, 20);
    EXPECT_EQ(show_->Combo1->currentText(), "20");

    // Nor is focus leaving a list whose text names another entry.
    show_->activateWindow();
    show_->Combo1->setFocus();
    show_->Combo1->lineEdit()->clear();
    QTest::keyClicks(show_->Combo1->lineEdit(), "100");
    show_->TextMIN->setFocus();
    QTest::qWait(20);
    EXPECT_EQ(show_->Combo1->currentText(), "100");
    EXPECT_EQ(YScale, 20);
    EXPECT_EQ(show_->Label8[0]->text(), "20");
}

} // namespace
