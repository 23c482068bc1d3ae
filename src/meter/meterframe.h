#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// One reading as the meter sends it: 13 bytes, no marker, no checksum.
// Index 0 holds position 1 (the first byte received).
using MeterFrame = std::array<std::uint8_t, 13>;

inline constexpr std::size_t MeterFrameSize = 13;

struct FrameReading {
    std::string trh_text;                      // e.g. "DP25.3°C 45.5%" (UTF-8)
    std::optional<std::string> function_label; // "VEL", "FLOW" or none
    std::optional<std::string> unit_text;      // "m/s", ... or none
    double value = 0;                          // main reading, never negative
    std::string data_text;                     // numberText(value)
};

// Accepts every byte value; no side effects.
FrameReading decodeMeterFrame(const MeterFrame& frame);
