#include "traverse/capture.h"

#include <gtest/gtest.h>

namespace {

using Kind = CaptureEvent::Kind;

MeterReading velocity(std::int32_t no, double value, const char* unit = "m/s", const char* trh = " 20°C 50%")
{
    return {no, value, std::string("VEL"), std::string(unit), trh};
}

MeterReading flow(std::int32_t no, double value)
{
    return {no, value, std::string("FLOW"), std::string("CMM"), " 20°C 50%"};
}

TEST(TraverseCapture, TimedDwellAveragesTheReadingsOfItsTimeAndMovesOn)
{
    TraverseCapture c(3);
    ASSERT_EQ(c.current(), 0);
    ASSERT_TRUE(c.take(100));
    EXPECT_FALSE(c.take(100.5)); // one dwell at a time
    EXPECT_EQ(c.reading(velocity(11, 4.9), 101).kind, Kind::Counted);
    EXPECT_EQ(c.reading(velocity(12, 5.0), 102).kind, Kind::Counted);
    EXPECT_EQ(c.reading(velocity(13, 5.1), 104.9).kind, Kind::Counted);
    EXPECT_NEAR(c.progress(102.5).fraction, 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(c.progress(102.5).stats.mean, 5);
    EXPECT_EQ(c.tick(104.99).kind, Kind::None);
    const CaptureEvent done = c.tick(105);
    EXPECT_EQ(done.kind, Kind::PointDone);
    EXPECT_EQ(done.point, 0);
    EXPECT_EQ(done.message, "");

    const PointResult& p = c.points()[0];
    EXPECT_EQ(p.state, PointState::Taken);
    EXPECT_EQ(p.stats.count, 3);
    EXPECT_DOUBLE_EQ(p.stats.mean, 5);
    EXPECT_DOUBLE_EQ(p.stats.min, 4.9);
    EXPECT_DOUBLE_EQ(p.stats.max, 5.1);
    EXPECT_FALSE(p.unsteady); // spread 0.1 / 5 = 2 %
    EXPECT_EQ(p.samples, (std::vector<std::int32_t>{11, 12, 13}));
    EXPECT_NEAR(*p.temperature_c, 20, 1e-12);
    EXPECT_EQ(c.current(), 1);
    EXPECT_EQ(c.unit(), VelocityUnit::MetresPerSecond);
    EXPECT_FALSE(c.dwelling());
}

TEST(TraverseCapture, AReadingAfterTheDwellsEndEndsItUncounted)
{
    TraverseCapture c(2);
    c.take(0);
    c.reading(velocity(1, 3), 1);
    const CaptureEvent e = c.reading(velocity(2, 99), 5.2);
    EXPECT_EQ(e.kind, Kind::PointDone);
    EXPECT_EQ(c.points()[0].samples, std::vector<std::int32_t>{1});
    EXPECT_DOUBLE_EQ(c.points()[0].stats.mean, 3);
    // Between dwells a reading changes nothing.
    EXPECT_EQ(c.reading(velocity(3, 7), 6).kind, Kind::None);
}

TEST(TraverseCapture, DwellOverANumberOfReadings)
{
    TraverseCapture c(2);
    c.setDwell({DwellSetting::Kind::Readings, 0, 3});
    c.take(0);
    EXPECT_EQ(c.reading(velocity(1, 2), 50).kind, Kind::Counted);
    EXPECT_NEAR(c.progress(50).fraction, 1.0 / 3, 1e-12);
    EXPECT_EQ(c.tick(1000).kind, Kind::None); // no time limit
    EXPECT_EQ(c.reading(velocity(2, 2), 1000).kind, Kind::Counted);
    EXPECT_EQ(c.reading(velocity(3, 2), 1001).kind, Kind::PointDone);
    EXPECT_EQ(c.points()[0].stats.count, 3);
}

TEST(TraverseCapture, AFlowReadingMidDwellStopsItAndTheDwellIsTakenAgain)
{
    TraverseCapture c(2);
    c.take(0);
    c.reading(velocity(1, 4), 1);
    const CaptureEvent e = c.reading(flow(2, 12), 2);
    EXPECT_EQ(e.kind, Kind::Stopped);
    EXPECT_EQ(e.point, 0);
    EXPECT_EQ(e.message, "Point 1 was not taken: the meter sent a flow (FLOW) reading. Only velocity readings count: "
                         "set the meter to velocity (VEL) and take the point again.");
    EXPECT_FALSE(c.dwelling());
    EXPECT_EQ(c.points()[0].state, PointState::Pending);
    EXPECT_EQ(c.current(), 0);
    EXPECT_EQ(c.tick(10).kind, Kind::None);

    // The next dwell starts afresh: the reading before the flow is gone.
    ASSERT_TRUE(c.take(20));
    c.reading(velocity(3, 6), 21);
    c.tick(25);
    EXPECT_EQ(c.points()[0].samples, std::vector<std::int32_t>{3});
}

TEST(TraverseCapture, ReadingsThatAreNoVelocityStopTheDwell)
{
    const struct {
        MeterReading reading;
        const char* message;
    } cases[] = {
        {{1, 4, std::nullopt, std::string("m/s"), ""},
         "Point 1 was not taken: the meter sent a reading that is not a velocity. "
         "Set the meter to velocity (VEL) and take the point again."},
        {{1, 4, std::string("VEL"), std::nullopt, ""},
         "Point 1 was not taken: the meter sent a velocity without a known unit. Take the point again."},
        {velocity(1, 4, "ft/m"),
         "Point 1 was not taken: the meter's unit changed from m/s to ft/m during the dwell. Take the point again."},
    };
    for (const auto& c : cases) {
        TraverseCapture capture(3);
        capture.take(0);
        capture.reading(velocity(0, 4), 0.5);
        const CaptureEvent e = capture.reading(c.reading, 1);
        EXPECT_EQ(e.kind, Kind::Stopped);
        EXPECT_EQ(e.message, c.message);
    }
}

TEST(TraverseCapture, TheTraverseKeepsTheUnitOfItsFirstPoint)
{
    TraverseCapture c(3);
    c.take(0);
    c.reading(velocity(1, 4), 1);
    c.tick(5);
    c.take(10);
    const CaptureEvent e = c.reading(velocity(2, 800, "ft/m"), 11);
    EXPECT_EQ(e.kind, Kind::Stopped);
    EXPECT_EQ(e.message, "Point 2 was not taken: the meter's unit changed from m/s to ft/m. The traverse is in m/s: "
                         "set the meter back to it and take the point again.");
    // Once nothing is taken any more, another unit may start it afresh.
    c.goTo(0);
    c.skip();
    c.take(20);
    c.reading(velocity(3, 800, "ft/m"), 21);
    EXPECT_EQ(c.tick(25).kind, Kind::PointDone);
    EXPECT_EQ(c.unit(), VelocityUnit::FeetPerMinute);
}

TEST(TraverseCapture, ADwellWithoutReadingsTakesNothing)
{
    TraverseCapture c(2);
    c.take(0);
    const CaptureEvent e = c.tick(5);
    EXPECT_EQ(e.kind, Kind::Stopped);
    EXPECT_EQ(e.message,
              "Point 1 was not taken: no reading arrived during the dwell. Is the meter connected and sending?");
    EXPECT_EQ(c.points()[0].state, PointState::Pending);
}

TEST(TraverseCapture, UnsteadyAboveTheLimit)
{
    // 4, 6, 4, 6: mean 5, sd sqrt(4 / 3) = 1.1547, spread 23.1 %.
    for (auto [limit, unsteady] : {std::pair{10.0, true}, std::pair{23.0, true}, std::pair{23.2, false}}) {
        TraverseCapture c(2);
        c.setUnsteadyLimitPercent(limit);
        c.take(0);
        int no = 0;
        for (double v : {4.0, 6.0, 4.0, 6.0})
            c.reading(velocity(++no, v), 1);
        const CaptureEvent e = c.tick(5);
        EXPECT_EQ(c.points()[0].unsteady, unsteady) << limit;
        EXPECT_EQ(e.message.empty(), !unsteady) << limit;
        if (limit == 10.0) {
            EXPECT_EQ(e.message, "Point 1 is unsteady: its readings spread 23 % about their mean (limit 10 %). Redo it?");
        }
    }
}

TEST(TraverseCapture, SkipRedoAndGoBack)
{
    TraverseCapture c(4);
    auto takePoint = [&c](double value, std::int32_t no) {
        c.take(no * 10);
        c.reading(velocity(no, value), no * 10 + 1);
        return c.tick(no * 10 + 5);
    };
    takePoint(3, 1);      // point 1
    EXPECT_TRUE(c.skip()); // point 2 skipped
    EXPECT_EQ(c.points()[1].state, PointState::Skipped);
    EXPECT_EQ(c.current(), 2);
    takePoint(5, 2); // point 3
    EXPECT_EQ(c.lastTaken(), 2);

    // Redo the last: point 3 again, its old result kept until the new dwell ends.
    ASSERT_TRUE(c.redoLast());
    EXPECT_EQ(c.current(), 2);
    EXPECT_EQ(c.points()[2].state, PointState::Taken);
    takePoint(7, 3);
    EXPECT_DOUBLE_EQ(c.points()[2].stats.mean, 7);
    EXPECT_EQ(c.points()[2].samples, std::vector<std::int32_t>{3});
    EXPECT_EQ(c.current(), 3); // on to the next point not done

    // Back to the skipped point: taking it makes it count.
    ASSERT_TRUE(c.goTo(1));
    takePoint(4, 4);
    EXPECT_EQ(c.points()[1].state, PointState::Taken);
    EXPECT_EQ(c.current(), 3);
    takePoint(6, 5);
    EXPECT_TRUE(c.complete());
    EXPECT_FALSE(c.take(100));
    EXPECT_FALSE(c.goTo(4));
    EXPECT_FALSE(c.goTo(-1));

    const TraverseResults r = computeResults(c.points(), {1, VelocityUnit::MetresPerSecond, {}, {}});
    EXPECT_EQ(r.taken, 4);
    EXPECT_DOUBLE_EQ(*r.average, 5); // (3 + 4 + 7 + 6) / 4
}

TEST(TraverseCapture, SkippingDuringADwellDropsItsReadings)
{
    TraverseCapture c(2);
    c.take(0);
    c.reading(velocity(1, 4), 1);
    EXPECT_TRUE(c.skip());
    EXPECT_FALSE(c.dwelling());
    EXPECT_EQ(c.points()[0].state, PointState::Skipped);
    EXPECT_TRUE(c.points()[0].samples.empty());
    EXPECT_EQ(c.current(), 1);
}

TEST(TraverseCapture, TheMeterLostMidDwellKeepsEveryFinishedPoint)
{
    TraverseCapture c(3);
    c.take(0);
    c.reading(velocity(1, 4), 1);
    c.tick(5);
    c.take(10);
    c.reading(velocity(2, 5), 11);
    const CaptureEvent e = c.meterLost();
    EXPECT_EQ(e.kind, Kind::Stopped);
    EXPECT_EQ(e.message, "Point 2 was not taken: the meter is no longer connected. Every finished point is kept.");
    EXPECT_EQ(c.points()[0].state, PointState::Taken);
    EXPECT_EQ(c.points()[1].state, PointState::Pending);
    EXPECT_EQ(c.current(), 1);
    EXPECT_EQ(c.meterLost().kind, Kind::None); // no dwell, nothing to say
}

TEST(TraverseCapture, RestoredPointsContinueAtTheFirstNotDone)
{
    std::vector<PointResult> points(3);
    points[0].state = PointState::Taken;
    points[0].stats.mean = 2;
    points[1].state = PointState::Skipped;
    TraverseCapture c(3);
    c.restore(points, VelocityUnit::Knots);
    EXPECT_EQ(c.current(), 2);
    EXPECT_EQ(c.unit(), VelocityUnit::Knots);
    EXPECT_EQ(c.points()[0].stats.mean, 2);
}

} // namespace
