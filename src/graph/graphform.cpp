#include "graph/graphform.h"

#include "datalog/datalog.h"
#include "display/chartpage.h"
#include "display/chartpictures.h"
#include "display/display.h"
#include "display/scalesteps.h"
#include "graph/graph.h"
#include "graph/graphchart.h"
#include "graph/graphreport.h"
#include "platform/draw/colour.h"
#include "meter/numbertext.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/picklist.h"
#include "platform/ui/qtbridge.h"
#include "platform/text/rounding.h"
#include "platform/ui/taskbar.h"
#include "platform/draw/twips.h"
#include "store/store.h"
#include "store/storehold.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <initializer_list>

namespace {

QPointer<GraphForm> theGraphForm;

// The layout's tops of the axis captions Label8(0..7) and Label8(9..16).
constexpr int AxisCaptionTops[17] = {975,  1380, 1785, 2190, 2595, 3000, 3405, 3840, 0,
                                     4635, 5040, 5445, 5850, 6255, 6660, 7065, 7470};

const VbColour GraphCursorBlue = 0x00FF0000;

QFont axisFont() { return vbFont(QStringLiteral("MS Sans Serif"), 8.25, true); }

void setBackground(QWidget* w, VbColour colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, toQColor(colour));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

void setTextColour(QWidget* w, VbColour colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, toQColor(colour));
    w->setPalette(pal);
}

QLabel* label(QWidget* parent, const QString& caption, QRect place, const QFont& font, Qt::Alignment align)
{
    auto* l = new QLabel(caption, parent);
    l->setGeometry(place);
    l->setFont(font);
    l->setAlignment(align | Qt::AlignTop);
    setTextColour(l, VbBlack);
    return l;
}

// A hover box: bordered, opaque, large bold black text; it never takes the
// mouse, so the chart keeps receiving the moves under it.
QLabel* hoverBox(QWidget* chart, QRect place, VbColour back)
{
    QLabel* l = label(chart, QStringLiteral("0000"), place, vbFont(QStringLiteral("MS Sans Serif"), 13.5, true),
                      Qt::AlignLeft);
    l->setFrameStyle(QFrame::Box | QFrame::Plain);
    l->setLineWidth(1);
    setBackground(l, back);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->hide();
    return l;
}

} // namespace

GraphForm* graphForm() { return theGraphForm.data(); }

// ---------------------------------------------------------------------------

GraphPictureButton::GraphPictureButton(QWidget* parent, const QString& name, const QString& description)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setToolTip(name);
    std::function<QString()> described;
    if (!description.isEmpty())
        described = [description] { return description; };
    describeAccessibly(this, {QAccessible::Button, [name] { return name; }, described, {}, [this] { emit clicked(); }});
}

void GraphPictureButton::keyPressEvent(QKeyEvent* event)
{
    if (!isPressKey(event->key()) || event->modifiers() & ~Qt::KeypadModifier) {
        QLabel::keyPressEvent(event);
        return;
    }
    if (!event->isAutoRepeat())
        emit clicked();
}

void GraphPictureButton::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter p(this);
    drawFocusMark(p, contentsRect().adjusted(1, 1, -1, -1));
}

void GraphPictureButton::focusInEvent(QFocusEvent* event)
{
    QLabel::focusInEvent(event);
    update();
}

void GraphPictureButton::focusOutEvent(QFocusEvent* event)
{
    QLabel::focusOutEvent(event);
    update();
}

void GraphPictureButton::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    emit mouseDown();
}

void GraphPictureButton::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    emit mouseUp();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

GraphChartArea::GraphChartArea(GraphForm* form, QWidget* parent) : QWidget(parent), form_(form)
{
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::TabFocus);
}

void GraphChartArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    {
        PainterSurface surface(painter, size());
        surface.fillBackground(VbChartBack);
        form_->Picture1_Paint(surface);
    }
    if (hasFocus())
        drawFocusMark(painter, rect());
}

void GraphChartArea::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & ~Qt::KeypadModifier || !form_->Picture1_Key(event->key()))
        QWidget::keyPressEvent(event);
}

void GraphChartArea::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void GraphChartArea::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    form_->hideReadout();
    update();
}

void GraphChartArea::mouseMoveEvent(QMouseEvent* event)
{
    form_->Picture1_MouseMove(event->position().x(), event->position().y());
}

GraphCursorLine::GraphCursorLine(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GraphCursorLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PainterSurface surface(painter, size());
    surface.line(0, 0, 0, height(), GraphCursorBlue, LineStyle::Dotted);
}

// ---------------------------------------------------------------------------

GraphForm::GraphForm() : QWidget(nullptr)
{
    theGraphForm = this;
    setObjectName(QStringLiteral("GraphForm"));
    setWindowTitle(QStringLiteral("Graph"));
    // A top-level window of its own, not owned by the main window: an owned
    // or tool window is kept above the main window by the window system and
    // would hide the live display. Off the task bar where the system allows
    // it (keepOffTaskBar). The main window's unload closes it. Close box
    // only, fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(ClientWidth, ClientHeight);
    setBackground(this, VbSilver);

    const QFont plainFont = vbFont(QStringLiteral("MS Sans Serif"), 8.25);

    Label8[8] = label(this, QStringLiteral("Y:"), twipsRect(480, 240, 255, 255),
                      vbFont(QStringLiteral("MS Sans Serif"), 9.75, true), Qt::AlignLeft);

    Combo1 = new QComboBox(this);
    makePickOnlyList(Combo1);
    Combo1->setDuplicatesEnabled(true);
    Combo1->setFont(plainFont);
    Combo1->setGeometry(twipsRect(840, 195, 1095, 315));

    const int pageLefts[5] = {2280, 3360, 4440, 5520, 6600};
    // Named as the live display's page buttons, the middle one by its tool
    // tip with a description of where the newest sample's page is.
    const char* pageNames[5] = {"first page", "previous page", "last page", "next page", "last page"};
    GraphPictureButton** pageButtons[5] = {&imgbtnfirst, &imgbtnleft, &imgbtncenter, &imgbtnright, &imgbtnend};
    void (*pageOps[5])() = {goFirstPage, goPreviousPage, goLastPage, goNextPage, goLastPage};
    for (int i = 0; i < 5; ++i) {
        auto* b = new GraphPictureButton(this, QString::fromLatin1(pageNames[i]),
                                         i == 2 ? QStringLiteral("page of the newest sample") : QString());
        b->setGeometry(twipsRect(pageLefts[i], 195, 900, 315));
        b->setPixmap(pageButtonPicture(i + 1));
        connect(b, &GraphPictureButton::mouseDown, b, [b, i] { b->setPixmap(pageButtonPicture(i + 6)); });
        connect(b, &GraphPictureButton::mouseUp, b, [b, i] { b->setPixmap(pageButtonPicture(i + 1)); });
        connect(b, &GraphPictureButton::clicked, b, pageOps[i]);
        *pageButtons[i] = b;
    }

    Command1 = new QPushButton(QStringLiteral("Print"), this);
    Command1->setFont(plainFont);
    Command1->setGeometry(twipsRect(7680, 195, 1215, 315));
    connect(Command1, &QPushButton::clicked, this, &GraphForm::Command1_Click);

    Picture1 = new GraphChartArea(this, this);
    Picture1->setGeometry(twipsRect(840, 600, 10605, 7440));

    Line1 = new GraphCursorLine(Picture1);
    Line1->setGeometry(twipsToPixels(6360), 0, 1, twipsToPixels(7440));
    Line1->hide();
    Label1 = hoverBox(Picture1, twipsRect(4320, 0, 3165, 390), SysMenu);
    Label2 = hoverBox(Picture1, twipsRect(4320, 2520, 1485, 390), SysWindowBackground);
    Label3 = hoverBox(Picture1, twipsRect(4440, 7020, 3165, 390), VbWhite);

    for (int k = 0; k < 17; ++k) {
        if (k == 8)
            continue;
        Label8[k] = label(this, {}, twipsRect(120, AxisCaptionTops[k], 615, 255), axisFont(), Qt::AlignRight);
    }
    Label6 = label(this, QStringLiteral("0"), twipsRect(600, 4230, 135, 255), axisFont(), Qt::AlignLeft);
    setAxisCaptions(40);

    const int pageCaptionLefts[3] = {840, 5640, 10560};
    const Qt::Alignment pageCaptionAlign[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    const char* pageCaptions[3] = {"1", "50", "100"};
    for (int i = 0; i < 3; ++i)
        numlabel1[i] = label(this, QString::fromLatin1(pageCaptions[i]), twipsRect(pageCaptionLefts[i], 8160, 855, 255),
                             axisFont(), pageCaptionAlign[i]);

    Image2 = new GraphPictureButton(this, QStringLiteral("scale down"));
    Image3 = new GraphPictureButton(this, QStringLiteral("scale up"));
    Image2->setGeometry(twipsRect(11520, 3600, 630, 630));
    Image3->setGeometry(twipsRect(11520, 4440, 630, 630));
    for (GraphPictureButton* b : {Image2, Image3}) {
        b->setFrameStyle(QFrame::Box | QFrame::Plain);
        b->setLineWidth(1);
    }
    Image2->setPixmap(scaleButtonPicture(2));
    Image3->setPixmap(scaleButtonPicture(4));
    connect(Image2, &GraphPictureButton::mouseDown, this, [this] { Image2->setPixmap(scaleButtonPicture(3)); });
    connect(Image2, &GraphPictureButton::mouseUp, this, [this] { Image2->setPixmap(scaleButtonPicture(2)); });
    connect(Image3, &GraphPictureButton::mouseDown, this, [this] { Image3->setPixmap(scaleButtonPicture(1)); });
    connect(Image3, &GraphPictureButton::mouseUp, this, [this] { Image3->setPixmap(scaleButtonPicture(4)); });
    connect(Image2, &GraphPictureButton::clicked, this, &GraphForm::Image2_Click);
    connect(Image3, &GraphPictureButton::clicked, this, &GraphForm::Image3_Click);

    // Load: the nine full-scale values; the field keeps its own text "40".
    for (const char* value : ScaleSteps)
        Combo1->addItem(QString::fromLatin1(value));
    Combo1->setCurrentIndex(-1);
    Combo1->setEditText(QStringLiteral("40"));
    connect(Combo1, &QComboBox::activated, this, &GraphForm::Combo1_Click);

    // What assistive technology reads: the controls by name, the chart as one
    // graphic with its description; the axis captions and the read-out's
    // boxes are in that description.
    // Windows reads a list by its name; AT-SPI by its text, with the caption
    // that labels it.
    Combo1->setAccessibleName(QStringLiteral("Y"));
    Label8[8]->setBuddy(Combo1);
    clickOnEnter(Command1);
    describeAccessibly(Picture1, {QAccessible::Chart, [] { return QStringLiteral("chart"); },
                                  [this] { return chartDescription(); },
                                  [this] { return chartReadout(); }, {}});
    for (int k = 0; k < 17; ++k)
        if (k != 8)
            hideFromAccessibility(Label8[k]);
    for (QWidget* w : numlabel1)
        hideFromAccessibility(w);
    for (QWidget* w : std::initializer_list<QWidget*>{Label6, Label1, Label2, Label3, Line1})
        hideFromAccessibility(w);
    exposeShownChildrenOnly(this);
    // Tab: the scale list, the page buttons, Print, the chart, the scale steps.
    QWidget* order[] = {Combo1, imgbtnfirst, imgbtnleft, imgbtncenter, imgbtnright, imgbtnend, Command1, Picture1, Image2, Image3};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

GraphForm::~GraphForm()
{
    if (QWidget::mouseGrabber() == Picture1)
        Picture1->releaseMouse();
}

void GraphForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placement_.shown(*this);
}

void GraphForm::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    placement_.moved(*this);
}

void GraphForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // Closed by its user, the window hands the keyboard back to the button
    // that opens it; on Windows its hidden owner would take the activation.
    if (event->isAccepted() && isActiveWindow())
        focusGraphWindowButton();
    // Gone from now on, though Qt deletes it only when the event loop next
    // runs: an open in between makes a new window.
    if (event->isAccepted() && theGraphForm == this)
        theGraphForm = nullptr;
}

void GraphForm::Picture1_Paint(DrawingSurface& surface)
{
    drawGraphChart(surface);
    // The Y-axis captions name the scale this drawing used: the live display
    // may have set another one since this window took its list's text.
    if (YScale != 0)
        setAxisCaptions(YScale);
}

void GraphForm::refreshChart()
{
    // The points are the page's at once, for the hover read-out; the pixels
    // follow with the paint request.
    if (SampleCount >= 1)
        writeGraphPlotPoints();
    Picture1->update();
}

void GraphForm::setAxisCaptions(std::int32_t fullScale)
{
    // A caption that does not fit its box grows it to the left, away from the
    // chart, up to the window's edge, and then takes a smaller font.
    const auto captions = graphAxisCaptions(fullScale);
    for (int k = 0; k < 17; ++k)
        if (k != 8)
            fitLabelText(Label8[k], qs(captions[k]), twipsRect(120, AxisCaptionTops[k], 615, 255), axisFont(), 0);
}

void GraphForm::setPageCaptions()
{
    const auto captions = graphPageCaptions();
    for (int i = 0; i < 3; ++i)
        numlabel1[i]->setText(qs(captions[i]));
}

void GraphForm::Combo1_Clicktwo()
{
    // A text that is no usable scale changes nothing here.
    auto scale = scaleFromText(ss(Combo1->currentText()));
    if (!scale)
        return;
    YScale = *scale;
    setAxisCaptions(*scale);
    refreshChart();
}

void GraphForm::Combo1_Click()
{
    const QString text = Combo1->currentText();
    // Nor is such a text passed on: the live display would turn it into 400.
    if (!scaleFromText(ss(text)))
        return;
    Combo1_Clicktwo();
    applyScaleToLiveDisplay(text);
}

void GraphForm::stepScale(bool larger)
{
    const std::string text = ss(Combo1->currentText());
    auto next = larger ? largerScaleText(text) : smallerScaleText(text);
    if (!next)
        return;
    Combo1->setEditText(qs(*next));
    Combo1_Click();
}

void GraphForm::Image2_Click() { stepScale(false); }
void GraphForm::Image3_Click() { stepScale(true); }

void GraphForm::Command1_Click()
{
    // The sheet's texts name the scale its curve is printed with.
    if (YScale != 0)
        setAxisCaptions(YScale);
    GraphReportTexts texts;
    for (int k = 0; k < 17; ++k)
        texts.axis[k] = ss(k == 8 ? Label6->text() : Label8[k]->text());
    for (int i = 0; i < 3; ++i)
        texts.page[i] = ss(numlabel1[i]->text());
    texts.clock = ss(clockCaption());
    // The hand-over to the print system runs the events: frames go on
    // arriving, and a full store waits until the sheet is done.
    const StoreHold hold;
    auto printer = openDefaultPrinter();
    // A job the print system fails later is told when that happens, whether
    // or not this window is still open.
    // The window may be closed by then: the active window says it.
    auto failed = [] {
        announce(graphForm(), QStringLiteral("The graph did not print."));
        dialogs().message(QStringLiteral("printer error!"));
    };
    printer->onJobEnd([failed](JobEnd end, const std::string& reason) {
        if (end == JobEnd::Failed || end == JobEnd::NotCancelled)
            failed();
        else if (end != JobEnd::CancelFailed)
            announce(graphForm(), qs(jobDoneText("The graph", end)));
        if (end == JobEnd::NotCancelled || end == JobEnd::CancelFailed)
            dialogs().message(qs(jobNotCancelledText(reason)));
    });
    if (printGraphReport(*printer, texts))
        announce(this, QStringLiteral("The graph went to the printer."));
    else if (!printer->cancelled())
        failed();
}

void GraphForm::hideReadout()
{
    readoutSlot_ = 0;
    Line1->hide();
    for (QLabel* box : {Label1, Label2, Label3}) {
        box->setText(QString());
        box->hide();
    }
}

void GraphForm::Picture1_MouseMove(double x, double y)
{
    if (!pointerInsideChart(x, y, Picture1->width(), Picture1->height())) {
        hideReadout();
        if (QWidget::mouseGrabber() == Picture1)
            Picture1->releaseMouse();
        return;
    }
    // Moves keep coming after the pointer leaves, so the first one outside
    // can hide the read-out.
    if (QWidget::mouseGrabber() != Picture1)
        Picture1->grabMouse();
    showReadout(x, y);
}

bool GraphForm::Picture1_Key(int key)
{
    const std::optional<ReadoutMove> move = readoutMoveOf(key);
    if (!move)
        return false;
    const std::int32_t slot = readoutSlotAfter(*move, readoutSlot_);
    if (slot < 1)
        return true;
    // Where the pointer would stand on the point, kept inside the chart.
    const auto row = graphRow(Samples[PageFirst + slot - 1].value);
    const double y = std::clamp(double(row ? *row : GraphZeroY), 0.0, double(Picture1->height()));
    showReadout(GraphSlotWidth * slot, y);
    tellReadoutChanged(Picture1);
    return true;
}

std::array<std::string, 3> GraphForm::readoutTexts() const
{
    return {Label2->text().trimmed().toStdString(), Label1->text().trimmed().toStdString(),
            Label3->text().trimmed().toStdString()};
}

QString GraphForm::chartDescription() const { return qs(::chartDescription(readoutSlot_, readoutTexts())); }

QString GraphForm::chartReadout() const { return qs(::chartReadout(readoutSlot_, readoutTexts())); }

void GraphForm::showReadout(double x, double y)
{
    Line1->show();
    Label1->show();
    Label2->show();
    Label3->show();

    HoverBoxSizes sizes{Label1->width(), Label2->width(), Label2->height(), Label3->width()};
    const HoverBoxPlaces at = placeHoverBoxes(x, y, sizes, Picture1->width(), Picture1->height());
    Label1->move(at.trhLeft, Label1->y());
    Label3->move(at.timeLeft, Label3->y());
    Label2->move(at.valueLeft, at.valueTop);
    Line1->move(roundHalfEven(x), 0);

    readoutSlot_ = graphHoverSlot(x);
    const auto texts = hoverTexts(readoutSlot_);
    Label2->setText(texts ? qs(texts->value) : QString());
    Label1->setText(texts ? qs(texts->trh) : QString());
    Label3->setText(texts ? qs(texts->time) : QString());
}

void GraphForm::openWith(const QString& scaleText)
{
    Combo1->setEditText(scaleText);
    if (auto scale = scaleFromText(ss(scaleText))) {
        YScale = *scale;
        setAxisCaptions(*scale);
    }
    setPageCaptions();
}

// ---------------------------------------------------------------------------
// What the other windows call.

bool graphWindowVisible() { return theGraphForm && theGraphForm->isVisible(); }

void openGraphWindow()
{
    if (!theGraphForm)
        keepOffTaskBar(new GraphForm());
    GraphForm* form = theGraphForm;
    form->show();
    form->raise();
    form->activateWindow();
    form->openWith(liveScaleText());
}

void graphShowPage()
{
    if (!graphWindowVisible())
        return;
    theGraphForm->setPageCaptions();
    theGraphForm->refreshChart();
}

void applyScaleToGraphWindow(const QString& text)
{
    if (!graphWindowVisible())
        return;
    theGraphForm->Combo1->setEditText(text);
    theGraphForm->Combo1_Clicktwo();
}

void closeGraphWindow() { delete theGraphForm.data(); }
