#include "platform/serial/win32serial.h"

#include "platform/text/systemerror.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <vector>

std::string lastSystemError() { return systemErrorText(GetLastError()); }

struct Win32Serial::Shared {
    HANDLE handle = nullptr;
    std::string portName;
    Callbacks callbacks;
    std::shared_ptr<Device> device;
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex; // guards buffer
    std::string buffer;
    std::atomic<std::size_t> driverQueue{0};

    // Set by close(): a pending read is cancelled.
    HANDLE stop = nullptr;
    // The end of the reader: close() waits for done a while, then leaves
    // the device to the reader (orphaned), which closes it when it ends.
    std::mutex endMutex;
    std::condition_variable ended;
    bool done = false;
    bool orphaned = false;

    void closeHandles()
    {
        CloseHandle(handle);
        CloseHandle(stop);
    }
};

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
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(static_cast<HANDLE>(handle), &dcb))
        return false;
    // A removed bridge takes its port name with it.
    char target[1024];
    return portName.empty() || QueryDosDeviceA(portName.c_str(), target, sizeof target) != 0 ||
           GetLastError() != ERROR_FILE_NOT_FOUND;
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
} // namespace

bool Win32Serial::open(const std::string& name, std::string* error)
{
    if (isOpen()) {
        if (error)
            *error = "the line is open already";
        return false;
    }
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error)
            *error = lastSystemError();
        return false;
    }

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    bool set = SetupComm(h, ReceiveQueue, 512) && GetCommState(h, &dcb);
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
        timeouts.ReadIntervalTimeout = GapMs;
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = IdleWaitMs;
        set = SetCommTimeouts(h, &timeouts) && PurgeComm(h, PURGE_RXCLEAR | PURGE_RXABORT);
    }
    HANDLE stop = set ? CreateEventA(nullptr, TRUE, FALSE, nullptr) : nullptr;
    if (!stop) {
        if (error)
            *error = lastSystemError();
        CloseHandle(h);
        return false;
    }

    auto line = std::make_shared<Shared>();
    line->handle = h;
    line->stop = stop;
    line->portName = portNameOf(name);
    // Only a name the system lists at the start can tell of a removal (Wine
    // lists none).
    char target[1024];
    if (!line->portName.empty() && QueryDosDeviceA(line->portName.c_str(), target, sizeof target) == 0)
        line->portName.clear();
    line->callbacks = callbacks_;
    line->device = device_;
    line_ = line;
    reader_ = std::thread(&Win32Serial::readLoop, std::move(line));
    return true;
}

void Win32Serial::close()
{
    if (!line_)
        return;
    const std::shared_ptr<Shared> line = std::move(line_);
    line->stopping = true;
    // The pending read is cancelled rather than waited for.
    SetEvent(line->stop);
    std::unique_lock lock(line->endMutex);
    line->ended.wait_for(lock, std::chrono::milliseconds(CloseWaitMs), [&] { return line->done; });
    if (line->done) {
        lock.unlock();
        reader_.join();
        line->closeHandles();
    } else {
        // The driver keeps the read: the reader closes the device once it
        // returns, and tells nobody.
        line->orphaned = true;
        lock.unlock();
        reader_.detach();
    }
}

std::size_t Win32Serial::bytesWaiting() const
{
    if (!line_)
        return 0;
    std::lock_guard lock(line_->mutex);
    return line_->buffer.size() + line_->driverQueue;
}

std::string Win32Serial::takeAll()
{
    if (!line_)
        return {};
    std::lock_guard lock(line_->mutex);
    std::string bytes;
    bytes.swap(line_->buffer);
    return bytes;
}

namespace {
// Reads until told to stop or the device goes; the body of the reader.
void readUntilStopped(Win32Serial::Device& device, HANDLE h, HANDLE stop, const std::string& portName,
                      const std::atomic<bool>& stopping, std::mutex& mutex, std::string& buffer,
                      std::atomic<std::size_t>& driverQueue, const Win32Serial::Callbacks& callbacks)
{
    std::vector<char> chunk(Win32Serial::ReadChunk);
    std::vector<char> queued;
    int quietReads = 0;
    while (!stopping) {
        const auto began = std::chrono::steady_clock::now();
        unsigned long got = 0;
        bool alive = device.read(h, chunk.data(), chunk.size(), &got, stop);
        if (stopping)
            return;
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
            alive = device.read(h, queued.data(), queued.size(), &more, stop) && device.queued(h, &inQueue);
            fresh.append(queued.data(), more);
            if (more == 0)
                break;
        }
        if (stopping)
            return;
        if (alive && fresh.empty()) {
            // An empty read that did not wait its time is a driver answering
            // for a device that may have gone; a long quiet line is asked now
            // and then too.
            const auto took = std::chrono::steady_clock::now() - began;
            const auto idle = std::chrono::milliseconds(Win32Serial::IdleWaitMs);
            const bool early = took < idle / 2;
            if (early || ++quietReads >= Win32Serial::QuietReadsBetweenChecks) {
                quietReads = 0;
                alive = device.present(h, portName);
            }
            if (alive && early)
                WaitForSingleObject(stop, DWORD(std::chrono::ceil<std::chrono::milliseconds>(idle - took).count()));
        } else {
            quietReads = 0;
        }
        if (stopping)
            return;
        if (!alive) {
            // The device has gone (unplugged bridge, the far side of a
            // pseudo-terminal closed).
            if (callbacks.lost)
                callbacks.lost();
            return;
        }
        {
            std::lock_guard lock(mutex);
            buffer += fresh;
            driverQueue = inQueue;
        }
        if (!fresh.empty() && callbacks.bytes)
            callbacks.bytes();
    }
}
} // namespace

void Win32Serial::readLoop(std::shared_ptr<Shared> line)
{
    readUntilStopped(*line->device, line->handle, line->stop, line->portName, line->stopping, line->mutex, line->buffer,
                     line->driverQueue, line->callbacks);
    std::lock_guard lock(line->endMutex);
    line->done = true;
    if (line->orphaned)
        line->closeHandles();
    line->ended.notify_all();
}
