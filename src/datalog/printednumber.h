#pragma once

#include <cstdint>
#include <string>

// A whole number as a BASIC print list writes it: a space where a sign would
// go, the digits, a space.
inline std::string printedNumber(std::int32_t n)
{
    std::string text(1, ' ');
    text += std::to_string(n);
    text += ' ';
    return text;
}
