/*
 * Tests the data log panel by driving its toolbar keys, clock timer and sample grid, and by
 * feeding it samples the way frame reception does: each sample is appended to the store and then
 * its grid row is added. The fixture restores the start state and swaps the data log call-outs for
 * two counters. It installs scripted dialogs that record every dialog shown and answer save
 * dialogs with a scripted file or a cancel, and it gives each test its own temporary folder. Save,
 * export and print tests check the files written, the messages shown and that the frame sync
 * restarts exactly once. Workbook tests plug in a Progress subclass that runs a callback at its
 * first step and can cancel at a chosen step. The grid tests check the scroll range and which rows
 * a paint draws.
 */
#include "datalog/dataform.h"

#include "datalog/datalog.h"
#include "datalog/samplegrid.h"
#include "datalog/samplegridmodel.h"
#include "datalog/storefill.h"
#include "datalog/workbookcheck.h"
#include "platform/files/savefile.h"
#include "platform/ui/dialogs.h"
#include "platform/print/printer.h"
#include "platform/ui/progress.h"
#include "support/scopedregional.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Bumped by the replaced call-outs: the first call-out counts frame syncs and the second counts
// chart refreshes. SetUp sets both to zero.
int frameSyncs = 0;
int chartRefreshes = 0;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string rather than an
// error.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DataFormTest : public testing::Test {
protected:
    // The start state is restored before the call-outs are saved, so TearDown puts back the
    // call-outs that were in place before this test. The folder is removed before it is created,
    // so a leftover from an earlier run cannot break the fs::is_empty checks.
    void SetUp() override
    {
        restoreStartState();
        frameSyncs = chartRefreshes = 0;
        saved = dataLogCallOuts();
        dataLogCallOuts() = {[] { ++frameSyncs; }, [] { ++chartRefreshes; }};
        // Named after the current test, so each test writes into its own folder.
        folder = fs::temp_directory_path()
               / ("brevanti-dataform-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        form = std::make_unique<DataForm>();
        d = &installScriptedDialogs();
    }
    // The form is destroyed before the call-outs, dialogs and printer factory are put back. The
    // folder and start state are cleared last, so the next test begins from the same state.
    void TearDown() override
    {
        form.reset();
        dataLogCallOuts() = saved;
        setDialogs(nullptr);
        setPrinterFactory(nullptr);
        fs::remove_all(folder);
        restoreStartState();
    }

    // What frame reception does for each sample: store it, then add its row.
    void receive(int count)
    {
        for (int i = 0; i < count; ++i) {
            // The value is 1.5 plus the count before this sample, so the nth sample carries n +
            // 0.5. After three samples the values are 1.5, 2.5 and 3.5, and "3.5" shows in the top
            // row.
            const double value = 1.5 + SampleCount;
            const std::int32_t n = appendSample("DP25.3\xC2\xB0" "C 45.5%", std::string("m/s"), value,
                                                numberText(value), "2024-01-05\\13:45:10");
            addSampleRow(n);
        }
    }

    // cellText counts the heading as row 0, so its row r is the model's row r - 1. For example,
    // the view's model index(0, 0) holds the same text as cell(1, 0).
    QString cell(int row, int column) const { return form->gridModel->cellText(row, column); }
    int gridRows() const { return form->gridModel->rowCount() + 1; } // the heading row included

    // Fixes the decimal sign and the date and time the code reads for every test. The clock label
    // and the text file's first line are compared against these values. It is built before SetUp
    // runs and destroyed after TearDown.
    ScopedRegional settings{".", "2024-01-05", "13:45:10"};
    // The call-outs in place before the test, put back by TearDown.
    DataLogCallOuts saved{};
    fs::path folder;
    std::unique_ptr<DataForm> form;
    // Scripted dialogs installed by SetUp. They record each dialog in shown and answer the next
    // save dialog as chooseFile or cancelFile set it.
    ScriptedDialogs* d = nullptr;
};

TEST_F(DataFormTest, LoadsWithItsLayoutHeadingsCountAndClock)
{
    EXPECT_EQ(dataForm(), form.get());
    // Pixel geometry of the whole panel. The placements below are checked control by control, and
    // SCOPED_TRACE names each control on a failure.
    EXPECT_EQ(form->geometry(), QRect(500, 40, 438, 600));

    struct Place {
        QWidget* control;
        QRect pixels;
    };
    for (const Place& p : {Place{form->Toolbar1, {16, 32, 94, 26}}, Place{form->Label3, {128, 40, 65, 25}},
                           Place{form->Label4, {208, 40, 97, 25}}, Place{form->Label2, {312, 40, 105, 25}},
                           Place{form->MSFlexGrid1, {16, 64, 401, 505}},
                           Place{form->Label1, {240, 581, 201, 25}} /* 80 twips below its design place */}) {
        SCOPED_TRACE(p.control->objectName().toStdString());
        EXPECT_EQ(p.control->geometry(), p.pixels);
    }

    EXPECT_EQ(form->Label3->text(), "DataNo.");
    EXPECT_EQ(form->Label4->text(), "0");
    EXPECT_EQ(form->Label2->text(), "MAX:  50000");
    EXPECT_EQ(form->Label1->text(), "2024-01-05 13:45:10");
    EXPECT_EQ(clockCaption(), "2024-01-05 13:45:10");
    EXPECT_TRUE(form->Label1->alignment() & Qt::AlignHCenter);
    for (QLabel* label : {form->Label1, form->Label2, form->Label3, form->Label4}) {
        EXPECT_TRUE(label->font().bold());
        EXPECT_FALSE(label->autoFillBackground());
    }

    // The heading row and one empty row.
    EXPECT_EQ(gridRows(), 2);
    const QStringList headings = {"NO.", "T&RH", "DATA", "UNIT", "TIME"};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(cell(0, c), headings[c]);
        EXPECT_EQ(form->MSFlexGrid1->model()->headerData(c, Qt::Horizontal).toString(), headings[c]);
        EXPECT_EQ(cell(1, c), "");
    }

    // Keys come from each action's data, in button order. The "new" test triggers action 0
    // directly and depends on this order.
    QStringList keys;
    for (QAction* button : form->Toolbar1->actions()) {
        keys << button->data().toString();
        EXPECT_EQ(button->icon().availableSizes().value(0), QSize(16, 16));
    }
    EXPECT_EQ(keys, (QStringList{"new", "save", "to_xls", "print"}));
}

TEST_F(DataFormTest, ClockRenewsOnEveryTick)
{
    // The clock ticks once a second. The test calls the tick slot itself rather than waiting for
    // the timer.
    EXPECT_EQ(form->Timer1->interval(), 1000);
    EXPECT_TRUE(form->Timer1->isActive());
    // A second regional scope changes the date and time the tick reads. It is undone when the test
    // ends.
    ScopedRegional later(".", "2024-01-06", "00:00:01");
    form->Timer1_Timer();
    EXPECT_EQ(form->Label1->text(), "2024-01-06 00:00:01");
    EXPECT_EQ(clockCaption(), "2024-01-06 00:00:01");
}

TEST_F(DataFormTest, NewestSampleOnTopAndTheEmptyRowLast)
{
    QSignalSpy inserted(form->gridModel, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(form->gridModel, &QAbstractItemModel::modelReset);
    receive(3);

    EXPECT_EQ(form->Label4->text(), "3");
    // Three samples, plus the heading row and the empty row, make five rows.
    ASSERT_EQ(gridRows(), 5);
    EXPECT_EQ(cell(1, 0), "3");
    EXPECT_EQ(cell(2, 0), "2");
    EXPECT_EQ(cell(3, 0), "1");
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(cell(4, c), "");
    EXPECT_EQ(cell(1, 1), QString::fromUtf8("DP25.3\xC2\xB0" "C 45.5%"));
    EXPECT_EQ(cell(1, 2), "3.5");
    EXPECT_EQ(cell(3, 2), "1.5");
    EXPECT_EQ(cell(1, 3), "m/s");
    EXPECT_EQ(cell(1, 4), "2024-01-05\\13:45:10");

    // The view shows the same texts through the model.
    const QAbstractItemModel* shown = form->MSFlexGrid1->model();
    EXPECT_EQ(shown->index(0, 0).data().toString(), "3");
    EXPECT_EQ(shown->index(2, 2).data().toString(), "1.5");

    // Each sample is one row more, announced on top; nothing is rebuilt.
    ASSERT_EQ(inserted.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // rowsInserted carries (parent, first, last). First and last both equal to 0 mean each
        // sample added exactly one model row, at the top.
        EXPECT_EQ(inserted[i].at(1).toInt(), 0);
        EXPECT_EQ(inserted[i].at(2).toInt(), 0);
    }
    EXPECT_EQ(reset.size(), 0);

    // The caption can be set directly, apart from the sample count.
    setSampleCountCaption("0");
    EXPECT_EQ(form->Label4->text(), "0");
}

TEST_F(DataFormTest, NewEmptiesTheLogButLeavesTheRecordsAndExtremes)
{
    receive(3);
    // The held page and the extremes are set by hand to show which state "new" clears. It clears
    // the count and the held page but keeps varmax, varmin and the stored Samples records.
    PageHeld = true;
    varmax = 3.5;
    varmin = 1.5;

    form->Toolbar1->actions().at(0)->trigger(); // "new"

    EXPECT_EQ(SampleCount, 0);
    EXPECT_FALSE(PageHeld);
    EXPECT_EQ(form->Label4->text(), "0");
    EXPECT_EQ(gridRows(), 2);
    EXPECT_EQ(cell(0, 1), "T&RH");
    EXPECT_EQ(cell(1, 0), "");
    // "new" refreshes the chart once, shows no dialog and does not restart the frame sync.
    EXPECT_EQ(chartRefreshes, 1);
    EXPECT_EQ(frameSyncs, 0);
    EXPECT_EQ(varmax, 3.5);
    EXPECT_EQ(varmin, 1.5);
    EXPECT_EQ(Samples[3].data_text, "3.5");
    EXPECT_TRUE(d->shown.empty());

    // Numbering starts again at 1 after "new".
    receive(1);
    EXPECT_EQ(cell(1, 0), "1");
    EXPECT_EQ(gridRows(), 3);
    EXPECT_EQ(form->Label4->text(), "1");
}

// One save command: its toolbar key, the filter the save dialog must show as its title, and the
// bytes the written file must start with.
struct SaveCommand {
    const char* key;
    const char* filter;
    const char* firstLine;
};
// CSV is the filter's first type (type 0) and the workbook its second (type 1). These are the
// numbers chooseFile takes.
const char* const ExportFilter = "csv files (*.csv)|*.csv|Excel workbook (*.xlsx)|*.xlsx";
// The text save starts with a title line that carries the fixed date and time. The export starts
// with the quoted headings. Both end lines with CRLF.
const SaveCommand SaveCommands[] = {
    {"save", "text files (*.txt)|*.txt", "Brevanti Data Logger        2024-01-05    13:45:10\r\n"},
    {"to_xls", ExportFilter, "\"NO.\",\"T&RH\",\"DATA\",\"UNIT\",\"TIME\"\r\n"},
};

TEST_F(DataFormTest, SaveAndExportOnAnEmptyLogDoNothing)
{
    // With no samples, none of the three commands opens a dialog or restarts the frame sync.
    for (const char* key : {"save", "to_xls", "print"}) {
        form->Toolbar1_ButtonClick(key);
    }
    EXPECT_TRUE(d->shown.empty());
    EXPECT_EQ(frameSyncs, 0);
}

TEST_F(DataFormTest, CancelledSaveWritesNothingAndRestartsTheSync)
{
    receive(2);
    for (const SaveCommand& c : SaveCommands) {
        SCOPED_TRACE(c.key);
        frameSyncs = 0;
        d->shown.clear();
        // The next save dialog is scripted to be cancelled. Each command still shows one save
        // dialog, restarts the sync once and writes no file.
        d->cancelFile();
        form->Toolbar1_ButtonClick(c.key);
        ASSERT_EQ(d->shown.size(), 1u);
        EXPECT_EQ(d->shown[0].kind, ScriptedDialogs::Shown::SaveDialog);
        EXPECT_EQ(d->shown[0].text, "Save");
        EXPECT_EQ(d->shown[0].title, c.filter);
        EXPECT_EQ(frameSyncs, 1);
    }
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(DataFormTest, ChosenFileGetsTheLogAndTheSyncRestarts)
{
    receive(2);
    for (const SaveCommand& c : SaveCommands) {
        SCOPED_TRACE(c.key);
        frameSyncs = 0;
        const fs::path file = folder / (std::string(c.key) + ".out");
        d->chooseFile(QString::fromStdString(file.string()));
        form->Toolbar1_ButtonClick(c.key);
        const std::string text = readFile(file);
        EXPECT_EQ(text.substr(0, std::string(c.firstLine).size()), c.firstLine);
        // With two samples the CSV has the headings line and two rows, so three line ends. The
        // text file has four.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.key == std::string("save") ? 4 : 3);
        EXPECT_EQ(frameSyncs, 1);
    }
    for (const auto& shown : d->shown)
        EXPECT_EQ(shown.kind, ScriptedDialogs::Shown::SaveDialog);
}

// Samples that arrive while the dialog is open are in the file: it holds
// what the store has when writing starts.
TEST_F(DataFormTest, SamplesArrivingDuringTheDialogAreSaved)
{
    receive(2);
    const fs::path file = folder / "log.csv";
    // whileOpen runs while the dialog is up and adds a third sample. The file then has four line
    // ends and a line that starts with sample 3.
    d->chooseFile(QString::fromStdString(file.string())).whileOpen([this] { receive(1); });
    form->Toolbar1_ButtonClick("to_xls");
    const std::string text = readFile(file);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    EXPECT_NE(text.find("\r\n3,"), std::string::npos);
}

TEST_F(DataFormTest, AFileThatCannotBeWrittenIsNamedInAMessageAndNothingChanges)
{
    receive(2);
    // An empty first line marks the workbook case, and for it chooseFile picks type 1. So the text
    // writer, the CSV writer and the workbook writer are each pointed at a path inside a folder
    // that does not exist.
    const SaveCommand workbook{"to_xls", ExportFilter, ""};
    for (const SaveCommand& c : {SaveCommands[0], SaveCommands[1], workbook}) {
        SCOPED_TRACE(c.key);
        frameSyncs = 0;
        d->shown.clear();
        const QString file = QString::fromStdString((folder / "missing folder" / "log.out").string());
        d->chooseFile(file, std::string(c.firstLine).empty() ? 1 : 0);
        form->Toolbar1_ButtonClick(c.key);

        ASSERT_EQ(d->shown.size(), 2u);
        EXPECT_EQ(d->shown[1].kind, ScriptedDialogs::Shown::Message);
        EXPECT_TRUE(d->shown[1].text.contains(file)) << d->shown[1].text.toStdString();
        // The message names the chosen path and carries the system's error text.
        EXPECT_TRUE(d->shown[1].text.contains("No such file or directory")) << d->shown[1].text.toStdString();
        EXPECT_EQ(d->shown[1].title, "Brevanti");
        EXPECT_EQ(frameSyncs, 1);
        // A failed write leaves the count, the grid rows and the count label as they were.
        EXPECT_EQ(SampleCount, 2);
        EXPECT_EQ(gridRows(), 4);
        EXPECT_EQ(form->Label4->text(), "2");
    }
    // No file and no folder was created.
    EXPECT_TRUE(fs::is_empty(folder));
}

// The export's two types: the CSV file first (the default), the workbook
// second. A name ending in .csv or .xlsx says which; otherwise the chosen
// type does.
TEST_F(DataFormTest, ExportWritesTheCsvFileOrTheWorkbookAsChosen)
{
    receive(3);
    struct Case {
        const char* name;
        int type;
        bool workbook;
    };
    // These cases trace the rule above. "c.XLSX" with type 0 still gives a workbook, so the
    // extension match ignores case. "e" and "f" have no extension, so the chosen type decides.
    for (const Case& c : {Case{"a.csv", 0, false}, Case{"b.xlsx", 1, true}, Case{"c.XLSX", 0, true},
                          Case{"d.csv", 1, false}, Case{"e", 1, true}, Case{"f", 0, false}}) {
        SCOPED_TRACE(c.name);
        d->shown.clear();
        const fs::path file = folder / c.name;
        d->chooseFile(QString::fromStdString(file.string()), c.type);
        form->Toolbar1_ButtonClick("to_xls");
        ASSERT_EQ(d->shown.size(), 1u);
        EXPECT_EQ(d->shown[0].title, ExportFilter);
        const std::string content = readFile(file);
        if (c.workbook)
            EXPECT_EQ(content.substr(0, 4), std::string("PK\x03\x04", 4)); // a zip: the workbook's package
        else
            EXPECT_EQ(content, readFile(folder / "a.csv"));
    }
}

// Progress that stands for the user and the event loop: at its first step,
// while the workbook is being written, the log is emptied and new samples
// arrive; it cancels at a chosen step.
class EventfulProgress : public Progress {
public:
    // With cancel set, every step reports a cancel. Otherwise only cancelFrom decides.
    explicit EventfulProgress(std::function<void()> meanwhile, bool cancel = false)
        : meanwhile_(std::move(meanwhile)), cancel_(cancel)
    {
    }
    void begin(const QString& text, int steps) override
    {
        this->text = text;
        this->steps = steps;
    }
    // std::exchange clears the callback, so meanwhile runs at most once, on the first step. Every
    // step records the calling thread and the step number.
    bool step(int step) override
    {
        threads.push_back(std::this_thread::get_id());
        if (auto f = std::exchange(meanwhile_, nullptr))
            f();
        lastStep = step;
        ++stepCalls;
        // A cancel happens from the step that reaches cancelFrom onward. Once set, cancelled stays
        // true.
        const bool cancel = cancel_ || (cancelFrom > 0 && step >= cancelFrom);
        if (cancel)
            cancelled = true;
        return !cancel;
    }
    void end() override { ended = true; }
    void runEvents() override { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
    // Pumps events, without user input, until done() holds. It never reports a cancel.
    bool wait(const QString&, const std::function<bool()>& done) override
    {
        while (!done())
            runEvents();
        return true;
    }

    // The user cancels once the count has reached this step (0: never).
    int cancelFrom = 0;
    // Atomic because the file-layer hook in the last cancel test reads it inside its wait loop.
    std::atomic<bool> cancelled{false};
    QString text;
    int steps = 0;
    int lastStep = -1;
    int stepCalls = 0;
    bool ended = false;
    std::vector<std::thread::id> threads;

private:
    std::function<void()> meanwhile_;
    bool cancel_;
};

TEST_F(DataFormTest, TheWorkbookIsWrittenFromTheLogAsItWasWhenWritingBegan)
{
    // The expectation is written from the 3000 samples before the export starts. At the first
    // progress step the callback empties the log and receives four new samples, yet the workbook
    // must still match the expectation.
    receive(3000);
    const fs::path expected = folder / "expected";
    writeWorkbookExpectation(expected);
    auto owned = std::make_unique<EventfulProgress>([this] {
        form->Toolbar1_ButtonClick("new");
        receive(4);
    });
    EventfulProgress& p = *owned;
    setProgress(std::move(owned));
    const fs::path file = folder / "log.xlsx";
    d->chooseFile(QString::fromStdString(file.string()), 1);
    form->Toolbar1_ButtonClick("to_xls");
    // The text carries %1 and %2 placeholders, and the step count equals the number of samples
    // when writing began.
    EXPECT_EQ(p.text, "Writing sample %1 of %2");
    EXPECT_EQ(p.steps, 3000);
    EXPECT_GE(p.stepCalls, 1);
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(SampleCount, 4);
    setProgress(nullptr);
    // Only the save dialog was shown, so no error message. On failure the last shown text is
    // printed.
    ASSERT_EQ(d->shown.size(), 1u) << d->shown.back().text.toStdString();

    // The Python reader compares the workbook with the expectation. stderr is merged into the
    // output, and exit status 0 means they match.
    const std::string command = "/usr/bin/python3 '" BREVANTI_READ_WORKBOOK "' '" + file.string() + "' '" +
                                expected.string() + "' 2>&1";
    FILE* reader = popen(command.c_str(), "r");
    ASSERT_NE(reader, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, reader))
        output += buffer;
    EXPECT_EQ(pclose(reader), 0) << output;
}

TEST_F(DataFormTest, CancelInTheProgressWritesNoWorkbookAndKeepsTheOldFile)
{
    receive(3000);
    // Cancels at the very first progress step.
    setProgress(std::make_unique<EventfulProgress>(nullptr, true));
    const fs::path file = folder / "log.xlsx";
    { std::ofstream(file, std::ios::binary) << "old book"; }
    d->chooseFile(QString::fromStdString(file.string()), 1);
    form->Toolbar1_ButtonClick("to_xls");
    setProgress(nullptr);
    EXPECT_EQ(readFile(file), "old book");
    EXPECT_EQ(d->shown.size(), 1u); // no message: the user stopped it
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // The frame sync restarts once even when the user cancels.
    EXPECT_EQ(frameSyncs, 1);
}

// Every row is written and the count stands still while the workbook is
// packed and put on the disk; a Cancel then still keeps the old file.
TEST_F(DataFormTest, CancelAfterTheLastRowWritesNoWorkbookAndKeepsTheOldFile)
{
    receive(3000);
    auto owned = std::make_unique<EventfulProgress>(nullptr);
    EventfulProgress& p = *owned;
    // The cancel comes only once the count reaches 3000, after every row has been written.
    p.cancelFrom = 3000;
    setProgress(std::move(owned));
    // The new file's flush waits for the Cancel, as a slow disk would.
    setFileLayerHook([&](FileStep step, const fs::path& file, std::size_t) {
        for (int i = 0; i < 1000 && step == FileStep::Flush && file.parent_path() == folder && !p.cancelled; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    const fs::path file = folder / "log.xlsx";
    { std::ofstream(file, std::ios::binary) << "old book"; }
    d->chooseFile(QString::fromStdString(file.string()), 1);
    form->Toolbar1_ButtonClick("to_xls");
    setFileLayerHook(nullptr);
    EXPECT_TRUE(p.cancelled);
    setProgress(nullptr);
    EXPECT_TRUE(readFile(file) == "old book") << "the old file was replaced";
    EXPECT_EQ(d->shown.size(), 1u); // no message: the user stopped it
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(DataFormTest, PrintReportsAFailingPrinterAndRestartsTheSync)
{
    receive(37);
    struct Case {
        int failFrom; // 0: the printer works
        bool message;
    };
    // With failFrom 0 the printer works and its last operation is "end". With 1 or 200 it fails,
    // at the first or a later operation, and one message is shown. Every case restarts the sync
    // once.
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{200, true}}) {
        SCOPED_TRACE(c.failFrom);
        frameSyncs = 0;
        d->shown.clear();
        auto printer = std::make_shared<RecordingPrinter>();
        printer->failFrom(c.failFrom);
        // The factory hands out the same shared printer, so the test can read its operations
        // afterwards.
        setPrinterFactory([printer] { return printer; });

        form->Toolbar1_ButtonClick("print");

        if (c.message) {
            ASSERT_EQ(d->shown.size(), 1u);
            EXPECT_EQ(d->shown[0].kind, ScriptedDialogs::Shown::Message);
            EXPECT_EQ(d->shown[0].text, "print data error!");
            EXPECT_EQ(d->shown[0].title, "Brevanti");
        } else {
            EXPECT_TRUE(d->shown.empty());
            ASSERT_FALSE(printer->ops.empty());
            EXPECT_EQ(printer->ops.back().what, "end");
        }
        EXPECT_EQ(frameSyncs, 1);
    }
}

// The grid's picture as the user sees it, with the rows the paint drew.
struct GridPicture {
    QImage image;
    std::pair<int, int> rows;
};

// Pending events are processed first, so the grab shows any queued paint. lastPaintedRows gives
// the first and last cellText rows that paint drew.
GridPicture paintGrid(SampleGrid* grid)
{
    QApplication::processEvents();
    const QImage image = grid->viewport()->grab().toImage();
    return {image, grid->lastPaintedRows()};
}

TEST_F(DataFormTest, GridScrollRangeComesFromTheRowCount)
{
    form->show();
    QApplication::processEvents();
    SampleGrid* grid = form->MSFlexGrid1;
    const int row = SampleGrid::RowHeight;
    const int body = grid->viewport()->height() - SampleGrid::HeaderHeight;
    ASSERT_GT(body, 20 * row);

    struct Case {
        int samples;
        int maximum; // one row for each sample and the empty row
    };
    // The maximum is 0 until the rows outgrow the body. For 40 samples there are 41 rows below the
    // heading, so the maximum is 41 * RowHeight minus the body height.
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{40, 41 * row - body}, Case{3000, 3001 * row - body}}) {
        SCOPED_TRACE(c.samples);
        // Only the difference is received, so the cases grow one log step by step.
        receive(c.samples - SampleCount);
        QApplication::processEvents();
        EXPECT_EQ(grid->verticalScrollBar()->minimum(), 0);
        EXPECT_EQ(grid->verticalScrollBar()->maximum(), std::max(0, c.maximum));
    }

    // A new sample neither pulls a user reading older rows back to the top
    // nor moves the current cell into sight.
    grid->verticalScrollBar()->setValue(170);
    receive(1);
    QApplication::processEvents();
    EXPECT_EQ(grid->verticalScrollBar()->value(), 170);
    // The current cell stays at the newest row's last column, model row 0, column 4.
    EXPECT_EQ(grid->currentIndex(), form->gridModel->index(0, 4));

    // The wheel scrolls.
    QWheelEvent down(QPointF(50, 100), grid->viewport()->mapToGlobal(QPointF(50, 100)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &down);
    EXPECT_GT(grid->verticalScrollBar()->value(), 170);

    // "new" empties the grid down to the empty row.
    form->Toolbar1_ButtonClick("new");
    QApplication::processEvents();
    EXPECT_EQ(grid->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(grid->currentIndex().isValid());
}

TEST_F(DataFormTest, GridPaintsTheRowsInSightNewestOnTop)
{
    form->show();
    SampleGrid* grid = form->MSFlexGrid1;
    const int top = SampleGrid::HeaderHeight; // the first sample row's top edge
    const QRect heading(0, 0, grid->viewport()->width(), SampleGrid::HeaderHeight);
    const QRect topNumber(0, top, grid->columnWidth(0) - 1, SampleGrid::RowHeight - 1);

    receive(40);
    const GridPicture forty = paintGrid(grid);
    // This is a ceiling division that counts a partly shown last row. If the body below the
    // heading were 10.5 rows tall, inSight would be 11.
    const int inSight = (grid->viewport()->height() - top + SampleGrid::RowHeight - 1) / SampleGrid::RowHeight;
    // The paint covers cellText rows 1 to inSight. The heading row is not among them.
    EXPECT_EQ(forty.rows, std::make_pair(1, inSight));
    EXPECT_EQ(cell(forty.rows.first, 0), "40");

    // The number column has the button face, the others the base colour.
    const QColor face = grid->palette().color(QPalette::Button);
    const QColor base = grid->palette().color(QPalette::Base);
    EXPECT_EQ(forty.image.pixelColor(1, top + 1), face);
    EXPECT_EQ(forty.image.pixelColor(grid->columnWidth(0) + 1, top + 1), base);

    // The next sample is painted in the top row.
    receive(1);
    const GridPicture fortyOne = paintGrid(grid);
    EXPECT_EQ(fortyOne.rows, forty.rows);
    EXPECT_EQ(cell(fortyOne.rows.first, 0), "41");
    // The top number cell changed, while the heading stayed pixel for pixel the same.
    EXPECT_NE(fortyOne.image.copy(topNumber), forty.image.copy(topNumber));
    EXPECT_EQ(fortyOne.image.copy(heading), forty.image.copy(heading));

    // On screen only the new top row was painted, the rest moved down; the
    // result is what painting the whole grid gives.
    const QPoint at = grid->viewport()->mapTo(form.get(), QPoint(0, 0));
    // Reads the real window contents, so the form must be shown. The screen must equal a full grab
    // of the grid.
    const QImage onScreen = form->screen()
                                ->grabWindow(form->winId(), at.x(), at.y(), grid->viewport()->width(),
                                             grid->viewport()->height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(onScreen, fortyOne.image.convertToFormat(QImage::Format_RGB32));

    // Scrolled by ten rows, the heading row stays on top and the eleventh
    // row is painted right below it, the way the top row was before.
    grid->verticalScrollBar()->setValue(10 * SampleGrid::RowHeight);
    const GridPicture scrolled = paintGrid(grid);
    // Scrolled ten rows, the paint covers rows 11 to inSight + 10. With 41 samples, row 11 holds
    // sample 31.
    EXPECT_EQ(scrolled.rows, std::make_pair(11, inSight + 10));
    EXPECT_EQ(scrolled.image.copy(heading), forty.image.copy(heading));
    EXPECT_EQ(cell(11, 0), "31");

    // With many rows the paint still draws only those in sight; at the
    // bottom the last one is the empty row.
    receive(5000 - SampleCount);
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    const GridPicture bottom = paintGrid(grid);
    EXPECT_EQ(bottom.rows.second, 5001);
    EXPECT_LE(bottom.rows.second - bottom.rows.first + 1, inSight + 1);
    EXPECT_EQ(cell(bottom.rows.second, 0), "");
    EXPECT_EQ(cell(bottom.rows.second - 1, 0), "1");
}

TEST_F(DataFormTest, UnknownKeyDoesNothing)
{
    receive(2);
    // Neither "open" nor an empty key matches a command. No dialog, sync, refresh or change to the
    // log follows.
    form->Toolbar1_ButtonClick("open");
    form->Toolbar1_ButtonClick("");
    EXPECT_TRUE(d->shown.empty());
    EXPECT_EQ(frameSyncs, 0);
    EXPECT_EQ(chartRefreshes, 0);
    EXPECT_EQ(SampleCount, 2);
    EXPECT_EQ(gridRows(), 4);
}

} // namespace
