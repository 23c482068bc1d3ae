#include "meter/portdiscovery.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#endif

std::optional<std::string> findBridgePortInRegistry(RegistryApi& registry)
{
    RegKey key = 0;
    if (registry.openKey(RegLocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM", KeyRead, &key) != RegSuccess)
        return std::nullopt;
    std::optional<std::string> port;
    for (const char* valueName : {"\\Device\\silabser0", "\\Device\\slabser0"}) {
        std::uint8_t buffer[100];
        std::uint32_t length = sizeof buffer;
        if (registry.queryValue(key, valueName, nullptr, buffer, &length) != RegSuccess)
            continue;
        // The text up to its terminating zero.
        std::string name(reinterpret_cast<const char*>(buffer), length);
        name = name.substr(0, name.find('\0'));
        if (!name.empty())
            port = name;
        break;
    }
    registry.closeKey(key);
    return port;
}

std::optional<int> portNumberFromText(const std::string& text)
{
    for (int n = 1; n <= 16; ++n)
        if (text == "COM" + std::to_string(n))
            return n;
    return std::nullopt;
}

#ifdef _WIN32

std::optional<std::string> findBridgePort() { return findBridgePortInRegistry(systemRegistry()); }

bool probePort(const std::string& name)
{
    std::string reason;
    return probePort(name, reason);
}

bool probePort(const std::string& name, std::string& reason)
{
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        char text[512] = "";
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                       sizeof text, nullptr);
        std::string words(text);
        words.erase(words.find_last_not_of(" \r\n.") + 1);
        if (words.empty())
            words = "system error " + std::to_string(error);
        reason = name + ": " + words;
        // A serial port another program has open answers "access denied".
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
            reason += "\nAnother program may be using the port.";
        return false;
    }
    CloseHandle(h);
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

// A lock file in the UUCP manner, as serial programs leave while they hold a
// port: its first number is the holder's process id. Qt's serial port names
// it after the device's path below /dev with '/' made '_' ("LCK..ttyUSB0",
// "LCK..pts_3"). A lock whose process is gone, or that names none, holds
// nothing.
std::string lockFileName(const std::string& device)
{
    std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : fs::path(device).filename().string();
    std::replace(name.begin(), name.end(), '/', '_');
    return "LCK.." + name;
}

bool heldByLockFile(const std::string& device, const std::string& lockDir)
{
    std::ifstream lock(fs::path(lockDir) / lockFileName(device));
    if (!lock)
        return false;
    long pid = 0;
    if (!(lock >> pid) || pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}
} // namespace

std::optional<std::string> findBridgePort(const std::string& sysfsRoot)
{
    std::error_code ec;
    fs::directory_iterator it(fs::path(sysfsRoot) / "class" / "tty", ec);
    if (ec)
        return std::nullopt;
    std::vector<std::string> ttys;
    for (const fs::directory_entry& entry : it)
        ttys.push_back(entry.path().filename().string());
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

bool probePort(const std::string& name, std::string& reason, const std::string& lockDir)
{
    reason.clear();
    if (heldByLockFile(name, lockDir)) {
        reason = name + ": in use by another program (lock file " + (fs::path(lockDir) / lockFileName(name)).string() +
                 ")";
        return false;
    }
    int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        reason = name + ": " + std::generic_category().message(error);
        if (error == EACCES || error == EPERM)
            reason += "\nThe meter's port belongs to the dialout group. Install Brevanti's package, whose "
                      "udev rule gives the logged-in user the meter's port, or add yourself to the dialout "
                      "group (sudo adduser $USER dialout) and log in again.";
        else if (error == EBUSY)
            reason += "\nAnother program is using the port.";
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
