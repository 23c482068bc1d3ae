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
        j.append(SampleRecord{1, 2.5, "", "2024-01-05\\13:00:07", "m/s", "2.5"});
        j.finish(false);
        std::ifstream in(path, std::ios::binary);
        EXPECT_GT(std::string(std::istreambuf_iterator<char>(in), {}).size(), JournalHeaderSize);
        // Nothing tells it from another machine's live journal: never offered.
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

} // namespace
