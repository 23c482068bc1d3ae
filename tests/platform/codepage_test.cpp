#include "platform/codepage.h"

#include <gtest/gtest.h>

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
