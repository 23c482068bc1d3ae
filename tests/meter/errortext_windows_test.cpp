// The system's words for a failure as the user's Windows has them, whatever
// its language and code page. Wine takes both from the locale it is started
// in (LANG); each run names the code page its locale must give
// (BREVANTI_CODE_PAGE) and whether its words leave plain ASCII
// (BREVANTI_WORDS_NOT_ASCII), so a locale Wine does not know cannot pass for
// another and the run shows what a narrow decoding would garble.

#include "meter/portdiscovery.h"
#include "platform/text/systemerror.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// FormatMessageW's own words in UTF-8, the line break and a closing full stop
// left off.
std::string wideWords(DWORD code)
{
    wchar_t text[1024] = L"";
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                        0, text, 1024, nullptr);
    std::string utf8(std::size_t(length) * 3, '\0');
    utf8.resize(std::size_t(
        WideCharToMultiByte(CP_UTF8, 0, text, int(length), utf8.data(), int(utf8.size()), nullptr, nullptr)));
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' '))
        utf8.pop_back();
    return utf8;
}

bool plainAscii(const std::string& text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

class ErrorWords : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* codePage = std::getenv("BREVANTI_CODE_PAGE");
        if (!codePage)
            GTEST_SKIP() << "run by CTest in a chosen locale";
        ASSERT_EQ(GetACP(), unsigned(std::atoi(codePage)));
        const char* notAscii = std::getenv("BREVANTI_WORDS_NOT_ASCII");
        wantNotAscii_ = notAscii && std::string(notAscii) == "1";
    }
    bool wantNotAscii_ = false;
};

TEST_F(ErrorWords, AreTheSystemsWideWordsInUtf8)
{
    bool someNotAscii = false;
    for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_DISK_FULL}) {
        const std::string words = wideWords(code);
        std::printf("[ figure ] code page %u, error %lu: %s\n", GetACP(), code, words.c_str());
        ASSERT_FALSE(words.empty()) << code;
        EXPECT_EQ(systemErrorText(code), words) << code;
        someNotAscii = someNotAscii || !plainAscii(words);
    }
    EXPECT_EQ(someNotAscii, wantNotAscii_) << "the run cannot tell a narrow decoding";
}

// "port error!" shows the probe's reason after the port's name: a name that
// is no device, and one the system refuses (a folder, as a port another
// program holds).
TEST_F(ErrorWords, ThePortProbeGivesThemAfterThePortsName)
{
    char dir[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof dir, dir), 0u);
    const std::string missing = std::string(dir) + "brevanti-no-such-port";
    DeleteFileA(missing.c_str());
    const std::string folder = std::string(dir) + "brevanti-folder-port";
    CreateDirectoryA(folder.c_str(), nullptr);
    struct Case {
        std::string name;
        DWORD code;
        std::string hint;
    };
    for (const Case& c : {Case{missing, ERROR_FILE_NOT_FOUND, ""},
                          Case{folder, ERROR_ACCESS_DENIED, "\nAnother program may be using the port."}}) {
        SCOPED_TRACE(c.name);
        std::string words = wideWords(c.code);
        if (!words.empty() && words.back() == '.')
            words.pop_back();
        std::string reason;
        EXPECT_FALSE(probePort(c.name, reason));
        EXPECT_EQ(reason, c.name + ": " + words + c.hint);
    }
    RemoveDirectoryA(folder.c_str());
}

} // namespace
