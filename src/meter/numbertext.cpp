#include "meter/numbertext.h"

#include "platform/regional.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

std::string numberTextWithPoint(double x)
{
    if (x == 0.0 || std::isnan(x))
        return "0"; // no "-0"
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.15G", x);
    std::string s = buf;
    // "%G" keeps trailing zeros only in exponent form; fixed form needs none
    // removed since %G already drops them. Exponent form: mantissa trimmed,
    // exponent written E+20 / E-07 as the shortest-form convention has it.
    if (auto e = s.find('E'); e != std::string::npos) {
        std::string mantissa = s.substr(0, e);
        std::string exponent = s.substr(e + 1);
        int value = std::atoi(exponent.c_str());
        char ebuf[16];
        std::snprintf(ebuf, sizeof ebuf, "E%c%02d", value < 0 ? '-' : '+', std::abs(value));
        s = mantissa + ebuf;
    }
    return s;
}

std::string numberText(double x)
{
    std::string s = numberTextWithPoint(x);
    if (auto p = s.find('.'); p != std::string::npos)
        s.replace(p, 1, regional().decimalSeparator());
    return s;
}
