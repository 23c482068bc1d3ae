#include "metersim/meterstream.h"

#include "meter/meterframe.h"
#include "support/scopedregional.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using metersim::Burst;
using metersim::ByteMs;
using metersim::FaultOptions;
using metersim::Pattern;
using metersim::Reading;
using metersim::ReadingOptions;
using metersim::ReadingSource;
using metersim::StreamPlan;
using metersim::TempKind;

FrameReading decoded(const Reading& r)
{
    const metersim::Frame f = metersim::encodeFrame(r);
    MeterFrame m;
    std::copy(f.begin(), f.end(), m.begin());
    return decodeMeterFrame(m);
}

// What the simulator sends is what the program reads back.
TEST(MeterSimulator, FramesDecodeToTheReadingSent)
{
    ScopedRegional point(".");
    struct Case {
        Reading reading;
        const char* trh;
        const char* function;
        const char* unit;
        double value;
    };
    const Case cases[] = {
        {{12.34, 2, 1, 1, TempKind::DewPoint, false, 25.3, 45.5}, "DP25.3°C 45.5%", "VEL", "m/s", 12.34},
        {{1200, 0, 2, 3, TempKind::Plain, false, 22, 50}, " 22°C 50%", "FLOW", "CFM", 1200},
        {{3.5, 3, 1, 6, TempKind::WetBulb, true, -4.2, 9.9}, "WB-4.2°F 9.9%", "VEL", "knots", 3.5},
        {{0.05, 1, 2, 2, TempKind::Plain, false, 0, 0}, " 0°C 0%", "FLOW", "CMM", 0.1},
        {{700, 2, 1, 2, TempKind::Plain, false, 20, 100}, " 20°C 100%", "VEL", "km/h", 655.35}, // beyond 16 bits
    };
    for (const Case& c : cases) {
        const FrameReading r = decoded(c.reading);
        EXPECT_EQ(r.trh_text, c.trh);
        EXPECT_EQ(r.function_label, c.function);
        EXPECT_EQ(r.unit_text, c.unit);
        EXPECT_DOUBLE_EQ(r.value, c.value);
    }
}

TEST(MeterSimulator, UnitNames)
{
    struct Case {
        const char* name;
        int function_code, unit_code;
    };
    for (Case c : {Case{"m/s", 1, 1}, Case{"ft/m", 1, 4}, Case{"knots", 1, 6}, Case{"CMS", 2, 1}, Case{"CFM", 2, 3}}) {
        int f = 0, u = 0;
        EXPECT_TRUE(metersim::unitCodes(c.name, f, u)) << c.name;
        EXPECT_EQ(f, c.function_code) << c.name;
        EXPECT_EQ(u, c.unit_code) << c.name;
    }
    int f = 0, u = 0;
    EXPECT_FALSE(metersim::unitCodes("mph", f, u));
}

TEST(MeterSimulator, DewPointAndWetBulbOfKnownAir)
{
    EXPECT_NEAR(metersim::dewPoint(25, 50), 13.9, 0.2);
    EXPECT_NEAR(metersim::dewPoint(20, 100), 20, 0.1);
    EXPECT_NEAR(metersim::wetBulb(20, 50), 13.7, 0.3);
    EXPECT_NEAR(metersim::wetBulb(25, 50), 18.0, 0.3);
}

std::vector<double> values(ReadingOptions o, int n)
{
    ReadingSource source(o);
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
        v.push_back(source.next().value);
    return v;
}

TEST(MeterSimulator, SteadyAndRampReadings)
{
    ReadingOptions steady;
    steady.pattern = Pattern::Steady;
    steady.value = 7.25;
    EXPECT_EQ(values(steady, 3), (std::vector<double>{7.25, 7.25, 7.25}));

    ReadingOptions ramp;
    ramp.pattern = Pattern::Ramp;
    ramp.value = 1;
    ramp.step = 1;
    ramp.top = 4;
    EXPECT_EQ(values(ramp, 9), (std::vector<double>{1, 2, 3, 4, 1, 2, 3, 4, 1}));
}

TEST(MeterSimulator, DriftWandersNearItsCentreAndRepeatsWithItsSeed)
{
    ReadingOptions drift;
    drift.pattern = Pattern::Drift;
    drift.value = 5;
    drift.noise = 0.2;
    const std::vector<double> v = values(drift, 2000);
    EXPECT_EQ(v, values(drift, 2000));
    EXPECT_EQ(std::set<double>(v.begin(), v.end()).size(), v.size()); // never stuck
    for (double x : v) {
        EXPECT_GE(x, 0);
        EXPECT_NEAR(x, 5, 3);
    }
    drift.seed = 2;
    EXPECT_NE(v, values(drift, 2000));
}

std::vector<Burst> bursts(double interval, FaultOptions faults, int frames)
{
    ReadingOptions o;
    o.pattern = Pattern::Steady;
    ReadingSource source(o);
    StreamPlan plan(interval, faults);
    std::vector<Burst> out;
    int sent = 0;
    while (sent < frames) {
        out.push_back(plan.next(source, frames - sent));
        sent += out.back().frames;
    }
    return out;
}

double endOf(const Burst& b) { return b.start_ms + double(b.bytes.size()) * ByteMs; }

TEST(MeterSimulator, FramesStartOneIntervalApartWithAQuietGap)
{
    const std::vector<Burst> b = bursts(20, {}, 4);
    ASSERT_EQ(b.size(), 4u);
    for (std::size_t i = 0; i < b.size(); ++i) {
        EXPECT_EQ(b[i].bytes.size(), 13u);
        EXPECT_DOUBLE_EQ(b[i].start_ms, 20.0 * double(i));
        if (i > 0) {
            EXPECT_NEAR(b[i].start_ms - endOf(b[i - 1]), 20 - 13 * ByteMs, 1e-9); // about 6.5 ms
        }
    }
}

TEST(MeterSimulator, FaultsShapeTheStream)
{
    // Every second frame runs together with the next one.
    std::vector<Burst> b = bursts(100, {.together_every = 2}, 5);
    std::vector<std::size_t> sizes;
    for (const Burst& x : b)
        sizes.push_back(x.bytes.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{13, 26, 26}));
    EXPECT_DOUBLE_EQ(b[2].start_ms, 300); // the slot of the swallowed frame is skipped

    // Stray bytes in the middle of every second pause.
    b = bursts(100, {.stray_every = 2}, 4);
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(b[2].frames, 0);
    EXPECT_GE(b[2].bytes.size(), 1u);
    EXPECT_LE(b[2].bytes.size(), 3u);
    EXPECT_GT(b[2].start_ms, endOf(b[1]));
    EXPECT_LT(endOf(b[2]), b[3].start_ms);

    // No pause at all: each frame starts as the previous one ends.
    b = bursts(100, {.no_pause = true}, 4);
    for (std::size_t i = 1; i < b.size(); ++i)
        EXPECT_DOUBLE_EQ(b[i].start_ms, endOf(b[i - 1]));
}

} // namespace

namespace {

// What the program reads of each frame: the value as the frame carries it.
std::vector<double> sent(const ReadingOptions& o, int n)
{
    ReadingSource source(o);
    std::vector<double> out;
    for (int i = 0; i < n; ++i)
        out.push_back(decoded(source.next()).value);
    return out;
}

double mean(const std::vector<double>& v, std::size_t from, std::size_t count)
{
    double sum = 0;
    for (std::size_t i = from; i < from + count; ++i)
        sum += v[i];
    return sum / double(count);
}

ReadingOptions profile(std::vector<double> velocities, int dwell, int move)
{
    ReadingOptions o;
    o.pattern = Pattern::Profile;
    o.profile = std::move(velocities);
    o.dwell_frames = dwell;
    o.move_frames = move;
    o.noise = 0.3;
    o.seed = 7;
    return o;
}

} // namespace

TEST(MeterSimulator, ProfileDwellsAverageToTheirVelocitiesAndMovesRampBetween)
{
    // Points at 4 and 6.5 m/s, dwells of 6 frames, moves of 3.
    const ReadingOptions o = profile({4.0, 6.5}, 6, 3);
    const std::vector<double> v = sent(o, 20);
    // Each dwell of three pairs averages to its point's velocity, though no
    // frame but by chance reads it.
    EXPECT_NEAR(mean(v, 0, 6), 4.0, 1e-9);
    EXPECT_NEAR(mean(v, 9, 6), 6.5, 1e-9);
    // Any pair does too, whichever of them a dwell of readings starts at.
    EXPECT_NEAR(mean(v, 2, 2), 4.0, 1e-9);
    std::set<double> spread(v.begin(), v.begin() + 6);
    EXPECT_GT(spread.size(), 1u);
    for (int i = 0; i < 6; ++i)
        EXPECT_LE(std::abs(v[std::size_t(i)] - 4.0), 0.3 + 1e-9);
    // The probe's move: 4 + 2.5 × 1/4, 2/4, 3/4.
    EXPECT_NEAR(v[6], 4.625, 0.005);
    EXPECT_NEAR(v[7], 5.25, 0.005);
    EXPECT_NEAR(v[8], 5.875, 0.005);
    // After the last point, back to the first: 6.5 − 2.5 × 1/4.
    EXPECT_NEAR(v[15], 5.875, 0.005);
    EXPECT_NEAR(mean(v, 18, 2), 4.0, 1e-9);

    // The same seed plays the same frames; another plays others.
    EXPECT_EQ(sent(o, 20), v);
    ReadingOptions other = o;
    other.seed = 8;
    EXPECT_NE(sent(other, 20), v);

    // A dwell of an odd count ends on the velocity itself.
    const std::vector<double> odd = sent(profile({4.0}, 5, 0), 5);
    EXPECT_NEAR(odd[4], 4.0, 1e-9);
    EXPECT_NEAR(mean(odd, 0, 5), 4.0, 1e-9);

    EXPECT_EQ(metersim::profilePlace(o, 0).point, 0);
    EXPECT_FALSE(metersim::profilePlace(o, 6).dwelling);
    EXPECT_EQ(metersim::profilePlace(o, 9).point, 1);
    EXPECT_TRUE(metersim::profilePlace(o, 9).dwelling);
    EXPECT_EQ(metersim::profilePlace(o, 18).point, 0);
}

TEST(MeterSimulator, ProfileFiles)
{
    struct Case {
        const char* text;
        std::vector<double> velocities;
        const char* error;
    } cases[] = {
        {"4.2\n5\r\n\n# point 3 is behind a damper\n  0.75  \n", {4.2, 5, 0.75}, ""},
        {"4.2", {4.2}, ""},
        {"4.2\n5,1\n", {}, "line 2: not a velocity: 5,1"},
        {"-1\n", {}, "line 1: not a velocity: -1"},
        {"# nothing\n\n", {}, "no velocities"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<double> v;
        std::string error;
        EXPECT_EQ(metersim::parseProfile(c.text, v, error), c.error[0] == '\0');
        EXPECT_EQ(error, c.error);
        if (c.error[0] == '\0') {
            EXPECT_EQ(v, c.velocities);
        }
    }
}
