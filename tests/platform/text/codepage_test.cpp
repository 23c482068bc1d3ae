#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

TEST(Windows1252, DegreeSignIsOneByte)
{
    EXPECT_EQ(toWindows1252("DP25.3\u00B0C 45.5%"), std::string("DP25.3\xB0" "C 45.5%"));
}

TEST(Windows1252, MapsTheHighRangeAndReplacesTheRest)
{
    EXPECT_EQ(toWindows1252("\u20AC\u2013\u0178"), std::string("\x80\x96\x9F"));
    EXPECT_EQ(toWindows1252("a\u0100b\u4E2Dc"), "a?b?c");  // not in the code page
    EXPECT_EQ(toWindows1252("x\xC3"), "x?");             // truncated sequence
    EXPECT_EQ(toWindows1252("\xFF" "A"), "?A");          // not UTF-8 at all
    EXPECT_EQ(toWindows1252("plain ASCII\\"), "plain ASCII\\");
}

TEST(Windows1252, ReadsBackWhatItWrote)
{
    const std::string text = "C:\\Mess\u00FCng\\25\u00B0C \u20AC\u2013\u0178 plain";
    EXPECT_EQ(fromWindows1252(toWindows1252(text)), text);
    EXPECT_EQ(fromWindows1252(std::string("\x81\x8D", 2)), "\uFFFD\uFFFD"); // holes in the code page
}

} // namespace

namespace {

// Windows refuses a default character for these code pages; Wine does not,
// so only the arguments show that the conversion would work on Windows.
TEST(NarrowingArguments, NoDefaultCharacterWhereWindowsRefusesOne)
{
    for (unsigned codePage : {65001u, 65000u, 42u, 50220u, 50225u, 50229u, 52936u, 54936u, 57002u, 57011u}) {
        const NarrowingArguments a = narrowingArguments(codePage);
        EXPECT_EQ(a.defaultChar, nullptr) << codePage;
        EXPECT_EQ(a.flags, 0u) << codePage;
    }
    for (unsigned codePage : {1252u, 1250u, 1251u, 874u, 932u, 936u, 949u, 950u, 437u, 50219u, 57001u, 57012u}) {
        const NarrowingArguments a = narrowingArguments(codePage);
        ASSERT_NE(a.defaultChar, nullptr) << codePage;
        EXPECT_STREQ(a.defaultChar, "?") << codePage;
        EXPECT_EQ(a.flags, 0u) << codePage;
    }
}

#ifdef _WIN32
// The system's conversion, but refusing what Windows refuses (Wine accepts
// it): flags or a default character with UTF-8. Counts its calls and the
// refused ones.
int calls = 0;
int refused = 0;
int asWindows(unsigned codePage, unsigned long flags, const wchar_t* wide, int wideLength, char* out, int outSize,
              const char* defaultChar, int* usedDefaultChar)
{
    ++calls;
    if (codePage == CP_UTF8 && (flags != 0 || defaultChar != nullptr || usedDefaultChar != nullptr)) {
        ++refused;
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return WideCharToMultiByte(codePage, flags, wide, wideLength, out, outSize, defaultChar,
                               reinterpret_cast<BOOL*>(usedDefaultChar));
}

int failing(unsigned, unsigned long, const wchar_t*, int, char*, int, const char*, int*)
{
    ++calls;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

class AnsiConversion : public testing::Test {
protected:
    void SetUp() override { calls = refused = 0; }
    void TearDown() override { setAnsiConversion(0, nullptr); }
};

// What the meter's texts become in the code pages a Windows system may have:
// the degree sign is a character of all of them; a character the code page
// lacks becomes '?'.
TEST_F(AnsiConversion, EachSystemCodePageGetsItsOwnBytes)
{
    struct Case {
        unsigned codePage;
        const char* text;
        std::string bytes;
    };
    const Case cases[] = {
        {65001, "DP25.3\u00B0C 45.5%", "DP25.3\xC2\xB0" "C 45.5%"},
        {65001, " 70.2\u00B0F \u4E2D\u0416", " 70.2\xC2\xB0" "F \xE4\xB8\xAD\xD0\x96"},
        {1252, "DP25.3\u00B0C 45.5%", "DP25.3\xB0" "C 45.5%"},
        {1252, "\u00B0F \u4E2D", "\xB0" "F ?"},
        {1251, " 70.2\u00B0F \u0416", " 70.2\xB0" "F \xC6"},
        {1251, "\u00B0C \u4E2D", "\xB0" "C ?"},
        {932, "DP25.3\u00B0C \u4E2D", "DP25.3\x81\x8B" "C \x92\x86"},
    };
    for (const Case& c : cases) {
        setAnsiConversion(c.codePage, asWindows);
        EXPECT_EQ(toAnsiCodePage(c.text), c.bytes) << c.codePage << " " << c.text;
        std::string appended = "x";
        EXPECT_TRUE(appendAnsiCodePage(appended, c.text));
        EXPECT_EQ(appended, "x" + c.bytes) << c.codePage;
        std::string room(std::string(c.text).size(), '\0');
        char* end = writeAnsiCodePage(room.data(), c.text);
        ASSERT_NE(end, nullptr) << c.codePage;
        EXPECT_EQ(std::string(room.data(), end), c.bytes) << c.codePage;
    }
    EXPECT_GT(calls, 0);
    EXPECT_EQ(refused, 0);
}

TEST_F(AnsiConversion, AFailedConversionIsNoTextAtAll)
{
    setAnsiConversion(1252, failing);
    EXPECT_EQ(toAnsiCodePage("25.3\u00B0C"), std::nullopt);
    std::string out = "kept";
    EXPECT_FALSE(appendAnsiCodePage(out, "25.3\u00B0C"));
    EXPECT_EQ(out, "kept");
    char room[16];
    EXPECT_EQ(writeAnsiCodePage(room, "25.3\u00B0C"), nullptr);
    EXPECT_GT(calls, 0);
    // Plain ASCII needs no conversion, so it cannot fail.
    EXPECT_EQ(toAnsiCodePage(""), std::string());
    EXPECT_TRUE(appendAnsiCodePage(out, " m/s"));
    EXPECT_EQ(out, "kept m/s");
}
#endif

} // namespace
