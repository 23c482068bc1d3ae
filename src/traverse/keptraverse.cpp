#include "traverse/keptraverse.h"

#include "store/journalformat.h"
#include "traverse/resultstext.h"

#include <array>
#include <charconv>
#include <cmath>
#include <ctime>
#include <iomanip>
#include <limits>
#include <sstream>

namespace {

constexpr std::string_view Magic = "BRVTRAV 1\n";
constexpr std::string_view BlockWord = "traverse ";

std::string num(double x)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

template <typename T>
std::string whole(T x)
{
    return std::to_string(x);
}

std::string escaped(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::optional<std::string> unescaped(std::string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i == s.size())
            return std::nullopt;
        if (s[i] == '\\')
            out += '\\';
        else if (s[i] == 'n')
            out += '\n';
        else if (s[i] == 'r')
            out += '\r';
        else
            return std::nullopt;
    }
    return out;
}

std::string payloadOf(const KeptTraverse& t)
{
    const TraverseSetup& s = t.setup;
    std::string p;
    p += "started " + whole(t.started_ms) + "\n";
    p += "section " + whole(int(s.section.shape)) + " " + whole(int(s.section.unit)) + " " + num(s.section.width) + " "
         + num(s.section.height) + " " + num(s.section.diameter) + "\n";
    p += "choice " + whole(int(s.choice.method)) + " " + whole(s.choice.lines) + " " + whole(s.choice.points_per_line)
         + " " + whole(s.choice.points_per_diameter) + " " + whole(s.choice.diameters) + "\n";
    p += "label " + escaped(s.label) + "\n";
    if (s.design)
        p += "design " + num(s.design->flow) + " " + whole(int(s.design->unit)) + " " + num(s.design->tolerance_percent)
             + "\n";
    if (s.ambient.pressure_kpa)
        p += "pressure " + num(*s.ambient.pressure_kpa) + "\n";
    if (s.ambient.elevation_m)
        p += "elevation " + num(*s.ambient.elevation_m) + "\n";
    p += "dwell " + whole(int(s.dwell.kind)) + " " + num(s.dwell.seconds) + " " + whole(s.dwell.readings) + "\n";
    p += "limit " + num(s.unsteady_limit_percent) + "\n";
    p += "sound " + whole(int(s.sound)) + "\n";
    if (t.unit)
        p += "unit " + whole(int(*t.unit)) + "\n";
    p += "points " + whole(t.points.size()) + "\n";
    for (std::size_t i = 0; i < t.points.size(); ++i) {
        const PointResult& r = t.points[i];
        if (r.state == PointState::Pending)
            continue;
        p += "point " + whole(i) + " " + whole(int(r.state)) + " " + whole(int(r.unsteady)) + " " + whole(r.stats.count)
             + " " + num(r.stats.mean) + " " + num(r.stats.min) + " " + num(r.stats.max) + " " + num(r.stats.sd) + " "
             + num(r.stats.cv) + " " + (r.temperature_c ? num(*r.temperature_c) : std::string("-")) + " "
             + whole(r.samples.size());
        for (std::int32_t n : r.samples)
            p += " " + whole(n);
        p += "\n";
    }
    return p;
}

// The words of a line, read one by one; any word that is not what it should
// be makes the whole block unreadable.
class Words {
public:
    explicit Words(std::string_view line) : rest_(line) {}

    std::optional<std::string_view> word()
    {
        if (rest_.empty())
            return std::nullopt;
        const std::size_t end = rest_.find(' ');
        const std::string_view w = rest_.substr(0, end);
        rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
        return w;
    }
    template <typename T>
    bool integer(T& into, T lo, T hi)
    {
        const auto w = word();
        if (!w)
            return false;
        T x{};
        const auto r = std::from_chars(w->data(), w->data() + w->size(), x);
        if (r.ec != std::errc() || r.ptr != w->data() + w->size() || x < lo || x > hi)
            return false;
        into = x;
        return true;
    }
    bool number(double& into)
    {
        const auto w = word();
        if (!w)
            return false;
        double x = 0;
        const auto r = std::from_chars(w->data(), w->data() + w->size(), x);
        if (r.ec != std::errc() || r.ptr != w->data() + w->size() || !std::isfinite(x))
            return false;
        into = x;
        return true;
    }
    template <typename E>
    bool enumeration(E& into, int last)
    {
        int x = 0;
        if (!integer(x, 0, last))
            return false;
        into = E(x);
        return true;
    }
    bool done() const { return rest_.empty(); }
    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

bool readPoint(Words& w, std::vector<PointResult>& points)
{
    std::size_t index = 0;
    if (!w.integer(index, std::size_t(0), points.size() - 1))
        return false;
    PointResult r;
    int unsteady = 0;
    if (!w.enumeration(r.state, int(PointState::Skipped)) || r.state == PointState::Pending
        || !w.integer(unsteady, 0, 1) || !w.integer(r.stats.count, 0, 1 << 30) || !w.number(r.stats.mean)
        || !w.number(r.stats.min) || !w.number(r.stats.max) || !w.number(r.stats.sd) || !w.number(r.stats.cv))
        return false;
    r.unsteady = unsteady == 1;
    const auto temp = w.word();
    if (!temp)
        return false;
    if (*temp != "-") {
        double c = 0;
        Words one(*temp);
        if (!one.number(c))
            return false;
        r.temperature_c = c;
    }
    std::size_t samples = 0;
    if (!w.integer(samples, std::size_t(0), std::size_t(1) << 24))
        return false;
    r.samples.resize(samples);
    for (std::int32_t& n : r.samples)
        if (!w.integer(n, std::int32_t(1), std::numeric_limits<std::int32_t>::max()))
            return false;
    if (!w.done() || points[index].state != PointState::Pending)
        return false;
    points[index] = std::move(r);
    return true;
}

std::optional<KeptTraverse> readPayload(std::string_view payload)
{
    KeptTraverse t;
    TraverseSetup& s = t.setup;
    std::optional<std::size_t> count;
    bool started = false, section = false, choice = false;
    for (std::size_t at = 0; at < payload.size();) {
        const std::size_t end = payload.find('\n', at);
        if (end == std::string_view::npos)
            return std::nullopt;
        Words w(payload.substr(at, end - at));
        at = end + 1;
        const auto key = w.word();
        if (!key)
            return std::nullopt;
        bool ok = true;
        if (*key == "started") {
            ok = started = w.integer(t.started_ms, std::int64_t(0), std::numeric_limits<std::int64_t>::max());
        } else if (*key == "section") {
            ok = section = w.enumeration(s.section.shape, int(Shape::Face))
                           && w.enumeration(s.section.unit, int(LengthUnit::Inch)) && w.number(s.section.width)
                           && w.number(s.section.height) && w.number(s.section.diameter);
        } else if (*key == "choice") {
            ok = choice = w.enumeration(s.choice.method, int(Method::FaceGrid)) && w.integer(s.choice.lines, 0, 1000)
                          && w.integer(s.choice.points_per_line, 0, 1000)
                          && w.integer(s.choice.points_per_diameter, 0, 1000) && w.integer(s.choice.diameters, 0, 100);
        } else if (*key == "label") {
            const auto label = unescaped(w.rest());
            ok = label.has_value();
            if (ok)
                s.label = *label;
            continue;
        } else if (*key == "design") {
            DesignFlow d;
            ok = w.number(d.flow) && w.enumeration(d.unit, int(FlowUnit::CubicFeetPerMinute))
                 && w.number(d.tolerance_percent);
            s.design = d;
        } else if (*key == "pressure") {
            double x = 0;
            ok = w.number(x);
            s.ambient.pressure_kpa = x;
        } else if (*key == "elevation") {
            double x = 0;
            ok = w.number(x);
            s.ambient.elevation_m = x;
        } else if (*key == "dwell") {
            ok = w.enumeration(s.dwell.kind, int(DwellSetting::Kind::Readings)) && w.number(s.dwell.seconds)
                 && w.integer(s.dwell.readings, 1, 1 << 20);
        } else if (*key == "limit") {
            ok = w.number(s.unsteady_limit_percent);
        } else if (*key == "sound") {
            int on = 0;
            ok = w.integer(on, 0, 1);
            s.sound = on == 1;
        } else if (*key == "unit") {
            VelocityUnit u{};
            ok = w.enumeration(u, int(VelocityUnit::Knots));
            t.unit = u;
        } else if (*key == "points") {
            std::size_t n = 0;
            ok = !count && w.integer(n, std::size_t(1), std::size_t(100000));
            count = n;
            t.points.assign(n, PointResult{});
        } else if (*key == "point") {
            ok = count && readPoint(w, t.points);
        } else {
            // A key a later version added: its line is passed over.
            continue;
        }
        if (!ok || !w.done())
            return std::nullopt;
    }
    if (!started || !section || !choice || !count)
        return std::nullopt;
    // Points that do not fit the set-up's layout belong to no traverse this
    // program can show.
    if (planTraverse(s.section, s.choice).points.size() != *count)
        return std::nullopt;
    return t;
}

} // namespace

bool KeptTraverse::finished() const { return done() == int(points.size()); }

int KeptTraverse::done() const
{
    int n = 0;
    for (const PointResult& p : points)
        n += p.state != PointState::Pending;
    return n;
}

bool KeptTraverse::operator==(const KeptTraverse& o) const
{
    if (!(setup == o.setup) || unit != o.unit || started_ms != o.started_ms || points.size() != o.points.size())
        return false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const PointResult &a = points[i], &b = o.points[i];
        if (a.state != b.state || a.unsteady != b.unsteady || a.samples != b.samples
            || a.temperature_c != b.temperature_c || a.stats.count != b.stats.count || a.stats.mean != b.stats.mean
            || a.stats.min != b.stats.min || a.stats.max != b.stats.max || a.stats.sd != b.stats.sd
            || a.stats.cv != b.stats.cv)
            return false;
    }
    return true;
}

TraverseLayout layoutOf(const KeptTraverse& t) { return planTraverse(t.setup.section, t.setup.choice); }

TraverseResults resultsOf(const KeptTraverse& t)
{
    ResultInputs in;
    in.area_m2 = areaSquareMetres(t.setup.section);
    in.unit = t.unit.value_or(VelocityUnit::MetresPerSecond);
    in.design = t.setup.design;
    in.ambient = t.setup.ambient;
    return computeResults(t.points, in);
}

std::optional<int> nextPointOf(const KeptTraverse& t)
{
    for (std::size_t i = 0; i < t.points.size(); ++i)
        if (t.points[i].state == PointState::Pending)
            return int(i);
    return std::nullopt;
}

std::string traverseStartText(std::int64_t started_ms)
{
    const std::time_t seconds = std::time_t(started_ms / 1000);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    std::ostringstream text;
    text << std::put_time(&local, "%Y-%m-%d %H:%M");
    return text.str();
}

TraverseRecord recordOf(const KeptTraverse& t, std::vector<FlowUnit> flowUnits, ReportHeader header)
{
    TraverseRecord r;
    r.setup = t.setup;
    r.layout = layoutOf(t);
    r.points = t.points;
    r.results = resultsOf(t);
    r.unit = t.unit.value_or(VelocityUnit::MetresPerSecond);
    r.flow_units = std::move(flowUnits);
    r.date = traverseStartText(t.started_ms);
    r.header = std::move(header);
    return r;
}

std::string traverseListText(const KeptTraverse& t)
{
    std::ostringstream text;
    text << traverseStartText(t.started_ms) << "  ";
    if (!t.setup.label.empty())
        text << t.setup.label << ": ";
    text << t.done() << " of " << t.points.size() << " points";
    const TraverseResults r = resultsOf(t);
    if (r.average) {
        text << ", " << velocityText(*r.average, t.unit.value_or(VelocityUnit::MetresPerSecond));
    }
    if (!t.finished())
        text << " (unfinished)";
    return text.str();
}

std::string traverseFileBytes(const std::vector<KeptTraverse>& traverses)
{
    std::string bytes(Magic);
    for (const KeptTraverse& t : traverses) {
        const std::string payload = payloadOf(t);
        char crc[9];
        const auto r = std::to_chars(crc, crc + 8, crc32Of(payload.data(), payload.size()), 16);
        bytes += std::string(BlockWord) + whole(payload.size()) + " " + std::string(crc, r.ptr) + "\n" + payload;
    }
    return bytes;
}

KeptTraverses readTraverseFile(std::string_view bytes)
{
    KeptTraverses kept;
    if (!bytes.starts_with(Magic)) {
        kept.readable = false;
        kept.problem = bytes.starts_with("BRVTRAV ") ? "it was written by another version of Brevanti"
                                                     : "it is no file of traverses";
        return kept;
    }
    std::size_t at = Magic.size();
    // After damage: the next line that starts a block.
    auto resync = [&](std::size_t from) {
        const std::size_t next = bytes.find(std::string("\n") + std::string(BlockWord), from);
        return next == std::string_view::npos ? bytes.size() : next + 1;
    };
    while (at < bytes.size()) {
        const std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos) {
            kept.cutShort = true;
            break;
        }
        Words head(bytes.substr(at, end - at));
        std::size_t length = 0;
        std::uint32_t crc = 0;
        const auto word = head.word();
        const auto crcWord = (word && *word == BlockWord.substr(0, BlockWord.size() - 1)
                              && head.integer(length, std::size_t(0), std::size_t(TraverseFileLimit)))
                                 ? head.word()
                                 : std::nullopt;
        bool headOk = crcWord && head.done();
        if (headOk) {
            const auto r = std::from_chars(crcWord->data(), crcWord->data() + crcWord->size(), crc, 16);
            headOk = r.ec == std::errc() && r.ptr == crcWord->data() + crcWord->size();
        }
        if (!headOk) {
            ++kept.damaged;
            at = resync(at);
            continue;
        }
        if (bytes.size() - (end + 1) < length) {
            kept.cutShort = true;
            break;
        }
        const std::string_view payload = bytes.substr(end + 1, length);
        std::optional<KeptTraverse> t;
        if (crc32Of(payload.data(), payload.size()) == crc)
            t = readPayload(payload);
        if (!t) {
            ++kept.damaged;
            at = resync(end);
            continue;
        }
        kept.traverses.push_back(std::move(*t));
        at = end + 1 + length;
    }
    return kept;
}
