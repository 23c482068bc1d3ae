// The graph window's Print through the system's default printer, run against
// the private CUPS server with LPDEST naming the queue (tests/CMakeLists.txt).

#include "graph/graph.h"
#include "graph/graphform.h"

#include "graphstate.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress.h"
#include "platform/print/qtprinter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "support/cupsqueues.h"

#include <cmath>

namespace {

class GraphPrint : public testing::Test {
protected:
    void SetUp() override
    {
        GraphState::fill(160, [](int n) { return 30 * std::sin(n / 9.0); });
        GraphState::lastPage();
        installSystemPrinter();
        dialogs = &installScriptedDialogs();
    }
    void TearDown() override
    {
        endPrintJobWatches();
        closeGraphWindow();
        setProgress(nullptr);
        setDialogs(nullptr);
        setPrinterFactory(nullptr);
    }
    void clickPrint()
    {
        openGraphWindow();
        GraphForm* f = graphForm();
        ASSERT_NE(f, nullptr);
        QTest::mouseClick(f->Command1, Qt::LeftButton);
    }

    GraphState state;
    ScriptedDialogs* dialogs = nullptr;
};

// The queue "pdf" prints: no message, and one A4 sheet comes out with the
// report turned a quarter, as a printer prints a landscape page.
TEST_F(GraphPrint, PrintsOneLandscapeSheetThroughCups)
{
    const QString job = QStringLiteral(PRIVATE_CUPS "/out/job.pdf");
    QFile::remove(job);
    clickPrint();
    EXPECT_TRUE(dialogs->shown.empty()) << (dialogs->shown.empty() ? "" : dialogs->shown[0].text.toStdString());

    QElapsedTimer waited;
    waited.start();
    QString info;
    while (waited.elapsed() < 30000) {
        QProcess p;
        p.start("pdfinfo", {job});
        if (QFile::exists(job) && p.waitForFinished(30000) && p.exitCode() == 0) {
            info = QString::fromUtf8(p.readAllStandardOutput());
            break;
        }
        QThread::msleep(100);
    }
    ASSERT_FALSE(info.isEmpty()) << "no complete PDF arrived";
    EXPECT_TRUE(info.contains(QRegularExpression(R"(Pages:\s+1\n)"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(R"(Page size:\s+595\S* x 84\d\S* pts \(A4\))"))) << info.toStdString();
    QProcess text;
    text.start("pdftotext", {"-bbox", job, "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const auto title = QRegularExpression(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">Brevanti</word>)re")
                           .match(QString::fromUtf8(text.readAllStandardOutput()));
    ASSERT_TRUE(title.hasMatch());
    // The title runs along the sheet's long side: its box is tall and narrow.
    EXPECT_GT(title.captured(4).toDouble() - title.captured(2).toDouble(),
              2 * (title.captured(3).toDouble() - title.captured(1).toDouble()));
}

// Queues that do not print: one that refuses jobs, one that is stopped, one
// whose device fails while printing, one that fails the job after 3 s. The user is told, and no job stays
// behind to come out later.
TEST_F(GraphPrint, AJobThePrintSystemDoesNotPrintShowsPrinterError)
{
    const std::string queue = qEnvironmentVariable("LPDEST").toStdString();
    ASSERT_FALSE(queue.empty());
    if (queue == "failing") { // so that this job itself breaks down
        ASSERT_TRUE(startQueue(queue)) << cupsLastErrorString();
    }
    clickPrint();
    // A queue that takes no jobs is known at once; a device that breaks down
    // is known when it does, with the window still open or closed meanwhile.
    if (queue == "refusing" || queue == "stopped") {
        EXPECT_EQ(dialogs->shown.size(), 1u);
    } else {
        closeGraphWindow();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs->shown.empty(); }, 30000));
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].text, "printer error!");
    EXPECT_EQ(dialogs->shown[0].title, "Brevanti");
    EXPECT_EQ(jobsWaiting(queue), 0);
    EXPECT_EQ(printJobsWatched(), 0);
}

// The user's Cancel lands just as the print server takes the sheet: on a
// queue that holds its jobs the job is cancelled there and nothing is said;
// where cancelling wants a password nobody has ("guarded"), the user is told
// that the job could not be cancelled, and not that the printer failed.
TEST_F(GraphPrint, ACancelAsTheJobIsTakenCancelsItOrSaysItCouldNot)
{
    const struct {
        const char* queue;
        bool cancelled;
    } cases[] = {{"held", true}, {"guarded", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queue);
        qputenv("LPDEST", c.queue);
        dialogs->shown.clear();
        installScriptedProgress().cancelWaitWhen(QStringLiteral("Sending to the printer"),
                                                 [](bool done) { return done; });
        const int before = newestJob(c.queue).id;
        clickPrint();
        ASSERT_TRUE(QTest::qWaitFor([] { return printJobsAwaited() == 0; }, 30000));
        QTest::qWait(300); // nothing more is coming
        const QueueJob job = newestJob(c.queue);
        EXPECT_GT(job.id, before);
        if (c.cancelled) {
            EXPECT_TRUE(dialogs->shown.empty()) << dialogs->shown[0].text.toStdString();
            EXPECT_EQ(job.state, IPP_JSTATE_CANCELED);
        } else {
            ASSERT_EQ(dialogs->shown.size(), 1u) << dialogs->shown[0].text.toStdString();
            const QString shown = dialogs->shown[0].text;
            EXPECT_TRUE(shown.startsWith("The print job could not be cancelled and may still be printed."))
                << shown.toStdString();
            EXPECT_EQ(job.state, IPP_JSTATE_HELD);
        }
        closeGraphWindow();
    }
}

} // namespace
