#include "platform/win32serial.h"

#include <windows.h>

#include <algorithm>
#include <vector>

std::string lastSystemError()
{
    const DWORD code = GetLastError();
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length ? std::string(text, length) : "error " + std::to_string(code);
    if (text)
        LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

Win32Serial::Win32Serial(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}

Win32Serial::~Win32Serial()
{
    close();
}

bool Win32Serial::open(const std::string& name, std::string* error)
{
    if (isOpen()) {
        if (error)
            *error = "the line is open already";
        return false;
    }
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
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
    if (!set) {
        if (error)
            *error = lastSystemError();
        CloseHandle(h);
        return false;
    }

    {
        std::lock_guard lock(mutex_);
        buffer_.clear();
    }
    driverQueue_ = 0;
    stopping_ = false;
    handle_ = h;
    reader_ = std::thread([this] { readLoop(); });
    return true;
}

void Win32Serial::close()
{
    if (!isOpen())
        return;
    stopping_ = true;
    // The pending read ends within IdleWaitMs.
    if (reader_.joinable())
        reader_.join();
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    std::lock_guard lock(mutex_);
    buffer_.clear();
    driverQueue_ = 0;
}

std::size_t Win32Serial::bytesWaiting() const
{
    std::lock_guard lock(mutex_);
    return buffer_.size() + driverQueue_;
}

std::string Win32Serial::takeAll()
{
    std::lock_guard lock(mutex_);
    std::string bytes;
    bytes.swap(buffer_);
    return bytes;
}

void Win32Serial::readLoop()
{
    const HANDLE h = static_cast<HANDLE>(handle_);
    std::vector<char> chunk(ReadChunk);
    std::vector<char> queued;
    while (!stopping_) {
        DWORD got = 0;
        bool alive = ReadFile(h, chunk.data(), DWORD(chunk.size()), &got, nullptr);
        if (stopping_)
            return;
        std::string fresh(chunk.data(), got);
        DWORD errors = 0;
        COMSTAT status{};
        alive = alive && ClearCommError(h, &errors, &status);
        // What the driver holds already is read at once, before anyone is
        // told: the count the line reports is then the count that can be
        // taken, not bytes stuck behind the next read's wait. A read of bytes
        // that are there returns without waiting. A flood is still reported
        // every receive queue's worth.
        while (alive && status.cbInQue > 0 && fresh.size() < ReceiveQueue && !stopping_) {
            queued.resize(std::min<std::size_t>(status.cbInQue, ReceiveQueue - fresh.size()));
            DWORD more = 0;
            alive = ReadFile(h, queued.data(), DWORD(queued.size()), &more, nullptr) &&
                    ClearCommError(h, &errors, &status);
            fresh.append(queued.data(), more);
            if (more == 0)
                break;
        }
        if (stopping_)
            return;
        if (!alive) {
            // The device has gone (unplugged bridge, the far side of a
            // pseudo-terminal closed): its handle fails every request now.
            if (callbacks_.lost)
                callbacks_.lost();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            buffer_ += fresh;
            driverQueue_ = status.cbInQue;
        }
        if (!fresh.empty() && callbacks_.bytes)
            callbacks_.bytes();
    }
}
