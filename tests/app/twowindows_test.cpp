// The live display and the graph window together: a scale picked in either
// list reaches both, and the page buttons of either window move one page.

#include "display/display.h"
#include "display/showform.h"
#include "graph/graph.h"
#include "graph/graphform.h"
#include "platform/ui/dialogs.h"
#include "platform/print/printer.h"
#include "platform/print/qtprinter.h"
#include "store/store.h"
#include "support/scopedregional.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QFontMetrics>
#include <QImage>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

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

    // The middle row of the red pixels in a column of a chart's picture
    // (the dot there, radius 2); -1 when there are none.
    static long redDotRow(const QPixmap& picture, int x)
    {
        const QImage image = picture.toImage();
        long sum = 0, count = 0;
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) == QColor(255, 0, 0)) {
                sum += y;
                ++count;
            }
        return count ? std::lround(double(sum) / count) : -1;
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

// Wherever a chart is drawn, its Y labels name the scale its curve is drawn
// with: a value v stands at the height where the labels put v. Each case ends
// with both charts painted as the window system paints them.
TEST_F(TwoWindows, YLabelsNameTheScaleTheCurveIsDrawnWith)
{
    const double reading = 7.3; // on the chart at every scale of the cases
    struct Case {
        const char* what;
        std::function<void(ShowForm*, GraphForm*)> act;
    };
    const Case cases[] = {
        {"123 typed in the graph window and a step",
         [](ShowForm*, GraphForm* g) {
             g->Combo1->setEditText("123");
             g->Image3_Click();
         }},
        {"50 typed in the live display and a step",
         [](ShowForm* s, GraphForm*) {
             s->setScaleText("50");
             s->Image2_Click();
         }},
        {"50 typed in the live display, then the graph window opened again",
         [](ShowForm* s, GraphForm*) {
             s->setScaleText("50");
             s->Image1_Click();
         }},
        {"10 picked in the graph window",
         [](ShowForm*, GraphForm* g) {
             g->Combo1->setEditText("10");
             g->Combo1_Click();
         }},
        {"2000 picked in the live display",
         [](ShowForm* s, GraphForm*) {
             s->setScaleText("2000");
             s->Combo1_Click();
         }},
        {"abc typed in the live display and a step",
         [](ShowForm* s, GraphForm*) {
             s->setScaleText("abc");
             s->Image3_Click();
         }},
    };
    appendSample("T", std::string("m/s"), reading, "7.3", "t");
    followLastPage();
    for (const Case& c : cases) {
        c.act(show_, graph_);
        QApplication::processEvents();
        // What the window system shows: the row of the one red dot, and the
        // labels beside the chart once it has painted.
        const long graphRow = redDotRow(graph_->Picture1->grab(), 7);
        const double graphTop = graph_->Label8[0]->text().toDouble();
        ASSERT_NE(graphTop, 0) << c.what;
        EXPECT_EQ(graphRow, std::lround(247 - reading * 216 / graphTop)) << c.what;
        for (int k = 1; k < 17; ++k) {
            if (k != 8) {
                EXPECT_EQ(graph_->Label8[k]->text().toDouble(), graphTop * (8 - k) / 8) << c.what << " " << k;
            }
        }

        const QPoint origin = show_->Picture1->innerOrigin();
        const long liveRow = redDotRow(show_->Picture1->grab(), 4 + origin.x()) - origin.y();
        const double liveTop = show_->Label8[0]->text().toDouble();
        ASSERT_NE(liveTop, 0) << c.what;
        EXPECT_EQ(liveRow, std::lround(123 - reading * 100 / liveTop)) << c.what;
        const double quarters[8] = {4, 3, 2, 1, -1, -2, -3, -4};
        for (int k = 1; k < 8; ++k) {
            EXPECT_EQ(show_->Label8[k]->text().toDouble(), liveTop * quarters[k] / 4) << c.what << " " << k;
        }
    }
}

// The printed report's texts name the scale its curve is printed with, also
// right after a typed scale that the live display replaced.
TEST_F(TwoWindows, PrintedTextsNameTheScaleOfThePrintedCurve)
{
    auto printer = std::make_shared<RecordingPrinter>();
    setPrinterFactory([printer] { return printer; });
    storeSamples(3);
    graph_->Combo1->setEditText("123");
    graph_->Image3_Click();
    graph_->Command1_Click();
    setPrinterFactory(nullptr);
    std::vector<std::string> texts;
    for (const auto& op : printer->ops)
        if (op.what == "print" && op.y >= 2834 && op.y <= 9458 && op.x < 3000)
            texts.push_back(op.text);
    ASSERT_EQ(texts.size(), 17u);
    EXPECT_EQ(texts.front(), std::to_string(YScale));
    EXPECT_EQ(texts.back(), "-" + std::to_string(YScale));
}

// A label shows the whole number it holds, sign and digits, inside the window
// and clear of the chart.
TEST_F(TwoWindows, YLabelsShowTheirWholeText)
{
    auto fitsWhole = [](QLabel* l) {
        const QFontMetrics m(l->font());
        return std::max(m.horizontalAdvance(l->text()), m.boundingRect(l->text()).right() + 1)
               <= l->contentsRect().width();
    };
    // 123 in the graph window; and a scale of seven digits reaching the live
    // display through the graph window (typed there, then stepped here).
    graph_->Combo1->setEditText("123");
    graph_->Combo1_Clicktwo();
    graph_->Picture1->grab();
    for (int k : {1, 9, 15, 16}) {
        QLabel* l = graph_->Label8[k];
        EXPECT_TRUE(fitsWhole(l)) << l->text().toStdString();
        EXPECT_GE(l->x(), 0);
        EXPECT_LE(l->geometry().right(), graph_->Picture1->x() - 1); // beside the chart
    }
    EXPECT_EQ(graph_->Label8[15]->text(), "-107.625");

    show_->setScaleText("4321765");
    show_->Image2_Click();
    show_->Picture1->grab();
    graph_->Picture1->grab();
    EXPECT_EQ(YScale, 4321765);
    for (int k = 0; k < 8; ++k) {
        QLabel* l = show_->Label8[k];
        EXPECT_TRUE(fitsWhole(l)) << l->text().toStdString();
        EXPECT_EQ(l->x(), 0); // already at the window's edge: the text shrinks
        EXPECT_EQ(l->width(), 41);
    }
    EXPECT_EQ(show_->Label8[7]->text(), "-4321765");
    for (int k : {0, 1, 15, 16}) {
        EXPECT_TRUE(fitsWhole(graph_->Label8[k])) << graph_->Label8[k]->text().toStdString();
    }
    EXPECT_EQ(graph_->Label8[1]->text(), "3781544.375");

    // Back on a list value the labels are as laid out again.
    show_->setScaleText("40");
    show_->Combo1_Click();
    graph_->Picture1->grab();
    EXPECT_EQ(graph_->Label8[1]->font(), graph_->Label8[2]->font());
    EXPECT_EQ(graph_->Label8[1]->width(), graph_->Label8[2]->width());
}

// A typed 123 in the live display and a step, with the graph window open:
// both windows and the printed sheet show the 123 labels whole, beside a
// curve drawn on 123. With BREVANTI_SHOT_DIR set the two windows and the
// sheet are kept there (typed_live.png, typed_graph.png, typed_report.pdf).
TEST_F(TwoWindows, TypedScaleOnBothScreensAndOnPaper)
{
    for (int n = 1; n <= 160; ++n) {
        appendSample("T", std::string("m/s"), 100 * std::sin(n / 9.0), std::to_string(n), "t");
        followLastPage();
    }
    show_->setScaleText("123");
    show_->Image2_Click();
    QApplication::processEvents();
    const QImage live = show_->grab().toImage();
    const QImage graph = graph_->grab().toImage();
    EXPECT_EQ(YScale, 123);
    EXPECT_EQ(show_->Label8[1]->text(), "92.25");
    EXPECT_EQ(graph_->Label8[15]->text(), "-107.625");

    QTemporaryDir dir;
    const char* shots = std::getenv("BREVANTI_SHOT_DIR");
    const QString out = shots ? QString::fromLocal8Bit(shots) : dir.path();
    const QString pdf = QDir(out).filePath(QStringLiteral("typed_report.pdf"));
    QFile::remove(pdf);
    setPrinterFactory([pdf] { return std::make_shared<QtPrinter>(pdf); });
    installScriptedDialogs();
    graph_->Command1_Click();
    setPrinterFactory(nullptr);
    setDialogs(nullptr);
    EXPECT_GT(QFileInfo(pdf).size(), 0);
    if (shots) {
        EXPECT_TRUE(live.save(QDir(out).filePath(QStringLiteral("typed_live.png"))));
        EXPECT_TRUE(graph.save(QDir(out).filePath(QStringLiteral("typed_graph.png"))));
    }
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
