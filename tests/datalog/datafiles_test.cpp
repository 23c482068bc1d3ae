#include "datalog/datafiles.h"

#include "datalog/storefill.h"
#include "platform/codepage.h"
#include "support/commalocale.h"
#include "support/scopedregional.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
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

// Qt sets the C library's numeric locale from the environment (de_DE gives a
// decimal comma there): the CSV value keeps its period, so every line keeps
// its five fields, and the report keeps the user's comma.
TEST_F(DataFiles, CsvKeepsItsPeriodUnderACommaCLibraryLocale)
{
    CommaNumericLocale comma;
    if (!comma.active())
        GTEST_SKIP() << comma.why();
    ScopedRegional settings(",");
    storeMixedSamples();

    std::string reason;
    ASSERT_TRUE(writeTextReport(path("log.txt"), "Brevanti Data Logger", &reason)) << reason;
    ASSERT_TRUE(writeCsvFile(path("log.csv"), &reason)) << reason;
    EXPECT_EQ(readFile(folder / "log.txt"), fixture("mixed_comma.txt"));
    EXPECT_EQ(readFile(folder / "log.csv"), fixture("mixed.csv"));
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

#ifdef _WIN32
int failingConversion(unsigned, unsigned long, const wchar_t*, int, char*, int, const char*, int*) { return 0; }

// A text the system cannot convert must not become an empty field: the save
// fails with a reason the user is shown, and the old file stays.
TEST_F(DataFiles, ATextTheSystemCannotConvertFailsTheSaveAndKeepsTheOldFile)
{
    ScopedRegional point(".");
    storeMixedSamples();
    { std::ofstream(folder / "log.txt", std::ios::binary) << "old report"; }
    { std::ofstream(folder / "log.csv", std::ios::binary) << "old csv"; }
    setAnsiConversion(1252, failingConversion);

    std::string reason;
    EXPECT_FALSE(writeTextReport(path("log.txt"), "Brevanti Data Logger", &reason));
    EXPECT_NE(reason.find("code page"), std::string::npos) << reason;
    reason.clear();
    EXPECT_FALSE(writeCsvFile(path("log.csv"), &reason));
    EXPECT_NE(reason.find("code page"), std::string::npos) << reason;
    setAnsiConversion(0, nullptr);

    EXPECT_EQ(readFile(folder / "log.txt"), "old report");
    EXPECT_EQ(readFile(folder / "log.csv"), "old csv");
    EXPECT_EQ(folderContent(folder), (std::set<std::string>{"log.csv", "log.txt"}));
}
#endif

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

#ifndef _WIN32
// Saving over existing files as a user who is not root (the tests run as
// root here, so a child process drops to "nobody" to save).
class SavingAsAUser : public DataFiles {
protected:
    void SetUp() override
    {
        DataFiles::SetUp();
        user = geteuid() == 0 ? 65534 : geteuid();
        group = geteuid() == 0 ? 65534 : getegid();
        ScopedRegional point(".");
        storeMixedSamples();
        csv = fixture("mixed.csv");
        open = folder / "open";
        closed = folder / "closed";
        fs::create_directories(open);
        fs::create_directories(closed);
        ASSERT_EQ(chown(open.c_str(), user, group), 0);
    }
    void TearDown() override
    {
        fs::permissions(closed, fs::perms::owner_all);
        DataFiles::TearDown();
    }

    // A file of the user's with this content and these rights.
    void make(const fs::path& p, const std::string& content, mode_t mode, bool users = true)
    {
        { std::ofstream(p, std::ios::binary) << content; }
        ASSERT_EQ(chmod(p.c_str(), mode), 0);
        if (users) {
            ASSERT_EQ(chown(p.c_str(), user, group), 0);
        }
    }

    struct Outcome {
        bool saved = false;
        std::string reason;
    };
    // writeCsvFile(p) in a child process that runs as the user.
    Outcome saveAsUser(const fs::path& p)
    {
        int answer[2];
        if (pipe(answer) != 0)
            return {false, "no pipe"};
        const pid_t child = fork();
        if (child == 0) {
            close(answer[0]);
            std::string reason;
            int code = 3;
            if (geteuid() != 0 ||
                (setgroups(0, nullptr) == 0 && setresgid(group, group, group) == 0 &&
                 setresuid(user, user, user) == 0)) {
                const bool saved = writeCsvFile(p.string(), &reason);
                code = saved ? 0 : 1;
            } else {
                reason = "cannot become user " + std::to_string(user);
            }
            if (write(answer[1], reason.data(), reason.size()) < 0) {
            }
            _exit(code);
        }
        close(answer[1]);
        Outcome out;
        char buf[512];
        for (ssize_t n; (n = read(answer[0], buf, sizeof buf)) > 0;)
            out.reason.append(buf, std::size_t(n));
        close(answer[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) == 3) {
            skipped = out.reason.empty() ? "the child did not run" : out.reason;
            return out;
        }
        out.saved = WEXITSTATUS(status) == 0;
        return out;
    }

    uid_t user = 0;
    gid_t group = 0;
    std::string csv;
    fs::path open, closed;
    std::string skipped;
};

TEST_F(SavingAsAUser, AFileTheUserMayNotWriteIsRefusedAndKept)
{
    make(open / "log.csv", "old", 0444);
    const Outcome out = saveAsUser(open / "log.csv");
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
    EXPECT_FALSE(out.saved);
    EXPECT_NE(out.reason.find(std::generic_category().message(EACCES)), std::string::npos) << out.reason;
    EXPECT_EQ(readFile(open / "log.csv"), "old");
    EXPECT_EQ(folderContent(open), std::set<std::string>{"log.csv"});
}

TEST_F(SavingAsAUser, AWritableFileInAFolderClosedToTheUserIsWrittenInPlace)
{
    make(closed / "log.csv", std::string(5000, 'x'), 0644);
    struct stat before {};
    ASSERT_EQ(stat((closed / "log.csv").c_str(), &before), 0);
    ASSERT_EQ(chmod(closed.c_str(), 0555), 0);
    const Outcome out = saveAsUser(closed / "log.csv");
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
    EXPECT_TRUE(out.saved) << out.reason;
    EXPECT_EQ(readFile(closed / "log.csv"), csv);
    struct stat after {};
    ASSERT_EQ(stat((closed / "log.csv").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

// Another name of the same file, and someone else's file the user may
// write: written in place, so the other name sees the new content and the
// owner stays.
TEST_F(SavingAsAUser, FilesThatAreNotTheUsersOwnWithOneNameAreWrittenInPlace)
{
    make(open / "log.csv", "old", 0644);
    fs::create_hard_link(open / "log.csv", open / "other name.csv");
    make(open / "shared.csv", "old", 0666, false);
    struct stat owner {};
    ASSERT_EQ(stat((open / "shared.csv").c_str(), &owner), 0);

    for (const char* name : {"log.csv", "shared.csv"}) {
        SCOPED_TRACE(name);
        const Outcome out = saveAsUser(open / name);
        if (!skipped.empty())
            GTEST_SKIP() << skipped;
        EXPECT_TRUE(out.saved) << out.reason;
        EXPECT_EQ(readFile(open / name), csv);
    }
    EXPECT_EQ(readFile(open / "other name.csv"), csv);
    EXPECT_EQ(fs::hard_link_count(open / "log.csv"), 2u);
    struct stat after {};
    ASSERT_EQ(stat((open / "shared.csv").c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, owner.st_uid);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    EXPECT_EQ(folderContent(open), (std::set<std::string>{"log.csv", "other name.csv", "shared.csv"}));
}

TEST_F(SavingAsAUser, ANamedPipeStaysAPipeAndItsReaderGetsTheFile)
{
    const fs::path fifo = open / "log.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(chown(fifo.c_str(), user, group), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Outcome out = saveAsUser(fifo);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;)
        got.append(buf, std::size_t(n));
    close(reader);
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
    EXPECT_TRUE(out.saved) << out.reason;
    EXPECT_EQ(got, csv);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
}

// The longest file names (250 bytes here) leave no room for a suffix: the
// temporary name must not be built from the file's own.
TEST_F(SavingAsAUser, ALongFileNameIsCreatedAndReplaced)
{
    const std::string name = std::string(246, 'n') + ".csv";
    ASSERT_EQ(name.size(), 250u);
    for (const char* round : {"new", "over the old"}) {
        SCOPED_TRACE(round);
        const Outcome out = saveAsUser(open / name);
        if (!skipped.empty())
            GTEST_SKIP() << skipped;
        EXPECT_TRUE(out.saved) << out.reason;
        EXPECT_EQ(readFile(open / name), csv);
        EXPECT_EQ(folderContent(open), std::set<std::string>{name});
    }
}
#endif

} // namespace
