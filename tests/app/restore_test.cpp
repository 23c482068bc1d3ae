// The samples of a run that ended without saving them, offered back when the
// main window loads, and the journal of the run that follows. Each test has a
// data folder of its own (tests/support/qtmain.cpp).

#include "app/mainform.h"
#include "datalog/dataform.h"
#include "datalog/samplegridmodel.h"
#include "display/showform.h"
#include "meter/framereception.h"
#include "platform/ui/dialogs.h"
#include "store/journal.h"
#include "store/store.h"
#include "traverse/keptraverse.h"
#include "traverse/traverse.h"
#include "traverse/traverseform.h"
#include "traverse/traversekeeper.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include "support/userfolders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

// Builds the record a run would keep for sample `no`. The time text ends in seconds 10 + no, so
// sample 1 reads "13:00:11" and sample 4 "13:00:14", the range the restore question quotes. The
// reception time steps by 1000 per number.
SampleRecord sample(std::int32_t no, double value)
{
    return SampleRecord{no, value, " 22.5\u00B0C 45%", "2024-01-05\\13:00:" + std::to_string(10 + no), "m/s",
                        QString::number(value).toStdString(), ReceptionTime{1704459610000 + no * 1000, 0}, 0};
}

// A journal as a killed run leaves it, with the given readings.
QString leaveJournal(const std::vector<double>& values, const std::string& tail = {})
{
    // Collects the failure text from create and writeAt, so that a failed EXPECT prints why the
    // journal could not be made or written.
    std::string reason;
    std::optional<JournalFile> file = JournalFile::create(journalFolder(), &reason);
    EXPECT_TRUE(file) << reason;
    // The whole image is built in memory: the header, then one journalRecord per value numbered
    // from 1, then the optional tail, which lets a test append a torn record.
    std::string bytes = journalHeader();
    for (std::size_t i = 0; i < values.size(); ++i)
        bytes += journalRecord(sample(std::int32_t(i + 1), values[i]));
    bytes += tail;
    // Only the bytes past JournalHeaderSize are written, at that same offset. The header region is
    // left as create made it, and the tail lands right after the last full record.
    file->writeAt(JournalHeaderSize, bytes.data() + JournalHeaderSize, bytes.size() - JournalHeaderSize, &reason);
    const QString path = QString::fromStdString(file->path());
    // The path is taken before close. The file is closed but not removed, so the journal stays on
    // disk as if the run had been killed.
    file->close();
    return path;
}

std::vector<std::string> journalFiles()
{
    std::vector<std::string> names;
    for (const QString& n : QDir(QString::fromStdString(journalFolder())).entryList(QDir::Files))
        names.push_back(n.toStdString());
    return names;
}

// Every test starts from restoreStartState with scripted dialogs installed. Answers are queued
// before start() and each dialog shown is recorded in `shown`, in order.
class Restore : public testing::Test {
protected:
    void SetUp() override
    {
        restoreStartState();
        dialogs_ = &installScriptedDialogs();
    }
    void TearDown() override
    {
        // The traverse window goes first, then the main form. The form is destroyed while the
        // scripted dialogs are still installed; only after that are they removed and the start
        // state restored.
        closeTraverseWindow();
        form_.reset();
        setDialogs(nullptr);
        restoreStartState();
    }

    // A fresh main window is shown and then offerLeftSamples is called. Every question about left
    // journals is asked here and takes the queued answers in order.
    void start()
    {
        form_ = std::make_unique<MainForm>();
        form_->show();
        form_->offerLeftSamples();
    }

    // Row 1 of the data grid holds the newest sample. With four samples, grid(1, 0) is "4" and
    // grid(4, 0) is "1".
    QString grid(int row, int column) const { return dataForm()->gridModel->cellText(row, column); }

    // What the journal of the running program holds, read after it ends.
    std::vector<SampleRecord> journalAfterTheEnd()
    {
        // Destroying the form ends the run, so this run's journal can be read back the way a left
        // journal is found. Only the first journal found is returned, and an empty vector when
        // there is none.
        form_.reset();
        LeftJournals left = findLeftJournals(journalFolder());
        return left.journals.empty() ? std::vector<SampleRecord>{} : left.journals[0].contents.samples;
    }

    // A folder for reports written through save dialogs, kept apart from the journal folder.
    QTemporaryDir files_;
    ScriptedDialogs* dialogs_ = nullptr;
    // Held by a unique_ptr so that a test can destroy the window mid-test, which plays either a
    // kill or the end of a run.
    std::unique_ptr<MainForm> form_;
};

TEST_F(Restore, YesBringsTheSamplesBackAsIfTheyHadArrived)
{
    // Four samples timed 13:00:11 to 13:00:14. The smallest value is 3.25, the largest 40 and the
    // newest 7, which the show form's labels must repeat.
    leaveJournal({12.5, 3.25, 40, 7});
    dialogs_->answerYes();
    start();

    ASSERT_EQ(dialogs_->shown.size(), 1u);
    EXPECT_EQ(dialogs_->shown[0].text,
              "Brevanti was closed without saving 4 samples (from 2024-01-05\\13:00:11 to 2024-01-05\\13:00:14). "
              "Restore them?");
    // Samples is indexed from 1: Samples[3] is the third value left, 40, timed 13:00:13.
    ASSERT_EQ(SampleCount, 4);
    EXPECT_EQ(Samples[3].value, 40);
    EXPECT_EQ(Samples[3].time_text, "2024-01-05\\13:00:13");
    EXPECT_EQ(grid(1, 0), "4");
    EXPECT_EQ(grid(1, 2), "7");
    EXPECT_EQ(grid(4, 0), "1");
    EXPECT_EQ(grid(4, 4), "2024-01-05\\13:00:11");
    EXPECT_EQ(grid(5, 0), "");
    EXPECT_EQ(dataForm()->Label4->text(), "4");
    EXPECT_EQ(showForm()->TextMIN->text(), "3.25");
    EXPECT_EQ(showForm()->TextMAX->text(), "40");
    EXPECT_EQ(showForm()->Label4->text(), "7");
    // The plot page covers samples 1 to 4, so PlotPoints[4] is the fourth sample.
    EXPECT_EQ(PageFirst, 1);
    EXPECT_EQ(PageLength, 4);
    EXPECT_EQ(PlotPoints[4].sample_no, 4);

    // The journal goes on from there: one journal, the next sample numbered 5.
    appendSample(" 22.5\u00B0C 45%", std::string("m/s"), 9, "9", "later");
    // The later sample has to land in the same journal as record 5, behind the four restored ones,
    // with no second journal file made.
    const std::vector<SampleRecord> kept = journalAfterTheEnd();
    ASSERT_EQ(kept.size(), 5u);
    EXPECT_EQ(kept[4].no, 5);
    EXPECT_EQ(kept[4].time_text, "later");
    EXPECT_EQ(journalFiles().size(), 1u);
}

TEST_F(Restore, NothingLeftAsksNothing)
{
    // Nothing is left, so nothing is asked. Start still makes this run's own journal, which is the
    // one file counted.
    start();
    EXPECT_TRUE(dialogs_->shown.empty());
    EXPECT_EQ(SampleCount, 0);
    EXPECT_EQ(journalFiles().size(), 1u); // this run's own
}

// No: the exit's own flow. Only a report written or a No lets the journal go.
TEST_F(Restore, NoOffersTheSaveAndKeepsTheJournalUntilTheUserDecides)
{
    // `save` answers the save question asked after the restore is declined, `chooseFile` says
    // whether a file is given or the dialog cancelled, and `journalKept` says whether the left
    // journal must survive.
    struct Case {
        const char* what;
        bool save;
        bool chooseFile;
        bool journalKept;
    };
    const Case cases[] = {
        {"no save", false, false, false},
        {"save cancelled", true, false, true},
        {"saved", true, true, false},
    };
    // SetUp runs once for the whole loop, so each case rebuilds the state and the scripted dialogs
    // itself.
    for (const Case& c : cases) {
        restoreStartState();
        dialogs_ = &installScriptedDialogs();
        const QString left = leaveJournal({1, 2, 3});
        const QString report = files_.filePath(QString::fromUtf8(c.what) + ".txt");
        // Queued answers, in order: No to the restore, then Yes or No to saving, then a report
        // file when the case chooses one.
        dialogs_->answerNo();
        c.save ? dialogs_->answerYes() : dialogs_->answerNo();
        if (c.chooseFile)
            dialogs_->chooseFile(report);
        start();

        ASSERT_GE(dialogs_->shown.size(), 2u) << c.what;
        EXPECT_EQ(dialogs_->shown[1].text, "Do you want to save data?") << c.what;
        EXPECT_EQ(SampleCount, 0) << c.what;
        EXPECT_EQ(grid(1, 0), "") << c.what;
        EXPECT_EQ(dataForm()->Label4->text(), "0") << c.what;
        // The left journal survives only when the save is cancelled. A No, or a report written in
        // full, removes it.
        EXPECT_EQ(QFile::exists(left), c.journalKept) << c.what;
        if (c.chooseFile) {
            QFile written(report);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << c.what;
            const QList<QByteArray> lines = written.readAll().split('\n');
            ASSERT_EQ(lines.size(), 6) << c.what;
            EXPECT_TRUE(lines[0].startsWith("Brevanti Data Report"));
            EXPECT_TRUE(lines[4].startsWith(" 3 "));
        }
        // Ending the run removes this run's empty journal. A kept left journal is the only one
        // found, and it is removed so the next case starts clean.
        form_.reset();
        // A kept journal is offered at the next start; this run's own empty
        // journal is gone without a word.
        LeftJournals next = findLeftJournals(journalFolder());
        EXPECT_EQ(next.journals.size(), c.journalKept ? 1u : 0u) << c.what;
        for (LeftJournal& j : next.journals)
            j.file.remove(nullptr);
    }
}

TEST_F(Restore, AnIncompleteLastRecordIsLeftOutAndSaid)
{
    // The first 20 bytes of a third record follow two full ones. The restore reports 2 samples and
    // says that the last record was incomplete.
    const std::string torn = journalRecord(sample(3, 3)).substr(0, 20);
    leaveJournal({1, 2}, torn);
    dialogs_->answerYes();
    start();
    ASSERT_EQ(dialogs_->shown.size(), 1u);
    EXPECT_TRUE(dialogs_->shown[0].text.startsWith("Brevanti was closed without saving 2 samples ("));
    EXPECT_TRUE(dialogs_->shown[0].text.contains("The last record was incomplete"));
    EXPECT_EQ(SampleCount, 2);
    // The torn bytes are cut; the next sample follows the good ones.
    appendSample(" 22.5\u00B0C 45%", std::string("m/s"), 9, "9", "later");
    // The torn bytes were cut off, so the appended sample is the third record, right behind the
    // two good ones.
    const std::vector<SampleRecord> kept = journalAfterTheEnd();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[2].time_text, "later");
}

TEST_F(Restore, AnUnreadableJournalIsSetAsideAndTheUserToldWhere)
{
    // Eight bytes at offset 8 of each of the two records are overwritten, so no record can be
    // read. The file is renamed with ".unreadable" added, a Message names the new path, and
    // nothing is restored.
    const QString path = leaveJournal({1, 2});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Start of the second record. Samples 1 and 2 encode to the same length, because their texts
    // differ only in one digit.
    const qint64 second = qint64(JournalHeaderSize + journalRecord(sample(1, 1)).size());
    for (qint64 record : {qint64(JournalHeaderSize), second}) {
        f.seek(record + 8);
        f.write("garbage!"); // in every record
    }
    f.close();
    start();
    ASSERT_EQ(dialogs_->shown.size(), 1u);
    EXPECT_EQ(dialogs_->shown[0].kind, ScriptedDialogs::Shown::Message);
    EXPECT_TRUE(dialogs_->shown[0].text.contains(path + ".unreadable"));
    EXPECT_TRUE(QFile::exists(path + ".unreadable"));
    EXPECT_EQ(SampleCount, 0);
}

// Reads the whole file as binary through a UTF-16 path, so folder names outside ASCII still open.
// A file that cannot be opened gives an empty string.
std::string fileBytes(const QString& path)
{
    std::ifstream in(std::filesystem::path(path.toStdU16String()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Restore, AnotherVersionsJournalIsLeftAsItIsAndToldOnce)
{
    const QString path = leaveJournal({1, 2});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(8);
    // The test writes JournalVersion + 1 at offset 8, so the journal looks like one from a newer
    // format.
    const char newer = char(JournalVersion + 1); // a format version newer than this program's
    f.write(&newer, 1);
    f.close();
    const std::string bytes = fileBytes(path);
    start();
    ASSERT_EQ(dialogs_->shown.size(), 1u);
    EXPECT_EQ(dialogs_->shown[0].kind, ScriptedDialogs::Shown::Message);
    EXPECT_TRUE(dialogs_->shown[0].text.contains("another version of Brevanti")) << dialogs_->shown[0].text.toStdString();
    EXPECT_TRUE(dialogs_->shown[0].text.contains(path));
    EXPECT_EQ(SampleCount, 0);
    // After the run ends the file must still match its earlier bytes exactly: neither the offer
    // nor the end of the run touched it.
    form_.reset();
    EXPECT_EQ(fileBytes(path), bytes);

    // A second start with the record cleared shows nothing, so the notice is given only once and
    // the file is still untouched.
    dialogs_->shown.clear();
    start();
    EXPECT_TRUE(dialogs_->shown.empty());
    EXPECT_EQ(fileBytes(path), bytes);
}

// Without a journal the user hears at the first sample, and again at
// closing, that the samples are not protected.
TEST_F(Restore, TheClosingSaysAgainThatTheSamplesAreNotProtected)
{
    // A plain file is put where the journal folder should be, so no journal can be made. The first
    // sample brings a Message and the close then asks the save question.
    const std::filesystem::path folder(QString::fromStdString(journalFolder()).toStdU16String());
    std::filesystem::create_directories(folder.parent_path());
    std::ofstream(folder) << "a file where the journal's folder should be";
    start();
    appendSample(" 22.5\u00B0C 45%", std::string("m/s"), 1, "1", "t");
    dialogs_->answerNo();
    form_->close();
    ASSERT_EQ(dialogs_->shown.size(), 2u);
    EXPECT_EQ(dialogs_->shown[0].kind, ScriptedDialogs::Shown::Message);
    EXPECT_TRUE(dialogs_->shown[0].text.startsWith("The samples are not protected against a crash or a power cut:"))
        << dialogs_->shown[0].text.toStdString();
    EXPECT_EQ(dialogs_->shown[1].text, "Do you want to save data?");
    // The blocking file is removed so that later tests can create the folder.
    std::filesystem::remove(folder);
}

#ifndef _WIN32
// A damaged journal whose copy cannot be made (a full disk, played by a file
// size limit) is never cut: Yes sets it aside whole and the restored samples
// go into a new journal.
TEST_F(Restore, ADamagedJournalWithoutACopyIsNeverCut)
{
    const QString path = leaveJournal({1, 2, 3, 4});
    std::string bytes = fileBytes(path);
    const std::size_t second = JournalHeaderSize + journalRecord(sample(1, 1)).size();
    // Flips one bit in the second record; samples 3 and 4 behind it stay good.
    bytes[second + 8 + 5] ^= 0x40; // sample 2 damaged, 3 and 4 good behind it
    std::ofstream(std::filesystem::path(path.toStdU16String()), std::ios::binary | std::ios::trunc) << bytes;

    // With SIGXFSZ ignored, writing past the limit makes the write fail instead of ending the
    // process. The limit is half the journal's size, so a full copy cannot be written.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t unlimited = limit.rlim_cur;
    limit.rlim_cur = bytes.size() / 2;
    setrlimit(RLIMIT_FSIZE, &limit);
    dialogs_->answerYes();
    start();
    // The old limit comes back right after start, so the later checks and the end of the run write
    // normally.
    limit.rlim_cur = unlimited;
    setrlimit(RLIMIT_FSIZE, &limit);

    ASSERT_EQ(dialogs_->shown.size(), 1u);
    // No copy is claimed in the question. Three samples come back: the damaged one is skipped.
    EXPECT_FALSE(dialogs_->shown[0].text.contains("is kept as")) << dialogs_->shown[0].text.toStdString();
    EXPECT_EQ(SampleCount, 3);
    const std::vector<SampleRecord> kept = journalAfterTheEnd();
    ASSERT_EQ(kept.size(), 3u);
    // Some file in the folder must equal the damaged bytes exactly, showing that the journal was
    // set aside whole rather than cut.
    bool whole = false;
    for (const std::string& name : journalFiles())
        whole = whole || fileBytes(QString::fromStdString(journalFolder() + "/" + name)) == bytes;
    EXPECT_TRUE(whole) << "the damaged journal is nowhere whole";
}
#endif

// A restore whose new journal cannot be made (a disk too full for it and for
// the damaged journal's copy) runs on unprotected, and the next start offers
// the samples again.
TEST_F(Restore, ASecondStartAfterAFailedRestoreOffersTheSamples)
{
    const QString path = leaveJournal({1, 2, 3, 4});
    std::string bytes = fileBytes(path);
    bytes[JournalHeaderSize + journalRecord(sample(1, 1)).size() + 8 + 5] ^= 0x40; // sample 2
    std::ofstream(std::filesystem::path(path.toStdU16String()), std::ios::binary | std::ios::trunc) << bytes;
    // The hook returns ENOSPC for creating any file whose name ends in ".damaged" or ".brj", and 0
    // otherwise. So both the copy of the damaged journal and the new journal fail.
    JournalFile::failing = [](JournalFile::Step step, const std::string& file) {
        return step == JournalFile::Step::Create && (file.ends_with(".damaged") || file.ends_with(".brj")) ? ENOSPC
                                                                                                           : 0;
    };
    dialogs_->answerYes();
    start();
    JournalFile::failing = nullptr;
    ASSERT_EQ(dialogs_->shown.size(), 1u);
    EXPECT_EQ(SampleCount, 3);
    // The run goes on without a journal, and journalUnprotected holds the reason.
    EXPECT_TRUE(journalUnprotected().has_value());
    // Destroying the form without close() plays a kill; the damaged journal is still on disk.
    form_.reset(); // killed

    // The second start reads the same damaged journal again. It skips record 2 once more and
    // offers 3 samples, the last with value 4.
    restoreStartState();
    dialogs_ = &installScriptedDialogs();
    dialogs_->answerYes();
    start();
    ASSERT_EQ(dialogs_->shown.size(), 1u);
    EXPECT_TRUE(dialogs_->shown[0].text.startsWith("Brevanti was closed without saving 3 samples ("))
        << dialogs_->shown[0].text.toStdString();
    EXPECT_EQ(SampleCount, 3);
    EXPECT_EQ(Samples[3].value, 4);
    EXPECT_EQ(journalAfterTheEnd().size(), 3u);
}

// Damaged records cost only themselves: the question says how many are
// skipped, and the samples behind them come back numbered on without a gap.
TEST_F(Restore, DamagedRecordsAreSkippedAndSaid)
{
    struct Case {
        // Record numbers count from 1, matching the sample numbers leaveJournal gives.
        std::vector<int> damaged; // records, by their number
        const char* said;
    };
    const Case cases[] = {
        {{2}, "\n1 damaged record is skipped; the samples behind it follow on without a gap."},
        {{2, 3}, "\n2 damaged records are skipped; the samples behind them follow on without a gap."},
    };
    for (const Case& c : cases) {
        restoreStartState();
        dialogs_ = &installScriptedDialogs();
        const QString path = leaveJournal({10, 20, 30, 40, 50});
        std::string bytes = fileBytes(path);
        for (int no : c.damaged)
            bytes[JournalHeaderSize + (no - 1) * journalRecord(sample(1, 10)).size() + 8 + 5] ^= 0x40;
        std::ofstream(std::filesystem::path(path.toStdU16String()), std::ios::binary | std::ios::trunc) << bytes;
        dialogs_->answerYes();
        start();
        ASSERT_EQ(dialogs_->shown.size(), 1u);
        const QString question = dialogs_->shown[0].text;
        EXPECT_TRUE(question.startsWith(QStringLiteral("Brevanti was closed without saving %1 samples (")
                                            .arg(5 - c.damaged.size())))
            << question.toStdString();
        EXPECT_TRUE(question.contains(QString::fromUtf8(c.said))) << question.toStdString();
        // With records 2 and 3 damaged, 5 - 2 = 3 samples come back, renumbered 1 to 3, the last
        // with value 50.
        ASSERT_EQ(SampleCount, 5 - std::int32_t(c.damaged.size()));
        for (std::int32_t n = 1; n <= SampleCount; ++n)
            EXPECT_EQ(Samples[n].no, n);
        EXPECT_EQ(Samples[SampleCount].value, 50);
        EXPECT_EQ(grid(1, 0), QString::number(SampleCount));
        EXPECT_EQ(grid(1, 2), "50");
        // The run's journal goes on from them.
        appendSample(" 22.5\u00B0C 45%", std::string("m/s"), 9, "9", "later");
        const std::vector<SampleRecord> kept = journalAfterTheEnd();
        ASSERT_EQ(kept.size(), std::size_t(SampleCount)) << question.toStdString();
        EXPECT_EQ(kept.back().time_text, "later");
        // Every file in the journal folder is removed so that the next case finds only its own
        // journal.
        for (const std::string& name : journalFiles())
            std::filesystem::remove(std::filesystem::path(journalFolder()) / name);
    }
}

TEST_F(Restore, AFullStoreRestoredIsHandledAsAFullStore)
{
    // SampleCapacity records fill the store on restore, so "Please save data!" follows. Answering
    // No empties both the store and the run's journal.
    leaveJournal(std::vector<double>(SampleCapacity, 2.5));
    dialogs_->answerYes().answerNo(); // restore, then "Please save data!": No
    start();
    ASSERT_EQ(dialogs_->shown.size(), 2u);
    EXPECT_EQ(dialogs_->shown[1].text, "Please save data!");
    EXPECT_EQ(SampleCount, 0);
    EXPECT_EQ(dataForm()->Label4->text(), "0");
    EXPECT_TRUE(journalAfterTheEnd().empty());
}

TEST_F(Restore, AFullStoreWhoseSaveIsCancelledStaysFullAndJournalled)
{
    leaveJournal(std::vector<double>(SampleCapacity, 2.5));
    // Yes to the restore, Yes to saving, then the file dialog is cancelled: the store stays full
    // and every record stays in the journal.
    dialogs_->answerYes().answerYes().cancelFile();
    start();
    EXPECT_EQ(SampleCount, SampleCapacity);
    EXPECT_EQ(grid(1, 0), "50000");
    EXPECT_EQ(journalAfterTheEnd().size(), std::size_t(SampleCapacity));
}

TEST_F(Restore, NewEmptiesTheJournalWithTheStore)
{
    // Three samples, then "new", then one more sample. The journal holds only the last one,
    // numbered 1 again.
    start();
    for (int i = 0; i < 3; ++i)
        appendSample(" 22.5\u00B0C 45%", std::string("m/s"), 1, "1", "before");
    dataForm()->Toolbar1_ButtonClick("new");
    appendSample(" 22.5\u00B0C 45%", std::string("m/s"), 2, "2", "after");
    const std::vector<SampleRecord> kept = journalAfterTheEnd();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].no, 1);
    EXPECT_EQ(kept[0].time_text, "after");
}

// The exit: the journal goes when the samples are saved or given up.
TEST_F(Restore, TheExitRemovesTheJournalUnlessTheSaveWasCancelled)
{
    struct Case {
        const char* what;
        bool samples;
        bool save;
        bool chooseFile;
        bool kept;
    };
    const Case cases[] = {
        {"empty store", false, false, false, false},
        {"no", true, false, false, false},
        {"saved", true, true, true, false},
        {"cancelled", true, true, false, true},
    };
    for (const Case& c : cases) {
        restoreStartState();
        dialogs_ = &installScriptedDialogs();
        start();
        if (c.samples)
            appendSample(" 22.5\u00B0C 45%", std::string("m/s"), 1, "1", "t");
        // Queues the answer to the save question and, for the saved case, the report file.
        c.save ? dialogs_->answerYes() : dialogs_->answerNo();
        if (c.chooseFile)
            dialogs_->chooseFile(files_.filePath(QStringLiteral("exit.txt")));
        form_->close();
        form_.reset();
        LeftJournals next = findLeftJournals(journalFolder());
        EXPECT_EQ(next.journals.size(), c.kept ? 1u : 0u) << c.what;
        // The left-journal scan and the plain file listing must agree: when the journal goes,
        // nothing else is left in the folder either.
        EXPECT_EQ(journalFiles().size(), c.kept ? 1u : 0u) << c.what;
        for (LeftJournal& j : next.journals)
            j.file.remove(nullptr);
    }
}

// Every save dialog of the program opens in the user's documents folder at
// first, then in the folder of the run's last save; never in the folder the
// program was started in. In the order a run meets them: the samples offered
// back at start, the data log's save and CSV export, the full store, closing.
TEST_F(Restore, EverySaveDialogOpensInDocumentsFirstThenWhereTheLastSaveWent)
{
    // Gives a documents folder and named subfolders under one root, one subfolder for each save
    // this test makes.
    ScopedUserFolders user;
    const QString folders[] = {user.folder("left"), user.folder("log"), user.folder("csv"), user.folder("full"),
                               user.folder("exit")};
    leaveJournal({12.5, 3.25});
    // No to the restore, Yes to saving the left samples, and a file in folders[0]. This first save
    // dialog must open in the documents folder.
    dialogs_->answerNo().answerYes().chooseFile(folders[0] + "/left.txt");
    start();
    appendSample(" 22.5\u00B0C 45%", std::string("m/s"), 9, "9", "later");
    dialogs_->chooseFile(folders[1] + "/log.txt");
    dataForm()->Toolbar1_ButtonClick("save");
    dialogs_->chooseFile(folders[2] + "/log.csv");
    dataForm()->Toolbar1_ButtonClick("to_xls");
    // Forcing the count to capacity sends handleFullStore down the full-store path. Yes and a file
    // in folders[3] empty the store.
    SampleCount = SampleCapacity;
    dialogs_->answerYes().chooseFile(folders[3] + "/full.txt");
    handleFullStore();
    ASSERT_EQ(SampleCount, 0);
    appendSample(" 22.5\u00B0C 45%", std::string("m/s"), 9, "9", "later");
    dialogs_->answerYes().chooseFile(folders[4] + "/exit.txt");
    form_->close();

    std::vector<std::string> opened;
    for (const ScriptedDialogs::Shown& s : dialogs_->shown)
        if (s.kind == ScriptedDialogs::Shown::SaveDialog)
            opened.push_back(s.folder.toStdString());
    // Each dialog opens where the save before it went. The closing dialog opens in folders[3],
    // where the full store was saved.
    const std::vector<std::string> expected = {user.documents.toStdString(), folders[0].toStdString(),
                                               folders[1].toStdString(), folders[2].toStdString(),
                                               folders[3].toStdString()};
    EXPECT_EQ(opened, expected);
    // The files chosen last were written where the dialogs put them, under the shared root.
    for (const char* file : {"exit/exit.txt", "full/full.txt", "csv/log.csv"})
        EXPECT_TRUE(QFile::exists(user.folder("") + "/" + file)) << file;
}

} // namespace

namespace {

// A traverse of the default set-up (a rectangular duct of 600 × 400 mm, 25
// points) with its first `done` points taken at 4, 5, 6 ... m/s, each from
// three samples.
KeptTraverse traverseUnderWay(int done, const std::string& label)
{
    // The points vector is sized to the layout's point count. The first `done` points are Taken
    // with three samples each, numbered 3i + 1 to 3i + 3, so point i = 1 has samples 4, 5 and 6 at
    // 5 m/s.
    KeptTraverse t;
    t.setup.label = label;
    t.unit = VelocityUnit::MetresPerSecond;
    t.started_ms = 1765720980000;
    t.points.resize(layoutOf(t).points.size());
    for (int i = 0; i < done; ++i) {
        PointResult& p = t.points[std::size_t(i)];
        p.state = PointState::Taken;
        p.stats = {3, 4.0 + i, 4.0 + i, 4.0 + i, 0, 0};
        p.samples = {3 * i + 1, 3 * i + 2, 3 * i + 3};
    }
    return t;
}

void leaveTraverses(const QString& journal, const std::vector<KeptTraverse>& traverses)
{
    std::string reason;
    // The file is written beside the given journal path, under the name traverseFileFor gives for
    // it.
    ASSERT_TRUE(writeTraverseFileDurably(traverseFileFor(journal.toStdString()), traverseFileBytes(traverses), &reason))
        << reason;
}

// Traverse files are the files in the journal folder whose names end in ".brt".
std::vector<std::string> traverseFiles()
{
    std::vector<std::string> names;
    for (const std::string& n : journalFiles())
        if (n.ends_with(".brt"))
            names.push_back(n);
    return names;
}

// A run that takes points, then ends as a kill ends it: the window and the
// main window go without the closing's questions.
TEST_F(Restore, ATraverseCutShortByACrashIsOfferedToContinueAtItsNextPoint)
{
    start();
    openTraverseWindow();
    TraverseForm* traverse = traverseForm();
    ASSERT_NE(traverse, nullptr);
    traverse->labelEdit->setText("AHU-1 supply");
    ASSERT_TRUE(traverse->startTraverse());
    double now = 100;
    // A fake clock: each point gets three readings one second apart, then three more seconds
    // before tick.
    traverse->clock = [&now] { return now; };
    auto takePoint = [&](double value) {
        traverse->take();
        for (int i = 0; i < 3; ++i) {
            const std::int32_t no = appendSample(" 22.5\u00B0C 45%", std::string("m/s"), value, "v", "t");
            traverse->meterReading({no, value, std::string("VEL"), std::string("m/s"), " 22.5\u00B0C 45%"});
            now += 1;
        }
        now += 3;
        traverse->tick();
    };
    takePoint(4);
    takePoint(6);
    // Two points are taken, so current() is 2 and the next point shown is the third.
    ASSERT_EQ(traverse->capture().current(), 2);
    // settle lets the keeper finish writing before the window and the form go.
    runTraverseKeeper()->settle();
    // Destroying the form without close() skips the closing questions, so the journal and its
    // traverse file stay as a kill leaves them.
    closeTraverseWindow();
    form_.reset();
    EXPECT_EQ(traverseFiles().size(), 1u);

    // Yes to restoring the six samples, then Yes to continuing the traverse.
    dialogs_->answerYes().answerYes();
    start();
    ASSERT_EQ(dialogs_->shown.size(), 2u);
    EXPECT_EQ(dialogs_->shown[1].text,
              "The traverse \"AHU-1 supply\" was not finished when Brevanti closed: 2 of 25 points are done. "
              "Continue it?");
    traverse = traverseForm();
    ASSERT_NE(traverse, nullptr);
    EXPECT_TRUE(traverse->isVisible());
    EXPECT_EQ(traverse->capture().current(), 2);
    EXPECT_EQ(traverse->nextLabel->text(), "Point 3 of 25, line 1, 200 mm from the wall");
    // The second point keeps its samples 4, 5 and 6. The average of the points taken at 4 and 6 is
    // 5.
    EXPECT_EQ(traverse->capture().points()[1].samples, (std::vector<std::int32_t>{4, 5, 6}));
    EXPECT_EQ(traverse->results().average, 5);
    EXPECT_EQ(SampleCount, 6);
    EXPECT_EQ(traverse->traverseList->count(), 1);
    // Taken on: the file beside the run's journal gets the new point.
    traverse->clock = [&now] { return now; };
    takePoint(5);
    runTraverseKeeper()->settle();
    // The traverse file beside this run's journal now records 3 points done, the third with
    // samples 7, 8 and 9.
    std::optional<KeptTraverses> kept = readTraverseFileAt(traverseFileFor(runJournal()->path()));
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->traverses.size(), 1u);
    EXPECT_EQ(kept->traverses[0].done(), 3);
    EXPECT_EQ(kept->traverses[0].points[2].samples, (std::vector<std::int32_t>{7, 8, 9}));

    // A closing that gives the samples up takes the traverses with them.
    dialogs_->answerNo();
    form_->close();
    form_.reset();
    EXPECT_EQ(journalFiles().size(), 0u);
}

TEST_F(Restore, TheTraversesFollowTheirJournal)
{
    struct Case {
        const char* what;
        bool restore;
        bool continueIt;
        bool save; // declined: the samples saved (the journal goes) or the save cancelled
        std::size_t filesAfter;
        bool windowOpen;
        std::size_t traversesAfter;
    } cases[] = {
        {"restored and continued", true, true, false, 1, true, 2},
        {"restored, not continued", true, false, false, 1, false, 2},
        // The samples go, their traverses stay in this run's list.
        {"declined and saved", false, false, true, 1, false, 2},
        {"declined, the save cancelled", false, false, false, 1, false, 0},
    };
    // Each case clears the window, the form, the run's traverses and every file in the journal
    // folder before rebuilding the state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        closeTraverseWindow();
        form_.reset();
        endRunTraverses(false);
        for (const std::string& n : journalFiles())
            QFile::remove(QDir(QString::fromStdString(journalFolder())).filePath(QString::fromStdString(n)));
        restoreStartState();
        dialogs_ = &installScriptedDialogs();

        const QString journal = leaveJournal({4, 4, 4, 5, 5, 5});
        // AHU-1 has 2 of 25 points done and AHU-2 all 25. Only AHU-1 is offered for continuing.
        leaveTraverses(journal, {traverseUnderWay(2, "AHU-1"), traverseUnderWay(25, "AHU-2")});
        if (c.restore) {
            dialogs_->answerYes();
            c.continueIt ? dialogs_->answerYes() : dialogs_->answerNo();
        } else {
            dialogs_->answerNo(); // restore them?
            // The final No answers the offer to continue AHU-1, which still comes after the
            // declined samples have been saved.
            if (c.save)
                dialogs_->answerYes().chooseFile(files_.filePath(QStringLiteral("declined.txt"))).answerNo();
            else
                dialogs_->answerYes().cancelFile();
        }
        start();
        EXPECT_EQ(traverseForm() != nullptr, c.windowOpen);
        EXPECT_EQ(runTraverses().traverses.size(), c.traversesAfter);
        // With no traverses in the run there may be no keeper to wait for.
        if (runTraverseKeeper())
            runTraverseKeeper()->settle(); // written off the window's thread
        EXPECT_EQ(traverseFiles().size(), c.filesAfter);
        if (c.traversesAfter > 0) {
            // The finished one is not offered; both are in the list.
            EXPECT_TRUE(dialogs_->shown.back().text.startsWith("The traverse \"AHU-1\" was not finished"));
            if (c.windowOpen) {
                EXPECT_EQ(traverseForm()->traverseList->count(), 2);
            }
            // The one traverse file is named for this run's journal: the path traverseFileFor
            // gives, with the folder and its separator cut off.
            EXPECT_EQ(traverseFiles()[0], traverseFileFor(runJournal()->path()).substr(journalFolder().size() + 1));
        }
    }
}

// A journal emptied before the crash is removed at the next start; its
// traverses are not: they join the new run's.
TEST_F(Restore, TraversesWithoutTheirJournalJoinTheNewRun)
{
    // Only a traverse file is left, for a journal name that does not exist. The folder is made
    // first because no journal was created to make it.
    const QString gone = QDir(QString::fromStdString(journalFolder())).filePath("journal-20240105-130000-1-0.brj");
    QDir().mkpath(QString::fromStdString(journalFolder()));
    leaveTraverses(gone, {traverseUnderWay(3, "Hood 2")});
    // No to continuing "Hood 2": the traverse still joins the run's list and is written beside the
    // new journal.
    dialogs_->answerNo();
    start();
    ASSERT_EQ(dialogs_->shown.size(), 1u);
    EXPECT_EQ(dialogs_->shown[0].text,
              "The traverse \"Hood 2\" was not finished when Brevanti closed: 3 of 25 points are done. Continue it?");
    ASSERT_EQ(runTraverses().traverses.size(), 1u);
    runTraverseKeeper()->settle();
    EXPECT_EQ(traverseFiles(), std::vector<std::string>{
                                   traverseFileFor(runJournal()->path()).substr(journalFolder().size() + 1)});
    EXPECT_EQ(readTraverseFileAt(traverseFileFor(runJournal()->path()))->traverses[0].setup.label, "Hood 2");
}

} // namespace
