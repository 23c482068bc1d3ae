// The Win32 serial line over a real port: run by tests/support/comfeeder.py,
// which puts a pseudo-terminal behind the COM port named in
// BREVANTI_TEST_PORT and sends, checks or unplugs on this program's requests.

#include "platform/win32serial.h"
#include "support/comfeed.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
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
