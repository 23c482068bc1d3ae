#include "display/showform.h"

#include "display/chartpage.h"
#include "display/chartpictures.h"
#include "display/display.h"
#include "display/livechart.h"
#include "display/readingpanel.h"
#include "display/scalesteps.h"
#include "display/showpictures.h"
#include "graph/graph.h"
#include "meter/numbertext.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/picklist.h"
#include "platform/ui/qtbridge.h"
#include "platform/draw/twips.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <initializer_list>

namespace {

ShowForm* theShowForm = nullptr;

constexpr VbColour DarkRed = 0x000000C0;
constexpr VbColour CursorBlue = 0x00C00000;

// Y-axis labels as laid out, before the load moves them down to their grid
// lines, and how far the load moves each (twips).
constexpr int YLabelTops[8] = {4680, 5040, 5400, 5760, 6480, 6840, 7200, 7680};
constexpr int YLabelMoves[8] = {20, 50, 55, 80, 100, 120, 130, 30};
constexpr int Label6Top = 6120;
constexpr int Label6Move = 80;

QFont sansSerif(double points, bool bold = false) { return vbFont(QStringLiteral("MS Sans Serif"), points, bold); }
QFont YLabelFont() { return sansSerif(8.25, true); }

// A label with a transparent background; colours and fonts as laid out.
QLabel* makeLabel(QWidget* parent, const QString& caption, const QFont& font, VbColour colour,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop)
{
    auto* label = new QLabel(caption, parent);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, toQColor(colour));
    label->setPalette(pal);
    label->setAlignment(alignment);
    label->setMargin(0);
    label->setIndent(0);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A label of a fixed box; like the window system's labels it wraps at spaces.
QLabel* boxLabel(QWidget* parent, QRect box, const QString& caption, const QFont& font, VbColour colour,
                 Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop)
{
    QLabel* label = makeLabel(parent, caption, font, colour, alignment);
    label->setWordWrap(true);
    label->setGeometry(box);
    return label;
}

// A label sized to its text.
QLabel* textLabel(QWidget* parent, int left, int top, const QString& caption, const QFont& font, VbColour colour)
{
    QLabel* label = makeLabel(parent, caption, font, colour);
    label->move(twipsToPixels(left), twipsToPixels(top));
    label->adjustSize();
    return label;
}

QLabel* annunciator(QWidget* parent, int left, int top, const QString& caption)
{
    QLabel* label = textLabel(parent, left, top, caption, sansSerif(9.75, true), VbWhite);
    label->setAutoFillBackground(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, toQColor(VbBlack));
    label->setPalette(pal);
    label->hide();
    return label;
}

} // namespace

ShowForm* showForm() { return theShowForm; }

ShowForm::ShowForm(QWidget* parent) : QWidget(parent)
{
    theShowForm = this;
    setObjectName(QStringLiteral("ShowForm"));
    if (!parent)
        setWindowFlags(Qt::FramelessWindowHint);
    // Placed first; the chart's own load steps follow.
    setGeometry(0, 40, 500, 600);
    setFixedSize(500, 600);
    buildReadingPanel();
    buildChart();
    buildPageButtons();
    makeAccessible();
    load();
}

ShowForm::~ShowForm()
{
    if (theShowForm == this)
        theShowForm = nullptr;
}

void ShowForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, showFormBackground());
}

void ShowForm::buildReadingPanel()
{
    Label5 = boxLabel(this, twipsRect(960, 720, 5535, 1695), QStringLiteral("OFFLINE"),
                      vbFont(QStringLiteral("Franklin Gothic Book"), 72, true), DarkRed);
    Label4 = boxLabel(this, twipsRect(240, 840, 6615, 1455), QStringLiteral("0.0000"),
                      vbFont(QStringLiteral("Arial"), 72), SysWindowText, Qt::AlignHCenter | Qt::AlignTop);
    Label4->hide();
    Label2 = boxLabel(this, twipsRect(0, 360, 4455, 615), QString(), sansSerif(13.5), VbYellow);
    Label2->hide();
    rangelabel = boxLabel(this, twipsRect(4080, 360, 3375, 495), QString(), sansSerif(13.5), VbYellow);
    Label3 = boxLabel(this, twipsRect(6480, 1680, 1335, 255), QStringLiteral("UNIT"), sansSerif(9.75, true), VbBlack);
    Label3->hide();
    Label1 = boxLabel(this, twipsRect(1440, 765, 855, 255), QString(), sansSerif(9.75), VbBlack);

    for (int i = 0; i < BarSegments; ++i) {
        const int bottom = i % 10 == 0 ? 2760 : i % 5 == 0 ? 2700 : 2640;
        const int x = twipsToPixels(1080 + 120 * i);
        Lineshow[i] = new LineControl(this, QLine(x, twipsToPixels(2520), x, twipsToPixels(bottom)), 2, SysWindowText);
        Lineshow[i]->hide();
    }
    LineHH = new LineControl(this, QLine(twipsToPixels(750), twipsToPixels(2600), twipsToPixels(960), twipsToPixels(2600)),
                             2, SysWindowText);
    LineHH->hide();
    const int captionLefts[5] = {1035, 2220, 3420, 4605, 5805};
    const char* captions[5] = {"0", "10", "20", "30", "40"};
    for (int k = 0; k < 5; ++k) {
        labelline[k] = textLabel(this, captionLefts[k], 2880, QString::fromLatin1(captions[k]), sansSerif(8.25),
                                 SysWindowText);
        labelline[k]->hide();
    }
    const int dotLefts[4] = {1665, 2865, 4065, 5265};
    for (int k = 0; k < 4; ++k) {
        Shapeline[k] = new ShapeControl(this, twipsRect(dotLefts[k], 2880, 60, 255), SysWindowText);
        Shapeline[k]->hide();
    }

    Label10 = textLabel(this, 480, 3645, QStringLiteral("MIN:"), sansSerif(9.75), VbBlack);
    TextMIN = new QLineEdit(QStringLiteral("0"), this);
    TextMIN->setGeometry(twipsRect(960, 3600, 1695, 285));
    TextMIN->setFont(sansSerif(8.25));
    Label11 = textLabel(this, 2760, 3645, QStringLiteral("MAX:"), sansSerif(9.75), VbBlack);
    TextMAX = new QLineEdit(QStringLiteral("0"), this);
    TextMAX->setGeometry(twipsRect(3240, 3600, 1695, 285));
    TextMAX->setFont(sansSerif(8.25));
    // The program writes the two boxes; they take the focus only when clicked,
    // never passed on (CONNECT disables its button and Qt would move the focus
    // into the next box with its text selected).
    TextMIN->setFocusPolicy(Qt::ClickFocus);
    TextMAX->setFocusPolicy(Qt::ClickFocus);
    Command1 = new QPushButton(QStringLiteral("RESET"), this);
    Command1->setGeometry(twipsRect(5040, 3600, 975, 300));
    Command1->setFont(vbFont(QStringLiteral("MS Serif"), 9.75));
    connect(Command1, &QPushButton::clicked, this, [this] { resetMinMax(); });

    Label9 = boxLabel(this, twipsRect(360, 8400, 615, 255), QStringLiteral("T_RH:"), sansSerif(9.75), VbBlack);
    Label14 = boxLabel(this, twipsRect(1080, 8400, 3135, 255), QString(), sansSerif(9.75), VbBlack);
    Label13 = boxLabel(this, twipsRect(3960, 8400, 735, 255), QStringLiteral("TIME:"), sansSerif(9.75), VbBlack);
    Label15 = boxLabel(this, twipsRect(4560, 8400, 2775, 255), QString(), sansSerif(9.75), VbBlack);

    // The meter's other annunciators and symbols: they exist but never show.
    Label16 = annunciator(this, 480, 3180, QStringLiteral("DC"));
    Label17 = annunciator(this, 960, 3180, QStringLiteral("AC"));
    Label18 = annunciator(this, 1440, 3180, QStringLiteral("AUTO"));
    Label19 = annunciator(this, 2160, 3180, QStringLiteral("HOLD"));
    Label20 = annunciator(this, 2880, 3180, QStringLiteral("MAX"));
    Label21 = annunciator(this, 3480, 3180, QStringLiteral("MIN"));
    Label22 = annunciator(this, 4080, 3180, QStringLiteral("REL"));
    Label23 = annunciator(this, 4680, 3180, QStringLiteral("Pmax"));
    Label24 = annunciator(this, 5400, 3180, QStringLiteral("Pmin"));
    Picture7 = new QLabel(this);
    Picture7->setGeometry(twipsRect(6120, 3180, 450, 225));
    Picture7->setPixmap(diodePicture());
    Picture7->hide();
    Picture8 = new QLabel(this);
    Picture8->setGeometry(twipsRect(6720, 3180, 450, 225));
    Picture8->setPixmap(beeperPicture());
    Picture8->hide();
}

void ShowForm::buildChart()
{
    Label8[8] = boxLabel(this, twipsRect(240, 3960, 255, 255), QStringLiteral("Y:"), sansSerif(9.75, true), VbBlack);
    Combo1 = new QComboBox(this);
    makePickOnlyList(Combo1);
    Combo1->setGeometry(twipsRect(600, 3960, 1095, 315));
    Combo1->setFont(sansSerif(8.25));
    Combo1->setEditText(QStringLiteral("40"));
    // Only a pick from the list; a text set from code raises nothing, and
    // neither does Enter after typing (Qt would take it as a pick).
    connect(Combo1, &QComboBox::activated, this, [this] { Combo1_Click(); });

    Picture1 = new ChartPicture(this, twipsRect(600, 4440, 6135, 3735), VbChartBack);
    Picture1->paint = [this](DrawingSurface& surface) { Picture1_Paint(surface); };
    Picture1->onMouseMove = [this](double x, double y) { Picture1_MouseMove(x, y); };
    Picture1->onLeave = [this] {
        hideHoverReadout();
        if (QWidget::mouseGrabber() == Picture1)
            Picture1->releaseMouse();
    };
    Picture1->onKey = [this](int key) { return Picture1_Key(key); };
    Picture1->onFocusOut = [this] { hideHoverReadout(); };

    Label12 = boxLabel(Picture1->area(), twipsRect(480, 1440, 1485, 390), QStringLiteral("0000"), sansSerif(13.5),
                       VbBlack);
    Label12->setWordWrap(false);
    Label12->setFrameShape(QFrame::Box);
    Label12->setLineWidth(1);
    Label12->setAutoFillBackground(true);
    {
        QPalette pal = Label12->palette();
        pal.setColor(QPalette::Window, toQColor(SysWindowBackground));
        Label12->setPalette(pal);
    }
    Label12->hide();
    const int cursorX = twipsToPixels(4080);
    Line1 = new LineControl(Picture1->area(), QLine(cursorX, 0, cursorX, twipsToPixels(3720)), 1, CursorBlue,
                            LineStyle::Dotted);
    Line1->hide();

    const char* yCaptions[8] = {"40", "30", "20", "10", "-10", "-20", "-30", "-40"};
    for (int k = 0; k < 8; ++k)
        Label8[k] = boxLabel(this, twipsRect(0, YLabelTops[k], 615, 255), QString::fromLatin1(yCaptions[k]),
                             YLabelFont(), VbBlack, Qt::AlignHCenter | Qt::AlignTop);
    Label6 = boxLabel(this, twipsRect(360, Label6Top, 135, 255), QStringLiteral("0"), sansSerif(8.25, true), VbBlack);

    const int xLefts[3] = {600, 3600, 6000};
    const int xWidths[3] = {855, 855, 735};
    const char* xCaptions[3] = {"1", "50", "100"};
    for (int k = 0; k < 3; ++k)
        Label7[k] = boxLabel(this, twipsRect(xLefts[k], 8160, xWidths[k], 255), QString::fromLatin1(xCaptions[k]),
                             sansSerif(8.25, true), VbBlack,
                             (k == 2 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);

    Image1 = new PictureButton(this, twipsRect(6780, 5040, 630, 630), true);
    Image1->setPicture(magnifierPicture());
    Image1->setCursor(buttonPointer());
    Image1->onClick = [this] { Image1_Click(); };

    Image2 = new PictureButton(this, twipsRect(6780, 5760, 630, 630), true);
    Image2->setPicture(scaleButtonPicture(2));
    Image2->setCursor(buttonPointer());
    Image2->onMouseDown = [this] { Image2_MouseDown(); };
    Image2->onMouseUp = [this] { Image2_MouseUp(); };
    Image2->onClick = [this] { Image2_Click(); };

    Image3 = new PictureButton(this, twipsRect(6780, 6480, 630, 630), true);
    Image3->setPicture(scaleButtonPicture(4));
    Image3->setCursor(buttonPointer());
    Image3->onMouseDown = [this] { Image3_MouseDown(); };
    Image3->onMouseUp = [this] { Image3_MouseUp(); };
    Image3->onClick = [this] { Image3_Click(); };
}

void ShowForm::buildPageButtons()
{
    const int lefts[5] = {1800, 2760, 3720, 4680, 5640};
    const char* tips[5] = {"first page", "previous page", "last page", "next page", "last page"};
    PictureButton** buttons[5] = {&Picture2, &Picture3, &Picture4, &Picture5, &Picture6};
    for (int b = 0; b < 5; ++b) {
        auto* button = new PictureButton(this, twipsRect(lefts[b], 3960, 900, 315), false);
        button->setPicture(pageButtonPicture(b + 1));
        button->setToolTip(QString::fromLatin1(tips[b]));
        button->setCursor(buttonPointer());
        button->onMouseMove = [this, b](double x, double y) { pageButton_MouseMove(b, x, y); };
        button->onLeave = [this, b] {
            PictureButton* self = pageButton(b);
            self->setPicture(pageButtonPicture(b + 1));
            if (QWidget::mouseGrabber() == self)
                self->releaseMouse();
        };
        button->onClick = [this, b] { pageButton_Click(b); };
        *buttons[b] = button;
    }
}

void ShowForm::makeAccessible()
{
    // The reading panel and the bar are drawn by many labels and lines; each
    // is read as one text from a place of its own that draws nothing.
    readingArea_ = new QWidget(this);
    readingArea_->setGeometry(twipsRect(0, 360, 7455, 1935));
    readingArea_->setAttribute(Qt::WA_TransparentForMouseEvents);
    describeAccessibly(readingArea_, {QAccessible::StaticText, [this] { return readingText(); }, {}, {}, {}});
    barArea_ = new QWidget(this);
    barArea_->setGeometry(twipsRect(750, 2520, 5400, 615));
    barArea_->setAttribute(Qt::WA_TransparentForMouseEvents);
    describeAccessibly(barArea_, {QAccessible::Graphic, [] { return QStringLiteral("bar graph"); },
                                  [this] { return barText(); }, {}, {}});
    for (QWidget* w : std::initializer_list<QWidget*>{Label5, Label4, Label2, rangelabel, Label3, Label1, LineHH,
                                                      Label10, Label11, Label6, Picture7, Picture8})
        hideFromAccessibility(w);
    for (QWidget* w : Lineshow)
        hideFromAccessibility(w);
    for (QWidget* w : labelline)
        hideFromAccessibility(w);
    for (QWidget* w : Shapeline)
        hideFromAccessibility(w);
    for (int k = 0; k < 8; ++k)
        hideFromAccessibility(Label8[k]);
    for (QWidget* w : Label7)
        hideFromAccessibility(w);
    for (QWidget* w : std::initializer_list<QWidget*>{Label16, Label17, Label18, Label19, Label20, Label21, Label22,
                                                      Label23, Label24})
        hideFromAccessibility(w);

    TextMIN->setAccessibleName(QStringLiteral("MIN"));
    TextMAX->setAccessibleName(QStringLiteral("MAX"));
    clickOnEnter(Command1);
    // Windows reads a list by its name; AT-SPI by its text, with the caption
    // that labels it.
    Combo1->setAccessibleName(QStringLiteral("Y"));
    Label8[8]->setBuddy(Combo1);
    describeAccessibly(Picture1, {QAccessible::Chart, [] { return QStringLiteral("chart"); },
                                  [this] { return chartDescription(); },
                                  [this] { return chartReadout(); }, {}});

    struct Button {
        PictureButton* button;
        const char* name;
        std::function<void()> press;
        // What tells it from another button of its name.
        const char* description = nullptr;
    };
    // The middle page button is read by its tool tip, as the last one is (both
    // show the newest sample's page); its description says where that is.
    const Button buttons[] = {
        {Image1, "graph window", [this] { Image1_Click(); }},
        {Image2, "scale down", [this] { Image2_Click(); }},
        {Image3, "scale up", [this] { Image3_Click(); }},
        {Picture2, "first page", [this] { pageButton_Click(0); }},
        {Picture3, "previous page", [this] { pageButton_Click(1); }},
        {Picture4, "last page", [this] { pageButton_Click(2); }, "page of the newest sample"},
        {Picture5, "next page", [this] { pageButton_Click(3); }},
        {Picture6, "last page", [this] { pageButton_Click(4); }},
    };
    for (const Button& b : buttons) {
        const QString name = QString::fromLatin1(b.name);
        std::function<QString()> description;
        if (b.description)
            description = [text = QString::fromLatin1(b.description)] { return text; };
        describeAccessibly(b.button, {QAccessible::Button, [name] { return name; }, description, {}, b.press});
        // The page buttons keep the tips they always had.
        if (b.button->toolTip().isEmpty())
            b.button->setToolTip(name);
    }
    exposeShownChildrenOnly(this);

    // Tab in the order the eye reads: RESET, the row of the scale list and
    // the page buttons, the chart, then the buttons beside it.
    QWidget* order[] = {Command1, Combo1, Picture2, Picture3, Picture4, Picture5, Picture6, Picture1, Image1, Image2, Image3};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

QString ShowForm::readingText() const
{
    if (!Label5->isHidden())
        return Label5->text();
    QStringList parts;
    QString value = Label4->text();
    if (!Label3->text().isEmpty())
        value += QLatin1Char(' ') + Label3->text();
    // The meter pads its texts with spaces; a reader needs none.
    for (const QString& part : {value, rangelabel->text(), Label2->text()})
        if (!part.trimmed().isEmpty())
            parts << part.trimmed();
    return parts.join(QStringLiteral(", "));
}

QString ShowForm::barText() const
{
    int lit = -1;
    for (int i = 0; i < BarSegments; ++i)
        if (!Lineshow[i]->isHidden())
            lit = i;
    if (lit < 0)
        return QStringLiteral("dark");
    return QStringLiteral("%1 of %2").arg(lit).arg(labelline[4]->text());
}

std::array<std::string, 3> ShowForm::readoutTexts() const
{
    return {Label12->text().trimmed().toStdString(), Label14->text().trimmed().toStdString(),
            Label15->text().trimmed().toStdString()};
}

QString ShowForm::chartDescription() const { return qs(::chartDescription(readoutSlot_, readoutTexts())); }

QString ShowForm::chartReadout() const { return qs(::chartReadout(readoutSlot_, readoutTexts())); }

void ShowForm::load()
{
    refreshLiveChart();
    for (int k = 0; k < 8; ++k)
        Label8[k]->move(0, twipsToPixels(YLabelTops[k] + YLabelMoves[k]));
    Label6->move(Label6->x(), twipsToPixels(Label6Top + Label6Move));
    const QString text = scaleText();
    for (const char* step : ScaleSteps)
        Combo1->addItem(QString::fromLatin1(step));
    // Adding to an empty list selects its first entry; the list keeps its text.
    setScaleText(text);
    // The chart, the list and its labels agree on the list's scale from the
    // start (the shared scale starts at 400 while the list shows 40).
    Combo1_Clicktwo();
}

PictureButton* ShowForm::pageButton(int button) const
{
    PictureButton* const buttons[5] = {Picture2, Picture3, Picture4, Picture5, Picture6};
    return buttons[button];
}

// ---- Reading panel -------------------------------------------------------

void ShowForm::showSample(const SampleRecord& sample, const std::optional<std::string>& function_label)
{
    Label2->setText(qs(sample.trh_text));
    if (function_label)
        rangelabel->setText(qs(*function_label));
    Label3->setText(qs(sample.unit_text));
    Label4->setText(qs(sample.data_text));

    const QString reading = qs(numberText(sample.value));
    const MinMaxChange change = updateMinMax(sample.value);
    if (change.max)
        TextMAX->setText(reading);
    if (change.min)
        TextMIN->setText(reading);

    const auto captions = barScaleCaptions();
    for (int k = 0; k < 4; ++k)
        labelline[k + 1]->setText(qs(captions[k]));
    LineHH->setVisible(sample.value < 0);
    if (const std::optional<int> n = barTop(sample.value))
        for (int i = 0; i < BarSegments; ++i)
            Lineshow[i]->setVisible(i <= *n);
}

void ShowForm::resetMinMax()
{
    TextMAX->setText(QStringLiteral("0"));
    TextMIN->setText(QStringLiteral("0"));
    clearMinMax();
}

void ShowForm::showOfflineState()
{
    Label5->show();
    for (QWidget* w : std::initializer_list<QWidget*>{Label2, rangelabel, Label1, Label16, Label3, Label4, LineHH})
        w->hide();
    for (QLabel* l : labelline)
        l->hide();
    for (ShapeControl* s : Shapeline)
        s->hide();
    for (LineControl* l : Lineshow)
        l->hide();
}

void ShowForm::showOnlineState()
{
    Label5->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{Label2, rangelabel, Label3, Label4, Label10, Label11, TextMAX, TextMIN, Label1, Command1})
        w->show();
    for (QLabel* l : labelline)
        l->show();
    for (ShapeControl* s : Shapeline)
        s->show();
    for (LineControl* l : Lineshow)
        l->show();
}

// ---- Live chart ----------------------------------------------------------

void ShowForm::refreshLiveChart() { Picture1->refresh(); }

void ShowForm::Picture1_Paint(DrawingSurface& surface)
{
    paintLiveChart(surface);
    // The Y-axis captions name the scale this drawing used, whichever window
    // set it and whatever text either list shows: the graph window can leave
    // a scale here that this list's rule would not give.
    if (YScale != 0)
        showScaleCaptions(liveScaleCaptions(YScale));
}

void ShowForm::showScaleCaptions(const std::array<std::string, 8>& captions)
{
    for (int k = 0; k < 8; ++k)
        fitLabelText(Label8[k], qs(captions[k]), QRect(0, Label8[k]->y(), twipsToPixels(615), twipsToPixels(255)),
                     YLabelFont(), 0);
}

QString ShowForm::scaleText() const { return Combo1->currentText(); }

void ShowForm::setScaleText(const QString& text)
{
    const int entry = Combo1->findText(text, Qt::MatchExactly);
    if (entry >= 0)
        Combo1->setCurrentIndex(entry);
    Combo1->setEditText(text);
}

void ShowForm::Combo1_Clicktwo()
{
    const LiveScale scale = liveScale(ss(scaleText()));
    YScale = scale.full_scale;
    showScaleCaptions(scale.captions);
    refreshLiveChart();
}

void ShowForm::Combo1_Click()
{
    Combo1_Clicktwo();
    if (graphWindowVisible())
        applyScaleToGraphWindow(scaleText());
}

void ShowForm::Image1_Click() { openGraphWindow(); }

void ShowForm::Image2_Click()
{
    const std::optional<std::string> text = smallerScaleText(ss(scaleText()));
    if (!text)
        return;
    setScaleText(qs(*text));
    Combo1_Click();
}

void ShowForm::Image3_Click()
{
    const std::optional<std::string> text = largerScaleText(ss(scaleText()));
    if (!text)
        return;
    setScaleText(qs(*text));
    Combo1_Click();
}

void ShowForm::Image2_MouseDown() { Image2->setPicture(scaleButtonPicture(3)); }
void ShowForm::Image2_MouseUp() { Image2->setPicture(scaleButtonPicture(2)); }
void ShowForm::Image3_MouseDown() { Image3->setPicture(scaleButtonPicture(1)); }
void ShowForm::Image3_MouseUp() { Image3->setPicture(scaleButtonPicture(4)); }

void ShowForm::hideHoverReadout()
{
    readoutSlot_ = 0;
    Line1->hide();
    Label12->setText(QString());
    Label14->setText(QString());
    Label15->setText(QString());
    Label12->hide();
}

void ShowForm::Picture1_MouseMove(double X, double Y)
{
    // Hold the mouse so that the first move outside the area still arrives.
    if (QWidget::mouseGrabber() != Picture1)
        Picture1->grabMouse();
    const QSize area = Picture1->innerSize();
    if (!pointerInside(X, Y, area.width(), area.height())) {
        hideHoverReadout();
        Picture1->releaseMouse();
        return;
    }
    showHoverReadout(X, Y);
}

void ShowForm::showHoverReadout(double X, double Y)
{
    const QSize area = Picture1->innerSize();
    Line1->show();
    Label12->show();
    const BoxPlace box = valueBoxPlace(X, Y, Label12->width(), Label12->height(), area.width(), area.height());
    Label12->move(box.left, box.top);
    const QLine cursor = Line1->line();
    Line1->setLine(QLine(roundHalfEven(X), cursor.y1(), roundHalfEven(X), cursor.y2()));

    readoutSlot_ = hoverSlot(X);
    const HoverTexts texts = hoverReadout(readoutSlot_);
    Label12->setText(qs(texts.value_box));
    Label14->setText(qs(texts.trh));
    Label15->setText(qs(texts.time));
}

bool ShowForm::Picture1_Key(int key)
{
    const std::optional<ReadoutMove> move = readoutMoveOf(key);
    if (!move)
        return false;
    const std::int32_t slot = readoutSlotAfter(*move, readoutSlot_);
    if (slot < 1)
        return true;
    // Where the pointer would stand on the point, kept inside the area.
    const double value = Samples[PageFirst + slot - 1].value;
    const double y = YScale == 0 ? LiveChartZeroY : liveChartY(value, YScale);
    showHoverReadout(LiveChartPointSpacing * slot, std::clamp(y, 0.0, double(Picture1->innerSize().height())));
    tellReadoutChanged(Picture1);
    return true;
}

// ---- Chart page window ---------------------------------------------------

void ShowForm::setPageCaptions()
{
    const auto captions = pageCaptions();
    for (int k = 0; k < 3; ++k)
        Label7[k]->setText(qs(captions[k]));
}

void ShowForm::pageButton_MouseMove(int button, double X, double Y)
{
    PictureButton* self = pageButton(button);
    if (QWidget::mouseGrabber() != self)
        self->grabMouse();
    const QSize inner = self->innerSize();
    if (X >= 0 && X <= inner.width() && Y >= 0 && Y <= inner.height()) {
        self->setPicture(pageButtonPicture(button + 6));
    } else {
        self->setPicture(pageButtonPicture(button + 1));
        self->releaseMouse();
    }
}

void ShowForm::pageButton_Click(int button)
{
    switch (button) {
    case 0: goFirstPage(); break;
    case 1: goPreviousPage(); break;
    case 3: goNextPage(); break;
    default: goLastPage(); break; // Picture4 and Picture6
    }
}
