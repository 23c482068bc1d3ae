#include "meter/portdiscovery.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "brevanti-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A sysfs tree: class/tty/<name>/device/driver -> .../drivers/<driver>; an
// empty driver leaves the tty without a device (as the virtual consoles).
void addTty(const fs::path& root, const std::string& name, const std::string& driver)
{
    fs::path tty = root / "class" / "tty" / name;
    fs::create_directories(tty);
    if (driver.empty())
        return;
    fs::create_directories(tty / "device");
    fs::create_symlink("../../../../bus/usb-serial/drivers/" + driver, tty / "device" / "driver");
}

TEST(FindBridgePort, TheFirstTerminalOfTheCp210xDriver)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> ttys;
        std::optional<std::string> found;
    };
    const std::vector<Case> cases = {
        {{{"tty0", ""}, {"ttyS0", "serial8250"}, {"ttyUSB0", "ftdi_sio"}, {"ttyUSB1", "cp210x"}}, "/dev/ttyUSB1"},
        {{{"ttyUSB10", "cp210x"}, {"ttyUSB2", "cp210x"}}, "/dev/ttyUSB2"},
        {{{"ttyUSB0", "cp210x"}, {"ttyACM0", "cp210x"}}, "/dev/ttyACM0"},
        {{{"ttyUSB0", "ftdi_sio"}, {"ttyUSB1", "cp210x_like"}, {"ttyS0", "serial8250"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        TempDir sys;
        fs::create_directories(sys.path() / "class" / "tty");
        for (const auto& [name, driver] : c.ttys)
            addTty(sys.path(), name, driver);
        EXPECT_EQ(findBridgePort(sys.path().string()), c.found) << "case " << (&c - cases.data());
    }
}

TEST(FindBridgePort, NothingWithoutATtyClass)
{
    TempDir sys;
    EXPECT_EQ(findBridgePort(sys.path().string()), std::nullopt);
    EXPECT_EQ(findBridgePort((sys.path() / "absent").string()), std::nullopt);
}

// A pseudo-terminal stands in for the bridge's port.
class Pty {
public:
    Pty()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            device_ = ::ptsname(master_);
    }
    ~Pty()
    {
        if (master_ >= 0)
            ::close(master_);
    }
    const std::string& device() const { return device_; }

private:
    int master_ = -1;
    std::string device_;
};

// The process id of a process that has ended.
pid_t endedProcess()
{
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

TEST(ProbePort, AFreeTerminalPassesAndStaysFree)
{
    Pty pty;
    TempDir locks;
    ASSERT_FALSE(pty.device().empty());
    EXPECT_TRUE(probePort(pty.device(), locks.path().string()));
    EXPECT_TRUE(probePort(pty.device(), locks.path().string())); // the probe let go of it
}

TEST(ProbePort, ATerminalLockedByAnotherHolderFails)
{
    Pty pty;
    TempDir locks;
    int holder = ::open(pty.device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(probePort(pty.device(), locks.path().string()));
    ::close(holder);
    EXPECT_TRUE(probePort(pty.device(), locks.path().string()));
}

TEST(ProbePort, ALockFileCountsWhileItsProcessLives)
{
    Pty pty;
    TempDir locks;
    // Named as Qt's serial port names it: the path below /dev, '/' made '_'.
    ASSERT_EQ(pty.device().rfind("/dev/pts/", 0), 0u);
    const fs::path lockFile = locks.path() / ("LCK..pts_" + pty.device().substr(9));
    struct Case {
        std::string contents;
        bool free;
    };
    const std::vector<Case> cases = {
        {"     " + std::to_string(::getppid()) + "\n", false}, // a live holder, UUCP layout
        {std::to_string(::getppid()) + "\nsomeapp\nsomehost\n", false},
        {std::to_string(endedProcess()) + "\n", true}, // a stale lock
        {"not a process\n", true},
        {"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents);
        writeFile(lockFile, c.contents);
        EXPECT_EQ(probePort(pty.device(), locks.path().string()), c.free);
    }
    fs::remove(lockFile);
    EXPECT_TRUE(probePort(pty.device(), locks.path().string()));
}

TEST(ProbePort, OnlyAnExistingTerminalPasses)
{
    TempDir dir;
    writeFile(dir.path() / "plain", "not a port");
    EXPECT_FALSE(probePort((dir.path() / "plain").string(), dir.path().string()));
    EXPECT_FALSE(probePort((dir.path() / "missing").string(), dir.path().string()));
    EXPECT_FALSE(probePort(dir.path().string(), dir.path().string()));
    EXPECT_FALSE(probePort("", dir.path().string()));
    EXPECT_FALSE(probePort("COM3", dir.path().string()));
}

TEST(ProbePort, SaysWhyAPortCannotBeHad)
{
    Pty locked, flocked, free;
    TempDir dir;
    const std::string lockDir = dir.path().string();
    writeFile(dir.path() / "plain", "not a port");
    writeFile(dir.path() / ("LCK..pts_" + locked.device().substr(9)), std::to_string(::getppid()) + "\n");
    int holder = ::open(flocked.device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    const std::string missing = (dir.path() / "missing").string();
    const std::string plain = (dir.path() / "plain").string();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {missing, missing + ": No such file or directory"},
        {plain, plain + ": not a serial port"},
        {lockDir, lockDir + ": Is a directory"},
        {locked.device(), locked.device() + ": in use by another program (lock file " + lockDir + "/LCK..pts_" +
                              locked.device().substr(9) + ")"},
        {flocked.device(), flocked.device() + ": in use by another program (it holds a lock on the port)"},
        {free.device(), ""},
    };
    for (const auto& [name, why] : cases) {
        std::string reason = "left from before";
        EXPECT_EQ(probePort(name, reason, lockDir), why.empty()) << name;
        EXPECT_EQ(reason, why);
    }
    ::close(holder);
}

} // namespace
