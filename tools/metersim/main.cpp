// brevanti-metersim: plays the air-velocity meter on a pseudo-terminal.

#include "metersim/meterstream.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char* const HelpText = R"(Usage: brevanti-metersim [options]

Plays the air-velocity meter on a pseudo-terminal, so that Brevanti can be
tried without a meter. The first line printed is the device path (for
example /dev/pts/3): type it into Brevanti's port list and click CONNECT.
Like a meter on a port nobody listens to, it sends only while a program has
the port open. The last line printed says how many frames went out.

Timing:
  --rate HZ          frames per second (default 2)
  --interval MS      milliseconds from one frame start to the next (instead
                     of --rate; a frame itself lasts 13.5 ms)
  --count N          stop after N frames (default: until interrupted)
  --delay MS         wait after the port is first opened before sending
                     (default 0)
  --hold MS          keep the line open after the last frame (default 1000)
  --burst            write each frame at once instead of one byte every
                     1.04 ms as at 9600 bit/s

Readings:
  --reading KIND     steady, ramp or drift (default drift)
  --value X          the steady value, the ramp's start, the drift's centre
                     (default 5)
  --step X           ramp step per frame (default 0.1)
  --top X            ramp top; past it the ramp starts again (default 10)
  --noise X          drift size (default 0.2)
  --unit U           m/s, km/h, mil/h, ft/m, ft/s, knots (velocity) or
                     CMS, CMM, CFM (flow) (default m/s)
  --decimals N       decimal places sent, 0 to 3 (default 2)
  --temp KIND        plain, dew (dew point) or wet (wet-bulb) (default plain)
  --fahrenheit       temperatures in degrees Fahrenheit
  --air C            air temperature in degrees Celsius (default 22.5)
  --humidity P       relative humidity in percent (default 45)
  --seed N           seed of the drift, the profile's offsets and stray
                     bytes (default 1)

Profile (a traverse of a duct played point by point):
  --profile FILE     play the velocities of FILE, one per traverse point in
                     the order of taking: one number a line with a period
                     for the decimals, in the --unit; blank lines and lines
                     starting with # are passed over. Each point is held for
                     --dwell-frames frames, then --move-frames frames ramp to
                     the next point's velocity while the probe moves; after
                     the last point the probe goes back to the first.
                     Within a dwell the frames come in pairs, v + d and
                     v - d, with d from 0 to --noise drawn by --seed and
                     rounded to the --decimals, so whole pairs average to v
                     exactly (a test computes its expected figures from the
                     file). The temperature and humidity stay as given.
  --dwell-frames N   frames per point (default 30)
  --move-frames N    frames of the probe's move between points (default 10)

Faults:
  --together N       every N-th frame runs together with the next one
                     (26 bytes without a pause)
  --stray N          every N-th pause gets one to three stray bytes
  --no-pause         frames back to back: the line is never quiet
  --unplug-after N   after N frames close the line at once, as if the meter
                     were unplugged, and exit

Other:
  --link PATH        also make PATH a symbolic link to the device, removed
                     at exit (a stable name to type)
  --verbose          every burst in hex on standard error
  --help             this text

Example: brevanti-metersim --rate 5 --reading ramp --value 0 --step 0.5 --top 20
         brevanti-metersim --rate 5 --profile duct.txt --noise 0.1 --seed 7
)";

// Set only from the SIGINT/SIGTERM handler. It is volatile sig_atomic_t so the handler's write is
// seen by the sleeping and sending loops, which poll it to end early.
volatile std::sig_atomic_t stopRequested = 0;
void requestStop(int) { stopRequested = 1; }

// Milliseconds on the monotonic clock, so changes to the wall clock never shift the frame
// schedule. Every deadline in the program is built from this one time base.
double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// Sleeps until the monotonic time `ms`; false when asked to stop.
bool sleepUntil(double ms)
{
    // Splits the absolute deadline into a timespec. For example, 2500.7 ms gives tv_sec 2 and
    // tv_nsec 500700000. The check below covers floating-point rounding that pushes nanoseconds to
    // a full second.
    timespec at{};
    at.tv_sec = time_t(ms / 1000.0);
    at.tv_nsec = long((ms - double(at.tv_sec) * 1000.0) * 1e6);
    if (at.tv_nsec >= 1000000000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000L;
    }
    // The sleep uses an absolute deadline, so after EINTR it resumes toward the same instant and
    // does not drift. clock_nanosleep returns its error number directly rather than through errno.
    // A signal that sets stopRequested ends the loop on its next test.
    while (!stopRequested) {
        const int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        if (rc == 0)
            return true;
        if (rc != EINTR)
            return !stopRequested;
    }
    // Reached when a stop was requested before the sleep began or during it.
    return false;
}

// Once the other side has been opened and closed, the master reports a hang
// up whenever no program has the port open.
bool readerPresent(int master)
{
    // With a zero timeout, poll only samples the master's state and never waits. A poll failure is
    // treated as "nobody reading".
    pollfd fd{master, POLLOUT, 0};
    if (::poll(&fd, 1, 0) < 0)
        return false;
    return (fd.revents & POLLHUP) == 0;
}

// Probes every 2 ms until some program opens the port. It returns false only when a stop is
// requested, so callers can tell "stop" from "reader arrived".
bool waitForReader(int master)
{
    while (!readerPresent(master))
        if (!sleepUntil(nowMs() + 2))
            return false;
    return true;
}

// count 0 means send until interrupted, and unplug_after 0 means never unplug. The default
// interval of 500 ms matches the 2 Hz named in the help text.
struct Options {
    double interval_ms = 500;
    long count = 0;
    double delay_ms = 0;
    double hold_ms = 1000;
    bool burst = false;
    long unplug_after = 0;
    std::string link;
    bool verbose = false;
    metersim::ReadingOptions reading;
    metersim::FaultOptions faults;
};

// Usage errors exit with status 2. Runtime failures, such as no pseudo-terminal or a link that
// cannot be made, return 1.
[[noreturn]] void usageError(const std::string& what)
{
    std::fprintf(stderr, "brevanti-metersim: %s (see --help)\n", what.c_str());
    std::exit(2);
}

// The whole argument must parse: "5x" or an empty string is rejected, and so is an out-of-range
// value, through ERANGE. Leading whitespace is still accepted by strtod.
double number(const char* option, const char* text)
{
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0')
        usageError(std::string("not a number for ") + option + ": " + text);
    return v;
}

// Accepts any number without a fractional part that is at least min, so "1e3" gives 1000 but "2.5"
// is refused.
long whole(const char* option, const char* text, long min)
{
    const double v = number(option, text);
    if (v != double(long(v)) || v < double(min))
        usageError(std::string(option) + " needs a whole number of at least " + std::to_string(min));
    return long(v);
}

// Options are read left to right, and a later one overwrites an earlier one. For example, "--rate
// 5 --interval 300" ends at 300 ms, and "--profile f --reading ramp" ends on the ramp.
Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the next argument by advancing i, so an option's value is never itself taken as
        // an option.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                usageError(a + " needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(HelpText, stdout);
            std::exit(0);
        } else if (a == "--rate") {
            const double hz = number("--rate", value());
            if (hz <= 0)
                usageError("--rate must be above 0");
            // Converts frequency to the spacing between frame starts, for example 5 Hz gives 200
            // ms.
            o.interval_ms = 1000.0 / hz;
        } else if (a == "--interval") {
            o.interval_ms = number("--interval", value());
            if (o.interval_ms <= 0)
                usageError("--interval must be above 0");
        } else if (a == "--count") {
            o.count = whole("--count", value(), 1);
        } else if (a == "--delay") {
            o.delay_ms = number("--delay", value());
        } else if (a == "--hold") {
            o.hold_ms = number("--hold", value());
        } else if (a == "--burst") {
            o.burst = true;
        } else if (a == "--reading") {
            const std::string k = value();
            if (k == "steady")
                o.reading.pattern = metersim::Pattern::Steady;
            else if (k == "ramp")
                o.reading.pattern = metersim::Pattern::Ramp;
            else if (k == "drift")
                o.reading.pattern = metersim::Pattern::Drift;
            else
                usageError("--reading is steady, ramp or drift, not " + k);
        } else if (a == "--profile") {
            const std::string path = value();
            // Reads the file in binary mode, so the profile parser sees the exact bytes, line
            // endings included.
            std::ifstream in(path, std::ios::binary);
            if (!in)
                usageError("cannot read the profile " + path);
            const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            std::string error;
            if (!metersim::parseProfile(text, o.reading.profile, error))
                usageError("the profile " + path + ", " + error);
            // The pattern switches to Profile only after the file has parsed without error.
            o.reading.pattern = metersim::Pattern::Profile;
        } else if (a == "--dwell-frames") {
            o.reading.dwell_frames = int(whole("--dwell-frames", value(), 1));
        } else if (a == "--move-frames") {
            o.reading.move_frames = int(whole("--move-frames", value(), 0));
        } else if (a == "--value") {
            o.reading.value = number("--value", value());
            if (o.reading.value < 0)
                usageError("the meter's reading is never negative");
        } else if (a == "--step") {
            o.reading.step = number("--step", value());
        } else if (a == "--top") {
            o.reading.top = number("--top", value());
        } else if (a == "--noise") {
            o.reading.noise = number("--noise", value());
        } else if (a == "--unit") {
            const std::string u = value();
            if (!metersim::unitCodes(u, o.reading.function_code, o.reading.unit_code))
                usageError("unknown unit " + u);
        } else if (a == "--decimals") {
            const long d = whole("--decimals", value(), 0);
            if (d > 3)
                usageError("--decimals is 0 to 3");
            o.reading.decimals = int(d);
        } else if (a == "--temp") {
            const std::string k = value();
            if (k == "plain")
                o.reading.temp_kind = metersim::TempKind::Plain;
            else if (k == "dew")
                o.reading.temp_kind = metersim::TempKind::DewPoint;
            else if (k == "wet")
                o.reading.temp_kind = metersim::TempKind::WetBulb;
            else
                usageError("--temp is plain, dew or wet, not " + k);
        } else if (a == "--fahrenheit") {
            o.reading.fahrenheit = true;
        } else if (a == "--air") {
            o.reading.air_temperature = number("--air", value());
        } else if (a == "--humidity") {
            o.reading.humidity = number("--humidity", value());
            if (o.reading.humidity < 0 || o.reading.humidity > 100)
                usageError("--humidity is 0 to 100");
        } else if (a == "--seed") {
            // whole() allows 0 here, and the result is narrowed to unsigned for the generators.
            o.reading.seed = unsigned(whole("--seed", value(), 0));
        } else if (a == "--together") {
            o.faults.together_every = int(whole("--together", value(), 1));
        } else if (a == "--stray") {
            o.faults.stray_every = int(whole("--stray", value(), 1));
        } else if (a == "--no-pause") {
            o.faults.no_pause = true;
        } else if (a == "--unplug-after") {
            o.unplug_after = whole("--unplug-after", value(), 1);
        } else if (a == "--link") {
            o.link = value();
        } else if (a == "--verbose") {
            o.verbose = true;
        } else {
            usageError("unknown option " + a);
        }
    }
    return o;
}

// Owns the master side of a pseudo-terminal, which stands in place of the meter's end of the
// cable. Construction exits with status 1 if no terminal can be had. The destructor closes the
// master.
class Line {
public:
    Line()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            std::perror("brevanti-metersim: no pseudo-terminal");
            std::exit(1);
        }
        // ptsname returns static storage, so the name is copied into a string at once.
        path_ = ::ptsname(master_);
        // Raw, like a serial port: no echo, no line editing, bytes as sent.
        termios tio{};
        // If the attributes cannot be read, the terminal keeps its defaults and construction goes
        // on.
        if (::tcgetattr(master_, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::cfsetispeed(&tio, B9600);
            ::cfsetospeed(&tio, B9600);
            ::tcsetattr(master_, TCSANOW, &tio);
        }
        // One open and close of the other side, so that from now on a hang
        // up tells that nobody has the port open.
        const int other = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (other >= 0)
            ::close(other);
    }
    ~Line() { unplug(); }

    const std::string& path() const { return path_; }
    int fd() const { return master_; }

    // Bytes the port could not take (nobody reading for a long time).
    long dropped = 0;

    // The master is non-blocking, so a full buffer gives a short write or -1 rather than a wait.
    // Missing bytes are counted, not retried. For example, 26 bytes with 10 taken adds 16, and a
    // failed write of 26 adds 26.
    void write(const std::uint8_t* bytes, std::size_t n)
    {
        const ssize_t w = ::write(master_, bytes, n);
        if (w < ssize_t(n))
            dropped += long(n) - (w > 0 ? long(w) : 0);
    }

    // Idempotent: master_ becomes -1, so the destructor's call after an explicit unplug does
    // nothing.
    void unplug()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string path_;
};

void printBurst(const metersim::Burst& b)
{
    // Labels a burst by its frame count: 0 is stray bytes, 2 is two frames run together. The time
    // is relative to the schedule's start, not to the clock.
    std::fprintf(stderr, "%9.1f ms %s", b.start_ms, b.frames == 0 ? "stray" : b.frames == 2 ? "2 frames" : "frame");
    for (std::uint8_t byte : b.bytes)
        std::fprintf(stderr, " %02X", byte);
    std::fputc('\n', stderr);
}

} // namespace

int main(int argc, char** argv)
{
    const Options o = parse(argc, argv);
    // A frame is 13 bytes at ByteMs each. This is only a warning, and the run continues with the
    // interval given.
    if (!o.faults.no_pause && o.interval_ms < 13 * metersim::ByteMs)
        std::fprintf(stderr, "brevanti-metersim: an interval of %.1f ms is shorter than a frame (%.1f ms): "
                             "frames follow each other without a pause\n",
                     o.interval_ms, 13 * metersim::ByteMs);

    // sa_flags stays zero, so there is no SA_RESTART. A signal therefore interrupts
    // clock_nanosleep with EINTR, and sleepUntil can see the stop at once.
    struct sigaction stop{};
    stop.sa_handler = requestStop;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    // With SIGPIPE ignored, a write to a vanished reader fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    Line line;
    if (!o.link.empty()) {
        struct stat st{};
        // A link left by an earlier run is replaced. Any other kind of file at that path is left
        // alone and the program stops.
        if (::lstat(o.link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                std::fprintf(stderr, "brevanti-metersim: %s exists and is not a link; not replaced\n", o.link.c_str());
                return 1;
            }
            ::unlink(o.link.c_str());
        }
        if (::symlink(line.path().c_str(), o.link.c_str()) != 0) {
            std::fprintf(stderr, "brevanti-metersim: cannot make the link %s: %s\n", o.link.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    // The device path is flushed at once so that a script reading standard output gets it before
    // any frame is sent.
    std::printf("%s\n", line.path().c_str());
    std::fflush(stdout);
    auto removeLink = [&] {
        if (!o.link.empty())
            ::unlink(o.link.c_str());
    };

    metersim::ReadingSource source(o.reading);
    metersim::StreamPlan plan(o.interval_ms, o.faults, o.reading.seed);
    long sent = 0;
    bool unplugged = false;

    // The delay is counted from the first open by a reader, not from program start. A stop during
    // either wait skips sending entirely.
    if (waitForReader(line.fd()) && sleepUntil(nowMs() + o.delay_ms)) {
        // Origin of the schedule: each burst's start_ms is an offset from t0.
        double t0 = nowMs();
        while (!stopRequested && (o.count == 0 || sent < o.count)) {
            // How many frames the plan may still put in a burst, capped to fit next()'s int. An
            // unlimited count passes LONG_MAX, which becomes INT_MAX.
            const long left = o.count == 0 ? LONG_MAX : o.count - sent;
            const metersim::Burst burst = plan.next(source, int(std::min(left, long(INT_MAX))));
            if (!sleepUntil(t0 + burst.start_ms))
                break;
            // Checked after the sleep, just before writing, so a reader that closed during the
            // wait is noticed before any bytes go out.
            if (!readerPresent(line.fd())) {
                // Nobody listens: the schedule goes on from when somebody does.
                if (!waitForReader(line.fd()))
                    break;
                // Re-bases the schedule so this burst's start falls at the current moment. After
                // that, t0 + start_ms equals nowMs(), and later bursts keep their spacing.
                t0 = nowMs() - burst.start_ms;
            }
            if (o.verbose)
                printBurst(burst);
            if (o.burst) {
                line.write(burst.bytes.data(), burst.bytes.size());
            } else {
                // Byte k goes out at start + k × ByteMs. This paces the burst like a 9600 bit/s
                // line, instead of writing it in one piece.
                const double start = t0 + burst.start_ms;
                for (std::size_t k = 0; k < burst.bytes.size(); ++k) {
                    if (!sleepUntil(start + double(k) * metersim::ByteMs))
                        break;
                    line.write(&burst.bytes[k], 1);
                }
            }
            // Adds the burst's frame count: 0 for stray bytes, 2 for a run-together pair.
            sent += burst.frames;
            // The count can pass the limit by one when a two-frame burst crosses it. For example,
            // 4 sent plus a pair gives 6 with --unplug-after 5.
            if (o.unplug_after > 0 && sent >= o.unplug_after) {
                line.unplug();
                unplugged = true;
                break;
            }
        }
        // The hold keeps the line open so the reader can take the last frame before the hang-up.
        // It is skipped after an unplug or a stop.
        if (!unplugged && !stopRequested)
            sleepUntil(nowMs() + o.hold_ms);
    }
    // Closes the master here, before the link is removed and the counts are printed. After an
    // unplug this call does nothing.
    line.unplug();
    removeLink();
    if (line.dropped > 0)
        std::fprintf(stderr, "brevanti-metersim: %ld bytes could not be sent\n", line.dropped);
    // The final line goes to standard output, after the device path, so a script can read both
    // from one stream.
    std::printf("frames sent: %ld%s\n", sent, unplugged ? " (then unplugged)" : "");
    return 0;
}
