#include "traverse/capture.h"

#include <algorithm>
#include <utility>

TraverseCapture::TraverseCapture(int point_count)
    : points_(std::size_t(std::max(point_count, 0)))
{
    if (point_count > 0)
        current_ = 0;
}

bool TraverseCapture::anyTaken() const
{
    return std::any_of(points_.begin(), points_.end(), [](const PointResult& p) { return p.state == PointState::Taken; });
}

bool TraverseCapture::take(double now)
{
    if (dwelling_ || !current_)
        return false;
    if (!anyTaken())
        unit_.reset(); // a traverse with nothing taken may change its unit
    dwelling_ = true;
    started_ = now;
    dwell_unit_.reset();
    values_.clear();
    samples_.clear();
    temperature_sum_ = 0;
    temperatures_ = 0;
    return true;
}

CaptureEvent TraverseCapture::stop(std::string why)
{
    dwelling_ = false;
    values_.clear();
    samples_.clear();
    CaptureEvent e;
    e.kind = CaptureEvent::Kind::Stopped;
    e.point = current_.value_or(-1);
    e.message = std::move(why);
    return e;
}

CaptureEvent TraverseCapture::cancel(const std::string& why)
{
    if (!dwelling_)
        return {};
    return stop(why);
}

CaptureEvent TraverseCapture::meterLost()
{
    if (!dwelling_)
        return {};
    return stop("Point " + std::to_string(*current_ + 1)
                + " was not taken: the meter is no longer connected. Every finished point is kept.");
}

CaptureEvent TraverseCapture::finish(double)
{
    const int index = *current_;
    if (values_.empty())
        return stop("Point " + std::to_string(index + 1)
                    + " was not taken: no reading arrived during the dwell. Is the meter connected and sending?");
    PointResult& p = points_[std::size_t(index)];
    p.state = PointState::Taken;
    p.stats = dwellStats(values_);
    p.unsteady = p.stats.cv * 100 > unsteady_limit_;
    p.samples = samples_;
    p.temperature_c.reset();
    if (temperatures_ > 0)
        p.temperature_c = temperature_sum_ / temperatures_;
    unit_ = dwell_unit_;
    dwelling_ = false;
    values_.clear();
    samples_.clear();
    last_taken_ = index;
    moveOn(index);

    CaptureEvent e;
    e.kind = CaptureEvent::Kind::PointDone;
    e.point = index;
    if (p.unsteady)
        e.message = "Point " + std::to_string(index + 1) + " is unsteady: its readings spread "
                    + std::to_string(int(p.stats.cv * 100 + 0.5)) + " % about their mean (limit "
                    + std::to_string(int(unsteady_limit_ + 0.5)) + " %). Redo it?";
    return e;
}

CaptureEvent TraverseCapture::reading(const MeterReading& r, double now)
{
    if (!dwelling_)
        return {};
    if (dwell_.kind == DwellSetting::Kind::Seconds && now >= started_ + dwell_.seconds)
        return finish(now); // came after the dwell's end: not counted

    const std::string point = "Point " + std::to_string(*current_ + 1) + " was not taken: ";
    if (r.function_label != std::optional<std::string>("VEL")) {
        if (r.function_label == std::optional<std::string>("FLOW"))
            return stop(point + "the meter sent a flow (FLOW) reading. Only velocity readings count: "
                                "set the meter to velocity (VEL) and take the point again.");
        return stop(point + "the meter sent a reading that is not a velocity. "
                            "Set the meter to velocity (VEL) and take the point again.");
    }
    const std::optional<VelocityUnit> unit = r.unit_text ? velocityUnitFromText(*r.unit_text) : std::nullopt;
    if (!unit)
        return stop(point + "the meter sent a velocity without a known unit. Take the point again.");
    if (unit_ && *unit != *unit_)
        return stop(point + "the meter's unit changed from " + velocityUnitText(*unit_) + " to "
                    + velocityUnitText(*unit) + ". The traverse is in " + velocityUnitText(*unit_)
                    + ": set the meter back to it and take the point again.");
    if (dwell_unit_ && *unit != *dwell_unit_)
        return stop(point + "the meter's unit changed from " + velocityUnitText(*dwell_unit_) + " to "
                    + velocityUnitText(*unit) + " during the dwell. Take the point again.");
    dwell_unit_ = unit;

    values_.push_back(r.value);
    samples_.push_back(r.sample_no);
    if (const std::optional<double> t = airTemperatureOf(r.trh_text)) {
        temperature_sum_ += *t;
        ++temperatures_;
    }
    if (dwell_.kind == DwellSetting::Kind::Readings && int(values_.size()) >= std::max(dwell_.readings, 1))
        return finish(now);
    CaptureEvent e;
    e.kind = CaptureEvent::Kind::Counted;
    e.point = *current_;
    return e;
}

CaptureEvent TraverseCapture::tick(double now)
{
    if (dwelling_ && dwell_.kind == DwellSetting::Kind::Seconds && now >= started_ + dwell_.seconds)
        return finish(now);
    return {};
}

DwellProgress TraverseCapture::progress(double now) const
{
    DwellProgress p;
    if (!dwelling_)
        return p;
    p.stats = dwellStats(values_);
    if (dwell_.kind == DwellSetting::Kind::Seconds)
        p.fraction = dwell_.seconds > 0 ? std::clamp((now - started_) / dwell_.seconds, 0.0, 1.0) : 1;
    else
        p.fraction = std::clamp(double(values_.size()) / std::max(dwell_.readings, 1), 0.0, 1.0);
    return p;
}

void TraverseCapture::moveOn(int from)
{
    const int n = int(points_.size());
    for (int k = 1; k <= n; ++k) {
        const int i = (from + k) % n;
        if (points_[std::size_t(i)].state == PointState::Pending) {
            current_ = i;
            return;
        }
    }
    current_.reset();
}

bool TraverseCapture::redoLast()
{
    if (!last_taken_)
        return false;
    return goTo(*last_taken_);
}

bool TraverseCapture::goTo(int index)
{
    if (dwelling_ || index < 0 || index >= int(points_.size()))
        return false;
    current_ = index;
    return true;
}

bool TraverseCapture::skip()
{
    if (!current_)
        return false;
    if (dwelling_)
        stop({});
    const int index = *current_;
    PointResult& p = points_[std::size_t(index)];
    p = PointResult{};
    p.state = PointState::Skipped;
    if (last_taken_ == index)
        last_taken_.reset();
    moveOn(index);
    return true;
}

void TraverseCapture::restore(std::vector<PointResult> points, std::optional<VelocityUnit> unit)
{
    points.resize(points_.size());
    points_ = std::move(points);
    unit_ = unit;
    dwelling_ = false;
    last_taken_.reset();
    current_.reset();
    if (!points_.empty())
        moveOn(int(points_.size()) - 1);
}
