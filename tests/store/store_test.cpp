#include "store/store.h"

#include "meter/meterframe.h"
#include "support/scopedregional.h"

#include <gtest/gtest.h>

namespace {

class Store : public testing::Test {
protected:
    void SetUp() override { restoreStartState(); }
    void TearDown() override { restoreStartState(); }

    // Stores a velocity frame (function 1) or a frame with the given codes.
    std::int32_t store(int function_code, int unit_code, int raw = 1234)
    {
        MeterFrame f{};
        f[8] = std::uint8_t(function_code);
        f[9] = std::uint8_t(unit_code);
        f[10] = std::uint8_t(raw >> 8);
        f[11] = std::uint8_t(raw & 0xFF);
        f[12] = 3;
        FrameReading r = decodeMeterFrame(f);
        return appendSample(r.trh_text, r.unit_text, r.value, r.data_text, "2024-01-05\\13:45:10");
    }

    ScopedRegional point_{"."};
};

TEST_F(Store, StartValues)
{
    EXPECT_EQ(SampleCount, 0);
    EXPECT_EQ(PageFirst, 1);
    EXPECT_EQ(PageLength, 0);
    EXPECT_EQ(YScale, 400);
    EXPECT_FALSE(PageHeld);
    EXPECT_TRUE(MinMaxUnset);
    EXPECT_EQ(PlotPoints[100].sample_no, 0);
}

TEST_F(Store, SetStartValuesLeavesExtremesAndRecords)
{
    store(1, 1);
    varmax = 3;
    MinMaxUnset = false;
    PageFirst = 101;
    PageLength = 5;
    YScale = 10;
    PageHeld = true;
    setStartValues();
    EXPECT_EQ(SampleCount, 0);
    EXPECT_EQ(PageFirst, 1);
    EXPECT_EQ(PageLength, 0);
    EXPECT_EQ(YScale, 400);
    EXPECT_FALSE(PageHeld);
    EXPECT_EQ(varmax, 3);
    EXPECT_FALSE(MinMaxUnset);
    EXPECT_EQ(Samples[1].unit_text, "m/s");
}

TEST_F(Store, AppendFillsTheNextRecord)
{
    EXPECT_EQ(store(1, 1), 1);
    EXPECT_EQ(store(2, 3, 500), 2);
    EXPECT_EQ(SampleCount, 2);
    const SampleRecord& r = Samples[2];
    EXPECT_EQ(r.no, 2);
    EXPECT_EQ(r.unit_text, "CFM");
    EXPECT_DOUBLE_EQ(r.value, 5);
    EXPECT_EQ(r.data_text, "5");
    EXPECT_EQ(r.time_text, "2024-01-05\\13:45:10");
    EXPECT_EQ(r.trh_text, " 0 0%");
}

TEST_F(Store, HoldsCapacityRecordsAllocatedOnce)
{
    SampleRecord* first = &Samples[1];
    for (int i = 1; i <= SampleCapacity; ++i)
        store(1, 1, i % 65536);
    EXPECT_EQ(SampleCount, SampleCapacity);
    EXPECT_EQ(Samples[SampleCapacity].no, SampleCapacity);
    EXPECT_EQ(&Samples[1], first);
    EXPECT_EQ(&Samples[SampleCapacity], first + (SampleCapacity - 1));
}

TEST_F(Store, FrameWithoutUnitKeepsTheSlotsPreviousUnit)
{
    store(1, 2); // km/h into slot 1
    store(1, 6); // knots into slot 2
    SampleCount = 0; // emptied, as "new" does

    store(2, 5); // flow with an unknown unit code: slot 1 keeps km/h
    EXPECT_EQ(Samples[1].unit_text, "km/h");
    store(0, 1); // no function at all: slot 2 keeps knots
    EXPECT_EQ(Samples[2].unit_text, "knots");
    store(2, 5); // slot 3 was never used: empty
    EXPECT_EQ(Samples[3].unit_text, "");
    store(1, 1); // a unit replaces what the slot held
    EXPECT_EQ(Samples[4].unit_text, "m/s");
}

// Unlike the unit, the reception time and the decimals never outlive the
// sample they came with: an append without them clears what the slot held.
TEST_F(Store, AnAppendWritesTheReceptionTimeAndDecimalsOfItsOwn)
{
    appendSample(" 0 0%", std::string("m/s"), 1.2, "1.2", "t", ReceptionTime{1704462310250, -18000}, 2);
    EXPECT_EQ(Samples[1].received, (ReceptionTime{1704462310250, -18000}));
    EXPECT_EQ(Samples[1].decimals, 2);
    SampleCount = 0; // emptied, as "new" does
    appendSample(" 0 0%", std::string("m/s"), 1.2, "1.2", "t");
    EXPECT_FALSE(Samples[1].received);
    EXPECT_EQ(Samples[1].decimals, -1);
}

TEST_F(Store, RestoreStartStateEmptiesRecords)
{
    store(1, 2);
    restoreStartState();
    EXPECT_EQ(Samples[1].unit_text, "");
    EXPECT_EQ(SampleCount, 0);
}

} // namespace
