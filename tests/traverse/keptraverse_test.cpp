// The run's traverses as their file keeps them: read back whole, damage that
// costs only the traverse it hit, and the keeper that writes the file beside
// the journal and goes with it.

#include "traverse/keptraverse.h"
#include "traverse/traversekeeper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

namespace {

PointResult taken(double mean, std::vector<std::int32_t> samples, std::optional<double> temperature = 21.5)
{
    PointResult p;
    p.state = PointState::Taken;
    p.stats = {int(samples.size()), mean, mean - 0.1, mean + 0.1, 0.07, 0.07 / mean};
    p.samples = std::move(samples);
    p.temperature_c = temperature;
    return p;
}

// A round duct half done: a design flow, an elevation, a label that needs
// escaping, a skipped and an unsteady point.
KeptTraverse roundHalfDone()
{
    KeptTraverse t;
    t.setup.section = {Shape::Round, LengthUnit::Inch, 0, 0, 12.5};
    t.setup.choice.method = Method::LogTchebycheff;
    t.setup.choice.points_per_diameter = 6;
    t.setup.choice.diameters = 2;
    t.setup.label = "AHU-2 \\ supply\nBüro 3";
    t.setup.design = DesignFlow{850.5, FlowUnit::CubicFeetPerMinute, 7.5};
    t.setup.ambient.elevation_m = 1609.3;
    t.setup.dwell = {DwellSetting::Kind::Readings, 5, 12};
    t.unit = VelocityUnit::FeetPerMinute;
    t.started_ms = 1765720980123;
    t.points.resize(12);
    t.points[0] = taken(812.25, {3, 4, 5});
    t.points[1].state = PointState::Skipped;
    t.points[2] = taken(0.1 + 0.2, {9}, std::nullopt); // a figure no short text holds exactly
    t.points[2].unsteady = true;
    return t;
}

// A rectangular duct, every point taken.
KeptTraverse rectangleDone()
{
    KeptTraverse t;
    t.setup.section = {Shape::Rectangular, LengthUnit::Millimetre, 600, 400, 0};
    t.setup.ambient.pressure_kpa = 98.7;
    t.unit = VelocityUnit::MetresPerSecond;
    t.started_ms = 1765721000000;
    const std::size_t n = layoutOf(t).points.size();
    for (std::size_t i = 0; i < n; ++i)
        t.points.push_back(taken(4 + 0.01 * double(i), {std::int32_t(100 + i)}));
    return t;
}

TEST(KeptTraverse, EveryFieldReadBack)
{
    const std::vector<KeptTraverse> both = {roundHalfDone(), rectangleDone()};
    ASSERT_EQ(rectangleDone().points.size(), 25u);
    const KeptTraverses read = readTraverseFile(traverseFileBytes(both));
    ASSERT_TRUE(read.readable) << read.problem;
    EXPECT_EQ(read.damaged, 0);
    EXPECT_FALSE(read.cutShort);
    ASSERT_EQ(read.traverses.size(), 2u);
    EXPECT_TRUE(read.traverses[0] == both[0]);
    EXPECT_TRUE(read.traverses[1] == both[1]);
    EXPECT_FALSE(read.traverses[0].finished());
    EXPECT_EQ(nextPointOf(read.traverses[0]), 3);
    EXPECT_TRUE(read.traverses[1].finished());
    // What the reports are built from comes out the same.
    EXPECT_EQ(resultsOf(read.traverses[1]).average, resultsOf(both[1]).average);
    EXPECT_EQ(resultsOf(read.traverses[0]).skipped, 1);

    EXPECT_EQ(readTraverseFile(traverseFileBytes({})).traverses.size(), 0u);
}

TEST(KeptTraverse, DamageCostsOnlyTheTraverseItHit)
{
    const std::string good = traverseFileBytes({roundHalfDone(), rectangleDone()});
    const std::size_t second = good.find("\ntraverse ", 12) + 1;
    ASSERT_NE(second, std::string::npos + 1);
    auto spoilt = [&](std::size_t at, char c) {
        std::string b = good;
        b[at] = c;
        return b;
    };
    // A traverse whose points do not fit its set-up is no traverse either.
    std::string misfit = traverseFileBytes({roundHalfDone()});
    {
        KeptTraverse t = rectangleDone();
        t.points.pop_back();
        misfit += traverseFileBytes({t}).substr(10);
    }
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t kept;
        std::size_t firstKept; // by its started time: 0 round, 1 rectangle
        int damaged;
        bool cutShort;
    } cases[] = {
        {"a byte of the first traverse", spoilt(second - 20, 'x'), 1, 1, 1, false},
        {"the first block's length", spoilt(good.find(' ', 10) + 1, '9'), 1, 1, 1, false},
        {"a byte of the second traverse", spoilt(good.size() - 5, '7'), 1, 0, 1, false},
        {"cut inside the second traverse", good.substr(0, good.size() - 30), 1, 0, 0, true},
        {"cut inside the second's first line", good.substr(0, second + 5), 1, 0, 0, true},
        {"points that do not fit the set-up", misfit, 1, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KeptTraverses read = readTraverseFile(c.bytes);
        ASSERT_TRUE(read.readable);
        EXPECT_EQ(read.damaged, c.damaged);
        EXPECT_EQ(read.cutShort, c.cutShort);
        ASSERT_EQ(read.traverses.size(), c.kept);
        EXPECT_TRUE(read.traverses[0] == (c.firstKept == 0 ? roundHalfDone() : rectangleDone()));
    }
}

TEST(KeptTraverse, NoTraverseFileIsSaidSo)
{
    const KeptTraverses other = readTraverseFile("BRVTRAV 2\ntraverse 0 0\n");
    EXPECT_FALSE(other.readable);
    EXPECT_EQ(other.problem, "it was written by another version of Brevanti");
    const KeptTraverses junk = readTraverseFile(std::string("BRVJRNL\0", 8));
    EXPECT_FALSE(junk.readable);
    EXPECT_EQ(junk.problem, "it is no file of traverses");
}

TEST(KeptTraverse, ListText)
{
    KeptTraverse t = roundHalfDone();
    t.setup.label = "Duct 4";
    const std::string text = traverseListText(t);
    EXPECT_NE(text.find("  Duct 4: 3 of 12 points, "), std::string::npos) << text;
    EXPECT_NE(text.find(" ft/m (unfinished)"), std::string::npos) << text;
    EXPECT_EQ(traverseListText(rectangleDone()).find("(unfinished)"), std::string::npos);
}

class Keeper : public testing::Test {
protected:
    void SetUp() override
    {
        std::random_device r;
        folder_ = fs::temp_directory_path() / ("brevanti-traverse-keep-test-" + std::to_string(r()));
        fs::create_directories(folder_);
        journal_ = (folder_ / "journal-20261214-190000-42-0.brj").string();
    }
    void TearDown() override
    {
        endRunTraverses(false);
        fs::remove_all(folder_);
    }
    static void touch(const std::string& path, const std::string& bytes = "x")
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path folder_;
    std::string journal_;
};

TEST_F(Keeper, NamedAfterTheJournal)
{
    EXPECT_EQ(traverseFileFor("/d/journal-1-2-3.brj"), "/d/journal-1-2-3.brt");
    EXPECT_EQ(traverseFileFor("/d/unheld-journal-1@host.brj"), "/d/unheld-journal-1@host.brt");
}

TEST_F(Keeper, WritesTheLatestListAndGoesWithTheJournal)
{
    const std::string path = traverseFileFor(journal_);
    {
        TraverseKeeper keeper(path);
        keeper.keep({roundHalfDone()});
        keeper.keep({roundHalfDone(), rectangleDone()});
        keeper.settle();
        EXPECT_FALSE(keeper.failure());
        const std::optional<KeptTraverses> read = readTraverseFileAt(path);
        ASSERT_TRUE(read);
        ASSERT_EQ(read->traverses.size(), 2u);
        EXPECT_TRUE(read->traverses[1] == rectangleDone());
        EXPECT_FALSE(fs::exists(path + ".tmp"));
        keeper.keep({rectangleDone()});
        keeper.finish(false); // the journal is kept: so is the list, the last one given
    }
    ASSERT_EQ(readTraverseFileAt(path)->traverses.size(), 1u);
    {
        TraverseKeeper keeper(path);
        keeper.keep({});
        keeper.finish(true); // the journal goes
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(readTraverseFileAt(path));
}

TEST_F(Keeper, TakesOverOtherFilesOnceItsOwnIsOnTheDisk)
{
    const std::string left = (folder_ / "journal-1-1-1.brt").string();
    touch(left);
    const std::string path = traverseFileFor(journal_);
    TraverseKeeper keeper(path);
    keeper.keep({rectangleDone()}, {left});
    keeper.settle();
    EXPECT_FALSE(fs::exists(left));
    EXPECT_EQ(readTraverseFileAt(path)->traverses.size(), 1u);
}

TEST_F(Keeper, AFailedWriteIsToldAndLeavesTheOldFile)
{
    const std::string path = traverseFileFor(journal_);
    TraverseKeeper keeper(path);
    keeper.keep({rectangleDone()});
    keeper.settle();
    // A folder in the temporary file's place: it cannot be written.
    fs::create_directory(path + ".tmp");
    keeper.keep({roundHalfDone(), rectangleDone()});
    keeper.settle();
    ASSERT_TRUE(keeper.failure());
    EXPECT_NE(keeper.failure()->find(path), std::string::npos);
    ASSERT_EQ(readTraverseFileAt(path)->traverses.size(), 1u);
    fs::remove(path + ".tmp");
    keeper.keep({roundHalfDone(), rectangleDone()});
    keeper.settle();
    EXPECT_FALSE(keeper.failure());
    EXPECT_EQ(readTraverseFileAt(path)->traverses.size(), 2u);
}

TEST_F(Keeper, MovedRemovedAndLeftWithoutAJournal)
{
    const std::string other = (folder_ / "journal-20261214-190500-43-0.brj").string();
    touch(traverseFileFor(journal_), traverseFileBytes({rectangleDone()}));
    std::string reason;
    ASSERT_TRUE(moveTraverseFile(journal_, other, &reason)) << reason;
    EXPECT_FALSE(fs::exists(traverseFileFor(journal_)));
    EXPECT_EQ(readTraverseFileAt(traverseFileFor(other))->traverses.size(), 1u);
    EXPECT_TRUE(moveTraverseFile(journal_, other, &reason)); // none to move

    // Only a traverse file whose journal is gone is nobody's.
    touch(other);
    touch(journal_);
    touch((folder_ / "journal-1-1-1.brt").string());
    touch((folder_ / "journal-1-1-1.brt.tmp").string());
    EXPECT_EQ(orphanTraverseFiles(folder_.string()), std::vector<std::string>{(folder_ / "journal-1-1-1.brt").string()});

    touch(traverseFileFor(other) + ".tmp");
    removeTraverseFile(other);
    EXPECT_FALSE(fs::exists(traverseFileFor(other)));
    EXPECT_FALSE(fs::exists(traverseFileFor(other) + ".tmp"));
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(Keeper, TheRunsListFollowsTheRunsJournal)
{
    runTraverses().traverses = {roundHalfDone()};
    startRunTraverses(journal_);
    runTraverses().traverses.push_back(rectangleDone());
    keepRunTraverses();
    ASSERT_TRUE(runTraverseKeeper());
    runTraverseKeeper()->settle();
    EXPECT_EQ(readTraverseFileAt(traverseFileFor(journal_))->traverses.size(), 2u);
    endRunTraverses(true);
    EXPECT_TRUE(runTraverses().traverses.empty());
    EXPECT_FALSE(fs::exists(traverseFileFor(journal_)));

    // Without a journal the list lives in memory only.
    startRunTraverses({});
    runTraverses().traverses = {rectangleDone()};
    keepRunTraverses();
    EXPECT_FALSE(runTraverseKeeper());
}

} // namespace

namespace {

TEST_F(Keeper, LeftTraversesAreReadAndDamageIsKeptAside)
{
    const std::string good = (folder_ / "journal-1-1-1.brt").string();
    const std::string damaged = (folder_ / "journal-2-2-2.brt").string();
    const std::string unreadable = (folder_ / "journal-3-3-3.brt").string();
    touch(good, traverseFileBytes({rectangleDone()}));
    const std::string bytes = traverseFileBytes({roundHalfDone(), rectangleDone()});
    touch(damaged, bytes.substr(0, bytes.size() - 3)); // the second cut short
    touch(damaged + ".damaged"); // an earlier start's copy of other bytes
    touch(unreadable, "BRVTRAV 9\n");
    const LeftTraverses left = readLeftTraverses({good, damaged, unreadable, (folder_ / "none.brt").string()});
    ASSERT_EQ(left.traverses.size(), 2u);
    EXPECT_TRUE(left.traverses[0] == rectangleDone());
    EXPECT_TRUE(left.traverses[1] == roundHalfDone());
    EXPECT_EQ(left.read, (std::vector<std::string>{good, damaged}));
    // The damaged file whole beside it, under a name no search reads.
    EXPECT_EQ(contents(damaged + ".damaged-2"), bytes.substr(0, bytes.size() - 3));
    EXPECT_EQ(contents(damaged + ".damaged"), "x");
    EXPECT_FALSE(fs::exists(unreadable));
    EXPECT_EQ(contents(unreadable + ".unreadable"), "BRVTRAV 9\n");
    EXPECT_EQ(orphanTraverseFiles(folder_.string()), (std::vector<std::string>{good, damaged}));
}

} // namespace
