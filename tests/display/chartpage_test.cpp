#include "display/chartpage.h"

#include "storefill.h"
#include "support/scopedregional.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

enum class Op { First, Previous, Next, Last, Follow };

bool run(Op op)
{
    switch (op) {
    case Op::First: return moveToFirstPage();
    case Op::Previous: return moveToPreviousPage();
    case Op::Next: return moveToNextPage();
    case Op::Last: return moveToLastPage();
    case Op::Follow: return moveWithNewestSample();
    }
    return false;
}

// Stores the samples one by one, following the newest page as reception does.
void receive(int count)
{
    for (int i = 0; i < count; ++i) {
        storeCount(1);
        moveWithNewestSample();
    }
}

struct PageCase {
    const char* name;
    int samples;
    std::vector<Op> before; // moves made before the one under test
    Op op;
    bool moved;
    int first, length;
    bool held;
};

class PageMoves : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageMoves, GuardAndArithmetic)
{
    const PageCase& c = GetParam();
    restoreStartState();
    receive(c.samples);
    for (Op op : c.before)
        run(op);
    EXPECT_EQ(run(c.op), c.moved);
    EXPECT_EQ(PageFirst, c.first);
    EXPECT_EQ(PageLength, c.length);
    EXPECT_EQ(PageHeld, c.held);
}

using enum Op;
INSTANTIATE_TEST_SUITE_P(
    Cases, PageMoves,
    ::testing::Values(
        // An empty store: nothing moves, the start page stays.
        PageCase{"EmptyFirst", 0, {}, First, false, 1, 0, false},
        PageCase{"EmptyPrevious", 0, {}, Previous, false, 1, 0, false},
        PageCase{"EmptyNext", 0, {}, Next, false, 1, 0, false},
        PageCase{"EmptyLast", 0, {}, Last, false, 1, 0, false},
        // Everything on one page: only the last page moves.
        PageCase{"FullPageFollowed", 100, {}, Follow, true, 1, 100, false},
        PageCase{"FullPageFirst", 100, {}, First, false, 1, 100, false},
        PageCase{"FullPagePrevious", 100, {}, Previous, false, 1, 100, false},
        PageCase{"FullPageNext", 100, {}, Next, false, 1, 100, false},
        PageCase{"FullPageLast", 100, {}, Last, true, 1, 100, false},
        // 101: the newest page holds sample 101 alone.
        PageCase{"OneOverFollowed", 101, {}, Follow, true, 101, 1, false},
        PageCase{"OneOverFirst", 101, {}, First, true, 1, 100, true},
        PageCase{"OneOverPrevious", 101, {}, Previous, true, 1, 100, true},
        PageCase{"OneOverNextOnNewest", 101, {}, Next, false, 101, 1, false},
        PageCase{"OneOverNextFromFirstFollowsAgain", 101, {First}, Next, true, 101, 1, false},
        PageCase{"OneOverPreviousOnFirst", 101, {First}, Previous, false, 1, 100, true},
        // 201: never more than 100 on a page.
        PageCase{"TwoOverNextFromFirstStaysHeld", 201, {First}, Next, true, 101, 100, true},
        PageCase{"TwoOverSecondNextFollows", 201, {First, Next}, Next, true, 201, 1, false},
        // 250: the worked example.
        PageCase{"HalfFollowed", 250, {}, Follow, true, 201, 50, false},
        PageCase{"HalfFirst", 250, {}, First, true, 1, 100, true},
        PageCase{"HalfPreviousFromNewest", 250, {}, Previous, true, 101, 100, true},
        PageCase{"HalfNextOnNewest", 250, {}, Next, false, 201, 50, false},
        PageCase{"HalfNextFromFirst", 250, {First}, Next, true, 101, 100, true},
        PageCase{"HalfSecondNextFollows", 250, {First, Next}, Next, true, 201, 50, false},
        PageCase{"HalfLastFromFirst", 250, {First}, Last, true, 201, 50, false},
        PageCase{"HalfHeldIgnoresNewest", 250, {First}, Follow, false, 1, 100, true},
        // A short newest page: back to the full page before it.
        PageCase{"PreviousFromShortPage", 223, {}, Previous, true, 101, 100, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageMoves, HeldPageStaysWhileSamplesArriveUntilLast)
{
    restoreStartState();
    receive(250);
    ASSERT_TRUE(moveToFirstPage());
    receive(60); // 310 stored, the page does not move
    EXPECT_EQ(PageFirst, 1);
    EXPECT_EQ(PageLength, 100);
    EXPECT_TRUE(moveToLastPage());
    EXPECT_EQ(PageFirst, 301);
    EXPECT_EQ(PageLength, 10);
}

TEST(PageMoves, ClearedStoreRefusesEveryMoveUntilTheNextSample)
{
    restoreStartState();
    receive(350); // the page shows 301..350
    SampleCount = 0; // the store is emptied; the page globals stay
    PageHeld = false;
    for (Op op : {First, Previous, Next, Last, Follow}) {
        EXPECT_FALSE(run(op));
        EXPECT_EQ(PageFirst, 301);
        EXPECT_EQ(PageLength, 50);
    }
    receive(1);
    EXPECT_EQ(PageFirst, 1);
    EXPECT_EQ(PageLength, 1);
}

TEST(PageCaptions, NominalRangeOfThePage)
{
    ScopedRegional regional(",");
    restoreStartState();
    EXPECT_EQ(pageCaptions(), (std::array<std::string, 3>{"1", "50", "100"}));
    receive(101);
    EXPECT_EQ(pageCaptions(), (std::array<std::string, 3>{"101", "150", "200"}));
    receive(149);
    EXPECT_EQ(pageCaptions(), (std::array<std::string, 3>{"201", "250", "300"}));
}

} // namespace
