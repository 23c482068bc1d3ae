#include "meter/portdiscovery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <fstream>
#include <functional>
#include <future>
#include <stdlib.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

// Reading a folder fails after this many more entries (negative: never), as
// when a device goes away or the disk errs during a listing.
static std::atomic<int> listingFailsAfter{-1};

extern "C" {
// Stand in for the C library's folder reading, which the standard library's
// folder listing calls.
struct dirent* readdir(DIR* dir)
{
    static auto real = reinterpret_cast<struct dirent* (*)(DIR*)>(::dlsym(RTLD_NEXT, "readdir"));
    if (listingFailsAfter >= 0 && listingFailsAfter-- == 0) {
        errno = EIO;
        return nullptr;
    }
    return real(dir);
}
struct dirent64* readdir64(DIR* dir)
{
    static auto real = reinterpret_cast<struct dirent64* (*)(DIR*)>(::dlsym(RTLD_NEXT, "readdir64"));
    if (listingFailsAfter >= 0 && listingFailsAfter-- == 0) {
        errno = EIO;
        return nullptr;
    }
    return real(dir);
}
}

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

TEST(FindBridgePort, AnErrorWhileListingFindsNoPort)
{
    TempDir sys;
    for (const char* name : {"ttyS0", "ttyS1", "ttyUSB0", "ttyUSB1"})
        addTty(sys.path(), name, "cp210x");
    ASSERT_EQ(findBridgePort(sys.path().string()), "/dev/ttyS0");
    for (int after : {0, 2}) {
        listingFailsAfter = after;
        std::optional<std::string> found = "not called";
        EXPECT_NO_THROW(found = findBridgePort(sys.path().string())) << "failing after " << after;
        listingFailsAfter = -1;
        EXPECT_EQ(found, std::nullopt) << "failing after " << after;
    }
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

std::string firstLineOf(const char* path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A lock file holds the port as it holds it for Qt's serial port: only while
// the program that wrote it may still be running it.
TEST(ProbePort, ALockFileHoldsThePortOnlyWhileItsWriterMayHoldIt)
{
    Pty pty;
    TempDir locks;
    // Named as Qt's serial port names it: the path below /dev, '/' made '_'.
    ASSERT_EQ(pty.device().rfind("/dev/pts/", 0), 0u);
    const fs::path lockFile = locks.path() / ("LCK..pts_" + pty.device().substr(9));
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const std::string me = std::to_string(::getpid());
    const std::string myProgram = fs::read_symlink("/proc/self/exe").string();
    const std::string machine = firstLineOf("/etc/machine-id");
    const std::string boot = firstLineOf("/proc/sys/kernel/random/boot_id");
    ASSERT_FALSE(boot.empty());
    const std::string otherBoot = boot.substr(0, boot.size() - 1) + (boot.back() == '0' ? "1" : "0");
    auto qtLock = [&](const std::string& pid, const std::string& program, const std::string& bootId) {
        return pid + "\n" + program + "\n" + host + "\n" + machine + "\n" + bootId + "\n";
    };
    struct Case {
        std::string what;
        std::string contents;
        int ageSeconds;
        bool writerHoldsIt;
        bool free;
    };
    const std::vector<Case> cases = {
        {"its program is running", qtLock(me, myProgram, boot), 0, false, false},
        {"its program is running, older than 30 s, and holds the file", qtLock(me, myProgram, boot), 60, true, false},
        {"its process is gone", qtLock(std::to_string(endedProcess()), myProgram, boot), 0, false, true},
        {"its process id now runs another program", qtLock(me, "/usr/bin/brevanti-other", boot), 0, false, true},
        {"written before the last boot", qtLock(me, myProgram, otherBoot), 0, false, true},
        {"process id alone (UUCP), so no program to tell", "     " + me + "\n", 0, false, true},
        {"another machine's, young", "1\nprog\nelsewhere\n", 0, false, false},
        {"another machine's, older than 30 s", "1\nprog\nelsewhere\n", 60, false, true},
        {"another machine's, old, still held", "1\nprog\nelsewhere\n", 60, true, false},
        {"unreadable, young", "not a process\n", 0, false, false},
        {"empty, older than 30 s", "", 60, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(lockFile, c.contents);
        fs::last_write_time(lockFile, fs::file_time_type::clock::now() - std::chrono::seconds(c.ageSeconds));
        int writer = -1;
        if (c.writerHoldsIt) {
            writer = ::open(lockFile.c_str(), O_RDONLY);
            ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
        }
        EXPECT_EQ(probePort(pty.device(), locks.path().string()), c.free);
        EXPECT_TRUE(fs::exists(lockFile)); // judged, never removed
        if (writer >= 0)
            ::close(writer);
    }
    fs::remove(lockFile);
    EXPECT_TRUE(probePort(pty.device(), locks.path().string()));
}

// A lock file that is no plain file is never waited on, woken or followed:
// a named pipe (opening one waits for the other side, and wakes a program
// waiting there), a link. The probe cannot judge such a lock and takes the
// port as held, saying which file holds it.
TEST(ProbePort, ALockFileThatIsNoPlainFileNeverHoldsTheProbeUp)
{
    Pty pty;
    TempDir locks, elsewhere;
    ASSERT_EQ(pty.device().rfind("/dev/pts/", 0), 0u);
    const fs::path lockFile = locks.path() / ("LCK..pts_" + pty.device().substr(9));
    const fs::path pipe = elsewhere.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path staleLock = elsewhere.path() / "stale";
    writeFile(staleLock, std::to_string(endedProcess()) + "\n");

    struct Case {
        const char* what;
        std::function<bool()> make;
        fs::path fifo; // the named pipe behind the lock file, if any
    };
    const std::vector<Case> cases = {
        {"a named pipe", [&] { return ::mkfifo(lockFile.c_str(), 0600) == 0; }, lockFile},
        {"a link to a named pipe", [&] { return ::symlink(pipe.c_str(), lockFile.c_str()) == 0; }, pipe},
        {"a link to a lock whose writer is gone", [&] { return ::symlink(staleLock.c_str(), lockFile.c_str()) == 0; },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make());
        // Nobody on the pipe's other side.
        std::string reason;
        auto probe = std::async(std::launch::async, [&] { return probePort(pty.device(), reason, locks.path().string()); });
        if (probe.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the probe waits on the lock file";
            const int other = ::open(c.fifo.c_str(), O_WRONLY | O_NONBLOCK); // let it go
            if (other >= 0)
                ::close(other);
        }
        EXPECT_FALSE(probe.get());
        EXPECT_EQ(reason, pty.device() + ": the lock file " + lockFile.string() +
                              " is not a plain file; the port counts as taken while it is there");

        // A program waiting to write into the pipe stays waiting.
        if (!c.fifo.empty()) {
            std::atomic<bool> writerWoke{false};
            std::thread writer([&] {
                const int fd = ::open(c.fifo.c_str(), O_WRONLY); // waits for a reader
                writerWoke = true;
                if (fd >= 0)
                    ::close(fd);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_FALSE(probePort(pty.device(), locks.path().string()));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_FALSE(writerWoke);
            const int reader = ::open(c.fifo.c_str(), O_RDONLY | O_NONBLOCK); // let the writer go
            writer.join();
            if (reader >= 0)
                ::close(reader);
        }
        EXPECT_TRUE(fs::exists(fs::symlink_status(lockFile))); // left alone
        fs::remove(lockFile);
    }
    EXPECT_TRUE(probePort(pty.device(), locks.path().string()));
}

// Only a terminal that can be a port is opened; the kind of file is judged
// first. A named pipe would wake a program waiting to write into it.
TEST(ProbePort, NothingButATerminalPortIsOpened)
{
    TempDir dir;
    const fs::path fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> writerWoke{false};
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY); // waits for a reader
        writerWoke = true;
        if (fd >= 0)
            ::close(fd);
    });
    EXPECT_FALSE(probePort(fifo.string(), dir.path().string()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(writerWoke);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK); // let the writer go
    writer.join();
    if (reader >= 0)
        ::close(reader);

    // Character devices that are no port: not a terminal, the multiplexer
    // that makes pseudo-terminals, the controlling terminal.
    for (const char* device : {"/dev/null", "/dev/ptmx", "/dev/tty"})
        EXPECT_FALSE(probePort(device, dir.path().string())) << device;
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
    const auto lockFile = dir.path() / ("LCK..pts_" + locked.device().substr(9));
    writeFile(lockFile, std::to_string(::getppid()) + "\n");
    // Its writer still holds the lock file itself, as a live Qt port does.
    const int lockWriter = ::open(lockFile.c_str(), O_RDWR);
    ASSERT_GE(lockWriter, 0);
    ASSERT_EQ(::flock(lockWriter, LOCK_EX | LOCK_NB), 0);
    int holder = ::open(flocked.device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    const std::string missing = (dir.path() / "missing").string();
    const std::string plain = (dir.path() / "plain").string();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {missing, missing + ": No such file or directory"},
        {plain, plain + ": not a serial port"},
        {lockDir, lockDir + ": not a serial port"},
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
    ::close(lockWriter);
}

} // namespace
