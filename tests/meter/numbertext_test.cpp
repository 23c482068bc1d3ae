#include "meter/numbertext.h"

#include "support/scopedregional.h"

#include <gtest/gtest.h>

namespace {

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
    EXPECT_EQ(numberTextWithPoint(GetParam().x), GetParam().point);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, NumberText,
    testing::Values(Case{0, "0", "0"}, Case{-0.0, "0", "0"}, Case{12.34, "12.34", "12,34"},
                    Case{100, "100", "100"}, Case{65535, "65535", "65535"}, Case{0.5, "0.5", "0,5"},
                    Case{0.001, "0.001", "0,001"}, Case{-10, "-10", "-10"}, Case{-2.5, "-2.5", "-2,5"},
                    Case{107.625, "107.625", "107,625"}, Case{1234567, "1234567", "1234567"},
                    Case{0.1 + 0.2, "0.3", "0,3"}, Case{1.0 / 3, "0.333333333333333", "0,333333333333333"},
                    Case{1e20, "1E+20", "1E+20"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

} // namespace
