#include "datalog/dataform.h"

#include "datalog/datafiles.h"
#include "datalog/datalog.h"
#include "datalog/datareport.h"
#include "datalog/samplegrid.h"
#include "datalog/samplegridmodel.h"
#include "datalog/workbook.h"
#include "display/display.h"
#include "meter/meterlink.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/pictures.h"
#include "platform/print/printer.h"
#include "platform/ui/progress.h"
#include "platform/ui/qtbridge.h"
#include "platform/text/regional.h"
#include "platform/draw/twips.h"
#include "store/journal.h"
#include "store/store.h"
#include "store/storehold.h"
#include "traverse/traverse.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

DataForm* theDataForm = nullptr;

const QColor Silver(0xC0, 0xC0, 0xC0);

QPixmap background()
{
    return drawnPicture(QStringLiteral("DataForm.background"), QSize(DataForm::PanelWidth, DataForm::PanelHeight),
                        [](QPainter& p, QSize size) {
                            const int w = size.width(), h = size.height();
                            p.fillRect(0, 0, w, h, Qt::white);
                            auto band = [&](int top, int height, bool fromTop) {
                                QLinearGradient g(0, top, 0, top + height);
                                const QColor edge(0xB4, 0xCD, 0xEB), inner(0xEA, 0xF2, 0xFC);
                                g.setColorAt(0, fromTop ? edge : inner);
                                g.setColorAt(1, fromTop ? inner : edge);
                                p.fillRect(0, top, w, height, g);
                            };
                            band(0, 22, true);
                            band(h - 24, 24, false);
                            p.setPen(QColor(0x3A, 0x6E, 0xC8));
                            p.setBrush(Qt::NoBrush);
                            p.drawRect(0, 0, w - 1, h - 1);
                        });
}

// The traverse button's picture: a duct's cross-section with its points.
QPixmap traversePicture()
{
    return drawnPicture(QStringLiteral("DataForm.traverse"), QSize(16, 16), [](QPainter& p, QSize) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QColor(0x20, 0x30, 0x80));
        p.setBrush(Qt::white);
        p.drawRect(1, 2, 13, 11);
        for (int x : {4, 8, 11})
            for (int y : {5, 8, 10})
                p.fillRect(x - 1, y - 1, 2, 2, QColor(0xC0, 0x20, 0x20));
    });
}

// The toolbar's pictures, 16 x 16 on silver.
QPixmap toolbarPicture(const QString& key)
{
    return drawnPicture(QStringLiteral("imlToolbarIcons.") + key, QSize(16, 16), [key](QPainter& p, QSize) {
        p.fillRect(0, 0, 16, 16, Silver);
        p.setRenderHint(QPainter::Antialiasing, false);
        const QColor outline(0x40, 0x40, 0x40);
        if (key == QLatin1String("new")) {
            // A blank page with its top right corner folded.
            const QPoint page[] = {{3, 1}, {10, 1}, {13, 4}, {13, 14}, {3, 14}};
            p.setPen(outline);
            p.setBrush(Qt::white);
            p.drawPolygon(page, 5);
            p.drawLine(10, 1, 10, 4);
            p.drawLine(10, 4, 13, 4);
        } else if (key == QLatin1String("save")) {
            // A floppy disk: dark body, white label, metal shutter.
            p.setPen(Qt::black);
            p.setBrush(QColor(0x20, 0x30, 0x80));
            p.drawRect(1, 1, 13, 13);
            p.fillRect(4, 2, 8, 5, Qt::white);
            p.fillRect(5, 3, 6, 1, QColor(0x80, 0x80, 0x80));
            p.fillRect(5, 5, 6, 1, QColor(0x80, 0x80, 0x80));
            p.fillRect(4, 9, 8, 5, QColor(0xD0, 0xD0, 0xD0));
            p.fillRect(9, 10, 2, 3, QColor(0x20, 0x30, 0x80));
        } else if (key == QLatin1String("to_xls")) {
            // A green spreadsheet sheet with its cell lines.
            p.setPen(QColor(0x0B, 0x4D, 0x1E));
            p.setBrush(QColor(0x21, 0x8C, 0x3C));
            p.drawRect(1, 1, 13, 13);
            p.fillRect(2, 2, 12, 3, QColor(0x15, 0x6B, 0x2C));
            p.setPen(QColor(0xDC, 0xF2, 0xE0));
            for (int y = 5; y <= 14; y += 3)
                p.drawLine(2, y, 13, y);
            for (int x = 5; x <= 13; x += 4)
                p.drawLine(x, 2, x, 13);
        } else if (key == QLatin1String("print")) {
            // A printer: paper in at the top, the body, the printed sheet out.
            p.setPen(outline);
            p.setBrush(Qt::white);
            p.drawRect(4, 1, 7, 5);
            p.setBrush(QColor(0x9A, 0x9A, 0x9A));
            p.drawRect(1, 6, 13, 6);
            p.fillRect(2, 7, 12, 1, QColor(0xE0, 0xE0, 0xE0));
            p.fillRect(11, 9, 2, 1, QColor(0x00, 0xC0, 0x00));
            p.setBrush(Qt::white);
            p.drawRect(4, 10, 7, 5);
            p.drawLine(6, 12, 9, 12);
        }
    });
}

QLabel* panelLabel(QWidget* parent, const QString& name, const QString& caption, QRect place,
                   Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setFont(vbFont(QStringLiteral("MS Sans Serif"), 12, true));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(pal);
    label->setAutoFillBackground(false); // transparent over the panel's picture
    label->setAlignment(alignment);
    label->setGeometry(place);
    return label;
}

} // namespace

DataForm* dataForm() { return theDataForm; }

DataLogCallOuts& dataLogCallOuts()
{
    static DataLogCallOuts calls{&startFrameSync, &refreshLiveChart};
    return calls;
}

QString clockText()
{
    const auto now = regional().currentDateAndTime();
    return qs(now.date + " " + now.time);
}

DataForm::DataForm(QWidget* parent) : QWidget(parent)
{
    theDataForm = this;
    setObjectName(QStringLiteral("DataForm"));

    // The traverse window's button sits in the strip's free room at the
    // right, clear of the toolbar and the captions below it; it comes first
    // on the Tab key's way, as it stands above them.
    traverseButton = new QToolButton(this);
    traverseButton->setObjectName(QStringLiteral("traverse"));
    traverseButton->setIcon(QIcon(traversePicture()));
    traverseButton->setIconSize(QSize(16, 16));
    traverseButton->setAutoRaise(true);
    traverseButton->setToolTip(QStringLiteral("traverse"));
    traverseButton->setAccessibleName(QStringLiteral("traverse"));
    traverseButton->setFocusPolicy(Qt::TabFocus);
    traverseButton->setGeometry(PanelWidth - 26, 1, 22, 20);
    clickOnEnter(traverseButton);
    connect(traverseButton, &QToolButton::clicked, this, [] { openTraverseWindow(); });

    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setFloatable(false);
    Toolbar1->setIconSize(QSize(16, 16));
    Toolbar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    Toolbar1->setStyleSheet(QStringLiteral("QToolBar { border: 0px; padding: 0px; spacing: 0px; }"));
    Toolbar1->setContentsMargins(0, 0, 0, 0);
    Toolbar1->layout()->setSpacing(0);
    Toolbar1->layout()->setContentsMargins(0, 0, 0, 0);
    // Each button says what it does in a tool tip and to assistive
    // technology; Tab reaches it, Space and Enter press it.
    const char* const names[4][2] = {
        {"new", "new (empty the log)"}, {"save", "save"}, {"to_xls", "to_xls (CSV or Excel file)"}, {"print", "print"}};
    for (const auto& [key, name] : names) {
        const QString k = QString::fromLatin1(key);
        QAction* button = Toolbar1->addAction(QIcon(toolbarPicture(k)), QString::fromLatin1(name));
        button->setObjectName(k);
        button->setData(k);
        button->setToolTip(QString::fromLatin1(name));
        if (auto* face = qobject_cast<QToolButton*>(Toolbar1->widgetForAction(button))) {
            face->setFixedSize(23, 22);
            face->setFocusPolicy(Qt::TabFocus);
            clickOnEnter(face);
        }
    }
    // Its hidden extension button is no control of the panel's.
    exposeShownChildrenOnly(Toolbar1, QAccessible::ToolBar);
    Toolbar1->setGeometry(twipsRect(240, 480, 1410, 390));
    connect(Toolbar1, &QToolBar::actionTriggered, this,
            [this](QAction* button) { Toolbar1_ButtonClick(button->data().toString()); });

    Label3 = panelLabel(this, QStringLiteral("Label3"), QStringLiteral("DataNo."), twipsRect(1920, 600, 975, 375));
    Label4 = panelLabel(this, QStringLiteral("Label4"), QStringLiteral("0"), twipsRect(3120, 600, 1455, 375));
    Label2 = panelLabel(this, QStringLiteral("Label2"), QStringLiteral("MAX:  50000"), twipsRect(4680, 600, 1575, 375));
    Label1 = panelLabel(this, QStringLiteral("Label1"), QString(), twipsRect(3600, 8640, 3015, 375),
                        Qt::AlignHCenter | Qt::AlignTop);

    gridModel = new SampleGridModel(this);
    MSFlexGrid1 = new SampleGrid(gridModel, this);
    MSFlexGrid1->setObjectName(QStringLiteral("MSFlexGrid1"));
    MSFlexGrid1->setFont(vbFont(QStringLiteral("Arial"), 9.75));
    // Widths that show each column's widest usual text: five digits, the
    // temperature and humidity line, a reading, a unit, the time stamp.
    const QFontMetrics metrics(MSFlexGrid1->font());
    const QString widest[5] = {QStringLiteral("50000"), QString::fromUtf8("DP-25.3\xC2\xB0" "C 45.5%"),
                               QStringLiteral("65.535"), QStringLiteral("knots"),
                               QStringLiteral("05/01/2024\\13:45:10")};
    for (int c = 0; c < 5; ++c)
        MSFlexGrid1->setColumnWidth(c, metrics.horizontalAdvance(widest[c]) + 10);
    MSFlexGrid1->setGeometry(twipsRect(240, 960, 6015, 7575));
    MSFlexGrid1->setAccessibleName(QStringLiteral("samples"));

    // Save and print from the keyboard while the data log has the focus.
    auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    save->setContext(Qt::WidgetWithChildrenShortcut);
    connect(save, &QShortcut::activated, this, [this] { Toolbar1_ButtonClick(QStringLiteral("save")); });
    auto* print = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    print->setContext(Qt::WidgetWithChildrenShortcut);
    connect(print, &QShortcut::activated, this, [this] { Toolbar1_ButtonClick(QStringLiteral("print")); });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &DataForm::Timer1_Timer);

    // Load.
    Label1->setText(clockText());
    setGeometry(PanelLeft, PanelTop, PanelWidth, PanelHeight);
    Label1->move(Label1->x(), twipsToPixels(8640 + 80));
    Timer1->start();
}

DataForm::~DataForm()
{
    if (theDataForm == this)
        theDataForm = nullptr;
}

void DataForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, background());
}

void DataForm::Timer1_Timer() { Label1->setText(clockText()); }

void DataForm::Toolbar1_ButtonClick(const QString& key)
{
    if (key == QLatin1String("new"))
        newLog();
    else if (key == QLatin1String("save"))
        saveLog(QStringLiteral("text files (*.txt)|*.txt"), [](const QString& path, int, std::string* reason) {
            return saveTextReport(path, "Brevanti Data Logger", reason);
        });
    else if (key == QLatin1String("to_xls"))
        // The CSV file first, as it always was; the workbook second. A name
        // that ends in either type's ending says which, else the chosen type.
        saveLog(QStringLiteral("csv files (*.csv)|*.csv|Excel workbook (*.xlsx)|*.xlsx"),
                [](const QString& name, int type, std::string* reason) {
                    const bool workbook = name.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) ||
                                          (type == 1 && !name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive));
                    return workbook ? saveWorkbook(ss(name), reason) : saveCsvFile(name, reason);
                });
    else if (key == QLatin1String("print"))
        printLog();
}

void DataForm::newLog()
{
    SampleCount = 0;
    journalEmptied();
    clearDataGrid();
    PageHeld = false;
    dataLogCallOuts().refreshLiveChart();
    Label4->setText(QStringLiteral("0"));
}

void DataForm::saveLog(const QString& filter, const std::function<bool(const QString&, int, std::string*)>& write)
{
    // Nothing shows, as ever; a screen-reader user is told why.
    if (SampleCount < 1) {
        announce(this, QStringLiteral("Nothing saved: the log is empty."));
        return;
    }
    // Through the save's failure message too: a full store's question comes
    // after it.
    const StoreHold hold;
    int type = 0;
    const QString file = dialogs().saveFileName(QStringLiteral("Save"), filter, &type);
    if (!file.isEmpty()) {
        std::string reason;
        // The old file, if any, is still whole when this fails.
        if (!write(file, type, &reason))
            dialogs().message(QStringLiteral("%1 could not be saved.\n%2").arg(QDir::toNativeSeparators(file), qs(reason)));
    }
    dataLogCallOuts().startFrameSync();
}

void DataForm::printLog()
{
    if (SampleCount < 1) {
        announce(this, QStringLiteral("Nothing printed: the log is empty."));
        return;
    }
    printDataReport();
    dataLogCallOuts().startFrameSync();
}

namespace {

// Builds the file from the snapshot and writes it, both on a thread of their
// own while the window runs on.
bool saveBuilt(const QString& path, std::size_t size,
               const std::function<std::optional<FileContent>(std::string* why)>& build, std::string* reason)
{
    const std::string target = ss(path);
    // A full store reached meanwhile is asked about once this save is done:
    // its save would take over the one progress dialog of this one.
    const StoreHold hold;
    SaveControl control;
    bool written = false;
    std::string why;
    const int kilobytes = int(std::min<std::size_t>(size / 1024 + 1, 1 << 30));
    runOffThread(
        QStringLiteral("Saving %1 of %2 KB"), kilobytes,
        [&] {
            const std::optional<FileContent> content = build(&why);
            written = content && writeFileContent(target, content->view(), &why, &control);
        },
        [&] { return int(control.written.load() / 1024); }, [&] { control.stop = true; });
    if (!written && reason)
        *reason = why;
    return written;
}

} // namespace

bool saveTextReport(const QString& path, const std::string& title, std::string* reason)
{
    const StoreSnapshot snapshot = StoreSnapshot::take();
    return saveBuilt(path, textReportSize(title, snapshot),
                     [&](std::string* why) { return textReportContent(title, snapshot, why); }, reason);
}

bool saveCsvFile(const QString& path, std::string* reason)
{
    const StoreSnapshot snapshot = StoreSnapshot::take();
    return saveBuilt(path, csvFileSize(snapshot), [&](std::string* why) { return csvFileContent(snapshot, why); },
                     reason);
}

void printDataReport()
{
    // Frames go on arriving while the progress and the hand-over run the
    // events; the report prints what the store held when it began, and a
    // full store reached meanwhile is asked about once it is done.
    const StoreHold hold;
    auto failed = [] {
        announce(dataForm(), QStringLiteral("The data log did not print."));
        dialogs().message(QStringLiteral("print data error!"), QStringLiteral("Brevanti"));
    };
    ReportResult result = ReportResult::Failed;
    {
        std::shared_ptr<Printer> printer = openDefaultPrinter();
        // A job the print system fails later is told when that happens.
        printer->onJobEnd([failed](JobEnd end, const std::string& reason) {
            if (end == JobEnd::Failed || end == JobEnd::NotCancelled)
                failed();
            else if (end != JobEnd::CancelFailed)
                announce(dataForm(), qs(jobDoneText("The data log", end)));
            if (end == JobEnd::NotCancelled || end == JobEnd::CancelFailed)
                dialogs().message(qs(jobNotCancelledText(reason)));
        });
        // A long report shows its pages as they go; Cancel ends the document
        // unsent, as a cancelled print dialog does.
        ProgressRun pages(QStringLiteral("Printing page %1 of %2"), dataReportPages(SampleCount));
        result = printDataReport(*printer, [&pages](int page, int) { return pages.step(page); });
    }
    if (result == ReportResult::Failed)
        failed();
    else if (result == ReportResult::Printed)
        announce(dataForm(), QStringLiteral("The data log went to the printer."));
}

bool saveWorkbook(const std::string& path, std::string* reason)
{
    // The copy is what the workbook is made of: samples that arrive, a
    // full store emptied or a "new" while it is written do not reach it.
    auto samples = std::make_shared<const WorkbookSamples>(WorkbookSamples::fromStore());
    const std::vector<WorkbookSheet> traverses = traverseWorkbookSheets();
    const StoreHold hold; // as for every save: a full store waits until it is done
    struct Shared {
        std::atomic<std::int32_t> done{0};
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::condition_variable ended;
        bool finished = false;
        WorkbookResult result = WorkbookResult::Failed;
        std::string reason;
    };
    auto shared = std::make_shared<Shared>();
    std::thread writer([samples, shared, path, traverses] {
        std::string why;
        const WorkbookResult result = writeWorkbook(
            path, *samples, &why,
            [&shared](std::int32_t done) {
                shared->done = done;
                return !shared->stop;
            },
            traverses);
        std::lock_guard lock(shared->mutex);
        shared->result = result;
        shared->reason = std::move(why);
        shared->finished = true;
        shared->ended.notify_all();
    });
    {
        ProgressRun rows(QStringLiteral("Writing sample %1 of %2"), samples->count());
        for (;;) {
            if (!rows.step(shared->done))
                shared->stop = true;
            {
                std::unique_lock lock(shared->mutex);
                if (shared->ended.wait_for(lock, std::chrono::milliseconds(25), [&] { return shared->finished; }))
                    break;
            }
            // The progress runs the events only while its count moves, and
            // packing the workbook at the end moves nothing: they run here
            // too, so that its Cancel is heard until the file replaces
            // anything. Input to the other windows waits (a second click
            // cannot start another save).
            progress().runEvents();
        }
    }
    writer.join();
    if (shared->result == WorkbookResult::Failed) {
        if (reason)
            *reason = shared->reason;
        return false;
    }
    return true;
}

void clearDataGrid()
{
    if (DataForm* form = dataForm())
        form->gridModel->clear();
}

void addSampleRow(std::int32_t n)
{
    if (DataForm* form = dataForm()) {
        form->Label4->setText(QString::number(n));
        form->gridModel->insertNewest(n);
        form->MSFlexGrid1->newestRowAdded();
    }
}

void setSampleCountCaption(const QString& caption)
{
    if (DataForm* form = dataForm())
        form->Label4->setText(caption);
}

QString clockCaption()
{
    if (DataForm* form = dataForm())
        return form->Label1->text();
    return clockText();
}
