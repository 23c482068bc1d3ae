#pragma once

// Taking a traverse point by point, without a window: which point is next,
// the dwell over a time or a number of readings, redo, go back, skip. The
// window feeds it every reading the meter sends and a clock tick; times are
// seconds on any steady clock.

#include "traverse/results.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One reading as the meter sent it: the decoded frame's function and unit
// (not the store's, which keeps the last unit for a frame without one), and
// the number under which the store keeps it.
struct MeterReading {
    std::int32_t sample_no = 0;
    double value = 0;
    std::optional<std::string> function_label; // "VEL", "FLOW" or none
    std::optional<std::string> unit_text;
    std::string trh_text;
};

struct DwellSetting {
    enum class Kind { Seconds, Readings };
    Kind kind = Kind::Seconds;
    double seconds = 5;
    int readings = 5;
};

struct DwellProgress {
    double fraction = 0; // 0..1 of the dwell
    DwellStats stats;    // of the readings so far
};

struct CaptureEvent {
    enum class Kind {
        None,      // nothing changed (no dwell, or the dwell goes on without a new reading)
        Counted,   // a reading joined the dwell
        PointDone, // the dwell ended and the point is taken
        Stopped,   // the dwell ended without a result; message says why
    };
    Kind kind = Kind::None;
    int point = -1; // 0-based index of the point concerned
    std::string message;
};

class TraverseCapture {
public:
    explicit TraverseCapture(int point_count);

    void setDwell(const DwellSetting& dwell) { dwell_ = dwell; }
    const DwellSetting& dwell() const { return dwell_; }
    void setUnsteadyLimitPercent(double percent) { unsteady_limit_ = percent; }
    double unsteadyLimitPercent() const { return unsteady_limit_; }

    int pointCount() const { return int(points_.size()); }
    // The point the next Take measures; none once every point is taken or skipped.
    std::optional<int> current() const { return current_; }
    bool dwelling() const { return dwelling_; }
    bool complete() const { return !current_.has_value(); }
    const std::vector<PointResult>& points() const { return points_; }
    // The velocity unit of the traverse: that of its first taken point.
    std::optional<VelocityUnit> unit() const { return unit_; }
    // The point taken last, the one Redo takes again.
    std::optional<int> lastTaken() const { return last_taken_; }

    // Starts the dwell at the current point. False when every point is done
    // or a dwell is under way.
    bool take(double now);
    // A reading from the meter. Outside a dwell it changes nothing.
    CaptureEvent reading(const MeterReading& r, double now);
    // The clock: a timed dwell ends here once its time is up.
    CaptureEvent tick(double now);
    DwellProgress progress(double now) const;

    // Ends a dwell without a result; the point stays current.
    CaptureEvent cancel(const std::string& why);
    // The meter went away: the dwell under way ends, every finished point stays.
    CaptureEvent meterLost();

    // Makes the point taken last current again (its result stays until the new
    // dwell ends). False when none has been taken.
    bool redoLast();
    // Makes any point current; taking it replaces what it held.
    bool goTo(int index);
    // Marks the current point skipped (never averaged) and moves on.
    bool skip();

    // Restores points taken earlier (a traverse reopened); the current point
    // becomes the first one not done.
    void restore(std::vector<PointResult> points, std::optional<VelocityUnit> unit);

private:
    CaptureEvent finish(double now);
    CaptureEvent stop(std::string why);
    void moveOn(int from);
    bool anyTaken() const;

    std::vector<PointResult> points_;
    std::optional<int> current_;
    std::optional<int> last_taken_;
    std::optional<VelocityUnit> unit_;
    DwellSetting dwell_;
    double unsteady_limit_ = DefaultUnsteadyLimitPercent;

    bool dwelling_ = false;
    double started_ = 0;
    std::optional<VelocityUnit> dwell_unit_;
    std::vector<double> values_;
    std::vector<std::int32_t> samples_;
    double temperature_sum_ = 0;
    int temperatures_ = 0;
};
