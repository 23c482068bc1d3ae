#include "datalog/datafiles.h"

#include "datalog/storefill.h"
#include "support/scopedregional.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string fixture(const std::string& name) { return readFile(fs::path(BREVANTI_FIXTURES) / name); }

std::set<std::string> folderContent(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

class DataFiles : public testing::Test {
protected:
    void SetUp() override
    {
        restoreStartState();
        folder = fs::temp_directory_path()
               / ("brevanti-datafiles-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        fs::remove_all(folder);
        restoreStartState();
    }

    std::string path(const std::string& name) const { return (folder / name).string(); }

    fs::path folder;
};

TEST_F(DataFiles, OneSampleGivesThreeReportLinesAndTwoCsvLines)
{
    ScopedRegional point(".");
    storeSamples({{"DP25.3\xC2\xB0" "C 45.5%", "m/s", 12.34, "2024-01-05\\13:45:10"}});

    std::string reason;
    ASSERT_TRUE(writeTextReport(path("one.txt"), "Tovelind Data Report", &reason)) << reason;
    ASSERT_TRUE(writeCsvFile(path("one.csv"), &reason)) << reason;

    EXPECT_EQ(readFile(folder / "one.txt"), fixture("one_sample.txt"));
    EXPECT_EQ(readFile(folder / "one.csv"), fixture("one_sample.csv"));
}

// The report shows the reading as stored, in the user's separator; the CSV
// file always has a period, so both settings give the same CSV bytes.
TEST_F(DataFiles, MixedStoreUnderPointAndCommaSettings)
{
    struct Case {
        const char* separator;
        const char* report;
    };
    for (const Case& c : {Case{".", "mixed_point.txt"}, Case{",", "mixed_comma.txt"}}) {
        SCOPED_TRACE(c.separator);
        restoreStartState();
        ScopedRegional settings(c.separator);
        storeMixedSamples();

        std::string reason;
        ASSERT_TRUE(writeTextReport(path("log.txt"), "Brevanti Data Logger", &reason)) << reason;
        ASSERT_TRUE(writeCsvFile(path("log.csv"), &reason)) << reason;
        EXPECT_EQ(readFile(folder / "log.txt"), fixture(c.report));
        EXPECT_EQ(readFile(folder / "log.csv"), fixture("mixed.csv"));
    }
}

TEST_F(DataFiles, FullStoreGivesOneLinePerSample)
{
    ScopedRegional point(".");
    storeUniformSamples(SampleCapacity);

    ASSERT_TRUE(writeTextReport(path("full.txt"), "Tovelind Data Report"));
    ASSERT_TRUE(writeCsvFile(path("full.csv")));

    struct Case {
        const char* name;
        long lines;
        const char* lastLineStart;
    };
    for (const Case& c : {Case{"full.txt", 50002, " 50000 "}, Case{"full.csv", 50001, "50000,"}}) {
        SCOPED_TRACE(c.name);
        const std::string text = readFile(folder / c.name);
        long crlf = 0, bareBreaks = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++crlf;
                ++i;
            } else if (text[i] == '\r' || text[i] == '\n') {
                ++bareBreaks;
            }
        }
        EXPECT_EQ(crlf, c.lines);
        EXPECT_EQ(bareBreaks, 0);
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        const std::size_t last = text.rfind("\r\n", text.size() - 3) + 2;
        EXPECT_EQ(text.compare(last, std::string(c.lastLineStart).size(), c.lastLineStart), 0);
    }
}

TEST_F(DataFiles, SavingOverAFileReplacesAllOfIt)
{
    ScopedRegional point(".");
    storeMixedSamples();
    { std::ofstream(folder / "log.csv", std::ios::binary) << std::string(5000, 'x'); }
#ifndef _WIN32 // Windows files have no such rights, only a read-only flag
    const auto rights = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
                        | std::filesystem::perms::group_read;
    std::filesystem::permissions(folder / "log.csv", rights);
#endif

    ASSERT_TRUE(writeCsvFile(path("log.csv")));
    EXPECT_EQ(readFile(folder / "log.csv"), fixture("mixed.csv"));
    EXPECT_EQ(folderContent(folder), std::set<std::string>{"log.csv"});
#ifndef _WIN32
    EXPECT_EQ(std::filesystem::status(folder / "log.csv").permissions(), rights); // kept
#endif
}

TEST_F(DataFiles, SavingThroughALinkReplacesTheFileItPointsAt)
{
    ScopedRegional point(".");
    storeMixedSamples();
    { std::ofstream(folder / "real.csv") << "old"; }
    std::error_code ec;
    fs::create_symlink(folder / "real.csv", folder / "link.csv", ec);
    if (ec)
        GTEST_SKIP() << "no symbolic links here: " << ec.message();

    ASSERT_TRUE(writeCsvFile(path("link.csv")));
    EXPECT_TRUE(fs::is_symlink(folder / "link.csv"));
    EXPECT_EQ(readFile(folder / "real.csv"), fixture("mixed.csv"));
}

TEST_F(DataFiles, AFileThatCannotBeCreatedIsReportedAndNothingIsLeft)
{
    ScopedRegional point(".");
    storeMixedSamples();
    fs::create_directory(folder / "taken.txt"); // a folder where the file should go

    struct Case {
        std::string path;
    };
    for (const Case& c : {Case{path("no such folder/log.txt")}, Case{path("taken.txt")}}) {
        SCOPED_TRACE(c.path);
        std::string reason;
        EXPECT_FALSE(writeTextReport(c.path, "Brevanti Data Logger", &reason));
        EXPECT_FALSE(reason.empty());
        reason.clear();
        EXPECT_FALSE(writeCsvFile(c.path, &reason));
        EXPECT_FALSE(reason.empty());
    }
    EXPECT_TRUE(fs::is_directory(folder / "taken.txt"));
    EXPECT_TRUE(fs::is_empty(folder / "taken.txt"));
    EXPECT_EQ(folderContent(folder), std::set<std::string>{"taken.txt"});
}

#ifndef _WIN32
// A disk that fills up part-way: the write fails, the user's old file stays
// as it was and no partial file is left beside it.
TEST_F(DataFiles, AWriteThatFailsPartWayKeepsTheOldFile)
{
    ScopedRegional point(".");
    storeUniformSamples(2000);
    const std::string old = "the user's old report\r\n";
    { std::ofstream(folder / "log.txt", std::ios::binary) << old; }

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string reason;
    const bool written = writeTextReport(path("log.txt"), "Brevanti Data Logger", &reason);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_NE(reason.find(std::generic_category().message(EFBIG)), std::string::npos) << reason;
    EXPECT_EQ(readFile(folder / "log.txt"), old);
    EXPECT_EQ(folderContent(folder), std::set<std::string>{"log.txt"});
}
#endif

} // namespace
