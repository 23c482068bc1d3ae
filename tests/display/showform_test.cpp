#include "display/showform.h"

#include "display/chartpictures.h"
#include "display/display.h"
#include "display/showpictures.h"
#include "storefill.h"
#include "support/scopedregional.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

bool samePicture(const QPixmap& a, const QPixmap& b) { return a.toImage() == b.toImage(); }

// The live display on a main-window-sized parent, as the program shows it.
class ShowFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        restoreStartState();
        parent = std::make_unique<QWidget>();
        parent->resize(938, 640);
        form = new ShowForm(parent.get());
        parent->show();
    }
    void TearDown() override
    {
        if (QWidget* grabber = QWidget::mouseGrabber())
            grabber->releaseMouse();
        parent.reset();
    }

    static void move(QWidget* w, QPointF at)
    {
        QMouseEvent event(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
    // A move over the chart, in pixels of its inner area.
    void hover(double x, double y) { move(form->Picture1, QPointF(x, y) + form->Picture1->innerOrigin()); }

    // Stores samples one by one as reception does: panel, then page.
    void receive(const std::vector<double>& values, const std::optional<std::string>& function = "VEL")
    {
        for (double v : values) {
            storeValues({v});
            showSample(Samples[SampleCount], function);
            followLastPage();
        }
    }

    std::unique_ptr<QWidget> parent;
    ShowForm* form = nullptr;
    ScopedRegional regional{"."};
};

TEST_F(ShowFormTest, PanelPlacedAndControlsAtTheirPixelPositions)
{
    EXPECT_EQ(showForm(), form);
    EXPECT_EQ(form->geometry(), QRect(0, 40, 500, 600));
    const std::pair<QWidget*, QRect> controls[] = {
        {form->Label5, {64, 48, 369, 113}},    {form->Label4, {16, 56, 441, 97}},
        {form->Label2, {0, 24, 297, 41}},      {form->rangelabel, {272, 24, 225, 33}},
        {form->Label3, {432, 112, 89, 17}},    {form->Label1, {96, 51, 57, 17}},
        {form->TextMIN, {64, 240, 113, 19}},   {form->TextMAX, {216, 240, 113, 19}},
        {form->Command1, {336, 240, 65, 20}},  {form->Label9, {24, 560, 41, 17}},
        {form->Label14, {72, 560, 209, 17}},   {form->Label13, {264, 560, 49, 17}},
        {form->Label15, {304, 560, 185, 17}},  {form->Label8[8], {16, 264, 17, 17}},
        {form->Combo1, {40, 264, 73, 21}},     {form->Picture1, {40, 296, 409, 249}},
        {form->Label7[0], {40, 544, 57, 17}},  {form->Label7[1], {240, 544, 57, 17}},
        {form->Label7[2], {400, 544, 49, 17}}, {form->Image1, {452, 336, 42, 42}},
        {form->Image2, {452, 384, 42, 42}},    {form->Image3, {452, 432, 42, 42}},
        {form->Picture2, {120, 264, 60, 21}},  {form->Picture3, {184, 264, 60, 21}},
        {form->Picture4, {248, 264, 60, 21}},  {form->Picture5, {312, 264, 60, 21}},
        {form->Picture6, {376, 264, 60, 21}},  {form->Shapeline[0], {111, 192, 4, 17}},
        {form->Shapeline[3], {351, 192, 4, 17}},
    };
    for (const auto& [w, rect] : controls)
        EXPECT_EQ(w->geometry(), rect) << w->metaObject()->className() << " at " << rect.x() << "," << rect.y();

    // Inside the chart: the value box and the cursor line, in the inner area.
    EXPECT_EQ(form->Picture1->innerSize(), QSize(405, 245));
    EXPECT_EQ(form->Label12->geometry(), QRect(32, 96, 99, 26));
    EXPECT_EQ(form->Line1->line(), QLine(272, 0, 272, 248));

    // Bar segments: x = 72 + 8i, tall at the tens, middle at the fives.
    EXPECT_EQ(form->Lineshow[0]->line(), QLine(72, 168, 72, 184));
    EXPECT_EQ(form->Lineshow[5]->line(), QLine(112, 168, 112, 180));
    EXPECT_EQ(form->Lineshow[7]->line(), QLine(128, 168, 128, 176));
    EXPECT_EQ(form->Lineshow[40]->line(), QLine(392, 168, 392, 184));
    EXPECT_EQ(form->LineHH->line(), QLine(50, 173, 64, 173));
    const int captionLefts[5] = {69, 148, 228, 307, 387};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(form->labelline[k]->pos(), QPoint(captionLefts[k], 192));
}

TEST_F(ShowFormTest, StartStateOfflineWithCaptionsFontsAndColours)
{
    auto shown = [](QWidget* w) { return !w->isHidden(); };
    EXPECT_TRUE(shown(form->Label5));
    EXPECT_EQ(form->Label5->text(), "OFFLINE");
    EXPECT_EQ(form->Label5->font().pixelSize(), 96);
    EXPECT_TRUE(form->Label5->font().bold());
    EXPECT_EQ(form->Label5->palette().color(QPalette::WindowText), QColor(192, 0, 0));
    EXPECT_EQ(form->Label2->palette().color(QPalette::WindowText), QColor(255, 255, 0));
    EXPECT_EQ(form->Label4->text(), "0.0000");
    EXPECT_EQ(form->Label3->text(), "UNIT");
    for (QWidget* w : {(QWidget*)form->Label4, (QWidget*)form->Label2, (QWidget*)form->Label3, (QWidget*)form->LineHH,
                       (QWidget*)form->Label12, (QWidget*)form->Line1})
        EXPECT_FALSE(shown(w));
    for (QWidget* w : {(QWidget*)form->rangelabel, (QWidget*)form->Label1, (QWidget*)form->Label10,
                       (QWidget*)form->TextMIN, (QWidget*)form->Label11, (QWidget*)form->TextMAX,
                       (QWidget*)form->Command1, (QWidget*)form->Label9, (QWidget*)form->Label13})
        EXPECT_TRUE(shown(w));
    EXPECT_EQ(form->TextMIN->text(), "0");
    EXPECT_EQ(form->TextMAX->text(), "0");
    EXPECT_EQ(form->Label10->text(), "MIN:");
    EXPECT_EQ(form->Command1->text(), "RESET");
    for (auto* l : form->Lineshow)
        EXPECT_FALSE(shown(l));
    for (auto* l : form->labelline)
        EXPECT_FALSE(shown(l));
    for (auto* s : form->Shapeline)
        EXPECT_FALSE(shown(s));
    EXPECT_EQ(form->Label7[0]->text(), "1");
    EXPECT_EQ(form->Label7[1]->text(), "50");
    EXPECT_EQ(form->Label7[2]->text(), "100");
    EXPECT_EQ(form->Label7[2]->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(form->Picture2->toolTip(), "first page");
    EXPECT_EQ(form->Picture3->toolTip(), "previous page");
    EXPECT_EQ(form->Picture4->toolTip(), "last page");
    EXPECT_EQ(form->Picture5->toolTip(), "next page");
    EXPECT_EQ(form->Picture6->toolTip(), "last page");
    EXPECT_TRUE(samePicture(form->Picture2->picture(), pageButtonPicture(1)));
    EXPECT_TRUE(samePicture(form->Image2->picture(), scaleButtonPicture(2)));
    EXPECT_TRUE(samePicture(form->Image3->picture(), scaleButtonPicture(4)));
}

TEST_F(ShowFormTest, LoadFillsTheListMovesTheAxisLabelsAndAgreesOnForty)
{
    ASSERT_EQ(form->Combo1->count(), 9);
    const char* steps[] = {"4000", "2000", "1000", "400", "200", "100", "40", "20", "10"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(form->Combo1->itemText(i), steps[i]);
    EXPECT_TRUE(form->Combo1->isEditable());
    EXPECT_EQ(form->Combo1->currentText(), "40");
    EXPECT_EQ(YScale, 40);
    const char* captions[] = {"40", "30", "20", "10", "-10", "-20", "-30", "-40"};
    const int tops[] = {313, 339, 364, 389, 439, 464, 489, 514}; // 4700 .. 7710 twips
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(form->Label8[k]->text(), captions[k]);
        EXPECT_EQ(form->Label8[k]->geometry(), QRect(0, tops[k], 41, 17));
    }
    EXPECT_EQ(form->Label6->geometry(), QRect(24, 413, 9, 17));
}

TEST_F(ShowFormTest, ShowSampleWritesThePanelAndWidensMinMax)
{
    showOnlineState();
    struct Step {
        double value;
        std::optional<std::string> function;
        const char* min;
        const char* max;
        const char* range;
    };
    const Step steps[] = {
        {12.5, "VEL", "12.5", "12.5", "VEL"},
        {9.8, "FLOW", "9.8", "12.5", "FLOW"},
        {14.1, std::nullopt, "9.8", "14.1", "FLOW"}, // no function: keeps the last one
        {9.8, "VEL", "9.8", "14.1", "VEL"},
    };
    for (const Step& s : steps) {
        storeValues({s.value}, "m3/h");
        showSample(Samples[SampleCount], s.function);
        EXPECT_EQ(form->TextMIN->text(), s.min) << s.value;
        EXPECT_EQ(form->TextMAX->text(), s.max) << s.value;
        EXPECT_EQ(form->rangelabel->text(), s.range) << s.value;
    }
    EXPECT_EQ(form->Label2->text(), "T4");
    EXPECT_EQ(form->Label3->text(), "m3/h");
    EXPECT_EQ(form->Label4->text(), "4v");
    EXPECT_EQ(form->labelline[4]->text(), "40");
}

TEST_F(ShowFormTest, BarShowsSegmentsUpToTheReadingAndKeepsThemAbove)
{
    showOnlineState(); // the full bar until the first sample
    auto lit = [&] {
        int n = 0;
        while (n < 41 && !form->Lineshow[n]->isHidden())
            ++n;
        for (int i = n; i < 41; ++i)
            EXPECT_TRUE(form->Lineshow[i]->isHidden()) << "segment " << i;
        return n;
    };
    EXPECT_EQ(lit(), 41);
    const std::pair<double, int> readings[] = {{0, 1}, {0.5, 1}, {1.5, 3}, {2.5, 3}, {41, 3}, {40.5, 41}, {99, 41},
                                               {12, 13}};
    for (auto [value, segments] : readings) {
        storeValues({value});
        showSample(Samples[SampleCount], "VEL");
        EXPECT_EQ(lit(), segments) << value;
        EXPECT_TRUE(form->LineHH->isHidden());
    }
    SampleRecord negative = Samples[SampleCount];
    negative.value = -2;
    showSample(negative, std::nullopt);
    EXPECT_FALSE(form->LineHH->isHidden());
    EXPECT_EQ(lit(), 3);
}

TEST_F(ShowFormTest, ResetButtonShowsZeroUntilTheNextSample)
{
    receive({12.5, 14});
    QTest::mouseClick(form->Command1, Qt::LeftButton);
    EXPECT_EQ(form->TextMIN->text(), "0");
    EXPECT_EQ(form->TextMAX->text(), "0");
    EXPECT_TRUE(MinMaxUnset);
    receive({20});
    EXPECT_EQ(form->TextMIN->text(), "20");
    EXPECT_EQ(form->TextMAX->text(), "20");
}

TEST_F(ShowFormTest, AReadingOfFiftyThousandKeepsTheExtremes)
{
    QTest::mouseClick(form->Command1, Qt::LeftButton);
    receive({100, 50000, 10});
    EXPECT_EQ(form->TextMIN->text(), "10");
    EXPECT_EQ(form->TextMAX->text(), "50000");
}

TEST_F(ShowFormTest, OnlineAndOfflineStatesSwitchVisibilityOnly)
{
    receive({3.5});
    showOnlineState();
    EXPECT_TRUE(form->Label5->isHidden());
    for (QWidget* w : {(QWidget*)form->Label2, (QWidget*)form->rangelabel, (QWidget*)form->Label3,
                       (QWidget*)form->Label4, (QWidget*)form->Label1, (QWidget*)form->Command1})
        EXPECT_FALSE(w->isHidden());
    for (int i = 0; i < 41; ++i)
        EXPECT_FALSE(form->Lineshow[i]->isHidden());
    for (auto* s : form->Shapeline)
        EXPECT_FALSE(s->isHidden());

    showOfflineState();
    EXPECT_FALSE(form->Label5->isHidden());
    for (QWidget* w : {(QWidget*)form->Label2, (QWidget*)form->rangelabel, (QWidget*)form->Label3,
                       (QWidget*)form->Label4, (QWidget*)form->Label1, (QWidget*)form->LineHH})
        EXPECT_TRUE(w->isHidden());
    for (auto* l : form->labelline)
        EXPECT_TRUE(l->isHidden());
    for (auto* l : form->Lineshow)
        EXPECT_TRUE(l->isHidden());
    // The min/max row stays with its texts, and the captions survive hiding.
    EXPECT_FALSE(form->TextMIN->isHidden());
    EXPECT_EQ(form->TextMIN->text(), "3.5");
    EXPECT_EQ(form->Label4->text(), "1v");

    showOnlineState();
    EXPECT_EQ(form->Label4->text(), "1v");
    // The annunciators and symbols never show, in any state.
    for (QWidget* w : {(QWidget*)form->Label16, (QWidget*)form->Label17, (QWidget*)form->Label18,
                       (QWidget*)form->Label19, (QWidget*)form->Label20, (QWidget*)form->Label21,
                       (QWidget*)form->Label22, (QWidget*)form->Label23, (QWidget*)form->Label24,
                       (QWidget*)form->Picture7, (QWidget*)form->Picture8})
        EXPECT_TRUE(w->isHidden());
    EXPECT_EQ(form->Label18->text(), "AUTO");
}

TEST_F(ShowFormTest, PickFromTheListAppliesTheScaleTextFromCodeDoesNot)
{
    form->setScaleText("10"); // from code: nothing runs
    EXPECT_EQ(YScale, 40);
    EXPECT_EQ(form->Label8[0]->text(), "40");
    // Typing a list value and Enter is no pick either.
    form->Combo1->setFocus();
    form->Combo1->lineEdit()->setText("400");
    QTest::keyClick(form->Combo1->lineEdit(), Qt::Key_Return);
    QTest::keyClick(form->Combo1, Qt::Key_Enter);
    EXPECT_EQ(YScale, 40);
    EXPECT_EQ(form->Combo1->currentText(), "400");
    form->setScaleText("10");

    // A pick with the keyboard: the entry before "10" is "20".
    QTest::keyClick(form->Combo1, Qt::Key_Up);
    EXPECT_EQ(form->Combo1->currentText(), "20");
    EXPECT_EQ(YScale, 20);
    EXPECT_EQ(form->Label8[1]->text(), "15");

    // A pick with the mouse from the open list.
    form->Combo1->showPopup();
    QAbstractItemView* list = form->Combo1->view();
    const QRect entry = list->visualRect(form->Combo1->model()->index(8, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
    EXPECT_EQ(form->Combo1->currentText(), "10");
    EXPECT_EQ(YScale, 10);
    const char* captions[] = {"10", "7.5", "5", "2.5", "-2.5", "-5", "-7.5", "-10"};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(form->Label8[k]->text(), captions[k]);
}

TEST_F(ShowFormTest, StepButtonsMoveAlongTheListAndDoNothingAtTheEnds)
{
    QTest::mouseClick(form->Image2, Qt::LeftButton);
    EXPECT_EQ(form->Combo1->currentText(), "20");
    EXPECT_EQ(YScale, 20);
    EXPECT_EQ(form->Label8[7]->text(), "-20");
    QTest::mouseClick(form->Image3, Qt::LeftButton);
    QTest::mouseClick(form->Image3, Qt::LeftButton);
    EXPECT_EQ(form->Combo1->currentText(), "100");
    EXPECT_EQ(YScale, 100);

    struct End {
        const char* text;
        PictureButton* button;
    };
    for (const End& end : {End{"4000", form->Image3}, End{"10", form->Image2}}) {
        form->setScaleText(end.text);
        const int scale = YScale;
        const int drawings = form->Picture1->drawingCount();
        QTest::mouseClick(end.button, Qt::LeftButton);
        EXPECT_EQ(form->Combo1->currentText(), end.text);
        EXPECT_EQ(YScale, scale);
        EXPECT_EQ(form->Picture1->drawingCount(), drawings) << end.text;
    }

    // A typed text stays; the live chart takes the 400 row.
    form->setScaleText("50");
    const int drawings = form->Picture1->drawingCount();
    QTest::mouseClick(form->Image2, Qt::LeftButton);
    EXPECT_EQ(form->Combo1->currentText(), "50");
    EXPECT_EQ(YScale, 400);
    EXPECT_EQ(form->Label8[0]->text(), "400");
    EXPECT_EQ(form->Picture1->drawingCount(), drawings + 1);
}

TEST_F(ShowFormTest, StepButtonsShowPressPictures)
{
    struct Press {
        PictureButton* button;
        int down, up;
    };
    for (const Press& p : {Press{form->Image2, 3, 2}, Press{form->Image3, 1, 4}}) {
        QTest::mousePress(p.button, Qt::RightButton); // any button swaps the picture
        EXPECT_TRUE(samePicture(p.button->picture(), scaleButtonPicture(p.down)));
        QTest::mouseRelease(p.button, Qt::RightButton);
        EXPECT_TRUE(samePicture(p.button->picture(), scaleButtonPicture(p.up)));
    }
    EXPECT_EQ(form->Combo1->currentText(), "40"); // the right button clicks nothing
}

TEST_F(ShowFormTest, ApplyingAScaleFromTheGraphWindowSetsTextAndChart)
{
    applyScaleToLiveDisplay("1000");
    EXPECT_EQ(liveScaleText(), "1000");
    EXPECT_EQ(YScale, 1000);
    EXPECT_EQ(form->Label8[1]->text(), "750");
    applyScaleToLiveDisplay("123");
    EXPECT_EQ(liveScaleText(), "123");
    EXPECT_EQ(YScale, 400);
}

TEST_F(ShowFormTest, HoverReadsThePointUnderThePointerWithoutRedrawing)
{
    receive({12.5, 3, 7});
    const int drawings = form->Picture1->drawingCount();

    hover(4, 50); // c = 1
    EXPECT_EQ(QWidget::mouseGrabber(), form->Picture1);
    EXPECT_FALSE(form->Line1->isHidden());
    EXPECT_FALSE(form->Label12->isHidden());
    EXPECT_EQ(form->Line1->line(), QLine(4, 0, 4, 248));
    EXPECT_EQ(form->Label12->pos(), QPoint(7, 53));
    EXPECT_EQ(form->Label12->text(), "1vm/s");
    EXPECT_EQ(form->Label14->text(), "T1");
    EXPECT_EQ(form->Label15->text(), "day\\1");

    hover(9.9, 60); // c = 2
    EXPECT_EQ(form->Label12->text(), "2vm/s");
    hover(12, 60); // c = 3, the last point and newest sample
    EXPECT_EQ(form->Label12->text(), "3vm/s");
    EXPECT_EQ(form->Label14->text(), "T3");
    EXPECT_EQ(form->Label15->text(), "day\\3");
    hover(16, 60); // c = 4, beyond the page: an empty box
    EXPECT_FALSE(form->Label12->isHidden());
    EXPECT_EQ(form->Label12->text(), "");
    EXPECT_EQ(form->Label14->text(), "");
    EXPECT_EQ(form->Label15->text(), "");

    hover(400, 240); // the box stops at the right and bottom edges
    EXPECT_EQ(form->Label12->pos(), QPoint(405 - 99, 245 - 26));

    hover(4, 50);
    hover(-1, 50); // the first move outside hides all and lets go
    EXPECT_TRUE(form->Line1->isHidden());
    EXPECT_TRUE(form->Label12->isHidden());
    EXPECT_EQ(form->Label12->text(), "");
    EXPECT_EQ(form->Label14->text(), "");
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    form->grab(); // paint requests copy the drawing
    EXPECT_EQ(form->Picture1->drawingCount(), drawings);
}

TEST_F(ShowFormTest, HoverOverAnEmptyChartShowsAnEmptyBox)
{
    hover(4, 50);
    EXPECT_FALSE(form->Line1->isHidden());
    EXPECT_FALSE(form->Label12->isHidden());
    EXPECT_EQ(form->Label12->text(), "");
    EXPECT_EQ(form->Label14->text(), "");
}

TEST_F(ShowFormTest, ChartPixelsShowTheDrawnPage)
{
    receive({0, 40});
    const QImage image = form->Picture1->grab().toImage();
    const QPoint origin = form->Picture1->innerOrigin();
    EXPECT_EQ(image.pixelColor(origin + QPoint(4, 123)), QColor(255, 0, 0)); // first dot, on the zero line
    EXPECT_EQ(image.pixelColor(origin + QPoint(8, 23)), QColor(255, 0, 0));  // 40 at full scale 40
    EXPECT_EQ(image.pixelColor(origin + QPoint(200, 123)), QColor(0, 0, 0)); // zero line
    EXPECT_EQ(image.pixelColor(origin + QPoint(201, 60)), QColor(224, 224, 224));
}

TEST_F(ShowFormTest, PageButtonsRunThePageOperationsAndCaptions)
{
    receive(std::vector<double>(250, 1.0));
    EXPECT_EQ(form->Label7[0]->text(), "201");
    EXPECT_EQ(form->Label7[1]->text(), "250");
    EXPECT_EQ(form->Label7[2]->text(), "300");

    QTest::mouseClick(form->Picture2, Qt::LeftButton);
    EXPECT_EQ(form->Label7[0]->text(), "1");
    EXPECT_EQ(form->Label7[2]->text(), "100");
    EXPECT_TRUE(PageHeld);
    EXPECT_EQ(PlotPoints[100].sample_no, 100);

    // Held: new samples change neither captions nor chart.
    const int drawings = form->Picture1->drawingCount();
    receive({5});
    EXPECT_EQ(form->Label7[0]->text(), "1");
    EXPECT_EQ(form->Picture1->drawingCount(), drawings);

    QTest::mouseClick(form->Picture5, Qt::LeftButton);
    EXPECT_EQ(form->Label7[0]->text(), "101");
    QTest::mouseClick(form->Picture3, Qt::LeftButton);
    EXPECT_EQ(form->Label7[0]->text(), "1");
    QTest::mouseClick(form->Picture3, Qt::LeftButton); // on the first page: nothing
    EXPECT_EQ(form->Picture1->drawingCount(), drawings + 2);
    QTest::mouseClick(form->Picture4, Qt::LeftButton);
    EXPECT_EQ(form->Label7[0]->text(), "201");
    EXPECT_EQ(PageLength, 51);
    EXPECT_FALSE(PageHeld);
    QTest::mouseClick(form->Picture2, Qt::LeftButton);
    QTest::mouseClick(form->Picture6, Qt::LeftButton);
    EXPECT_EQ(form->Label7[1]->text(), "250");
    EXPECT_FALSE(PageHeld);
}

TEST_F(ShowFormTest, PageButtonHighlightsWhileThePointerIsOverIt)
{
    PictureButton* buttons[5] = {form->Picture2, form->Picture3, form->Picture4, form->Picture5, form->Picture6};
    for (int b = 0; b < 5; ++b) {
        move(buttons[b], QPointF(60, 21)); // the edges are inside
        EXPECT_TRUE(samePicture(buttons[b]->picture(), pageButtonPicture(b + 6))) << b;
        EXPECT_EQ(QWidget::mouseGrabber(), buttons[b]);
        move(buttons[b], QPointF(61, 10));
        EXPECT_TRUE(samePicture(buttons[b]->picture(), pageButtonPicture(b + 1))) << b;
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }
}

TEST_F(ShowFormTest, ClearedStoreRedrawsTheEmptyChartAndTheNextSampleStartsAtOne)
{
    receive(std::vector<double>(350, 2.0));
    SampleCount = 0;
    PageHeld = false;
    refreshLiveChart();
    EXPECT_EQ(form->Label7[0]->text(), "301");
    hover(8, 20);
    EXPECT_EQ(form->Label12->text(), "");
    hover(8, 250); // out again, so the clicks reach the buttons
    ASSERT_EQ(QWidget::mouseGrabber(), nullptr);
    const int drawings = form->Picture1->drawingCount();
    QTest::mouseClick(form->Picture2, Qt::LeftButton);
    QTest::mouseClick(form->Picture6, Qt::LeftButton);
    EXPECT_EQ(form->Label7[0]->text(), "301");
    EXPECT_EQ(form->Picture1->drawingCount(), drawings);
    receive({1});
    EXPECT_EQ(form->Label7[0]->text(), "1");
    EXPECT_EQ(form->Label7[2]->text(), "100");
}

TEST(ShowFormAccessor, NoneWithoutTheWindow)
{
    EXPECT_EQ(showForm(), nullptr);
    restoreStartState();
    storeValues({1, 2});
    followLastPage(); // the page still moves without the window
    EXPECT_EQ(PageLength, 2);
    EXPECT_EQ(liveScaleText(), "40");
}

} // namespace
