// Printing through a print engine that waits on its print system on the
// calling thread (Windows' spooler inside Qt's engine) while the meter's
// frames arrive: the printer's thread waits, the window does not.

#include "datalog/datareport.h"
#include "datalog/storefill.h"
#include "meter/linkfixture.h"
#include "platform/print/offthreadprinter.h"
#include "platform/ui/progress.h"

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A printer whose print system holds calls as a spooler that does not answer
// would: the document's end, or the opening itself. It notes the thread it
// is used on.
class HeldPrinter : public RecordingPrinter {
public:
    explicit HeldPrinter(std::chrono::milliseconds endHeld = 0ms) : endHeld_(endHeld) {}
    bool printLine(const std::string& text) override
    {
        usedOn = std::this_thread::get_id();
        return RecordingPrinter::printLine(text);
    }
    bool endDocument() override
    {
        endBegun = true;
        std::this_thread::sleep_for(endHeld_);
        ended = true;
        return RecordingPrinter::endDocument();
    }
    std::atomic<bool> endBegun{false};
    std::atomic<bool> ended{false};
    std::thread::id usedOn;

private:
    std::chrono::milliseconds endHeld_;
};

bool sameOps(const RecordingPrinter& a, const RecordingPrinter& b)
{
    if (a.ops.size() != b.ops.size())
        return false;
    for (std::size_t i = 0; i < a.ops.size(); ++i) {
        const auto &x = a.ops[i], &y = b.ops[i];
        if (x.what != y.what || x.text != y.text || x.x != y.x || x.y != y.y || x.x2 != y.x2 || x.y2 != y.y2
            || x.number != y.number || x.fontName != y.fontName || x.fontSize != y.fontSize || x.bold != y.bold)
            return false;
    }
    return true;
}

// Measures the longest time the window's thread went without its events.
class Heartbeat {
public:
    Heartbeat()
    {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest = std::max(longest, clock_.elapsed() - last_);
            last_ = clock_.elapsed();
        });
        timer_.start(10);
    }
    qint64 longest = 0;

private:
    QElapsedTimer clock_;
    QTimer timer_;
    qint64 last_ = 0;
};

class OffThreadPrinting : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        progress_ = &installScriptedProgress();
    }
    void TearDown() override
    {
        endOffThreadPrints();
        setProgress(nullptr);
        LinkFixture::TearDown();
    }
    ScriptedProgress* progress_ = nullptr;
};

// The spooler holds the document's end for 3 s while the meter sends a frame
// every 500 ms: each frame is a sample of its own, none is merged with the
// next one into a run no frame is as long as.
TEST_F(OffThreadPrinting, EveryFrameIsASampleWhileTheSpoolerHoldsTheDocumentsEnd)
{
    PseudoTerminal pty;
    ASSERT_NO_FATAL_FAILURE(goOnline(pty));
    auto held = std::make_shared<HeldPrinter>(3000ms);
    OffThreadPrinter printer([held] { return held; });

    constexpr int Frames = 8;
    std::atomic<bool> meterDone{false};
    // The meter sends whatever the window does.
    std::thread meter([&] {
        for (int i = 1; i <= Frames; ++i) {
            pty.send(velocityFrame(100 * i));
            std::this_thread::sleep_for(500ms);
        }
        meterDone = true;
    });
    Heartbeat heartbeat;
    const bool printed = printer.setFontName("Arial") && printer.printLine("one line") && printer.endDocument();
    const bool endHeld = held->ended;
    EXPECT_TRUE(QTest::qWaitFor([&] { return meterDone.load(); }, 10000));
    meter.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return SampleCount == Frames; }, 3000));

    EXPECT_TRUE(printed);
    EXPECT_TRUE(endHeld);
    EXPECT_NE(held->usedOn, std::this_thread::get_id());
    ASSERT_EQ(SampleCount, Frames) << "frames merged while the window waited";
    for (int n = 1; n <= Frames; ++n)
        EXPECT_EQ(Samples[n].value, n) << n;
    // With a wide margin for a loaded machine: the window never stood still
    // for the 3 s the spooler took.
    std::printf("[ figure ] document's end held 3000 ms: longest time without the window's events %lld ms\n",
                static_cast<long long>(heartbeat.longest));
    EXPECT_LT(heartbeat.longest, 1000);
    EXPECT_EQ(progress_->waits.back(), "Sending to the printer");
}

// The data report reaches the printer unchanged, page by page.
TEST_F(OffThreadPrinting, TheReportReachesThePrinterUnchanged)
{
    storeUniformSamples(200);
    RecordingPrinter direct;
    ASSERT_EQ(printDataReport(direct, nullptr), ReportResult::Printed);
    auto held = std::make_shared<HeldPrinter>();
    {
        OffThreadPrinter printer([held] { return held; });
        int pages = 0;
        EXPECT_EQ(printDataReport(printer, [&](int page, int) { return (pages = page), true; }), ReportResult::Printed);
        EXPECT_EQ(pages, dataReportPages(200));
    }
    EXPECT_TRUE(sameOps(*held, direct));
}

// Cancel while the print system holds the opening, or the document's end:
// the report ends as cancelled at once; a document whose end the spooler has
// already is said to be perhaps printed still, once.
TEST_F(OffThreadPrinting, CancelWhileThePrintSystemHoldsACallEndsTheReportAtOnce)
{
    const struct {
        const char* wait;
        bool openHeld;
        bool toldNotCancelled;
    } cases[] = {{"Connecting to the printer", true, false}, {"Sending to the printer", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait);
        progress_ = &installScriptedProgress();
        progress_->cancelWait(QString::fromLatin1(c.wait), 200);
        auto held = std::make_shared<HeldPrinter>(2000ms);
        std::vector<JobEnd> told;
        QElapsedTimer took;
        took.start();
        {
            OffThreadPrinter printer([held, openHeld = c.openHeld] {
                if (openHeld)
                    std::this_thread::sleep_for(2000ms);
                return held;
            });
            printer.onJobEnd([&](JobEnd end, const std::string&) { told.push_back(end); });
            const bool printed = printer.printLine("a") && printer.endDocument();
            EXPECT_FALSE(printed);
            EXPECT_TRUE(printer.cancelled());
            EXPECT_LT(took.elapsed(), 1500);
        }
        QTest::qWait(50);
        EXPECT_EQ(told.size(), c.toldNotCancelled ? 1u : 0u);
        if (!told.empty()) {
            EXPECT_EQ(told[0], JobEnd::CancelFailed);
        }
        // An opening held past the Cancel never begins the document.
        QTest::qWait(2200);
        EXPECT_EQ(held->endBegun.load(), c.toldNotCancelled);
        EXPECT_EQ(held->ops.empty(), c.openHeld);
    }
}

// A printer that breaks down part-way fails the report at the next wait, and
// nothing is drawn after it.
TEST_F(OffThreadPrinting, APrinterThatFailsPartWayFailsTheReport)
{
    storeUniformSamples(200);
    auto broken = std::make_shared<HeldPrinter>();
    broken->failFrom(500);
    {
        OffThreadPrinter printer([broken] { return broken; });
        EXPECT_EQ(printDataReport(printer, nullptr), ReportResult::Failed);
        EXPECT_FALSE(printer.cancelled());
        EXPECT_FALSE(printer.setFontSize(10));
    }
    EXPECT_EQ(broken->ops.size(), 499u);
    EXPECT_FALSE(broken->endBegun);

    // No printer at all (no default printer): the first page fails.
    OffThreadPrinter none([] { return std::shared_ptr<Printer>(); });
    EXPECT_FALSE(none.printLine("a"));
    EXPECT_FALSE(none.cancelled());
}

} // namespace
