// The journal in a folder without working locks (a shared home folder over
// NFS without its lock service): flock fails with ENOLCK, played here by
// wrapping flock for this test program (-Wl,--wrap=flock).

#include "store/journal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

extern "C" int __wrap_flock(int, int)
{
    errno = ENOLCK;
    return -1;
}

namespace {

std::string utf8(const fs::path& p)
{
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

TEST(JournalWithoutLocks, WorksLeavesNoEmptyFilesAndIsNeverOffered)
{
    std::random_device r;
    const fs::path folder = fs::temp_directory_path() / ("brevanti-nolock-test-" + std::to_string(r()));
    fs::create_directories(folder);

    for (int start = 0; start < 3; ++start) {
        std::string reason;
        std::optional<JournalFile> file = JournalFile::create(utf8(folder), &reason);
        ASSERT_TRUE(file) << reason;
        const std::string path = file->path();
        SampleJournal j(std::move(*file), JournalHeaderSize);
        j.append(SampleRecord{1, 2.5, "", "2024-01-05\\13:00:07", "m/s", "2.5", std::nullopt, -1});
        j.finish(false);
        std::ifstream in(path, std::ios::binary);
        EXPECT_GT(std::string(std::istreambuf_iterator<char>(in), {}).size(), JournalHeaderSize);
        // This program's own, and it runs: not offered.
        EXPECT_TRUE(findLeftJournals(utf8(folder)).journals.empty());
    }
    // One journal per run, each with its sample, and no empty file.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        ++files;
        EXPECT_GT(fs::file_size(entry.path()), JournalHeaderSize) << entry.path();
    }
    EXPECT_EQ(files, 3u);
    fs::remove_all(folder);
}

// A run killed with its unheld journal leaves it for the next start on this
// computer, as a held one; the first sample says it cannot be locked.
TEST(JournalWithoutLocks, IsOfferedOnceItsProgramIsGoneAndSaidAtTheFirstSample)
{
    std::random_device r;
    const fs::path folder = fs::temp_directory_path() / ("brevanti-nolock-test-" + std::to_string(r()));
    fs::create_directories(folder);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::optional<JournalFile> file = JournalFile::create(utf8(folder), nullptr);
        if (!file)
            _exit(1);
        startRunJournal(std::make_unique<SampleJournal>(std::move(*file), JournalHeaderSize));
        std::optional<JournalWarning> warning = journalWarningOnce();
        if (!warning || warning->unprotected || warning->text != runJournal()->path() || journalWarningOnce())
            _exit(2);
        for (std::int32_t n = 1; n <= 3; ++n)
            journalSample(SampleRecord{n, 2.5, "", "2024-01-05\\13:00:07", "m/s", "2.5", std::nullopt, -1});
        runJournal()->finish(false);
        _exit(0); // killed: nothing ends the journal properly
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    std::string taken;
    {
        LeftJournals left = findLeftJournals(utf8(folder));
        ASSERT_EQ(left.journals.size(), 1u);
        EXPECT_EQ(left.journals[0].contents.samples.size(), 3u);
        taken = left.journals[0].file.path();
        // Another search while this program has it finds nothing.
        EXPECT_TRUE(findLeftJournals(utf8(folder)).journals.empty());
        left.journals[0].file.close(); // declined, the save cancelled
    }
    // Under this program's number now: offered again only once it is gone.
    EXPECT_NE(taken.find("-" + std::to_string(getpid()) + "-"), std::string::npos) << taken;
    EXPECT_TRUE(findLeftJournals(utf8(folder)).journals.empty());
    fs::remove_all(folder);
}

} // namespace
