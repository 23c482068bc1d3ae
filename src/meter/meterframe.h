#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
    int decimals = 0;                          // the reading's, as sent (data_text drops trailing zeros)
};

// Accepts every byte value; no side effects.
FrameReading decodeMeterFrame(const MeterFrame& frame);

// The numbers of a temperature and humidity text as decodeMeterFrame makes
// it, read back: the kind ("air", "DP", "WB", or empty for a kind the meter
// does not name), the temperature and its unit ("°C", "°F" or empty), and the
// humidity in percent. Whatever decimal separator the text was made with is
// read; a part that is not there or not a number is none.
struct TrhNumbers {
    std::string kind;
    std::optional<double> temperature;
    std::string unit;
    std::optional<double> humidity;
    int temperatureDecimals = 0; // as the text shows them
};
TrhNumbers readTrhText(std::string_view trh);
