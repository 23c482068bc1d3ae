/*
 * Converts text between UTF-8 and either Windows-1252 or the system's ANSI code page. On Windows
 * the ANSI path goes through UTF-16 using MultiByteToWideChar and a replaceable narrowing
 * function; on other systems the ANSI code page is taken to be Windows-1252, converted by hand
 * with the table below. setAnsiConversion sets the code page and narrowing function that
 * toAnsiCodePage and ansiColumns then use. Plain ASCII input is passed through unchanged, and
 * characters a code page lacks become '?' where a default character is allowed.
 */
#include "platform/text/codepage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {
// Windows-1252 bytes 0x80..0x9F; 0 where the code page has no character.
constexpr char32_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Decodes one UTF-8 sequence at s[i]; a malformed byte counts as one unknown character.
char32_t nextCodePoint(const std::string& s, std::size_t& i)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    // Counts the continuation bytes from the lead byte's high bits: 110xxxxx gives 1, 1110xxxx
    // gives 2, 11110xxx gives 3; a stray continuation byte or 11111xxx gives -1.
    int extra = b0 < 0x80 ? 0 : (b0 >> 5) == 6 ? 1 : (b0 >> 4) == 14 ? 2 : (b0 >> 3) == 30 ? 3 : -1;
    if (extra == 0) {
        ++i;
        return b0;
    }
    // A sequence needs its lead byte plus `extra` more bytes within s; a sequence cut short at the
    // end is replaced, and only one byte is consumed.
    if (extra < 0 || i + extra >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    // Keeps the lead byte's payload bits: 0x1F for two-byte, 0x0F for three-byte and 0x07 for
    // four-byte sequences.
    char32_t cp = b0 & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char b = byte(i + k);
        // Any byte that is not 10xxxxxx breaks the sequence; only the lead byte is skipped, so the
        // next byte is decoded again as a fresh start.
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9 and advances i by 2.
    i += extra + 1;
    return cp;
}
} // namespace

namespace {
bool plainAscii(const std::string& s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Writes the Windows-1252 bytes of utf8 at out (one byte per character, so
// never more than utf8.size()); answers the end.
char* writeWindows1252(char* out, const std::string& utf8)
{
    for (std::size_t i = 0; i < utf8.size();) {
        // Eight plain ASCII bytes at a time where they come in a row.
        if (i + 8 <= utf8.size()) {
            std::uint64_t word;
            std::memcpy(&word, utf8.data() + i, 8);
            // The mask tests every byte's high bit at once, so all eight bytes are ASCII and are
            // copied as they are.
            if ((word & 0x8080808080808080u) == 0) {
                std::memcpy(out, &word, 8);
                out += 8;
                i += 8;
                continue;
            }
        }
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            *out++ = static_cast<char>(b);
            ++i;
            continue;
        }
        char32_t cp = nextCodePoint(utf8, i);
        char mapped = '?';
        // Code points 0xA0..0xFF share their byte values with Windows-1252, so "é" (C3 A9) becomes
        // the single byte 0xE9; 0x80..0x9F and anything not in the table become '?'.
        if (cp >= 0xA0 && cp <= 0xFF)
            mapped = static_cast<char>(cp);
        else
            for (int k = 0; k < 32; ++k)
                if (Cp1252High[k] != 0 && Cp1252High[k] == cp)
                    mapped = static_cast<char>(0x80 + k);
        *out++ = mapped;
    }
    return out;
}

void appendWindows1252(std::string& out, const std::string& utf8)
{
    const std::size_t start = out.size();
    out.resize(start + utf8.size());
    // Grows to the worst case of one byte per input byte, then shrinks to where the writer
    // stopped; for example, "é" takes two bytes of space and keeps one.
    out.resize(std::size_t(writeWindows1252(out.data() + start, utf8) - out.data()));
}
} // namespace

std::string toWindows1252(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size());
    appendWindows1252(out, utf8);
    return out;
}

bool appendAnsiCodePage(std::string& out, const std::string& utf8)
{
    // Plain ASCII is the same bytes in every ANSI code page.
    if (plainAscii(utf8)) {
        out += utf8;
        return true;
    }
#ifdef _WIN32
    const std::optional<std::string> converted = toAnsiCodePage(utf8);
    if (!converted)
        return false;
    out += *converted;
#else
    appendWindows1252(out, utf8);
#endif
    return true;
}

char* writeAnsiCodePage(char* out, const std::string& utf8)
{
#ifdef _WIN32
    // The caller's buffer must hold utf8.size() bytes; nullptr is returned rather than writing
    // more than that.
    if (plainAscii(utf8)) {
        utf8.copy(out, utf8.size());
        return out + utf8.size();
    }
    // Valid UTF-8 never takes more bytes in an 8-bit or double-byte code page
    // (nor in UTF-8 itself); a replaced malformed byte could.
    const std::optional<std::string> converted = toAnsiCodePage(utf8);
    if (!converted || converted->size() > utf8.size())
        return nullptr;
    converted->copy(out, converted->size());
    return out + converted->size();
#else
    return writeWindows1252(out, utf8);
#endif
}

#ifdef _WIN32
namespace {
int systemWideToMultiByte(unsigned codePage, unsigned long flags, const wchar_t* wide, int wideLength, char* out,
                          int outSize, const char* defaultChar, int* usedDefaultChar)
{
    return WideCharToMultiByte(codePage, flags, wide, wideLength, out, outSize, defaultChar,
                               reinterpret_cast<BOOL*>(usedDefaultChar));
}

// 0 means the system's ANSI code page from GetACP; a nonzero value replaces it for both
// toAnsiCodePage and ansiColumns.
unsigned testCodePage = 0;
WideToMultiByte wideToMultiByte = systemWideToMultiByte;
} // namespace

void setAnsiConversion(unsigned codePage, WideToMultiByte convert)
{
    testCodePage = codePage;
    // A null converter restores the system's WideCharToMultiByte.
    wideToMultiByte = convert ? convert : systemWideToMultiByte;
}
#endif

std::size_t ansiColumns(const char* converted, std::size_t size)
{
#ifdef _WIN32
    // In the UTF-8 code page a column is one lead byte, so continuation bytes are not counted; for
    // example, "é" is two bytes but one column. In other code pages each byte counts as one
    // column.
    if ((testCodePage != 0 ? testCodePage : GetACP()) == CP_UTF8)
        return std::size_t(std::count_if(converted, converted + size,
                                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
#else
    (void)converted;
#endif
    return size;
}

NarrowingArguments narrowingArguments(unsigned codePage)
{
    // The listed code pages are given no default character, because WideCharToMultiByte takes none
    // for them; all other code pages get '?' for characters they cannot hold.
    const bool refusesDefault = codePage == 42 || (codePage >= 50220 && codePage <= 50229) || codePage == 52936
                             || codePage == 54936 || (codePage >= 57002 && codePage <= 57011) || codePage == 65000
                             || codePage == 65001;
    return {0, refusesDefault ? nullptr : "?"};
}


std::optional<std::string> toAnsiCodePage(const std::string& utf8)
{
#ifdef _WIN32
    // Empty input returns an empty string here, because the conversion calls treat a length of
    // zero as a failure.
    if (utf8.empty())
        return std::string();
    // First call sizes the UTF-16 buffer; the second fills it, and a count differing from the
    // first means failure.
    const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    if (wide <= 0)
        return std::nullopt;
    std::wstring w(static_cast<std::size_t>(wide), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), w.data(), wide) != wide)
        return std::nullopt;
    const unsigned codePage = testCodePage != 0 ? testCodePage : GetACP();
    const NarrowingArguments a = narrowingArguments(codePage);
    // Same two-step sizing for the narrow side, through the replaceable converter.
    const int narrow = wideToMultiByte(codePage, a.flags, w.data(), wide, nullptr, 0, a.defaultChar, nullptr);
    if (narrow <= 0)
        return std::nullopt;
    std::string out(static_cast<std::size_t>(narrow), '\0');
    if (wideToMultiByte(codePage, a.flags, w.data(), wide, out.data(), narrow, a.defaultChar, nullptr) != narrow)
        return std::nullopt;
    return out;
#else
    return toWindows1252(utf8);
#endif
}

namespace {
void appendUtf8(std::string& out, char32_t cp)
{
    // Only code points up to 0xFFFF reach here, from single bytes or the table, so at most three
    // bytes are written.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}
} // namespace

std::string fromWindows1252(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        char32_t cp = b;
        if (b >= 0x80 && b <= 0x9F)
            cp = Cp1252High[b - 0x80] != 0 ? Cp1252High[b - 0x80] : 0xFFFD;
        appendUtf8(out, cp);
    }
    return out;
}

std::string fromAnsiCodePage(const std::string& bytes)
{
#ifdef _WIN32
    if (bytes.empty())
        return {};
    int wide = MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), w.data(), wide);
    int narrow = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(narrow), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, out.data(), narrow, nullptr, nullptr);
    return out;
#else
    return fromWindows1252(bytes);
#endif
}
