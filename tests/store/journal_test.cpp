#include "store/journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
    // Every eleventh has no reception time (restored from an older
    // journal), and the offset is negative for some.
    std::optional<ReceptionTime> received;
    if (no % 11 != 0)
        received = ReceptionTime{1704462427000 + std::int64_t(no) * 1250, no % 3 ? 3600 : -5 * 3600};
    return SampleRecord{no, value, "DP" + std::to_string(no % 40) + ".5\u00B0C 45.5%",
                        "2024-01-05\\13:" + std::to_string(no % 60) + ":07", no % 7 ? "m/s" : "",
                        std::to_string(value), received, std::int8_t(no % 5 - 1)};
}

bool same(const SampleRecord& a, const SampleRecord& b)
{
    return a.no == b.no && std::memcmp(&a.value, &b.value, sizeof a.value) == 0 && a.trh_text == b.trh_text
           && a.time_text == b.time_text && a.unit_text == b.unit_text && a.data_text == b.data_text
           && a.received == b.received && a.decimals == b.decimals;
}

std::string journalOf(std::int32_t count, std::uint32_t version = JournalVersion)
{
    std::string bytes = journalHeader(version);
    for (std::int32_t n = 1; n <= count; ++n)
        bytes += journalRecord(sample(n), version);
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
        JournalFile::failing = nullptr;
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

TEST_F(Journal, ACorruptRecordInTheMiddleIsSkippedAndTheWholeFileIsKept)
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
    ASSERT_EQ(c.samples.size(), 3u);
    EXPECT_EQ(c.skipped, 1);
    EXPECT_TRUE(same(c.samples[0], sample(1)));
    SampleRecord fourth = sample(4);
    fourth.no = 3; // the store numbers the samples behind a gap on from it
    EXPECT_TRUE(same(c.samples[2], fourth));
    ASSERT_FALSE(left.journals[0].damagedCopy.empty());
    EXPECT_EQ(readFile(left.journals[0].damagedCopy), bytes);
}

// A damaged journal restored goes on in a new journal, which holds the
// samples on the disk before the old one is removed or set aside: whichever
// step fails (a full disk), the run ends as by a crash and the next start
// offers the samples.
TEST_F(Journal, ARestoredDamagedJournalIsOfferedAgainWhateverStepFails)
{
    using Step = JournalFile::Step;
#ifdef _WIN32
    static const int diskFull = ERROR_DISK_FULL;
#else
    static const int diskFull = ENOSPC;
#endif
    struct Case {
        const char* what;
        bool copy;      // the search could keep a copy of the damaged file
        Step step;      // then this step fails ...
        const char* on; // ... on a file whose name ends so (or the folder: "")
        int nth;        // ... the nth time (0: nothing fails)
        bool continued;
        // What the next start offers: each journal's number of samples.
        std::vector<std::size_t> offered;
    };
    const Case cases[] = {
        {"nothing fails, no copy", false, Step::Create, ".brj", 0, true, {4}},
        {"nothing fails, a copy", true, Step::Create, ".brj", 0, true, {4}},
        {"the new journal cannot be made", false, Step::Create, ".brj", 1, false, {3}},
        {"the new journal cannot be made, a copy", true, Step::Create, ".brj", 1, false, {3}},
        {"its header cannot be written", false, Step::Write, ".brj", 1, false, {3}},
        {"its samples cannot be written", false, Step::Write, ".brj", 2, false, {3}},
        {"its samples cannot be flushed", false, Step::Sync, ".brj", 2, false, {3}},
        {"its folder cannot be flushed", false, Step::SyncFolder, "", 1, false, {3}},
        {"the old one cannot be set aside", false, Step::Rename, ".damaged", 1, true, {3, 4}},
    };
    static const Case* current = nullptr;
    static std::map<Step, int> seen;
    for (const Case& c : cases) {
        const std::string path = leaveJournal(4);
        std::string bytes = readFile(path);
        bytes[journalOf(1).size() + 8 + 5] ^= 0x40; // sample 2 damaged
        writeFile(path, bytes);
        current = &c;
        seen.clear();
        // A copy that cannot be made: a disk too full for it.
        JournalFile::failing = [](Step step, const std::string& file) {
            if (!current->copy && step == Step::Create && file.ends_with(".damaged"))
                return diskFull;
            if (step != current->step || !file.ends_with(current->on))
                return 0;
            return ++seen[step] == current->nth ? diskFull : 0;
        };
        LeftJournals left = findLeftJournals(folder());
        ASSERT_EQ(left.journals.size(), 1u) << c.what;
        EXPECT_EQ(left.journals[0].damagedCopy.empty(), !c.copy) << c.what;
        std::string reason;
        std::unique_ptr<SampleJournal> j = continueJournal(std::move(left.journals[0]), folder(), &reason);
        JournalFile::failing = nullptr;
        EXPECT_EQ(j != nullptr, c.continued) << c.what << ": " << reason;
        if (j) {
            SampleRecord next = sample(5);
            next.no = 4;
            j->append(next);
            j->finish(false); // and the program is killed
        }

        LeftJournals again = findLeftJournals(folder());
        std::vector<std::size_t> offered;
        for (const LeftJournal& l : again.journals) {
            offered.push_back(l.contents.samples.size());
            ASSERT_GE(l.contents.samples.size(), 3u) << c.what;
            SampleRecord fourth = sample(4);
            fourth.no = 3;
            EXPECT_TRUE(same(l.contents.samples[2], fourth)) << c.what;
        }
        std::sort(offered.begin(), offered.end());
        EXPECT_EQ(offered, c.offered) << c.what;
        // The damaged file itself is somewhere whole, whatever happened.
        bool whole = false;
        for (const auto& entry : fs::directory_iterator(folder_))
            whole = whole || readFile(entry.path()) == bytes;
        EXPECT_TRUE(whole) << c.what;
        again.journals.clear();
        for (const auto& entry : fs::directory_iterator(folder_))
            fs::remove(entry.path());
    }
}

// A user who declines the samples and cancels the save at every start gets
// one copy of a damaged journal, not one per start.
TEST_F(Journal, ADamagedJournalGetsOneCopyWhateverTheStarts)
{
    const std::string path = leaveJournal(4);
    std::string bytes = readFile(path);
    bytes[journalOf(2).size() + 8 + 5] ^= 0x40;
    writeFile(path, bytes);
    std::string copy;
    for (int start = 0; start < 3; ++start) {
        LeftJournals left = findLeftJournals(folder());
        ASSERT_EQ(left.journals.size(), 1u) << start;
        ASSERT_FALSE(left.journals[0].damagedCopy.empty()) << start;
        if (start == 0)
            copy = left.journals[0].damagedCopy;
        EXPECT_EQ(left.journals[0].damagedCopy, copy) << start;
        left.journals[0].file.close(); // declined, the save cancelled
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
        names.push_back(utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    const std::string name = utf8(fs::path(path).filename());
    EXPECT_EQ(names, (std::vector<std::string>{name, name + ".damaged"}));
    EXPECT_EQ(readFile(copy), bytes);
}

TEST_F(Journal, RecordsOutOfOrderAreDamage)
{
    std::string bytes = journalHeader() + journalRecord(sample(1)) + journalRecord(sample(3)) + journalRecord(sample(4));
    const JournalContents c = readJournal(bytes);
    EXPECT_EQ(c.samples.size(), 3u);
    EXPECT_EQ(c.skipped, 1);
    EXPECT_EQ(c.damage, JournalContents::DamagedMiddle);
}

TEST_F(Journal, UnreadableJournalsAreSetAsideNeverDeleted)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string everyRecordBad = journalOf(3);
    for (std::int32_t n = 0; n < 3; ++n)
        everyRecordBad[journalOf(n).size() + 9] ^= 1;
    const Case cases[] = {
        {"every record damaged", everyRecordBad},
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

std::string withStoppedAt(std::string bytes, std::int32_t firstMissing)
{
    bytes.replace(JournalStoppedAtOffset, 4, journalStoppedAt(firstMissing));
    return bytes;
}

// What the reader makes of the ends a power cut, a kill, a full disk or a
// bad sector leave: zeros are a write cut short, damage is in the middle only
// where a good record follows it, and what fits neither is never taken for a
// cut-short write (which would let the file be cut without a copy).
TEST_F(Journal, TheReaderTellsACutShortWriteFromDamage)
{
    const std::string rec5 = journalRecord(sample(5));
    std::string lengthNearTheEnd = journalOf(100);
    {
        // Sample 97's length: more than is left, less than the old limit.
        const std::size_t at = journalOf(96).size();
        lengthNearTheEnd.replace(at, 4, std::string("\xA0\x86\x01\x00", 4)); // 100000
    }
    std::string lastRecordFlipped = journalOf(5);
    lastRecordFlipped[lastRecordFlipped.size() - 3] ^= 0x10;
    SampleRecord big = sample(5);
    big.data_text.assign(2000, '7');
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t samples;
        JournalContents::Damage damage;
        std::int32_t stoppedAt;
        // Behind damage: how many samples were skipped, the file's number
        // of the last sample given back, and where its record ends.
        std::int32_t skipped = 0;
        std::int32_t last = 0;
        std::size_t goodLength = 0;
    };
    const Case cases[] = {
        {"whole", journalOf(5), 5, JournalContents::None, 0},
        {"zeros behind the last record", journalOf(5) + std::string(300, '\0'), 5, JournalContents::IncompleteTail, 0},
        {"zeros in place of the last record", journalOf(4) + std::string(rec5.size(), '\0'), 4,
         JournalContents::IncompleteTail, 0},
        {"a record begun, then zeros", journalOf(4) + rec5.substr(0, 20) + std::string(4096, '\0'), 4,
         JournalContents::IncompleteTail, 0},
        {"the last record's bytes wrong", lastRecordFlipped, 4, JournalContents::IncompleteTail, 0},
        {"a damaged length with good records behind", lengthNearTheEnd, 99, JournalContents::DamagedMiddle, 0, 1, 100,
         journalOf(100).size()},
        {"a length no record has, at the end", journalOf(4) + std::string("\xFF\xFF\xFF\x7F", 4) + rec5.substr(4), 4,
         JournalContents::DamagedMiddle, 0},
        {"text behind the last record", journalOf(5) + "garbage, no record at all", 5,
         JournalContents::DamagedMiddle, 0},
        {"a record larger than any reading", journalOf(4) + journalRecord(big), 4, JournalContents::DamagedMiddle, 0},
        {"recording stopped at sample 4", withStoppedAt(journalOf(3), 4), 3, JournalContents::None, 4},
        {"emptied but not cut", withStoppedAt(journalOf(3), 1), 0, JournalContents::None, 1},
    };
    for (const Case& c : cases) {
        const JournalContents r = readJournal(c.bytes);
        EXPECT_TRUE(r.readable) << c.what;
        EXPECT_EQ(r.samples.size(), c.samples) << c.what;
        EXPECT_EQ(r.damage, c.damage) << c.what;
        EXPECT_EQ(r.stoppedAt, c.stoppedAt) << c.what;
        EXPECT_EQ(r.skipped, c.skipped) << c.what;
        if (c.samples > 0 && c.samples <= r.samples.size()) {
            SampleRecord last = sample(c.last ? c.last : std::int32_t(c.samples));
            last.no = std::int32_t(c.samples);
            EXPECT_TRUE(same(r.samples[c.samples - 1], last)) << c.what;
        }
        EXPECT_EQ(r.goodLength, c.goodLength ? c.goodLength : journalOf(std::int32_t(c.samples)).size()) << c.what;
    }
}

// One damaged record costs that record, not the good ones behind it: the
// reader goes on at the next good record with a higher number (or at a
// sample 1, which starts the journal over), says how many samples it
// skipped, and the store gets them numbered on without a gap.
TEST_F(Journal, TheReaderGoesOnBehindDamage)
{
    const std::string thousand = journalOf(1000);
    auto recordStart = [](std::int32_t no) { return journalOf(no - 1).size(); };
    auto flipped = [&](std::string bytes, std::initializer_list<std::int32_t> records) {
        for (std::int32_t no : records)
            bytes[recordStart(no) + 8 + 5] ^= 0x20;
        return bytes;
    };
    std::string zeroed = thousand; // records 40 to 42 gone to zeros
    std::fill(zeroed.begin() + std::ptrdiff_t(recordStart(40)), zeroed.begin() + std::ptrdiff_t(recordStart(43)), '\0');
    std::string slipped = thousand; // bytes from elsewhere between 7 and 8
    slipped.insert(recordStart(8), "stray bytes, no record");
    std::string restarted = flipped(journalOf(6), {4}); // emptied, its cut failed
    for (std::int32_t n = 1; n <= 3; ++n)
        restarted += journalRecord(sample(n));
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t samples;
        std::int32_t skipped;
        JournalContents::Damage damage;
        // The file's numbers of the samples given back, in order.
        std::vector<std::int32_t> numbers;
    };
    auto except = [](std::int32_t from, std::int32_t to, std::initializer_list<std::int32_t> gone) {
        std::vector<std::int32_t> n;
        for (std::int32_t i = from; i <= to; ++i)
            if (std::find(gone.begin(), gone.end(), i) == gone.end())
                n.push_back(i);
        return n;
    };
    const Case cases[] = {
        {"record 1 of 1000", flipped(thousand, {1}), 999, 1, JournalContents::DamagedMiddle, except(1, 1000, {1})},
        {"record 500 of 1000", flipped(thousand, {500}), 999, 1, JournalContents::DamagedMiddle,
         except(1, 1000, {500})},
        {"records 40 to 42 zeroed", zeroed, 997, 3, JournalContents::DamagedMiddle, except(1, 1000, {40, 41, 42})},
        {"damage in two places", flipped(thousand, {10, 990}), 998, 2, JournalContents::DamagedMiddle,
         except(1, 1000, {10, 990})},
        {"the last record", flipped(thousand, {1000}), 999, 0, JournalContents::IncompleteTail, except(1, 999, {})},
        {"stray bytes between two records", slipped, 1000, 0, JournalContents::DamagedMiddle, except(1, 1000, {})},
        {"damage before a restart", restarted, 3, 0, JournalContents::None, except(1, 3, {})},
    };
    for (const Case& c : cases) {
        const JournalContents r = readJournal(c.bytes);
        ASSERT_TRUE(r.readable) << c.what;
        ASSERT_EQ(r.samples.size(), c.samples) << c.what;
        EXPECT_EQ(r.skipped, c.skipped) << c.what;
        EXPECT_EQ(r.damage, c.damage) << c.what;
        ASSERT_EQ(c.numbers.size(), c.samples) << c.what;
        for (std::size_t i = 0; i < c.samples; ++i) {
            SampleRecord expected = sample(c.numbers[i]);
            expected.no = std::int32_t(i + 1);
            ASSERT_TRUE(same(r.samples[i], expected)) << c.what << ": sample " << i + 1;
        }
    }
}

// The version that wrote a journal finds it again where it left it; the user
// hears of it once, not at every start.
TEST_F(Journal, AnotherVersionsJournalIsLeftWhereItIsAndToldOnce)
{
    std::string otherVersion = journalOf(2);
    otherVersion[8] = char(JournalVersion + 1);
    struct Case {
        const char* what;
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"another format version", "journal-000000000000001-1-0.brj", otherVersion},
        {"a header this version does not know", "journal-000000000000002-1-0.brj", "BRVJRNL2, a later layout"},
    };
    for (const Case& c : cases) {
        const fs::path path = folder_ / c.name;
        writeFile(path, c.bytes);
        const LeftJournals first = findLeftJournals(folder());
        EXPECT_TRUE(first.journals.empty()) << c.what;
        EXPECT_TRUE(first.setAside.empty()) << c.what;
        ASSERT_EQ(first.otherVersions.size(), 1u) << c.what;
        EXPECT_EQ(first.otherVersions[0], utf8(path)) << c.what;
        EXPECT_EQ(readFile(path), c.bytes) << c.what;
        const LeftJournals again = findLeftJournals(folder());
        EXPECT_TRUE(again.otherVersions.empty()) << c.what;
        EXPECT_TRUE(again.setAside.empty()) << c.what;
        EXPECT_EQ(readFile(path), c.bytes) << c.what;
        fs::remove(path);
    }
}

// Files a search at start may meet under a journal's name: none is followed,
// opened as a journal, read without limit or blocked on; a file too large to
// be a journal is set aside whole.
// A journal the previous format version wrote is read, damage and all, as
// it always was; its samples have no reception time and unknown decimals.
TEST_F(Journal, AnOlderVersionsJournalIsStillRead)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t samples;
        JournalContents::Damage damage;
    };
    const std::string whole = journalOf(5, 1);
    std::string damaged = whole;
    damaged[journalOf(2, 1).size() + 20] ^= 0x55; // inside the third record
    const Case cases[] = {
        {"whole", whole, 5, JournalContents::None},
        {"cut short", whole.substr(0, whole.size() - 3), 4, JournalContents::IncompleteTail},
        {"damaged in the middle", damaged, 4, JournalContents::DamagedMiddle},
        {"stopped at the fourth", withStoppedAt(whole, 4), 3, JournalContents::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const JournalContents r = readJournal(c.bytes);
        ASSERT_TRUE(r.readable) << r.unreadableReason;
        EXPECT_FALSE(r.otherFormat);
        EXPECT_EQ(r.version, 1u);
        EXPECT_EQ(r.damage, c.damage);
        ASSERT_EQ(r.samples.size(), c.samples);
        SampleRecord first = sample(1);
        first.received.reset();
        first.decimals = -1;
        EXPECT_TRUE(same(r.samples[0], first));
    }
    // This version's records behind an older header are not that version's.
    const std::string mixed = journalOf(2, 1) + journalRecord(sample(3));
    EXPECT_EQ(readJournal(mixed).samples.size(), 2u);
}

// Restored, an older version's journal goes on in a new journal of this
// version, on the disk with the samples before the old file goes; the run's
// samples follow them there with their reception times.
TEST_F(Journal, ARestoredOlderJournalGoesOnInThisVersion)
{
    const fs::path old = folder_ / "journal-000000000000001-1-0.brj";
    writeFile(old, journalOf(3, 1));
    LeftJournals left = findLeftJournals(folder());
    ASSERT_EQ(left.journals.size(), 1u);
    EXPECT_EQ(left.journals[0].contents.version, 1u);
    std::vector<SampleRecord> restored = left.journals[0].contents.samples;
    std::string reason;
    std::unique_ptr<SampleJournal> j = continueJournal(std::move(left.journals[0]), folder(), &reason);
    ASSERT_TRUE(j) << reason;
    EXPECT_FALSE(fs::exists(old));
    const std::string path = j->path();
    const SampleRecord fourth = sample(4);
    j->append(fourth);
    j->finish(false);
    const JournalContents c = readJournal(readFile(fs::path(path)));
    EXPECT_EQ(c.version, JournalVersion);
    EXPECT_EQ(c.damage, JournalContents::None);
    ASSERT_EQ(c.samples.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(same(c.samples[i], restored[i])) << i;
    EXPECT_TRUE(same(c.samples[3], fourth));
    EXPECT_TRUE(c.samples[3].received);
}

TEST_F(Journal, OddFilesInTheFolderNeitherStopTheStartNorGetTouched)
{
    const fs::path elsewhere = folder_ / "elsewhere";
    fs::create_directories(elsewhere);
    const std::string other = utf8(elsewhere / "journal-000000000000009-9-0.brj");
    writeFile(other, journalOf(3));
    fs::create_directory(folder_ / "journal-000000000000002-1-0.brj");
    const fs::path large = folder_ / "journal-000000000000003-1-0.brj";
    writeFile(large, journalOf(2));
    fs::resize_file(large, JournalLargestFile + 1); // sparse: nothing to read but zeros
#ifndef _WIN32
    fs::create_symlink(other, folder_ / "journal-000000000000004-1-0.brj");
    fs::create_symlink("/dev/zero", folder_ / "journal-000000000000005-1-0.brj");
    fs::create_symlink(utf8(folder_ / "gone"), folder_ / "journal-000000000000006-1-0.brj");
    ASSERT_EQ(mkfifo(utf8(folder_ / "journal-000000000000007-1-0.brj").c_str(), 0600), 0);
#endif

    const LeftJournals left = findLeftJournals(folder());
    EXPECT_TRUE(left.journals.empty());
    ASSERT_EQ(left.setAside.size(), 1u);
    EXPECT_NE(left.setAside[0].find(utf8(large) + ".unreadable"), std::string::npos) << left.setAside[0];
    EXPECT_EQ(fs::file_size(utf8(large) + ".unreadable"), JournalLargestFile + 1);
    EXPECT_EQ(readFile(other), journalOf(3));
    EXPECT_TRUE(fs::is_directory(folder_ / "journal-000000000000002-1-0.brj"));
#ifndef _WIN32
    for (const char* link : {"journal-000000000000004-1-0.brj", "journal-000000000000005-1-0.brj",
                             "journal-000000000000006-1-0.brj"})
        EXPECT_TRUE(fs::is_symlink(folder_ / link)) << link;
    EXPECT_TRUE(fs::is_fifo(folder_ / "journal-000000000000007-1-0.brj"));
#endif
}

#ifndef _WIN32
// Whatever stands where the list of other versions' journals is kept, the
// search neither waits on it nor reads it without end; it is left as it is
// and the journals it would name are told again.
TEST_F(Journal, TheListOfOtherVersionsNeverHoldsTheStart)
{
    std::string otherVersion = journalOf(2);
    otherVersion[8] = char(JournalVersion + 1);
    writeFile(folder_ / "journal-000000000000001-1-0.brj", otherVersion);
    const fs::path list = folder_ / "other-versions.txt";
    struct Case {
        const char* what;
        void (*make)(const fs::path& list);
    };
    const Case cases[] = {
        {"a pipe", [](const fs::path& l) { ASSERT_EQ(mkfifo(l.c_str(), 0600), 0); }},
        {"a link to an endless device", [](const fs::path& l) { fs::create_symlink("/dev/zero", l); }},
    };
    for (const Case& c : cases) {
        c.make(list);
        // In a child, which is ended if it hangs.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const LeftJournals left = findLeftJournals(folder());
            _exit(left.otherVersions.size() == 1 ? 0 : 1);
        }
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 500 && ended == 0; ++i) {
            ended = waitpid(child, &status, WNOHANG);
            if (ended == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ended == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << c.what << ": the search did not end in 5 seconds";
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
        }
        const fs::file_status left = fs::symlink_status(list);
        EXPECT_TRUE(fs::is_fifo(left) || fs::is_symlink(left)) << c.what;
        fs::remove(list);
    }
}
#endif

// Another program's search that runs between a new journal's creation and
// its hold removes it as empty; the new journal must not go on under no name.
// (On Windows the journal is held from its creation on.)
TEST_F(Journal, ASearchAtTheMomentOfCreationDoesNotLoseTheNewJournal)
{
    static std::string searched;
    static int searches = 0;
    searched = folder();
    searches = 0;
    JournalFile::afterCreating = [](const std::string&) {
        if (searches++ == 0)
            findLeftJournals(searched); // the other program, starting at once
    };
    std::string reason;
    std::optional<JournalFile> file = JournalFile::create(folder(), &reason);
    JournalFile::afterCreating = nullptr;
    ASSERT_TRUE(file) << reason;
    EXPECT_GE(searches, 1);
    const std::string path = file->path();
    EXPECT_TRUE(fs::exists(path));
    SampleJournal j(std::move(*file), JournalHeaderSize);
    j.append(sample(1));
    j.append(sample(2));
    j.finish(false);
    EXPECT_EQ(readFile(path), journalOf(2));
    EXPECT_EQ(findLeftJournals(folder()).journals.size(), 1u);
}


// A journal in a folder without working locks carries its computer and
// process in its name: a start on that computer offers it once the process
// is gone, and takes it over under its own number so that no other start
// offers it meanwhile.
TEST_F(Journal, AnUnheldJournalIsOfferedOnItsComputerOnceItsProcessIsGone)
{
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
#ifdef _WIN32
    const unsigned long self = GetCurrentProcessId();
#else
    const unsigned long self = static_cast<unsigned long>(getpid());
#endif
    const unsigned long noProcess = 2147480000ul;
    struct Case {
        const char* what;
        std::int64_t created;
        unsigned long process;
        std::string host;
        bool offered;
    };
    const Case cases[] = {
        {"its process is gone", now, noProcess, journalHost(), true},
        {"its process runs", now, self, journalHost(), false},
        {"its number is another process's now", 1000, self, journalHost(), true},
        {"another computer's", now, noProcess, "elsewhere", false},
    };
    for (const Case& c : cases) {
        char name[160];
        std::snprintf(name, sizeof name, "unheld-journal-%015lld-%lu-0@%s.brj", static_cast<long long>(c.created),
                      c.process, c.host.c_str());
        writeFile(folder_ / name, journalOf(3));
        LeftJournals left = findLeftJournals(folder());
        ASSERT_EQ(left.journals.size(), c.offered ? 1u : 0u) << c.what;
        if (c.offered) {
            EXPECT_EQ(left.journals[0].contents.samples.size(), 3u) << c.what;
            const std::string taken = left.journals[0].file.path();
            EXPECT_FALSE(fs::exists(folder_ / name)) << c.what;
            EXPECT_NE(taken.find("-" + std::to_string(self) + "-0@" + journalHost()), std::string::npos) << taken;
            // Taken: the next search, while this process runs, leaves it.
            EXPECT_TRUE(findLeftJournals(folder()).journals.empty()) << c.what;
            left.journals[0].file.close();
        } else {
            EXPECT_EQ(readFile(folder_ / name), journalOf(3)) << c.what;
        }
        for (const auto& entry : fs::directory_iterator(folder_))
            fs::remove(entry.path());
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
    appendSample(third.trh_text, third.unit_text, third.value, third.data_text, third.time_text, third.received,
                 third.decimals);
    endRunJournal(false);
    SampleCount = 0;
    EXPECT_EQ(readFile(path), journalOf(3));
}

// A file system that cannot flush a folder still gets its journal (its
// entries are as safe as it makes them); a folder flush that fails for any
// other reason is a journal that cannot be made.
TEST_F(Journal, AFolderThatCannotBeFlushedStillGetsAJournal)
{
    struct Case {
        const char* what;
        int error;
        bool made;
    };
#ifdef _WIN32
    const Case cases[] = {
        {"a file system that cannot flush a folder", ERROR_INVALID_FUNCTION, true},
        {"a folder that will not open to write", ERROR_ACCESS_DENIED, true},
        {"a device error", ERROR_IO_DEVICE, false},
    };
#else
    const Case cases[] = {
        {"a file system that cannot flush a folder", EINVAL, true},
        {"no folder flush at all", ENOTSUP, true},
        {"a device error", EIO, false},
    };
#endif
    static int error = 0;
    for (const Case& c : cases) {
        error = c.error;
        JournalFile::failing = [](JournalFile::Step step, const std::string&) {
            return step == JournalFile::Step::SyncFolder ? error : 0;
        };
        std::string reason;
        std::optional<JournalFile> file = JournalFile::create(folder(), &reason);
        JournalFile::failing = nullptr;
        EXPECT_EQ(file.has_value(), c.made) << c.what << ": " << reason;
        if (file) {
            SampleJournal j(std::move(*file), JournalHeaderSize);
            j.append(sample(1));
            j.finish(false);
            LeftJournals left = findLeftJournals(folder());
            ASSERT_EQ(left.journals.size(), 1u) << c.what;
            EXPECT_EQ(left.journals[0].contents.samples.size(), 1u) << c.what;
            left.journals[0].file.remove(nullptr);
        } else {
            EXPECT_NE(reason.find("cannot be written"), std::string::npos) << c.what << ": " << reason;
            EXPECT_TRUE(fs::is_empty(folder_)) << c.what;
        }
    }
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

// Polls a condition the writer thread brings about.
template <typename F>
bool eventually(F done)
{
    for (int i = 0; i < 400; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// A full disk, played by a file size limit on this process (writes beyond it
// fail as on a full disk; cutting the file back is always allowed).
class FullDisk {
public:
    FullDisk() { std::signal(SIGXFSZ, SIG_IGN); }
    ~FullDisk() { setRoom(RLIM_INFINITY); }
    void setRoom(rlim_t bytes)
    {
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
};

// A flush that fails loses what it could not write: Linux drops those pages
// and the next flush succeeds without them (played here by a flush that
// fails and leaves only the header on the disk). The file is protected again
// only once it holds every sample on the disk.
TEST_F(Journal, AFailedFlushIsNotForgottenByTheNextOne)
{
    // A new journal, and one restored at start that goes on from its samples.
    for (const bool restored : {false, true}) {
        std::unique_ptr<SampleJournal> j;
        std::string path;
        if (restored) {
            writeFile(folder_ / "journal-000000000000001-1-0.brj", journalOf(2));
            LeftJournals left = findLeftJournals(folder());
            ASSERT_EQ(left.journals.size(), 1u);
            path = left.journals[0].file.path();
            j = continueJournal(std::move(left.journals[0]), folder(), nullptr);
        } else {
            std::string reason;
            std::optional<JournalFile> file = JournalFile::create(folder(), &reason);
            ASSERT_TRUE(file) << reason;
            path = file->path();
            j = std::make_unique<SampleJournal>(std::move(*file), JournalHeaderSize);
            j->append(sample(1));
            j->append(sample(2));
        }
        ASSERT_TRUE(j);
        static std::atomic<int> syncs{0};
        syncs = 0;
        JournalFile::failing = [](JournalFile::Step step, const std::string& file) {
            if (step != JournalFile::Step::Sync || ++syncs != 1)
                return 0;
            if (::truncate(file.c_str(), off_t(JournalHeaderSize)) != 0)
                return EBADF;
            return EIO;
        };
        j->append(sample(3));
        auto within = [](auto done) {
            for (int i = 0; i < 2000 && !done(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return done();
        };
        ASSERT_TRUE(within([] { return syncs >= 1; })) << restored;
        // The flusher tells the failure after the system's answer: wait for it.
        EXPECT_TRUE(within([&] { return j->unprotected().has_value(); })) << restored;
        j->append(sample(4));
        ASSERT_TRUE(within([&] { return syncs >= 2 && !j->unprotected(); })) << restored;
        EXPECT_EQ(readFile(path), journalOf(4)) << restored;
        j->finish(false);
        JournalFile::failing = nullptr;
        EXPECT_EQ(readFile(path), journalOf(4)) << restored;
        fs::remove(path);
    }
}

// The journal through a full disk: what it could not write is written once
// there is room again, the header says meanwhile from which sample on the
// file lacks the store, and emptying the store always cuts the file back.
TEST_F(Journal, AFullDiskStopsNothingForTheRestOfTheRun)
{
    FullDisk disk;
    std::string reason;
    std::optional<JournalFile> file = JournalFile::create(folder(), &reason);
    ASSERT_TRUE(file) << reason;
    const std::string path = file->path();
    SampleJournal j(std::move(*file), JournalHeaderSize);
    auto contents = [&] { return readJournal(readFile(path)); };

    for (std::int32_t n = 1; n <= 3; ++n)
        j.append(sample(n));
    ASSERT_TRUE(eventually([&] { return readFile(path) == journalOf(3); }));

    // Full: half a record fits, not more.
    disk.setRoom(journalOf(3).size() + 10);
    j.append(sample(4));
    j.append(sample(5));
    ASSERT_TRUE(eventually([&] { return j.unprotected().has_value(); }));
    EXPECT_TRUE(j.failure());
    {
        // Killed now, the next start offers 1 to 3 and says 4 on are missing.
        const JournalContents c = contents();
        EXPECT_EQ(c.samples.size(), 3u);
        EXPECT_EQ(c.stoppedAt, 4);
    }

    // Room again: the lost bytes are written again, not only flushed.
    disk.setRoom(RLIM_INFINITY);
    j.append(sample(6));
    EXPECT_TRUE(eventually([&] { return readFile(path) == journalOf(6); }));
    EXPECT_TRUE(eventually([&] { return !j.unprotected(); }));

    // Full again, then "new": the cut frees room and the next samples go in.
    disk.setRoom(JournalHeaderSize + journalRecord(sample(1)).size() + 4);
    j.append(sample(7));
    ASSERT_TRUE(eventually([&] { return j.unprotected().has_value(); }));
    j.empty();
    j.append(sample(1));
    EXPECT_TRUE(eventually([&] { return readFile(path) == journalOf(1); }));
    EXPECT_TRUE(eventually([&] { return !j.unprotected(); }));

    // Ended while a sample could not be written: the next start offers what
    // the file has and says from which sample on it lacks the store.
    disk.setRoom(JournalHeaderSize + journalRecord(sample(1)).size());
    j.append(sample(2));
    ASSERT_TRUE(eventually([&] { return j.unprotected().has_value(); }));
    j.finish(false);
    disk.setRoom(RLIM_INFINITY);
    const JournalContents c = contents();
    EXPECT_EQ(c.samples.size(), 1u);
    EXPECT_EQ(c.stoppedAt, 2);
}
#endif

} // namespace
