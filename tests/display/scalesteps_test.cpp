#include "display/scalesteps.h"

#include "support/scopedregional.h"

#include <gtest/gtest.h>

namespace {

struct Row {
    const char* text;
    int scale;
    std::array<std::string, 8> captions;
};

TEST(LiveScale, TableOfTheNineValuesAndAnyOtherText)
{
    ScopedRegional regional(".");
    const Row rows[] = {
        {"4000", 4000, {"4000", "3000", "2000", "1000", "-1000", "-2000", "-3000", "-4000"}},
        {"2000", 2000, {"2000", "1500", "1000", "500", "-500", "-1000", "-1500", "-2000"}},
        {"1000", 1000, {"1000", "750", "500", "250", "-250", "-500", "-750", "-1000"}},
        {"400", 400, {"400", "300", "200", "100", "-100", "-200", "-300", "-400"}},
        {"200", 200, {"200", "150", "100", "50", "-50", "-100", "-150", "-200"}},
        {"100", 100, {"100", "75", "50", "25", "-25", "-50", "-75", "-100"}},
        {"40", 40, {"40", "30", "20", "10", "-10", "-20", "-30", "-40"}},
        {"20", 20, {"20", "15", "10", "5", "-5", "-10", "-15", "-20"}},
        {"10", 10, {"10", "7.5", "5", "2.5", "-2.5", "-5", "-7.5", "-10"}},
        // Exact comparison: everything else is the 400 row.
        {"50", 400, {"400", "300", "200", "100", "-100", "-200", "-300", "-400"}},
        {"", 400, {"400", "300", "200", "100", "-100", "-200", "-300", "-400"}},
        {" 40", 400, {"400", "300", "200", "100", "-100", "-200", "-300", "-400"}},
        {"40.0", 400, {"400", "300", "200", "100", "-100", "-200", "-300", "-400"}},
    };
    for (const Row& r : rows) {
        const LiveScale s = liveScale(r.text);
        EXPECT_EQ(s.full_scale, r.scale) << '"' << r.text << '"';
        EXPECT_EQ(s.captions, r.captions) << '"' << r.text << '"';
    }
}

TEST(LiveScale, CaptionsUseTheUsersDecimalSeparator)
{
    ScopedRegional regional(",");
    EXPECT_EQ(liveScale("10").captions,
              (std::array<std::string, 8>{"10", "7,5", "5", "2,5", "-2,5", "-5", "-7,5", "-10"}));
}

TEST(ScaleStepButtons, NextValueEachWayNothingAtTheEnds)
{
    struct Step {
        const char* text;
        std::optional<std::string> smaller, larger;
    };
    const Step steps[] = {
        {"4000", "2000", std::nullopt}, {"2000", "1000", "4000"}, {"1000", "400", "2000"},
        {"400", "200", "1000"},         {"200", "100", "400"},    {"100", "40", "200"},
        {"40", "20", "100"},            {"20", "10", "40"},       {"10", std::nullopt, "20"},
        {"50", "50", "50"}, // not a list value: kept as typed
        {"", "", ""},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(smallerScaleText(s.text), s.smaller) << s.text;
        EXPECT_EQ(largerScaleText(s.text), s.larger) << s.text;
    }
}

} // namespace
