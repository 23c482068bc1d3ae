#pragma once

// The meter's serial line on Windows, plain C++ over Win32 (no Qt): opens
// "COM4" or "\\.\COM12" at 9600 bit/s, 8 data bits, no parity, 1 stop bit, no
// flow control, and reads it on a thread of its own, so the user-interface
// thread never waits for the line.
//
// The reader blocks in ReadFile with interval timeouts: a read ends a few
// milliseconds after the bytes stop coming, or after a fixed wait when none
// come. WaitCommEvent is not used: Wine cancels it at once on ports without
// modem lines (a pseudo-terminal), data or not.
//
// The handle is synchronous, and Windows runs one request at a time on a
// synchronous handle: only the reader thread touches it while it runs (it
// also asks the driver for its queue after each read), so the other threads
// never wait behind a pending read.

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class Win32Serial {
public:
    // Both called on the reader thread. Bytes: new bytes have been added to
    // the line's buffer. Lost: the device went away (bridge unplugged); the
    // reader has stopped and nothing more comes; the owner closes the line.
    struct Callbacks {
        std::function<void()> bytes;
        std::function<void()> lost;
    };

    // How long one read waits when no byte comes, and how long a gap between
    // bytes ends a read. The first bounds how long close() takes.
    static constexpr unsigned long IdleWaitMs = 50;
    static constexpr unsigned long GapMs = 5;
    // The driver's receive queue the line asks for.
    static constexpr unsigned long ReceiveQueue = 1024;
    // Bytes one waiting read takes at most. Bytes inside a pending read are
    // not seen by anyone yet, so a read ends after a few bytes (8.3 ms at
    // 9600 bit/s): a line that never pauses is then reported every few
    // milliseconds, and is never taken for a silent one. What the driver
    // already holds when such a read ends is read with it at once.
    static constexpr unsigned long ReadChunk = 8;

    explicit Win32Serial(Callbacks callbacks);
    ~Win32Serial();
    Win32Serial(const Win32Serial&) = delete;
    Win32Serial& operator=(const Win32Serial&) = delete;

    // False with the system's reason in *error when the device cannot be
    // opened or set up; the line is then closed.
    bool open(const std::string& name, std::string* error);
    // Stops the reader and closes the device; what was read is dropped.
    void close();
    bool isOpen() const { return handle_ != nullptr; }

    // Bytes read and not yet taken, plus those the driver still held when the
    // reader last asked.
    std::size_t bytesWaiting() const;
    // Every byte read so far, first received first.
    std::string takeAll();

private:
    void readLoop();

    Callbacks callbacks_;
    void* handle_ = nullptr;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::string buffer_;
    std::atomic<std::size_t> driverQueue_{0};
};

// The system's reason for the last failed call, e.g. "The system cannot find
// the file specified."
std::string lastSystemError();
