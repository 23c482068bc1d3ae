#include "datalog/datafiles.h"

#include "datalog/storefill.h"
#include "platform/text/codepage.h"
#include "support/commalocale.h"
#include "support/scopedregional.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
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
#ifndef _WIN32
        umount2((folder / "disk").c_str(), MNT_DETACH); // left mounted by a run that was killed
#endif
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

// A save copies the store on the window's thread and builds its file from
// the copy on another: the copy gives the same bytes as the store did, with
// the date and time of the moment it was taken, once the store has been
// emptied and refilled and the clock has moved on.
TEST_F(DataFiles, SnapshotGivesTheBytesOfTheStoreAsItWasWhenTaken)
{
    struct Case {
        const char* separator;
        void (*fill)();
        const char* title;
        const char* report;
        const char* csv;
    };
    const Case cases[] = {
        {".", [] { storeSamples({{"DP25.3\xC2\xB0" "C 45.5%", "m/s", 12.34, "2024-01-05\\13:45:10"}}); },
         "Tovelind Data Report", "one_sample.txt", "one_sample.csv"},
        {".", storeMixedSamples, "Brevanti Data Logger", "mixed_point.txt", "mixed.csv"},
        {",", storeMixedSamples, "Brevanti Data Logger", "mixed_comma.txt", "mixed.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        restoreStartState();
        std::optional<StoreSnapshot> snapshot;
        {
            ScopedRegional settings(c.separator);
            c.fill();
            snapshot = StoreSnapshot::take();
        }
        restoreStartState();
        storeUniformSamples(7);
        ScopedRegional later(".", "2031-02-03", "04:05:06");

        std::string reason;
        const std::optional<FileContent> report = textReportContent(c.title, *snapshot, &reason);
        ASSERT_TRUE(report) << reason;
        const std::optional<FileContent> csv = csvFileContent(*snapshot, &reason);
        ASSERT_TRUE(csv) << reason;
        EXPECT_EQ(std::string(report->view()), fixture(c.report));
        EXPECT_EQ(std::string(csv->view()), fixture(c.csv));
    }
}

// A save's progress counts the kilobytes of its file before the file is
// built: the sizes told beforehand are those of a full store's files within
// a few percent.
TEST_F(DataFiles, SizesOfAFullStoresFilesAreToldBeforeTheyAreBuilt)
{
    ScopedRegional point(".");
    storeUniformSamples(SampleCapacity);
    const StoreSnapshot snapshot = StoreSnapshot::take();
    const std::optional<FileContent> report = textReportContent("Brevanti Data Logger", snapshot);
    const std::optional<FileContent> csv = csvFileContent(snapshot);
    ASSERT_TRUE(report && csv);
    const double reportSize = double(report->view().size()), csvSize = double(csv->view().size());
    EXPECT_NEAR(double(textReportSize("Brevanti Data Logger", snapshot)), reportSize, reportSize * 0.03);
    EXPECT_NEAR(double(csvFileSize(snapshot)), csvSize, csvSize * 0.03);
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

// A file with a second name is rewritten in place. Were the program to die
// at any moment of that, the old content could be had from a copy beside
// the file, named after it, that is on the disk before the file is touched
// and gone only once the new content is. The hook sees the folder as a
// crash at that moment would leave it.
TEST_F(DataFiles, DuringAnInPlaceSaveTheOldContentIsBesideTheFileUnderItsOwnName)
{
    ScopedRegional point(".");
    storeUniformSamples(SampleCapacity); // several pieces to write
    const std::string old = "the user's old file\r\n";
    { std::ofstream(folder / "log.csv", std::ios::binary) << old; }
    std::error_code ec;
    fs::create_hard_link(folder / "log.csv", folder / "second name.csv", ec);
    if (ec)
        GTEST_SKIP() << "no hard links here: " << ec.message();

    struct Seen {
        std::set<std::string> folder;
        std::string copy;
    };
    std::vector<std::pair<std::string, Seen>> seen; // at each step that touches the file
    setFileLayerHook([&](FileStep step, const fs::path& file, std::size_t done) {
        if (file.filename() != "log.csv")
            return;
        Seen now{folderContent(folder), readFile(folder / "log.csv.brevanti-old")};
        seen.emplace_back(step == FileStep::Flush ? "flush" : "write at " + std::to_string(done), now);
    });
    std::string reason;
    const bool saved = writeCsvFile(path("log.csv"), &reason);
    setFileLayerHook(nullptr);

    ASSERT_TRUE(saved) << reason;
    ASSERT_GE(seen.size(), 3u); // pieces of the new content, then its flush
    EXPECT_EQ(seen.back().first, "flush");
    for (const auto& [when, s] : seen) {
        SCOPED_TRACE(when);
        EXPECT_EQ(s.folder, (std::set<std::string>{"log.csv", "log.csv.brevanti-old", "second name.csv"}));
        EXPECT_EQ(s.copy, old);
    }
    EXPECT_EQ(folderContent(folder), (std::set<std::string>{"log.csv", "second name.csv"}));
    EXPECT_TRUE(readFile(folder / "second name.csv") == readFile(folder / "log.csv"));
    EXPECT_TRUE(readFile(folder / "log.csv") != old);
}

// A save told to stop part-way (the user's Cancel) fails with its reason
// and leaves what was there: no file where there was none, the old content
// where there was one, whichever way it was being written.
TEST_F(DataFiles, ASaveToldToStopLeavesTheOldFile)
{
    ScopedRegional point(".");
    storeUniformSamples(SampleCapacity);
    const std::optional<FileContent> content = csvFileContent();
    ASSERT_TRUE(content);
    const std::string old = "the user's old file\r\n";

    struct Case {
        const char* what;
        bool exists;
        bool secondName; // written in place
    };
    for (const Case& c : {Case{"a new file", false, false}, Case{"a file replaced", true, false},
                          Case{"a file rewritten in place", true, true}}) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(folder))
            fs::remove(e.path());
        std::set<std::string> before;
        if (c.exists) {
            { std::ofstream(folder / "log.csv", std::ios::binary) << old; }
            if (c.secondName) {
                std::error_code ec;
                fs::create_hard_link(folder / "log.csv", folder / "second name.csv", ec);
                if (ec)
                    GTEST_SKIP() << "no hard links here: " << ec.message();
            }
            before = folderContent(folder);
        }
        SaveControl control;
        setFileLayerHook([&](FileStep step, const fs::path&, std::size_t done) {
            if (step == FileStep::Write && done > 0)
                control.stop = true;
        });
        std::string reason;
        const bool saved = writeFileContent(path("log.csv"), content->view(), &reason, &control);
        setFileLayerHook(nullptr);

        EXPECT_FALSE(saved);
        EXPECT_NE(reason.find("cancelled"), std::string::npos) << reason;
        EXPECT_GT(control.written.load(), 0u);
        EXPECT_LT(control.written.load(), content->view().size());
        EXPECT_EQ(folderContent(folder), before);
        if (c.exists) {
            EXPECT_TRUE(readFile(folder / "log.csv") == old);
        }
    }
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
        // The user's temporary folder, to see what a save leaves there.
        userTemp = folder / "temp";
        fs::create_directories(userTemp);
        ASSERT_EQ(chown(userTemp.c_str(), user, group), 0);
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
        bool hung = false;
        int signal = 0; // the one that ended the child
        double seconds = 0;
    };
    // writeCsvFile(p) in a child process that runs as the user, with
    // userTemp as its temporary folder; inChild runs there first. A save
    // still busy after a minute is ended and answers hung.
    Outcome saveAsUser(const fs::path& p, const std::function<void()>& inChild = {})
    {
        int answer[2];
        if (pipe(answer) != 0)
            return {false, "no pipe"};
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            close(answer[0]);
            for (int fd : notTheChilds)
                close(fd);
            std::string reason;
            int code = 3;
            if (geteuid() != 0 ||
                (setgroups(0, nullptr) == 0 && setresgid(group, group, group) == 0 &&
                 setresuid(user, user, user) == 0)) {
                setenv("TMPDIR", userTemp.c_str(), 1);
                if (inChild)
                    inChild();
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
        pollfd waiting{answer[0], POLLIN, 0};
        bool ended = false; // the child's end of the pipe closed: it has exited
        while (!ended && poll(&waiting, 1, 60000) == 1) {
            const ssize_t n = read(answer[0], buf, sizeof buf);
            if (n > 0)
                out.reason.append(buf, std::size_t(n));
            ended = n <= 0;
        }
        close(answer[0]);
        int status = 0;
        if (!ended) {
            out.hung = true;
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return out;
        }
        waitpid(child, &status, 0);
        out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (WIFSIGNALED(status)) {
            out.signal = WTERMSIG(status);
            return out;
        }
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
    fs::path open, closed, userTemp;
    std::vector<int> notTheChilds; // descriptors the saving child lets go of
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

// A file that has to be rewritten in place but of which no copy can be
// kept beside it (it cannot be read, or its folder takes no new file) is
// refused with the reason and never touched.
TEST_F(SavingAsAUser, AnInPlaceSaveThatCannotKeepACopyIsRefusedAndTheFileUntouched)
{
    struct Case {
        const char* what;
        fs::path file;
        mode_t mode;
        bool users;
        bool secondName;
        bool closeFolder;
    };
    for (const Case& c : {Case{"someone else's file the user may write but not read", open / "shared.csv", 0622, false,
                               false, false},
                          Case{"the user's file with a second name, write-only", open / "log.csv", 0200, true, true,
                               false},
                          Case{"a writable file in a folder closed to the user", closed / "log.csv", 0644, true, false,
                               true}}) {
        SCOPED_TRACE(c.what);
        fs::permissions(closed, fs::perms::owner_all);
        for (const fs::path& f : {open, closed})
            for (const auto& e : fs::directory_iterator(f))
                fs::remove(e.path());
        const std::string old(5000, 'x');
        ASSERT_NO_FATAL_FAILURE(make(c.file, old, c.mode, c.users));
        if (c.secondName)
            fs::create_hard_link(c.file, c.file.parent_path() / "second name.csv");
        if (c.closeFolder) {
            ASSERT_EQ(chmod(closed.c_str(), 0555), 0);
        }
        struct stat before {};
        ASSERT_EQ(stat(c.file.c_str(), &before), 0);
        const auto folderBefore = folderContent(c.file.parent_path());

        const Outcome out = saveAsUser(c.file);
        if (!skipped.empty())
            GTEST_SKIP() << skipped;
        EXPECT_FALSE(out.saved);
        EXPECT_NE(out.reason.find(c.file.string()), std::string::npos) << out.reason;
        EXPECT_NE(out.reason.find(std::generic_category().message(EACCES)), std::string::npos) << out.reason;
        EXPECT_TRUE(readFile(c.file) == old);
        struct stat after {};
        ASSERT_EQ(stat(c.file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec); // not even emptied and put back
        EXPECT_EQ(folderContent(c.file.parent_path()), folderBefore);
        EXPECT_TRUE(fs::is_empty(userTemp));
    }
}

// The program killed in the middle of rewriting a file in place: the file
// holds part of the new content, and the old content is beside it under a
// name that says whose copy it is. The next save goes through and keeps
// that copy.
TEST_F(SavingAsAUser, AfterACrashInTheMiddleOfAnInPlaceSaveTheOldContentIsBesideTheFile)
{
    restoreStartState();
    storeUniformSamples(SampleCapacity); // several pieces to write
    const std::string all = [&] {
        std::string reason;
        EXPECT_TRUE(writeCsvFile((folder / "plain.csv").string(), &reason)) << reason;
        return readFile(folder / "plain.csv");
    }();
    std::string old;
    for (int i = 0; i < 400; ++i)
        old += "the user's old line " + std::to_string(i) + "\r\n";

    struct Case {
        const char* what;
        bool users;
        bool secondName;
    };
    for (const Case& c : {Case{"the user's file with a second name", true, true},
                          Case{"someone else's file the user may write", false, false}}) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(open))
            fs::remove(e.path());
        const fs::path target = open / "log.csv";
        ASSERT_NO_FATAL_FAILURE(make(target, old, 0666, c.users));
        if (c.secondName)
            fs::create_hard_link(target, open / "second name.csv");

        const Outcome killed = saveAsUser(target, [] {
            setFileLayerHook([](FileStep step, const fs::path& file, std::size_t done) {
                if (step == FileStep::Write && file.filename() == "log.csv" && done > 0)
                    raise(SIGKILL);
            });
        });
        if (!skipped.empty())
            GTEST_SKIP() << skipped;
        ASSERT_EQ(killed.signal, SIGKILL) << killed.reason;
        const std::string partly = readFile(target);
        EXPECT_GT(partly.size(), 0u);
        EXPECT_LT(partly.size(), all.size());
        EXPECT_TRUE(partly == all.substr(0, partly.size()));
        std::set<std::string> expected{"log.csv", "log.csv.brevanti-old"};
        if (c.secondName)
            expected.insert("second name.csv");
        EXPECT_EQ(folderContent(open), expected);
        EXPECT_EQ(readFile(open / "log.csv.brevanti-old"), old);

        const Outcome again = saveAsUser(target);
        EXPECT_TRUE(again.saved) << again.reason;
        EXPECT_TRUE(readFile(target) == all);
        EXPECT_EQ(folderContent(open), expected);
        EXPECT_EQ(readFile(open / "log.csv.brevanti-old"), old);
    }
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

// Named pipes: one that nobody reads, one whose reader stops taking the file
// part-way (more than a pipe holds), one read as it is written. Neither of
// the first two may hold the save: it gives up with the reason.
TEST_F(SavingAsAUser, SavingIntoANamedPipeNeverWaitsLongForItsReader)
{
    restoreStartState();
    storeUniformSamples(5000);
    const std::string big = [&] {
        std::string reason;
        const fs::path plain = folder / "plain.csv";
        EXPECT_TRUE(writeCsvFile(plain.string(), &reason)) << reason;
        return readFile(plain);
    }();
    ASSERT_GT(big.size(), 4u * 65536);

    enum class Reader { None, Stops, Leaves, Reads, ReadsSlowly };
    struct Case {
        const char* what;
        Reader reader;
        bool saved;
    };
    for (const Case& c : {Case{"nobody reads it", Reader::None, false},
                          Case{"its reader stops reading", Reader::Stops, false},
                          Case{"its reader goes away part-way", Reader::Leaves, false},
                          Case{"its reader takes everything", Reader::Reads, true},
                          Case{"its reader takes everything slowly, for longer than the wait", Reader::ReadsSlowly,
                               true}}) {
        SCOPED_TRACE(c.what);
        const fs::path fifo = open / "log.csv";
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
        ASSERT_EQ(chown(fifo.c_str(), user, group), 0);
        int reader = -1;
        if (c.reader != Reader::None) {
            reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
        }
        notTheChilds = {reader}; // the child is no reader of its own
        std::string got;
        std::thread reading;
        if (c.reader != Reader::None && c.reader != Reader::Stops)
            reading = std::thread([&] {
                char buf[4096];
                pollfd ready{reader, POLLIN, 0};
                // Until the writer has been and gone.
                for (bool opened = false; poll(&ready, 1, 20000) == 1;) {
                    const ssize_t n = read(reader, buf, sizeof buf);
                    if (n > 0) {
                        got.append(buf, std::size_t(n));
                        opened = true;
                        if (c.reader == Reader::Leaves && got.size() >= 65536) {
                            close(reader);
                            reader = -1;
                            return;
                        }
                        // 40 KB a second: a slow line, but never a gap
                        // near the wait a stalled reader gets.
                        if (c.reader == Reader::ReadsSlowly)
                            std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    } else if (n == 0 && opened) {
                        break;
                    } else if (n == 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                }
            });
        const Outcome out = saveAsUser(fifo);
        if (reading.joinable())
            reading.join();
        if (reader >= 0)
            close(reader);
        if (!skipped.empty())
            GTEST_SKIP() << skipped;
        ASSERT_FALSE(out.hung) << "the save still waited for the pipe after a minute";
        EXPECT_EQ(out.signal, 0); // a reader that leaves does not end the program
        std::cout << "[ figure ] " << c.what << ": the save returned after " << out.seconds << " s\n";
        if (c.reader == Reader::ReadsSlowly) {
            EXPECT_GT(out.seconds, 3.5) << "the reader was not slow enough to outlast the wait";
        }
        EXPECT_EQ(out.saved, c.saved) << out.reason;
        if (c.saved) {
            EXPECT_TRUE(got == big);
        } else {
            EXPECT_NE(out.reason.find(fifo.string()), std::string::npos) << out.reason;
        }
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    }
}

// A small filesystem of its own (a size-limited tmpfs, mounted as root)
// filled to its last block: rewriting a file in place there runs out of room
// part-way. The old content comes back, wherever its copy could be kept.
class SavingOnAFullDisk : public SavingAsAUser {
protected:
    void SetUp() override
    {
        SavingAsAUser::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting a small filesystem needs root";
        disk = folder / "disk";
        fs::create_directories(disk);
        if (mount("brevanti-test", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755") != 0)
            GTEST_SKIP() << "cannot mount a small filesystem here: " << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override
    {
        if (mounted)
            umount2(disk.c_str(), MNT_DETACH);
        SavingAsAUser::TearDown();
    }

    // Root's file that takes every block left but `room` bytes.
    void fill(off_t room = 0)
    {
        const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        const int error = errno;
        if (room > 0) {
            const off_t size = lseek(fd, 0, SEEK_END);
            ASSERT_EQ(ftruncate(fd, size > room ? size - room : 0), 0);
        }
        close(fd);
        ASSERT_EQ(error, ENOSPC);
    }

    fs::path disk;
    bool mounted = false;
};

// A file with a second name on a full disk: with room for a copy of the old
// content, the rewrite runs out of room part-way and puts the old content
// back; without, the save is refused before the file is touched. Either
// way nothing is left beside it.
TEST_F(SavingOnAFullDisk, AnInPlaceSaveThatRunsOutOfRoomLeavesTheOldContent)
{
    restoreStartState();
    storeUniformSamples(5000); // a file larger than the whole disk
    std::string old;
    for (int i = 0; i < 400; ++i)
        old += "the user's old line " + std::to_string(i) + "\r\n";

    struct Case {
        const char* what;
        off_t room; // left free for the copy
        bool touched;
    };
    for (const Case& c : {Case{"room for a copy of the old content", 64 << 10, true},
                          Case{"no room even for the copy", 0, false}}) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(disk))
            fs::remove_all(e.path());
        const fs::path here = disk / "files";
        fs::create_directories(here);
        ASSERT_EQ(chown(here.c_str(), user, group), 0);
        const fs::path target = here / "log.csv";
        ASSERT_NO_FATAL_FAILURE(make(target, old, 0644));
        fs::create_hard_link(target, here / "second name.csv");
        struct stat before {};
        ASSERT_EQ(stat(target.c_str(), &before), 0);
        const auto folderBefore = folderContent(here);
        ASSERT_NO_FATAL_FAILURE(fill(c.room));

        const Outcome out = saveAsUser(target);
        if (!skipped.empty())
            GTEST_SKIP() << skipped;
        ASSERT_FALSE(out.hung);
        EXPECT_FALSE(out.saved);
        EXPECT_NE(out.reason.find(std::generic_category().message(ENOSPC)), std::string::npos) << out.reason;
        const std::string now = readFile(target);
        EXPECT_TRUE(now == old) << "the file holds " << now.size() << " bytes, from \"" << now.substr(0, 40) << "\"";
        struct stat after {};
        ASSERT_EQ(stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_mtim.tv_nsec != before.st_mtim.tv_nsec || after.st_mtim.tv_sec != before.st_mtim.tv_sec,
                  c.touched);
        EXPECT_EQ(folderContent(here), folderBefore);
        EXPECT_TRUE(fs::is_empty(userTemp));
    }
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
