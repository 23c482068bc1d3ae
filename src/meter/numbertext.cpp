#include "meter/numbertext.h"

#include "platform/text/regional.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr int MaxDigits = 15;

// The digits of x with a period, built from std::to_chars alone: the C
// library's printf family follows its numeric locale (which Qt sets from the
// environment at start) and would put a comma here under German settings.
// Returns the length written to out (at most 32 characters).
std::size_t pointText(double x, char* out)
{
    if (x == 0.0 || std::isnan(x)) {
        out[0] = '0'; // no "-0"
        return 1;
    }
    std::size_t n = 0;
    if (std::signbit(x)) {
        out[n++] = '-';
        x = -x;
    }
    if (std::isinf(x)) {
        std::memcpy(out + n, "INF", 3);
        return n + 3;
    }

    // A number with at most three decimals below 10^12 (every reading of the
    // meter): its digits are those of the whole number of thousandths, as
    // no shorter decimal lies close enough to read back as the same double.
    if (x < 1e12) {
        const auto m = static_cast<long long>(x * 1000 + 0.5);
        if (static_cast<double>(m) / 1000 == x) {
            const long long whole = m / 1000;
            const int fraction = static_cast<int>(m % 1000);
            n = std::size_t(std::to_chars(out + n, out + 32, whole).ptr - out);
            if (fraction != 0) {
                out[n++] = '.';
                out[n++] = char('0' + fraction / 100);
                if (fraction % 100 != 0) {
                    out[n++] = char('0' + fraction / 10 % 10);
                    if (fraction % 10 != 0)
                        out[n++] = char('0' + fraction % 10);
                }
            }
            return n;
        }
    }

    // The shortest digits that read back as x; more than 15 of them are
    // rounded to 15 (from x itself, not from the longer text).
    char sci[40];
    auto r = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific);
    const char* e = static_cast<const char*>(std::memchr(sci, 'e', std::size_t(r.ptr - sci)));
    const std::size_t shortest = std::size_t(e - sci) - (e - sci > 1 ? 1 : 0);
    if (shortest > MaxDigits) {
        r = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific, MaxDigits - 1);
        e = static_cast<const char*>(std::memchr(sci, 'e', std::size_t(r.ptr - sci)));
    }
    char digits[MaxDigits + 2];
    std::size_t count = 0;
    for (const char* p = sci; p < e; ++p)
        if (*p != '.')
            digits[count++] = *p;
    while (count > 1 && digits[count - 1] == '0')
        --count;
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), r.ptr, exponent);

    if (exponent < -4 || exponent >= MaxDigits) {
        // Exponent form, as 1E+20 and 1.5E-07.
        out[n++] = digits[0];
        if (count > 1) {
            out[n++] = '.';
            std::memcpy(out + n, digits + 1, count - 1);
            n += count - 1;
        }
        out[n++] = 'E';
        out[n++] = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10)
            out[n++] = '0';
        n = std::size_t(std::to_chars(out + n, out + 32, magnitude).ptr - out);
        return n;
    }
    if (exponent < 0) {
        out[n++] = '0';
        out[n++] = '.';
        for (int k = -1; k > exponent; --k)
            out[n++] = '0';
        std::memcpy(out + n, digits, count);
        return n + count;
    }
    const std::size_t whole = std::size_t(exponent) + 1;
    for (std::size_t k = 0; k < whole; ++k)
        out[n++] = k < count ? digits[k] : '0';
    if (count > whole) {
        out[n++] = '.';
        std::memcpy(out + n, digits + whole, count - whole);
        n += count - whole;
    }
    return n;
}

} // namespace

std::string numberTextWithPoint(double x)
{
    char buf[32];
    return std::string(buf, pointText(x, buf));
}

char* writeNumberTextWithPoint(char* out, double x) { return out + pointText(x, out); }

std::string numberText(double x)
{
    char buf[32];
    const std::size_t n = pointText(x, buf);
    const char* point = static_cast<const char*>(std::memchr(buf, '.', n));
    if (!point)
        return std::string(buf, n);
    const std::size_t at = std::size_t(point - buf);
    std::string s(buf, at);
    s += regional().decimalSeparator();
    s.append(point + 1, n - at - 1);
    return s;
}
