#include "traverse/traverseform.h"

#include "meter/meterframe.h"
#include "meter/numbertext.h"
#include "platform/files/savefile.h"
#include "platform/print/printer.h"
#include "platform/registry/registryapi.h"
#include "platform/text/regional.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/picklist.h"
#include "platform/ui/progress.h"
#include "platform/ui/qtbridge.h"
#include "registry/cdoreg.h"
#include "store/storehold.h"
#include "traverse/keptraverse.h"
#include "traverse/reportheader.h"
#include "traverse/resultstext.h"
#include "traverse/sectionpicture.h"
#include "traverse/traverse.h"
#include "traverse/traversefiles.h"
#include "traverse/traversekeeper.h"
#include "traverse/traversereport.h"
#include "traverse/traversesheet.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

// The cross-section's picture: drawn by the rules through the drawing
// surface, the texts placed where the rules say; a click on a mark makes its
// point the next one.
class TraversePicture : public QWidget {
public:
    explicit TraversePicture(TraverseForm* form) : QWidget(form), form_(form)
    {
        setObjectName(QStringLiteral("picture"));
        setMinimumSize(320, 260);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        describeAccessibly(this, {QAccessible::Graphic, [] { return QStringLiteral("cross-section"); },
                                  [this] { return description(); }, {}, {}});
    }

    SectionPicture geometry() const
    {
        return layOutPicture(form_->setup().section, form_->layout(), width(), height());
    }

    QString description() const
    {
        const auto current = form_->capture().current();
        const QString where = current ? qs(pointAnnouncement(form_->layout(), *current, form_->setup().section.unit))
                                      : QStringLiteral("Every point is done");
        return QStringLiteral("%1 points. %2.").arg(form_->layout().points.size()).arg(where);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const SectionPicture pic = geometry();
        // The outline and the texts are kept until the layout or the size
        // changes: shaping some eighty texts at every point would cost the
        // window's thread milliseconds.
        const qreal ratio = devicePixelRatioF();
        if (outline_.isNull() || outlineSize_ != size() || outlineRatio_ != ratio
            || outlineGeneration_ != form_->layoutGeneration()) {
            outline_ = QPixmap(size() * ratio);
            outline_.setDevicePixelRatio(ratio);
            QPainter o(&outline_);
            PainterSurface surface(o, size());
            drawSectionOutline(surface, pic);
            o.setPen(Qt::black);
            const QFontMetrics metrics(font());
            for (const PictureLabel& l : pic.labels) {
                const QString t = qs(l.text);
                const int w = metrics.horizontalAdvance(t);
                o.drawText(QRect(l.x - w / 2 - 2, l.y - metrics.height() / 2, w + 4, metrics.height()),
                           Qt::AlignCenter, t);
            }
            outlineSize_ = size();
            outlineRatio_ = ratio;
            outlineGeneration_ = form_->layoutGeneration();
        }
        QPainter p(this);
        p.drawPixmap(0, 0, outline_);
        PainterSurface surface(p, size());
        std::optional<double> heat;
        if (form_->heatMapCheck->isChecked())
            heat = form_->results().average;
        drawSectionMarks(surface, pic, form_->capture().points(), form_->capture().current(), heat);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        const SectionPicture pic = geometry();
        const QPoint at = event->position().toPoint();
        for (std::size_t i = 0; i < pic.marks.size(); ++i) {
            if (std::hypot(at.x() - pic.marks[i].x, at.y() - pic.marks[i].y) <= PointMarkRadius + 3) {
                form_->goToPoint(int(i));
                return;
            }
        }
    }

private:
    TraverseForm* form_;
    QPixmap outline_;
    QSize outlineSize_;
    qreal outlineRatio_ = 0;
    int outlineGeneration_ = -1;
};

namespace {

QPointer<TraverseForm> theTraverseForm;

const FlowUnit AllFlowUnits[4] = {FlowUnit::CubicMetresPerSecond, FlowUnit::CubicMetresPerHour,
                                  FlowUnit::LitresPerSecond, FlowUnit::CubicFeetPerMinute};

QComboBox* pickList(QWidget* parent, const QString& name, const QStringList& items)
{
    auto* box = new QComboBox(parent);
    makePickOnlyList(box);
    box->addItems(items);
    box->setObjectName(name);
    box->setAccessibleName(name);
    return box;
}

QDoubleSpinBox* numberBox(QWidget* parent, const QString& name, double lo, double hi, int decimals,
                          const QString& none = {})
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(name);
    box->setRange(lo, hi);
    box->setDecimals(decimals);
    if (!none.isEmpty())
        box->setSpecialValueText(none); // the lowest value means "not given"
    return box;
}

QSpinBox* countBox(QWidget* parent, const QString& name, int lo, int hi, const QString& automatic)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(name);
    box->setRange(lo, hi);
    box->setSpecialValueText(automatic);
    return box;
}

QPushButton* button(QWidget* parent, const QString& caption, const QString& name)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(name);
    clickOnEnter(b);
    return b;
}

double steadySeconds()
{
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(started.nsecsElapsed()) / 1e9;
}

QString stateText(const PointResult& p)
{
    switch (p.state) {
    case PointState::Pending: return {};
    case PointState::Skipped: return QStringLiteral("skipped");
    case PointState::Taken: return p.unsteady ? QStringLiteral("unsteady") : QStringLiteral("taken");
    }
    return {};
}

constexpr double ElevationNone = -1000;

} // namespace

TraverseForm* traverseForm() { return theTraverseForm.data(); }

TraverseForm::TraverseForm(RegistryApi& registry) : QWidget(nullptr), clock(steadySeconds), registry_(registry)
{
    theTraverseForm = this;
    setObjectName(QStringLiteral("TraverseForm"));
    setWindowTitle(QStringLiteral("Traverse"));
    setWindowFlags(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);

    // The set-up.
    auto* setupBox = new QGroupBox(QStringLiteral("Set-up"), this);
    setupBox->setObjectName(QStringLiteral("set-up"));
    auto* form = new QFormLayout(setupBox);
    shapeBox = pickList(setupBox, QStringLiteral("cross-section"),
                        {QStringLiteral("rectangular duct"), QStringLiteral("round duct"), QStringLiteral("face")});
    unitBox = pickList(setupBox, QStringLiteral("length unit"), {QStringLiteral("mm"), QStringLiteral("in")});
    widthBox = numberBox(setupBox, QStringLiteral("width"), 0, 100000, 2);
    heightBox = numberBox(setupBox, QStringLiteral("height"), 0, 100000, 2);
    diameterBox = numberBox(setupBox, QStringLiteral("diameter"), 0, 100000, 2);
    methodBox = pickList(setupBox, QStringLiteral("method"),
                         {QStringLiteral("log-Tchebycheff"), QStringLiteral("equal area"), QStringLiteral("face grid")});
    linesBox = countBox(setupBox, QStringLiteral("traverse lines"), 0, 20, QStringLiteral("by the rule"));
    pointsPerLineBox = countBox(setupBox, QStringLiteral("points per line"), 0, 20, QStringLiteral("by the rule"));
    QStringList perDiameter;
    for (int n = 4; n <= 24; n += 2)
        perDiameter << QString::number(n);
    pointsPerDiameterBox = pickList(setupBox, QStringLiteral("points per diameter"), perDiameter);
    diametersBox = pickList(setupBox, QStringLiteral("diameters"),
                            {QStringLiteral("2 at 90°"), QStringLiteral("3 at 60°")});
    labelEdit = new QLineEdit(setupBox);
    labelEdit->setObjectName(QStringLiteral("label"));
    labelEdit->setAccessibleName(QStringLiteral("label"));
    designBox = numberBox(setupBox, QStringLiteral("design flow"), 0, 1e7, 3, QStringLiteral("none"));
    designUnitBox = pickList(setupBox, QStringLiteral("design flow unit"),
                             {QStringLiteral("m³/s"), QStringLiteral("m³/h"), QStringLiteral("L/s"), QStringLiteral("CFM")});
    toleranceBox = numberBox(setupBox, QStringLiteral("tolerance %"), 0.1, 100, 1);
    pressureBox = numberBox(setupBox, QStringLiteral("barometric pressure kPa"), 0, 120, 3, QStringLiteral("none"));
    elevationBox = numberBox(setupBox, QStringLiteral("elevation m"), ElevationNone, 9000, 0, QStringLiteral("none"));
    dwellKindBox = pickList(setupBox, QStringLiteral("dwell by"), {QStringLiteral("seconds"), QStringLiteral("readings")});
    dwellSecondsBox = numberBox(setupBox, QStringLiteral("dwell seconds"), 0.5, 600, 1);
    dwellReadingsBox = countBox(setupBox, QStringLiteral("dwell readings"), 1, 1000, {});
    limitBox = numberBox(setupBox, QStringLiteral("unsteady above %"), 0.1, 100, 1);
    form->addRow(QStringLiteral("Cross-section"), shapeBox);
    form->addRow(QStringLiteral("Unit"), unitBox);
    form->addRow(QStringLiteral("Width"), widthBox);
    form->addRow(QStringLiteral("Height"), heightBox);
    form->addRow(QStringLiteral("Diameter"), diameterBox);
    form->addRow(QStringLiteral("Method"), methodBox);
    form->addRow(QStringLiteral("Lines"), linesBox);
    form->addRow(QStringLiteral("Points per line"), pointsPerLineBox);
    form->addRow(QStringLiteral("Points per diameter"), pointsPerDiameterBox);
    form->addRow(QStringLiteral("Diameters"), diametersBox);
    form->addRow(QStringLiteral("Label"), labelEdit);
    form->addRow(QStringLiteral("Design flow"), designBox);
    form->addRow(QStringLiteral("Design unit"), designUnitBox);
    form->addRow(QStringLiteral("Tolerance ±%"), toleranceBox);
    form->addRow(QStringLiteral("Pressure kPa"), pressureBox);
    form->addRow(QStringLiteral("Elevation m"), elevationBox);
    form->addRow(QStringLiteral("Dwell by"), dwellKindBox);
    form->addRow(QStringLiteral("Dwell s"), dwellSecondsBox);
    form->addRow(QStringLiteral("Dwell readings"), dwellReadingsBox);
    form->addRow(QStringLiteral("Unsteady above %"), limitBox);
    areaLabel = new QLabel(setupBox);
    areaLabel->setObjectName(QStringLiteral("area"));
    form->addRow(areaLabel);
    startButton = button(setupBox, QStringLiteral("New traverse"), QStringLiteral("new traverse"));
    form->addRow(startButton);
    connect(shapeBox, &QComboBox::currentIndexChanged, this, [this] { showShapeFields(); });
    connect(startButton, &QPushButton::clicked, this, [this] { startTraverse(); });

    // The capture.
    picture = new TraversePicture(this);
    auto* captureBox = new QGroupBox(QStringLiteral("Capture"), this);
    auto* capture = new QVBoxLayout(captureBox);
    nextLabel = new QLabel(captureBox);
    // Its name is its text, which a screen reader says as it changes.
    nextLabel->setObjectName(QStringLiteral("next point"));
    nextLabel->setWordWrap(true);
    QFont big = nextLabel->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    nextLabel->setFont(big);
    dwellBar = new QProgressBar(captureBox);
    dwellBar->setObjectName(QStringLiteral("dwell"));
    dwellBar->setAccessibleName(QStringLiteral("dwell"));
    dwellBar->setRange(0, 100);
    dwellBar->setTextVisible(true);
    takeButton = button(captureBox, QStringLiteral("Take"), QStringLiteral("take"));
    skipButton = button(captureBox, QStringLiteral("Skip"), QStringLiteral("skip"));
    redoButton = button(captureBox, QStringLiteral("Redo last"), QStringLiteral("redo last"));
    cancelButton = button(captureBox, QStringLiteral("Cancel dwell"), QStringLiteral("cancel dwell"));
    messageLabel = new QLabel(captureBox);
    messageLabel->setObjectName(QStringLiteral("message"));
    messageLabel->setWordWrap(true);
    soundCheck = new QCheckBox(QStringLiteral("Sound at the dwell's end"), captureBox);
    soundCheck->setObjectName(QStringLiteral("sound at the dwell's end"));
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {takeButton, skipButton, redoButton, cancelButton})
        buttons->addWidget(b);
    // The texts that change at every point keep their heights, so a new text
    // repaints the label alone and never lays the whole window out again.
    nextLabel->setFixedHeight(QFontMetrics(big).lineSpacing() * 2 + 4);
    messageLabel->setFixedHeight(QFontMetrics(messageLabel->font()).lineSpacing() * 4 + 4);
    capture->addWidget(nextLabel);
    capture->addLayout(buttons);
    capture->addWidget(dwellBar);
    capture->addWidget(messageLabel);
    capture->addWidget(soundCheck);
    connect(soundCheck, &QCheckBox::toggled, this, [this](bool on) {
        setup_.sound = on;
        CDoReg reg(registry_);
        saveTraverseSetup(reg, setup_);
    });
    connect(takeButton, &QPushButton::clicked, this, &TraverseForm::take);
    connect(skipButton, &QPushButton::clicked, this, &TraverseForm::skip);
    connect(redoButton, &QPushButton::clicked, this, &TraverseForm::redoLast);
    connect(cancelButton, &QPushButton::clicked, this, &TraverseForm::cancelDwell);

    // The results.
    auto* resultsBox = new QGroupBox(QStringLiteral("Results"), this);
    auto* results = new QVBoxLayout(resultsBox);
    auto* units = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        flowUnitChecks[i] = new QCheckBox(QString::fromUtf8(flowUnitText(AllFlowUnits[i])), resultsBox);
        flowUnitChecks[i]->setObjectName(QStringLiteral("show flow in ") + flowUnitChecks[i]->text());
        flowUnitChecks[i]->setAccessibleName(flowUnitChecks[i]->objectName());
        flowUnitChecks[i]->setChecked(true);
        connect(flowUnitChecks[i], &QCheckBox::toggled, this, [this] { showResults(); });
        units->addWidget(flowUnitChecks[i]);
    }
    heatMapCheck = new QCheckBox(QStringLiteral("Heat map"), resultsBox);
    heatMapCheck->setObjectName(QStringLiteral("heat map"));
    connect(heatMapCheck, &QCheckBox::toggled, picture, [this] { picture->update(); });
    units->addWidget(heatMapCheck);
    resultsLabel = new QLabel(resultsBox);
    resultsLabel->setObjectName(QStringLiteral("results"));
    resultsLabel->setAccessibleName(QStringLiteral("results"));
    resultsLabel->setWordWrap(true);
    resultsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    resultsLabel->setFixedHeight(QFontMetrics(resultsLabel->font()).lineSpacing() * 10 + 4);
    resultsLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    results->addLayout(units);
    results->addWidget(resultsLabel);

    pointsTable = new QTableWidget(this);
    pointsTable->setObjectName(QStringLiteral("points"));
    pointsTable->setAccessibleName(QStringLiteral("points"));
    pointsTable->setColumnCount(9);
    pointsTable->setHorizontalHeaderLabels({QStringLiteral("Point"), QStringLiteral("Line"), QStringLiteral("Depth"),
                                            QStringLiteral("Mean"), QStringLiteral("Min"), QStringLiteral("Max"),
                                            QStringLiteral("SD"), QStringLiteral("Count"), QStringLiteral("State")});
    pointsTable->verticalHeader()->hide();
    pointsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pointsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    pointsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // Enter on a row makes its point the next one; the table leaves the key
    // to the window, which then takes the point.
    connect(pointsTable, &QTableWidget::cellActivated, this, [this](int row, int) { goToPoint(row); });

    // The run's traverses: each kept with the journal, reopened or removed
    // here.
    auto* listBox = new QGroupBox(QStringLiteral("Traverses of this run"), this);
    listBox->setObjectName(QStringLiteral("run's traverses"));
    auto* listLayout = new QVBoxLayout(listBox);
    traverseList = new QListWidget(listBox);
    traverseList->setObjectName(QStringLiteral("traverses"));
    traverseList->setAccessibleName(QStringLiteral("traverses"));
    traverseList->setFixedHeight(QFontMetrics(traverseList->font()).lineSpacing() * 4 + 8);
    reopenButton = button(listBox, QStringLiteral("Reopen"), QStringLiteral("reopen traverse"));
    removeButton = button(listBox, QStringLiteral("Remove"), QStringLiteral("remove traverse"));
    printTraverseButton = button(listBox, QStringLiteral("Print"), QStringLiteral("print traverse"));
    auto* listButtons = new QHBoxLayout;
    for (QPushButton* b : {reopenButton, removeButton, printTraverseButton})
        listButtons->addWidget(b);
    listLayout->addWidget(traverseList);
    listLayout->addLayout(listButtons);
    connect(traverseList, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { reopenTraverse(traverseList->row(item)); });
    connect(reopenButton, &QPushButton::clicked, this, [this] { reopenTraverse(traverseList->currentRow()); });
    connect(removeButton, &QPushButton::clicked, this, [this] { removeTraverse(traverseList->currentRow()); });
    connect(printTraverseButton, &QPushButton::clicked, this, [this] {
        const int row = traverseList->currentRow();
        const std::vector<KeptTraverse>& kept = runTraverses().traverses;
        if (row >= 0 && row < int(kept.size()))
            printRecord(recordOf(kept[std::size_t(row)], shownFlowUnits(), reportHeader()));
    });

    auto* right = new QVBoxLayout;
    right->addWidget(captureBox);
    right->addWidget(resultsBox);
    right->addWidget(buildReportBox());
    right->addWidget(listBox);
    right->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(setupBox);
    top->addWidget(picture, 1);
    top->addLayout(right);
    auto* whole = new QVBoxLayout(this);
    whole->addLayout(top, 3);
    whole->addWidget(pointsTable, 2);

    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &TraverseForm::tick);

    CDoReg reg(registry_);
    showSetup(loadTraverseSetup(reg));
    // Closed and opened again, the window shows the traverse it showed.
    const int open = runTraverses().open;
    capture_ = std::make_unique<TraverseCapture>(0);
    if (!(open >= 0 && reopenTraverse(open)) && !startTraverse())
        showTraverseList();
    resize(1100, 760);
    takeButton->setFocus();
}

TraverseForm::~TraverseForm()
{
    if (theTraverseForm == this)
        theTraverseForm = nullptr;
}

void TraverseForm::showSetup(const TraverseSetup& s)
{
    shapeBox->setCurrentIndex(int(s.section.shape));
    unitBox->setCurrentIndex(s.section.unit == LengthUnit::Inch ? 1 : 0);
    widthBox->setValue(s.section.width);
    heightBox->setValue(s.section.height);
    diameterBox->setValue(s.section.diameter);
    methodBox->setCurrentIndex(int(s.choice.method));
    linesBox->setValue(s.choice.lines);
    pointsPerLineBox->setValue(s.choice.points_per_line);
    pointsPerDiameterBox->setCurrentIndex(std::max(0, pointsPerDiameterBox->findText(QString::number(s.choice.points_per_diameter))));
    diametersBox->setCurrentIndex(s.choice.diameters == 3 ? 1 : 0);
    labelEdit->setText(qs(s.label));
    designBox->setValue(s.design ? s.design->flow : 0);
    designUnitBox->setCurrentIndex(s.design ? int(s.design->unit) : 0);
    toleranceBox->setValue(s.design ? s.design->tolerance_percent : 10);
    pressureBox->setValue(s.ambient.pressure_kpa.value_or(0));
    elevationBox->setValue(s.ambient.elevation_m.value_or(ElevationNone));
    dwellKindBox->setCurrentIndex(s.dwell.kind == DwellSetting::Kind::Readings ? 1 : 0);
    dwellSecondsBox->setValue(s.dwell.seconds);
    dwellReadingsBox->setValue(s.dwell.readings);
    limitBox->setValue(s.unsteady_limit_percent);
    soundCheck->setChecked(s.sound);
    showShapeFields();
}

TraverseSetup TraverseForm::setupFromFields() const
{
    TraverseSetup s;
    s.section.shape = Shape(shapeBox->currentIndex());
    s.section.unit = unitBox->currentIndex() == 1 ? LengthUnit::Inch : LengthUnit::Millimetre;
    s.section.width = widthBox->value();
    s.section.height = heightBox->value();
    s.section.diameter = diameterBox->value();
    s.choice.method = Method(methodBox->currentIndex());
    s.choice.lines = linesBox->value();
    s.choice.points_per_line = pointsPerLineBox->value();
    s.choice.points_per_diameter = pointsPerDiameterBox->currentText().toInt();
    s.choice.diameters = diametersBox->currentIndex() == 1 ? 3 : 2;
    s.label = ss(labelEdit->text());
    if (designBox->value() > 0)
        s.design = DesignFlow{designBox->value(), FlowUnit(designUnitBox->currentIndex()), toleranceBox->value()};
    if (pressureBox->value() > 0)
        s.ambient.pressure_kpa = pressureBox->value();
    if (elevationBox->value() > ElevationNone)
        s.ambient.elevation_m = elevationBox->value();
    s.dwell.kind = dwellKindBox->currentIndex() == 1 ? DwellSetting::Kind::Readings : DwellSetting::Kind::Seconds;
    s.dwell.seconds = dwellSecondsBox->value();
    s.dwell.readings = dwellReadingsBox->value();
    s.unsteady_limit_percent = limitBox->value();
    s.sound = soundCheck->isChecked();
    return s;
}

void TraverseForm::showShapeFields()
{
    const bool round = shapeBox->currentIndex() == int(Shape::Round);
    for (QWidget* w : {static_cast<QWidget*>(widthBox), static_cast<QWidget*>(heightBox),
                       static_cast<QWidget*>(linesBox), static_cast<QWidget*>(pointsPerLineBox)})
        w->setEnabled(!round);
    for (QWidget* w : {static_cast<QWidget*>(diameterBox), static_cast<QWidget*>(pointsPerDiameterBox),
                       static_cast<QWidget*>(diametersBox)})
        w->setEnabled(round);
}

bool TraverseForm::startTraverse()
{
    if (capture_ && capture_->dwelling())
        return false;
    const TraverseSetup s = setupFromFields();
    TraverseLayout layout = planTraverse(s.section, s.choice);
    if (layout.points.empty()) {
        say(messageLabel, qs(layout.problem));
        return false;
    }
    setup_ = s;
    CDoReg reg(registry_);
    saveTraverseSetup(reg, setup_);
    // It joins the run's list with its first point.
    runTraverses().open = -1;
    started_ms_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    showTraverse({}, std::nullopt);
    return true;
}

void TraverseForm::showTraverse(const std::vector<PointResult>& points, std::optional<VelocityUnit> unit)
{
    const CrossSection& s = setup_.section;
    layout_ = planTraverse(s, setup_.choice);
    ++layoutGeneration_;
    capture_ = std::make_unique<TraverseCapture>(int(layout_.points.size()));
    capture_->setDwell(setup_.dwell);
    capture_->setUnsteadyLimitPercent(setup_.unsteady_limit_percent);
    if (!points.empty())
        capture_->restore(points, unit);
    areaLabel->setText(QStringLiteral("Area %1 m² (%2 ft²), %3 points")
                           .arg(qs(numberText(std::nearbyint(areaSquareMetres(s) * 10000) / 10000)),
                                qs(numberText(std::nearbyint(areaSquareFeet(s) * 1000) / 1000)))
                           .arg(layout_.points.size()));
    messageLabel->clear();
    pointsTable->setRowCount(int(layout_.points.size()));
    for (int i = 0; i < int(layout_.points.size()); ++i)
        showPointRow(i);
    showCapture();
    showResults();
    showTraverseList();
}

bool TraverseForm::reopenTraverse(int index)
{
    RunTraverses& run = runTraverses();
    if ((capture_ && capture_->dwelling()) || index < 0 || index >= int(run.traverses.size()))
        return false;
    const KeptTraverse t = run.traverses[std::size_t(index)];
    if (layoutOf(t).points.size() != t.points.size())
        return false;
    setup_ = t.setup;
    started_ms_ = t.started_ms;
    run.open = index;
    showSetup(setup_);
    showTraverse(t.points, t.unit);
    return true;
}

bool TraverseForm::removeTraverse(int index)
{
    RunTraverses& run = runTraverses();
    if (capture_->dwelling() || index < 0 || index >= int(run.traverses.size()))
        return false;
    if (!dialogs().askYesNo(QStringLiteral("Remove the traverse %1? Its points are lost.")
                                .arg(qs(traverseListText(run.traverses[std::size_t(index)])))))
        return false;
    run.traverses.erase(run.traverses.begin() + index);
    const bool shown = run.open == index;
    if (run.open > index)
        --run.open;
    keepRunTraverses();
    // The one shown goes too: a new one from the same set-up takes its place.
    if (!shown || !startTraverse())
        showTraverseList();
    return true;
}

void TraverseForm::keepPoints()
{
    RunTraverses& run = runTraverses();
    if (run.open < 0 || run.open >= int(run.traverses.size())) {
        run.traverses.push_back(KeptTraverse{setup_, {}, {}, started_ms_});
        run.open = int(run.traverses.size()) - 1;
    }
    KeptTraverse& t = run.traverses[std::size_t(run.open)];
    t.points = capture_->points();
    t.unit = capture_->unit();
    keepRunTraverses();
    showTraverseList();
}

void TraverseForm::showTraverseList()
{
    const RunTraverses& run = runTraverses();
    const int count = int(run.traverses.size());
    while (traverseList->count() > count)
        delete traverseList->takeItem(traverseList->count() - 1);
    for (int i = 0; i < count; ++i) {
        const QString text = qs(traverseListText(run.traverses[std::size_t(i)]));
        if (i < traverseList->count()) {
            if (traverseList->item(i)->text() != text)
                traverseList->item(i)->setText(text);
        } else {
            traverseList->addItem(text);
        }
    }
    if (run.open >= 0 && run.open < count && traverseList->currentRow() != run.open)
        traverseList->setCurrentRow(run.open);
    reopenButton->setEnabled(count > 0);
    removeButton->setEnabled(count > 0);
    printTraverseButton->setEnabled(count > 0);
}

TraverseResults TraverseForm::results() const
{
    ResultInputs in;
    in.area_m2 = areaSquareMetres(setup_.section);
    in.unit = capture_->unit().value_or(VelocityUnit::MetresPerSecond);
    in.design = setup_.design;
    in.ambient = setup_.ambient;
    return computeResults(capture_->points(), in);
}

void TraverseForm::showPointRow(int i)
{
    const TraversePoint& p = layout_.points[std::size_t(i)];
    const PointResult& r = capture_->points()[std::size_t(i)];
    const bool taken = r.state == PointState::Taken;
    auto fig = [](double x) { return qs(numberText(std::nearbyint(x * 1000) / 1000)); };
    const QString cells[9] = {QString::number(p.number),
                              QString::number(p.line),
                              qs(depthText(p.depth, setup_.section.unit)),
                              taken ? fig(r.stats.mean) : QString(),
                              taken ? fig(r.stats.min) : QString(),
                              taken ? fig(r.stats.max) : QString(),
                              taken ? fig(r.stats.sd) : QString(),
                              taken ? QString::number(r.stats.count) : QString(),
                              stateText(r)};
    for (int c = 0; c < 9; ++c) {
        QTableWidgetItem* item = pointsTable->item(i, c);
        if (!item) {
            item = new QTableWidgetItem;
            pointsTable->setItem(i, c, item);
        }
        item->setText(cells[c]);
    }
}

void TraverseForm::showCapture()
{
    const auto current = capture_->current();
    const QString next = current ? qs(pointAnnouncement(layout_, *current, setup_.section.unit))
                                 : QStringLiteral("Every point is done");
    if (nextLabel->text() != next)
        say(nextLabel, next);
    const bool dwelling = capture_->dwelling();
    // Enabled through the dwell (a Take then does nothing): greyed out, it
    // would hand the focus to Skip, and the technician's next Space would
    // skip the next point instead of taking it.
    takeButton->setEnabled(bool(current));
    skipButton->setEnabled(bool(current));
    redoButton->setEnabled(capture_->lastTaken().has_value() && !dwelling);
    cancelButton->setEnabled(dwelling);
    startButton->setEnabled(!dwelling);
    showDwell();
    if (current)
        pointsTable->selectRow(*current);
    picture->update();
}

void TraverseForm::showDwell()
{
    // In the bar's own text: a label's new text would lay the whole window
    // out again at every reading.
    const DwellProgress progress = capture_->progress(clock());
    dwellBar->setValue(int(std::lround(progress.fraction * 100)));
    dwellBar->setFormat(capture_->dwelling()
                            ? QStringLiteral("%1 readings, mean %2, spread %3 %")
                                  .arg(progress.stats.count)
                                  .arg(qs(numberText(std::nearbyint(progress.stats.mean * 100) / 100)))
                                  .arg(qs(numberText(std::nearbyint(progress.stats.cv * 1000) / 10)))
                            : QString());
}

void TraverseForm::showResults()
{
    const std::vector<FlowUnit> shown = shownFlowUnits();
    const TraverseResults r = results();
    // The figures' unit, once the first point has fixed it.
    const QString unit = capture_->unit() ? QStringLiteral(" (%1)").arg(QString::fromUtf8(velocityUnitText(*capture_->unit())))
                                          : QString();
    const char* figures[4] = {"Mean", "Min", "Max", "SD"};
    for (int c = 0; c < 4; ++c)
        if (QTableWidgetItem* heading = pointsTable->horizontalHeaderItem(3 + c))
            heading->setText(QString::fromLatin1(figures[c]) + unit);
    QStringList lines;
    for (const std::string& line : resultLines(r, capture_->unit().value_or(VelocityUnit::MetresPerSecond), shown,
                                               setup_.design))
        lines << qs(line);
    resultsLabel->setText(lines.join(QLatin1Char('\n')));
    // Named "results", the label tells its figures to a screen reader as its
    // description.
    resultsLabel->setAccessibleDescription(resultsLabel->text());
}

void TraverseForm::say(QLabel* label, const QString& text)
{
    // The next point and the dwell's end reach a screen reader as they change.
    label->setText(text);
    QAccessibleEvent event(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    // Wherever the focus is: the technician's eyes are on the probe.
    announce(this, text);
}

void TraverseForm::showCaptureEvent(const CaptureEvent& e)
{
    if (e.kind == CaptureEvent::Kind::None || e.kind == CaptureEvent::Kind::Counted) {
        showDwell();
        return;
    }
    if (!capture_->dwelling())
        timer_->stop();
    if (e.point >= 0)
        showPointRow(e.point);
    if (e.kind == CaptureEvent::Kind::PointDone && e.message.empty())
        say(messageLabel, QStringLiteral("Point %1 taken.").arg(e.point + 1));
    else
        say(messageLabel, qs(e.message));
    showCapture();
    showResults();
    if (e.kind == CaptureEvent::Kind::PointDone) {
        keepPoints();
        if (soundCheck->isChecked())
            QApplication::beep(); // for a technician whose eyes are on the probe
        if (capture_->points()[std::size_t(e.point)].unsteady)
            redoButton->setFocus();
    }
}

void TraverseForm::take()
{
    if (!capture_->take(clock()))
        return;
    messageLabel->clear();
    if (setup_.dwell.kind == DwellSetting::Kind::Seconds)
        timer_->start();
    showCapture();
}

void TraverseForm::skip()
{
    const auto current = capture_->current();
    if (!current || !capture_->skip())
        return;
    timer_->stop();
    showPointRow(*current);
    say(messageLabel, QStringLiteral("Point %1 skipped: it is left out of the average.").arg(*current + 1));
    keepPoints();
    showCapture();
    showResults();
}

void TraverseForm::redoLast()
{
    if (capture_->redoLast())
        showCapture();
}

void TraverseForm::cancelDwell()
{
    showCaptureEvent(capture_->cancel("The dwell was cancelled; the point was not taken."));
}

void TraverseForm::goToPoint(int index)
{
    if (capture_->goTo(index))
        showCapture();
}

void TraverseForm::meterReading(const MeterReading& reading)
{
    showCaptureEvent(capture_->reading(reading, clock()));
}

void TraverseForm::meterLost()
{
    showCaptureEvent(capture_->meterLost());
}

void TraverseForm::tick()
{
    showCaptureEvent(capture_->tick(clock()));
}

void TraverseForm::keyPressEvent(QKeyEvent* event)
{
    // Space or Enter takes the point wherever the focus is, unless a button
    // of its own wants the key or the focus is in the set-up's fields.
    // Nor in the run's list, where Enter reopens a traverse, nor in the
    // report's fields.
    const QWidget* focus = focusWidget();
    auto within = [this, focus](const char* box) {
        const auto* w = findChild<QWidget*>(QString::fromLatin1(box));
        return focus && w && w->isAncestorOf(focus);
    };
    if (isPressKey(event->key()) && !within("set-up") && !within("run's traverses") && !within("report")) {
        take();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TraverseForm::closeEvent(QCloseEvent* event)
{
    timer_->stop();
    QWidget::closeEvent(event);
}

QWidget* TraverseForm::buildReportBox()
{
    auto* box = new QGroupBox(QStringLiteral("Report"), this);
    box->setObjectName(QStringLiteral("report"));
    auto* form = new QFormLayout(box);
    auto edit = [box](const QString& name) {
        auto* e = new QLineEdit(box);
        e->setObjectName(name);
        e->setAccessibleName(name);
        return e;
    };
    serialEdit = edit(QStringLiteral("instrument serial number"));
    calibrationEdit = edit(QStringLiteral("calibration date"));
    technicianEdit = edit(QStringLiteral("technician"));
    form->addRow(QStringLiteral("Serial number"), serialEdit);
    form->addRow(QStringLiteral("Calibrated"), calibrationEdit);
    form->addRow(QStringLiteral("Technician"), technicianEdit);
    printReportButton = button(box, QStringLiteral("Print report"), QStringLiteral("print report"));
    markingSheetButton = button(box, QStringLiteral("Marking sheet"), QStringLiteral("print marking sheet"));
    saveReportButton = button(box, QStringLiteral("Save report…"), QStringLiteral("save report"));
    saveCsvButton = button(box, QStringLiteral("Save CSV…"), QStringLiteral("save CSV"));
    auto* buttons = new QGridLayout;
    buttons->addWidget(printReportButton, 0, 0);
    buttons->addWidget(markingSheetButton, 0, 1);
    buttons->addWidget(saveReportButton, 1, 0);
    buttons->addWidget(saveCsvButton, 1, 1);
    form->addRow(buttons);
    connect(printReportButton, &QPushButton::clicked, this, &TraverseForm::printReport);
    connect(markingSheetButton, &QPushButton::clicked, this, &TraverseForm::printMarkingSheet);
    connect(saveReportButton, &QPushButton::clicked, this, &TraverseForm::saveReport);
    connect(saveCsvButton, &QPushButton::clicked, this, &TraverseForm::saveCsv);
    auto* print = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    connect(print, &QShortcut::activated, this, &TraverseForm::printReport);

    CDoReg reg(registry_);
    const ReportHeader header = loadReportHeader(reg);
    serialEdit->setText(qs(header.serial_number));
    calibrationEdit->setText(qs(header.calibration_date));
    technicianEdit->setText(qs(header.technician));
    for (QLineEdit* e : {serialEdit, calibrationEdit, technicianEdit})
        connect(e, &QLineEdit::editingFinished, this, [this] {
            CDoReg r(registry_);
            saveReportHeader(r, reportHeader());
        });
    return box;
}

std::vector<FlowUnit> TraverseForm::shownFlowUnits() const
{
    std::vector<FlowUnit> shown;
    for (int i = 0; i < 4; ++i)
        if (flowUnitChecks[i]->isChecked())
            shown.push_back(AllFlowUnits[i]);
    return shown;
}

TraverseRecord TraverseForm::record() const
{
    TraverseRecord r;
    r.setup = setup_;
    r.layout = layout_;
    r.points = capture_->points();
    r.results = results();
    r.unit = capture_->unit().value_or(VelocityUnit::MetresPerSecond);
    r.flow_units = shownFlowUnits();
    r.date = traverseStartText(started_ms_);
    r.header = reportHeader();
    return r;
}

ReportHeader TraverseForm::reportHeader() const
{
    return {ss(serialEdit->text().trimmed()), ss(calibrationEdit->text().trimmed()), ss(technicianEdit->text().trimmed())};
}

bool TraverseForm::hasPoints()
{
    if (!layout_.points.empty())
        return true;
    say(messageLabel, QStringLiteral("There is no traverse: the set-up gives no points."));
    return false;
}

void TraverseForm::print(const QString& what, int pages,
                         const std::function<TraversePrintResult(Printer&, const std::function<bool(int, int)>&)>& run)
{
    QPointer<TraverseForm> self(this);
    auto failed = [self, what] {
        if (self)
            announce(self, QStringLiteral("%1 did not print.").arg(what));
        dialogs().message(QStringLiteral("%1 could not be printed.").arg(what));
    };
    TraversePrintResult result = TraversePrintResult::Failed;
    {
        std::shared_ptr<Printer> printer = openDefaultPrinter();
        // A job the print system fails later is told when that happens,
        // also once the window is gone.
        printer->onJobEnd([self, what, failed](JobEnd end, const std::string& reason) {
            if (end == JobEnd::Failed || end == JobEnd::NotCancelled)
                failed();
            else if (end != JobEnd::CancelFailed && self)
                announce(self, qs(jobDoneText(ss(what), end)));
            if (end == JobEnd::NotCancelled || end == JobEnd::CancelFailed)
                dialogs().message(qs(jobNotCancelledText(reason)));
        });
        ProgressRun progress(QStringLiteral("Printing page %1 of %2"), pages);
        result = run(*printer, [&progress](int page, int) { return progress.step(page); });
    }
    if (result == TraversePrintResult::Failed)
        failed();
    else if (result == TraversePrintResult::Printed && self)
        announce(this, QStringLiteral("%1 went to the printer.").arg(what));
}

void TraverseForm::printReport()
{
    if (!hasPoints())
        return;
    printRecord(record());
}

void TraverseForm::printRecord(const TraverseRecord& r)
{
    print(QStringLiteral("The traverse report"), traverseReportPages(r),
          [&r](Printer& p, const std::function<bool(int, int)>& progress) { return printTraverseReport(p, r, progress); });
}

void TraverseForm::printMarkingSheet()
{
    if (!hasPoints())
        return;
    const TraverseSetup s = setup_;
    const TraverseLayout layout = layout_;
    print(QStringLiteral("The marking sheet"), markingSheetPages(layout),
          [&](Printer& p, const std::function<bool(int, int)>& progress) {
              return ::printMarkingSheet(p, s, layout, progress);
          });
}

void TraverseForm::saveFile(const QString& filter,
                            const std::function<std::optional<std::string>(const TraverseRecord&, std::string*)>& build)
{
    if (!hasPoints())
        return;
    const TraverseRecord r = record();
    // As every save: a full store reached meanwhile is asked about after it.
    const StoreHold hold;
    const QString file = dialogs().saveFileName(QStringLiteral("Save"), filter);
    if (file.isEmpty())
        return;
    std::string why;
    const std::optional<std::string> content = build(r, &why);
    bool written = false;
    if (content) {
        // A disk or a pipe may be slow: written off the window's thread.
        const std::string target = ss(file);
        SaveControl control;
        runOffThread(
            QStringLiteral("Saving %1 of %2 KB"), int(content->size() / 1024 + 1),
            [&] { written = writeFileContent(target, *content, &why, &control); },
            [&] { return int(control.written.load() / 1024); }, [&] { control.stop = true; });
    }
    if (!written) {
        dialogs().message(QStringLiteral("%1 could not be saved.\n%2").arg(QDir::toNativeSeparators(file), qs(why)));
        return;
    }
    say(messageLabel, QStringLiteral("The traverse was saved as %1.").arg(QDir::toNativeSeparators(file)));
}

void TraverseForm::saveReport()
{
    saveFile(QStringLiteral("text files (*.txt)|*.txt"),
             [](const TraverseRecord& r, std::string* why) { return traverseTextReport(r, why); });
}

void TraverseForm::saveCsv()
{
    saveFile(QStringLiteral("csv files (*.csv)|*.csv"),
             [](const TraverseRecord& r, std::string* why) { return traverseCsvFile(r, why); });
}

std::vector<std::function<bool(lxw_workbook*, std::string&)>> traverseWorkbookSheets()
{
    // Every traverse of the run with a point done, whether or not its window
    // is open; the flows and the header as the window shows them, else all
    // flows and the header kept from the last run.
    std::vector<FlowUnit> flows(std::begin(AllFlowUnits), std::end(AllFlowUnits));
    ReportHeader header;
    if (theTraverseForm) {
        flows = theTraverseForm->shownFlowUnits();
        header = theTraverseForm->reportHeader();
    } else {
        CDoReg reg(userRegistry());
        header = loadReportHeader(reg);
    }
    std::vector<std::function<bool(lxw_workbook*, std::string&)>> sheets;
    int n = 0;
    for (const KeptTraverse& t : runTraverses().traverses) {
        if (t.done() == 0)
            continue;
        auto record = std::make_shared<const TraverseRecord>(recordOf(t, flows, header));
        sheets.push_back([record, n](lxw_workbook* book, std::string& reason) {
            return writeTraverseSheet(book, traverseSheetName(n), *record, reason);
        });
        ++n;
    }
    return sheets;
}

void openTraverseWindow()
{
    if (!theTraverseForm)
        new TraverseForm(userRegistry());
    TraverseForm* form = theTraverseForm;
    form->show();
    form->raise();
    form->activateWindow();
}

void continueTraverse(int index)
{
    openTraverseWindow();
    if (theTraverseForm->reopenTraverse(index))
        theTraverseForm->takeButton->setFocus();
}

void traverseReading(std::int32_t sample_no, const FrameReading& r)
{
    if (theTraverseForm)
        theTraverseForm->meterReading({sample_no, r.value, r.function_label, r.unit_text, r.trh_text});
}

void traverseMeterLost()
{
    if (theTraverseForm)
        theTraverseForm->meterLost();
}

void closeTraverseWindow()
{
    delete theTraverseForm.data();
}
