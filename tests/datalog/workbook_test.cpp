#include "datalog/workbook.h"

#include "datalog/storefill.h"
#include "datalog/workbookcheck.h"
#include "support/commalocale.h"
#include "support/scopedregional.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>

#ifndef _WIN32
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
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

std::set<std::string> folderContent(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

struct Reading {
    int status = -1;
    std::string output;
};

// readworkbook.py's verdict on the workbook against the store as it is now.
Reading readBack(const fs::path& book, std::time_t after)
{
    const fs::path expected = book.parent_path() / (book.filename().string() + ".expected");
    writeWorkbookExpectation(expected, after);
    const std::string command = "/usr/bin/python3 '" BREVANTI_READ_WORKBOOK "' '" + book.string() + "' '" +
                                expected.string() + "' 2>&1";
    Reading r;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p))
            r.output += buffer;
        r.status = pclose(p);
    }
    fs::remove(expected);
    return r;
}

class Workbook : public testing::Test {
protected:
    void SetUp() override
    {
        restoreStartState();
        folder = fs::temp_directory_path()
               / ("brevanti-workbook-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
#ifndef _WIN32
        umount2((folder / "disk").c_str(), MNT_DETACH); // left mounted by a run that was killed
#endif
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
#ifndef _WIN32
        umount2((folder / "disk").c_str(), MNT_DETACH);
#endif
        fs::remove_all(folder);
        restoreStartState();
    }

    fs::path folder;
};

TEST(ShownDecimals, CountsTheDigitsAfterTheReadingsSeparator)
{
    struct Case {
        const char* text;
        int decimals;
    };
    for (const Case& c : {Case{"12.34", 2}, Case{"12,34", 2}, Case{"0.001", 3}, Case{"65535", 0}, Case{"-5", 0},
                          Case{"-0.5", 1}, Case{"", 0}, Case{"1.50", 2}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shownDecimals(c.text), c.decimals);
    }
}

// Every cell, the headings, the frozen row, the autofilter, the chart's
// series and the properties, read back by openpyxl. The C library's numbers
// with a decimal comma (as Qt sets them under such regional settings) must
// not reach the workbook's XML.
TEST_F(Workbook, ReadsBackAsTheStoreUnderPointAndCommaSettings)
{
    struct Case {
        const char* what;
        bool comma;
        void (*fill)();
    };
    for (const Case& c : {Case{"mixed store, point", false, &storeMixedSamples},
                          Case{"mixed store, comma", true, &storeMixedSamples},
                          Case{"one unit, comma", true, [] { storeUniformSamples(1500); }}}) {
        SCOPED_TRACE(c.what);
        restoreStartState();
        ScopedRegional regional(c.comma ? "," : ".");
        std::optional<CommaNumericLocale> cLibrary;
        if (c.comma) {
            cLibrary.emplace();
            if (!cLibrary->active())
                GTEST_SKIP() << cLibrary->why();
        }
        c.fill();
        const fs::path book = folder / "log.xlsx";
        const std::time_t before = std::time(nullptr);
        std::string reason;
        ASSERT_EQ(writeWorkbook(book.string(), WorkbookSamples::fromStore(), &reason), WorkbookResult::Written)
            << reason;
        cLibrary.reset();
        const Reading r = readBack(book, before);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(folderContent(folder), std::set<std::string>{"log.xlsx"});
    }
}

// A log as a spreadsheet user has it: its time texts in day.month.year
// order, which sort neither across days nor across the turn of a year,
// readings of two units in turns, a temperature of each kind and unit under
// a decimal comma. The dates read back are real ones, in the samples' order;
// each unit is a series of its own. A log whose first samples came back from
// an older journal, without their times, has empty date cells there and is
// charted over the samples' numbers.
TEST_F(Workbook, ReadsBackDatesNumbersAndASeriesPerUnit)
{
    // 2026-12-31 23:59:54 on a clock an hour east of UTC.
    constexpr std::int64_t Start = 1798757994000;
    struct Case {
        const char* what;
        int untimed; // the first samples, from an older journal
    };
    for (const Case& c : {Case{"across the new year in two units", 0}, Case{"after an older journal's samples", 3}}) {
        SCOPED_TRACE(c.what);
        restoreStartState();
        ScopedRegional regional(",");
        const char* const trh[] = {"DP25,3\xC2\xB0" "C 45,5%", " 70\xC2\xB0" "F 38,1%", "WB-10,5\xC2\xB0" "C 0%",
                                   " 0 0%"};
        for (int i = 0; i < 12; ++i) {
            const bool flow = i >= 4 && i < 8;
            const double value = flow ? 120 + i : 1.2 + i / 10.0;
            const int second = (54 + i) % 60;
            const std::string time = (i < 6 ? "31.12.26\\23:59:" : "01.01.27\\00:00:0") + std::to_string(second);
            std::optional<ReceptionTime> received;
            if (i >= c.untimed)
                received = ReceptionTime{Start + i * 1000 + 250, 3600};
            appendSample(trh[i % 4], std::string(flow ? "CMM" : "m/s"), value, numberText(value), time, received,
                         i < c.untimed ? -1 : flow ? 0 : 2);
        }
        const fs::path book = folder / "log.xlsx";
        const std::time_t before = std::time(nullptr);
        std::string reason;
        ASSERT_EQ(writeWorkbook(book.string(), WorkbookSamples::fromStore(), &reason), WorkbookResult::Written)
            << reason;
        const Reading r = readBack(book, before);
        EXPECT_EQ(r.status, 0) << r.output;
    }
}

TEST_F(Workbook, AFullStoreReadsBack)
{
    storeUniformSamples(SampleCapacity);
    const fs::path book = folder / "full.xlsx";
    const std::time_t before = std::time(nullptr);
    std::string reason;
    ASSERT_EQ(writeWorkbook(book.string(), WorkbookSamples::fromStore(), &reason), WorkbookResult::Written) << reason;
    std::cout << "[ figure ] a full store's workbook: " << fs::file_size(book) << " bytes\n";
    const Reading r = readBack(book, before);
    EXPECT_EQ(r.status, 0) << r.output;
}

// The copy it is written from stays as it was when the store changes.
TEST_F(Workbook, IsWrittenFromTheCopyWhateverTheStoreDoesMeanwhile)
{
    storeMixedSamples();
    const WorkbookSamples copy = WorkbookSamples::fromStore();
    const fs::path expectedBefore = folder / "before";
    writeWorkbookExpectation(expectedBefore);
    restoreStartState();
    storeUniformSamples(7);
    ASSERT_EQ(writeWorkbook((folder / "log.xlsx").string(), copy), WorkbookResult::Written);
    restoreStartState();
    storeMixedSamples();
    const Reading r = readBack(folder / "log.xlsx", std::time(nullptr) - 60);
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(Workbook, ReplacesAnOldFileWhole)
{
    storeMixedSamples();
    const fs::path book = folder / "log.xlsx";
    { std::ofstream(book, std::ios::binary) << std::string(300000, 'x'); }
    ASSERT_EQ(writeWorkbook(book.string(), WorkbookSamples::fromStore()), WorkbookResult::Written);
    const Reading r = readBack(book, std::time(nullptr) - 60);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(folderContent(folder), std::set<std::string>{"log.xlsx"});
}

// Stopped part-way (the progress's Cancel): nothing of it is left and the
// old file stays.
TEST_F(Workbook, AStoppedWriteLeavesTheOldFile)
{
    storeUniformSamples(3000);
    const fs::path book = folder / "log.xlsx";
    { std::ofstream(book, std::ios::binary) << "old book"; }
    std::int32_t last = -1;
    const auto result = writeWorkbook(book.string(), WorkbookSamples::fromStore(), nullptr, [&](std::int32_t done) {
        last = done;
        return done < 1000;
    });
    EXPECT_EQ(result, WorkbookResult::Stopped);
    EXPECT_EQ(last, 1000);
    EXPECT_EQ(readFile(book), "old book");
    EXPECT_EQ(folderContent(folder), std::set<std::string>{"log.xlsx"});
}

// Cancel after the last row, while the workbook is packed or put on the
// disk: the old file stays, as for a Cancel among the rows.
TEST_F(Workbook, ACancelAfterTheLastRowStillKeepsTheOldFile)
{
    storeUniformSamples(3000);
    const fs::path book = folder / "log.xlsx";
    for (const bool whilePacking : {true, false}) {
        SCOPED_TRACE(whilePacking ? "while packing" : "while the file goes to the disk");
        { std::ofstream(book, std::ios::binary) << "old book"; }
        std::atomic<bool> cancelled{false};
        int lastRowsReported = 0;
        setFileLayerHook([&](FileStep step, const fs::path& file, std::size_t) {
            if (!whilePacking && step == FileStep::Flush && file.parent_path() == folder)
                cancelled = true;
        });
        const auto result = writeWorkbook(book.string(), WorkbookSamples::fromStore(), nullptr, [&](std::int32_t done) {
            // The user clicks once every row is reported written.
            if (whilePacking && done == SampleCount && ++lastRowsReported > 1)
                cancelled = true;
            return !cancelled;
        });
        setFileLayerHook(nullptr);
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(result, WorkbookResult::Stopped);
        EXPECT_TRUE(readFile(book) == "old book") << "the old file was replaced";
        EXPECT_EQ(folderContent(folder), std::set<std::string>{"log.xlsx"});
    }
}

TEST_F(Workbook, ATargetThatCannotBeWrittenIsReportedWithItsReason)
{
    storeMixedSamples();
    fs::create_directories(folder / "a folder.xlsx");
    struct Case {
        const char* what;
        fs::path target;
        std::string reason;
    };
    for (const Case& c : {Case{"no such folder", folder / "missing" / "log.xlsx",
                               std::generic_category().message(ENOENT)},
                          Case{"a folder", folder / "a folder.xlsx", std::generic_category().message(EISDIR)}}) {
        SCOPED_TRACE(c.what);
        std::string reason;
        EXPECT_EQ(writeWorkbook(c.target.string(), WorkbookSamples::fromStore(), &reason), WorkbookResult::Failed);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(folderContent(folder), std::set<std::string>{"a folder.xlsx"});
    }
}

#ifndef _WIN32
// A small filesystem of its own, filled up: the workbook does not fit, the
// save fails with the system's reason, and the old file is as it was.
TEST_F(Workbook, AFullDiskFailsTheSaveAndKeepsTheOldFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small filesystem needs root";
    const fs::path disk = folder / "disk";
    fs::create_directories(disk);
    if (mount("brevanti-test", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a small filesystem here: " << std::strerror(errno);
    storeUniformSamples(20000); // a workbook far larger than the disk
    const fs::path book = disk / "log.xlsx";
    { std::ofstream(book, std::ios::binary) << "old book"; }
    {
        const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        ASSERT_EQ(errno, ENOSPC);
        close(fd);
    }
    std::string reason;
    EXPECT_EQ(writeWorkbook(book.string(), WorkbookSamples::fromStore(), &reason), WorkbookResult::Failed);
    EXPECT_NE(reason.find(std::generic_category().message(ENOSPC)), std::string::npos) << reason;
    EXPECT_EQ(readFile(book), "old book");
    EXPECT_EQ(folderContent(disk), (std::set<std::string>{"filler", "log.xlsx"}));
}
#endif

#ifndef _WIN32
// What a workbook written in a child process answered: the child may change
// its limits and its view of the file systems without touching the tests'.
struct ChildWrite {
    bool ran = false;
    WorkbookResult result = WorkbookResult::Failed;
    std::string reason; // or why the child could not set up what it was to
};
ChildWrite writeInChild(const fs::path& book, const std::function<std::string()>& setUp)
{
    const WorkbookSamples samples = WorkbookSamples::fromStore();
    int answer[2];
    if (pipe(answer) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        const std::string unready = setUp();
        std::string reason;
        char code = 'x';
        if (unready.empty()) {
            const WorkbookResult r = writeWorkbook(book.string(), samples, &reason);
            code = r == WorkbookResult::Written ? 'w' : r == WorkbookResult::Stopped ? 's' : 'f';
        } else {
            reason = unready;
        }
        const std::string message = code + reason;
        if (write(answer[1], message.data(), message.size()) < 0) {
        }
        _exit(0);
    }
    close(answer[1]);
    std::string got;
    char buffer[512];
    for (ssize_t n; (n = read(answer[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, std::size_t(n));
    close(answer[0]);
    waitpid(child, nullptr, 0);
    ChildWrite out;
    if (got.empty() || got[0] == 'x') {
        out.reason = got.empty() ? "the child ended without a word" : got.substr(1);
        return out;
    }
    out.ran = true;
    out.result = got[0] == 'w' ? WorkbookResult::Written : got[0] == 's' ? WorkbookResult::Stopped
                                                                         : WorkbookResult::Failed;
    out.reason = got.substr(1);
    return out;
}

// Takes every block of the file system at folder.
std::string fillUp(const fs::path& folder)
{
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::string("cannot fill ") + folder.string() + ": " + std::strerror(errno);
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    const int error = errno;
    close(fd);
    return error == ENOSPC ? std::string() : "filling did not end in a full disk";
}

// The system's temporary folder full (a small file system over /tmp, seen
// by the writing child only) while the workbook's own folder has room: the
// rows waited in a temporary file there, whose failed writes libxlsxwriter
// never saw, and the workbook came out cut short yet "written". Its rows now
// wait beside the workbook.
TEST_F(Workbook, AFullTemporaryFolderElsewhereDoesNotCutTheWorkbook)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a file system of the child's own needs root";
    // Outside /tmp, which the child covers.
    const fs::path here = fs::current_path() / "brevanti-workbook-full-temp";
    fs::remove_all(here);
    fs::create_directories(here);
    storeUniformSamples(20000); // a sheet far larger than the temporary folder
    const fs::path book = here / "log.xlsx";
    { std::ofstream(book, std::ios::binary) << "old book"; }
    const std::time_t before = std::time(nullptr);
    const ChildWrite w = writeInChild(book, [] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("no mount namespace of its own: ") + std::strerror(errno);
        if (mount("brevanti-test", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=1777") != 0)
            return std::string("cannot mount a small /tmp: ") + std::strerror(errno);
        return fillUp("/tmp");
    });
    if (!w.ran)
        GTEST_SKIP() << w.reason;
    ASSERT_EQ(w.result, WorkbookResult::Written) << w.reason;
    const Reading r = readBack(book, before);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(folderContent(here), std::set<std::string>{"log.xlsx"});
    fs::remove_all(here);
}

// A file size limit that the rows' temporary file runs into while the
// packed workbook would fit: libxlsxwriter closes a package whose sheet is
// cut mid-row and answers that all went well. The package is read back
// before it replaces anything: the save fails and the old file stays.
TEST_F(Workbook, AWorkbookCutShortByTheSystemIsRefusedAndTheOldFileKept)
{
    storeUniformSamples(20000);
    const fs::path book = folder / "log.xlsx";
    { std::ofstream(book, std::ios::binary) << "old book"; }
    const ChildWrite w = writeInChild(book, [] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{rlim_t(1) << 20, rlim_t(1) << 20};
        return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? std::string() : std::string("no file size limit");
    });
    ASSERT_TRUE(w.ran) << w.reason;
    EXPECT_EQ(w.result, WorkbookResult::Failed);
    EXPECT_NE(w.reason.find("incomplete"), std::string::npos) << w.reason;
    EXPECT_TRUE(readFile(book) == "old book") << "the old file was replaced";
    EXPECT_EQ(folderContent(folder), std::set<std::string>{"log.xlsx"});
}
#endif

} // namespace
