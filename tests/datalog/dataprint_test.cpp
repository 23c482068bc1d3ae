// Printing through Qt: the report on a PDF that Qt writes itself, read back
// with poppler's tools; the default-printer path with no print system; and
// one real print through a CUPS server of the tests' own.

#include "app/mainform.h"
#include "datalog/dataform.h"
#include "datalog/datareport.h"
#include "datalog/storefill.h"
#include "meter/connectform.h"
#include "meter/framereception.h"
#include "meter/mscomm.h"
#include "meter/pseudoterminal.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress.h"
#include "platform/print/qtprinter.h"
#include "support/pacedprinter.h"
#include "support/scopedregional.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QComboBox>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QToolBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/cupsqueues.h"

#include <cups/cups.h>

namespace {

struct Word {
    QString text;
    double xMin, yMin, xMax, yMax; // points from the page's top left corner
};
using Page = std::vector<Word>;

QString run(const QString& program, const QStringList& args, bool* ok = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool done = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pageCount(const QString& pdf, bool* ok = nullptr)
{
    const QString info = run("pdfinfo", {pdf}, ok);
    const auto m = QRegularExpression(R"(Pages:\s+(\d+))").match(info);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

std::vector<Page> wordsOf(const QString& pdf)
{
    const QString html = run("pdftotext", {"-bbox", pdf, "-"});
    std::vector<Page> pages;
    static const QRegularExpression tag(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0) == "<page ") {
            pages.emplace_back();
            continue;
        }
        if (pages.empty())
            continue;
        QString text = m.captured(5);
        text.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"");
        pages.back().push_back({text, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                                m.captured(4).toDouble()});
    }
    return pages;
}

// The first word with this text at or below the given height, or nullptr.
const Word* find(const Page& page, const QString& text, double belowY = -1)
{
    for (const Word& w : page)
        if (w.text == text && w.yMin > belowY)
            return &w;
    return nullptr;
}

class QtPrinterPdf : public testing::Test {
protected:
    void SetUp() override
    {
        restoreStartState();
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override { restoreStartState(); }
    QString pdf(const QString& name) const { return folder.filePath(name); }

    ScopedRegional settings{".", "2024-01-05", "13:45:10"};
    QTemporaryDir folder;
};

// Device units at 1440 dpi are twips: each item of the report lands where its
// twips say, measured from the printable area, in its font.
TEST_F(QtPrinterPdf, ReportItemsStandAtTheirTwipsInTheirFonts)
{
    storeUniformSamples(37);
    double left = 0, top = 0;
    {
        QtPrinter printer(pdf("report.pdf"));
        ASSERT_TRUE(printDataReport(printer));
        const QRectF paint = printer.device().pageLayout().paintRect(QPageLayout::Point);
        left = paint.left();
        top = paint.top();
    }
    ASSERT_EQ(pageCount(pdf("report.pdf")), 2);
    const QString info = run("pdfinfo", {pdf("report.pdf")});
    EXPECT_TRUE(info.contains(QRegularExpression(R"(Page size:\s+595\S* x 84\d\S* pts \(A4\))"))) << info.toStdString();
    const QString fonts = run("pdffonts", {pdf("report.pdf")});
    EXPECT_TRUE(fonts.contains("LiberationSans-Bold")) << fonts.toStdString();
    EXPECT_TRUE(fonts.contains(QRegularExpression("LiberationSans\\s"))) << fonts.toStdString();

    const auto pages = wordsOf(pdf("report.pdf"));
    ASSERT_EQ(pages.size(), 2u);
    const double tolerance = 1.0; // points
    auto expectAt = [&](const Word* w, int xTwips, int yTwips, double minHeight, double maxHeight) {
        ASSERT_NE(w, nullptr);
        SCOPED_TRACE(w->text.toStdString());
        EXPECT_NEAR(w->xMin, left + xTwips / 20.0, tolerance);
        EXPECT_NEAR(w->yMin, top + yTwips / 20.0, tolerance);
        EXPECT_GE(w->yMax - w->yMin, minHeight);
        EXPECT_LE(w->yMax - w->yMin, maxHeight);
    };
    for (const Page& page : pages) {
        expectAt(find(page, "Brevanti"), 2200, 400, 24, 30);
        expectAt(find(page, "NO."), 1100, 1200, 15, 19);
        expectAt(find(page, "T&RH"), 2100, 1200, 15, 19);
        expectAt(find(page, "DATA"), 5100, 1200, 15, 19);
        expectAt(find(page, "UNIT"), 6600, 1200, 15, 19);
        expectAt(find(page, "TIME"), 7600, 1200, 15, 19);
        expectAt(find(page, "Page"), 3953, 16000, 12, 15);
    }
    const Page& one = pages[0];
    expectAt(find(one, QString::fromUtf8("DP25.3\xC2\xB0" "C"), 60), 2100, 1600, 12, 15);
    expectAt(find(one, "0.01"), 5100, 1600, 12, 15);
    expectAt(find(one, "m/s", 60), 6600, 1600, 12, 15);
    expectAt(find(one, "2024-01-05\\13:45:11"), 7600, 1600, 12, 15);
    expectAt(find(one, "0.36"), 5100, 15600, 12, 15);
    // The number keeps a space before its digits where a sign would go.
    const Word* first = find(one, "1", 60);
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(first->yMin, top + 1600 / 20.0, tolerance);
    EXPECT_GT(first->xMin, left + 1100 / 20.0 + 2);
    EXPECT_LT(first->xMin, left + 1100 / 20.0 + 5);
    ASSERT_NE(find(one, "(2024-01-05)"), nullptr);

    const Page& two = pages[1];
    expectAt(find(two, "0.37"), 5100, 1600, 12, 15);
    ASSERT_NE(find(two, "2"), nullptr);
    EXPECT_EQ(find(two, "0.36"), nullptr);
}

// The graph report draws lines, dotted lines and filled circles through the
// same printer; rendered back at 144 dpi one pixel is ten twips.
TEST_F(QtPrinterPdf, LinesAndFilledCirclesLandAtTheirTwips)
{
    double left = 0, top = 0;
    int width = 0;
    {
        QtPrinter p(pdf("drawing.pdf"));
        ASSERT_TRUE(p.setPaperSize(9));
        ASSERT_TRUE(p.setOrientation(2));
        ASSERT_TRUE(p.pageWidth(width));
        ASSERT_TRUE(p.setLineStyle(LineStyle::Solid));
        ASSERT_TRUE(p.line(1000, 1000, 5000, 1000));
        ASSERT_TRUE(p.setLineStyle(LineStyle::Dotted));
        ASSERT_TRUE(p.line(1000, 2000, 5000, 2000));
        ASSERT_TRUE(p.setFillSolid());
        ASSERT_TRUE(p.circle(3000, 4000, 200));
        ASSERT_TRUE(p.endDocument());
        const QRectF paint = p.device().pageLayout().paintRect(QPageLayout::Point);
        left = paint.left();
        top = paint.top();
    }
    EXPECT_EQ(width, 16838); // A4 lying down: 297 mm across
    ASSERT_EQ(QProcess::execute("pdftoppm", {"-r", "144", "-gray", "-aa", "no", "-aaVector", "no", "-singlefile",
                                             pdf("drawing.pdf"), pdf("drawing")}),
              0);
    QImage image(pdf("drawing.pgm"));
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), image.height());
    auto px = [&](int xTwips, int yTwips) {
        return qGray(image.pixel(int(left * 2 + xTwips / 10.0), int(top * 2 + yTwips / 10.0)));
    };
    auto darkAcross = [&](int yTwips) {
        int dark = 0;
        for (int x = 1100; x < 4900; x += 10)
            dark += px(x, yTwips) < 128 ? 1 : 0;
        return dark;
    };
    EXPECT_EQ(darkAcross(1000), 380); // solid: every pixel
    const int dotted = darkAcross(2000);
    EXPECT_GT(dotted, 60); // dotted: some pixels, not all
    EXPECT_LT(dotted, 320);
    EXPECT_LT(px(3000, 4000), 128); // filled inside
    EXPECT_GT(px(3000, 4400), 128); // white beyond the radius
    EXPECT_GT(px(3000, 3000), 128);
}

class SystemPrinter : public testing::Test {
protected:
    void SetUp() override
    {
        restoreStartState();
        installSystemPrinter();
        d = &installScriptedDialogs();
        pages = &installScriptedProgress();
        form = std::make_unique<DataForm>();
    }
    void TearDown() override
    {
        endPrintJobWatches();
        form.reset();
        setProgress(nullptr);
        setDialogs(nullptr);
        setPrinterFactory(nullptr);
        restoreStartState();
    }

    ScopedRegional settings{".", "2024-01-05", "13:45:10"};
    // The messages shown so far, as texts.
    QStringList messages() const
    {
        QStringList texts;
        for (const auto& shown : d->shown)
            texts << shown.text;
        return texts;
    }
    static std::string queue() { return qEnvironmentVariable("LPDEST").toStdString(); }

    ScriptedDialogs* d = nullptr;
    ScriptedProgress* pages = nullptr;
    std::unique_ptr<DataForm> form;
};

// The report's operations as one text per operation, to compare runs.
std::vector<std::string> opTexts(const RecordingPrinter& printer)
{
    std::vector<std::string> texts;
    for (const auto& op : printer.ops)
        texts.push_back(op.what + "|" + op.text + "|" + std::to_string(op.x) + "," + std::to_string(op.y) + "|"
                        + std::to_string(op.number) + "|" + op.fontName + "|" + std::to_string(op.fontSize) + "|"
                        + (op.bold ? "b" : ""));
    return texts;
}

class DataPrintProgress : public SystemPrinter {
protected:
    // Each print of the toolbar goes to a new recording printer.
    void recordPrints()
    {
        setPrinterFactory([this] {
            auto p = std::make_shared<RecordingPrinter>();
            printers.push_back(p);
            return p;
        });
    }
    // A click on the toolbar's "new" as the window system delivers it, so
    // that a modal dialog can hold it back.
    void clickNew()
    {
        QWidget* button = form->Toolbar1->widgetForAction(form->Toolbar1->actions()[0]);
        QWidget* window = button->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, button->mapTo(window, button->rect().center()));
    }

    std::vector<std::shared_ptr<RecordingPrinter>> printers;
};

// The toolbar's print shows its pages ("Printing page 2 of 6") and prints
// exactly what the report prints without a progress.
TEST_F(DataPrintProgress, ShowsEachPageOfTheReportAndPrintsItUnchanged)
{
    recordPrints();
    const struct {
        int samples, pages;
    } cases[] = {{1, 1}, {36, 2}, {37, 2}, {200, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        SampleCount = 0;
        storeUniformSamples(c.samples);
        RecordingPrinter plain;
        ASSERT_TRUE(printDataReport(plain));
        pages->runs.clear();
        printers.clear();
        form->Toolbar1_ButtonClick("print");
        ASSERT_EQ(printers.size(), 1u);
        EXPECT_TRUE(opTexts(*printers[0]) == opTexts(plain));
        EXPECT_EQ(dataReportPages(c.samples), c.pages);
        ASSERT_EQ(pages->runs.size(), 1u);
        EXPECT_EQ(pages->runs[0].text, "Printing page %1 of %2");
        EXPECT_EQ(pages->runs[0].steps, c.pages);
        EXPECT_EQ(pages->runs[0].lastStep, c.pages);
        EXPECT_TRUE(pages->runs[0].ended);
    }
    EXPECT_EQ(dataReportPages(SampleCapacity), 1389);
    EXPECT_TRUE(d->shown.empty());
}

// Cancel at page 3: the report stops there, the document is not ended (so
// nothing is sent) and no error is shown.
TEST_F(DataPrintProgress, CancelStopsTheReportUnendedAndSilent)
{
    recordPrints();
    storeUniformSamples(200);
    pages->cancelAt(3);
    form->Toolbar1_ButtonClick("print");
    ASSERT_EQ(printers.size(), 1u);
    const auto texts = opTexts(*printers[0]);
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("page|", 0) == 0; }),
              2);
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("end|", 0) == 0; }),
              0);
    EXPECT_EQ(pages->runs.at(0).lastStep, 3);
    EXPECT_TRUE(d->shown.empty());
}

// Frames keep arriving while the report's progress runs the events: the
// store fills up at page 2, and after an emptied store new frames would
// overwrite the samples still to be printed. The report prints what the
// store held when it began; "Please save data!" comes once it has ended, and
// only then does No empty the store.
TEST_F(DataPrintProgress, AFullStoreReachedWhileTheReportPrintsIsAskedAboutAfterIt)
{
    recordPrints();
    storeUniformSamples(200);
    RecordingPrinter plain;
    ASSERT_TRUE(printDataReport(plain));
    d->answerNo();
    bool askedDuringTheReport = true;
    d->whileOpen([&] { askedDuringTheReport = !pages->runs.at(0).ended; });
    pages->at(2, [] {
        while (SampleCount < SampleCapacity)
            appendSample("DP25.3\xC2\xB0" "C 45.5%", std::string("m/s"), 1.5, "1.50", "2024-01-05\\13:50:00");
        handleFullStore(); // as the frame that filled it does
        // The frames after it, where the store was emptied.
        for (int i = 0; i < 100 && SampleCount < SampleCapacity; ++i)
            appendSample("late", std::string("knots"), 7.77, "7.77", "2024-01-05\\13:51:00");
    });
    form->Toolbar1_ButtonClick("print");
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_TRUE(opTexts(*printers[0]) == opTexts(plain)) << "the report printed other samples than it began with";
    ASSERT_EQ(d->shown.size(), 1u);
    EXPECT_EQ(d->shown[0].kind, ScriptedDialogs::Shown::Question);
    EXPECT_EQ(d->shown[0].text, "Please save data!");
    EXPECT_FALSE(askedDuringTheReport);
    EXPECT_EQ(SampleCount, 0); // No, once the report was done
}

// The Qt progress on a full store: a modal dialog with the page count and
// Cancel shows while the pages go out; the data log's toolbar takes no
// click meanwhile; Cancel stops the print unsent.
TEST_F(DataPrintProgress, TheProgressDialogCountsThePagesAndItsCancelStopsThePrint)
{
    setProgress(nullptr); // the Qt one
    auto printer = std::make_shared<PacedPrinter>();
    setPrinterFactory([printer] { return printer; });
    form->show();
    form->activateWindow();
    storeUniformSamples(SampleCapacity);

    QString label;
    int maximum = 0, ticks = 0;
    bool blocked = false, cancelled = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        ++ticks;
        auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!dialog || cancelled || printer->pages < 100)
            return;
        label = dialog->labelText();
        maximum = dialog->maximum();
        // A click on "new" goes nowhere while the dialog is up.
        clickNew();
        blocked = SampleCount == SampleCapacity;
        const auto buttons = dialog->findChildren<QPushButton*>();
        if (!buttons.isEmpty())
            QTest::mouseClick(buttons[0], Qt::LeftButton);
        cancelled = true;
    });
    watcher.start(20);
    form->Toolbar1_ButtonClick("print");
    watcher.stop();

    EXPECT_TRUE(cancelled);
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(maximum, 1389);
    EXPECT_TRUE(label.startsWith("Printing page ")) << label.toStdString();
    EXPECT_TRUE(label.endsWith(" of 1389")) << label.toStdString();
    EXPECT_TRUE(blocked);
    EXPECT_FALSE(printer->ended);
    EXPECT_LT(printer->pages, 1388);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(d->shown.empty());
    // The same click reaches "new" once the dialog is gone.
    clickNew();
    EXPECT_EQ(SampleCount, 0);
}

// Run with CUPS_SERVER naming a socket where no server listens: there is no
// default printer, the printer cannot be opened, and the user is told.
TEST_F(SystemPrinter, NoPrintSystemShowsPrintDataError)
{
    ASSERT_FALSE(QFile::exists(qEnvironmentVariable("CUPS_SERVER")));
    storeUniformSamples(37);
    form->Toolbar1_ButtonClick("print");
    ASSERT_EQ(d->shown.size(), 1u);
    EXPECT_EQ(d->shown[0].kind, ScriptedDialogs::Shown::Message);
    EXPECT_EQ(d->shown[0].text, "print data error!");
    EXPECT_EQ(d->shown[0].title, "Brevanti");
}

// Run against the private CUPS server (its folder is PRIVATE_CUPS): the
// report of 37 samples goes through the default printer and its queue writes
// a PDF of two pages.
TEST_F(SystemPrinter, PrintsTwoPagesThroughCups)
{
    const QString job = QStringLiteral(PRIVATE_CUPS "/out/job.pdf");
    QFile::remove(job);
    storeUniformSamples(37);
    form->Toolbar1_ButtonClick("print");
    EXPECT_TRUE(d->shown.empty()) << (d->shown.empty() ? "" : d->shown[0].text.toStdString());

    // The queue works on its own time: wait for a whole PDF, but not forever.
    QElapsedTimer waited;
    waited.start();
    int pages = 0;
    bool ok = false;
    while (waited.elapsed() < 30000) {
        if (QFile::exists(job) && (pages = pageCount(job, &ok), ok))
            break;
        QThread::msleep(100);
    }
    EXPECT_TRUE(ok) << "no complete PDF arrived in " << job.toStdString();
    EXPECT_EQ(pages, 2);
    EXPECT_TRUE(run("pdfinfo", {job}).contains("(A4)"));
}

// Run against the private CUPS server with LPDEST naming a queue that does
// not print: one that refuses jobs, one that is stopped, one whose device
// fails while printing. The user is told, and no job stays behind to come
// out later.
TEST_F(SystemPrinter, AJobThePrintSystemDoesNotPrintShowsPrintDataError)
{
    const std::string queue = qEnvironmentVariable("LPDEST").toStdString();
    ASSERT_FALSE(queue.empty());
    if (queue == "failing") { // so that this job itself breaks down
        ASSERT_TRUE(startQueue(queue)) << cupsLastErrorString();
    }
    storeUniformSamples(37);
    form->Toolbar1_ButtonClick("print");
    // A queue that takes no jobs is known at once; a device that breaks down
    // is known when it does.
    if (queue != "failing") {
        EXPECT_EQ(d->shown.size(), 1u);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d->shown.empty(); }, 30000));
    ASSERT_EQ(d->shown.size(), 1u);
    EXPECT_EQ(d->shown[0].kind, ScriptedDialogs::Shown::Message);
    EXPECT_EQ(d->shown[0].text, "print data error!");
    EXPECT_EQ(d->shown[0].title, "Brevanti");
    EXPECT_EQ(jobsWaiting(queue), 0);
    EXPECT_EQ(printJobsWatched(), 0);
}

// A printer that fails the job after 3 s ("latefailing"): the print
// command returns at once, and the message shows when the job fails.
TEST_F(SystemPrinter, AJobThatFailsLaterShowsPrintDataErrorWhenItFails)
{
    ASSERT_EQ(queue(), "latefailing");
    storeUniformSamples(37);
    QElapsedTimer since;
    since.start();
    form->Toolbar1_ButtonClick("print");
    EXPECT_TRUE(d->shown.empty());
    EXPECT_EQ(printJobsWatched(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d->shown.empty(); }, 30000));
    EXPECT_GE(since.elapsed(), 3000);
    EXPECT_EQ(messages(), QStringList{"print data error!"});
    EXPECT_EQ(printJobsWatched(), 0);
}

// Jobs the print system holds: on purpose ("held", released at the printer
// later) the job counts as handed over and stays; for credentials the
// program cannot give ("authenticated") it fails and is cancelled, so that
// it does not come out after the user was told it failed.
TEST_F(SystemPrinter, AHeldJobIsHandedOverUnlessItWaitsForCredentials)
{
    const bool forCredentials = queue() == "authenticated";
    ASSERT_TRUE(forCredentials || queue() == "held");
    cancelJobs(queue());
    storeUniformSamples(37);
    form->Toolbar1_ButtonClick("print");
    ASSERT_TRUE(QTest::qWaitFor([&] { return printJobsWatched() == 0; }, 30000));
    QTest::qWait(300); // nothing more is coming
    EXPECT_EQ(messages(), forCredentials ? QStringList{"print data error!"} : QStringList{});
    EXPECT_EQ(jobsWaiting(queue()), forCredentials ? 0 : 1);
    cancelJobs(queue());
}

// Three prints in a row on a printer that takes 2 s a job ("short"): each
// is watched on its own and all come out, without a message.
TEST_F(SystemPrinter, SeveralPrintsInARowAreEachWatchedToTheEnd)
{
    ASSERT_EQ(queue(), "short");
    storeUniformSamples(37);
    for (int i = 0; i < 3; ++i)
        form->Toolbar1_ButtonClick("print");
    EXPECT_EQ(printJobsWatched(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return printJobsWatched() == 0; }, 60000));
    EXPECT_EQ(jobsWaiting(queue()), 0);
    EXPECT_TRUE(d->shown.empty()) << messages().join(", ").toStdString();
}

// The print server restarts while the job prints ("short"): the questions
// it does not answer meanwhile are asked again; the job prints once and no
// error is shown.
TEST_F(SystemPrinter, APrintServerRestartingMeanwhileIsNoFailure)
{
    ASSERT_EQ(queue(), "short");
    storeUniformSamples(37);
    form->Toolbar1_ButtonClick("print");
    ASSERT_EQ(printJobsWatched(), 1);
    QProcess restart;
    restart.start("sh", {PRIVATE_CUPS_SCRIPT, "restart", PRIVATE_CUPS});
    // The test waits with the event loop running: the watch goes on meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return restart.state() == QProcess::NotRunning; }, 30000));
    ASSERT_EQ(restart.exitCode(), 0) << restart.readAllStandardError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return printJobsWatched() == 0; }, 60000));
    EXPECT_TRUE(d->shown.empty()) << messages().join(", ").toStdString();
    EXPECT_EQ(jobsWaiting(queue()), 0);
}

// The program ends while a job prints ("slow"): the watch ends at once, the
// job goes on in the print system, and nobody is told anything later.
TEST_F(SystemPrinter, TheWatchEndsWithTheProgramAndTheJobGoesOn)
{
    ASSERT_EQ(queue(), "slow");
    cancelJobs(queue());
    storeUniformSamples(37);
    form->Toolbar1_ButtonClick("print");
    ASSERT_EQ(printJobsWatched(), 1);
    QTest::qWait(500);
    QElapsedTimer ending;
    ending.start();
    endPrintJobWatches();
    EXPECT_LT(ending.elapsed(), 2000);
    EXPECT_EQ(printJobsWatched(), 0);
    QTest::qWait(500);
    EXPECT_EQ(jobsWaiting(queue()), 1);
    EXPECT_TRUE(d->shown.empty()) << messages().join(", ").toStdString();
    cancelJobs(queue());
}

// Cancel in the progress at page 2 of 3: the document is not sent, no job
// reaches the print system, and no error is shown.
TEST_F(SystemPrinter, CancelInTheProgressSendsNothing)
{
    const QString job = QStringLiteral(PRIVATE_CUPS "/out/job.pdf");
    QFile::remove(job);
    storeUniformSamples(80);
    pages->cancelAt(2);
    form->Toolbar1_ButtonClick("print");
    ASSERT_EQ(pages->runs.size(), 1u);
    EXPECT_EQ(pages->runs[0].steps, 3);
    EXPECT_EQ(pages->runs[0].lastStep, 2);
    EXPECT_TRUE(pages->runs[0].ended);
    EXPECT_EQ(printJobsWatched(), 0);
    QTest::qWait(1000);
    EXPECT_FALSE(QFile::exists(job));
    EXPECT_EQ(jobsWaiting("pdf"), 0);
    EXPECT_TRUE(d->shown.empty()) << messages().join(", ").toStdString();
}

// What became of a job that the print server took, as the watch learns it:
// printed, cancelled at the server by someone else, or gone from the server
// (it restarted and lost it) with no trace in its history: unknown is no
// success.
TEST_F(SystemPrinter, WhatBecameOfTheJobDecidesTheMessage)
{
    enum Meanwhile { Nothing, Cancel, Lose };
    const struct {
        const char* queue;
        Meanwhile meanwhile;
        QStringList messages;
    } cases[] = {
        {"short", Nothing, {}},
        {"slow", Cancel, {"print data error!"}},
        {"slow", Lose, {"print data error!"}},
    };
    storeUniformSamples(37);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.queue) + " " + std::to_string(c.meanwhile));
        cancelJobs(c.queue);
        qputenv("LPDEST", c.queue);
        d->shown.clear();
        form->Toolbar1_ButtonClick("print");
        ASSERT_EQ(printJobsWatched(), 1);
        int job = 0;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (job = newestWaitingJob(c.queue)) != 0 || c.meanwhile == Nothing; },
                                    10000));
        QTest::qWait(500); // the watch has seen the job
        if (c.meanwhile == Cancel) {
            EXPECT_LE(cupsCancelJob2(CUPS_HTTP_DEFAULT, c.queue, job, 0), IPP_STATUS_OK_CONFLICTING)
                << cupsLastErrorString();
        }
        if (c.meanwhile == Lose) {
            QProcess forget;
            forget.start("sh", {PRIVATE_CUPS_SCRIPT, "forget", PRIVATE_CUPS, QString::number(job)});
            ASSERT_TRUE(QTest::qWaitFor([&] { return forget.state() == QProcess::NotRunning; }, 30000));
            ASSERT_EQ(forget.exitCode(), 0) << forget.readAllStandardError().toStdString();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return printJobsWatched() == 0; }, 60000));
        QTest::qWait(300); // nothing more is coming
        EXPECT_EQ(messages(), c.messages);
    }
}

// A job held for credentials on a queue where cancelling wants a password
// too ("guarded"): the watch's cancel is refused. libcups would ask for the
// password on the terminal (the test runs with one, where nobody types);
// the watch answers nothing instead, and the user is told that the job
// failed and that it could not be cancelled, which is true: it is still
// there.
TEST_F(SystemPrinter, AHeldJobThatCannotBeCancelledIsSaidSo)
{
    ASSERT_EQ(queue(), "guarded");
    const int before = jobsWaiting(queue());
    storeUniformSamples(37);
    form->Toolbar1_ButtonClick("print");
    ASSERT_TRUE(QTest::qWaitFor([&] { return printJobsWatched() == 0; }, 30000));
    QTest::qWait(300); // nothing more is coming
    const QStringList shown = messages();
    ASSERT_EQ(shown.size(), 2) << shown.join(", ").toStdString();
    EXPECT_EQ(shown[0], "print data error!");
    EXPECT_TRUE(shown[1].startsWith("The print job could not be cancelled and may still be printed."))
        << shown[1].toStdString();
    EXPECT_EQ(jobsWaiting(queue()), before + 1);
}

// Closing while several jobs are watched and the print server has stopped
// answering (SIGSTOP): every watch is let go at once, so closing takes
// about the longest single question in flight, never one after another.
TEST_F(SystemPrinter, ClosingTakesAboutASecondWhateverTheServerDoes)
{
    ASSERT_EQ(queue(), "slow");
    cancelJobs(queue());
    storeUniformSamples(37);
    for (int i = 0; i < 8; ++i)
        form->Toolbar1_ButtonClick("print");
    ASSERT_EQ(printJobsWatched(), 8);
    {
        StoppedPrintServer server(PRIVATE_CUPS);
        ASSERT_TRUE(server.stopped());
        QTest::qWait(1000); // every watch waits on a question now
        QElapsedTimer ending;
        ending.start();
        endPrintJobWatches();
        EXPECT_LT(ending.elapsed(), 1200);
        EXPECT_EQ(printJobsWatched(), 0);
    }
    EXPECT_TRUE(d->shown.empty()) << messages().join(", ").toStdString();
    cancelJobs(queue());
}

// The print server stops answering (a cupsd stopped with SIGSTOP), or it is
// far away and each of its answers takes 300 ms: the print command keeps the
// program's events running while it waits on the server. A server that
// never answers is a failed print, told once; a far one prints.
class PrintServerWaits : public SystemPrinter {
protected:
    void TearDown() override
    {
        cupsSetServer(nullptr);
        stopRelay();
        SystemPrinter::TearDown();
    }
    void stopRelay()
    {
        if (relay > 0) {
            ::kill(relay, SIGKILL);
            ::waitpid(relay, nullptr, 0);
            relay = 0;
        }
    }
    static std::string relaySocket() { return PRIVATE_CUPS "/far.sock"; }
    // A relay to the private server that answers late. Started with fork
    // and exec rather than QProcess: Qt starts a process with a clone that
    // shares this process's memory until the exec, which ThreadSanitizer
    // cannot follow; after it, the checker no longer saw this thread's locks
    // and reported every access to the hand-over it made under them.
    // `uploadAnswer` "hold" or "drop" holds back or drops the server's
    // answer to the document's upload (see delayproxy.py).
    bool farAway(int milliseconds, const char* uploadAnswer = nullptr)
    {
        const std::string socket = relaySocket();
        const std::string delay = std::to_string(milliseconds);
        for (const char* end : {"", ".holding", ".release"})
            QFile::remove(QString::fromStdString(socket + end));
        relay = ::fork();
        if (relay == 0) {
            ::execlp("python3", "python3", DELAY_PROXY, socket.c_str(), PRIVATE_CUPS "/cups.sock", delay.c_str(),
                     uploadAnswer, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (relay < 0) {
            ADD_FAILURE() << "fork: " << std::strerror(errno);
            return false;
        }
        // The relay's complaints go to the test's own standard error.
        if (!QTest::qWaitFor([&] { return QFile::exists(QString::fromStdString(socket)); }, 30000)) {
            ADD_FAILURE() << "the relay did not start";
            return false;
        }
        cupsSetServer(socket.c_str());
        return true;
    }
    // Runs the print command from the event loop, as a click does, and
    // answers the longest time the events did not run until it returned.
    qint64 printWithHeartbeat()
    {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, longest = 0;
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        beat.start(10);
        bool returned = false;
        QTimer::singleShot(0, [&] {
            form->Toolbar1_ButtonClick("print");
            returned = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return returned; }, 90000));
        // The last stretch, up to the command's return.
        return std::max(longest, clock.elapsed() - last);
    }

    pid_t relay = 0;
};

TEST_F(PrintServerWaits, TheWindowRunsWhateverThePrintServerDoes)
{
    ASSERT_EQ(queue(), "pdf");
    const QString job = QStringLiteral(PRIVATE_CUPS "/out/job.pdf");
    enum Server { Stopped, FarAway };
    const struct {
        Server server;
        QStringList messages;
        bool printed;
    } cases[] = {
        {Stopped, {"print data error!"}, false},
        {FarAway, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server == Stopped ? "stopped" : "far away");
        QFile::remove(job);
        d->shown.clear();
        storeUniformSamples(37);
        qint64 longestGap = 0;
        if (c.server == Stopped) {
            StoppedPrintServer server(PRIVATE_CUPS);
            ASSERT_TRUE(server.stopped());
            longestGap = printWithHeartbeat();
        } else {
            ASSERT_TRUE(farAway(300));
            longestGap = printWithHeartbeat();
        }
        // Measured with a wide margin for a loaded machine; the stall
        // benchmark has the real figure.
        EXPECT_LT(longestGap, 1000);
        EXPECT_TRUE(QTest::qWaitFor([&] { return printJobsWatched() == 0; }, 60000));
        if (c.printed) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(job); }, 30000));
        } else {
            QTest::qWait(2000);
            EXPECT_FALSE(QFile::exists(job));
        }
        EXPECT_EQ(messages(), c.messages);
        EXPECT_EQ(jobsWaiting("pdf"), 0);
        cupsSetServer(nullptr);
        SampleCount = 0;
    }
}

// Cancel while the program waits on a stopped server: first while it looks
// for the printer, then while the document goes out. Nothing is submitted,
// or the job made is cancelled once the server answers again; no message.
TEST_F(PrintServerWaits, CancelWhileWaitingOnTheServerPrintsNothing)
{
    ASSERT_EQ(queue(), "pdf");
    const QString job = QStringLiteral(PRIVATE_CUPS "/out/job.pdf");
    const char* const waits[] = {"Connecting to the printer", "Sending to the printer"};
    for (const char* wait : waits) {
        SCOPED_TRACE(wait);
        QFile::remove(job);
        d->shown.clear();
        storeUniformSamples(37);
        pages->cancelWait(QString::fromLatin1(wait), 1000);
        {
            std::optional<StoppedPrintServer> server;
            if (std::string(wait) == waits[0])
                server.emplace(PRIVATE_CUPS);
            else // stopped once the pages are drawn
                pages->at(2, [&] { server.emplace(PRIVATE_CUPS); });
            EXPECT_LT(printWithHeartbeat(), 1000);
            ASSERT_TRUE(server && server->stopped());
        }
        QTest::qWait(3000); // the server answers again
        EXPECT_FALSE(QFile::exists(job));
        EXPECT_EQ(jobsWaiting("pdf"), 0);
        EXPECT_EQ(printJobsWatched(), 0);
        EXPECT_TRUE(d->shown.empty()) << messages().join(", ").toStdString();
        SampleCount = 0;
    }
}

// The descriptors this process has open.
int openDescriptors()
{
    int n = 0;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds))
            n += entry->d_name[0] != '.' ? 1 : 0;
        ::closedir(fds);
        --n; // the one reading the folder
    }
    return n;
}

// The user's Cancel at each stage of sending the finished report, on a queue
// that holds its jobs ("held": a cancel there always takes) and on one where
// cancelling wants a password nobody has ("guarded"): at once, while the
// server finishes the document (the relay holds its answer back), just as
// the job is submitted (the Cancel lands with the answer), and as the server
// fails the upload (the relay drops its answer). Either the job is cancelled
// on the server and nothing is said, or the user is told that it could not
// be cancelled. Either way the window hears the job's end once, so its
// timer stops; the spool's descriptor is closed; and the window's thread
// never waits on the server meanwhile.
TEST_F(PrintServerWaits, ACancelAtEveryStageCancelsTheJobOrSaysItCouldNot)
{
    enum Stage { AtOnce, WhileTheServerFinishes, AsTheJobIsSubmitted, AsTheServerFails };
    enum Outcome { Cancelled, SaidNotToBe, Either };
    const struct {
        Stage stage;
        const char* queue;
        Outcome outcome;
    } cases[] = {
        // The thread that talks to the server may or may not have taken the
        // document yet: a few times, so that both happen.
        {AtOnce, "held", Cancelled},
        {AtOnce, "held", Cancelled},
        {AtOnce, "held", Cancelled},
        {AtOnce, "held", Cancelled},
        {AtOnce, "held", Cancelled},
        {WhileTheServerFinishes, "held", Cancelled},
        {WhileTheServerFinishes, "guarded", SaidNotToBe},
        {AsTheJobIsSubmitted, "held", Cancelled},
        {AsTheJobIsSubmitted, "guarded", SaidNotToBe},
        {AsTheServerFails, "held", Cancelled},
        {AsTheServerFails, "guarded", SaidNotToBe},
        // A queue that prints at once: the Cancel may come too late, and then
        // the user is told so; a job that printed is never a silent Cancel.
        {AsTheJobIsSubmitted, "pdf", Either},
    };
    const QString holding = QString::fromStdString(relaySocket() + ".holding");
    const QString release = QString::fromStdString(relaySocket() + ".release");
    storeUniformSamples(37);
    cancelJobs("held");
    jobsWaiting("held"); // the test's own connection to the server stays open
    const int descriptors = openDescriptors();
    for (const auto& c : cases) {
        static const char* const stages[] = {"at once", "while the server finishes", "as the job is submitted",
                                             "as the server fails"};
        SCOPED_TRACE(std::string(stages[c.stage]) + " on " + c.queue);
        qputenv("LPDEST", c.queue);
        d->shown.clear();
        pages = &installScriptedProgress();
        const int before = newestJob(c.queue).id;
        const QString sending = QStringLiteral("Sending to the printer");
        switch (c.stage) {
        case AtOnce: pages->cancelWaitWhen(sending, [](bool) { return true; }); break;
        case WhileTheServerFinishes:
            ASSERT_TRUE(farAway(0, "hold"));
            pages->cancelWaitWhen(sending, [&](bool) { return QFile::exists(holding); });
            break;
        case AsTheJobIsSubmitted: pages->cancelWaitWhen(sending, [](bool done) { return done; }); break;
        case AsTheServerFails:
            ASSERT_TRUE(farAway(0, "drop"));
            pages->cancelWaitWhen(sending, [](bool done) { return done; });
            break;
        }
        EXPECT_LT(printWithHeartbeat(), 1000);
        QFile(release).open(QIODevice::WriteOnly); // the held answer goes on, after the Cancel
        EXPECT_TRUE(QTest::qWaitFor([] { return printJobsAwaited() == 0; }, 30000));
        QTest::qWait(300); // nothing more is coming
        cupsSetServer(nullptr);
        stopRelay();

        const QueueJob job = newestJob(c.queue);
        const bool told = !d->shown.empty();
        if (c.outcome == Either) {
            SCOPED_TRACE(told ? "said not to be cancelled" : "cancelled");
            EXPECT_GT(job.id, before);
            EXPECT_EQ(job.state, told ? IPP_JSTATE_COMPLETED : IPP_JSTATE_CANCELED);
        }
        if (c.outcome == Cancelled || (c.outcome == Either && !told)) {
            EXPECT_TRUE(d->shown.empty()) << messages().join(", ").toStdString();
            if (c.stage != AtOnce) {
                EXPECT_GT(job.id, before);
            }
            EXPECT_TRUE(job.id == before || job.state == IPP_JSTATE_CANCELED) << job.id << " " << job.state;
        } else {
            const QStringList shown = messages();
            EXPECT_EQ(shown.size(), 1) << shown.join(", ").toStdString();
            EXPECT_TRUE(!shown.empty()
                        && shown.back().startsWith("The print job could not be cancelled and may still be printed."))
                << shown.join(", ").toStdString();
            if (c.outcome == SaidNotToBe) {
                EXPECT_GT(job.id, before);
                EXPECT_EQ(job.state, IPP_JSTATE_HELD); // still there, as said
            }
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return openDescriptors() <= descriptors; }, 5000))
            << openDescriptors() << " descriptors open, " << descriptors << " before";
        EXPECT_EQ(printJobsWatched(), 0);
        SampleCount = 0;
        storeUniformSamples(37);
    }
    cancelJobs("held");
}

// The whole program, online to a pseudo-terminal, prints to a printer that
// takes 20 s ("slow"). While the job prints the user-interface thread keeps
// running: its timers tick, the data log's clock ticks and frames are
// stored; the watch ends when the job has come out.
class ProgramPrinting : public testing::Test {
protected:
    void SetUp() override
    {
        restoreStartState();
        installSystemPrinter();
        d = &installScriptedDialogs();
        form = std::make_unique<MainForm>();
        form->show();
        form->connectAtStartup(empty.path().toStdString());
    }
    void TearDown() override
    {
        endPrintJobWatches();
        form.reset();
        MSComm1().setPortOpen(false);
        MSComm1().setRThreshold(0);
        setDialogs(nullptr);
        setPrinterFactory(nullptr);
        restoreStartState();
    }

    ScriptedDialogs* d = nullptr;
    ScopedRegional settings{".", "2024-01-05", "13:45:10"};
    QTemporaryDir empty;
    PseudoTerminal pty;
    std::unique_ptr<MainForm> form;
};

TEST_F(ProgramPrinting, TheWindowRunsWhileALongJobPrints)
{
    const std::string queue = qEnvironmentVariable("LPDEST").toStdString();
    ASSERT_EQ(queue, "slow");
    cancelJobs(queue);
    ConnectForm* bar = connectForm();
    bar->Combo1->setEditText(QString::fromStdString(pty.path()));
    QTest::mouseClick(bar->btn_conn, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return MSComm1().RThreshold() == 13; }, 5000));
    storeUniformSamples(37);

    // A frame every 200 ms, as the meter sends them; a 10 ms heartbeat; the
    // clock's captions as the data log shows them.
    QTimer meter;
    QObject::connect(&meter, &QTimer::timeout, [&] { pty.send(velocityFrame(1250)); });
    meter.start(200);
    QElapsedTimer clock;
    clock.start();
    qint64 lastBeat = 0, longestGap = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - lastBeat);
        lastBeat = clock.elapsed();
    });
    heartbeat.start(10);
    int clockTicks = 0;
    QObject::connect(dataForm()->Timer1, &QTimer::timeout, [&] { ++clockTicks; });
    QTest::qWait(300);

    const std::int32_t before = SampleCount;
    QElapsedTimer job;
    job.start();
    lastBeat = clock.elapsed();
    longestGap = 0;
    clockTicks = 0;
    QTimer::singleShot(0, [] { dataForm()->Toolbar1_ButtonClick("print"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return printJobsWatched() == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return printJobsWatched() == 0; }, 90000));
    const qint64 jobTook = job.elapsed();
    meter.stop();

    EXPECT_GE(jobTook, 18000); // the watch lasted as long as the job
    EXPECT_TRUE(d->shown.empty()) << d->shown[0].text.toStdString();
    EXPECT_EQ(jobsWaiting(queue), 0);
    // Measured, with a wide margin for a loaded machine: never a second
    // without the event loop, where the whole job used to be.
    EXPECT_LT(longestGap, 1000);
    EXPECT_GE(clockTicks, 15) << "the data log's clock ticked while the job printed";
    EXPECT_GE(SampleCount - before, 30) << "frames stored while the job printed";
}

} // namespace
