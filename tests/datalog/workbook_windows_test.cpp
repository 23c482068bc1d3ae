// The Windows workbook writer saving into a folder whose name leaves the
// system's code page, with the temporary folder (TMP, TEMP) named so too,
// as on a PC whose user is called Jürgen and whose documents are in
// "OneDrive - Société …". Run once per locale (Wine takes the code page from
// LANG; BREVANTI_CODE_PAGE names the one it must give), each into its own
// folder (BREVANTI_WORKBOOK_OUT); the test after it reads the workbook back
// with openpyxl on the Linux side.

#include "datalog/workbook.h"

#include "datalog/storefill.h"
#include "datalog/workbookcheck.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string utf8Of(const fs::path& p)
{
    const std::u8string u = p.u8string();
    return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

// libxlsxwriter's temporary files ("tmp." and letters) in a folder.
int temporaries(const fs::path& folder)
{
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        n += e.path().filename().wstring().rfind(L"tmp.", 0) == 0 ? 1 : 0;
    return n;
}

TEST(WideWorkbook, IsWrittenIntoAFolderOfAnyNameAndReadsBack)
{
    const char* codePage = std::getenv("BREVANTI_CODE_PAGE");
    const char* outText = std::getenv("BREVANTI_WORKBOOK_OUT");
    if (!codePage || !outText)
        GTEST_SKIP() << "run by CTest in a chosen locale";
    ASSERT_EQ(GetACP(), unsigned(std::atoi(codePage)));

    const fs::path out = fs::path(outText).make_preferred();
    const fs::path folder = out / fs::path(u8"Prüfung-测试-Ωmega");
    const fs::path temp = out / fs::path(u8"Temp-Jürgen-用户-Ω");
    const fs::path current = out / "current";
    ASSERT_TRUE(fs::is_directory(out)) << out;
    for (const fs::path& f : {folder, temp, current}) {
        fs::remove_all(f);
        ASSERT_TRUE(CreateDirectoryW(f.c_str(), nullptr)) << utf8Of(f);
    }
    // The program's own folder is the current one when the Start menu
    // starts it: no temporary file belongs there.
    ASSERT_TRUE(SetCurrentDirectoryW(current.c_str()));
    ASSERT_EQ(_wputenv_s(L"TMP", temp.c_str()), 0);
    ASSERT_EQ(_wputenv_s(L"TEMP", temp.c_str()), 0);

    restoreStartState();
    storeMixedSamples();
    storeUniformSamples(3000);
    const std::time_t before = std::time(nullptr);
    const WorkbookSamples samples = WorkbookSamples::fromStore();
    int calls = 0, seen = 0, here = 0;
    std::string reason;
    const WorkbookResult result =
        writeWorkbook(utf8Of(folder / "log.xlsx"), samples, &reason, [&](std::int32_t) {
            ++calls;
            seen = std::max(seen, temporaries(folder) + temporaries(temp));
            here = std::max(here, temporaries(current));
            return true;
        });
    ASSERT_EQ(result, WorkbookResult::Written) << reason;
    ASSERT_GT(calls, 0);
    EXPECT_GT(seen, 0) << "the sheet's temporary file is in neither the target's nor the temporary folder";
    EXPECT_EQ(here, 0) << "a temporary file in the current folder";
    writeWorkbookExpectation(folder / "log.xlsx.expected", before);

    std::set<fs::path> left;
    for (const fs::path& f : {folder, temp, current})
        for (const auto& e : fs::directory_iterator(f))
            left.insert(e.path().filename());
    EXPECT_EQ(left, (std::set<fs::path>{"log.xlsx", "log.xlsx.expected"}));
    SetCurrentDirectoryW(out.c_str());
    restoreStartState();
}

} // namespace
