#include "platform/files/savefile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include "platform/text/systemerror.h"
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
        names.insert(utf8Of(e.path().filename()));
    return names;
}

class SaveLayer : public testing::Test {
protected:
    void SetUp() override
    {
        std::random_device r;
        folder = fs::temp_directory_path() / ("brevanti-savefile-" + std::to_string(r()));
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // A file as a save that never ended leaves it, last written `age` ago.
    void leave(const std::string& name, std::chrono::minutes age, bool directory = false)
    {
        const fs::path p = folder / pathFromUtf8(name);
        if (directory)
            fs::create_directory(p);
        else
            std::ofstream(p, std::ios::binary) << "left by " << name;
#ifdef _WIN32
        // The C library cannot date a folder on Windows: the system can.
        if (directory) {
            const HANDLE h = CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            FILETIME now;
            GetSystemTimeAsFileTime(&now);
            ULARGE_INTEGER t{};
            t.LowPart = now.dwLowDateTime;
            t.HighPart = now.dwHighDateTime;
            t.QuadPart -= ULONGLONG(age.count()) * 60 * 10000000; // in 100 ns
            FILETIME then{t.LowPart, t.HighPart};
            EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &then));
            CloseHandle(h);
            return;
        }
#endif
        fs::last_write_time(p, fs::file_time_type::clock::now() - age);
    }

    fs::path folder;
};

using Save = bool (*)(const std::string& path, std::string* reason);

bool saveContent(const std::string& path, std::string* reason)
{
    return writeFileContent(path, "new content", reason);
}

bool saveProduced(const std::string& path, std::string* reason)
{
    const ProduceResult r = writeProducedFile(
        path, "a test file",
        [](const fs::path& temp, std::string&) {
            std::ofstream(temp, std::ios::binary) << "new content";
            return ProduceResult::Written;
        },
        reason);
    return r == ProduceResult::Written;
}

// A crash in the middle of a save leaves its temporary file; a crash in the
// middle of a file rewritten in place leaves the copy of the old content.
// The next save into the folder removes the temporary files, and the next
// save of that file, once it is on the disk, the copies of its old content:
// only those no save can still be busy with (untouched for ten minutes), and
// only names a save of this program makes.
TEST_F(SaveLayer, TheNextSaveRemovesWhatSavesThatNeverEndedLeft)
{
    using std::chrono::minutes;
    struct Case {
        const char* what;
        Save save;
        bool secondName; // then the layer rewrites the file in place
    };
    for (const Case& c : {Case{"content written by the layer", saveContent, false},
                          Case{"content written in place", saveContent, true},
                          Case{"a file written by a library", saveProduced, false}}) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(folder))
            fs::remove_all(e.path());
        leave("log.csv", minutes(60));
        if (c.secondName)
            fs::create_hard_link(folder / "log.csv", folder / "second.csv");
        leave(".~a1b2c3", minutes(60));
        leave(".~zz9900", minutes(60 * 24 * 30));
        leave("log.csv.brevanti-old", minutes(60));
        leave("log.csv.brevanti-old-3", minutes(60));
        // Kept: a save may be busy with them, or they are not a save's.
        leave(".~d4e5f6", minutes(1));
        leave("log.csv.brevanti-old-2", minutes(1));
        leave(".~Q1W2E3", minutes(60));
        leave(".~a1b2c3d", minutes(60));
        leave(".~lock.log.csv#", minutes(60));
        leave(".~g7h8i9", minutes(60), true);
        leave("other.csv.brevanti-old", minutes(60));
        leave("log.csv.brevanti-old-x", minutes(60));

        std::string reason;
        ASSERT_TRUE(c.save(utf8Of(folder / "log.csv"), &reason)) << reason;
        EXPECT_EQ(readFile(folder / "log.csv"), "new content");
        std::set<std::string> kept{"log.csv", ".~d4e5f6", "log.csv.brevanti-old-2", ".~Q1W2E3", ".~a1b2c3d",
                                   ".~lock.log.csv#", ".~g7h8i9", "other.csv.brevanti-old", "log.csv.brevanti-old-x"};
        if (c.secondName) {
            kept.insert("second.csv");
            EXPECT_EQ(readFile(folder / "second.csv"), "new content");
        }
        EXPECT_EQ(folderContent(folder), kept);
    }
}

// A save that fails leaves the copies of the old content where they are:
// the file may still hold what an interrupted save cut short.
TEST_F(SaveLayer, AFailedSaveKeepsTheCopiesOfTheOldContent)
{
    leave("log.csv", std::chrono::minutes(60));
    leave("log.csv.brevanti-old", std::chrono::minutes(60));
    std::string reason;
    const ProduceResult r = writeProducedFile(
        utf8Of(folder / "log.csv"), "a test file",
        [](const fs::path&, std::string& why) {
            why = "the library failed";
            return ProduceResult::Failed;
        },
        &reason);
    EXPECT_EQ(r, ProduceResult::Failed);
    EXPECT_EQ(reason, "the library failed");
    EXPECT_EQ(folderContent(folder), (std::set<std::string>{"log.csv", "log.csv.brevanti-old"}));
}

#ifdef _WIN32
// A file with a second name is rewritten in place; while another program
// holds it open without sharing (Excel does), the save is refused in the
// system's words, not the C runtime's "Permission denied", which would
// send the user looking at the file's rights.
TEST_F(SaveLayer, AFileAnotherProgramHoldsOpenIsRefusedInTheSystemsWords)
{
    leave("log.csv", std::chrono::minutes(60));
    fs::create_hard_link(folder / "log.csv", folder / "second.csv");
    const HANDLE held =
        CreateFileW((folder / "log.csv").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::string reason;
    const bool saved = saveContent(utf8Of(folder / "log.csv"), &reason);
    CloseHandle(held);
    EXPECT_FALSE(saved);
    EXPECT_NE(reason.find(systemErrorText(ERROR_SHARING_VIOLATION)), std::string::npos) << reason;
    EXPECT_EQ(reason.find("Permission denied"), std::string::npos) << reason;
    EXPECT_EQ(readFile(folder / "log.csv"), "left by log.csv");
    EXPECT_EQ(folderContent(folder), (std::set<std::string>{"log.csv", "second.csv"}));
}
#endif

} // namespace
