// The traverse window's outputs: the report and the marking sheet through the
// default printer, the text report and the CSV file through the save dialog,
// the report's fields kept between runs, and the workbook's sheet.
#include "traverse/traverseform.h"

#include "app/mainform.h"
#include "datalog/dataform.h"
#include "platform/print/printer.h"
#include "platform/registry/memoryregistry.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress.h"
#include "registry/cdoreg.h"
#include "store/store.h"
#include "support/scopedregional.h"
#include "traverse/traverse.h"
#include "traverse/traversefiles.h"
#include "traverse/traversekeeper.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string fileBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class TraverseOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        restoreStartState();
        dialogs_ = &installScriptedDialogs();
        progress_ = &installScriptedProgress();
        setPrinterFactory([this] { return printer_; });
        CDoReg reg(registry_);
        TraverseSetup s;
        s.label = "AHU-1 supply";
        ASSERT_TRUE(saveTraverseSetup(reg, s));
        folder_ = fs::temp_directory_path() / ("brevanti-traverseoutput-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override
    {
        closeTraverseWindow();
        endRunTraverses(false);
        setPrinterFactory(nullptr);
        setProgress(nullptr);
        setDialogs(nullptr);
        restoreStartState();
        fs::remove_all(folder_);
    }

    TraverseForm& open()
    {
        auto* form = new TraverseForm(registry_);
        form->clock = [this] { return now_; };
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
        QApplication::setActiveWindow(form);
        return *form;
    }

    void takePoint(TraverseForm& form, double value)
    {
        form.take();
        for (int i = 0; i < 3; ++i) {
            now_ += 1;
            form.meterReading({++sample_, value, std::string("VEL"), std::string("m/s"), " 20°C 50%"});
        }
        now_ += 2.5;
        form.tick();
    }

    // Space on a button, as the keyboard presses it.
    static void press(QPushButton* b)
    {
        b->setFocus();
        QTest::keyClick(b, Qt::Key_Space);
    }

    bool printed(const std::string& text) const
    {
        return std::any_of(printer_->ops.begin(), printer_->ops.end(),
                           [&](const RecordingPrinter::Op& op) { return op.what == "print" && op.text == text; });
    }

    std::vector<QString> messages() const
    {
        std::vector<QString> m;
        for (const auto& s : dialogs_->shown)
            if (s.kind == ScriptedDialogs::Shown::Message)
                m.push_back(s.text);
        return m;
    }

    MemoryRegistry registry_;
    ScriptedDialogs* dialogs_ = nullptr;
    ScriptedProgress* progress_ = nullptr;
    std::shared_ptr<RecordingPrinter> printer_ = std::make_shared<RecordingPrinter>();
    fs::path folder_;
    double now_ = 1000;
    std::int32_t sample_ = 0;
    ScopedRegional regional_{".", "2026-12-14", "10:30:00"};
};

TEST_F(TraverseOutput, TheReportPrintsWithItsHeaderAndPageProgress)
{
    TraverseForm& form = open();
    takePoint(form, 4);
    takePoint(form, 6);
    form.serialEdit->setText("AV-2231");
    form.calibrationEdit->setText("2026-03-01");
    form.technicianEdit->setText("R. Okafor");
    press(form.printReportButton);

    EXPECT_TRUE(printed("Brevanti Traverse Report"));
    EXPECT_TRUE(printed("Label: AHU-1 supply"));
    // Dated by its start, as the run's list dates it.
    ASSERT_EQ(runTraverses().traverses.size(), 1u);
    EXPECT_TRUE(printed("Date: " + traverseStartText(runTraverses().traverses[0].started_ms)));
    EXPECT_TRUE(printed("Instrument: serial number AV-2231, calibrated 2026-03-01"));
    EXPECT_TRUE(printed("Technician: R. Okafor"));
    EXPECT_TRUE(printed("Average velocity: 5 m/s"));
    ASSERT_FALSE(printer_->ops.empty());
    EXPECT_EQ(printer_->ops.back().what, "end");
    ASSERT_EQ(progress_->runs.size(), 1u);
    EXPECT_EQ(progress_->runs[0].text, "Printing page %1 of %2");
    EXPECT_EQ(progress_->runs[0].steps, 1);
    EXPECT_EQ(progress_->runs[0].lastStep, 1);
    EXPECT_TRUE(progress_->runs[0].ended);
    EXPECT_TRUE(messages().empty());

    // Ctrl+P anywhere in the window prints it again.
    printer_ = std::make_shared<RecordingPrinter>();
    form.pointsTable->setFocus();
    QTest::keyClick(&form, Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(printed("Brevanti Traverse Report"));
}

TEST_F(TraverseOutput, APrinterThatFailsIsToldAndCancelIsSilent)
{
    TraverseForm& form = open();
    printer_->failFrom(5);
    form.printReport();
    EXPECT_EQ(messages(), std::vector<QString>{"The traverse report could not be printed."});
    EXPECT_TRUE(std::none_of(printer_->ops.begin(), printer_->ops.end(),
                             [](const RecordingPrinter::Op& op) { return op.what == "end"; }));

    dialogs_->shown.clear();
    printer_ = std::make_shared<RecordingPrinter>();
    progress_->cancelAt(1);
    form.printReport();
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(printer_->ops.empty());
}

TEST_F(TraverseOutput, TheMarkingSheetPrintsEveryPointsDepth)
{
    TraverseForm& form = open();
    press(form.markingSheetButton);
    EXPECT_TRUE(printed("Brevanti Marking Sheet"));
    // 600 × 400 mm by log-Tchebycheff: point 7 at 0.288 × 400 = 115 mm.
    EXPECT_TRUE(printed("Depth mm"));
    EXPECT_TRUE(printed("115"));
    EXPECT_EQ(printer_->ops.back().what, "end");
}

TEST_F(TraverseOutput, TheTextReportAndTheCsvFileAreSavedWhereTheUserChose)
{
    TraverseForm& form = open();
    takePoint(form, 4);
    form.skip();
    const fs::path text = folder_ / "ahu1.txt";
    const fs::path csv = folder_ / "ahu1.csv";
    dialogs_->chooseFile(QString::fromStdString(text.string())).chooseFile(QString::fromStdString(csv.string()));
    press(form.saveReportButton);
    press(form.saveCsvButton);
    const TraverseRecord r = form.record();
    EXPECT_EQ(fileBytes(text), *traverseTextReport(r));
    EXPECT_EQ(fileBytes(csv), *traverseCsvFile(r));
    EXPECT_NE(fileBytes(csv).find("2,1,115.2,44.4,,,,,,,\"skipped\",\"\""), std::string::npos);
    EXPECT_EQ(form.messageLabel->text(), QString("The traverse was saved as %1.").arg(QString::fromStdString(csv.string())));
    ASSERT_EQ(dialogs_->shown.size(), 2u);
    EXPECT_EQ(dialogs_->shown[0].title, "text files (*.txt)|*.txt");
    EXPECT_EQ(dialogs_->shown[1].title, "csv files (*.csv)|*.csv");

    // Cancelled: nothing written, nothing said; a folder that is not there:
    // the reason.
    dialogs_->shown.clear();
    dialogs_->cancelFile();
    form.saveReport();
    EXPECT_TRUE(messages().empty());
    const fs::path nowhere = folder_ / "missing" / "x.csv";
    dialogs_->chooseFile(QString::fromStdString(nowhere.string()));
    form.saveCsv();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(messages()[0].startsWith(QString::fromStdString(nowhere.string()) + " could not be saved.\n"))
        << messages()[0].toStdString();
    EXPECT_FALSE(fs::exists(nowhere));
}

TEST_F(TraverseOutput, TheReportsFieldsAreRememberedAndEnterInThemTakesNoPoint)
{
    {
        TraverseForm& form = open();
        form.technicianEdit->setFocus();
        form.technicianEdit->setText(QString::fromUtf8("Zoë")); // typed keys are ASCII only
        QTest::keyClicks(form.technicianEdit, " Okafor");
        QTest::keyClick(form.technicianEdit, Qt::Key_Return);
        EXPECT_FALSE(form.capture().dwelling());
        form.serialEdit->setFocus();
        QTest::keyClicks(form.serialEdit, "AV-7");
        form.calibrationEdit->setFocus(); // leaving the field keeps it
        QTest::keyClicks(form.calibrationEdit, "2026-03-01");
        QTest::keyClick(form.calibrationEdit, Qt::Key_Enter);
        EXPECT_FALSE(form.capture().dwelling());
        closeTraverseWindow();
    }
    TraverseForm& again = open();
    EXPECT_EQ(again.serialEdit->text(), "AV-7");
    EXPECT_EQ(again.calibrationEdit->text(), "2026-03-01");
    EXPECT_EQ(again.technicianEdit->text(), QString::fromUtf8("Zoë Okafor"));
}

TEST_F(TraverseOutput, TheDataLogsWorkbookGetsASheetForEachTraverseWithAPointDone)
{
    TraverseForm& form = open();
    EXPECT_TRUE(traverseWorkbookSheets().empty());
    takePoint(form, 4);
    EXPECT_EQ(traverseWorkbookSheets().size(), 1u);
    // A second traverse of the run, then one begun with no point yet.
    form.labelEdit->setText("AHU-2 return");
    ASSERT_TRUE(form.startTraverse());
    takePoint(form, 7);
    form.labelEdit->setText("AHU-3 outdoor");
    ASSERT_TRUE(form.startTraverse());
    EXPECT_EQ(traverseWorkbookSheets().size(), 2u);
    // Closing the window keeps them in the run and in the workbook.
    closeTraverseWindow();
    const fs::path book = folder_ / "log.xlsx";
    std::string reason;
    ASSERT_TRUE(saveWorkbook(book.string(), &reason)) << reason;
    auto dump = [&](const char* sheet) {
        const std::string command = "/usr/bin/python3 '" BREVANTI_DUMP_SHEET "' '" + book.string() + "' '" + sheet + "'";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        std::string out;
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe.get()))
            out.append(buffer, n);
        return out;
    };
    const std::string first = dump("Traverse");
    EXPECT_EQ(first.substr(0, first.find('\n')), "Samples\tChart\tTraverse\tTraverse 2");
    EXPECT_NE(first.find("B2\ts\tAHU-1 supply"), std::string::npos) << first;
    EXPECT_NE(first.find("B16\tn\t4\t"), std::string::npos) << first; // the average velocity, a number
    const std::string second = dump("Traverse 2");
    EXPECT_NE(second.find("B2\ts\tAHU-2 return"), std::string::npos) << second;
    EXPECT_NE(second.find("B16\tn\t7\t"), std::string::npos) << second;
}

TEST_F(TraverseOutput, TheRunsListPrintsTheTraverseChosenInIt)
{
    TraverseForm& form = open();
    takePoint(form, 4);
    form.labelEdit->setText("AHU-2 return");
    ASSERT_TRUE(form.startTraverse());
    takePoint(form, 7);
    ASSERT_EQ(form.traverseList->count(), 2);
    EXPECT_TRUE(form.printTraverseButton->isVisible());

    form.traverseList->setCurrentRow(0);
    press(form.printTraverseButton);
    EXPECT_TRUE(printed("Label: AHU-1 supply"));
    EXPECT_TRUE(printed("Average velocity: 4 m/s"));
    EXPECT_FALSE(printed("Label: AHU-2 return"));
    EXPECT_EQ(printer_->ops.back().what, "end");
    // The one shown is still the second.
    EXPECT_EQ(form.setup().label, "AHU-2 return");
}

} // namespace
