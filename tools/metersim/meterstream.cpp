/*
 * Turns simulated meter readings into 13-byte frames and schedules them as timed writes on a 9600
 * bit/s line. ReadingSource::next fills each Reading from the options' pattern, advancing its
 * frame index and random state, and derives the carried temperature from its air temperature and
 * humidity. StreamPlan::next pulls one or two readings from a source, encodes them, and sets the
 * next start from the interval and the bytes' line time. Between calls it may queue a burst of
 * stray bytes for the quiet gap. parseProfile and profilePlace supply and index the velocity list
 * the Profile pattern plays.
 */
#include "metersim/meterstream.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace metersim {

namespace {

// Rounds to nearest and saturates, so negatives send 0 and anything from 65535 up sends 65535.
std::uint16_t clamp16(double x)
{
    const double r = std::round(x);
    if (r <= 0)
        return 0;
    if (r >= 65535)
        return 65535;
    return std::uint16_t(r);
}

// Big-endian: 0x1234 at 2 puts 0x12 in byte 2 and 0x34 in byte 3.
void put16(Frame& f, std::size_t at, std::uint16_t v)
{
    f[at] = std::uint8_t(v >> 8);
    f[at + 1] = std::uint8_t(v & 0xFF);
}

} // namespace

Frame encodeFrame(const Reading& r)
{
    Frame f{};
    f[0] = std::uint8_t(r.temp_kind);
    f[1] = r.fahrenheit ? 2 : 1;
    put16(f, 2, clamp16(r.humidity * 10));
    // Sign goes in byte 4 and magnitude in tenths in bytes 6 and 7, so -3.25 sends 1 and 33.
    f[4] = r.temperature < 0 ? 1 : 0;
    f[5] = 0; // one decimal place
    put16(f, 6, clamp16(std::fabs(r.temperature) * 10));
    f[8] = std::uint8_t(r.function_code);
    f[9] = std::uint8_t(r.unit_code);
    // Byte 12 carries decimals plus one; 5.123 with 2 decimals sends 512 and 3.
    const int decimals = std::clamp(r.decimals, 0, 3);
    put16(f, 10, clamp16(r.value * std::pow(10.0, decimals)));
    f[12] = std::uint8_t(decimals + 1);
    return f;
}

double dewPoint(double t, double rh)
{
    const double a = 17.62, b = 243.12;
    // Humidity is floored at 0.1 percent so the log never sees zero or a negative.
    const double g = std::log(std::max(rh, 0.1) / 100.0) + a * t / (b + t);
    return b * g / (a - g);
}

double wetBulb(double t, double rh)
{
    return t * std::atan(0.151977 * std::sqrt(rh + 8.313659)) + std::atan(t + rh) - std::atan(rh - 1.676331)
           + 0.00391838 * std::pow(rh, 1.5) * std::atan(0.023101 * rh) - 4.686035;
}

bool unitCodes(const std::string& name, int& function_code, int& unit_code)
{
    static const char* const velocity[] = {"m/s", "km/h", "mil/h", "ft/m", "ft/s", "knots"};
    static const char* const flow[] = {"CMS", "CMM", "CFM"};
    // Unit code is the 1-based place in its list, so "ft/s" gives function 1, unit 5.
    for (int i = 0; i < 6; ++i)
        if (name == velocity[i]) {
            function_code = 1;
            unit_code = i + 1;
            return true;
        }
    for (int i = 0; i < 3; ++i)
        if (name == flow[i]) {
            function_code = 2;
            unit_code = i + 1;
            return true;
        }
    return false;
}

ReadingSource::ReadingSource(const ReadingOptions& options)
    : o_(options), random_(options.seed), air_(options.air_temperature), rh_(options.humidity)
{
}

Reading ReadingSource::next()
{
    Reading r;
    r.decimals = o_.decimals;
    r.function_code = o_.function_code;
    r.unit_code = o_.unit_code;
    r.temp_kind = o_.temp_kind;
    r.fahrenheit = o_.fahrenheit;

    switch (o_.pattern) {
    case Pattern::Steady:
        r.value = o_.value;
        break;
    case Pattern::Ramp: {
        const double span = o_.top - o_.value;
        const double up = o_.step * double(index_);
        // With value 5, top 10 and step 0.1 the span is 5 and the wrap length 5.1, so frame 51
        // returns to about 5. A top at or below value holds value.
        r.value = o_.value + (span > 0 ? std::fmod(up, span + o_.step) : 0);
        break;
    }
    case Pattern::Profile: {
        const ProfilePlace at = profilePlace(o_, index_);
        const std::size_t n = o_.profile.size();
        const double v = n ? o_.profile[std::size_t(at.point)] : 0;
        // Position in the current dwell-then-move cycle; the first dwell_frames positions are the
        // dwell.
        const long within = index_ % long(o_.dwell_frames + o_.move_frames);
        if (!at.dwelling) {
            const double next = n ? o_.profile[(std::size_t(at.point) + 1) % n] : 0;
            // The move skips both end values: with dwell 30 and move 10, within 30 gives part 1/11
            // and within 39 gives 10/11.
            const double part = double(within - o_.dwell_frames + 1) / double(o_.move_frames + 1);
            r.value = v + (next - v) * part;
        } else if (within % 2 == 0 && within + 1 < o_.dwell_frames) {
            const double scale = std::pow(10.0, o_.decimals);
            std::uniform_real_distribution<double> offset(0.0, std::max(0.0, o_.noise));
            pair_offset_ = std::round(offset(random_) * scale) / scale;
            r.value = v + pair_offset_;
        } else if (within % 2 == 1) {
            r.value = std::max(0.0, v - pair_offset_);
        } else {
            r.value = v; // the odd frame out of a dwell of an odd count
        }
        break;
    }
    case Pattern::Drift: {
        // A slow wander pulled back towards the centre, plus jitter.
        std::normal_distribution<double> unit(0.0, 1.0);
        // The wander decays by 5 percent a frame, pulling it back to the centre.
        wander_ += o_.noise * 0.3 * unit(random_) - 0.05 * wander_;
        r.value = std::max(0.0, o_.value + wander_ + o_.noise * 0.5 * unit(random_));
        // Air and humidity move only in Drift; every other pattern keeps the values given.
        air_ += 0.02 * unit(random_) - 0.01 * (air_ - o_.air_temperature);
        rh_ = std::clamp(rh_ + 0.1 * unit(random_) - 0.01 * (rh_ - o_.humidity), 1.0, 100.0);
        break;
    }
    }
    // Advanced after use, so the first reading is frame 0.
    ++index_;

    double t = air_;
    if (o_.temp_kind == TempKind::DewPoint)
        t = dewPoint(air_, rh_);
    else if (o_.temp_kind == TempKind::WetBulb)
        t = wetBulb(air_, rh_);
    // Dew point and wet bulb are worked in Celsius, then converted if needed.
    r.temperature = o_.fahrenheit ? t * 9.0 / 5.0 + 32.0 : t;
    r.humidity = rh_;
    return r;
}

bool parseProfile(const std::string& text, std::vector<double>& velocities, std::string& error)
{
    velocities.clear();
    std::size_t at = 0;
    // Blank and comment lines still count, so error line numbers match the file.
    for (int line = 1; at < text.size(); ++line) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string l = text.substr(at, end - at);
        at = end + 1;
        while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t'))
            l.pop_back();
        const std::size_t first = l.find_first_not_of(" \t");
        if (first == std::string::npos || l[first] == '#')
            continue;
        l = l.substr(first);
        double v = 0;
        const auto r = std::from_chars(l.data(), l.data() + l.size(), v);
        // The whole line must be the number: "1.5 m/s" is rejected.
        if (r.ec != std::errc() || r.ptr != l.data() + l.size() || !std::isfinite(v) || v < 0) {
            error = "line " + std::to_string(line) + ": not a velocity: " + l;
            return false;
        }
        velocities.push_back(v);
    }
    if (velocities.empty()) {
        error = "no velocities";
        return false;
    }
    return true;
}

ProfilePlace profilePlace(const ReadingOptions& options, long frame_index)
{
    const long cycle = options.dwell_frames + options.move_frames;
    const long points = std::max<long>(1, long(options.profile.size()));
    ProfilePlace p;
    // With dwell 30, move 10 and three points, frame 85 is in cycle 2, so point 2. Its position is
    // 5, which is under 30, so dwelling. An empty profile counts as one point.
    p.point = int((frame_index / cycle) % points);
    p.dwelling = frame_index % cycle < options.dwell_frames;
    return p;
}

StreamPlan::StreamPlan(double interval_ms, const FaultOptions& faults, unsigned seed)
    : interval_ms_(interval_ms), faults_(faults), random_(seed + 7)
{
}

Burst StreamPlan::next(ReadingSource& source, int frames_left)
{
    Burst b;
    // A stray burst uses no frame and leaves next_start_ alone.
    if (stray_due_) {
        stray_due_ = false;
        std::uniform_int_distribution<int> count(1, 3), byte(0, 255);
        const int n = count(random_);
        for (int i = 0; i < n; ++i)
            b.bytes.push_back(std::uint8_t(byte(random_)));
        // Half-way through the quiet gap before the next frame.
        b.start_ms = next_start_ - (next_start_ - last_end_) / 2;
        return b;
    }
    b.start_ms = next_start_;
    // With together_every 3, the call that starts at frame index 2 sends frames 2 and 3 in one
    // burst.
    const bool together = faults_.together_every > 0 && (frame_index_ + 1) % faults_.together_every == 0;
    const int frames = (together && frames_left >= 2) ? 2 : 1;
    for (int i = 0; i < frames; ++i) {
        const Frame f = encodeFrame(source.next());
        b.bytes.insert(b.bytes.end(), f.begin(), f.end());
    }
    b.frames = frames;
    frame_index_ += frames;

    // One 13-byte frame takes about 13.54 ms.
    const double duration = double(b.bytes.size()) * ByteMs;
    last_end_ = b.start_ms + duration;
    // The next start is one interval per frame sent, but never before these bytes finish.
    next_start_ = faults_.no_pause ? last_end_ : std::max(b.start_ms + interval_ms_ * frames, last_end_);
    // Gaps are counted only when pauses exist; the stray goes out on the following call.
    if (!faults_.no_pause && faults_.stray_every > 0 && ++gap_index_ % faults_.stray_every == 0)
        stray_due_ = true;
    return b;
}

} // namespace metersim
