#include "store/journal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#ifndef _WIN32
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

SampleRecord sample(std::int32_t no)
{
    // Texts as the store holds them, the degree sign in UTF-8; values whose
    // text and bits must both come back unchanged.
    const double value = no * 0.01 + 1.0 / 3.0;
    return SampleRecord{no, value, "DP" + std::to_string(no % 40) + ".5\u00B0C 45.5%",
                        "2024-01-05\\13:" + std::to_string(no % 60) + ":07", no % 7 ? "m/s" : "",
                        std::to_string(value)};
}

bool same(const SampleRecord& a, const SampleRecord& b)
{
    return a.no == b.no && std::memcmp(&a.value, &b.value, sizeof a.value) == 0 && a.trh_text == b.trh_text
           && a.time_text == b.time_text && a.unit_text == b.unit_text && a.data_text == b.data_text;
}

std::string journalOf(std::int32_t count)
{
    std::string bytes = journalHeader();
    for (std::int32_t n = 1; n <= count; ++n)
        bytes += journalRecord(sample(n));
    return bytes;
}

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string utf8(const fs::path& p)
{
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

class Journal : public testing::Test {
protected:
    void SetUp() override
    {
        std::random_device r;
        folder_ = fs::temp_directory_path() / ("brevanti-journal-test-" + std::to_string(r()));
        fs::create_directories(folder_);
    }
    void TearDown() override
    {
        endRunJournal(false);
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    std::string folder() const { return utf8(folder_); }

    // A journal of this program, written through the writer thread and kept.
    std::string leaveJournal(std::int32_t count)
    {
        std::string reason;
        std::optional<JournalFile> file = JournalFile::create(folder(), &reason);
        EXPECT_TRUE(file) << reason;
        const std::string path = file->path();
        SampleJournal j(std::move(*file), JournalHeaderSize);
        for (std::int32_t n = 1; n <= count; ++n)
            j.append(sample(n));
        j.finish(false);
        EXPECT_FALSE(j.failure());
        return path;
    }

    fs::path folder_;
};

TEST_F(Journal, GivesBackEverySampleExactlyAsStored)
{
    leaveJournal(300);
    LeftJournals left = findLeftJournals(folder());
    ASSERT_EQ(left.journals.size(), 1u);
    const JournalContents& c = left.journals[0].contents;
    EXPECT_EQ(c.damage, JournalContents::None);
    ASSERT_EQ(c.samples.size(), 300u);
    for (std::int32_t n = 1; n <= 300; ++n)
        EXPECT_TRUE(same(c.samples[n - 1], sample(n))) << n;
}

// A write cut short anywhere in the last record gives back the records
// before it and says the last one was incomplete.
TEST_F(Journal, EveryCutOfTheLastRecordKeepsTheRecordsBeforeIt)
{
    const std::string whole = journalOf(3);
    const std::size_t lastStart = journalOf(2).size();
    for (std::size_t cut = lastStart; cut <= whole.size(); ++cut) {
        const JournalContents c = readJournal(whole.substr(0, cut));
        ASSERT_TRUE(c.readable) << cut;
        const bool complete = cut == whole.size();
        ASSERT_EQ(c.samples.size(), complete ? 3u : 2u) << cut;
        EXPECT_EQ(c.damage, cut == lastStart || complete ? JournalContents::None : JournalContents::IncompleteTail)
            << cut;
        EXPECT_EQ(c.goodLength, complete ? whole.size() : lastStart) << cut;
        EXPECT_TRUE(same(c.samples[1], sample(2))) << cut;
    }
    // A header cut short: a journal killed right at its creation, empty.
    for (std::size_t cut = 0; cut < JournalHeaderSize; ++cut) {
        const JournalContents c = readJournal(whole.substr(0, cut));
        EXPECT_TRUE(c.readable) << cut;
        EXPECT_TRUE(c.samples.empty()) << cut;
    }
}

TEST_F(Journal, ACorruptRecordInTheMiddleEndsWhatIsGivenBackAndTheWholeFileIsKept)
{
    const std::string path = leaveJournal(4);
    std::string bytes = readFile(path);
    const std::size_t second = journalOf(1).size();
    bytes[second + 8 + 5] ^= 0x40; // inside sample 2's value
    writeFile(path, bytes);

    LeftJournals left = findLeftJournals(folder());
    ASSERT_EQ(left.journals.size(), 1u);
    const JournalContents& c = left.journals[0].contents;
    EXPECT_EQ(c.damage, JournalContents::DamagedMiddle);
    ASSERT_EQ(c.samples.size(), 1u);
    EXPECT_TRUE(same(c.samples[0], sample(1)));
    ASSERT_EQ(left.damagedCopies.size(), 1u);
    EXPECT_EQ(readFile(left.damagedCopies[0]), bytes);
}

TEST_F(Journal, RecordsOutOfOrderAreDamage)
{
    std::string bytes = journalHeader() + journalRecord(sample(1)) + journalRecord(sample(3)) + journalRecord(sample(4));
    const JournalContents c = readJournal(bytes);
    EXPECT_EQ(c.samples.size(), 1u);
    EXPECT_EQ(c.damage, JournalContents::DamagedMiddle);
}

TEST_F(Journal, UnreadableJournalsAreSetAsideNeverDeleted)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string otherVersion = journalOf(2);
    otherVersion[8] = char(JournalVersion + 1);
    std::string firstRecordBad = journalOf(3);
    firstRecordBad[JournalHeaderSize + 9] ^= 1;
    const Case cases[] = {
        {"another version", otherVersion},
        {"not a journal", std::string("hello, this is a text file\n")},
        {"first record damaged", firstRecordBad},
    };
    for (const Case& c : cases) {
        const fs::path path = folder_ / "journal-000000000000001-1-0.brj";
        writeFile(path, c.bytes);
        LeftJournals left = findLeftJournals(folder());
        EXPECT_TRUE(left.journals.empty()) << c.what;
        ASSERT_EQ(left.setAside.size(), 1u) << c.what;
        EXPECT_NE(left.setAside[0].find(utf8(path) + ".unreadable"), std::string::npos) << left.setAside[0];
        EXPECT_FALSE(fs::exists(path)) << c.what;
        EXPECT_EQ(readFile(utf8(path) + ".unreadable"), c.bytes) << c.what;
        // Not offered again, not touched again.
        EXPECT_TRUE(findLeftJournals(folder()).setAside.empty()) << c.what;
        fs::remove(utf8(path) + ".unreadable");
    }
}

TEST_F(Journal, EmptyJournalsAreRemovedWithoutAsking)
{
    const std::string path = leaveJournal(0);
    writeFile(folder_ / "journal-000000000000001-1-0.brj", journalHeader().substr(0, 5));
    LeftJournals left = findLeftJournals(folder());
    EXPECT_TRUE(left.journals.empty());
    EXPECT_TRUE(left.setAside.empty());
    EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(Journal, EmptyingCutsBackToTheHeaderInOrderWithTheAppends)
{
    std::string reason;
    std::optional<JournalFile> file = JournalFile::create(folder(), &reason);
    ASSERT_TRUE(file) << reason;
    SampleJournal j(std::move(*file), JournalHeaderSize);
    for (std::int32_t n = 1; n <= 5; ++n)
        j.append(sample(n));
    j.empty();
    j.append(sample(1));
    j.append(sample(2));
    j.finish(false);

    LeftJournals left = findLeftJournals(folder());
    ASSERT_EQ(left.journals.size(), 1u);
    const JournalContents& c = left.journals[0].contents;
    ASSERT_EQ(c.samples.size(), 2u);
    const std::string path = left.journals[0].file.path();
    left.journals[0].file.close();
    EXPECT_EQ(readFile(path), journalOf(2));
}

// Whatever was handed over reaches the file at once, not only at the next
// flush or at the end: a killed process has handed it to the system.
TEST_F(Journal, EachSampleIsWrittenWithoutWaitingForTheEnd)
{
    std::string reason;
    std::optional<JournalFile> file = JournalFile::create(folder(), &reason);
    ASSERT_TRUE(file) << reason;
    const std::string path = file->path();
    SampleJournal j(std::move(*file), JournalHeaderSize);
    for (std::int32_t n = 1; n <= 3; ++n) {
        j.append(sample(n));
        const std::string expected = journalOf(n);
        bool written = false;
        for (int i = 0; i < 200 && !written; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
#ifdef _WIN32
            // Nobody else may open a held journal on Windows: its size shows
            // the write.
            written = fs::file_size(path) == expected.size();
#else
            written = readFile(path) == expected;
#endif
        }
        EXPECT_TRUE(written) << n;
    }
    j.finish(true);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(Journal, AJournalHeldByARunningProgramIsNeitherOfferedNorTouched)
{
    leaveJournal(2); // left over by an earlier run
    std::string reason;
    std::optional<JournalFile> file = JournalFile::create(folder(), &reason);
    ASSERT_TRUE(file) << reason;
    const std::string heldPath = file->path();
    auto running = std::make_unique<SampleJournal>(std::move(*file), JournalHeaderSize);
    running->append(sample(1));

    {
        LeftJournals left = findLeftJournals(folder());
        ASSERT_EQ(left.journals.size(), 1u);
        EXPECT_NE(left.journals[0].file.path(), heldPath);
        // The other program, starting too, finds neither: one is held by the
        // running program, the other by the first one to look.
        LeftJournals second = findLeftJournals(folder());
        EXPECT_TRUE(second.journals.empty());
        EXPECT_TRUE(second.setAside.empty());
    }
    running->append(sample(2));
    running->finish(false);
    EXPECT_EQ(readFile(heldPath), journalOf(2));
    // Once its program is gone, it is left over like any other.
    EXPECT_EQ(findLeftJournals(folder()).journals.size(), 2u);
}

TEST_F(Journal, AFullStoreComesBack)
{
    leaveJournal(SampleCapacity);
    LeftJournals left = findLeftJournals(folder());
    ASSERT_EQ(left.journals.size(), 1u);
    const JournalContents& c = left.journals[0].contents;
    ASSERT_EQ(c.samples.size(), std::size_t(SampleCapacity));
    EXPECT_EQ(c.damage, JournalContents::None);
    for (std::int32_t n = 1; n <= SampleCapacity; n += 997)
        EXPECT_TRUE(same(c.samples[n - 1], sample(n))) << n;
    EXPECT_TRUE(same(c.samples.back(), sample(SampleCapacity)));
    // A 50001st record cannot be a sample of the store.
    EXPECT_EQ(readJournal(journalOf(SampleCapacity) + journalRecord(sample(SampleCapacity + 1))).samples.size(),
              std::size_t(SampleCapacity));
}

// The run's journal behind the store's appends and emptying: a restored
// journal goes on from its last good record.
TEST_F(Journal, TheStoreAppendsToTheRunJournal)
{
    std::string torn = journalOf(3);
    torn.resize(torn.size() - 4);
    writeFile(folder_ / "journal-000000000000001-1-0.brj", torn);
    LeftJournals left = findLeftJournals(folder());
    ASSERT_EQ(left.journals.size(), 1u);
    ASSERT_EQ(left.journals[0].contents.damage, JournalContents::IncompleteTail);
    const std::string path = left.journals[0].file.path();
    SampleCount = 2;
    startRunJournal(std::make_unique<SampleJournal>(std::move(left.journals[0].file),
                                                    left.journals[0].contents.goodLength));
    const SampleRecord third = sample(3);
    appendSample(third.trh_text, third.unit_text, third.value, third.data_text, third.time_text);
    endRunJournal(false);
    SampleCount = 0;
    EXPECT_EQ(readFile(path), journalOf(3));
}

TEST_F(Journal, AFolderThatCannotBeMadeIsReported)
{
    writeFile(folder_ / "file", "x");
    std::string reason;
    EXPECT_FALSE(JournalFile::create(utf8(folder_ / "file" / "Brevanti"), &reason));
    EXPECT_NE(reason.find("cannot be written"), std::string::npos) << reason;
}

#ifndef _WIN32
// Rights are checked for real by a user who is not root: the tests run as
// root, so a child process gives its rights up first.
TEST_F(Journal, AFolderWithoutWriteRightsIsReported)
{
    fs::create_directories(folder_ / "Brevanti");
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                 | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(folder_ / "Brevanti", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                              | fs::perms::others_read | fs::perms::others_exec);
    const std::string target = utf8(folder_ / "Brevanti");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::error_code ec;
        if (getuid() == 0) {
            // nobody and nogroup; the folder stays root's.
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(10);
        } else {
            fs::permissions(target, fs::perms::owner_read | fs::perms::owner_exec, ec);
        }
        std::string reason;
        const bool made = JournalFile::create(target, &reason).has_value();
        const bool said = reason.find("cannot be written") != std::string::npos
                          && reason.find(target) != std::string::npos;
        _exit(made ? 11 : said ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    fs::permissions(target, fs::perms::owner_all);
}
#endif

} // namespace
