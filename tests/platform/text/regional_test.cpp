#include "platform/text/regional.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// The local date and time a time point and its offset name, as PlainRegional
// writes them.
std::string localText(std::int64_t utcMilliseconds, std::int32_t offsetSeconds, const char* format)
{
    const std::time_t t = std::time_t(utcMilliseconds / 1000 + offsetSeconds);
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, format, &tm));
}

void expectOneReading(const RegionalSettings::DateTime& now)
{
    const std::int64_t clock = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    EXPECT_LE(now.utcMilliseconds, clock);
    EXPECT_GT(now.utcMilliseconds, clock - 5000);
    EXPECT_EQ(now.date, localText(now.utcMilliseconds, now.utcOffsetSeconds, "%Y-%m-%d"));
    EXPECT_EQ(now.time, localText(now.utcMilliseconds, now.utcOffsetSeconds, "%H:%M:%S"));
}

// The time point of a sample is the same reading of the clock as its texts,
// with the offset that makes the one from the other, in any zone.
TEST(PlainRegional, TheTimePointAndItsOffsetGiveTheTexts)
{
    const PlainRegional regional;
#ifdef _WIN32
    expectOneReading(regional.currentDateAndTime());
#else
    const char* const was = std::getenv("TZ");
    const std::string old = was ? was : "";
    // East and west of UTC, one of them by a half hour.
    struct Zone {
        const char* tz;
        std::int32_t offset;
    };
    for (const Zone& z : {Zone{"UTC0", 0}, Zone{"XYZ-3", 3 * 3600}, Zone{"ABC+5:30", -(5 * 3600 + 1800)}}) {
        SCOPED_TRACE(z.tz);
        setenv("TZ", z.tz, 1);
        tzset();
        const RegionalSettings::DateTime now = regional.currentDateAndTime();
        expectOneReading(now);
        EXPECT_EQ(now.utcOffsetSeconds, z.offset);
    }
    if (was)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
#endif
}

} // namespace
