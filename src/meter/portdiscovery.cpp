#include "meter/portdiscovery.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#ifdef _WIN32
#include "platform/serial/win32serial.h"
#include "platform/text/systemerror.h"

#include <memory>

#include <windows.h>
#else
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <system_error>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace {
const char* const SerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
const std::string DevicePrefix = "\\\\.\\";

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Whether text starts with head, letters compared without regard to case.
bool startsWithAnyCase(const std::string& text, const std::string& head)
{
    if (text.size() < head.size())
        return false;
    for (std::size_t i = 0; i < head.size(); ++i)
        if (upper(text[i]) != upper(head[i]))
            return false;
    return true;
}

// The number of digits after head: "\Device\silabser12" with head
// "\Device\silabser" gives 12; nothing when anything else follows.
std::optional<unsigned long> numberAfter(const std::string& text, const std::string& head)
{
    if (!startsWithAnyCase(text, head) || text.size() == head.size() || text.size() > head.size() + 9)
        return std::nullopt;
    unsigned long n = 0;
    for (std::size_t i = head.size(); i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        n = n * 10 + unsigned(text[i] - '0');
    }
    return n;
}

// The value names of an open key; names longer than the registry allows are
// passed over.
std::vector<std::string> valueNames(RegistryApi& registry, RegKey key)
{
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < 100000; ++i) {
        char name[16384];
        std::uint32_t chars = sizeof name;
        const long rc = registry.enumValue(key, i, name, &chars);
        if (rc == RegNoMoreItems)
            break;
        if (rc == RegSuccess)
            names.emplace_back(name, chars);
        else if (rc != RegMoreData)
            break;
    }
    return names;
}

// A port name value: the text up to its terminating zero, read into a buffer
// of 100 bytes; nothing when it does not fit or is empty.
std::optional<std::string> portValue(RegistryApi& registry, RegKey key, const std::string& valueName)
{
    std::uint8_t buffer[100];
    std::uint32_t length = sizeof buffer;
    if (registry.queryValue(key, valueName, nullptr, buffer, &length) != RegSuccess)
        return std::nullopt;
    std::string name(reinterpret_cast<const char*>(buffer), length);
    name = name.substr(0, name.find('\0'));
    if (name.empty())
        return std::nullopt;
    return name;
}
} // namespace

std::vector<std::string> findBridgePortsInRegistry(RegistryApi& registry)
{
    RegKey key = 0;
    if (registry.openKey(RegLocalMachine, SerialComm, KeyRead, &key) != RegSuccess)
        return {};
    // (device number, driver family, port), family 0 for silabser.
    struct Bridge {
        unsigned long number;
        int family;
        std::string port;
    };
    std::vector<Bridge> bridges;
    for (const std::string& valueName : valueNames(registry, key)) {
        int family = 0;
        std::optional<unsigned long> number;
        for (const char* head : {"\\Device\\silabser", "\\Device\\slabser"}) {
            if ((number = numberAfter(valueName, head)))
                break;
            ++family;
        }
        if (!number)
            continue;
        if (auto port = portValue(registry, key, valueName))
            bridges.push_back({*number, family, *port});
    }
    registry.closeKey(key);
    std::sort(bridges.begin(), bridges.end(), [](const Bridge& a, const Bridge& b) {
        return a.number != b.number ? a.number < b.number : a.family < b.family;
    });
    std::vector<std::string> ports;
    for (const Bridge& bridge : bridges)
        ports.push_back(bridge.port);
    return ports;
}

std::optional<std::string> findBridgePortInRegistry(RegistryApi& registry)
{
    std::vector<std::string> ports = findBridgePortsInRegistry(registry);
    if (ports.empty())
        return std::nullopt;
    return ports.front();
}

std::vector<std::string> listedPortsInRegistry(RegistryApi& registry)
{
    RegKey key = 0;
    if (registry.openKey(RegLocalMachine, SerialComm, KeyRead, &key) != RegSuccess)
        return {};
    std::vector<std::string> ports;
    for (const std::string& valueName : valueNames(registry, key))
        if (auto port = portValue(registry, key, valueName))
            ports.push_back(*port);
    registry.closeKey(key);
    return ports;
}

std::optional<int> portNumberFromText(const std::string& text)
{
    const std::string port = text.rfind(DevicePrefix, 0) == 0 ? text.substr(DevicePrefix.size()) : text;
    if (port.size() < 4 || port.size() > 6 || port[3] == '0')
        return std::nullopt;
    const std::optional<unsigned long> number = numberAfter(port, "COM");
    if (!number || *number > 255)
        return std::nullopt;
    return int(*number);
}

std::string portNameToOpen(const std::string& text, int commPort, bool windowsNames)
{
    if (!windowsNames)
        return text;
    if (const auto number = portNumberFromText(text))
        return (*number > 9 ? DevicePrefix : std::string()) + "COM" + std::to_string(*number);
    if (commPort > 9 && text.rfind(DevicePrefix, 0) != 0)
        return DevicePrefix + text;
    return text;
}

std::vector<std::string> windowsPortList(const std::vector<std::string>& listed)
{
    std::vector<std::string> list;
    for (int n = 1; n <= 16; ++n)
        list.push_back("COM" + std::to_string(n));
    std::vector<int> higher;
    for (const std::string& port : listed)
        if (const auto number = portNumberFromText(port); number && *number > 16)
            higher.push_back(*number);
    std::sort(higher.begin(), higher.end());
    higher.erase(std::unique(higher.begin(), higher.end()), higher.end());
    for (int n : higher)
        list.push_back("COM" + std::to_string(n));
    return list;
}

#ifdef _WIN32

std::optional<std::string> findBridgePort() { return findBridgePortInRegistry(systemRegistry()); }

bool probePort(const std::string& name)
{
    std::string reason;
    return probePort(name, reason);
}

bool probePort(const std::string& name, std::string& reason, const std::function<void()>& whileWaiting)
{
    struct Probe {
        HANDLE handle = INVALID_HANDLE_VALUE;
        DWORD error = 0;
    };
    auto probe = std::make_shared<Probe>();
    const bool answered = Win32Serial::callBounded(
        [probe, name] {
            probe->handle =
                CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            probe->error = GetLastError();
            if (probe->handle != INVALID_HANDLE_VALUE)
                CloseHandle(probe->handle);
        },
        {}, Win32Serial::OpenWaitMs, whileWaiting);
    if (!answered) {
        reason = name + ": " + Win32Serial::openTimedOutText();
        return false;
    }
    if (probe->handle == INVALID_HANDLE_VALUE) {
        const DWORD error = probe->error;
        // In the system's language whatever its code page, as UTF-8 like
        // every text of the program.
        std::string words = systemErrorText(error);
        if (!words.empty() && words.back() == '.')
            words.pop_back();
        reason = name + ": " + words;
        // A serial port another program has open answers "access denied".
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
            reason += "\nAnother program may be using the port.";
        return false;
    }
    reason.clear();
    return true;
}

#else

namespace fs = std::filesystem;

namespace {
// ttyUSB2 before ttyUSB10: the trailing number compares as a number.
bool ttyNameLess(const std::string& a, const std::string& b)
{
    auto split = [](const std::string& s) {
        std::size_t digits = s.find_last_not_of("0123456789") + 1;
        std::string number = s.substr(digits);
        number.erase(0, std::min(number.find_first_not_of('0'), number.size()));
        return std::make_pair(s.substr(0, digits), number);
    };
    auto [stemA, numberA] = split(a);
    auto [stemB, numberB] = split(b);
    if (stemA != stemB)
        return stemA < stemB;
    if (numberA.size() != numberB.size())
        return numberA.size() < numberB.size();
    if (numberA != numberB)
        return numberA < numberB;
    return a < b;
}

// The lock file Qt's serial port takes for a device: named after the
// device's path below /dev with '/' made '_' ("LCK..ttyUSB0", "LCK..pts_3").
std::string lockFileName(const std::string& device)
{
    std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : fs::path(device).filename().string();
    std::replace(name.begin(), name.end(), '/', '_');
    return "LCK.." + name;
}

std::string firstLine(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    const auto end = line.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

// Whether the process of that id runs the program the lock names (by its
// file name; a lock that names none names no running program).
bool processRuns(long long pid, const std::string& program)
{
    if (::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH)
        return false;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec)
        return false; // gone, or not ours to look at: nothing tells it is the writer
    fs::path named(program);
    if (fs::is_symlink(named, ec))
        named = fs::read_symlink(named, ec);
    return exe.filename() == named.filename();
}

// What kind of thing stands where a lock file would be.
enum class LockKind { None, Plain, Other };

// Reads a lock file without following a link and without waiting: only a
// plain file is read. A named pipe there would wait for a writer, and wake
// a program that waits to write into it; a link may lead anywhere. Fills the
// first five lines and the time it was last written.
LockKind readLockFile(const fs::path& lock, std::string (&lines)[5], std::time_t& written)
{
    struct stat st{};
    if (::lstat(lock.c_str(), &st) != 0)
        return LockKind::None;
    if (!S_ISREG(st.st_mode))
        return LockKind::Other;
    written = st.st_mtime;
    const int fd = ::open(lock.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return LockKind::Plain; // unreadable: judged by its age alone
    struct stat opened{};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) { // replaced meanwhile
        ::close(fd);
        return LockKind::Other;
    }
    written = opened.st_mtime;
    std::string text;
    char buffer[4096];
    // A lock file is a few short lines; what follows them is not read.
    while (text.size() < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    ::close(fd);
    std::istringstream in(text);
    for (std::string& line : lines)
        std::getline(in, line);
    return LockKind::Plain;
}

// A lock file as Qt's serial port (QLockFile) writes it: process id, program,
// host name, machine id and boot id, one a line (programs in the UUCP manner
// write the id alone). Qt's judgement: on this machine, a lock whose process
// is gone, runs another program, or dates from before the last boot, is
// stale; so is any lock older than 30 seconds. A stale lock is removed when
// the port is opened, unless its writer still holds it (a lock on the file
// itself, which Qt's lock keeps while it lives).
bool lockIsStale(const std::string (&lines)[5], std::time_t written)
{
    const std::string& pidLine = lines[0];
    char* end = nullptr;
    errno = 0;
    const long long pid = pidLine.empty() ? 0 : std::strtoll(pidLine.c_str(), &end, 10);
    bool known = !pidLine.empty() && errno == 0 && pid > 0;
    if (known)
        for (const char* c = end; *c; ++c)
            known = known && std::isspace(static_cast<unsigned char>(*c));
    if (known) {
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        bool sameHost = lines[2].empty() || lines[2] == host;
        if (!lines[3].empty()) {
            std::string machine = firstLine("/etc/machine-id");
            if (machine.empty())
                machine = firstLine("/var/lib/dbus/machine-id");
            if (!machine.empty())
                sameHost = machine == lines[3];
        }
        if (sameHost) {
            if (!lines[4].empty() && lines[4] != firstLine("/proc/sys/kernel/random/boot_id"))
                return true;
            if (!processRuns(pid, lines[1]))
                return true;
        }
    }
    return std::abs(std::difftime(std::time(nullptr), written)) > 30;
}

// Whether opening the port would remove the stale lock: its writer no longer
// holds it, and the lock folder lets it go.
bool staleLockRemovable(const fs::path& lock)
{
    const int fd = ::open(lock.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st{};
    const bool free = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free && ::access(lock.parent_path().c_str(), W_OK | X_OK) == 0;
}

// Whether a lock file holds the device: Other when something that is no
// plain file stands in its place, which holds the port while it is there.
LockKind heldByLockFile(const std::string& device, const std::string& lockDir)
{
    const fs::path lock = fs::path(lockDir) / lockFileName(device);
    std::string lines[5];
    std::time_t written = 0;
    const LockKind kind = readLockFile(lock, lines, written);
    if (kind != LockKind::Plain)
        return kind;
    return !lockIsStale(lines, written) || !staleLockRemovable(lock) ? LockKind::Plain : LockKind::None;
}

// A character device of a terminal driver that can be a port: not the
// controlling terminal, the console, the pseudo-terminal multiplexer or a
// pseudo-terminal's master side. Decided from the device's numbers, before
// anything is opened: opening some devices does something.
bool isTerminalPort(const std::string& name)
{
    struct stat st{};
    if (name.empty() || ::stat(name.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    std::ifstream drivers("/proc/tty/drivers");
    if (!drivers)
        return true; // no list to judge by: every character device may be a port
    const unsigned major = ::major(st.st_rdev), minor = ::minor(st.st_rdev);
    std::string line;
    while (std::getline(drivers, line)) {
        std::istringstream fields(line);
        std::string driver, path, minors, type;
        unsigned driverMajor = 0;
        if (!(fields >> driver >> path >> driverMajor >> minors >> type) || driverMajor != major)
            continue;
        unsigned low = 0, high = 0;
        const auto dash = minors.find('-');
        try {
            low = unsigned(std::stoul(minors.substr(0, dash)));
            high = dash == std::string::npos ? low : unsigned(std::stoul(minors.substr(dash + 1)));
        } catch (const std::exception&) {
            continue;
        }
        if (minor < low || minor > high)
            continue;
        return type.rfind("system", 0) != 0 && type != "pty:master";
    }
    return false;
}
} // namespace

std::optional<std::string> findBridgePort(const std::string& sysfsRoot)
{
    std::error_code ec;
    fs::directory_iterator it(fs::path(sysfsRoot) / "class" / "tty", ec);
    if (ec)
        return std::nullopt;
    // An error while listing (the folder going away, a read error) ends
    // the search with no port found; it never ends the program.
    std::vector<std::string> ttys;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return std::nullopt;
        ttys.push_back(it->path().filename().string());
    }
    if (ec)
        return std::nullopt;
    std::sort(ttys.begin(), ttys.end(), ttyNameLess);
    for (const std::string& tty : ttys) {
        fs::path driver = fs::read_symlink(fs::path(sysfsRoot) / "class" / "tty" / tty / "device" / "driver", ec);
        if (!ec && driver.filename() == "cp210x")
            return "/dev/" + tty;
    }
    return std::nullopt;
}

bool probePort(const std::string& name, const std::string& lockDir)
{
    std::string reason;
    return probePort(name, reason, lockDir);
}

namespace {
// The system's words for a failure to reach the port, with a hint where the
// user can do something about it.
std::string systemReason(const std::string& name, int error)
{
    std::string reason = name + ": " + std::generic_category().message(error);
    if (error == EACCES || error == EPERM)
        reason += "\nThe meter's port belongs to the dialout group. Install Brevanti's package, whose "
                  "udev rule gives the logged-in user the meter's port, or add yourself to the dialout "
                  "group (sudo adduser $USER dialout) and log in again.";
    else if (error == EBUSY)
        reason += "\nAnother program is using the port.";
    return reason;
}
} // namespace

bool probePort(const std::string& name, std::string& reason, const std::string& lockDir)
{
    reason.clear();
    struct stat st{};
    if (::stat(name.c_str(), &st) != 0) {
        reason = systemReason(name, errno);
        return false;
    }
    if (!isTerminalPort(name)) {
        reason = name + ": not a serial port";
        return false;
    }
    const std::string lock = (fs::path(lockDir) / lockFileName(name)).string();
    switch (heldByLockFile(name, lockDir)) {
    case LockKind::None:
        break;
    case LockKind::Plain:
        reason = name + ": in use by another program (lock file " + lock + ")";
        return false;
    case LockKind::Other:
        reason = name + ": the lock file " + lock + " is not a plain file; the port counts as taken while it is there";
        return false;
    }
    int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = systemReason(name, errno);
        return false;
    }
    bool free = ::isatty(fd) == 1;
    if (!free)
        reason = name + ": not a serial port";
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        reason = name + ": in use by another program (it holds a lock on the port)";
        free = false;
    }
    if (free)
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return free;
}

#endif
