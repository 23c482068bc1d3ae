#include "graph/graphform.h"

#include "fakewindows.h"
#include "graph/graph.h"
#include "graphstate.h"
#include "platform/ui/dialogs.h"
#include "platform/print/printer.h"

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Counts the paint requests that reach the chart.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

class GraphWindow : public testing::Test {
protected:
    void SetUp() override { resetFakeWindows(); }
    void TearDown() override
    {
        closeGraphWindow();
        setPrinterFactory(nullptr);
        setDialogs(nullptr);
        resetFakeWindows();
    }

    // Opens the window and waits until it paints, as the live display's graph
    // button does it.
    GraphForm& open()
    {
        openGraphWindow();
        GraphForm* f = graphForm();
        EXPECT_NE(f, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
        f->Picture1->installEventFilter(&counter_);
        settle();
        return *f;
    }

    // Lets queued paints happen, then starts counting afresh.
    void settle()
    {
        QApplication::processEvents();
        counter_.paints = 0;
    }
    int paintsSinceSettled()
    {
        QApplication::processEvents();
        return counter_.paints;
    }

    static Strings axisCaptions(GraphForm& f)
    {
        Strings s;
        for (int k = 0; k < 17; ++k)
            s.push_back((k == 8 ? f.Label6 : f.Label8[k])->text().toStdString());
        return s;
    }
    static Strings pageCaptions(GraphForm& f)
    {
        return {f.numlabel1[0]->text().toStdString(), f.numlabel1[1]->text().toStdString(),
                f.numlabel1[2]->text().toStdString()};
    }
    static Strings row(int scale)
    {
        if (scale == 40)
            return {"40", "35", "30", "25", "20", "15", "10", "5", "0", "-5", "-10", "-15", "-20", "-25", "-30", "-35", "-40"};
        if (scale == 100)
            return {"100", "87.5", "75", "62.5", "50", "37.5", "25", "12.5", "0",
                    "-12.5", "-25", "-37.5", "-50", "-62.5", "-75", "-87.5", "-100"};
        if (scale == 10)
            return {"10", "8.75", "7.5", "6.25", "5", "3.75", "2.5", "1.25", "0",
                    "-1.25", "-2.5", "-3.75", "-5", "-6.25", "-7.5", "-8.75", "-10"};
        if (scale == 123)
            return {"123", "107.625", "92.25", "76.875", "61.5", "46.125", "30.75", "15.375", "0",
                    "-15.375", "-30.75", "-46.125", "-61.5", "-76.875", "-92.25", "-107.625", "-123"};
        ADD_FAILURE() << "no row for " << scale;
        return {};
    }

    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5)); }

    static void move(QWidget* w, QPointF at)
    {
        QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }

    GraphState state_;
    PaintCounter counter_;
};

// The frame, title bar included, is centred, not the client area: with a
// 30-pixel title bar the window goes 15 pixels higher than its client area
// alone would.
TEST(GraphWindowPlace, FrameIsCentredOnTheAvailableArea)
{
    const QRect available(0, 0, 1280, 1000);
    const QSize client(812, 562);
    EXPECT_EQ(centredFramePosition(available, client, QMargins()), QPoint(234, 219));
    const QPoint at = centredFramePosition(available, client, QMargins(4, 30, 4, 4));
    EXPECT_EQ(at, QPoint(230, 202));
    const QRect frame(at, client.grownBy(QMargins(4, 30, 4, 4)));
    EXPECT_EQ(frame.center(), available.center());
}

TEST_F(GraphWindow, OpensAsAFixedWindowWithTheLiveScaleAndThePageCaptions)
{
    EXPECT_FALSE(graphWindowVisible());
    EXPECT_EQ(graphForm(), nullptr); // asking never creates it
    GraphState::fill(205, [](int) { return 0.0; });
    GraphState::lastPage();
    fakeWindows().liveScale = "100";

    GraphForm& f = open();
    EXPECT_TRUE(graphWindowVisible());
    EXPECT_TRUE(f.isWindow());
    EXPECT_EQ(f.windowTitle(), "Graph");
    // A plain top-level window: a tool window would be kept above the others.
    EXPECT_EQ(f.windowFlags() & Qt::WindowType_Mask, Qt::Window);
    EXPECT_EQ(f.parentWidget(), nullptr);
    EXPECT_FALSE(f.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(f.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(f.size(), QSize(812, 562));
    EXPECT_EQ(f.minimumSize(), f.maximumSize());
    EXPECT_EQ(f.palette().color(QPalette::Window), QColor(192, 192, 192));
    // Centred, frame included; a screen narrower than the window (the
    // offscreen one) keeps it from going further left than the screen allows.
    const QRect screen = f.screen()->availableGeometry();
    const QRect frame = f.frameGeometry();
    EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), 1);
    if (frame.width() <= screen.width()) {
        EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1);
    }

    QStringList list;
    for (int i = 0; i < f.Combo1->count(); ++i)
        list << f.Combo1->itemText(i);
    EXPECT_EQ(list, QStringList({"4000", "2000", "1000", "400", "200", "100", "40", "20", "10"}));
    EXPECT_EQ(f.Combo1->currentText(), "100");
    EXPECT_EQ(YScale, 100);
    EXPECT_EQ(axisCaptions(f), row(100));
    EXPECT_EQ(f.Label8[8]->text(), "Y:");
    EXPECT_EQ(pageCaptions(f), (Strings{"201", "250", "300"}));
    for (QLabel* box : {f.Label1, f.Label2, f.Label3}) {
        EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(box->text(), "0000");
    }
    EXPECT_FALSE(f.Line1->isVisible());
    EXPECT_EQ(f.Picture1->geometry(), QRect(56, 40, 707, 496));
    EXPECT_TRUE(fakeWindows().calls.empty()); // opening passes nothing back
}

TEST_F(GraphWindow, OpeningAgainKeepsTheSameWindowAndAppliesTheLiveScale)
{
    GraphForm& f = open();
    YScale = 7;
    fakeWindows().liveScale = "10";
    openGraphWindow();
    EXPECT_EQ(graphForm(), &f);
    EXPECT_EQ(YScale, 10);
    EXPECT_EQ(axisCaptions(f), row(10));
}

TEST_F(GraphWindow, ClosingDestroysItChangesNoSharedStateAndReopeningStartsAfresh)
{
    GraphState::fill(150, [](int n) { return double(n); });
    GraphState::lastPage();
    GraphForm* f = &open();
    click(f->Image3); // "40" -> "100"
    ASSERT_EQ(axisCaptions(*f), row(100));
    f->Picture1_MouseMove(10, 10);
    const PlotPoint kept = PlotPoints[3];

    QPointer<GraphForm> closed = f;
    EXPECT_TRUE(f->close());
    EXPECT_EQ(graphForm(), nullptr);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    EXPECT_FALSE(graphWindowVisible());
    EXPECT_EQ(YScale, 100);
    EXPECT_EQ(PageFirst, 101);
    EXPECT_EQ(PageLength, 50);
    EXPECT_EQ(PlotPoints[3].sample_no, kept.sample_no);
    EXPECT_EQ(PlotPoints[3].y, kept.y);

    // A live text that is no scale leaves the scale as it is: once the new
    // window has painted, its Y captions name that scale (its curve's).
    fakeWindows().liveScale = "abc";
    f = &open();
    EXPECT_EQ(f->Combo1->currentText(), "abc");
    EXPECT_EQ(axisCaptions(*f), row(100));
    EXPECT_EQ(YScale, 100);
    EXPECT_EQ(pageCaptions(*f), (Strings{"101", "150", "200"}));
    EXPECT_FALSE(f->Label2->isVisible());
    EXPECT_EQ(f->Label2->text(), "0000");
    EXPECT_EQ(f->Image3->pixmap().toImage().pixelColor(0, 0), fakeScaleButtonColour(4));
}

TEST_F(GraphWindow, OpeningRightAfterClosingMakesANewWindow)
{
    QPointer<GraphForm> closed = &open();
    closed->close(); // deleted only when the event loop runs
    openGraphWindow();
    EXPECT_NE(graphForm(), closed.data());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    ASSERT_NE(graphForm(), nullptr);
    EXPECT_TRUE(graphWindowVisible());
}

TEST_F(GraphWindow, PickFromTheListAppliesHereThenToTheLiveDisplay)
{
    GraphForm& f = open();
    f.Combo1->setCurrentIndex(6); // "40", as a pick would have left it
    QTest::keyClick(f.Combo1, Qt::Key_Down);
    EXPECT_EQ(f.Combo1->currentText(), "20");
    EXPECT_EQ(YScale, 20);
    EXPECT_EQ(axisCaptions(f)[1], "17.5");
    EXPECT_EQ(fakeWindows().calls, Strings{"applyScaleToLiveDisplay 20"});
    EXPECT_GT(paintsSinceSettled(), 0);
}

TEST_F(GraphWindow, ScaleFromTheLiveDisplayIsAppliedWithoutEcho)
{
    GraphForm& f = open();
    applyScaleToGraphWindow("10");
    EXPECT_EQ(f.Combo1->currentText(), "10");
    EXPECT_EQ(YScale, 10);
    EXPECT_EQ(axisCaptions(f), row(10));
    EXPECT_TRUE(fakeWindows().calls.empty());
    EXPECT_GT(paintsSinceSettled(), 0);

    // Typed in the live display: a number is taken as it is.
    applyScaleToGraphWindow("123");
    EXPECT_EQ(YScale, 123);
    EXPECT_EQ(axisCaptions(f), row(123));
}

TEST_F(GraphWindow, ScaleFromTheLiveDisplayWhileClosedChangesNothing)
{
    applyScaleToGraphWindow("10");
    graphShowPage();
    EXPECT_EQ(graphForm(), nullptr);
    EXPECT_EQ(YScale, 400);
}

TEST_F(GraphWindow, ScaleStepsMoveAlongTheListAndPassTheScaleOn)
{
    GraphForm& f = open();
    const struct {
        const char* text;
        bool larger;
        const char* after;
        int scale;
    } cases[] = {
        {"40", true, "100", 100},  {"40", false, "20", 20}, {"1000", true, "2000", 2000},
        {"20", false, "10", 10},   {"123", true, "123", 123},
    };
    for (const auto& c : cases) {
        resetFakeWindows();
        f.Combo1->setEditText(c.text);
        settle();
        click(c.larger ? f.Image3 : f.Image2);
        EXPECT_EQ(f.Combo1->currentText(), c.after) << c.text;
        EXPECT_EQ(YScale, c.scale) << c.text;
        EXPECT_EQ(fakeWindows().calls, Strings{std::string("applyScaleToLiveDisplay ") + c.after}) << c.text;
        EXPECT_GT(paintsSinceSettled(), 0) << c.text;
    }
    EXPECT_EQ(axisCaptions(f), row(123));
}

TEST_F(GraphWindow, StepsAtTheEndsAndTextsThatAreNoScaleChangeNothing)
{
    GraphForm& f = open();
    const struct {
        const char* text;
        bool larger;
    } cases[] = {{"4000", true}, {"10", false}, {"abc", true}, {"abc", false}, {"0", true}, {"0.4", false}, {"", true}};
    for (const auto& c : cases) {
        applyScaleToGraphWindow("100");
        resetFakeWindows();
        f.Combo1->setEditText(c.text);
        settle();
        click(c.larger ? f.Image3 : f.Image2);
        EXPECT_EQ(f.Combo1->currentText(), c.text);
        EXPECT_EQ(YScale, 100) << c.text;
        EXPECT_EQ(axisCaptions(f), row(100)) << c.text;
        EXPECT_TRUE(fakeWindows().calls.empty()) << c.text;
        EXPECT_EQ(paintsSinceSettled(), 0) << c.text;
    }
    // Nor does the live display's text of that kind.
    applyScaleToGraphWindow("abc");
    EXPECT_EQ(YScale, 100);
    EXPECT_EQ(axisCaptions(f), row(100));
}

TEST_F(GraphWindow, PictureButtonsSwapPicturesAndRunTheirOperation)
{
    GraphForm& f = open();
    const struct {
        GraphPictureButton* button;
        QColor released, pressed;
        const char* call;
    } cases[] = {
        {f.imgbtnfirst, fakePageButtonColour(1), fakePageButtonColour(6), "goFirstPage"},
        {f.imgbtnleft, fakePageButtonColour(2), fakePageButtonColour(7), "goPreviousPage"},
        {f.imgbtncenter, fakePageButtonColour(3), fakePageButtonColour(8), "goLastPage"},
        {f.imgbtnright, fakePageButtonColour(4), fakePageButtonColour(9), "goNextPage"},
        {f.imgbtnend, fakePageButtonColour(5), fakePageButtonColour(10), "goLastPage"},
        {f.Image2, fakeScaleButtonColour(2), fakeScaleButtonColour(3), "applyScaleToLiveDisplay 20"},
        {f.Image3, fakeScaleButtonColour(4), fakeScaleButtonColour(1), "applyScaleToLiveDisplay 40"},
    };
    auto shows = [](GraphPictureButton* b) { return b->pixmap().toImage().pixelColor(0, 0); };
    for (const auto& c : cases) {
        resetFakeWindows();
        EXPECT_EQ(shows(c.button), c.released) << c.call;
        QTest::mousePress(c.button, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(shows(c.button), c.pressed) << c.call;
        EXPECT_TRUE(fakeWindows().calls.empty()) << c.call;
        QTest::mouseRelease(c.button, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(shows(c.button), c.released) << c.call;
        EXPECT_EQ(fakeWindows().calls, Strings{c.call});
    }
    // Released away from the button: the picture returns, no click.
    resetFakeWindows();
    QTest::mousePress(f.imgbtnfirst, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(f.imgbtnfirst, Qt::LeftButton, {}, QPoint(200, 5));
    EXPECT_EQ(shows(f.imgbtnfirst), fakePageButtonColour(1));
    EXPECT_TRUE(fakeWindows().calls.empty());
}

TEST_F(GraphWindow, ShowingAPageSetsTheCaptionsAndRedrawsTheChart)
{
    GraphForm& f = open();
    GraphState::fill(250, [](int n) { return double(n % 5); });
    PageFirst = 101;
    PageLength = 100;
    YScale = 40;
    graphShowPage();
    EXPECT_EQ(pageCaptions(f), (Strings{"101", "150", "200"}));
    EXPECT_EQ(PlotPoints[100].sample_no, 200); // written at once, for the hover
    EXPECT_EQ(PlotPoints[100].y, 247);
    EXPECT_GT(paintsSinceSettled(), 0);
}

TEST_F(GraphWindow, HoverShowsTheSampleUnderThePointerAndHidesOutside)
{
    GraphState::fill(5, [](int n) { return double(n); });
    GraphState::lastPage();
    GraphForm& f = open(); // its paint wrote the points of the page

    move(f.Picture1, QPointF(10.5, 100)); // slot 2
    EXPECT_EQ(QWidget::mouseGrabber(), f.Picture1);
    for (QWidget* w : std::initializer_list<QWidget*>{f.Line1, f.Label1, f.Label2, f.Label3})
        EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(f.Label2->text(), "2m/s");
    EXPECT_EQ(f.Label1->text(), "T2");
    EXPECT_EQ(f.Label3->text(), "time2");
    EXPECT_EQ(f.Label2->pos(), QPoint(10, 103));
    EXPECT_EQ(f.Label1->pos(), QPoint(10, 0));
    EXPECT_EQ(f.Label3->pos(), QPoint(10, 468));
    EXPECT_EQ(f.Line1->geometry(), QRect(10, 0, 1, 496));

    move(f.Picture1, QPointF(35, 100)); // slot 5, the last point and newest sample
    EXPECT_EQ(f.Label2->text(), "5m/s");
    EXPECT_EQ(f.Label1->text(), "T5");
    EXPECT_EQ(f.Label3->text(), "time5");

    const struct {
        double x;
    } empties[] = {{3.5}, {42}, {300}}; // slot 0, just beyond the page, far beyond it
    for (const auto& c : empties) {
        move(f.Picture1, QPointF(c.x, 100));
        EXPECT_TRUE(f.Label2->isVisible()) << c.x;
        EXPECT_EQ(f.Label2->text(), "") << c.x;
        EXPECT_EQ(f.Label1->text(), "") << c.x;
        EXPECT_EQ(f.Label3->text(), "") << c.x;
    }

    // Near the bottom right corner every box stops at the edges.
    move(f.Picture1, QPointF(700, 490));
    EXPECT_EQ(f.Label1->pos(), QPoint(707 - 211, 0));
    EXPECT_EQ(f.Label2->pos(), QPoint(707 - 99, 496 - 26));
    EXPECT_EQ(f.Label3->pos(), QPoint(707 - 211, 468));
    EXPECT_EQ(f.Line1->x(), 700);

    move(f.Picture1, QPointF(708, 100));
    for (QWidget* w : std::initializer_list<QWidget*>{f.Line1, f.Label1, f.Label2, f.Label3})
        EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(f.Label2->text(), "");
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(GraphWindow, PrintSendsTheShownTextsAndTheClockToThePrinter)
{
    auto printer = std::make_shared<RecordingPrinter>();
    setPrinterFactory([printer] { return printer; });
    ScriptedDialogs& d = installScriptedDialogs();
    GraphState::fill(205, [](int) { return 0.0; });
    GraphState::lastPage();
    GraphForm& f = open();
    applyScaleToGraphWindow("123");

    click(f.Command1);
    EXPECT_TRUE(d.shown.empty());
    Strings printed;
    for (const auto& op : printer->ops)
        if (op.what == "print")
            printed.push_back(op.text);
    Strings expected{"Brevanti Graph Report"};
    for (const auto& s : row(123))
        expected.push_back(s);
    expected.insert(expected.end(), {"201", "250", "300", "2024-01-05 13:45:10"});
    EXPECT_EQ(printed, expected);
    ASSERT_FALSE(printer->ops.empty());
    EXPECT_EQ(printer->ops.back().what, "end");
}

TEST_F(GraphWindow, PrintWithoutAPrinterSaysPrinterError)
{
    ScriptedDialogs& d = installScriptedDialogs();
    GraphForm& f = open();
    click(f.Command1);
    ASSERT_EQ(d.shown.size(), 1u);
    EXPECT_EQ(d.shown[0].kind, ScriptedDialogs::Shown::Message);
    EXPECT_EQ(d.shown[0].text, "printer error!");
    EXPECT_EQ(d.shown[0].title, "Brevanti");
}

} // namespace
