#include "platform/text/systemerror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The system's own words, not the C library's for a number that happens to
// be the same, and no line break at the end.
TEST(SystemError, NamesTheSystemsCodeInItsOwnWords)
{
    struct Case {
        unsigned long code;
        const char* word;
    };
#ifdef _WIN32
    const Case cases[] = {
        {ERROR_ACCESS_DENIED, "denied"},
        {ERROR_DISK_FULL, "disk"},
        {ERROR_PATH_NOT_FOUND, "path"},
        {ERROR_FILE_NOT_FOUND, "file"},
    };
#else
    const Case cases[] = {
        {EACCES, "permission denied"},
        {ENOSPC, "no space"},
        {ENOENT, "no such file"},
    };
#endif
    for (const Case& c : cases) {
        const std::string text = systemErrorText(c.code);
        EXPECT_NE(lower(text).find(c.word), std::string::npos) << c.code << ": " << text;
        EXPECT_EQ(lower(text).find("unknown error"), std::string::npos) << c.code << ": " << text;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << c.code << ": " << text;
#ifdef _WIN32
        // What the C library says for the same number is another error.
        EXPECT_NE(text, std::strerror(int(c.code))) << c.code;
#endif
    }
}

} // namespace
