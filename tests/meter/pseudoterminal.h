#pragma once

// A pseudo-terminal whose far side plays the meter: the program opens the
// device path as its serial port, the test writes bytes into the other side
// or closes it as if the bridge were unplugged.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

class PseudoTerminal {
public:
    PseudoTerminal()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        path_ = ::ptsname(master_);
    }
    ~PseudoTerminal() { unplug(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& path() const { return path_; }

    // All bytes in one write, so they arrive together.
    void send(const std::vector<std::uint8_t>& bytes) const
    {
        if (::write(master_, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            throw std::runtime_error("pseudo-terminal write failed");
    }

    // The meter side goes away: the program's side sees a hung-up line.
    void unplug()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string path_;
};

// One write into the meter side, then a pause before the next.
struct Piece {
    std::vector<std::uint8_t> bytes;
    std::chrono::microseconds pauseAfter{0};
};

// Plays pieces into the meter side from a thread of its own, so the pauses
// between them are real time while the test's thread runs the event loop.
// A write blocks while the line's buffer is full, as a flood written at once
// does.
class PacedWriter {
public:
    PacedWriter(const PseudoTerminal& pty, std::vector<Piece> script)
        : script_(std::move(script)), thread_([this, &pty] {
              for (const Piece& piece : script_) {
                  if (!piece.bytes.empty())
                      pty.send(piece.bytes);
                  std::this_thread::sleep_for(piece.pauseAfter);
              }
              done_ = true;
          })
    {
    }
    ~PacedWriter() { thread_.join(); }
    PacedWriter(const PacedWriter&) = delete;
    PacedWriter& operator=(const PacedWriter&) = delete;

    bool done() const { return done_; }

private:
    std::vector<Piece> script_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The worked example: DP25.3°C 45.5%, VEL, 12.34 m/s.
inline std::vector<std::uint8_t> exampleFrame()
{
    return {0x01, 0x01, 0x01, 0xC7, 0x00, 0x00, 0x00, 0xFD, 0x01, 0x01, 0x04, 0xD2, 0x03};
}

// A velocity frame in m/s with the raw reading and two decimals.
inline std::vector<std::uint8_t> velocityFrame(int raw)
{
    return {0x00, 0x01, 0x01, 0xF4, 0x00, 0x00, 0x00, 0xC8, 0x01, 0x01,
            std::uint8_t(raw >> 8), std::uint8_t(raw & 0xFF), 0x03};
}
