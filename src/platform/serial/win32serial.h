#pragma once

// The meter's serial line on Windows, plain C++ over Win32 (no Qt): opens
// "COM4" or "\\.\COM12" at 9600 bit/s, 8 data bits, no parity, 1 stop bit, no
// flow control, and reads it on a thread of its own, so the user-interface
// thread never waits for the line.
//
// The reader waits on ReadFile with interval timeouts: a read ends a few
// milliseconds after the bytes stop coming, or after a fixed wait when none
// come. WaitCommEvent is not used: Wine cancels it at once on ports without
// modem lines (a pseudo-terminal), data or not.
//
// The handle is overlapped, so that closing cancels the pending read rather
// than wait for it: a synchronous read cannot be cancelled everywhere (Wine
// ignores CancelSynchronousIo on a port), and some drivers hold a read past
// its timeouts, or even past its cancelling.
//
// Whether the device is still there is asked on a timer of its own, whatever
// the read does: a driver that holds its read for ever would otherwise hide an
// unplugged bridge.
//
// A reader whose read outlives close() is left to end on its own; it keeps
// the port, which Windows lets one handle hold at a time. The next open of
// that port takes the leftover over (its handle, its settings and its
// reader) instead of being refused.
//
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Win32Serial {
public:
    // Called on the line's own threads (bytes also on the thread that took
    // a run while the next was held), one at a time, and never once close()
    // has returned (close() waits for one under way: keep them short). Bytes:
    // new bytes have been added to the line's buffer. Lost: the device went
    // away (bridge unplugged); nothing more comes; the owner closes the line.
    struct Callbacks {
        std::function<void()> bytes;
        std::function<void()> lost;
    };

    // The calls the line makes on the device, one place where tests make the
    // line behave as some drivers and Windows itself do. These make the Win32
    // calls.
    class Device {
    public:
        virtual ~Device() = default;
        // CreateFileA for reading and writing, unshared, overlapped: the
        // handle, or INVALID_HANDLE_VALUE with the reason in GetLastError().
        virtual void* open(const std::string& name);
        virtual void close(void* handle);
        // ReadFile on the overlapped handle; a read still pending when the
        // event stop is set is cancelled.
        virtual bool read(void* handle, char* into, unsigned long size, unsigned long* got, void* stop);
        // ClearCommError: the bytes the driver holds.
        virtual bool queued(void* handle, unsigned long* count);
        // Whether the device is still there: its port name ("COM4"; empty:
        // not asked) still names a device, and it answers GetCommState. Asked
        // on the line's timer while a read may be pending.
        virtual bool present(void* handle, const std::string& portName);
    };

    // How long one read waits when no byte comes, and how long a gap between
    // bytes ends a read.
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
    // How long close() waits for the reader at most. The pending read is
    // cancelled; one that does not end even so is left to end on its own,
    // and its reader closes the device then, unless the port was opened
    // again meanwhile.
    static constexpr unsigned long CloseWaitMs = 500;
    // How often the line asks whether the device is still there: some
    // drivers answer reads with nothing, and fail nothing, once their device
    // has gone, and some hold a read for ever.
    static constexpr unsigned long PresenceCheckMs = 1000;

    // How long an open waits for the device at most. A driver may hold
    // CreateFile and the first settings for long (a Bluetooth serial port
    // connects to its device there); past this the open fails, and the
    // device, should it open after all, is closed again at once.
    static constexpr unsigned long OpenWaitMs = 3000;
    // While it waits, the caller's `whileWaiting` runs at least this often.
    static constexpr unsigned long WaitSliceMs = 10;

    // Runs `call`, which may be held by a driver, on a thread of its own and
    // waits for it at most boundMs, calling whileWaiting (if any) between
    // slices of WaitSliceMs. True when it returned in time. Otherwise `late`
    // (if any) runs on that thread once `call` returns, so it must own what
    // it touches.
    static bool callBounded(std::function<void()> call, std::function<void()> late, unsigned long boundMs,
                            const std::function<void()>& whileWaiting);
    // What an open that gave up on the device says.
    static std::string openTimedOutText();

    explicit Win32Serial(Callbacks callbacks, std::shared_ptr<Device> device = nullptr);
    ~Win32Serial();
    Win32Serial(const Win32Serial&) = delete;
    Win32Serial& operator=(const Win32Serial&) = delete;

    // False with the system's reason in *error when the device cannot be
    // opened or set up, or does not answer within OpenWaitMs; the line is
    // then closed. The device is opened on a thread of its own, and the
    // caller's whileWaiting runs meanwhile (the window's events). A leftover
    // reader of the same name is taken over rather than opened against.
    bool open(const std::string& name, std::string* error, const std::function<void()>& whileWaiting = {});
    // Stops the reader and closes the device; what was read is dropped.
    // Returns within about CloseWaitMs whatever the driver does; no callback
    // comes after it.
    void close();
    bool isOpen() const { return line_ != nullptr; }

    // Bytes read and not yet taken, plus those the driver still held when the
    // reader last asked: those of the first run only, when the reader saw a
    // silence between runs (see separateRunsAfter); none while the next run
    // is held.
    std::size_t bytesWaiting() const;
    // Every byte read so far, first received first; the first run only, when
    // the reader saw a silence after it. The runs after it are then held
    // (nothing waits, nothing is taken) until showNextRun(), and the owner is
    // told of them as of new bytes.
    std::string takeAll();
    void showNextRun();
    // Bytes that come after the line has been silent this long begin a run
    // of their own (0, as at the start: runs are not told apart). The
    // reader sees the silences when they happen, however long the owner
    // takes to come for the bytes: frames that arrive while the window is
    // busy are not merged into one run.
    void separateRunsAfter(unsigned long silenceMs);

private:
    // One opened device with its reader and its presence timer; it may
    // outlive the line when a read does not end.
    struct Shared;
    static void readLoop(std::shared_ptr<Shared> line);
    static void watch(std::shared_ptr<Shared> line);
    static std::mutex& lifeMutex();
    static std::vector<std::shared_ptr<Shared>>& leftovers();
    bool takeOverLeftover(const std::string& name);

    Callbacks callbacks_;
    std::shared_ptr<Device> device_;
    std::shared_ptr<Shared> line_;
    bool opening_ = false;
    unsigned long runGapMs_ = 0;
};

// The system's reason for the last failed call, e.g. "The system cannot find
// the file specified."
std::string lastSystemError();
