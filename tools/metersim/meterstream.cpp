#include "metersim/meterstream.h"

#include <algorithm>
#include <cmath>

namespace metersim {

namespace {

std::uint16_t clamp16(double x)
{
    const double r = std::round(x);
    if (r <= 0)
        return 0;
    if (r >= 65535)
        return 65535;
    return std::uint16_t(r);
}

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
    f[4] = r.temperature < 0 ? 1 : 0;
    f[5] = 0; // one decimal place
    put16(f, 6, clamp16(std::fabs(r.temperature) * 10));
    f[8] = std::uint8_t(r.function_code);
    f[9] = std::uint8_t(r.unit_code);
    const int decimals = std::clamp(r.decimals, 0, 3);
    put16(f, 10, clamp16(r.value * std::pow(10.0, decimals)));
    f[12] = std::uint8_t(decimals + 1);
    return f;
}

double dewPoint(double t, double rh)
{
    const double a = 17.62, b = 243.12;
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
        r.value = o_.value + (span > 0 ? std::fmod(up, span + o_.step) : 0);
        break;
    }
    case Pattern::Drift: {
        // A slow wander pulled back towards the centre, plus jitter.
        std::normal_distribution<double> unit(0.0, 1.0);
        wander_ += o_.noise * 0.3 * unit(random_) - 0.05 * wander_;
        r.value = std::max(0.0, o_.value + wander_ + o_.noise * 0.5 * unit(random_));
        air_ += 0.02 * unit(random_) - 0.01 * (air_ - o_.air_temperature);
        rh_ = std::clamp(rh_ + 0.1 * unit(random_) - 0.01 * (rh_ - o_.humidity), 1.0, 100.0);
        break;
    }
    }
    ++index_;

    double t = air_;
    if (o_.temp_kind == TempKind::DewPoint)
        t = dewPoint(air_, rh_);
    else if (o_.temp_kind == TempKind::WetBulb)
        t = wetBulb(air_, rh_);
    r.temperature = o_.fahrenheit ? t * 9.0 / 5.0 + 32.0 : t;
    r.humidity = rh_;
    return r;
}

StreamPlan::StreamPlan(double interval_ms, const FaultOptions& faults, unsigned seed)
    : interval_ms_(interval_ms), faults_(faults), random_(seed + 7)
{
}

Burst StreamPlan::next(ReadingSource& source, int frames_left)
{
    Burst b;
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
    const bool together = faults_.together_every > 0 && (frame_index_ + 1) % faults_.together_every == 0;
    const int frames = (together && frames_left >= 2) ? 2 : 1;
    for (int i = 0; i < frames; ++i) {
        const Frame f = encodeFrame(source.next());
        b.bytes.insert(b.bytes.end(), f.begin(), f.end());
    }
    b.frames = frames;
    frame_index_ += frames;

    const double duration = double(b.bytes.size()) * ByteMs;
    last_end_ = b.start_ms + duration;
    next_start_ = faults_.no_pause ? last_end_ : std::max(b.start_ms + interval_ms_ * frames, last_end_);
    if (!faults_.no_pause && faults_.stray_every > 0 && ++gap_index_ % faults_.stray_every == 0)
        stray_due_ = true;
    return b;
}

} // namespace metersim
