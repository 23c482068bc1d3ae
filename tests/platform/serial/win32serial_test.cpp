// The Win32 serial line over a real port: run by tests/support/comfeeder.py,
// which puts a pseudo-terminal behind the COM port named in
// BREVANTI_TEST_PORT and sends, checks or unplugs on this program's requests.

#include "meter/portdiscovery.h"
#include "platform/serial/win32serial.h"
#include "support/comfeed.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::string testPort()
{
    const char* port = std::getenv("BREVANTI_TEST_PORT");
    return port ? port : "";
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Counts the callbacks, which come on the reader thread.
struct Events {
    std::mutex mutex;
    std::condition_variable changed;
    int bytes = 0;
    int lost = 0;

    Win32Serial::Callbacks callbacks()
    {
        return {[this] { note(&Events::bytes); }, [this] { note(&Events::lost); }};
    }
    void note(int Events::*counter)
    {
        std::lock_guard lock(mutex);
        ++(this->*counter);
        changed.notify_all();
    }
    template <class Ready> bool waitFor(Ready ready)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return ready(*this); });
    }
};

// Takes bytes until `count` have come or five seconds have passed.
std::string takeBytes(Win32Serial& line, Events& events, std::size_t count)
{
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        events.waitFor([&](Events&) { return line.bytesWaiting() > 0; });
        got += line.takeAll();
    }
    return got;
}

class Win32SerialPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        port_ = testPort();
        if (port_.empty())
            GTEST_SKIP() << "run through tests/support/comfeeder.py";
    }
    std::string port_;
};

TEST_F(Win32SerialPort, OpensAt9600EightNoneOneWithoutFlowControl)
{
    Events events;
    Win32Serial line(events.callbacks());
    std::string error;
    ASSERT_TRUE(line.open(port_, &error)) << error;
    EXPECT_TRUE(line.isOpen());
    EXPECT_EQ(feed("settings"), "speed=9600 bits=8 parity=none stop=1 rtscts=0 xonxoff=0");
    line.close();
    EXPECT_FALSE(line.isOpen());
}

TEST_F(Win32SerialPort, EveryByteValueArrivesUnchangedAndInOrder)
{
    Events events;
    Win32Serial line(events.callbacks());
    std::string error;
    ASSERT_TRUE(line.open(port_, &error)) << error;
    // All 256 values, among them NUL, XON, XOFF, CR, LF and Ctrl-Z, which a
    // line in text mode or with software flow control would eat or change.
    std::string sent;
    for (int round = 0; round < 2; ++round)
        for (int b = 0; b < 256; ++b)
            sent += char(b);
    ASSERT_EQ(feed("bytes " + hex(sent.substr(0, 256))), "ok");
    ASSERT_EQ(feed("bytes " + hex(sent.substr(256))), "ok");
    EXPECT_EQ(hex(takeBytes(line, events, sent.size())), hex(sent));
    EXPECT_EQ(events.lost, 0);
}

// A flood is handed on a receive queue's worth at a time, never held back
// until it ends: MSComm tells a flood from the count it is shown.
TEST_F(Win32SerialPort, AFloodIsReportedAsItComes)
{
    Events events;
    Win32Serial line(events.callbacks());
    std::string error;
    ASSERT_TRUE(line.open(port_, &error)) << error;
    std::string sent;
    for (int i = 0; i < 3000; ++i)
        sent += char(i * 7);
    ASSERT_EQ(feed("bytes " + hex(sent)), "ok");
    EXPECT_EQ(hex(takeBytes(line, events, sent.size())), hex(sent));
    EXPECT_GE(events.bytes, int(sent.size() / Win32Serial::ReceiveQueue));
}

// A frame is longer than one read: when its first bytes are reported, the
// rest, which the driver already holds, comes with them. Counted but not
// takeable bytes would make a whole frame look like a short one.
TEST_F(Win32SerialPort, WhatIsReportedWaitingCanBeTakenAtOnce)
{
    Events events;
    Win32Serial line(events.callbacks());
    std::string error;
    ASSERT_TRUE(line.open(port_, &error)) << error;
    const std::string frame("\x01\x01\x01\xC7\x00\x00\x00\xFD\x01\x01\x04\xD2\x03", 13);
    static_assert(Win32Serial::ReadChunk < 13);
    ASSERT_EQ(feed("bytes " + hex(frame)), "ok");
    ASSERT_TRUE(events.waitFor([](Events& e) { return e.bytes > 0; }));
    const std::size_t waiting = line.bytesWaiting();
    const std::string taken = line.takeAll();
    EXPECT_EQ(taken.size(), waiting);
    EXPECT_EQ(hex(taken), hex(frame));
    EXPECT_EQ(line.bytesWaiting(), 0u);
}

TEST_F(Win32SerialPort, BytesWaitUntilTakenAndTakingEmptiesTheLine)
{
    Events events;
    Win32Serial line(events.callbacks());
    std::string error;
    ASSERT_TRUE(line.open(port_, &error)) << error;
    EXPECT_EQ(line.bytesWaiting(), 0u);
    const std::string frame("\x01\x01\x01\xC7\x00\x00\x00\xFD\x01\x01\x04\xD2\x03", 13);
    ASSERT_EQ(feed("bytes " + hex(frame)), "ok");
    ASSERT_TRUE(events.waitFor([&](Events&) { return line.bytesWaiting() >= frame.size(); }));
    // Nothing more arrives: the count stays until the bytes are taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * Win32Serial::IdleWaitMs));
    EXPECT_EQ(line.bytesWaiting(), frame.size());
    EXPECT_EQ(hex(line.takeAll()), hex(frame));
    EXPECT_EQ(line.bytesWaiting(), 0u);
    EXPECT_EQ(line.takeAll(), "");
}

TEST_F(Win32SerialPort, AClosedLineOpensAgainWithNothingLeftOver)
{
    Events events;
    Win32Serial line(events.callbacks());
    std::string error;
    ASSERT_TRUE(line.open(port_, &error)) << error;
    EXPECT_FALSE(line.open(port_, &error));
    EXPECT_EQ(error, "the line is open already");
    ASSERT_EQ(feed("bytes 0a0b0c"), "ok");
    ASSERT_TRUE(events.waitFor([&](Events&) { return line.bytesWaiting() >= 3; }));
    line.close();
    EXPECT_EQ(line.bytesWaiting(), 0u);
    ASSERT_TRUE(line.open(port_, &error)) << error;
    EXPECT_EQ(line.takeAll(), "");
    ASSERT_EQ(feed("bytes 0d"), "ok");
    EXPECT_EQ(hex(takeBytes(line, events, 1)), "0d");
}

TEST_F(Win32SerialPort, AMissingPortFailsWithTheSystemsReason)
{
    Events events;
    Win32Serial line(events.callbacks());
    std::string error;
    EXPECT_FALSE(line.open("\\\\.\\COM16", &error));
    EXPECT_FALSE(line.isOpen());
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(line.bytesWaiting(), 0u);
}

// A driver that keeps a read until all it asked for has come, whatever the
// timeouts were: no timeouts at all once told to hold.
class HoldingDevice : public Win32Serial::Device {
public:
    bool read(void* handle, char* into, unsigned long size, unsigned long* got, void* stop) override
    {
        if (hold) {
            COMMTIMEOUTS none{};
            SetCommTimeouts(static_cast<HANDLE>(handle), &none);
            ++heldReads;
        }
        return Device::read(handle, into, size, got, stop);
    }
    std::atomic<bool> hold{false};
    std::atomic<int> heldReads{0};
};

TEST_F(Win32SerialPort, ClosingNeverWaitsOnAReadTheDriverHolds)
{
    Events events;
    auto device = std::make_shared<HoldingDevice>();
    Win32Serial line(events.callbacks(), device);
    std::string error;
    ASSERT_TRUE(line.open(port_, &error)) << error;
    device->hold = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (device->heldReads == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(device->heldReads, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * Win32Serial::IdleWaitMs)); // well inside it

    const auto start = std::chrono::steady_clock::now();
    auto closing = std::async(std::launch::async, [&] { line.close(); });
    const bool closed = closing.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!closed) {
        feed("bytes 0102030405060708090a0b0c0d0e0f10"); // lets the read end
        closing.wait();
    }
    EXPECT_TRUE(closed) << "close() waited for the read the driver held";
    EXPECT_FALSE(line.isOpen());
    device->hold = false;
    // The port is free again, at once when the read was cancelled, else once
    // the read the driver kept has ended.
    const bool reopenedAtOnce = line.open(port_, &error);
    std::printf("[ figure ] close() with a held read returned after %.0f ms; the port opened again at once: %s\n", ms,
                reopenedAtOnce ? "yes" : "no");
    bool reopened = reopenedAtOnce;
    if (!reopened) {
        ASSERT_EQ(feed("bytes 0102030405060708090a0b0c0d0e0f10"), "ok");
        for (int i = 0; i < 40 && !reopened; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            reopened = line.open(port_, &error);
        }
    }
    ASSERT_TRUE(reopened) << error;
    // No read of the closed line is left to take the new line's bytes.
    ASSERT_EQ(feed("bytes 0a0b"), "ok");
    EXPECT_EQ(hex(takeBytes(line, events, 2)), "0a0b");
    line.close();
}

// A driver that, once its device has gone, answers every read at once with
// nothing and every question about its queue as if all were well.
class SilentAfterRemovalDevice : public Win32Serial::Device {
public:
    bool read(void* handle, char* into, unsigned long size, unsigned long* got, void* stop) override
    {
        if (!removed)
            return Device::read(handle, into, size, got, stop);
        *got = 0;
        return true;
    }
    bool queued(void* handle, unsigned long* count) override
    {
        if (!removed)
            return Device::queued(handle, count);
        *count = 0;
        return true;
    }
    std::atomic<bool> removed{false};
};

TEST_F(Win32SerialPort, AnUnpluggedBridgeIsReportedEvenByADriverThatReadsNothing)
{
    Events events;
    auto device = std::make_shared<SilentAfterRemovalDevice>();
    Win32Serial line(events.callbacks(), device);
    std::string error;
    ASSERT_TRUE(line.open(port_, &error)) << error;
    ASSERT_EQ(feed("bytes 0102"), "ok");
    ASSERT_TRUE(events.waitFor([](Events& e) { return e.bytes > 0; }));
    // A quiet line is asked about now and then, and is not taken for a lost one.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * Win32Serial::PresenceCheckMs));
    EXPECT_EQ(events.lost, 0);

    device->removed = true;
    // The read under way when the driver changed ends by its timeout; only
    // the driver's empty answers come after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * Win32Serial::IdleWaitMs));
    ASSERT_EQ(feed("unplug"), "ok");
    EXPECT_TRUE(events.waitFor([](Events& e) { return e.lost > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * Win32Serial::IdleWaitMs));
    EXPECT_EQ(events.lost, 1);
    line.close();
    EXPECT_FALSE(line.isOpen());
    ASSERT_EQ(feed("replug"), "ok");
}

// What Windows and some drivers do that Wine's pseudo-terminal port does not,
// each when asked.
class ModelDevice : public Win32Serial::Device {
public:
    ModelDevice() : release_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~ModelDevice() override { CloseHandle(release_); }

    void* open(const std::string& name) override
    {
        // A driver that takes its time (a Bluetooth port connecting).
        if (openTakesMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(openTakesMs.load()));
        std::string upper = name;
        for (char& c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        const bool prefixed = upper.rfind("\\\\.\\", 0) == 0;
        const std::string port = prefixed ? upper.substr(4) : upper;
        // Not in the device namespace only COM1 to COM9 are known; in it no
        // name holds a further backslash.
        if (windowsNames && ((!prefixed && port.size() > 4 && port.rfind("COM", 0) == 0)
                             || (prefixed && port.find('\\') != std::string::npos))) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        if (oneHandleAtATime && handles > 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        void* handle = Device::open(!bridgeAs.empty() && port == bridgeAs ? testPort() : name);
        if (handle != INVALID_HANDLE_VALUE) {
            ++handles;
            ++opens;
        }
        return handle;
    }
    void close(void* handle) override
    {
        --handles;
        Device::close(handle);
    }
    bool read(void* handle, char* into, unsigned long size, unsigned long* got, void* stop) override
    {
        if (keep || hold) {
            // Nothing comes; the read ends when released, or, held only, when
            // cancelled.
            const bool kept = keep;
            ++heldReads;
            *got = 0;
            HANDLE ends[2] = {release_, static_cast<HANDLE>(stop)};
            WaitForMultipleObjects(kept ? 1 : 2, ends, FALSE, INFINITE);
            // The cancel reached the driver, which finishes the read late,
            // as cancelled.
            if (kept && abortKept) {
                SetLastError(ERROR_OPERATION_ABORTED);
                return false;
            }
            return true;
        }
        return Device::read(handle, into, size, got, stop);
    }
    bool present(void* handle, const std::string& portName) override
    {
        ++presenceChecks;
        return !removed && Device::present(handle, portName);
    }
    void releaseReads() { SetEvent(release_); }

    // Windows opens "COM10" and above only as "\\.\COM10", and no name
    // whose prefix is doubled.
    bool windowsNames = false;
    // The port the test's device is known as ("COM12"; empty: its own).
    std::string bridgeAs;
    // Windows lets one handle hold a port at a time.
    bool oneHandleAtATime = false;
    // A read is held until it is cancelled (hold), or even past that (keep).
    std::atomic<bool> hold{false};
    std::atomic<bool> keep{false};
    // The device has gone: it no longer answers for itself.
    std::atomic<bool> removed{false};
    // A read kept past its cancel ends as "operation aborted" when released.
    std::atomic<bool> abortKept{false};
    // How long the driver holds each open.
    std::atomic<int> openTakesMs{0};

    std::atomic<int> handles{0};
    std::atomic<int> opens{0};
    std::atomic<int> heldReads{0};
    std::atomic<int> presenceChecks{0};

private:
    HANDLE release_;
};

bool waitUntil(const std::function<bool()>& ready)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST_F(Win32SerialPort, ABridgeUnpluggedUnderAReadTheDriverHoldsIsReportedLost)
{
    Events events;
    auto device = std::make_shared<ModelDevice>();
    Win32Serial line(events.callbacks(), device);
    std::string error;
    ASSERT_TRUE(line.open(port_, &error)) << error;
    device->hold = true;
    ASSERT_TRUE(waitUntil([&] { return device->heldReads > 0; }));
    device->removed = true;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(events.waitFor([](Events& e) { return e.lost > 0; })) << "the held read hid the removal";
    std::printf("[ figure ] removal under a held read reported after %.0f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    line.close();
    EXPECT_EQ(events.lost, 1);
    EXPECT_EQ(device->handles, 0);
}

TEST_F(Win32SerialPort, AReadKeptPastClosingNeverHoldsThePortAgainstTheNextOpen)
{
    auto device = std::make_shared<ModelDevice>();
    device->oneHandleAtATime = true;
    Events first;
    Win32Serial line(first.callbacks(), device);
    std::string error;
    ASSERT_TRUE(line.open(port_, &error)) << error;
    device->keep = true;
    ASSERT_TRUE(waitUntil([&] { return device->heldReads > 0; }));
    line.close();
    EXPECT_FALSE(line.isOpen());

    // The program connects again, on a line of its own.
    Events second;
    Win32Serial next(second.callbacks(), device);
    EXPECT_TRUE(next.open(port_, &error)) << "refused: " << error;
    device->keep = false;
    device->releaseReads();
    ASSERT_EQ(feed("bytes 0a0b"), "ok");
    EXPECT_EQ(hex(takeBytes(next, second, 2)), "0a0b");
    EXPECT_EQ(first.bytes, 0) << "the closed line was told of the new line's bytes";
    next.close();
    // Whoever held it last, the port is let go once.
    EXPECT_TRUE(waitUntil([&] { return device->handles == 0; })) << device->handles << " handles left";
    EXPECT_TRUE(next.open(port_, &error)) << error;
    next.close();
}

// Frames that come while nobody takes them (the window busy) stay runs of
// their own: the reader saw the silences between them. Without a gap set
// the line hands over everything at once, as it always did.
TEST_F(Win32SerialPort, FramesThatCameWhileNobodyTookThemAreTakenOneRunAtATime)
{
    const std::string frames[] = {"010101c7000000fd010104d203", "010101c7000000fd01010a2803", "010101c7000000fd0101138803"};
    for (const bool separated : {true, false}) {
        SCOPED_TRACE(separated ? "runs apart" : "no gap set");
        Events events;
        Win32Serial line(events.callbacks());
        if (separated)
            line.separateRunsAfter(25);
        std::string error;
        ASSERT_TRUE(line.open(port_, &error)) << error;
        for (const std::string& frame : frames) {
            ASSERT_EQ(feed("bytes " + frame), "ok");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ASSERT_TRUE(waitUntil([&] { return line.bytesWaiting() == (separated ? 13u : 39u); }))
            << line.bytesWaiting();
        if (!separated) {
            EXPECT_EQ(hex(line.takeAll()), frames[0] + frames[1] + frames[2]);
            line.close();
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const int told = events.bytes;
            EXPECT_EQ(line.bytesWaiting(), 13u);
            EXPECT_EQ(hex(line.takeAll()), frames[i]);
            // Whatever waits behind it shows only once asked for: a handler
            // that drops the rest after taking a frame drops nothing of the
            // next.
            EXPECT_EQ(line.bytesWaiting(), 0u);
            EXPECT_EQ(line.takeAll(), "");
            if (i < 2) {
                EXPECT_EQ(events.bytes, told + 1) << "the next run was not told";
            }
            line.showNextRun();
        }
        EXPECT_EQ(line.bytesWaiting(), 0u);
        line.close();
    }
}

// The read the closed line's driver kept ends late, as cancelled, once the
// next connection has taken the port over: the meter is not lost.
TEST_F(Win32SerialPort, ALateAbortedReadAfterReconnectingIsNoLostMeter)
{
    auto device = std::make_shared<ModelDevice>();
    device->oneHandleAtATime = true;
    device->abortKept = true;
    Events first;
    Win32Serial line(first.callbacks(), device);
    std::string error;
    ASSERT_TRUE(line.open(port_, &error)) << error;
    device->keep = true;
    ASSERT_TRUE(waitUntil([&] { return device->heldReads > 0; }));
    line.close();

    Events second;
    Win32Serial next(second.callbacks(), device);
    ASSERT_TRUE(next.open(port_, &error)) << error;
    device->keep = false;
    device->releaseReads();
    // Past the presence timer's next look, which finds the device there.
    std::this_thread::sleep_for(std::chrono::milliseconds(Win32Serial::PresenceCheckMs + 300));
    EXPECT_EQ(second.lost, 0) << "the cancelled read was taken for a lost meter";
    EXPECT_TRUE(next.isOpen());
    ASSERT_EQ(feed("bytes 0c0d"), "ok");
    EXPECT_EQ(hex(takeBytes(next, second, 2)), "0c0d");
    next.close();
    EXPECT_TRUE(waitUntil([&] { return device->handles == 0; })) << device->handles << " handles left";
}

// A driver that holds the open: the caller's thread runs its events
// throughout, and gives up after the bound with the reason; a device that
// opens after that is closed again, and the port opens once asked again.
TEST_F(Win32SerialPort, AnOpenTheDriverHoldsIsGivenUpAfterTheBoundWhileTheCallerRuns)
{
    const struct {
        int openTakesMs;
        bool opens;
    } cases[] = {{1000, true}, {5000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.openTakesMs);
        auto device = std::make_shared<ModelDevice>();
        device->openTakesMs = c.openTakesMs;
        Events events;
        Win32Serial line(events.callbacks(), device);
        std::string error;
        int calls = 0;
        auto last = std::chrono::steady_clock::now();
        const auto start = last;
        std::chrono::steady_clock::duration longest{};
        const bool opened = line.open(port_, &error, [&] {
            ++calls;
            const auto now = std::chrono::steady_clock::now();
            longest = std::max(longest, now - last);
            last = now;
        });
        const auto took = std::chrono::steady_clock::now() - start;
        const double longestMs = std::chrono::duration<double, std::milli>(longest).count();
        std::printf("[ figure ] open held %d ms: answered after %.0f ms, longest wait without the caller's events %.0f ms\n",
                    c.openTakesMs, std::chrono::duration<double, std::milli>(took).count(), longestMs);
        EXPECT_EQ(opened, c.opens) << error;
        EXPECT_EQ(line.isOpen(), c.opens);
        // Wide margins for a loaded machine; the slices are 10 ms.
        EXPECT_GT(calls, c.openTakesMs / 100);
        EXPECT_LT(longestMs, 500);
        if (c.opens) {
            line.close();
            continue;
        }
        EXPECT_EQ(error, Win32Serial::openTimedOutText());
        EXPECT_LT(took, std::chrono::milliseconds(Win32Serial::OpenWaitMs + 1000));
        // The late open's handle is let go as soon as the driver gives it.
        EXPECT_TRUE(waitUntil([&] { return device->handles == 0 && device->opens == 1; }));
        device->openTakesMs = 0;
        EXPECT_TRUE(line.open(port_, &error)) << error;
        line.close();
    }
}

TEST_F(Win32SerialPort, NoCallbackRunsOnceCloseHasReturned)
{
    const HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> inCallback{false};
    std::atomic<int> calls{0};
    Win32Serial line({[&] {
                          ++calls;
                          inCallback = true;
                          WaitForSingleObject(release, 5000);
                          inCallback = false;
                      },
                      {}});
    std::string error;
    ASSERT_TRUE(line.open(port_, &error)) << error;
    ASSERT_EQ(feed("bytes 01"), "ok");
    ASSERT_TRUE(waitUntil([&] { return inCallback.load(); }));

    bool busyWhenClosed = true;
    int callsWhenClosed = 0;
    auto closing = std::async(std::launch::async, [&] {
        line.close();
        busyWhenClosed = inCallback;
        callsWhenClosed = calls;
    });
    // Long enough for close() to give up on a reader that does not end.
    closing.wait_for(std::chrono::milliseconds(2 * Win32Serial::CloseWaitMs));
    SetEvent(release);
    closing.wait();
    EXPECT_FALSE(busyWhenClosed) << "close() returned while the line's callback was still running";
    ASSERT_EQ(feed("bytes 02"), "ok");
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * Win32Serial::IdleWaitMs));
    EXPECT_EQ(calls, callsWhenClosed);
    CloseHandle(release);
}

// Windows opens a port above COM9 only under its device-namespace name (Wine
// opens both): the bridge here is known as COM12.
TEST_F(Win32SerialPort, AboveCom9OnlyTheDeviceNamespaceNameOpens)
{
    struct Case {
        const char* name;
        bool opens;
    };
    for (const Case& c : {Case{"COM12", false}, Case{"\\\\.\\COM12", true}}) {
        SCOPED_TRACE(c.name);
        auto device = std::make_shared<ModelDevice>();
        device->windowsNames = true;
        device->bridgeAs = "COM12";
        Events events;
        Win32Serial line(events.callbacks(), device);
        std::string error;
        EXPECT_EQ(line.open(c.name, &error), c.opens) << error;
        EXPECT_EQ(line.isOpen(), c.opens);
        EXPECT_EQ(error.empty(), c.opens) << error;
        if (!c.opens)
            continue;
        ASSERT_EQ(feed("bytes 0c"), "ok");
        EXPECT_EQ(hex(takeBytes(line, events, 1)), "0c");
    }
}

// A bridge at COM23, as a laptop that has seen many USB devices gives it:
// however the port is typed or found, and whatever port was used before, the
// name the connection bar makes of it opens it.
TEST_F(Win32SerialPort, ABridgeAboveCom16OpensUnderTheNameTheConnectionBarMakes)
{
    for (const char* text : {"COM23", "com23", "\\\\.\\COM23", "\\\\.\\com23"}) {
        for (int before : {3, 12}) {
            const std::string name = portNameToOpen(text, portNumberFromText(text).value_or(before), true);
            SCOPED_TRACE(std::string(text) + " after COM" + std::to_string(before) + ": " + name);
            auto device = std::make_shared<ModelDevice>();
            device->windowsNames = true;
            device->bridgeAs = "COM23";
            Events events;
            Win32Serial line(events.callbacks(), device);
            std::string error;
            ASSERT_TRUE(line.open(name, &error)) << error;
            ASSERT_EQ(feed("bytes 17"), "ok");
            EXPECT_EQ(hex(takeBytes(line, events, 1)), "17");
        }
    }
    // What the name would be if the prefix followed the port used before.
    for (const char* name : {"COM23", "\\\\.\\\\\\.\\COM23"}) {
        SCOPED_TRACE(name);
        auto device = std::make_shared<ModelDevice>();
        device->windowsNames = true;
        device->bridgeAs = "COM23";
        Events events;
        Win32Serial line(events.callbacks(), device);
        std::string error;
        EXPECT_FALSE(line.open(name, &error));
    }
}

// Last: it takes the device away, and puts a new one behind the port after.
TEST_F(Win32SerialPort, AnUnpluggedDeviceIsReportedLostOnce)
{
    Events events;
    Win32Serial line(events.callbacks());
    std::string error;
    ASSERT_TRUE(line.open(port_, &error)) << error;
    ASSERT_EQ(feed("bytes 0102"), "ok");
    ASSERT_TRUE(events.waitFor([](Events& e) { return e.bytes > 0; }));
    ASSERT_EQ(feed("unplug"), "ok");
    EXPECT_TRUE(events.waitFor([](Events& e) { return e.lost > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * Win32Serial::IdleWaitMs));
    EXPECT_EQ(events.lost, 1);
    line.close();
    EXPECT_FALSE(line.isOpen());
    ASSERT_EQ(feed("replug"), "ok");
    EXPECT_TRUE(line.open(port_, &error)) << error;
}

} // namespace
