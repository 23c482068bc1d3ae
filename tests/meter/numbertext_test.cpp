/*
 * Tests the two number-to-text functions. numberText writes its decimal separator from the
 * program's own setting, which ScopedRegional sets for a scope. numberTextWithPoint always writes
 * a point. The cases check fixed values, every reading a frame can carry, and a C library numeric
 * locale that uses a comma.
 */
#include "meter/numbertext.h"

#include "support/commalocale.h"
#include "support/scopedregional.h"

#include <gtest/gtest.h>

#include <charconv>

namespace {

// A value with its expected text under the point setting and under the comma setting.
struct Case {
    double x;
    const char* point;
    const char* comma;
};

class NumberText : public testing::TestWithParam<Case> {};

TEST_P(NumberText, PointAndCommaSettings)
{
    {
        ScopedRegional point(".");
        EXPECT_EQ(numberText(GetParam().x), GetParam().point);
        EXPECT_EQ(numberTextWithPoint(GetParam().x), GetParam().point);
    }
    ScopedRegional comma(",");
    EXPECT_EQ(numberText(GetParam().x), GetParam().comma);
    // Under the comma setting this still gives the point text.
    EXPECT_EQ(numberTextWithPoint(GetParam().x), GetParam().point);
}

// 15 significant digits are kept: 1.0 / 3 gives "0.333333333333333", and 9.999999999999998 rounds
// to "10". 123456789012345 stays plain, while 1e15 becomes "1E+15". Names come from the index,
// because gtest parameter names allow only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rule, NumberText,
    testing::Values(Case{0, "0", "0"}, Case{-0.0, "0", "0"}, Case{12.34, "12.34", "12,34"},
                    Case{100, "100", "100"}, Case{65535, "65535", "65535"}, Case{0.5, "0.5", "0,5"},
                    Case{0.001, "0.001", "0,001"}, Case{-10, "-10", "-10"}, Case{-2.5, "-2.5", "-2,5"},
                    Case{107.625, "107.625", "107,625"}, Case{1234567, "1234567", "1234567"},
                    Case{0.1 + 0.2, "0.3", "0,3"}, Case{1.0 / 3, "0.333333333333333", "0,333333333333333"},
                    Case{1e20, "1E+20", "1E+20"}, Case{1.5e-7, "1.5E-07", "1,5E-07"},
                    Case{0.0001, "0.0001", "0,0001"}, Case{123456789012345.0, "123456789012345", "123456789012345"},
                    Case{1e15, "1E+15", "1E+15"}, Case{2.0 / 3, "0.666666666666667", "0,666666666666667"},
                    Case{9.999999999999998, "10", "10"}, Case{-1234.5678, "-1234.5678", "-1234,5678"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Every main reading a frame can carry (a 16-bit number over 1, 10, 100 or
// 1000) against the shortest plain decimal that reads back as the same
// double, which std::to_chars gives in fixed notation.
TEST(NumberTextOfReadings, EveryReadingIsItsShortestDecimalForm)
{
    for (int divisor : {1, 10, 100, 1000})
        for (int raw = 0; raw <= 65535; ++raw) {
            // For example, raw 65535 over divisor 1000 gives 65.535, and the expected text is
            // "65.535".
            const double x = double(raw) / divisor;
            char expected[64];
            // The buffer has no terminating null, so the string is built from the range up to
            // `ptr`.
            const auto end = std::to_chars(expected, expected + sizeof expected, x, std::chars_format::fixed).ptr;
            ASSERT_EQ(numberTextWithPoint(x), std::string(expected, end)) << raw << " / " << divisor;
        }
}

// Qt sets the C library's numeric locale from the environment at start; the
// number texts must not follow it, only the program's own separator setting.
TEST(NumberTextUnderCommaCLocale, DigitsAndSeparatorIgnoreTheCLibrary)
{
    CommaNumericLocale comma;
    // The test is skipped when no comma C locale can be made active, and `why()` gives the reason.
    if (!comma.active())
        GTEST_SKIP() << comma.why();
    const Case cases[] = {{12.34, "12.34", "12,34"}, {0.001, "0.001", "0,001"}, {65.535, "65.535", "65,535"},
                          {-2.5, "-2.5", "-2,5"}, {1.0 / 3, "0.333333333333333", "0,333333333333333"},
                          {1.5e-7, "1.5E-07", "1,5E-07"}, {100, "100", "100"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        EXPECT_EQ(numberTextWithPoint(c.x), c.point);
        {
            ScopedRegional point(".");
            EXPECT_EQ(numberText(c.x), c.point);
        }
        ScopedRegional separator(",");
        EXPECT_EQ(numberText(c.x), c.comma);
    }
}

} // namespace
