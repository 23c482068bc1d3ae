// The program's saves (the data log's save and export, the save of a full
// store, the save at closing) on a disk that holds each write: the window's
// events run meanwhile, and what is saved is what the store held when the
// save began.

#include "app/mainform.h"
#include "datalog/datafiles.h"
#include "datalog/dataform.h"
#include "meter/framereception.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress.h"
#include "store/store.h"
#include "support/scopedregional.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace {

std::string readFile(const QString& p)
{
    std::ifstream in(p.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void logSamples(int n, double from = 0)
{
    for (int i = 0; i < n; ++i)
        appendSample(" 20\u00B0C 50%", std::string("m/s"), from + i, std::to_string(from + i), "2024-01-05\\13:45:10");
}

// Holds each step of a save (a write to the disk, a stretch of the file's
// building) until the window's thread has run its events while the step
// waits (at most a few seconds, once: a step taken on the window's own
// thread, or a window that never runs its events, fails the test rather
// than hanging it).
class HeldSteps {
public:
    HeldSteps()
    {
        QObject::connect(&window_, &QTimer::timeout, [this] {
            if (!waiting_ || released_)
                return;
            if (whileHeld_) {
                auto f = std::move(whileHeld_);
                whileHeld_ = nullptr;
                f();
            }
            ++eventsWhileHeld;
            released_ = true;
        });
        window_.start(1);
    }

    // Runs once on the window's thread while a step is held.
    void whileHeld(std::function<void()> f) { whileHeld_ = std::move(f); }
    // A step the window never let go: its thread did not run its events.
    bool heldForGood() const { return held_; }

    int eventsWhileHeld = 0;

protected:
    void hold()
    {
        if (held_)
            return;
        waiting_ = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!released_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!released_)
            held_ = true;
        released_ = false;
        waiting_ = false;
    }

private:
    QTimer window_;
    std::atomic<bool> waiting_{false};
    std::atomic<bool> released_{false};
    std::atomic<bool> held_{false};
    std::function<void()> whileHeld_;
};

// A disk that holds each write of the save.
class HeldDisk : public HeldSteps {
public:
    HeldDisk() { setFileLayerHook([this](FileStep, const std::filesystem::path&, std::size_t) { hold(); }); }
    ~HeldDisk() { setFileLayerHook(nullptr); }
};

// A file's building (the text report of a full store on a slow computer)
// held at its start and at every stretch of samples.
class HeldBuild : public HeldSteps {
public:
    HeldBuild() { setContentHook([this](std::int32_t) { hold(); }); }
    ~HeldBuild() { setContentHook(nullptr); }
};

class Saving : public testing::Test {
protected:
    void SetUp() override
    {
        restoreStartState();
        dialogs_ = &installScriptedDialogs();
        progress_ = &installScriptedProgress();
    }
    void TearDown() override
    {
        form_.reset();
        setDialogs(nullptr);
        setProgress(nullptr);
        restoreStartState();
    }

    ScopedRegional point_{".", "2024-01-05", "13:45:10"};
    QTemporaryDir dir_;
    ScriptedDialogs* dialogs_ = nullptr;
    ScriptedProgress* progress_ = nullptr;
    std::unique_ptr<MainForm> form_ = std::make_unique<MainForm>();
};

// Each save: the window's events run while the file is built and while the
// disk holds the write (the store emptied and refilled meanwhile, as "new"
// and new frames would), the
// file holds the store as it was when the save began, the save's progress
// ran and ended, and the questions and what follows the save come in their
// order.
TEST_F(Saving, EverySaveLeavesTheWindowRunningAndSavesTheStoreAsItWas)
{
    struct Case {
        const char* what;
        int samples;
        QStringList asked; // the questions before the save dialog
        std::function<std::optional<FileContent>()> expected;
        std::function<void()> command;
        std::int32_t countAfter; // the store after the command
    };
    const Case cases[] = {
        {"the data log's save", 3, {}, [] { return textReportContent("Brevanti Data Logger"); },
         [] { dataForm()->Toolbar1_ButtonClick(QStringLiteral("save")); }, 1},
        {"the data log's export", 3, {}, [] { return csvFileContent(); },
         [] { dataForm()->Toolbar1_ButtonClick(QStringLiteral("to_xls")); }, 1},
        {"the save of a full store", SampleCapacity, {"Please save data!"},
         [] { return textReportContent("Tovelind Data Report"); }, [] { handleFullStore(); }, 0},
        {"the save at closing", 3, {"Do you want to save data?"},
         [] { return textReportContent("Brevanti Data Report"); }, [this] { form_->unload(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restoreStartState();
        dialogs_->shown.clear();
        progress_->runs.clear();
        logSamples(c.samples);
        const std::optional<FileContent> expected = c.expected();
        ASSERT_TRUE(expected);
        const QString file = dir_.filePath(QString::fromUtf8(c.what) + ".out");
        for (int i = 0; i < c.asked.size(); ++i)
            dialogs_->answerYes();
        dialogs_->chooseFile(file);

        HeldBuild build;
        build.whileHeld([] {
            SampleCount = 0;
            logSamples(2, 2000);
        });
        HeldDisk disk;
        disk.whileHeld([] {
            SampleCount = 0;
            logSamples(1, 1000);
        });
        c.command();

        EXPECT_FALSE(build.heldForGood()) << "the window did not run its events while the file was built";
        EXPECT_GT(build.eventsWhileHeld, 0);
        EXPECT_FALSE(disk.heldForGood()) << "the window did not run its events while the disk held the save";
        EXPECT_GT(disk.eventsWhileHeld, 0);
        EXPECT_TRUE(readFile(file) == std::string(expected->view())) << readFile(file).substr(0, 200);
        ASSERT_EQ(progress_->runs.size(), 1u);
        EXPECT_EQ(progress_->runs[0].text, "Saving %1 of %2 KB");
        EXPECT_TRUE(progress_->runs[0].ended);
        ASSERT_EQ(dialogs_->shown.size(), std::size_t(c.asked.size() + 1));
        for (int i = 0; i < c.asked.size(); ++i)
            EXPECT_EQ(dialogs_->shown[std::size_t(i)].text, c.asked[i]);
        EXPECT_EQ(dialogs_->shown.back().kind, ScriptedDialogs::Shown::SaveDialog);
        // A full store saved is emptied after its save, whatever came in.
        EXPECT_EQ(SampleCount, c.countAfter);
    }
}

// Cancel in the save's progress stops the save: the old file stays, and the
// caller says the file was not saved, as for any failed save.
TEST_F(Saving, CancelStopsTheSaveAndKeepsTheOldFile)
{
    logSamples(SampleCapacity - 1); // more than one piece to write
    const QString file = dir_.filePath(QStringLiteral("log.csv"));
    {
        std::ofstream(file.toStdString(), std::ios::binary) << "the user's old file";
    }
    dialogs_->chooseFile(file);
    progress_->cancelAt(1);
    HeldDisk disk;
    dataForm()->Toolbar1_ButtonClick(QStringLiteral("to_xls"));

    EXPECT_FALSE(disk.heldForGood());
    EXPECT_TRUE(readFile(file) == "the user's old file");
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"log.csv"});
    ASSERT_EQ(dialogs_->shown.size(), 2u);
    EXPECT_EQ(dialogs_->shown[1].kind, ScriptedDialogs::Shown::Message);
    EXPECT_EQ(dialogs_->shown[1].text,
              QStringLiteral("%1 could not be saved.\nthe save was cancelled").arg(QDir::toNativeSeparators(file)));
}

// The store fills up while a save of the data log is under way (frames go
// on arriving while the disk holds the write): the full store's question
// waits until that save is done, and its own save comes after, each save
// with a progress of its own that ends.
TEST_F(Saving, AFullStoreReachedDuringASaveIsAskedAboutAfterIt)
{
    struct Case {
        const char* what;
        const char* key;
        const char* file;
    };
    for (const Case& c : {Case{"the data log's save", "save", "log.txt"},
                          Case{"the export as a CSV file", "to_xls", "log.csv"},
                          Case{"the export as a workbook", "to_xls", "log.xlsx"}}) {
        SCOPED_TRACE(c.what);
        restoreStartState();
        dialogs_->shown.clear();
        progress_->runs.clear();
        logSamples(SampleCapacity - 1);
        const QString first = dir_.filePath(QString::fromUtf8(c.file));
        const QString second = dir_.filePath(QStringLiteral("full store.txt"));
        dialogs_->chooseFile(first);
        dialogs_->answerYes();
        dialogs_->chooseFile(second);

        std::size_t shownMeanwhile = 0;
        HeldDisk disk;
        disk.whileHeld([&] {
            logSamples(1, 5000); // the frame that fills the store
            handleFullStore();
            shownMeanwhile = dialogs_->shown.size();
        });
        dataForm()->Toolbar1_ButtonClick(QString::fromUtf8(c.key));

        EXPECT_FALSE(disk.heldForGood());
        EXPECT_EQ(shownMeanwhile, 1u) << "the full store was asked about in the middle of the save";
        ASSERT_EQ(dialogs_->shown.size(), 3u);
        EXPECT_EQ(dialogs_->shown[0].kind, ScriptedDialogs::Shown::SaveDialog);
        EXPECT_EQ(dialogs_->shown[1].text, QStringLiteral("Please save data!"));
        EXPECT_EQ(dialogs_->shown[2].kind, ScriptedDialogs::Shown::SaveDialog);
        EXPECT_FALSE(readFile(first).empty());
        EXPECT_FALSE(readFile(second).empty());
        ASSERT_GE(progress_->runs.size(), 2u);
        for (const auto& run : progress_->runs)
            EXPECT_TRUE(run.ended);
        EXPECT_EQ(SampleCount, 0); // emptied after its save
    }
}

} // namespace
