// The text report and the CSV file as the Windows program writes them in the
// system's code page, which Wine takes from the locale it is started in. Run
// once per locale, with BREVANTI_CODE_PAGE naming the code page that locale
// must give, so a locale Wine does not know cannot pass as another.

#include "datalog/datafiles.h"

#include "datalog/storefill.h"
#include "support/scopedregional.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <windows.h>

namespace fs = std::filesystem;

namespace {

// One code page's exact bytes for the text report and the CSV file of the same three samples; the
// test uses the entry whose codePage equals the system's.
struct Expected {
    unsigned codePage;
    std::string report;
    std::string csv;
};

// The degree sign is in every one of them; the Japanese morning mark of a
// time format only in 932 and UTF-8. Print zones count the columns a
// fixed-pitch viewer shows: a double-byte character takes two, a UTF-8
// character one.
const Expected expectations[] = {
    {65001,
     "Brevanti Data Logger        2024-01-05    13:45:10\r\n"
     "\r\n"
     " 1            DP25.3\xC2\xB0" "C 45.5%              12.34         m/s           2024-01-05\\13:45:10\r\n"
     " 2             70.2\xC2\xB0" "F 38.1% 0.5           ft/m          2024-01-05\\13:45:11\r\n"
     " 3            WB-10\xC2\xB0" "C 0%    3             CMM           2024-01-05\\\xE5\x8D\x88\xE5\x89\x8D 10:00:00\r\n",
     "\"NO.\",\"T&RH\",\"DATA\",\"UNIT\",\"TIME\"\r\n"
     "1,\"DP25.3\xC2\xB0" "C 45.5%\",12.34,\"m/s\",\"2024-01-05\\13:45:10\"\r\n"
     "2,\" 70.2\xC2\xB0" "F 38.1%\",0.5,\"ft/m\",\"2024-01-05\\13:45:11\"\r\n"
     "3,\"WB-10\xC2\xB0" "C 0%\",3,\"CMM\",\"2024-01-05\\\xE5\x8D\x88\xE5\x89\x8D 10:00:00\"\r\n"},
    {1252,
     "Brevanti Data Logger        2024-01-05    13:45:10\r\n"
     "\r\n"
     " 1            DP25.3\xB0" "C 45.5%              12.34         m/s           2024-01-05\\13:45:10\r\n"
     " 2             70.2\xB0" "F 38.1% 0.5           ft/m          2024-01-05\\13:45:11\r\n"
     " 3            WB-10\xB0" "C 0%    3             CMM           2024-01-05\\?? 10:00:00\r\n",
     "\"NO.\",\"T&RH\",\"DATA\",\"UNIT\",\"TIME\"\r\n"
     "1,\"DP25.3\xB0" "C 45.5%\",12.34,\"m/s\",\"2024-01-05\\13:45:10\"\r\n"
     "2,\" 70.2\xB0" "F 38.1%\",0.5,\"ft/m\",\"2024-01-05\\13:45:11\"\r\n"
     "3,\"WB-10\xB0" "C 0%\",3,\"CMM\",\"2024-01-05\\?? 10:00:00\"\r\n"},
    {1251,
     "Brevanti Data Logger        2024-01-05    13:45:10\r\n"
     "\r\n"
     " 1            DP25.3\xB0" "C 45.5%              12.34         m/s           2024-01-05\\13:45:10\r\n"
     " 2             70.2\xB0" "F 38.1% 0.5           ft/m          2024-01-05\\13:45:11\r\n"
     " 3            WB-10\xB0" "C 0%    3             CMM           2024-01-05\\?? 10:00:00\r\n",
     "\"NO.\",\"T&RH\",\"DATA\",\"UNIT\",\"TIME\"\r\n"
     "1,\"DP25.3\xB0" "C 45.5%\",12.34,\"m/s\",\"2024-01-05\\13:45:10\"\r\n"
     "2,\" 70.2\xB0" "F 38.1%\",0.5,\"ft/m\",\"2024-01-05\\13:45:11\"\r\n"
     "3,\"WB-10\xB0" "C 0%\",3,\"CMM\",\"2024-01-05\\?? 10:00:00\"\r\n"},
    {932,
     "Brevanti Data Logger        2024-01-05    13:45:10\r\n"
     "\r\n"
     " 1            DP25.3\x81\x8B" "C 45.5%             12.34         m/s           2024-01-05\\13:45:10\r\n"
     " 2             70.2\x81\x8B" "F 38.1%              0.5           ft/m          2024-01-05\\13:45:11\r\n"
     " 3            WB-10\x81\x8B" "C 0%   3             CMM           2024-01-05\\\x8C\xDF\x91" "O 10:00:00\r\n",
     "\"NO.\",\"T&RH\",\"DATA\",\"UNIT\",\"TIME\"\r\n"
     "1,\"DP25.3\x81\x8B" "C 45.5%\",12.34,\"m/s\",\"2024-01-05\\13:45:10\"\r\n"
     "2,\" 70.2\x81\x8B" "F 38.1%\",0.5,\"ft/m\",\"2024-01-05\\13:45:11\"\r\n"
     "3,\"WB-10\x81\x8B" "C 0%\",3,\"CMM\",\"2024-01-05\\\x8C\xDF\x91" "O 10:00:00\"\r\n"},
};

std::string readFile(const fs::path& p)
{
    // Read in binary so the CRLF line ends and every byte reach the comparison exactly as written.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SystemCodePage, ReportAndCsvHoldTheCodePagesBytes)
{
    // The run must name its code page, and the system must report that same one, so a locale that
    // falls back to another code page fails instead of being checked against the wrong entry.
    const char* wanted = std::getenv("BREVANTI_CODE_PAGE");
    ASSERT_NE(wanted, nullptr) << "BREVANTI_CODE_PAGE names the code page the locale must give";
    ASSERT_EQ(GetACP(), unsigned(std::atoi(wanted))) << "the system code page of this run";
    // With no entry for the system's code page the test stops here instead of comparing against
    // nothing.
    const Expected* expected = nullptr;
    for (const Expected& e : expectations)
        if (e.codePage == GetACP())
            expected = &e;
    ASSERT_NE(expected, nullptr) << "no expectation for code page " << GetACP();

    // There is no fixture here, so the store is reset by hand before filling it and again at the
    // end.
    restoreStartState();
    // The report's first line carries this date and time after the title, as the expectations
    // show.
    ScopedRegional point(".", "2024-01-05", "13:45:10");
    // The characters given as universal character names are where the entries' bytes differ, and
    // in 932 also the column spacing around them.
    storeSamples({{"DP25.3\u00B0" "C 45.5%", "m/s", 12.34, "2024-01-05\\13:45:10"},
                  {" 70.2\u00B0" "F 38.1%", "ft/m", 0.5, "2024-01-05\\13:45:11"},
                  {"WB-10\u00B0" "C 0%", "CMM", 3, "2024-01-05\\\u5348\u524D 10:00:00"}});
    // One folder per code page under the temporary path, emptied first so a file left by an
    // earlier run is never read back.
    const fs::path folder = fs::temp_directory_path() / ("brevanti-codepage-" + std::to_string(GetACP()));
    fs::remove_all(folder);
    fs::create_directories(folder);

    std::string reason;
    // The writer's reason is shown with the failed assertion.
    ASSERT_TRUE(writeTextReport((folder / "log.txt").string(), "Brevanti Data Logger", &reason)) << reason;
    ASSERT_TRUE(writeCsvFile((folder / "log.csv").string(), &reason)) << reason;
    // Whole files are compared byte for byte, header row and line ends included.
    EXPECT_EQ(readFile(folder / "log.txt"), expected->report);
    EXPECT_EQ(readFile(folder / "log.csv"), expected->csv);
    // The folder and the store are cleared for the next run.
    fs::remove_all(folder);
    restoreStartState();
}

} // namespace
