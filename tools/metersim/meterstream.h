#pragma once

// What the meter simulator sends: readings as the meter's 13-byte frames, and
// the plan of bursts (when which bytes go out) with the faults asked for.

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace metersim {

using Frame = std::array<std::uint8_t, 13>;

enum class TempKind { Plain = 0, DewPoint = 1, WetBulb = 2 };

struct Reading {
    double value = 0;      // main reading in its unit, never negative
    int decimals = 2;      // 0 to 3 decimal places sent
    int function_code = 1; // 1 velocity, 2 flow
    int unit_code = 1;     // velocity 1 m/s ... 6 knots; flow 1 CMS, 2 CMM, 3 CFM
    TempKind temp_kind = TempKind::Plain;
    bool fahrenheit = false;
    double temperature = 0; // the temperature the frame carries, in its unit
    double humidity = 0;    // percent
};

// The frame of one reading. Values beyond 16 bits are sent as 65535.
Frame encodeFrame(const Reading& reading);

// Dew point and wet-bulb temperature in Celsius of air at t Celsius and rh
// percent relative humidity (Magnus and Stull approximations).
double dewPoint(double t, double rh);
double wetBulb(double t, double rh);

// A unit name ("m/s", "km/h", "mil/h", "ft/m", "ft/s", "knots", "CMS",
// "CMM", "CFM") as function and unit code; false for an unknown name.
bool unitCodes(const std::string& name, int& function_code, int& unit_code);

// Profile: a traverse played point by point (see ReadingOptions::profile).
enum class Pattern { Steady, Ramp, Drift, Profile };

struct ReadingOptions {
    Pattern pattern = Pattern::Drift;
    double value = 5;   // the steady value, the ramp's start, the drift's centre
    double step = 0.1;  // ramp step per frame
    double top = 10;    // the ramp starts again from value when it passes top
    double noise = 0.2; // drift: size of the wander and of the jitter; profile: the largest offset
    int decimals = 2;
    int function_code = 1;
    int unit_code = 1;
    TempKind temp_kind = TempKind::Plain;
    bool fahrenheit = false;
    double air_temperature = 22.5; // Celsius
    double humidity = 45;
    unsigned seed = 1;
    // A velocity profile, one velocity per traverse point in its order: each
    // point is held for dwell_frames frames, then move_frames frames ramp
    // to the next point's velocity as the probe moves; after the last point
    // the probe goes back to the first. Within a dwell the frames come in
    // pairs, v + d and v - d, d drawn from [0, noise] by the seed and
    // rounded to the decimals sent, so a dwell of whole pairs averages to v
    // exactly (unless v - d would be negative and reads 0). The air's
    // temperature and humidity stay as given.
    std::vector<double> profile;
    int dwell_frames = 30;
    int move_frames = 10;
};

// The velocities of a profile file: one number a line (a period for the
// decimals); blank lines and lines starting with '#' are passed over. False,
// with the line and why, for anything else or a negative velocity.
bool parseProfile(const std::string& text, std::vector<double>& velocities, std::string& error);

// Where a frame of a profile falls: the 0-based point, and whether it is in
// the point's dwell (else in the move after it).
struct ProfilePlace {
    int point = 0;
    bool dwelling = true;
};
ProfilePlace profilePlace(const ReadingOptions& options, long frame_index);

// The readings one after another.
class ReadingSource {
public:
    explicit ReadingSource(const ReadingOptions& options);
    Reading next();

private:
    ReadingOptions o_;
    std::mt19937 random_;
    long index_ = 0;
    double wander_ = 0;
    double pair_offset_ = 0;
    double air_ = 0;
    double rh_ = 0;
};

struct FaultOptions {
    int together_every = 0; // every n-th frame goes out run together with the next
    int stray_every = 0;    // every n-th gap gets one to three stray bytes
    bool no_pause = false;  // frames back to back, the line never quiet
};

// One write to the line: bytes paced one after another from `start`.
struct Burst {
    double start_ms = 0;
    std::vector<std::uint8_t> bytes;
    int frames = 0; // whole frames in it
};

// Time of one byte on the line at 9600 bit/s: start bit, 8 data bits, stop bit.
inline constexpr double ByteMs = 10.0 * 1000.0 / 9600.0;

// Lays out the bursts that carry `frames` frames, one every interval_ms
// (frame starts), with the faults asked for.
class StreamPlan {
public:
    StreamPlan(double interval_ms, const FaultOptions& faults, unsigned seed = 1);
    // The next burst, made from frames taken from the source as needed;
    // frames_left limits how many may be used.
    Burst next(ReadingSource& source, int frames_left);

private:
    double interval_ms_;
    FaultOptions faults_;
    std::mt19937 random_;
    long frame_index_ = 0;
    long gap_index_ = 0;
    double next_start_ = 0;
    double last_end_ = 0;
    bool stray_due_ = false;
};

} // namespace metersim
