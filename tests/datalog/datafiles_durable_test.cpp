// A saved report or workbook counts as saved only once its folder entry is
// on the disk:
// the folder's flush is watched (and made to fail) by wrapping fsync for this
// test program (-Wl,--wrap=fsync).

#include "datalog/datafiles.h"
#include "datalog/storefill.h"
#include "datalog/workbook.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
// When set, every directory flush through the wrapper below fails with EIO and never reaches the
// real fsync.
bool folderFlushFails = false;
int folderFlushes = 0;
ino_t flushedFolder = 0;
// Holds 0 when nothing exists under the watched name at the moment of the flush.
ino_t fileAtFlush = 0; // the saved file's inode under its name at the folder's flush
fs::path watched;
} // namespace

extern "C" int __real_fsync(int fd);
// The --wrap link option sends each fsync call here. Flushes of ordinary files pass straight
// through; only directory flushes are counted and can be made to fail.
extern "C" int __wrap_fsync(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ++folderFlushes;
        flushedFolder = st.st_ino;
        struct stat named {};
        // The inode is read at the moment of the flush, so the test can tell whether the new file
        // already held its name when the folder reached the disk.
        fileAtFlush = stat(watched.c_str(), &named) == 0 ? named.st_ino : 0;
        if (folderFlushFails) {
            errno = EIO;
            return -1;
        }
    }
    return __real_fsync(fd);
}

namespace {

TEST(DurableSave, TheReportIsSavedOnlyOnceItsNameIsOnTheDisk)
{
    std::random_device r;
    // The random suffix keeps runs that share one temporary folder apart.
    const fs::path folder = fs::temp_directory_path() / ("brevanti-durable-test-" + std::to_string(r()));
    fs::create_directories(folder);
    SampleCount = 0;
    storeUniformSamples(3);

    using Save = std::function<bool(const fs::path&, std::string*)>;
    const Save report = [](const fs::path& p, std::string* reason) {
        return writeTextReport(p.string(), "Brevanti Data Report", reason);
    };
    const Save workbook = [](const fs::path& p, std::string* reason) {
        return writeWorkbook(p.string(), WorkbookSamples::fromStore(), reason) == WorkbookResult::Written;
    };
    struct Case {
        const char* what;
        const char* name;
        const Save* save;
        bool oldFile;
        bool flushFails;
    };
    const Case cases[] = {
        {"a new report", "report.txt", &report, false, false},
        {"a report replaced", "report.txt", &report, true, false},
        {"a report whose folder cannot be flushed", "report.txt", &report, true, true},
        {"a new workbook", "log.xlsx", &workbook, false, false},
        {"a workbook replaced", "log.xlsx", &workbook, true, false},
        {"a workbook whose folder cannot be flushed", "log.xlsx", &workbook, true, true},
    };
    for (const Case& c : cases) {
        watched = folder / c.name;
        // An old file under the name makes the save a replacement; removing it makes the save
        // create a new file.
        if (c.oldFile)
            std::ofstream(watched) << "old";
        else
            fs::remove(watched);
        folderFlushes = 0;
        flushedFolder = fileAtFlush = 0;
        // The flag is cleared right after the save, so only the save's own directory flushes fail.
        folderFlushFails = c.flushFails;
        std::string reason;
        const bool saved = (*c.save)(watched, &reason);
        folderFlushFails = false;

        struct stat dir {}, file {};
        ASSERT_EQ(stat(folder.c_str(), &dir), 0);
        // Even when the folder flush fails, the file must still be present under its name.
        ASSERT_EQ(stat(watched.c_str(), &file), 0);
        EXPECT_EQ(saved, !c.flushFails) << c.what << ": " << reason;
        // The folder was flushed with the new file under its name.
        EXPECT_GE(folderFlushes, 1) << c.what;
        EXPECT_EQ(flushedFolder, dir.st_ino) << c.what;
        // Equal inodes mean that the folder was flushed after the saved file took its name, not
        // while the old file or no file held it.
        EXPECT_EQ(fileAtFlush, file.st_ino) << c.what;
        if (c.flushFails) {
            EXPECT_NE(reason.find("on the disk"), std::string::npos) << c.what << ": " << reason;
        }
    }
    SampleCount = 0;
    fs::remove_all(folder);
}

} // namespace
