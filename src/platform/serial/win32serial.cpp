#include "platform/serial/win32serial.h"

#include "platform/text/systemerror.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

std::string lastSystemError() { return systemErrorText(GetLastError()); }

struct Win32Serial::Shared {
    HANDLE handle = nullptr;
    // The name it was opened by ("\\.\COM12"), upper case: a later open
    // of that name may take it over.
    std::string name;
    std::string portName;
    std::shared_ptr<Device> device;
    // The reader ends at its next chance: closed, or the device has gone.
    std::atomic<bool> stopping{false};
    std::atomic<bool> gone{false};

    mutable std::mutex mutex; // guards buffer, runStarts, lastArrival, held
    std::string buffer;
    std::atomic<std::size_t> driverQueue{0};
    // Where in buffer a run begins that came after a silence of runGapMs or
    // more (0: runs are not told apart), and whether the runs after the
    // first are hidden until the owner asks for the next one.
    std::deque<std::size_t> runStarts;
    std::chrono::steady_clock::time_point lastArrival;
    std::atomic<unsigned long> runGapMs{0};
    bool held = false;

    void arrived(const std::string& fresh, std::size_t inQueue)
    {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex);
        if (runGapMs > 0 && !buffer.empty() && now - lastArrival >= std::chrono::milliseconds(runGapMs))
            runStarts.push_back(buffer.size());
        lastArrival = now;
        buffer += fresh;
        driverQueue = inQueue;
    }

    // The owner's callbacks, called under gate while attached: close()
    // detaches them, after the one under way.
    std::mutex gate;
    Callbacks callbacks;
    bool attached = false;
    bool lostTold = false;

    // Set by close(): a pending read is cancelled.
    HANDLE stop = nullptr;
    // Set when the reader ends: the presence timer ends too.
    HANDLE wake = nullptr;
    std::thread reader;
    std::thread watcher;
    // Under lifeMutex(). close() waits for done a while, then leaves the
    // device to the reader (orphaned, listed in leftovers()), which closes
    // it when it ends unless a new open took it over.
    std::condition_variable ended;
    bool done = false;
    bool orphaned = false;

    void closeHandles()
    {
        device->close(handle);
        CloseHandle(stop);
        CloseHandle(wake);
    }
    void tellBytes()
    {
        std::lock_guard lock(gate);
        if (attached && !lostTold && callbacks.bytes)
            callbacks.bytes();
    }
    void tellLost()
    {
        std::lock_guard lock(gate);
        if (attached && !lostTold) {
            lostTold = true;
            if (callbacks.lost)
                callbacks.lost();
        }
    }
};

// Guards the lives of every line's readers; never destroyed, as a leftover
// reader may end after the program's statics.
std::mutex& Win32Serial::lifeMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

// The readers close() gave up on, still holding their ports.
std::vector<std::shared_ptr<Win32Serial::Shared>>& Win32Serial::leftovers()
{
    static auto* list = new std::vector<std::shared_ptr<Shared>>;
    return *list;
}

void* Win32Serial::Device::open(const std::string& name)
{
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                       nullptr);
}

void Win32Serial::Device::close(void* handle)
{
    CloseHandle(static_cast<HANDLE>(handle));
}

bool Win32Serial::Device::read(void* handle, char* into, unsigned long size, unsigned long* got, void* stop)
{
    const HANDLE h = static_cast<HANDLE>(handle);
    *got = 0;
    OVERLAPPED request{};
    request.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!request.hEvent)
        return false;
    bool ok = ReadFile(h, into, DWORD(size), nullptr, &request) || GetLastError() == ERROR_IO_PENDING;
    if (ok) {
        HANDLE events[2] = {request.hEvent, static_cast<HANDLE>(stop)};
        if (WaitForMultipleObjects(stop ? 2 : 1, events, FALSE, INFINITE) != WAIT_OBJECT_0)
            CancelIoEx(h, &request);
        // The buffer is the driver's until the read has ended, cancelled or not.
        DWORD n = 0;
        ok = GetOverlappedResult(h, &request, &n, TRUE);
        // A read whose timeout ran out is an empty read, not a failure
        // (Wine answers some so).
        ok = ok || GetLastError() == ERROR_TIMEOUT;
        *got = n;
    }
    CloseHandle(request.hEvent);
    return ok;
}

bool Win32Serial::Device::queued(void* handle, unsigned long* count)
{
    DWORD errors = 0;
    COMSTAT status{};
    const bool ok = ClearCommError(static_cast<HANDLE>(handle), &errors, &status);
    *count = ok ? status.cbInQue : 0;
    return ok;
}

bool Win32Serial::Device::present(void* handle, const std::string& portName)
{
    // A removed bridge takes its port name with it.
    char target[1024];
    if (!portName.empty() && QueryDosDeviceA(portName.c_str(), target, sizeof target) == 0 &&
        GetLastError() == ERROR_FILE_NOT_FOUND)
        return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    return GetCommState(static_cast<HANDLE>(handle), &dcb);
}

Win32Serial::Win32Serial(Callbacks callbacks, std::shared_ptr<Device> device)
    : callbacks_(std::move(callbacks)), device_(device ? std::move(device) : std::make_shared<Device>())
{
}

Win32Serial::~Win32Serial()
{
    close();
}

namespace {
// "COM12" of "\\.\COM12" and of "COM12"; empty for any other name.
std::string portNameOf(const std::string& name)
{
    std::string port = name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name;
    if (port.size() < 4 || _strnicmp(port.c_str(), "COM", 3) != 0)
        return {};
    return port;
}

std::string upperCase(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}
} // namespace

bool Win32Serial::takeOverLeftover(const std::string& name)
{
    std::lock_guard life(lifeMutex());
    auto& list = leftovers();
    const auto found = std::find_if(list.begin(), list.end(), [&](const std::shared_ptr<Shared>& leftover) {
        return leftover->name == name && !leftover->gone;
    });
    if (found == list.end())
        return false;
    // Its settings are the ones this open would make; it is not asked
    // anything here, as a driver that keeps a read may keep these calls too.
    const std::shared_ptr<Shared> line = *found;
    list.erase(found);
    {
        std::lock_guard lock(line->mutex);
        line->buffer.clear();
        line->runStarts.clear();
        line->held = false;
        line->driverQueue = 0;
        line->runGapMs = runGapMs_;
    }
    {
        std::lock_guard lock(line->gate);
        line->callbacks = callbacks_;
        line->attached = true;
        line->lostTold = false;
    }
    // Its reader goes on with the pending read, and sees it is wanted again
    // when the read ends.
    ResetEvent(line->stop);
    line->stopping = false;
    line->orphaned = false;
    line_ = line;
    return true;
}

bool Win32Serial::callBounded(std::function<void()> call, std::function<void()> late, unsigned long boundMs,
                              const std::function<void()>& whileWaiting)
{
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        bool givenUp = false;
    };
    auto state = std::make_shared<State>();
    std::thread([state, call = std::move(call), late = std::move(late)] {
        call();
        bool tooLate = false;
        {
            std::lock_guard lock(state->mutex);
            state->done = true;
            tooLate = state->givenUp;
        }
        state->ended.notify_all();
        if (tooLate && late)
            late();
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        {
            std::unique_lock lock(state->mutex);
            if (state->ended.wait_for(lock, std::chrono::milliseconds(WaitSliceMs), [&] { return state->done; }))
                return true;
            if (std::chrono::steady_clock::now() >= deadline) {
                state->givenUp = true;
                return false;
            }
        }
        if (whileWaiting)
            whileWaiting();
    }
}

std::string Win32Serial::openTimedOutText()
{
    static_assert(OpenWaitMs == 3000, "the text names the bound, and the guide quotes the text");
    return "The port did not answer within 3 seconds; its driver may still be connecting to the device.";
}

namespace {
// What the opener's thread makes, and hands over unless the open gave up.
struct Opened {
    std::shared_ptr<Win32Serial::Device> device;
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE stop = nullptr;
    HANDLE wake = nullptr;
    std::string error;

    void closeAll()
    {
        if (wake)
            CloseHandle(wake);
        if (stop)
            CloseHandle(stop);
        if (handle != INVALID_HANDLE_VALUE)
            device->close(handle);
        wake = stop = nullptr;
        handle = INVALID_HANDLE_VALUE;
    }
};

// Opens the device and sets it up; on the opener's thread, where a driver
// may hold any of these calls.
void openDevice(Opened& o, const std::string& name)
{
    HANDLE h = static_cast<HANDLE>(o.device->open(name));
    if (h == INVALID_HANDLE_VALUE) {
        o.error = lastSystemError();
        return;
    }

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    bool set = SetupComm(h, Win32Serial::ReceiveQueue, 512) && GetCommState(h, &dcb);
    if (set) {
        dcb.BaudRate = CBR_9600;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        // No handshake of any kind; DTR and RTS raised, as a bridge that
        // powers itself from them expects.
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        // Every byte value is data: no null stripping, no end-of-file byte,
        // and a line error does not stop the reads until it is cleared.
        dcb.fNull = FALSE;
        dcb.fAbortOnError = FALSE;
        set = SetCommState(h, &dcb);
    }
    if (set) {
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = Win32Serial::GapMs;
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = Win32Serial::IdleWaitMs;
        set = SetCommTimeouts(h, &timeouts) && PurgeComm(h, PURGE_RXCLEAR | PURGE_RXABORT);
    }
    HANDLE stop = set ? CreateEventA(nullptr, TRUE, FALSE, nullptr) : nullptr;
    HANDLE wake = stop ? CreateEventA(nullptr, TRUE, FALSE, nullptr) : nullptr;
    if (!wake) {
        o.error = lastSystemError();
        if (stop)
            CloseHandle(stop);
        o.device->close(h);
        return;
    }
    o.handle = h;
    o.stop = stop;
    o.wake = wake;
}
} // namespace

bool Win32Serial::open(const std::string& name, std::string* error, const std::function<void()>& whileWaiting)
{
    if (isOpen() || opening_) {
        if (error)
            *error = isOpen() ? "the line is open already" : "the line is being opened";
        return false;
    }
    if (takeOverLeftover(upperCase(name)))
        return true;
    // The driver is called on a thread of its own: the caller's thread (the
    // window's) never waits on it for longer than a slice.
    auto opened = std::make_shared<Opened>();
    opened->device = device_;
    opening_ = true;
    const bool answered = callBounded([opened, name] { openDevice(*opened, name); },
                                      [opened] { opened->closeAll(); }, OpenWaitMs, whileWaiting);
    opening_ = false;
    if (!answered) {
        if (error)
            *error = openTimedOutText();
        return false;
    }
    if (opened->handle == INVALID_HANDLE_VALUE) {
        if (error)
            *error = opened->error;
        return false;
    }
    const HANDLE h = std::exchange(opened->handle, INVALID_HANDLE_VALUE);
    const HANDLE stop = std::exchange(opened->stop, nullptr);
    const HANDLE wake = std::exchange(opened->wake, nullptr);

    auto line = std::make_shared<Shared>();
    line->handle = h;
    line->stop = stop;
    line->wake = wake;
    line->name = upperCase(name);
    line->portName = portNameOf(name);
    // Only a name the system lists at the start can tell of a removal (Wine
    // lists none).
    char target[1024];
    if (!line->portName.empty() && QueryDosDeviceA(line->portName.c_str(), target, sizeof target) == 0)
        line->portName.clear();
    line->callbacks = callbacks_;
    line->attached = true;
    line->device = device_;
    line->runGapMs = runGapMs_;
    line_ = line;
    // The timer first: the reader ends it when it ends.
    line->watcher = std::thread(&Win32Serial::watch, line);
    line->reader = std::thread(&Win32Serial::readLoop, line);
    return true;
}

void Win32Serial::close()
{
    if (!line_)
        return;
    const std::shared_ptr<Shared> line = std::move(line_);
    {
        // After the callback under way, none.
        std::lock_guard lock(line->gate);
        line->attached = false;
    }
    std::unique_lock life(lifeMutex());
    line->stopping = true;
    // The pending read is cancelled rather than waited for.
    SetEvent(line->stop);
    line->ended.wait_for(life, std::chrono::milliseconds(CloseWaitMs), [&] { return line->done; });
    if (line->done) {
        life.unlock();
        if (line->reader.joinable())
            line->reader.join();
        line->closeHandles();
    } else {
        // The driver keeps the read: the reader closes the device once it
        // returns, unless the port is opened again before.
        line->orphaned = true;
        if (line->reader.joinable())
            line->reader.detach();
        leftovers().push_back(line);
    }
}

std::size_t Win32Serial::bytesWaiting() const
{
    if (!line_)
        return 0;
    std::lock_guard lock(line_->mutex);
    if (line_->held)
        return 0;
    if (!line_->runStarts.empty())
        return line_->runStarts.front();
    return line_->buffer.size() + line_->driverQueue;
}

std::string Win32Serial::takeAll()
{
    if (!line_)
        return {};
    std::string bytes;
    {
        std::lock_guard lock(line_->mutex);
        if (line_->held)
            return {};
        if (line_->runStarts.empty()) {
            bytes.swap(line_->buffer);
            return bytes;
        }
        const std::size_t first = line_->runStarts.front();
        line_->runStarts.pop_front();
        bytes = line_->buffer.substr(0, first);
        line_->buffer.erase(0, first);
        for (std::size_t& start : line_->runStarts)
            start -= first;
        line_->held = true;
    }
    // The next run is news of its own.
    line_->tellBytes();
    return bytes;
}

void Win32Serial::showNextRun()
{
    if (!line_)
        return;
    std::lock_guard lock(line_->mutex);
    line_->held = false;
}

void Win32Serial::separateRunsAfter(unsigned long silenceMs)
{
    runGapMs_ = silenceMs;
    if (line_)
        line_->runGapMs = silenceMs;
}

namespace {
// A read of the device; false when it failed. A read that ended as
// "operation aborted" is no failure: it was cancelled, by a close whose
// reader was then taken over by the next open, or by the system, which
// cancels a thread's reads when it ends; the driver may finish it long after
// the cancel. Whether the device is still there is the presence timer's
// to say, not a cancelled read's.
bool readDevice(Win32Serial::Device& device, HANDLE h, char* into, unsigned long size, unsigned long* got,
                HANDLE stop)
{
    *got = 0;
    if (device.read(h, into, size, got, stop))
        return true;
    return GetLastError() == ERROR_OPERATION_ABORTED;
}

// Reads until told to stop or the device goes; the body of the reader. False
// when the device has gone.
bool readUntilStopped(Win32Serial::Device& device, HANDLE h, HANDLE stop, const std::atomic<bool>& stopping,
                      const std::function<void(const std::string&, std::size_t)>& arrived,
                      const std::function<void()>& tellBytes)
{
    std::vector<char> chunk(Win32Serial::ReadChunk);
    std::vector<char> queued;
    while (!stopping) {
        const auto began = std::chrono::steady_clock::now();
        unsigned long got = 0;
        bool alive = readDevice(device, h, chunk.data(), chunk.size(), &got, stop);
        if (stopping)
            return true;
        std::string fresh(chunk.data(), got);
        unsigned long inQueue = 0;
        alive = alive && device.queued(h, &inQueue);
        // What the driver holds already is read at once, before anyone is
        // told: the count the line reports is then the count that can be
        // taken, not bytes stuck behind the next read's wait. A read of bytes
        // that are there returns without waiting. A flood is still reported
        // every receive queue's worth.
        while (alive && inQueue > 0 && fresh.size() < Win32Serial::ReceiveQueue && !stopping) {
            queued.resize(std::min<std::size_t>(inQueue, Win32Serial::ReceiveQueue - fresh.size()));
            unsigned long more = 0;
            alive = readDevice(device, h, queued.data(), queued.size(), &more, stop) && device.queued(h, &inQueue);
            fresh.append(queued.data(), more);
            if (more == 0)
                break;
        }
        if (stopping)
            return true;
        // The device has gone (unplugged bridge, the far side of a
        // pseudo-terminal closed).
        if (!alive)
            return false;
        if (fresh.empty()) {
            // An empty read that did not wait its time is a driver answering
            // for a device that may have gone: the timer asks it; meanwhile
            // the reader does not spin.
            const auto took = std::chrono::steady_clock::now() - began;
            const auto idle = std::chrono::milliseconds(Win32Serial::IdleWaitMs);
            if (took < idle / 2)
                WaitForSingleObject(stop, DWORD(std::chrono::ceil<std::chrono::milliseconds>(idle - took).count()));
            continue;
        }
        arrived(fresh, inQueue);
        tellBytes();
    }
    return true;
}
} // namespace

void Win32Serial::readLoop(std::shared_ptr<Shared> line)
{
    for (;;) {
        const bool alive = readUntilStopped(
            *line->device, line->handle, line->stop, line->stopping,
            [&](const std::string& fresh, std::size_t inQueue) { line->arrived(fresh, inQueue); },
            [&] { line->tellBytes(); });
        if (!alive) {
            {
                std::lock_guard life(lifeMutex());
                line->gone = true;
                line->stopping = true;
            }
            line->tellLost();
        }
        std::lock_guard life(lifeMutex());
        // Taken over by a new open while its last read ended: it reads on.
        if (!line->stopping)
            continue;
        auto& list = leftovers();
        list.erase(std::remove(list.begin(), list.end(), line), list.end());
        break;
    }
    SetEvent(line->wake);
    line->watcher.join();
    bool closeHere = false;
    {
        std::lock_guard life(lifeMutex());
        line->done = true;
        closeHere = line->orphaned;
        line->ended.notify_all();
    }
    if (closeHere)
        line->closeHandles();
}

void Win32Serial::watch(std::shared_ptr<Shared> line)
{
    while (WaitForSingleObject(line->wake, PresenceCheckMs) == WAIT_TIMEOUT) {
        if (line->device->present(line->handle, line->portName))
            continue;
        {
            std::lock_guard life(lifeMutex());
            line->gone = true;
            line->stopping = true;
        }
        // The reader's pending read is cancelled, and the owner hears of the
        // loss now, whether or not the driver lets that read end. A leftover
        // is never taken over once gone.
        SetEvent(line->stop);
        line->tellLost();
        return;
    }
}
