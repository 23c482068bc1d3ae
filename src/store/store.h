#pragma once

// The measurement store and the shared state every view reads. Plain globals
// on the user-interface thread, as the windows of this program expect them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// When a sample was received, by the wall clock: milliseconds since
// 1970-01-01 00:00 UTC, and the local clock's offset east of UTC at that
// moment. With the offset the local time the sample's time text shows can be
// had again later, in another zone or after a change of summer time.
struct ReceptionTime {
    std::int64_t utc_ms = 0;
    std::int32_t offset_s = 0;
    friend bool operator==(const ReceptionTime&, const ReceptionTime&) = default;
};

struct SampleRecord {
    std::int32_t no = 0;
    double value = 0;
    std::string trh_text;
    std::string time_text;
    std::string unit_text;
    std::string data_text;
    // None for samples of a journal older than the reception time.
    std::optional<ReceptionTime> received;
    // The decimals the meter sent the reading with, which data_text drops
    // when they end in zeros (1.20 shows as 1.2); -1 when not known.
    std::int8_t decimals = -1;
};

inline constexpr std::int32_t SampleCapacity = 50000;

// Records 1 to SampleCapacity (there is no record 0), allocated once for the
// whole run and overwritten in place.
class SampleArray {
public:
    SampleArray();
    SampleRecord& operator[](std::int32_t i);
    const SampleRecord& operator[](std::int32_t i) const;

private:
    std::unique_ptr<SampleRecord[]> records_;
};

struct PlotPoint {
    std::int32_t sample_no = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Entries 1 to 100; entry 0 is unused.
inline constexpr std::int32_t PlotPointCount = 100;

extern SampleArray Samples;
extern std::int32_t SampleCount;
extern std::int32_t PageFirst;
extern std::int32_t PageLength;
extern std::int32_t YScale;
extern bool PageHeld;
extern PlotPoint PlotPoints[PlotPointCount + 1];

// Extremes of the main reading since the last reset. Whether there are any yet
// is kept apart from the values (MinMaxUnset true: none recorded), so every
// reading is an ordinary value; raw readings reach 65535.
extern bool MinMaxUnset;
extern double varmax;
extern double varmin;

// What Main does before any window exists.
void setStartValues();

// Everything as right after start-up and the main window's load: start values,
// extremes unset, PlotPoints zero and every record empty. For tests.
void restoreStartState();

// Fills the next record from one decoded frame and the time stamp, and returns
// its number. A frame without a unit keeps the unit the slot already held;
// every other field is written, also the reception time and the decimals
// when none are given. Only while SampleCount < SampleCapacity.
std::int32_t appendSample(const std::string& trh_text, const std::optional<std::string>& unit_text,
                          double value, const std::string& data_text, const std::string& time_text,
                          const std::optional<ReceptionTime>& received = std::nullopt, int decimals = -1);
